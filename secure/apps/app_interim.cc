// Interim bodies of app_deps.h. The ELF loader takes the simple host image
// of app_deps.h (segments copied into the secure-app region; the entry must
// be code that host app code registered). The storage services answer the
// fields of g_tzbsp_app_interim.
#include <string.h>

#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_modules.h"
#include "secure/apps/app_objects.h"
#include "secure/apps/elf_loader.h"
#include "secure/apps/kmod.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"

extern "C" {
tzbsp_app_interim g_tzbsp_app_interim;
}

namespace {

constexpr uint32_t kHostCode = 32;
struct host_code {
  uint64_t address;
  tzbsp_app_invoke_fn invoke;  // the kernel-typed entry, or null
};
host_code g_host_code[kHostCode];

host_code* host_code_of(uint64_t address) {
  if (address == 0) return nullptr;
  for (host_code& c : g_host_code) {
    if (c.address == address) return &c;
  }
  return nullptr;
}

bool host_code_known(uint64_t address) { return host_code_of(address) != nullptr; }

host_code* host_code_of_free() {
  for (host_code& c : g_host_code) {
    if (c.address == 0) return &c;
  }
  return nullptr;
}

// The pages loaded host images hold. They come from the secure-app region's
// physical page allocator and are mapped at their physical addresses, since
// host app code reaches its own data through those addresses.
constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kBlocks = 64;
struct block {
  uint64_t start;
  uint64_t size;
};
block g_blocks[kBlocks];

uint64_t round_up(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

// 0 when the region has no room (or no record is free).
uint64_t region_alloc(uint64_t size) {
  size = round_up(size);
  if (size == 0) return 0;
  for (block& b : g_blocks) {
    if (b.size != 0) continue;
    const uint64_t at = tzbsp_app_phys_alloc(size, 0);
    if (at != 0) b = {at, size};
    return at;
  }
  return 0;
}

void region_free(uint64_t start) {
  for (block& b : g_blocks) {
    if (b.size != 0 && b.start == start) {
      tzbsp_app_phys_free(b.start, b.size);
      b = {};
    }
  }
}

void app_thread_entry(uint64_t argument) { (void)argument; }

uint32_t access_code(uint32_t perm) {
  return 4 | ((perm & TZBSP_PERM_X) ? 1 : 0) | ((perm & TZBSP_PERM_W) ? 2 : 0);
}

}  // namespace

extern "C" {

bool tzbsp_host_code_known(uint64_t address) { return host_code_known(address); }

void tzbsp_host_code_register(uint64_t a) { tzbsp_host_code_register_invoke(a, nullptr); }

void tzbsp_host_code_register_invoke(uint64_t a, tzbsp_app_invoke_fn entry) {
  if (a == 0) return;
  host_code* c = host_code_of(a);
  if (c == nullptr) c = host_code_of_free();
  if (c == nullptr) return;
  c->address = a;
  if (entry != nullptr) c->invoke = entry;
}

tzbsp_app_invoke_fn tzbsp_host_code_invoke(uint64_t address) {
  const host_code* c = host_code_of(address);
  return c != nullptr ? c->invoke : nullptr;
}

void tzbsp_app_deps_reset(void) {
  memset(g_blocks, 0, sizeof(g_blocks));
  tzbsp_elf_loader_reset();  // the secure-app region is declared anew
  memset(&g_tzbsp_app_interim, 0, sizeof(g_tzbsp_app_interim));
  tzbsp_modules_reset();  // a fresh boot: their heap is gone
  tzbsp_kmod_reset();
  tzbsp_objects_reset();
}

uint64_t tzbsp_secure_app_region_in_use(void) {
  uint64_t n = 0;
  for (const block& b : g_blocks) n += b.size;
  return n;
}

int tzbsp_elf_load(uint32_t mode, uint64_t meta_len, uint64_t image_len, uint64_t image,
                   tzbsp_loaded_image* out, bool want_hash) {
  (void)mode;
  (void)meta_len;
  constexpr uint64_t kHead = TZBSP_HOST_IMAGE_AT + sizeof(tzbsp_host_image);
  if (out == nullptr) return -16;
  memset(out, 0, sizeof(*out));
  constexpr uint64_t kMaxImage = 64u << 20;
  if (image_len < kHead || image_len > kMaxImage || image + image_len < image ||
      !tzbsp_is_ns_range(image, image_len)) {
    return -16;
  }
  const auto* at = static_cast<const uint8_t*>(phys_ptr(image, kHead));
  if (at == nullptr) return -16;
  tzbsp_host_image h;
  memcpy(&h, at + TZBSP_HOST_IMAGE_AT, sizeof(h));  // one copy of the header
  if (memcmp(h.magic, "HOSTIMG", 8) != 0 || h.count == 0 || h.count > TZBSP_IMAGE_REGIONS ||
      !host_code_known(h.entry)) {
    return -16;
  }
  for (uint32_t i = 0; i < h.count; ++i) {
    const auto& s = h.segments[i];
    if (s.mem_size == 0 || s.file_size > s.mem_size ||
        uint64_t{s.offset} + s.file_size > image_len) {
      tzbsp_elf_release(out->regions, TZBSP_IMAGE_REGIONS);
      return -16;
    }
    uint64_t dst = region_alloc(s.mem_size);
    void* mem = dst != 0 ? phys_ptr(dst, round_up(s.mem_size)) : nullptr;
    const void* src = s.file_size != 0 ? phys_ptr(image + s.offset, s.file_size) : nullptr;
    if (mem == nullptr || (s.file_size != 0 && src == nullptr)) {
      if (dst != 0) region_free(dst);
      tzbsp_elf_release(out->regions, TZBSP_IMAGE_REGIONS);
      return -12;
    }
    memset(mem, 0, round_up(s.mem_size));
    if (s.file_size != 0) memcpy(mem, src, s.file_size);
    out->regions[i] = {dst, dst, round_up(s.mem_size), s.perm & 7, 0, s.file_size};
    tzbsp_app_mmu_map(dst, dst, static_cast<uint32_t>(round_up(s.mem_size)), access_code(s.perm),
                      0x8005, 1);
  }
  out->entry = h.entry;
  if (want_hash) memcpy(out->hash, h.hash, sizeof(out->hash));
  return 0;
}

void tzbsp_elf_release(tzbsp_region_record* regions, uint32_t count) {
  if (regions == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    tzbsp_region_record& r = regions[i];
    if (r.size == 0) continue;
    tzbsp_app_mmu_map(r.virt, r.phys, static_cast<uint32_t>(r.size), 6, 0x800, 0);
    region_free(r.phys);
    r = {};
  }
}

// Interim: the app's thread record and thread are made, but the thread is
// not run on the host; until it is, the object layer calls an app's
// objects directly.
int tzbsp_process_thread_start(tzbsp_process* p, int32_t priority, uint64_t stack,
                               uint64_t stack_size, const char* name, uint32_t app_id,
                               const uint8_t* image_hash, const uint8_t* name_hash,
                               const tzbsp_region_record* regions) {
  if (p == nullptr || p->app != nullptr || stack == 0 || g_tzbsp_app_interim.thread_start_fails) {
    return -1;
  }
  auto* ctx = static_cast<tzbsp_app_ctx*>(tzbsp_malloc(sizeof(tzbsp_app_ctx)));
  if (ctx == nullptr) return -1;
  memset(ctx, 0, sizeof(*ctx));
  tzbsp_thread* t =
      tzbsp_thread_create(name, app_thread_entry, 0, priority, &ctx->thread, stack_size,
                          reinterpret_cast<void*>(stack), app_id, 0, 0, 0, name_hash);
  if (t != &ctx->thread) {
    tzbsp_free(ctx);
    return -1;
  }
  t->app = ctx;
  for (uint32_t i = 0; regions != nullptr && i < TZBSP_IMAGE_REGIONS; ++i) {
    const tzbsp_region_record& r = regions[i];
    if (r.size == 0) continue;
    t->regions[i] = {r.phys, r.virt, static_cast<uint32_t>(r.size), 0, access_code(r.perm), {}};
  }
  ctx->app_id = app_id;
  ctx->wait_state = TZBSP_APP_WAIT_NONE;
  ctx->run_state = 1;
  ctx->process = p;
  if (name_hash) memcpy(ctx->name_hash, name_hash, 8);
  if (image_hash) memcpy(ctx->image_hash, image_hash, 32);
  tzbsp_get_random(ctx->sealing_key, sizeof(ctx->sealing_key));
  tzbsp_get_random(ctx->sealing_mac_key, sizeof(ctx->sealing_mac_key));
  p->app = ctx;
  return 0;
}

}  // extern "C"
