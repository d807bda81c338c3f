// Bodies of app_deps.h: the registry of host-compiled app code and the
// binding of a loaded image's entry to it, and the interim app thread whose
// answers follow the fields of g_tzbsp_app_interim.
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

// Host entries by the name their images carry.
constexpr uint32_t kHostEntries = 16;
struct host_entry {
  uint8_t name[TZBSP_HOST_ENTRY_NAME_LEN];
  uint64_t entry;  // 0: a free record
};
host_entry g_host_entries[kHostEntries];

[[maybe_unused]] host_entry* host_entry_of(const uint8_t* name) {
  for (host_entry& e : g_host_entries) {
    if (e.entry != 0 && memcmp(e.name, name, sizeof(e.name)) == 0) return &e;
  }
  return nullptr;
}

host_code* host_code_of_free() {
  for (host_code& c : g_host_code) {
    if (c.address == 0) return &c;
  }
  return nullptr;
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

void tzbsp_host_entry_register(const char* name, uint64_t entry) {
  if (name == nullptr || entry == 0) return;
  uint8_t key[TZBSP_HOST_ENTRY_NAME_LEN] = {};
  memcpy(key, name, strnlen(name, sizeof(key)));
  host_entry* e = host_entry_of(key);
  for (uint32_t i = 0; e == nullptr && i < kHostEntries; ++i) {
    if (g_host_entries[i].entry == 0) e = &g_host_entries[i];
  }
  if (e == nullptr) return;
  memcpy(e->name, key, sizeof(key));
  e->entry = entry;
  tzbsp_host_code_register(entry);
}

void tzbsp_app_deps_reset(void) {
  tzbsp_elf_loader_reset();  // the secure-app region is declared anew
  memset(&g_tzbsp_app_interim, 0, sizeof(g_tzbsp_app_interim));
  tzbsp_modules_reset();  // a fresh boot: their heap is gone
  tzbsp_kmod_reset();
  tzbsp_objects_reset();
}

int tzbsp_host_entry_bind(tzbsp_loaded_image* image) {
  if (image == nullptr) return -16;
#if defined(TZBSP_TARGET_QEMU)
  return 0;
#else
  // The name lies at the entry, inside one executable region of the image.
  const uint8_t* name = nullptr;
  for (const tzbsp_region_record& r : image->regions) {
    if (r.size < TZBSP_HOST_ENTRY_NAME_LEN || (r.perm & TZBSP_PERM_X) == 0) continue;
    if (image->entry < r.virt || image->entry - r.virt > r.size - TZBSP_HOST_ENTRY_NAME_LEN) {
      continue;
    }
    name = static_cast<const uint8_t*>(
        phys_ptr(r.phys + (image->entry - r.virt), TZBSP_HOST_ENTRY_NAME_LEN));
    break;
  }
  const host_entry* e = name != nullptr ? host_entry_of(name) : nullptr;
  if (e == nullptr) return -16;
  image->entry = e->entry;
  return 0;
#endif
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
  // The certificate id that authentication recorded for the image loaded.
  memcpy(ctx->cert_id, g_tzbsp_app_cert_id, sizeof(ctx->cert_id));
  // Sealing keys short of random bytes would be guessable: no thread then.
  if (tzbsp_get_random(ctx->sealing_key, sizeof(ctx->sealing_key)) != sizeof(ctx->sealing_key) ||
      tzbsp_get_random(ctx->sealing_mac_key, sizeof(ctx->sealing_mac_key)) !=
          sizeof(ctx->sealing_mac_key)) {
    tzbsp_thread_destroy(&ctx->thread);
    memset(ctx, 0, sizeof(*ctx));
    tzbsp_free(ctx);
    return -1;
  }
  p->app = ctx;
  return 0;
}

}  // extern "C"
