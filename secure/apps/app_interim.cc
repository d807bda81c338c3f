// Interim bodies of app_deps.h. The ELF loader takes the simple host image
// of app_deps.h (segments copied into the secure-app region; the entry must
// be code that host app code registered); modules read the descriptor keys
// `n`, `o`, `u` and `p`; a process keeps its app's context and thread
// record, and its thread is not run: until the object layer lands, an app's
// objects are invoked directly. The storage services answer the fields of
// g_tzbsp_app_interim.
#include <string.h>

#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"

extern "C" {
tzbsp_app_interim g_tzbsp_app_interim;
}

namespace {

constexpr uint32_t kHostCode = 32;
uint64_t g_host_code[kHostCode];

bool host_code_known(uint64_t address) {
  if (address == 0) return false;
  for (uint64_t c : g_host_code) {
    if (c == address) return true;
  }
  return false;
}

// The secure-app region and the blocks loaded images hold in it.
constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kBlocks = 64;
struct block {
  uint64_t start;
  uint64_t size;
};
uint64_t g_region_start, g_region_size;
block g_blocks[kBlocks];

uint64_t round_up(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

// First fit in page units; 0 when nothing fits.
uint64_t region_alloc(uint64_t size) {
  size = round_up(size);
  if (size == 0 || size > g_region_size) return 0;
  for (uint64_t at = g_region_start; at + size <= g_region_start + g_region_size;) {
    uint64_t next = 0;
    for (const block& b : g_blocks) {
      if (b.size != 0 && b.start < at + size && at < b.start + b.size) next = b.start + b.size;
    }
    if (next == 0) {
      for (block& b : g_blocks) {
        if (b.size == 0) {
          b = {at, size};
          return at;
        }
      }
      return 0;
    }
    at = next;
  }
  return 0;
}

void region_free(uint64_t start) {
  for (block& b : g_blocks) {
    if (b.size != 0 && b.start == start) b = {};
  }
}

uint32_t access_code(uint32_t perm) {
  return 4 | ((perm & TZBSP_PERM_X) ? 1 : 0) | ((perm & TZBSP_PERM_W) ? 2 : 0);
}

// Modules.
constexpr uint32_t kPrivRanges = 32;
}  // namespace

struct tzbsp_module {
  uint32_t refs;
  uint8_t uuid[16];
  uint32_t handles;
  uint32_t priv_count;
  uint32_t privs[kPrivRanges][2];
  tzbsp_app_obj provider;
};

struct tzbsp_process {
  uint32_t refs;
  uint32_t handles;
  uint64_t proxy;
  uint64_t serve_entry;
  uint32_t pointer_width;
  tzbsp_app_ctx* app;
};

namespace {

uint32_t g_live_modules, g_live_processes;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t module_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  (void)args;
  (void)counts;
  auto* m = static_cast<tzbsp_module*>(ctx);
  if (op == TZBSP_OP_RETAIN) {
    ++m->refs;
    return 0;
  }
  if (op == TZBSP_OP_RELEASE) {
    if (--m->refs == 0) {
      tzbsp_module_clear_provider(m);
      tzbsp_free(m);
      --g_live_modules;
    }
    return 0;
  }
  return -1;
}

// Parses a list of hexadecimal ids and ranges ("2,3,a:f").
void parse_privs(tzbsp_module* m, const char* text) {
  uint64_t value[2] = {0, 0};
  int part = 0;
  bool any = false;
  for (const char* p = text;; ++p) {
    int d = hex_digit(*p);
    if (d >= 0) {
      value[part] = (value[part] << 4 | static_cast<uint32_t>(d)) & 0xffffffffu;
      any = true;
      continue;
    }
    if (*p == ':' && part == 0) {
      part = 1;
      continue;
    }
    if (any && m->priv_count < kPrivRanges) {
      uint32_t lo = static_cast<uint32_t>(value[0]);
      uint32_t hi = part == 1 ? static_cast<uint32_t>(value[1]) : lo;
      m->privs[m->priv_count][0] = lo;
      m->privs[m->priv_count][1] = hi;
      ++m->priv_count;
    }
    value[0] = value[1] = 0;
    part = 0;
    any = false;
    if (*p == '\0') return;
  }
}

int32_t remote_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts);

struct remote_obj {
  uint32_t refs;
  tzbsp_process* process;
  tzbsp_app_invoke_fn invoke;
  void* ctx;
};

int32_t remote_invoke(void* ctx, uint32_t op, tzbsp_app_arg* args, uint32_t counts) {
  auto* r = static_cast<remote_obj*>(ctx);
  if (op == TZBSP_OP_RETAIN) {
    ++r->refs;
    return 0;
  }
  if (op == TZBSP_OP_RELEASE) {
    if (--r->refs == 0) {
      tzbsp_process_release(r->process);
      tzbsp_free(r);
    }
    return 0;
  }
  return r->invoke(r->ctx, op, args, counts);
}

void app_thread_entry(uint64_t argument) { (void)argument; }

}  // namespace

extern "C" {

bool tzbsp_host_code_known(uint64_t address) { return host_code_known(address); }

void tzbsp_host_code_register(uint64_t a) {
  if (host_code_known(a)) return;
  for (uint64_t& c : g_host_code) {
    if (c == 0) {
      c = a;
      return;
    }
  }
}

void tzbsp_app_deps_reset(void) {
  g_region_start = g_region_size = 0;
  memset(g_blocks, 0, sizeof(g_blocks));
  memset(&g_tzbsp_app_interim, 0, sizeof(g_tzbsp_app_interim));
  g_live_modules = g_live_processes = 0;  // a fresh boot: their heap is gone
  g_tzbsp_app_interim.max_keys = 10;
}

int tzbsp_secure_app_region_set(uint64_t start, uint64_t size) {
  for (const block& b : g_blocks) {
    if (b.size != 0) return -1;  // images still live in the old region
  }
  if (start % kPage != 0 || size % kPage != 0 || start + size < start) return -16;
  g_region_start = start;
  g_region_size = size;
  return 0;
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

int tzbsp_policy_value(const char* desc, uint32_t length, char key, char* out, uint32_t capacity) {
  if (desc == nullptr || out == nullptr || capacity == 0) return -1;
  uint32_t i = 0;
  while (i < length) {
    uint32_t end = i;
    while (end < length && desc[end] != ';' && desc[end] != '\0') ++end;
    if (end - i >= 2 && desc[i] == key && desc[i + 1] == '=') {
      uint32_t n = 0;
      for (uint32_t k = i + 2; k < end; ++k) {
        char c = desc[k];
        if (c == '%' && k + 2 < end && hex_digit(desc[k + 1]) >= 0 && hex_digit(desc[k + 2]) >= 0) {
          c = static_cast<char>(hex_digit(desc[k + 1]) << 4 | hex_digit(desc[k + 2]));
          k += 2;
        }
        if (n + 1 >= capacity) return -1;
        out[n++] = c;
      }
      out[n] = '\0';
      return static_cast<int>(n);
    }
    if (end < length && desc[end] == '\0') break;
    i = end + 1;
  }
  return -1;
}

tzbsp_app_obj tzbsp_module_create(const char* desc, uint32_t length) {
  auto* m = static_cast<tzbsp_module*>(tzbsp_malloc(sizeof(tzbsp_module)));
  if (m == nullptr) return {nullptr, nullptr};
  memset(m, 0, sizeof(*m));
  m->refs = 1;
  ++g_live_modules;
  char value[256];
  if (tzbsp_policy_value(desc, length, 'o', value, sizeof(value)) > 0) {
    uint32_t n = 0;
    for (const char* p = value; *p >= '0' && *p <= '9' && n < 100000; ++p) n = n * 10 + (*p - '0');
    m->handles = n;
  }
  // A UUID has exactly 32 hex digits; anything else leaves it all zero.
  if (tzbsp_policy_value(desc, length, 'u', value, sizeof(value)) == 32) {
    uint8_t uuid[16];
    bool ok = true;
    for (int i = 0; i < 16 && ok; ++i) {
      int hi = hex_digit(value[2 * i]), lo = hex_digit(value[2 * i + 1]);
      ok = hi >= 0 && lo >= 0;
      uuid[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (ok) memcpy(m->uuid, uuid, sizeof(uuid));
  }
  if (tzbsp_policy_value(desc, length, 'p', value, sizeof(value)) >= 0) parse_privs(m, value);
  return {module_invoke, m};
}

tzbsp_module* tzbsp_module_of(const tzbsp_app_obj& obj) {
  return obj.invoke == module_invoke ? static_cast<tzbsp_module*>(obj.ctx) : nullptr;
}

bool tzbsp_module_has_priv(const tzbsp_module* m, uint32_t id) {
  if (m == nullptr) return false;
  for (uint32_t i = 0; i < m->priv_count; ++i) {
    if (id >= m->privs[i][0] && id <= m->privs[i][1]) return true;
  }
  return false;
}

int tzbsp_module_uuid_equals(const tzbsp_module* m, const uint8_t* uuid, uint32_t length) {
  static const uint8_t kZero[16] = {};
  if (m == nullptr || uuid == nullptr || length != 16) return 0;
  if (memcmp(m->uuid, kZero, 16) == 0) return 0;
  return memcmp(m->uuid, uuid, 16) == 0 ? 1 : 0;
}

uint32_t tzbsp_module_handles(const tzbsp_module* m) { return m ? m->handles : 0; }

tzbsp_app_obj tzbsp_module_provider(const tzbsp_module* m) {
  return m ? m->provider : tzbsp_app_obj{nullptr, nullptr};
}

void tzbsp_module_set_provider(tzbsp_module* m, const tzbsp_app_obj& obj) {
  if (m == nullptr) return;
  if (obj.invoke != nullptr) obj.invoke(obj.ctx, TZBSP_OP_RETAIN, nullptr, 0);
  tzbsp_app_obj old = m->provider;
  m->provider = obj;
  tzbsp_app_obj_release(old);
}

void tzbsp_module_clear_provider(tzbsp_module* m) {
  if (m == nullptr) return;
  tzbsp_app_obj old = m->provider;
  m->provider = {nullptr, nullptr};
  tzbsp_app_obj_release(old);
}

uint32_t tzbsp_module_live_count(void) { return g_live_modules; }

tzbsp_process* tzbsp_process_create(uint32_t handles, uint64_t proxy, uint64_t serve_entry,
                                    uint32_t pointer_width) {
  if (g_tzbsp_app_interim.process_create_fails) return nullptr;
  auto* p = static_cast<tzbsp_process*>(tzbsp_malloc(sizeof(tzbsp_process)));
  if (p == nullptr) return nullptr;
  *p = {1, handles, proxy, serve_entry, pointer_width, nullptr};
  ++g_live_processes;
  return p;
}

uint32_t tzbsp_process_handles(const tzbsp_process* p) { return p ? p->handles : 0; }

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

tzbsp_app_ctx* tzbsp_process_app(const tzbsp_process* p) { return p ? p->app : nullptr; }

void tzbsp_process_terminate(tzbsp_process* p, bool kill) {
  (void)kill;
  if (p == nullptr || p->app == nullptr) return;
  tzbsp_app_ctx* ctx = p->app;
  p->app = nullptr;
  ctx->run_state = 0;
  tzbsp_thread_destroy(&ctx->thread);
  memset(ctx, 0, sizeof(*ctx));  // sealing keys included
  tzbsp_free(ctx);
}

void tzbsp_process_release(tzbsp_process* p) {
  if (p == nullptr || --p->refs != 0) return;
  tzbsp_process_terminate(p, true);
  tzbsp_free(p);
  --g_live_processes;
}

uint32_t tzbsp_process_live_count(void) { return g_live_processes; }

tzbsp_app_obj tzbsp_remote_obj_create(tzbsp_process* p, uint64_t invoke, uint64_t ctx,
                                      uint32_t flag) {
  (void)flag;
  if (p == nullptr || !host_code_known(invoke)) return {nullptr, nullptr};
  auto* r = static_cast<remote_obj*>(tzbsp_malloc(sizeof(remote_obj)));
  if (r == nullptr) return {nullptr, nullptr};
  ++p->refs;
  *r = {1, p, reinterpret_cast<tzbsp_app_invoke_fn>(invoke), reinterpret_cast<void*>(ctx)};
  return {remote_invoke, r};
}

void tzbsp_seal_counters_clear(uint32_t app_id) { (void)app_id; }

void* tzbsp_nw_obj_table_create(const char* desc, uint32_t length, uint64_t callback,
                                uint64_t* results) {
  (void)desc;
  (void)length;
  struct table {
    uint64_t callback;
    uint64_t* results;
  };
  auto* t = static_cast<table*>(tzbsp_malloc(sizeof(table)));
  if (t != nullptr) *t = {callback, results};
  return t;
}

void tzbsp_nw_obj_table_release(void* table) { tzbsp_free(table); }

int tzbsp_rpmb_provision_key(uint32_t selector) {
  g_tzbsp_app_interim.last_selector = selector;
  return g_tzbsp_app_interim.rpmb[0];
}
int tzbsp_rpmb_erase(void) { return g_tzbsp_app_interim.rpmb[1]; }
int tzbsp_rpmb_read_counter(void) { return g_tzbsp_app_interim.rpmb[2]; }

namespace {
int keep_call(int answer, uint32_t flags, const uint8_t* a, const uint8_t* b, const uint8_t* c) {
  g_tzbsp_app_interim.last_flags = flags;
  const uint8_t* fields[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    if (fields[i]) memcpy(g_tzbsp_app_interim.last_fields[i], fields[i], 32);
  }
  return answer;
}
}  // namespace

int tzbsp_keystore_generate_key(uint32_t flags, const uint8_t* id, const uint8_t* hash) {
  return keep_call(g_tzbsp_app_interim.keystore[0], flags, id, hash, nullptr);
}
int tzbsp_keystore_delete_key(uint32_t flags, const uint8_t* id, const uint8_t* hash) {
  return keep_call(g_tzbsp_app_interim.keystore[1], flags, id, hash, nullptr);
}
int tzbsp_keystore_max_keys(uint32_t flags, uint32_t* count) {
  g_tzbsp_app_interim.last_flags = flags;
  if (count) *count = g_tzbsp_app_interim.max_keys;
  return g_tzbsp_app_interim.keystore[2];
}
int tzbsp_keystore_update_key(uint32_t flags, const uint8_t* id, const uint8_t* hash,
                              const uint8_t* new_hash) {
  return keep_call(g_tzbsp_app_interim.keystore[3], flags, id, hash, new_hash);
}

}  // extern "C"
