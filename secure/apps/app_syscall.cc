// The system-call gate: the entry (register copy, current-call word,
// interrupt masks, the start-up and control calls -0x100, -0xff, -0xfe),
// the dispatch of every other number through two tables, the argument
// checks made before a service runs, the result convention, the services
// that live in the gate itself and the kernel-object handle table.
//
// Every buffer a service writes is checked for write access, so a
// read-only region (the common library's among them) is never an output.
// Lengths and addresses read from the caller's memory are read once, after
// their own check, and the service gets those values: the caller cannot
// change them between the check and the use. Calls that reach device fuses,
// the derived-key service or the sensor driver need a privilege in the
// caller's module.
#include "secure/apps/app_syscall.h"

#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/apps/app_seal.h"
#include "secure/apps/app_shared_buf.h"
#include "secure/crypto/ce_keys.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/hw_key_manager.h"
#include "secure/crypto/prng.h"
#include "secure/crypto/secure_channel.h"
#include "secure/drivers/blsp.h"
#include "secure/drivers/brantor.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/timer.h"
#include "secure/kernel/watchdog.h"
#include "secure/security/blob_cache.h"
#include "secure/security/derived_key.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/keystore.h"
#include "secure/security/rpmb.h"
#include "secure/security/ssd.h"
#include "secure/security/version_counter.h"

#if defined(TZBSP_TARGET_QEMU)
#include "secure/kernel/el1_entry.h"
#endif

extern "C" {
tzbsp_syscall_args g_tzbsp_syscall_args;
tzbsp_gate_pending g_tzbsp_gate_pending;
void (*g_tzbsp_gate_after_checks)(int32_t number);
}

namespace {

// Events.
constexpr uint32_t kEvNoProcess = 0x4000004;
constexpr uint32_t kEvUnassigned = 0x4000017;
constexpr uint32_t kEvExit = 0x4000018;
constexpr uint32_t kEvAbortCall = 0x4000019;
constexpr uint32_t kEvZeroLength = 0x4000016;
constexpr uint32_t kEvBadBuffer = 0x4000064;
constexpr uint32_t kEvNotInbound = 0x4000070;
constexpr uint32_t kEvHandleRandom = 0x400006E;
constexpr int32_t kEvHandleType = -73, kEvHandleNull = -74, kEvHandleFull = -75;
constexpr int32_t kEvHandleFree = -76, kEvHandleUnknown = -77, kEvHandleTable = -78;

constexpr uint32_t kStartupNotDone = static_cast<uint32_t>(-278);
constexpr uint64_t kFail = 0xffffffff;  // -1 as a 32-bit result
constexpr uint32_t kRead = TZBSP_ACCESS_READ, kWrite = TZBSP_ACCESS_WRITE;
constexpr uint64_t kFuseWordAt = 0x760F8;

// Register-area words.
constexpr uint32_t kAreaRet = 30, kAreaSp = 31, kAreaSpsr = 34;

uint64_t g_cur_syscall;
tzbsp_handle_entry* g_handles;
uint32_t g_cursor;

uint64_t ev(int32_t e) { return static_cast<uint32_t>(e); }
uint64_t status(int32_t s) { return static_cast<uint32_t>(s); }

tzbsp_app_ctx* caller_ctx(void) {
  tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? static_cast<tzbsp_app_ctx*>(t->app) : nullptr;
}

// One call in progress: its number, the arguments as read at entry and
// the calling app (null for kernel code).
struct call {
  int32_t number;
  uint64_t a[6];
  tzbsp_app_ctx* ctx;
};

uint64_t caller_id(const call& c) {
  // The app id as a signed 32-bit owner of handles.
  return c.ctx != nullptr
             ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.ctx->app_id)))
             : 0;
}

// The common library's regions are mapped read-only for apps whatever
// their file permissions: a range that touches one is never an output.
bool in_library(uint64_t at, uint64_t len) {
  for (uint32_t width = 32; width <= 64; width += 32) {
    const tzbsp_region_record* lib = tzbsp_lib_regions(width);
    for (uint32_t i = 0; lib != nullptr && i < TZBSP_IMAGE_REGIONS; ++i) {
      if (lib[i].size != 0 && at < lib[i].virt + lib[i].size && lib[i].virt < at + len) {
        return true;
      }
    }
  }
  return false;
}

// The caller may have the kernel read (access 4) or read and write
// (access 6) [at, at + len): a zero length always passes, a null address
// with a length never does.
bool accessible(uint64_t at, uint64_t len, const tzbsp_app_ctx* ctx, uint32_t access) {
  if (len == 0) return true;
  if (access == kWrite && in_library(at, len)) return false;
  return tzbsp_app_buf_accessible(at, len, ctx, access) == 0;
}

// One argument check; a failure logs the number, address and length.
bool check(const call& c, uint64_t at, uint64_t len, uint32_t access) {
  if (accessible(at, len, c.ctx, access)) return true;
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{kEvBadBuffer}, status(c.number), at, len);
  return false;
}

template <typename T>
T* mem(uint64_t at) {
  return at != 0 ? static_cast<T*>(phys_ptr(at, sizeof(T))) : nullptr;
}
uint8_t* bytes(uint64_t at, uint64_t len) {
  return at != 0 && len != 0 ? static_cast<uint8_t*>(phys_ptr(at, len)) : nullptr;
}
// A caller's 32-bit word, read once after its check.
uint32_t read_word(uint64_t at) {
  uint32_t v = 0;
  if (const auto* p = bytes(at, 4)) memcpy(&v, p, 4);
  return v;
}
uint64_t read_dword(uint64_t at) {
  uint64_t v = 0;
  if (const auto* p = bytes(at, 8)) memcpy(&v, p, 8);
  return v;
}
void write_word(uint64_t at, uint32_t v) {
  if (auto* p = bytes(at, 4)) memcpy(p, &v, 4);
}
void write_dword(uint64_t at, uint64_t v) {
  if (auto* p = bytes(at, 8)) memcpy(p, &v, 8);
}

bool privileged(const call& c, uint32_t id) {
  if (c.ctx == nullptr) return false;
  const tzbsp_app_slot* s = tzbsp_find_app_slot(c.ctx->app_id);
  return s != nullptr && tzbsp_module_has_priv(tzbsp_module_of(s->module), id);
}

void after_checks(const call& c) {
  if (g_tzbsp_gate_after_checks != nullptr) g_tzbsp_gate_after_checks(c.number);
}

// A service whose code is not in this tree yet: keeps the values it was
// given and answers -1.
template <uint32_t N>
uint64_t pending(const call& c, const uint64_t (&values)[N], bool wide = false) {
  static_assert(N <= 8, "at most eight values are kept");
  after_checks(c);
  g_tzbsp_gate_pending = {};
  g_tzbsp_gate_pending.number = c.number;
  for (uint32_t i = 0; i < N; ++i) g_tzbsp_gate_pending.values[i] = values[i];
  return wide ? ~uint64_t{0} : kFail;
}

uint32_t u32(uint64_t v) { return static_cast<uint32_t>(v); }
uint8_t u8(uint64_t v) { return static_cast<uint8_t>(v); }

using service = uint64_t (*)(call& c);

// First table: -0xfc .. -0xf2.
uint64_t result(int r) { return static_cast<uint32_t>(r); }
uint64_t shared_buf_register(call& c) {
  after_checks(c);
  return result(tzbsp_shared_buf_register(c.a[0], u32(c.a[1])));
}
uint64_t shared_buf_deregister(call& c) {
  after_checks(c);
  return result(tzbsp_shared_buf_deregister(c.a[0]));
}
uint64_t shared_buf_prep_nosecure(call& c) {
  after_checks(c);
  return result(tzbsp_shared_buf_prep_nosecure_read(c.a[0], u32(c.a[1])));
}
uint64_t shared_buf_prep_secure(call& c) {
  after_checks(c);
  return result(tzbsp_shared_buf_prep_secure_read(c.a[0], u32(c.a[1])));
}

// The word is a fuse register, read as registers are.
uint64_t fuse_word(call& c) { return c.a[0] == kFuseWordAt ? hwio_read32(kFuseWordAt) : kFail; }

uint64_t word_set(call& c) {
  tzbsp_app_word_set(u32(c.a[0]));
  return 0;
}
uint64_t word_get(call&) { return tzbsp_app_word_get(); }

uint64_t check_two(call& c) {
  if (!check(c, c.a[0], c.a[1], kRead) || !check(c, c.a[2], c.a[3], kRead)) return kFail;
  return 0;
}

uint64_t end_app(call&) {
  tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{kEvAbortCall});
  tzbsp_app_abort(1);
  return kFail;  // kernel code: nothing to end
}

// The object layer checks the argument array and its buffers itself; the
// result is 64 bits (the kept-object mask in the high half).
uint64_t invoke_object(call& c) {
  return tzbsp_obj_invoke_handle(u32(c.a[0]), u32(c.a[1]), c.a[2], u32(c.a[3]));
}

uint64_t leave_inbound(call& c) {
  const tzbsp_process* p = c.ctx != nullptr ? c.ctx->process : nullptr;
  if (p == nullptr || p->serving == 0) {
    tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{kEvNotInbound});
    tzbsp_app_abort(1);
    return kFail;
  }
  tzbsp_obj_serve_leave();
}

// Second table: -0x7a .. -1.
uint64_t gpio_lock(call& c) {
  after_checks(c);
  return status(tzbsp_app_kwp_gpio_lock(u32(c.a[0]), u32(c.a[1])));
}

uint64_t rpmb_counter_enable(call& c) {
  if (!check(c, c.a[0], 1, kWrite)) return kFail;
  after_checks(c);
  if (auto* p = bytes(c.a[0], 1))
    *p = static_cast<uint8_t>(tzbsp_oem_get_counter_enable_rpmb() & 1);
  return 0;
}

uint64_t blob_load(call& c) {
  if (!check(c, c.a[1], 4, kWrite)) return kFail;
  const uint32_t capacity = read_word(c.a[1]);
  if (!check(c, c.a[0], capacity, kWrite) || !check(c, c.a[2], u32(c.a[3]), kRead) ||
      !check(c, c.a[4], u32(c.a[5]), kWrite)) {
    return kFail;
  }
  after_checks(c);
  uint32_t length = capacity;
  const int r = tzbsp_blob_load(
      bytes(c.a[0], capacity), &length, reinterpret_cast<const char*>(bytes(c.a[2], u32(c.a[3]))),
      u32(c.a[3]), reinterpret_cast<char*>(bytes(c.a[4], u32(c.a[5]))), u32(c.a[5]));
  if (r == 0) write_word(c.a[1], length);
  return status(r);
}

uint64_t blob_store(call& c) {
  if (!check(c, c.a[0], u32(c.a[1]), kRead) || !check(c, c.a[2], u32(c.a[3]), kRead)) {
    return kFail;
  }
  after_checks(c);
  return status(tzbsp_blob_store(bytes(c.a[0], u32(c.a[1])), u32(c.a[1]),
                                 reinterpret_cast<const char*>(bytes(c.a[2], u32(c.a[3]))),
                                 u32(c.a[3])));
}

void* km_object(const call& c) {
  return tzbsp_handle_to_object(c.a[0], TZBSP_HANDLE_KM, caller_id(c));
}

uint64_t km_deinit(call& c) {
  int r = tz_km_deinit(km_object(c));
  tzbsp_handle_free(c.a[0], TZBSP_HANDLE_KM, caller_id(c));  // never outlives its object
  return status(r);
}
uint64_t km_close(call& c) { return status(tz_km_close_cm_session(km_object(c))); }
uint64_t km_open(call& c) { return status(tz_km_open_cm_session(km_object(c))); }
uint64_t km_getkey(call& c) {
  if (!check(c, c.a[1], u32(c.a[2]), kWrite)) return kFail;
  after_checks(c);
  return status(
      tz_km_getkey(km_object(c), bytes(c.a[1], u32(c.a[2])), u32(c.a[2]), u32(caller_id(c))));
}
uint64_t km_cmd(call& c) {
  if (!check(c, c.a[3], u32(c.a[4]), kWrite)) return kFail;
  after_checks(c);
  return status(tz_km_cmd_service(km_object(c), u32(c.a[1]), u32(c.a[2]), u32(caller_id(c)),
                                  bytes(c.a[3], u32(c.a[4])), u32(c.a[4])));
}
uint64_t km_init(call& c) {
  if (!check(c, c.a[0], 8, kWrite)) return kFail;
  after_checks(c);
  void* object = nullptr;
  int r = tz_km_init(&object);
  if (r != 0) return status(r);
  uint64_t h = tzbsp_handle_alloc(object, TZBSP_HANDLE_KM, caller_id(c));
  if (h == 0) {
    tz_km_deinit(object);
    return kFail;
  }
  if (auto* p = bytes(c.a[0], 8)) memcpy(p, &h, 8);
  return 0;
}

uint64_t bus_vote(call& c) {
  if (!check(c, c.a[0], u32(c.a[1]), kRead)) return kFail;
  after_checks(c);
  return status(tzbsp_bus_vote(reinterpret_cast<const char*>(bytes(c.a[0], u32(c.a[1]))),
                               u32(c.a[1]), u32(c.a[2]), u32(c.a[3]), u32(c.a[4])));
}

uint64_t derived_key(call& c) {
  if (!privileged(c, TZBSP_PRIV_DERIVED_KEY)) return kFail;
  if (!check(c, c.a[0], u32(c.a[1]), kRead) || !check(c, c.a[2], u32(c.a[3]), kWrite)) {
    return kFail;
  }
  after_checks(c);
  return status(tzbsp_derived_key_crypt(bytes(c.a[0], u32(c.a[1])), u32(c.a[1]),
                                        bytes(c.a[2], u32(c.a[3])), u32(c.a[3]), u32(c.a[4])));
}

uint64_t cert_id(call& c) {
  if (!check(c, c.a[0], u32(c.a[1]), kWrite)) return kFail;
  after_checks(c);
  return status(vesk_get_app_cert_id(bytes(c.a[0], u32(c.a[1])), u32(c.a[1])));
}

uint64_t counter_rpmb(call& c) {
  if (!check(c, c.a[0], 8, kWrite)) return kFail;
  after_checks(c);
  uint64_t value = 0;
  const int r = tzbsp_version_counter_get_rpmb(&value);
  if (auto* p = bytes(c.a[0], 8)) memcpy(p, &value, 8);
  return status(r);
}

uint64_t lib_config(call& c) {
  if ((c.a[0] != 0 && !check(c, c.a[0], u32(c.a[1]), kRead)) ||
      !check(c, c.a[3], u32(c.a[4]), kWrite) || !check(c, c.a[5], 4, kWrite)) {
    return kFail;
  }
  after_checks(c);
  uint32_t out_len = 0;
  int r = tzbsp_vortal_get_config(reinterpret_cast<const char*>(bytes(c.a[0], u32(c.a[1]))),
                                  u32(c.a[1]), u32(c.a[2]), bytes(c.a[3], u32(c.a[4])), u32(c.a[4]),
                                  &out_len);
  write_word(c.a[5], out_len);
  return status(r);
}

uint64_t pipe_key_derive(call& c) {
  if (!check(c, c.a[4], 64, kRead)) return kFail;
  after_checks(c);
  uint8_t blob[64];
  memcpy(blob, bytes(c.a[4], 64), sizeof(blob));  // one copy, read once
  return status(
      tzbsp_ce_pipe_user_key_derive(u32(c.a[0]), u32(c.a[1]), u32(c.a[2]), u32(c.a[3]), blob));
}

uint64_t keystore_pair(call& c) {
  if (!check(c, c.a[1], 32, kRead) || !check(c, c.a[2], 32, kRead)) return kFail;
  after_checks(c);
  // Copied once: the service may block while the caller's memory changes.
  const uint8_t* id_at = bytes(c.a[1], 32);
  const uint8_t* hash_at = bytes(c.a[2], 32);
  if (id_at == nullptr || hash_at == nullptr) return kFail;
  uint8_t id[32], hash[32];
  memcpy(id, id_at, sizeof(id));
  memcpy(hash, hash_at, sizeof(hash));
  const int r = tzbsp_keystore_delete_key(u32(c.a[0]), id, hash);
  tzbsp_memset_byte(hash, 0, sizeof(hash));
  return status(r);
}

// The storage key-slot calls: -0x5c disables slot x4 of engine x5, -0x5b
// configures slot x5 of engine x4 from the four flag bytes laid out as in
// the slot-configuration SMC's packed word (no-fields byte, 3-bit value,
// bit 0 of the bit-2 flag byte, bit 0 of the bit-1 flag byte). Both answer
// 0 whatever the slot call returned.
uint64_t pipe_set_key(call& c) {
  after_checks(c);
  tzbsp_ice_slot_disable(u32(c.a[0]), u32(c.a[1]));
  return 0;
}
uint64_t pipe_config(call& c) {
  after_checks(c);
  tzbsp_ice_slot_config(u32(c.a[0]), u32(c.a[1]), u8(c.a[2]), u8(c.a[3]), u8(c.a[4]) & 1u,
                        u8(c.a[5]) & 1u);
  return 0;
}

uint64_t counter_dir(call& c) {
  if (u32(c.a[1]) == 0) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx %lx)", uint64_t{kEvZeroLength}, status(c.number), c.a[0],
              uint64_t{0});
    return kFail;
  }
  if (!check(c, c.a[0], u32(c.a[1]), kWrite)) return kFail;
  after_checks(c);
  // The directory is read once, into kernel memory; a longer one is refused
  // by its length alone.
  char path[129];
  const uint32_t length = u32(c.a[1]);
  const char* at = reinterpret_cast<const char*>(bytes(c.a[0], length));
  if (at != nullptr && length <= sizeof(path)) {
    memcpy(path, at, length);
    at = path;
  }
  return status(tzbsp_version_counter_set_dir(at, length));
}

// The driver checks the three addresses itself and answers through the
// result word; the call returns 0.
uint64_t sensor(call& c) {
  if (!privileged(c, TZBSP_PRIV_SENSOR)) return kFail;
  after_checks(c);
  Brantor_Driver_Ioctl(c.a[0], c.a[1], c.a[2]);
  return 0;
}

uint64_t secure_state(call& c) {
  if (!check(c, c.a[0], 8, kWrite)) return kFail;
  after_checks(c);
  return status(tz_get_secure_state(bytes(c.a[0], 8), 8));
}

// Keystore entry operations. The 32-byte record {u64 data, u32 length,
// u64 name reference, u8 from-app flag} is copied into kernel memory and
// the caller's name goes to the keystore as an argument: no kernel pointer
// is written into the caller's record.
struct entry_record {
  uint64_t data;
  uint32_t length;
  uint64_t name_ref;
  uint8_t from_app;
};

bool read_record(uint64_t at, entry_record* r) {
  const uint8_t* p = bytes(at, 32);
  if (p == nullptr) return false;
  memcpy(&r->data, p, 8);
  memcpy(&r->length, p + 8, 4);
  memcpy(&r->name_ref, p + 16, 8);
  r->from_app = p[24];
  return true;
}

// The image must lie in the caller's own regions: the kernel opens it there,
// so its plaintext is never in memory another party can see or change.
// Verification and decryption run over a copy in kernel memory.
uint8_t* private_copy(const call& c, const entry_record& r) {
  if (c.ctx == nullptr ||
      !tzbsp_region_list_contains(c.ctx->regions, TZBSP_IMAGE_REGIONS, r.data, r.length, kWrite)) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{kEvBadBuffer}, status(c.number), r.data,
              uint64_t{r.length});
    return nullptr;
  }
  auto* copy = static_cast<uint8_t*>(tzbsp_malloc(r.length));
  if (copy != nullptr) memcpy(copy, bytes(r.data, r.length), r.length);
  return copy;
}

void drop_copy(uint8_t* copy, uint32_t length) {
  tzbsp_memset_byte(copy, 0, length);
  tzbsp_free(copy);
}

uint64_t keystore_entry(call& c) {
  entry_record r;
  if (!check(c, c.a[0], 32, kRead) || !read_record(c.a[0], &r)) return kFail;
  char name[32] = {};
  if (tzbsp_app_get_name(name, sizeof(name)) != 0) return kFail;
  if (r.data == 0 || r.length == 0) return kFail;
  if (!check(c, r.data, r.length, kRead)) return kFail;
  after_checks(c);
  uint8_t* copy = private_copy(c, r);
  if (copy == nullptr) return kFail;
  const int rc = tzbsp_keystore_app_open(copy, r.length, name);
  if (rc == 0) memcpy(bytes(r.data, r.length), copy, r.length);
  drop_copy(copy, r.length);
  return status(rc);
}

uint64_t keystore_entry_out(call& c) {
  entry_record r;
  if (!check(c, c.a[0], 32, kRead) || !read_record(c.a[0], &r)) return kFail;
  if (r.data == 0 || r.length == 0) return kFail;
  if (!check(c, r.data, r.length, kRead) || !check(c, c.a[1], 32, kWrite) ||
      !check(c, c.a[2], 4, kWrite) || !check(c, c.a[4], 4, kWrite) ||
      !check(c, c.a[3], 8, kWrite)) {
    return kFail;
  }
  char name[32] = {};
  if (tzbsp_app_get_name(name, sizeof(name)) != 0) return kFail;
  after_checks(c);
  uint8_t* copy = private_copy(c, r);
  if (copy == nullptr) return kFail;
  uint8_t key_id[32];
  memcpy(key_id, bytes(c.a[1], 32), sizeof(key_id));
  const uint32_t tag = read_word(c.a[2]);
  uint32_t offset = 0, length = 0;
  const int rc = tzbsp_keystore_app_find(copy, r.length, key_id, &tag, &offset, &length);
  drop_copy(copy, r.length);
  if (rc == 0) {
    const uint64_t at = r.data + offset;
    if (auto* p = bytes(c.a[3], 8)) memcpy(p, &at, 8);
    write_word(c.a[4], length);
  }
  return status(rc);
}

// The version counters' 32-byte identifier, read once into id.
bool counter_id(call& c, uint8_t (&id)[32]) {
  const uint8_t* p = bytes(c.a[0], 32);
  if (p != nullptr) memcpy(id, p, 32);
  return p != nullptr;
}
uint64_t counter_update(call& c) {
  if (!check(c, c.a[0], 32, kWrite)) return kFail;
  after_checks(c);
  uint8_t id[32];
  const uint8_t* at = counter_id(c, id) ? id : nullptr;
  return status(c.number == -0x3a ? tzbsp_version_counter_increment(at)
                                  : tzbsp_version_counter_delete(at));
}
uint64_t counter_get(call& c) {
  if (!check(c, c.a[0], 32, kWrite) || !check(c, c.a[1], 8, kWrite)) return kFail;
  after_checks(c);
  uint8_t id[32];
  uint64_t value = 0;
  uint8_t* out = bytes(c.a[1], 8);
  const int r = tzbsp_version_counter_get(counter_id(c, id) ? id : nullptr,
                                          out != nullptr ? &value : nullptr);
  if (out != nullptr) memcpy(out, &value, 8);
  return status(r);
}
uint64_t counter_create(call& c) {
  if (!check(c, c.a[0], 32, kWrite)) return kFail;
  after_checks(c);
  uint8_t id[32];
  return status(tzbsp_version_counter_create(counter_id(c, id) ? id : nullptr, c.a[1]));
}

uint64_t nop(call&) { return 0; }

// Sealing: x8 holds the output capacity on entry; it is read once after
// its check, the output is checked against that value and the operation
// gets that value, never a second read of the word.
uint64_t seal(call& c) {
  if (!check(c, c.a[4], 4, kWrite)) return kFail;
  const uint32_t capacity = read_word(c.a[4]);
  // The name is the receiver's for seal, the sender's output for unseal.
  const uint32_t name_access = c.number == -0x2f ? kRead : kWrite;
  if (!check(c, c.a[0], 36, name_access) || !check(c, c.a[1], u32(c.a[2]), kRead) ||
      !check(c, c.a[3], capacity, kWrite)) {
    return kFail;
  }
  after_checks(c);
  const uint32_t length = u32(c.a[2]);
  uint32_t* out_length = mem<uint32_t>(c.a[4]);
  char* name = reinterpret_cast<char*>(bytes(c.a[0], 36));
  const uint32_t rc = c.number == -0x2f
                          ? tzbsp_app_seal_data(name, bytes(c.a[1], length), length,
                                                bytes(c.a[3], capacity), capacity, out_length)
                          : tzbsp_app_unseal_data(name, bytes(c.a[1], length), length,
                                                  bytes(c.a[3], capacity), capacity, out_length);
  return rc;
}

// The RPMB calls run on the app's thread and wait while the RPMB listener
// works; the app is the caller whose owner identifier the partitions check.
uint64_t rpmb_config(call& c) {
  // -0x2a reads the configuration into the record, -0x2b writes it.
  const bool read = c.number == -0x2a;
  if (!check(c, c.a[0], 58, read ? kWrite : kRead)) return kFail;
  after_checks(c);
  auto* record = mem<tzbsp_rpmb_config_record>(c.a[0]);
  return result(read ? tzbsp_rpmb_config_read(record) : tzbsp_rpmb_config_write(record));
}

uint64_t rpmb_partition_rw(call& c) {
  const bool read = c.number == -0x28;
  const uint64_t data_len = uint64_t{u32(c.a[2])} * 512;
  if (!check(c, c.a[0], 8, kRead) || !check(c, c.a[3], data_len, read ? kWrite : kRead)) {
    return kFail;
  }
  after_checks(c);
  // A count of 0 moves nothing: the service answers it without the buffer.
  uint8_t none = 0;
  uint8_t* data = data_len != 0 ? bytes(c.a[3], data_len) : &none;
  const uint64_t* handle = mem<uint64_t>(c.a[0]);
  const int r = read ? tzbsp_rpmb_partition_read(handle, u32(c.a[1]), u32(c.a[2]), data,
                                                 TZBSP_RPMB_CALLER_APP)
                     : tzbsp_rpmb_partition_write(handle, u32(c.a[1]), u32(c.a[2]), data,
                                                  TZBSP_RPMB_CALLER_APP);
  return result(r);
}

uint64_t rpmb_info(call& c) {
  const bool device = c.number == -0x26;
  const uint64_t size = device ? 32 : 28;
  if (!check(c, c.a[0], 8, kRead) || !check(c, c.a[1], size, kWrite)) return kFail;
  after_checks(c);
  const uint64_t* handle = mem<uint64_t>(c.a[0]);
  uint8_t* out = bytes(c.a[1], size);
  return result(device ? tzbsp_rpmb_get_info(handle, out)
                       : tzbsp_rpmb_get_partition_info(handle, out));
}

uint64_t rpmb_add(call& c) {
  if (!check(c, c.a[0], 8, kRead)) return kFail;
  after_checks(c);
  return result(tzbsp_rpmb_add_partition(mem<uint64_t>(c.a[0]), u32(c.a[1]),
                                         static_cast<uint16_t>(c.a[2]), TZBSP_RPMB_CALLER_APP));
}

uint64_t rpmb_open_partition(call& c) {
  if (!check(c, c.a[0], 8, kRead) || !check(c, c.a[2], 8, kWrite)) return kFail;
  after_checks(c);
  return result(tzbsp_rpmb_open_partition(mem<uint64_t>(c.a[0]), u32(c.a[1]), mem<uint64_t>(c.a[2]),
                                          TZBSP_RPMB_CALLER_APP));
}

uint64_t rpmb_open_device(call& c) {
  if (!check(c, c.a[2], 8, kWrite)) return kFail;
  after_checks(c);
  return result(tzbsp_rpmb_open_device(u32(c.a[0]), c.a[1], mem<uint64_t>(c.a[2])));
}

// One decryption step over a buffer whose address (*x4) and remaining
// length (*x5) the caller keeps: both are read once after their checks, the
// step gets the values and both words receive where the payload lies.
uint64_t ssd_step(call& c) {
  if (!check(c, c.a[1], 4, kWrite) || !check(c, c.a[0], 8, kWrite)) return kFail;
  uint32_t remaining = read_word(c.a[1]);
  uint64_t buffer = read_dword(c.a[0]);
  if (!check(c, buffer, remaining, kWrite)) return kFail;
  after_checks(c);
  // Decrypted in place; the address and length move to the payload.
  const int r = tzbsp_ssd_decrypt_in_place(&buffer, &remaining);
  write_dword(c.a[0], buffer);
  write_word(c.a[1], remaining);
  return status(r);
}

// Secure-channel wrap (-0x20) and unwrap (-0x21): the output capacity is
// read once after its check and the produced length written back.
uint64_t secure_channel(call& c) {
  if (!check(c, c.a[2], u32(c.a[3]), kRead) || !check(c, c.a[5], 4, kWrite)) return kFail;
  const uint32_t capacity = read_word(c.a[5]);
  if (!check(c, c.a[4], capacity, kWrite)) return kFail;
  after_checks(c);
  uint32_t out_len = capacity;
  const uint8_t* in = bytes(c.a[2], u32(c.a[3]));
  uint8_t* out = bytes(c.a[4], capacity);
  int r = c.number == -0x20
              ? tzbsp_secure_channel_wrap(u8(c.a[0]), u8(c.a[1]), in, u32(c.a[3]), out, &out_len)
              : tzbsp_secure_channel_unwrap(u8(c.a[0]), u8(c.a[1]), in, u32(c.a[3]), out, &out_len);
  write_word(c.a[5], out_len > capacity ? capacity : out_len);
  g_tzbsp_gate_pending.values[7] = capacity;  // what the service was given
  return status(r);
}

uint64_t always_one(call&) { return 1; }

uint64_t random_bytes(call& c) {
  if (!check(c, c.a[0], u32(c.a[1]), kWrite)) return kFail;
  after_checks(c);
  uint8_t* out = bytes(c.a[0], u32(c.a[1]));
  return out != nullptr ? tzbsp_prng_getdata(out, u32(c.a[1])) : 0;
}

uint64_t fuse_read(call& c) {
  if (!privileged(c, TZBSP_PRIV_FUSES)) return kFail;
  if (!check(c, c.a[2], 8, kWrite) || !check(c, c.a[3], 4, kWrite)) return kFail;
  after_checks(c);
  uint8_t row[8] = {};
  uint32_t fuse_status = 0;
  const int r = tzbsp_fuse_read(u32(c.a[0]), u32(c.a[1]), row, &fuse_status);
  if (uint8_t* out = bytes(c.a[2], 8)) memcpy(out, row, sizeof(row));
  write_word(c.a[3], fuse_status);
  return status(r);
}

uint64_t fuse_write(call& c) {
  if (!privileged(c, TZBSP_PRIV_FUSES)) return kFail;
  if (!check(c, c.a[1], 8, kRead) || !check(c, c.a[3], 4, kWrite)) return kFail;
  after_checks(c);
  const uint8_t* bits = bytes(c.a[1], 8);
  if (bits == nullptr) return kFail;
  uint8_t row[8];
  memcpy(row, bits, sizeof(row));  // the bits to blow, read once
  uint32_t fuse_status = 0;
  const int r = tzbsp_fuse_write_row(u32(c.a[0]), row, u32(c.a[2]), &fuse_status);
  write_word(c.a[3], fuse_status);
  return status(r);
}

uint64_t flag_set(call& c) {
  after_checks(c);
  return status(tzbsp_set_status_bit(u32(c.a[0])));
}
uint64_t flag_read(call& c) {
  if (!check(c, c.a[1], 1, kWrite)) return kFail;
  after_checks(c);
  uint8_t bit = 0;
  const int r = tzbsp_read_status_bit(u32(c.a[0]), &bit, u32(c.a[2]));
  uint8_t* out = bytes(c.a[1], 1);
  if (r == 0 && out != nullptr) *out = bit;
  return status(r);
}
uint64_t not_supported(call&) { return status(-4); }
// -0x3 restarts the secure watchdog's count, -0x2 restarts and stops it
// (class 3, ids 9 and 8).
uint64_t watchdog(call& c) {
  after_checks(c);
  if (c.number == -0x2) {
    tzbsp_wdog_disable();
  } else {
    tzbsp_wdog_pet();
  }
  return 0;
}
uint64_t time_ms(call&) { return tzbsp_timer_get_us(1) / 1000; }

struct entry {
  service fn;
  bool blocks;
};

constexpr int32_t kFirstLow = -0xfc, kFirstHigh = -0xf2;
constexpr int32_t kSecondLow = -0x7a, kSecondHigh = -1;

const entry kFirst[11] = {
    {shared_buf_register, false},       // -0xfc register a shared buffer
    {shared_buf_deregister, false},     // -0xfb deregister it
    {shared_buf_prep_nosecure, false},  // -0xfa prepare for non-secure reading
    {shared_buf_prep_secure, false},    // -0xf9 prepare for secure reading
    {fuse_word, false},                 // -0xf8
    {word_set, false},                  // -0xf7
    {word_get, false},                  // -0xf6
    {check_two, false},                 // -0xf5
    {end_app, false},                   // -0xf4
    {invoke_object, true},              // -0xf3
    {leave_inbound, true},              // -0xf2
};

struct numbered {
  int32_t number;
  entry e;
};
constexpr numbered kSecondList[] = {
    {-0x7a, {gpio_lock, false}},
    {-0x79, {rpmb_counter_enable, true}},
    {-0x73, {blob_load, false}},
    {-0x72, {blob_store, false}},
    {-0x6e, {km_deinit, false}},
    {-0x6d, {km_close, false}},
    {-0x6c, {km_getkey, false}},
    {-0x6b, {km_cmd, false}},
    {-0x6a, {km_open, false}},
    {-0x69, {km_init, false}},
    {-0x68, {bus_vote, false}},
    {-0x67, {derived_key, false}},
    {-0x61, {cert_id, false}},
    {-0x60, {counter_rpmb, true}},
    {-0x5f, {lib_config, false}},
    {-0x5e, {pipe_key_derive, true}},
    {-0x5d, {keystore_pair, true}},
    {-0x5c, {pipe_set_key, true}},
    {-0x5b, {pipe_config, true}},
    {-0x53, {counter_dir, true}},
    {-0x4f, {sensor, false}},
    {-0x4b, {secure_state, false}},
    {-0x43, {keystore_entry_out, false}},
    {-0x42, {keystore_entry, false}},
    {-0x3b, {counter_update, true}},
    {-0x3a, {counter_update, true}},
    {-0x39, {counter_get, true}},
    {-0x38, {counter_create, true}},
    {-0x32, {nop, false}},
    {-0x30, {seal, false}},
    {-0x2f, {seal, false}},
    {-0x2b, {rpmb_config, true}},
    {-0x2a, {rpmb_config, true}},
    {-0x29, {rpmb_partition_rw, true}},
    {-0x28, {rpmb_partition_rw, true}},
    {-0x27, {rpmb_info, true}},
    {-0x26, {rpmb_info, true}},
    {-0x25, {rpmb_add, true}},
    {-0x24, {rpmb_open_partition, true}},
    {-0x23, {rpmb_open_device, true}},
    {-0x22, {ssd_step, false}},
    {-0x21, {secure_channel, false}},
    {-0x20, {secure_channel, false}},
    {-0x1f, {always_one, false}},
    {-0x1e, {random_bytes, false}},
    {-0xe, {fuse_read, false}},
    {-0xd, {fuse_write, false}},
    {-0xa, {flag_set, false}},
    {-0x9, {flag_read, false}},
    {-0x8, {not_supported, false}},
    {-0x3, {watchdog, false}},
    {-0x2, {watchdog, false}},
    {-0x1, {time_ms, false}},
};

// The second table laid out by index (number + 0x7a); empty slots are
// unassigned.
struct second_table {
  entry slots[122];
  constexpr second_table() : slots{} {
    for (const numbered& n : kSecondList) slots[n.number - kSecondLow] = n.e;
  }
};
constexpr second_table kSecond;

const entry* lookup(int32_t number) {
  if (number >= kFirstLow && number <= kFirstHigh) return &kFirst[number - kFirstLow];
  if (number >= kSecondLow && number <= kSecondHigh) {
    const entry* e = &kSecond.slots[number - kSecondLow];
    return e->fn != nullptr ? e : nullptr;
  }
  return nullptr;
}

// The register area the current call writes its result into.
uint64_t* g_area;

void write_result(uint64_t result) {
  g_cur_syscall = 0;
  if (g_area == nullptr) return;
  g_area[0] = static_cast<uint32_t>(result);
  g_area[1] = result >> 32;
  g_area[2] = g_area[3] = g_area[4] = 0;
}

}  // namespace

extern "C" {

uint64_t tzbsp_get_cur_syscall(void) { return g_cur_syscall; }
void tzbsp_set_cur_syscall(uint64_t value) { g_cur_syscall = value; }
void tzbsp_clear_cur_syscall(void) { g_cur_syscall = 0; }

void tzbsp_syscall_dispatch(int32_t number) {
  call c;
  c.number = number;
  memcpy(c.a, g_tzbsp_syscall_args.arg, sizeof(c.a));  // read before anything can block
  c.ctx = caller_ctx();
  uint64_t* area = g_area;
  const entry* e = lookup(number);
  if (e == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{kEvUnassigned});
    tzbsp_app_abort(1);
    g_area = area;
    write_result(kFail);  // kernel code: nothing was ended
    return;
  }
  if (e->blocks && c.ctx != nullptr) c.ctx->in_service = 1;
  uint64_t result = e->fn(c);
  if (e->blocks && c.ctx != nullptr) c.ctx->in_service = 0;
  g_area = area;  // another thread may have entered the gate meanwhile
  write_result(result);
}

void tzbsp_syscall_gate(uint32_t number, uint64_t mask_state, uint64_t* area) {
  g_area = area;
  tzbsp_syscall_args& s = g_tzbsp_syscall_args;
  for (int i = 0; i < 6; ++i) s.arg[i] = area[4 + i];
  for (int i = 0; i < 20; ++i) s.x10_x29[i] = area[10 + i];
  s.ret = area[kAreaRet];
  s.sp_el0 = area[kAreaSp];
  s.spsr = area[kAreaSpsr];
  s.x3 = area[3];
  g_cur_syscall = number;
  // D, A, I and F as the vector had them for EL0 callers; D kept otherwise.
  uint64_t spsr = area[kAreaSpsr];
  spsr &= (spsr & 0x1f) == 0 ? ~uint64_t{0x3c0} : ~uint64_t{0x1c0};
  area[kAreaSpsr] = spsr | mask_state;

  const int32_t n = static_cast<int32_t>(number);
  if (tzbsp_app_startup_in_progress()) {
    // The image's start-up call: its only call is -0x100.
    if (n != TZBSP_SYSCALL_START_DONE) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvNoProcess});
      tzbsp_app_startup_end(kStartupNotDone);
    } else if (u32(s.arg[0]) != 0) {
      tzbsp_app_startup_end(u32(s.arg[0]));
    } else {
      tzbsp_app_startup_return(0, s.arg[1]);
    }
    write_result(kFail);  // no start-up call was in progress after all
    return;
  }
  tzbsp_app_ctx* ctx = caller_ctx();
  if (ctx != nullptr) {
    uint64_t* save = ctx->thread.regs.x;
    if (save != area) memcpy(save, area, 32 * sizeof(uint64_t));
  }
  switch (n) {
    case TZBSP_SYSCALL_WAIT_REQUEST:
      write_result(status(tzbsp_app_wait_request()));
      return;
    case TZBSP_SYSCALL_WAIT:
      tzbsp_app_wait_event();
      g_cur_syscall = 0;
      return;  // no result: the thread goes on from its save area
    case TZBSP_SYSCALL_START_DONE:
      tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvNoProcess});
      tzbsp_app_exit(1);
      g_area = area;
      write_result(kFail);
      return;
    default:
      tzbsp_syscall_dispatch(n);
      return;
  }
}

#if defined(TZBSP_TARGET_QEMU)
#if defined(TZBSP_TEST_SERVICES)
tzbsp_test_syscall g_tzbsp_test_syscalls[8];
uint32_t g_tzbsp_test_syscall_count;
#endif

void tzbsp_syscall_entry(uint64_t number, uint64_t mask_state) {
  uint64_t* area = tzbsp_syscall_regs();
#if defined(TZBSP_TEST_SERVICES)
  const uint32_t i = g_tzbsp_test_syscall_count++;
  if (i < 8) g_tzbsp_test_syscalls[i] = {number & 0xffffffff, area[4], area[kAreaSpsr] & 0xf, 0};
#endif
  tzbsp_syscall_gate(static_cast<uint32_t>(number), mask_state & 0x3c0, area);
#if defined(TZBSP_TEST_SERVICES)
  if (i < 8) g_tzbsp_test_syscalls[i].result = area[0] | area[1] << 32;
#endif
}
#endif

void tzbsp_app_exit(uint32_t code) {
  tzbsp_app_ctx* ctx = caller_ctx();
#if defined(TZBSP_TARGET_QEMU)
  const uint64_t* area = tzbsp_syscall_regs();
  if (ctx != nullptr && ctx->thread.regs.x != area) memcpy(ctx->thread.regs.x, area, 32 * 8);
#endif
  tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{kEvExit});
  if (ctx != nullptr) tzbsp_app_abort(code);
#if defined(TZBSP_TARGET_QEMU)
  // A program the kernel entered at EL0 without an app (the kernel's own
  // test program) goes back to where it was entered, with the code.
  if (ctx == nullptr && g_tzbsp_app_stack_save != nullptr && (area[kAreaSpsr] & 0xf) == 0) {
    tzbsp_app_return(*g_tzbsp_app_stack_save, code);
  }
#endif
}

// The handle table.
void tzbsp_handle_table_init(void) {
  constexpr uint32_t kBytes = TZBSP_HANDLE_SLOTS * sizeof(tzbsp_handle_entry);
  g_handles = static_cast<tzbsp_handle_entry*>(tzbsp_malloc(kBytes));
  if (g_handles == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "(%x)", ev(kEvHandleTable));
    return;
  }
  memset(g_handles, 0, kBytes);
  g_cursor = 0;
}

tzbsp_handle_entry* tzbsp_handle_table(void) { return g_handles; }
uint32_t tzbsp_handle_cursor(void) { return g_cursor; }

uint64_t tzbsp_handle_alloc(void* object, uint32_t type, uint64_t owner) {
  if (object == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "(%x)", ev(kEvHandleNull));
    return 0;
  }
  if (type < 1 || type > 3) {
    tzbsp_log(TZBSP_LOG_APP, "(%x)", ev(kEvHandleType));
    return 0;
  }
  if (g_handles == nullptr) return 0;
  if (g_cursor >= TZBSP_HANDLE_SLOTS) g_cursor = 0;
  tzbsp_handle_entry* slot = nullptr;
  for (uint32_t probes = 0; probes < TZBSP_HANDLE_SLOTS; ++probes) {
    if (g_handles[g_cursor].object == nullptr) {
      slot = &g_handles[g_cursor];
      break;
    }
    g_cursor = (g_cursor + 1) % TZBSP_HANDLE_SLOTS;
  }
  if (slot == nullptr) {
    g_cursor = TZBSP_HANDLE_SLOTS;
    tzbsp_log(TZBSP_LOG_APP, "(%x)", ev(kEvHandleFull));
    return 0;
  }
  uint8_t random[8];
  if (tzbsp_prng_getdata(random, sizeof(random)) < sizeof(random)) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvHandleRandom});
    return 0;
  }
  uint64_t bits;
  memcpy(&bits, random, sizeof(bits));
  const uint64_t handle =
      TZBSP_HANDLE_ONES | (bits & TZBSP_HANDLE_RANDOM) | static_cast<uint64_t>(slot - g_handles);
  *slot = {owner, type, handle, object};
  return handle;
}

tzbsp_handle_entry* tzbsp_handle_lookup(uint64_t handle, uint32_t type, uint64_t owner) {
  const uint64_t index = handle & 0xfff;
  if (g_handles == nullptr || index >= TZBSP_HANDLE_SLOTS) return nullptr;
  tzbsp_handle_entry* e = &g_handles[index];
  if (e->handle != handle || e->object == nullptr || e->owner != owner || e->type != type) {
    return nullptr;
  }
  return e;
}

int tzbsp_handle_free(uint64_t handle, uint32_t type, uint64_t owner) {
  tzbsp_handle_entry* e = tzbsp_handle_lookup(handle, type, owner);
  if (e == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", ev(kEvHandleFree), handle);
    return -1;
  }
  *e = {};
  if (g_cursor >= TZBSP_HANDLE_SLOTS) g_cursor = static_cast<uint32_t>(e - g_handles);
  return 0;
}

void* tzbsp_handle_to_object(uint64_t handle, uint32_t type, uint64_t owner) {
  tzbsp_handle_entry* e = tzbsp_handle_lookup(handle, type, owner);
  if (e == nullptr) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", ev(kEvHandleUnknown), handle);
    return nullptr;
  }
  return e->object;
}

}  // extern "C"
