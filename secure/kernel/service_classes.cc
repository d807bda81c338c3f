#include "secure/kernel/service_classes.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/prng.h"
#include "secure/crypto/secure_channel.h"
#include "secure/drivers/i2c_kwp.h"
#include "secure/kernel/exec_hooks.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/timer.h"
#include "secure/kernel/watchdog.h"
#include "secure/monitor/mmu.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/ssd.h"

namespace {

constexpr uint32_t kNotifyIsrFlags = 0x20000001;
constexpr int kErrNoOutputObject = -98;
constexpr int kErrTooLarge = -15;

tzbsp_obj g_notify_obj;
tzbsp_spin_lock_t g_notify_lock;
uint32_t g_notify_pending;
uint32_t g_notify_cpu = 0xffffffff;
uint64_t g_notify_out;
uint32_t g_exec_state = TZBSP_EXEC_IDLE;

tzbsp_exec_callbacks g_callbacks;
// Constant-initialised: every slot starts free.
struct slot_table {
  uint32_t v[TZBSP_EXEC_SLOTS];
  constexpr slot_table() : v() {
    for (uint32_t& s : v) s = TZBSP_EXEC_FREE;
  }
};
slot_table g_slot_table;
uint32_t (&g_slots)[TZBSP_EXEC_SLOTS] = g_slot_table.v;
uint32_t g_timer_slot = TZBSP_EXEC_FREE;
uint32_t g_exec_pending;
void* g_timer_pending;  // handle of the EXEC timer of callback kind pending
void* g_timer_notify;   // and of kind notify

const uint64_t kMsgBounds[2] = {TZBSP_MSG_BUF, TZBSP_MSG_BUF + TZBSP_MSG_BUF_SIZE};

uint32_t nibble(uint32_t counts, int i) { return (counts >> (4 * i)) & 0xf; }

// Calls obj with its context word replaced by the call record's address for
// the duration of the call.
int call_obj(tzbsp_obj* obj, uint64_t* result_block, uint32_t op, tzbsp_obj_arg* args,
             uint32_t counts) {
  uint64_t rec[2] = {reinterpret_cast<uint64_t>(result_block), obj->context};
  uint64_t saved = obj->context;
  obj->context = reinterpret_cast<uint64_t>(rec);
  int r = obj->invoke(rec, op, args, counts);
  obj->context = saved;
  return r;
}

void exec_timer_pending_cb(uint32_t arg, void* context) {
  (void)context;
  tzbsp_exec_pending_isr(reinterpret_cast<void*>(uintptr_t{arg}));
}

void exec_timer_notify_cb(uint32_t arg, void* context) {
  (void)context;
  tzbsp_exec_notify_isr(reinterpret_cast<void*>(uintptr_t{arg}));
}

int first_free_slot() {
  for (uint32_t i = 0; i < TZBSP_EXEC_SLOTS; ++i) {
    if (g_slots[i] == TZBSP_EXEC_FREE) return static_cast<int>(i);
  }
  return -1;
}

int slot_alloc_timer(uint32_t type, uint32_t ms) {
  bool pending_kind = type == 0 || type == 2;
  tzbsp_sw_timer_fn cb = pending_kind ? exec_timer_pending_cb : exec_timer_notify_cb;
  void* running = nullptr;
  if (tzbsp_sw_timer_find(cb, nullptr, &running) == 0) return -2;
  int slot = -1;
  if (g_timer_slot == TZBSP_EXEC_FREE) {
    slot = first_free_slot();
    if (slot < 0) return -1;
  }
  void** handle = pending_kind ? &g_timer_pending : &g_timer_notify;
  if (type >= 2) {
    tzbsp_sw_timer_start_periodic(ms, cb, nullptr, handle);
  } else {
    tzbsp_sw_timer_start(ms, cb, nullptr, handle);
  }
  if (g_timer_slot == TZBSP_EXEC_FREE) {
    g_slots[slot] = 0;
    return slot;
  }
  return static_cast<int>(g_timer_slot);
}

// A one-shot timer that has fired leaves its handle behind while its record
// goes back to the free ones, where another user may take it: the record is
// stopped only while it still runs this kind's callback.
void stop_timer(void** handle, tzbsp_sw_timer_fn cb) {
  if (g_timer_slot == TZBSP_EXEC_FREE) return;
  uint32_t saved = tzbsp_int_save_disable();
  void* running = nullptr;
  if (*handle != nullptr && tzbsp_sw_timer_find(cb, nullptr, &running) == 0 && running == *handle) {
    tzbsp_sw_timer_stop(*handle);
  }
  *handle = nullptr;
  tzbsp_int_restore(saved);
}

#define ROUTINE(fn) reinterpret_cast<uint64_t>(&fn)

const tzbsp_service_entry kClass1[] = {
    {1, ROUTINE(tzbsp_exec_set_callbacks)},
    {2, ROUTINE(tzbsp_exec_log)},
    {3, 0},
    {4, ROUTINE(tzbsp_svc_nop)},
    {5, ROUTINE(tzbsp_ssd_decrypt_in_place)},
    {6, ROUTINE(tzbsp_exec_msg_bounds)},
    {7, ROUTINE(tzbsp_exec_set_state)},
    {8, ROUTINE(tzbsp_exec_complete_routine)},
    {9, ROUTINE(tzbsp_notify_obj_install)},
    {10, ROUTINE(tzbsp_notify_obj_release)},
    {TZBSP_SERVICE_END, 0},
};

const tzbsp_service_entry kClass2[] = {
    {1, ROUTINE(tzbsp_exec_int_register)},
    {2, ROUTINE(tzbsp_exec_int_unregister)},
    {3, ROUTINE(tzbsp_exec_pending_get)},
    {4, ROUTINE(tzbsp_exec_pending_clear)},
    {5, ROUTINE(tzbsp_int_save_disable)},
    {6, ROUTINE(tzbsp_int_restore)},
    {7, ROUTINE(tzbsp_exec_set_pending)},
    {8, ROUTINE(tzbsp_exec_sgi_self)},
    {TZBSP_SERVICE_END, 0},
};

const tzbsp_service_entry kClass3[] = {
    {1, ROUTINE(tzbsp_exec_timer_set)}, {2, ROUTINE(tzbsp_exec_timer_stop)},
    {3, ROUTINE(tzbsp_svc_nop)},        {4, ROUTINE(tzbsp_svc_nop)},
    {5, ROUTINE(tzbsp_svc_nop)},        {6, ROUTINE(tzbsp_exec_time_ms)},
    {7, ROUTINE(tzbsp_svc_nop)},        {8, ROUTINE(tzbsp_svc_wdog_disable)},
    {9, ROUTINE(tzbsp_svc_wdog_pet)},   {TZBSP_SERVICE_END, 0},
};

// The crypto service.
const tzbsp_service_entry kClass4[] = {
    {1, ROUTINE(tzbsp_hash)},
    {2, ROUTINE(tzbsp_hash_init)},
    {3, ROUTINE(tzbsp_hash_update)},
    {4, ROUTINE(tzbsp_hash_final)},
    {5, ROUTINE(tzbsp_hash_free_ctx)},
    {6, ROUTINE(tzbsp_cipher_init)},
    {7, ROUTINE(tzbsp_cipher_free_ctx)},
    {8, ROUTINE(tzbsp_cipher_set_param)},
    {9, ROUTINE(tzbsp_cipher_get_param)},
    {10, ROUTINE(tzbsp_cipher_encrypt)},
    {11, ROUTINE(tzbsp_cipher_decrypt)},
    {12, ROUTINE(tzbsp_hmac)},
    {13, ROUTINE(tzbsp_prng_getdata)},
    {14, ROUTINE(tzbsp_svc_crypto_stub)},
    {15, ROUTINE(tzbsp_kdf)},
    {16, ROUTINE(tzbsp_cmac)},
    {17, ROUTINE(tzbsp_cipher_hash_encrypt)},
    {18, ROUTINE(tzbsp_cipher_hash_decrypt)},
    {19, ROUTINE(tzbsp_hash_set_param)},
    {TZBSP_SERVICE_END, 0},
};

const tzbsp_service_entry kClass5[] = {
    {1, ROUTINE(tzbsp_svc_not_supported)},
    {2, ROUTINE(tzbsp_read_status_bit)},
    {3, ROUTINE(tzbsp_set_status_bit)},
    {4, ROUTINE(tzbsp_sec_reg_read_a)},
    {5, ROUTINE(tzbsp_sec_reg_read_b)},
    {6, ROUTINE(tzbsp_fuse_write_row)},
    {7, ROUTINE(tzbsp_fuse_read)},
    {8, ROUTINE(tzbsp_svc_set_debug_enable_regs)},
    {9, ROUTINE(tzbsp_is_ns_range)},
    {10, ROUTINE(tzbsp_mem_range_owned)},
    {12, ROUTINE(tzbsp_i2c_open)},
    {13, ROUTINE(tzbsp_i2c_read)},
    {14, ROUTINE(tzbsp_i2c_write)},
    {15, ROUTINE(tzbsp_i2c_close)},
    {TZBSP_SERVICE_END, 0},
};

// Cache, barrier and TLB maintenance and memory moves.
const tzbsp_service_entry kClass6[] = {
    {1, ROUTINE(tzbsp_svc_tlbi)},
    {2, ROUTINE(tzbsp_svc_tlbi)},
    {3, ROUTINE(tzbsp_svc_tlbi)},
    {4, ROUTINE(tzbsp_dcache_flush_all)},
    {5, ROUTINE(tzbsp_dsb)},
    {6, ROUTINE(tzbsp_dmb)},
    {7, ROUTINE(tzbsp_isb)},
    {8, ROUTINE(tzbsp_dcache_inval_region)},
    {9, ROUTINE(tzbsp_dcache_flush_region)},
    {10, ROUTINE(tzbsp_dcache_clean_region)},
    {11, ROUTINE(tzbsp_svc_tlbi_is)},
    {12, ROUTINE(tzbsp_memmove)},
    {13, ROUTINE(tzbsp_memmove)},
    {14, ROUTINE(tzbsp_dcache_flush_all)},
    {15, ROUTINE(tzbsp_dcache_clean_region)},
    {TZBSP_SERVICE_END, 0},
};

// The secure channel.
const tzbsp_service_entry kClass7[] = {
    {1, ROUTINE(tzbsp_secure_channel_wrap)},
    {2, ROUTINE(tzbsp_secure_channel_unwrap)},
    {TZBSP_SERVICE_END, 0},
};

}  // namespace

extern "C" {

const tzbsp_service_class g_tzbsp_service_classes[] = {
    {1, reinterpret_cast<uint64_t>(kClass1)}, {2, reinterpret_cast<uint64_t>(kClass2)},
    {3, reinterpret_cast<uint64_t>(kClass3)}, {4, reinterpret_cast<uint64_t>(kClass4)},
    {5, reinterpret_cast<uint64_t>(kClass5)}, {6, reinterpret_cast<uint64_t>(kClass6)},
    {7, reinterpret_cast<uint64_t>(kClass7)}, {TZBSP_SERVICE_END, 0},
};

int tzbsp_remote_invoke(uint64_t* rec, uint32_t op, tzbsp_obj_arg* args, uint32_t counts) {
  uint64_t pa = 0;
  if (tzbsp_va_to_pa(TZBSP_MSG_BUF, &pa) != 0) return 1;
  uint8_t* msg = static_cast<uint8_t*>(phys_ptr(TZBSP_MSG_BUF, TZBSP_MSG_BUF_SIZE));
  if (msg == nullptr) return 1;
  uint32_t total = nibble(counts, 0) + nibble(counts, 1) + nibble(counts, 2) + nibble(counts, 3);
  if (rec[0] != 0) {
    // Only the entries the call has are copied; the rest of the two is zero.
    memset(msg, 0, 2 * sizeof(tzbsp_obj_arg));
    memcpy(msg, args, (total < 2 ? total : 2) * sizeof(tzbsp_obj_arg));
    uint64_t* block = reinterpret_cast<uint64_t*>(rec[0]);
    block[0] = TZBSP_MON_SECONDARY_ENTER;
    block[1] = static_cast<uint32_t>(rec[1]);
    block[2] = op;
    block[3] = counts;
    block[4] = pa;
    block[6] = 1;
    return 0;
  }
  uint32_t nb = nibble(counts, 0) + nibble(counts, 1);
  uint64_t need = uint64_t{total} * sizeof(tzbsp_obj_arg);
  for (uint32_t i = 0; i < nb && need <= TZBSP_MSG_BUF_SIZE; ++i) {
    need = args[i].b > TZBSP_MSG_BUF_SIZE ? TZBSP_MSG_BUF_SIZE + 1 : need + args[i].b;
  }
  if (need > TZBSP_MSG_BUF_SIZE) return kErrTooLarge;
  tzbsp_obj_arg* header = reinterpret_cast<tzbsp_obj_arg*>(msg);
  uint64_t off = uint64_t{total} * sizeof(tzbsp_obj_arg);
  for (uint32_t i = 0; i < nb; ++i) {
    header[i].a = TZBSP_MSG_BUF + off;
    header[i].b = args[i].b;
    tzbsp_memcpy_bounded(msg + off, TZBSP_MSG_BUF_SIZE - off,
                         reinterpret_cast<const void*>(args[i].a), args[i].b);
    off += args[i].b;
  }
  uint64_t out[8];
  tzbsp_monitor_call_regs(TZBSP_MON_SECONDARY_ENTER, static_cast<uint32_t>(rec[1]), op, counts, pa,
                          out);
  if (out[0] != 0) return static_cast<int>(out[0]);
  for (uint32_t i = nb + nibble(counts, 2); i < total; ++i) {
    if (header[i].a == 0) return kErrNoOutputObject;
    args[i].a = reinterpret_cast<uint64_t>(&tzbsp_remote_invoke);
    args[i].b = header[i].b;
  }
  return 0;
}

int tzbsp_yield_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t* results) {
  (void)a0;
  (void)a1;
  (void)a2;
  (void)a3;
  (void)results;
  return -2;
}

int tzbsp_notify_obj_install(void) {
  uint32_t value = 0x3f;
  tzbsp_obj_arg args[2] = {{reinterpret_cast<uint64_t>(&value), sizeof(value)}, {0, 0}};
  uint64_t rec[2] = {0, 0};
  int r = tzbsp_remote_invoke(rec, 0, args, 0x1001);
  if (r != 0) return r;
  g_notify_obj.invoke = reinterpret_cast<tzbsp_obj_invoke_fn>(args[1].a);
  g_notify_obj.context = args[1].b;
  return 0;
}

int tzbsp_notify_obj_release(void) {
  if (g_notify_obj.invoke == nullptr) return 0;
  uint64_t rec[2] = {0, g_notify_obj.context};
  int r = g_notify_obj.invoke(rec, TZBSP_OBJ_OP_RELEASE, nullptr, 0);
  g_notify_obj = {};
  return r;
}

tzbsp_obj* tzbsp_notify_obj(void) { return &g_notify_obj; }
uint32_t tzbsp_exec_state(void) { return g_exec_state; }

int tzbsp_sgi_notify_register(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len,
                              uint64_t* results) {
  // The completion later stores a 64-bit value at b.
  if (b_len < 8) return -16;
  g_notify_out = b;
  g_exec_state = TZBSP_EXEC_IN_SMC;
  if (g_notify_obj.invoke == nullptr) tzbsp_notify_obj_install();
  uint32_t me = tzbsp_cur_cpu_num();
  if (me != g_notify_cpu) {
    if (tzbsp_register_isr(TZBSP_SGI_NOTIFY, "SGI Notify", tzbsp_notify_isr, nullptr,
                           kNotifyIsrFlags, true) != 0) {
      // The event line's first value is the failure text's address.
      static const char kFailed[] = "tzbsp_register_isr() failed";
      tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", reinterpret_cast<uint64_t>(kFailed),
                uint64_t{0}, uint64_t{0}, uint64_t{0});
      return TZBSP_SMC_ERR_NO_BLOCK;
    }
    g_notify_cpu = me;
  }
  if (g_notify_obj.invoke != nullptr) {
    tzbsp_obj_arg args[2] = {{a, a_len}, {b, b_len}};
    call_obj(&g_notify_obj, results, 0, args, 0x11);
  }
  g_exec_state = TZBSP_EXEC_IDLE;
  return 0;
}

void tzbsp_notify_complete(uint64_t* block, uint32_t value) {
  if (g_notify_out != 0) {
    block[6] = 0;
    // The buffer was checked when it was registered; the normal world may
    // have handed the memory back since.
    if (tzbsp_is_ns_range(g_notify_out, 8)) {
      if (void* p = phys_ptr(g_notify_out, 8)) {
        uint64_t v = value;
        memcpy(p, &v, sizeof(v));
      }
    }
  }
  g_exec_state = TZBSP_EXEC_COMPLETED;
}

void* tzbsp_notify_isr(void* context) {
  g_exec_state = TZBSP_EXEC_IN_NOTIFY;
  if (g_notify_obj.invoke != nullptr) {
    tzbsp_spin_lock(&g_notify_lock);
    uint32_t taken = g_notify_pending;
    g_notify_pending = 0;
    tzbsp_spin_unlock(&g_notify_lock);
    tzbsp_obj_arg arg = {reinterpret_cast<uint64_t>(&taken), sizeof(taken)};
    call_obj(&g_notify_obj, tzbsp_notify_block(), 1, &arg, 1);
  }
  g_exec_state = TZBSP_EXEC_IDLE;
  return context;
}

void tzbsp_exec_set_callbacks(const tzbsp_exec_callbacks* record) {
  if (record != nullptr) g_callbacks = *record;
}

void tzbsp_exec_warm_hook(void) {
  if (g_callbacks.warm_boot != nullptr) g_callbacks.warm_boot();
}

void tzbsp_exec_pc_hook(void) {
  if (g_callbacks.power_collapse != nullptr) g_callbacks.power_collapse();
  if (g_exec_state != 0) tzbsp_dcache_flush_all();  // IRQ masked inside
}

void tzbsp_exec_log(const char* format, va_list* ap) { tzbsp_log_va(TZBSP_LOG_APP, format, *ap); }
void tzbsp_svc_nop(void) {}
int tzbsp_svc_crypto_stub(void) { return 1; }
uint64_t tzbsp_exec_msg_bounds(void) { return reinterpret_cast<uint64_t>(kMsgBounds); }
void tzbsp_exec_set_state(uint32_t value) { g_exec_state = value; }
uint64_t tzbsp_exec_complete_routine(void) { return ROUTINE(tzbsp_notify_complete); }

int tzbsp_exec_slot_alloc(uint32_t type, uint32_t number, uint32_t flags, uint32_t enable) {
  uint32_t saved = tzbsp_int_save_disable();
  int r = -1;
  if (type <= 3) {
    r = slot_alloc_timer(type, number);
  } else if (type <= 6) {
    bool held = false;
    for (uint32_t s : g_slots) held = held || s == number;
    if (held) {
      r = -2;
    } else {
      r = first_free_slot();
      if (r >= 0) {
        int reg = 0;
        void* ctx = reinterpret_cast<void*>(uintptr_t(r));
        if (type == 4) {
          reg = tzbsp_register_isr(number, "EXEC", tzbsp_exec_pending_isr, ctx, flags, enable);
        } else if (type == 5) {
          reg = tzbsp_register_isr(number, "EXEC", tzbsp_exec_notify_isr, ctx, flags, enable);
        }
        if (reg != 0) {
          r = reg;
        } else {
          g_slots[r] = number;
        }
      }
    }
  }
  tzbsp_int_restore(saved);
  return r;
}

int tzbsp_exec_int_register(uint32_t number, uint32_t flags, uint32_t enable) {
  if (number == TZBSP_TIMER1_IRQ) {
    if (g_timer_slot != TZBSP_EXEC_FREE) return static_cast<int>(g_timer_slot);
    int r = tzbsp_exec_slot_alloc(6, TZBSP_TIMER1_IRQ, flags & ~0x8000u, enable);
    if (r >= 0) g_timer_slot = static_cast<uint32_t>(r);
    return r;
  }
  return tzbsp_exec_slot_alloc(4 | ((flags >> 15) & 1), number, flags, enable);
}

int tzbsp_exec_int_unregister(uint32_t number, uint32_t flags) {
  if (number == TZBSP_TIMER1_IRQ || number == TZBSP_EXEC_FREE) return 0;
  uint32_t saved = tzbsp_int_save_disable();
  int r = tzbsp_unregister_isr(number, flags);
  if (r == 0) {
    for (uint32_t& s : g_slots) {
      if (s == number) s = TZBSP_EXEC_FREE;
    }
  }
  tzbsp_int_restore(saved);
  return r;
}

uint32_t tzbsp_exec_pending_get(void) { return g_exec_pending; }

uint32_t tzbsp_exec_pending_clear(uint32_t bits) {
  g_exec_pending &= ~bits;
  return g_exec_pending;
}

int tzbsp_exec_set_pending(uint32_t number) {
  tzbsp_gic_set_pending(number);
  return 0;
}

int tzbsp_exec_sgi_self(uint32_t id) {
  if (id > 15) return -1;
  tzbsp_sgi_send(id, 1u << (tzbsp_cur_cpu_num() & 7), true);
  return 0;
}

int tzbsp_exec_timer_start(uint32_t number, uint32_t type) {
  uint32_t saved = tzbsp_int_save_disable();
  int r = tzbsp_exec_slot_alloc(type, number, 0, 0);
  if (r >= 0) g_timer_slot = static_cast<uint32_t>(r);
  tzbsp_int_restore(saved);
  return r;
}

int tzbsp_exec_timer_set(uint32_t ms, uint32_t periodic) {
  return tzbsp_exec_timer_start(ms, periodic ? 2 : 0);
}

void tzbsp_exec_timer_stop(void) { stop_timer(&g_timer_pending, exec_timer_pending_cb); }
void tzbsp_exec_timer_stop_other(void) { stop_timer(&g_timer_notify, exec_timer_notify_cb); }

uint64_t tzbsp_exec_time_ms(void) { return tzbsp_timer_get_us(1) / 1000; }
void tzbsp_svc_wdog_disable(void) { tzbsp_wdog_disable(); }
void tzbsp_svc_wdog_pet(void) { tzbsp_wdog_pet(); }

int tzbsp_svc_not_supported(void) { return -4; }

uint32_t tzbsp_sec_reg_read_a(void) {
  tzbsp_map_hw_region(3);
  uint32_t v = hwio_read32(0x000760f4);
  tzbsp_unmap_hw_region(3);
  return v;
}

uint32_t tzbsp_sec_reg_read_b(void) {
  tzbsp_map_hw_region(2);
  uint32_t v = hwio_read32(0x00074138);
  hwio_read32(0x0007413c);
  tzbsp_unmap_hw_region(2);
  return v;
}

void tzbsp_svc_tlbi(void) { tzbsp_mon_call(TZBSP_MON_TLBI_EL1); }

void tzbsp_svc_tlbi_is(void) { tzbsp_mon_call(TZBSP_MON_TLBI_EL1_IS); }

int tzbsp_svc_set_debug_enable_regs(uint8_t enable) {
  tzbsp_set_debug_enable_regs(enable);
  return 0;
}

int tzbsp_exec_fwd_bufs(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  if (!tzbsp_is_ns_range(a, a_len) || !tzbsp_is_ns_range(b, b_len)) return -18;
  if (g_callbacks.request) g_callbacks.request(a, a_len, b, b_len);
  return 0;
}

int tzbsp_exec_fwd_req(uint64_t n, uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  if (!tzbsp_is_ns_range(a, a_len) || !tzbsp_is_ns_range(b, b_len)) return -18;
  if (g_callbacks.request_n == nullptr) return 0;
  return g_callbacks.request_n(n, a, a_len, b, b_len);
}

void* tzbsp_exec_pending_isr(void* context) {
  uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  g_exec_pending |= 1u << (slot & 31);
  if (g_callbacks.slot_pending) g_callbacks.slot_pending(slot);
  return context;
}

void* tzbsp_exec_notify_isr(void* context) {
  uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  tzbsp_spin_lock(&g_notify_lock);
  g_notify_pending |= 1u << (slot & 31);
  tzbsp_spin_unlock(&g_notify_lock);
  tzbsp_sgi_send(TZBSP_SGI_NOTIFY, 0xff, true);
  return context;
}

uint32_t tzbsp_exec_slot(uint32_t index) {
  return index < TZBSP_EXEC_SLOTS ? g_slots[index] : TZBSP_EXEC_FREE;
}
uint32_t tzbsp_exec_timer_slot(void) { return g_timer_slot; }
uint32_t tzbsp_notify_pending(void) { return g_notify_pending; }

void tzbsp_service_reset(void) {
  g_notify_obj = {};
  tzbsp_spin_init(&g_notify_lock);
  g_notify_pending = 0;
  g_notify_cpu = 0xffffffff;
  g_notify_out = 0;
  g_exec_state = TZBSP_EXEC_IDLE;
  g_callbacks = {};
  for (uint32_t& s : g_slots) s = TZBSP_EXEC_FREE;
  g_timer_slot = TZBSP_EXEC_FREE;
  g_exec_pending = 0;
  g_timer_pending = g_timer_notify = nullptr;
}

}  // extern "C"
