#include "secure/kernel/oem_config.h"

#include <string.h>

#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform_interim.h"
#include "secure/monitor/monitor.h"

extern "C" {
volatile uint32_t g_tzbsp_vortal_halt_marker;
}

namespace {

struct cached_u32 {
  bool read;
  uint32_t value;
};
struct cached_flag {
  bool read;
  bool set;
};

cached_u32 g_bark, g_bite;
cached_flag g_counter_off, g_keystore_off, g_clear_pil_off, g_key_provision, g_autoprov;
bool g_rot_read;
uint8_t g_rot_apps, g_rot_modem;
bool g_pimem_valid;
uint32_t g_pimem_disabled;
tzbsp_pil_regions g_pil;

// Common-library link state.
uint64_t g_lib_a, g_lib_b, g_lib_table;
uint64_t g_sub[7];  // sub-tables 1-6
uint64_t g_query_201;
bool g_query_201_kept;
uint64_t g_reg_table, g_reg_value;
uint32_t g_reg_count;
int g_register_result = -1;

// The kernel service record handed to the library.
uint64_t g_service_record[6];

int get_u32(const char* key, uint32_t* value) {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_oem_get_handle(&h) != 0 || tzbsp_devcfg_get_prop(&h, key, 0, &p) != 0) return -1;
  *value = static_cast<uint32_t>(p.value);
  return 0;
}

uint32_t cached_time(cached_u32* c, const char* key, uint32_t fallback) {
  if (!c->read) {
    c->read = true;
    c->value = fallback;
    uint32_t v;
    if (get_u32(key, &v) == 0) c->value = v == 0 ? fallback : v;
  }
  return c->value;
}

// Enabled unless present with value 0.
int enable_flag(cached_flag* c, const char* key) {
  if (!c->read) {
    c->read = true;
    uint32_t v;
    if (get_u32(key, &v) == 0 && v == 0) c->set = true;
  }
  return c->set ? 0 : 1;
}

// Set only when present with value exactly 1.
int opt_in_flag(cached_flag* c, const char* key) {
  if (!c->read) {
    c->read = true;
    uint32_t v;
    if (get_u32(key, &v) == 0 && v == 1) c->set = true;
  }
  return c->set ? 1 : 0;
}

// The build's RPMB derivation inputs, used unless the device maker sets its
// own.
constexpr char kRpmbTestKey[] = "Mq7Zt2VbLx9Ws4Nd8Hc3Rf6Jk1Pg5Ye0";
constexpr char kRpmbKeyContext[] = "Tc4Xn8Lq2Wv6Zb0Hm5Rs9Kd3Gf7Jp1Ya";
static_assert(sizeof(kRpmbTestKey) == 33 && sizeof(kRpmbKeyContext) == 33, "32-byte values");

int byte_sequence(const char* key, uint64_t* address, uint32_t* length);

// 32 bytes of a byte-sequence setting, or the fallback. Byte sequences
// report one more than their values.
int setting_32(const char* key, const char* fallback, uint8_t* out) {
  if (out == nullptr) return 1;
  uint64_t address = 0;
  uint32_t length = 0;
  const void* from = fallback;
  if (byte_sequence(key, &address, &length) == 0 && length == 33 && address != 0) {
    from = reinterpret_cast<const void*>(address);
  }
  memcpy(out, from, 32);
  return 0;
}

int byte_sequence(const char* key, uint64_t* address, uint32_t* length) {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (address == nullptr || length == nullptr) return 1;
  if (tzbsp_oem_get_handle(&h) != 0 || tzbsp_devcfg_get_prop(&h, key, 0, &p) != 0) return 1;
  *address = p.value;
  *length = p.length;
  return 0;
}

int handle_either(const char* name, tzbsp_devcfg_handle* h) {
  if (tzbsp_devcfg_get_handle_from(name, h, 1) == 0) return 0;
  return tzbsp_devcfg_get_handle_from(name, h, 0);
}

// Slots of each sub-table that the library serves.
bool slot_allowed(uint32_t k, uint32_t slot) {
  switch (k) {
    case 1:
      return slot == 3 || (slot >= 9 && slot <= 19 && slot % 2 == 1);
    case 2:
      return slot == 1;
    case 3:
      return slot == 9 || slot == 13;
    default:
      return false;
  }
}

uint64_t table_word(uint64_t table, uint32_t index) {
  if (table == 0) return 0;
  return reinterpret_cast<const uint64_t*>(table)[index];
}

void keep_sub(uint32_t k, uint64_t table) {
  static const uint32_t kWord[] = {0, 1, 3, 5, 7, 9, 13};
  g_sub[k] = table_word(table, kWord[k]);
}

typedef uint64_t (*register_fn)(const uint64_t* service_record);

int commonlib_init_thunk(uint64_t a, uint64_t b, uint64_t table) {
  return tzbsp_commonlib_init(a, b, table);
}

}  // namespace

extern "C" {

void tzbsp_oem_reset(void) {
  g_bark = g_bite = {};
  g_counter_off = g_keystore_off = g_clear_pil_off = g_key_provision = g_autoprov = {};
  g_rot_read = false;
  g_rot_apps = g_rot_modem = 0;
  g_pimem_valid = false;
  g_pimem_disabled = 0;
  g_pil = {};
  g_lib_a = g_lib_b = g_lib_table = 0;
  memset(g_sub, 0, sizeof(g_sub));
  g_query_201 = 0;
  g_query_201_kept = false;
  g_reg_table = g_reg_value = 0;
  g_reg_count = 0;
  g_register_result = -1;
}

int tzbsp_oem_get_handle(tzbsp_devcfg_handle* out) { return handle_either("/tz/oem", out); }

uint32_t tzbsp_oem_get_wdog_bark_time(void) {
  return cached_time(&g_bark, "OEM_sec_wdog_bark_time", TZBSP_OEM_BARK_DEFAULT);
}
uint32_t tzbsp_oem_get_wdog_bite_time(void) {
  return cached_time(&g_bite, "OEM_sec_wdog_bite_time", TZBSP_OEM_BITE_DEFAULT);
}
int tzbsp_oem_get_counter_enable_rpmb(void) {
  return enable_flag(&g_counter_off, "OEM_counter_enable_rpmb");
}
int tzbsp_oem_get_keystore_enable_rpmb(void) {
  return enable_flag(&g_keystore_off, "OEM_keystore_enable_rpmb");
}
int tzbsp_oem_get_clear_pil_region(void) {
  return enable_flag(&g_clear_pil_off, "OEM_pil_enable_clear_pil_region");
}
int tzbsp_oem_get_rpmb_key_provision(void) {
  return opt_in_flag(&g_key_provision, "OEM_allow_rpmb_key_provision");
}
int tzbsp_oem_get_rpmb_autoprovisioning(void) {
  return opt_in_flag(&g_autoprov, "OEM_disable_rpmb_autoprovisioning");
}

int tzbsp_oem_get_rpmb_test_key(uint8_t* out) {
  return setting_32("OEM_rpmb_test_key", kRpmbTestKey, out);
}
int tzbsp_oem_get_rpmb_key_context(uint8_t* out) {
  return setting_32("OEM_rpmb_key_context", kRpmbKeyContext, out);
}

int tzbsp_oem_get_pil_load_regions(void) {
  uint32_t v;
  if (get_u32("OEM_pil_secure_app_load_region_size", &v) != 0 || v == 0) return -1;
  g_pil.secure_app_end = TZBSP_PIL_SECURE_APP_START + v;
  if (get_u32("OEM_pil_subsys_load_region_start", &v) != 0 || v == 0) return -1;
  g_pil.subsys_start = v;
  uint32_t size;
  if (get_u32("OEM_pil_subsys_load_region_size", &size) != 0 || size == 0) return -1;
  g_pil.subsys_end = g_pil.subsys_start + size;
  return 0;
}

int tzbsp_oem_pil_regions(void) { return tzbsp_oem_get_pil_load_regions(); }
const tzbsp_pil_regions* tzbsp_oem_pil_region_values(void) { return &g_pil; }

int tzbsp_oem_get_rot_transfer(uint8_t* apps, uint8_t* modem) {
  if (apps == nullptr || modem == nullptr) return 1;
  if (!g_rot_read) {
    g_rot_read = true;
    tzbsp_devcfg_handle h;
    if (tzbsp_oem_get_handle(&h) != 0) return 1;
    uint32_t v;
    if (get_u32("OEM_rot_enable_transfer_APPS", &v) == 0 && v != 0) g_rot_apps = 1;
    if (get_u32("OEM_rot_enable_transfer_MODEM", &v) == 0 && v != 0) g_rot_modem = 1;
  }
  *apps = g_rot_apps;
  *modem = g_rot_modem;
  return 0;
}

int tzbsp_oem_get_rot_pk_hash1(uint64_t* address, uint32_t* length) {
  return byte_sequence("OEM_rot_pk_hash1_fuse_values", address, length);
}
int tzbsp_oem_get_rot_enc_key1(uint64_t* address, uint32_t* length) {
  return byte_sequence("OEM_rot_enc_key1_fuse_values", address, length);
}

void tzbsp_oem_set_reset_reason(uint32_t irq) {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_oem_get_handle(&h) != 0 ||
      tzbsp_devcfg_get_prop(&h, "OEM_reset_reason_list", 0, &p) != 0 || p.length == 0 ||
      p.value == 0 || p.length < sizeof(tzbsp_reset_reason_list)) {
    return;
  }
  tzbsp_reset_reason_list list;
  memcpy(&list, reinterpret_cast<const void*>(p.value), sizeof(list));
  if (irq == 0 && phys_read32(TZBSP_RESET_REASON_WORD) != 0) return;
  phys_write32(TZBSP_RESET_REASON_WORD, 0);
  if (list.pairs == 0 || list.count == 0) return;
  const auto* pairs = static_cast<const tzbsp_reset_reason_pair*>(
      phys_ptr(list.pairs, uint64_t{list.count} * sizeof(tzbsp_reset_reason_pair)));
  for (uint32_t i = 0; pairs != nullptr && i < list.count; ++i) {
    if (pairs[i].irq == irq) {
      phys_write32(TZBSP_RESET_REASON_WORD, pairs[i].reason);
      return;
    }
  }
}

int tzbsp_oem_disable_secure_app_pimem(void) {
  if (g_pimem_valid) return static_cast<int>(g_pimem_disabled);
  tzbsp_devcfg_handle h;
  if (tzbsp_oem_get_handle(&h) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{0x7000140});
    return static_cast<int>(g_pimem_disabled);
  }
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(&h, "OEM_disable_secure_app_pimem", 0, &p) == 0) {
    if (p.value <= 1) {
      g_pimem_disabled = static_cast<uint32_t>(p.value);
      g_pimem_valid = true;
    } else {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{0x700013f});
    }
  }
  return static_cast<int>(g_pimem_disabled);
}

int tzbsp_secure_app_pimem_enabled(void) { return tzbsp_oem_disable_secure_app_pimem() == 0; }
uint32_t tzbsp_secure_app_pimem_base(void) {
  return tzbsp_secure_app_pimem_enabled() ? TZBSP_PIMEM_APP_BASE : 0;
}
uint32_t tzbsp_secure_app_pimem_size(void) {
  return tzbsp_secure_app_pimem_enabled() ? TZBSP_PIMEM_APP_SIZE : 0;
}

int tzbsp_vortal_get_config(const char* name, uint32_t name_len, uint32_t id, uint8_t* out,
                            uint32_t capacity, uint32_t* out_len) {
  (void)id;  // the name buffer is always given, so the lookup is by name
  char key[65];
  memset(key, 0, sizeof(key));
  if (out == nullptr || capacity == 0 || out_len == nullptr || name_len > 64) {
    return TZBSP_VCFG_BAD_ARG;
  }
  if (name != nullptr) memcpy(key, name, strnlen(name, name_len));
  tzbsp_devcfg_handle h;
  if (handle_either("commonlib", &h) != 0) return TZBSP_VCFG_NO_DEVICE;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(&h, key, 0, &p) != 0) {
    if (handle_either(tzbsp_thread_name(), &h) != 0) return TZBSP_VCFG_NO_DEVICE;
    if (tzbsp_devcfg_get_prop(&h, key, 0, &p) != 0) return TZBSP_VCFG_NO_PROPERTY;
  }
  *out_len = p.length + 8;
  if (uint64_t{p.length} + 8 > capacity) return TZBSP_VCFG_TOO_SMALL;
  memcpy(out, &p.type, 4);
  memcpy(out + 4, &p.length, 4);
  if (p.type == TZBSP_DEVCFG_U32) {
    uint32_t v = static_cast<uint32_t>(p.value);
    memcpy(out + 8, &v, 4);
    return TZBSP_VCFG_OK;
  }
  if (p.type != TZBSP_DEVCFG_REPORT_STRING && p.type != TZBSP_DEVCFG_REPORT_BYTES &&
      p.type != TZBSP_DEVCFG_REPORT_ARRAY) {
    return TZBSP_VCFG_BAD_TYPE;
  }
  // A sequence's length counts its count too, so its last byte lies after
  // the items; when the sequence closes the property data, what would be
  // past the data is given as 0 instead of read.
  uint32_t readable = p.length;
  uint32_t total = 0;
  const uint8_t* data = tzbsp_devcfg_props_data(h.blob, &total);
  const uint64_t begin = reinterpret_cast<uint64_t>(data);
  if (data != nullptr && p.value >= begin && p.value - begin <= total) {
    const uint64_t left = total - (p.value - begin);
    if (left < readable) readable = static_cast<uint32_t>(left);
  }
  size_t copied =
      tzbsp_memcpy_n(out + 8, capacity - 8, reinterpret_cast<const void*>(p.value), readable);
  tzbsp_memset(out + 8 + readable, 0, p.length - readable);
  return copied == readable ? TZBSP_VCFG_OK : TZBSP_VCFG_SHORT_COPY;
}

int tzbsp_commonlib_register(void) {
  int rc = tzbsp_env_entry_call(commonlib_init_thunk, tzbsp_commonlib_entry_a(),
                                tzbsp_commonlib_entry_b(), tzbsp_commonlib_table());
  g_register_result = rc == 0 ? 0 : -1;
  return g_register_result;
}

int tzbsp_commonlib_init(uint64_t a, uint64_t b, uint64_t table) {
  if (table == 0) return -1;
  uint64_t record = table_word(table, 1);
  uint64_t routine = table_word(record, 1);
  if (routine == 0) return -1;
  g_lib_a = a;
  g_lib_b = b;
  g_lib_table = table;
  g_service_record[0] = 0;  // the app manager's routine (trusted-app environment)
  g_service_record[1] = reinterpret_cast<uint64_t>(&tzbsp_vortal_halt_if);
  g_service_record[2] = reinterpret_cast<uint64_t>(&g_tzbsp_mon);
  g_service_record[3] = reinterpret_cast<uint64_t>(&g_tzbsp_mon.kernel_entry_lock);
  g_service_record[4] = reinterpret_cast<uint64_t>(&g_tzbsp_mon_target);
  reinterpret_cast<register_fn>(routine)(g_service_record);
  tzbsp_vortal_set_tbl5(table);
  tzbsp_vortal_set_tbl4(table);
  tzbsp_vortal_set_tbl1(table);
  tzbsp_vortal_set_tbl3(table);
  tzbsp_vortal_set_tbl2(table);
  tzbsp_app_commonlib_install(table);
  tzbsp_vortal_set_tbl6(table);
  return 0;
}

void tzbsp_commonlib_forget(void) {
  g_lib_a = g_lib_b = g_lib_table = 0;
  memset(g_sub, 0, sizeof(g_sub));
  g_register_result = -1;
}

void tzbsp_vortal_set_tbl1(uint64_t table) { keep_sub(1, table); }
void tzbsp_vortal_set_tbl2(uint64_t table) { keep_sub(2, table); }
void tzbsp_vortal_set_tbl3(uint64_t table) { keep_sub(3, table); }
void tzbsp_vortal_set_tbl4(uint64_t table) { keep_sub(4, table); }
void tzbsp_vortal_set_tbl5(uint64_t table) { keep_sub(5, table); }
void tzbsp_vortal_set_tbl6(uint64_t table) { keep_sub(6, table); }

uint64_t tzbsp_vortal_table(uint32_t k) { return k >= 1 && k <= 6 ? g_sub[k] : 0; }

int64_t tzbsp_vortal_call(uint32_t k, uint32_t slot, uint64_t a0, uint64_t a1, uint64_t a2,
                          uint64_t a3, uint64_t a4, uint64_t a5) {
  if (!slot_allowed(k, slot)) return -1;
  uint64_t fn = table_word(tzbsp_vortal_table(k), slot);
  if (fn == 0) return -1;
  return static_cast<int64_t>(reinterpret_cast<tzbsp_vortal_fn>(fn)(a0, a1, a2, a3, a4, a5));
}

int64_t tzbsp_vortal_call_record(uint32_t k, uint32_t slot, const void* record) {
  uint8_t copy[32];
  if (record == nullptr) return -1;
  memcpy(copy, record, sizeof(copy));
  return tzbsp_vortal_call(k, slot, reinterpret_cast<uint64_t>(copy), 0, 0, 0, 0, 0);
}

void tzbsp_vortal_query_201(void) {
  int64_t rc = tzbsp_vortal_call(2, 1, 201, 1, 1, 0, 0, 0);
  g_query_201 = static_cast<uint64_t>(rc);
  g_query_201_kept = rc != -1;
}

void tzbsp_vortal_halt_if(uint64_t value) {
  if (!g_query_201_kept || value != g_query_201) return;
  g_tzbsp_vortal_halt_marker = 0xffff;
  for (;;) {
  }
}

int tzbsp_vortal_set_table(uint64_t table, uint32_t count, uint64_t value) {
  g_reg_table = table;
  g_reg_count = count;
  g_reg_value = value;
  return 0;
}

namespace {
typedef uint64_t __attribute__((may_alias)) word_alias;

bool has_zero(uint64_t w) {
  return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}
}  // namespace

char* tzbsp_strchrnul(const char* s, int c) {
  const uint8_t ch = static_cast<uint8_t>(c);
  if (ch == 0) return const_cast<char*>(s) + strlen(s);
  for (; reinterpret_cast<uintptr_t>(s) % 8 != 0; ++s) {
    if (*s == '\0' || static_cast<uint8_t>(*s) == ch) return const_cast<char*>(s);
  }
  const uint64_t rep = 0x0101010101010101ull * ch;
  const word_alias* w = reinterpret_cast<const word_alias*>(s);
  while (!has_zero(*w) && !has_zero(*w ^ rep)) ++w;
  for (s = reinterpret_cast<const char*>(w); *s != '\0' && static_cast<uint8_t>(*s) != ch; ++s) {
  }
  return const_cast<char*>(s);
}

char* tzbsp_strchr(const char* s, int c) {
  char* p = tzbsp_strchrnul(s, c);
  return static_cast<uint8_t>(*p) == static_cast<uint8_t>(c) ? p : nullptr;
}

}  // extern "C"
