#include "secure/kernel/smc.h"

#include <string.h>

#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint32_t kIdSecondaryCall = 0x3400fa04;
constexpr uint32_t kIdSecondaryResume = 0x3400fa05;
constexpr uint64_t kFiqEntry = 3;
constexpr int kArgWords = 32;
constexpr int kResultWords = 7;
constexpr int kMaxArgs = 10;

uint32_t g_cur_smc_id;
uint64_t* g_results;
volatile uint8_t g_servicing[4];

uint32_t owner_of(uint32_t id) { return (id >> 24) & 0x3f; }
bool is_fast(uint32_t id) { return (id & 0x80000000u) != 0; }
bool is_64bit(uint32_t id) { return (id & 0x40000000u) != 0; }

bool range_ok(uint64_t addr, uint64_t len, bool vm4) {
  return vm4 ? tzbsp_is_vm4_range(addr, len) : tzbsp_is_ns_range(addr, len);
}

bool table_usable(const tzbsp_smc_table_range& t) {
  return t.begin != nullptr && t.end != nullptr && t.begin < t.end &&
         reinterpret_cast<const uint8_t*>(t.end) - reinterpret_cast<const uint8_t*>(t.begin) >=
             static_cast<long>(sizeof(tzbsp_smc_entry));
}

// A range that repeats an earlier one is the same array and counts once.
bool repeats_earlier(int i) {
  for (int j = 0; j < i; ++j) {
    if (g_tzbsp_smc_tables[j].begin == g_tzbsp_smc_tables[i].begin &&
        g_tzbsp_smc_tables[j].end == g_tzbsp_smc_tables[i].end) {
      return true;
    }
  }
  return false;
}

void log_pair(uint32_t first, uint64_t a, uint32_t second, uint64_t b) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{first}, a);
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{second}, b);
}

// The call of step 10, run through the environment's call gate.
struct handler_call {
  uint32_t id;
  uint64_t* args;
  tzbsp_smc_handler handler;
  uint32_t n;
};

int run_handler(void* ctx) {
  auto* c = static_cast<handler_call*>(ctx);
  if (c->id == kIdSecondaryCall) return tzbsp_obj_resume(c->args + 2, g_results);
  return tzbsp_smc_invoke(c->args, c->handler, c->n);
}

// Issues the monitor call a block requests: service = word 1, arguments =
// words 2-5; the monitor's x0..x7 replace the block.
void block_monitor_call(uint64_t* block) {
  tzbsp_monitor_call_regs(block[1], block[2], block[3], block[4], block[5], block);
}

}  // namespace

extern "C" {

volatile uint8_t* tzbsp_smc_servicing_byte(uint32_t cpu) { return &g_servicing[cpu & 3]; }

uint32_t tzbsp_get_cur_smc_id(void) { return g_cur_smc_id; }
void tzbsp_set_cur_smc_id(uint32_t id) { g_cur_smc_id = id; }
void tzbsp_clear_cur_smc_id(void) { g_cur_smc_id = 0; }

const tzbsp_smc_entry* tzbsp_smc_lookup(uint32_t id) {
  uint32_t mask = ((id >> 25) & 0x1f) == 0x18 ? 0x3f0000ffu : 0x3f00ffffu;
  uint32_t masked = id & mask;
  for (const tzbsp_smc_table_range& t : g_tzbsp_smc_tables) {
    if (!table_usable(t)) continue;
    for (const tzbsp_smc_entry* e = t.begin; e + 1 <= t.end; ++e) {
      if (e->id == masked) return e;
    }
  }
  return nullptr;
}

uint32_t tzbsp_smc_count_owner(uint32_t owner) {
  uint32_t count = 0;
  for (int i = 0; i < 3; ++i) {
    const tzbsp_smc_table_range& t = g_tzbsp_smc_tables[i];
    if (!table_usable(t) || repeats_earlier(i)) continue;
    for (const tzbsp_smc_entry* e = t.begin; e + 1 <= t.end; ++e) {
      if (((e->id >> 24) & 0x3f) == owner) ++count;
    }
  }
  return count;
}

int32_t tzbsp_smc_check_fastcall(uint32_t id) {
  if (!is_fast(id)) return 0;
  uint32_t bits = (id >> 16) & 0xff;
  if (bits == 0) return 0;
  uint32_t owner = owner_of(id);
  if (owner >= 0x32 && owner <= 0x3f && bits == 0xff) return 0;
  return -4;
}

int32_t tzbsp_smc_check_args(uint32_t param_spec, const uint64_t* args, bool skip_buffers,
                             bool vm4) {
  uint32_t n = param_spec & 0xf;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 9) return TZBSP_SMC_ERR_NO_BLOCK;
    uint32_t type = (param_spec >> (4 + 2 * i)) & 3;
    if (type == 0 || type == 3) continue;
    if (skip_buffers) continue;
    uint32_t next = i + 1;
    if (next >= n || next > 9 || ((param_spec >> (4 + 2 * next)) & 3) != 0) return -7;
    if (!range_ok(args[2 + i], args[2 + next], vm4)) return -8;
    i = next;
  }
  return 0;
}

void tzbsp_smc_general_query(uint64_t* block) {
  uint32_t id = static_cast<uint32_t>(block[0]);
  for (int i = 1; i < 8; ++i) block[i] = 0;
  int32_t check = tzbsp_smc_check_fastcall(id);
  if (check != 0) {
    block[0] = static_cast<uint64_t>(static_cast<int64_t>(check));
    return;
  }
  switch (id & 0xff) {
    case 0x00:
      block[0] = tzbsp_smc_count_owner(owner_of(id));
      break;
    case 0x01:
      block[0] = 1;
      block[1] = 2;
      block[2] = 3;
      block[3] = 4;
      break;
    case 0x03:
      block[0] = 1;
      block[1] = 0;
      break;
    default:
      block[0] = static_cast<uint64_t>(-1);
      log_pair(0x0700020a, id, 0x0700020b, static_cast<uint64_t>(-1));
      break;
  }
}

int32_t tzbsp_smc_invoke(uint64_t* args, tzbsp_smc_handler handler, uint32_t n) {
  typedef int (*h0)(uint64_t*);
  typedef int (*h1)(uint64_t, uint64_t*);
  typedef int (*h2)(uint64_t, uint64_t, uint64_t*);
  typedef int (*h3)(uint64_t, uint64_t, uint64_t, uint64_t*);
  typedef int (*h4)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*);
  typedef int (*h5)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*);
  typedef int (*h6)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t*);
  typedef int (*h7)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                    uint64_t*);
  typedef int (*h8)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                    uint64_t*);
  typedef int (*h9)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                    uint64_t, uint64_t*);
  typedef int (*h10)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                     uint64_t, uint64_t, uint64_t*);
  if (n > kMaxArgs || handler == nullptr) return -1;
  uint64_t* a = args + 2;
  auto* r = reinterpret_cast<uint64_t*>(args[31]);
  switch (n) {
    case 0:
      return reinterpret_cast<h0>(handler)(r);
    case 1:
      return reinterpret_cast<h1>(handler)(a[0], r);
    case 2:
      return reinterpret_cast<h2>(handler)(a[0], a[1], r);
    case 3:
      return reinterpret_cast<h3>(handler)(a[0], a[1], a[2], r);
    case 4:
      return reinterpret_cast<h4>(handler)(a[0], a[1], a[2], a[3], r);
    case 5:
      return reinterpret_cast<h5>(handler)(a[0], a[1], a[2], a[3], a[4], r);
    case 6:
      return reinterpret_cast<h6>(handler)(a[0], a[1], a[2], a[3], a[4], a[5], r);
    case 7:
      return reinterpret_cast<h7>(handler)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], r);
    case 8:
      return reinterpret_cast<h8>(handler)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], r);
    case 9:
      return reinterpret_cast<h9>(handler)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], r);
    default:
      return reinterpret_cast<h10>(handler)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                            a[9], r);
  }
}

int32_t tzbsp_smc_call(uint64_t* block, uint32_t* no_results) {
  if (no_results) *no_results = 0;
  if (block == nullptr) return TZBSP_SMC_ERR_NO_BLOCK;
  if (g_results == nullptr) {
    g_results = static_cast<uint64_t*>(tzbsp_malloc(kResultWords * sizeof(uint64_t)));
    if (g_results == nullptr) {
      // Block word 7 doubles as the monitor-call request flag: the caller's
      // x7 must not reach the loop as one, so the failure clears it too.
      block[7] = 0;
      return -9;
    }
  }
  uint64_t args[kArgWords] = {};
  // Words 8-12 of the local array are only ever overwritten by the extra
  // arguments, so only the eight words of the block are read.
  tzbsp_memcpy_bounded(args, sizeof(args), block, 8 * sizeof(uint64_t));
  for (int i = 0; i < kResultWords; ++i) g_results[i] = 0;
  args[31] = reinterpret_cast<uint64_t>(g_results);
  block[7] = 0;

  uint32_t id = static_cast<uint32_t>(args[0]);
  int32_t check = tzbsp_smc_check_fastcall(id);
  if (owner_of(id) == 0x34) {
    g_results[0] = kIdSecondaryResume;
    g_results[6] = 1;
  }
  if (check != 0) return check;
  bool wide = is_64bit(id);
  if (!wide) {
    for (int i = 2; i <= 5; ++i) args[i] &= 0xffffffffu;
  }

  const tzbsp_smc_entry* entry = tzbsp_smc_lookup(id);
  if (entry == nullptr) return -1;
  uint32_t n = entry->param_spec & 0xf;
  if (entry->handler == nullptr || n > kMaxArgs) return -3;
  if ((block[1] & 0xf) != n) return -5;
  if (block[1] != entry->param_spec) return -10;

  bool vm4 = (entry->flags & TZBSP_SMC_FLAG_VM4) != 0;
  if (n >= 5) {
    uint64_t extra = args[5];
    uint32_t width = wide ? 8 : 4;
    uint64_t len = uint64_t{n - 3} * width;
    if (!range_ok(extra, len, vm4)) return -6;
    const auto* src = static_cast<const uint8_t*>(phys_ptr(extra, len));
    if (src == nullptr) return -6;
    for (uint32_t i = 0; i < n - 3; ++i) {
      uint64_t v = 0;
      memcpy(&v, src + i * width, width);
      args[5 + i] = v;
    }
  }
  int32_t arg_check = tzbsp_smc_check_args(entry->param_spec, args,
                                           (entry->flags & TZBSP_SMC_FLAG_NO_CHECK) != 0, vm4);
  if (arg_check != 0) return arg_check;

  if ((entry->flags & TZBSP_SMC_FLAG_IRQ) && !is_fast(id)) {
    if ((tzbsp_mon_call(TZBSP_MON_SPSR_EL2_READ) & 0x80) == 0) tzbsp_int_enable(TZBSP_DAIF_IRQ);
  }
  handler_call call = {id, args, entry->handler, n};
  int32_t r = tzbsp_env_call_gate(run_handler, &call);
  tzbsp_int_disable(TZBSP_DAIF_IRQ);

  if (entry->flags & TZBSP_SMC_FLAG_FLUSH) {
    for (uint32_t i = 0; i + 1 < n && i < kMaxArgs; ++i) {
      if (((entry->param_spec >> (4 + 2 * i)) & 3) == 2) {
        tzbsp_dcache_flush_region(reinterpret_cast<void*>(args[2 + i]), args[3 + i]);
      }
    }
  }
  if ((entry->flags & TZBSP_SMC_FLAG_NO_RESULTS) && r == 0) {
    if (no_results) *no_results = 1;
    return 0;
  }
  if (r == -12) return -12;
  bool own = (entry->flags & TZBSP_SMC_FLAG_OWN_RESULT) != 0;
  bool neg = (entry->flags & TZBSP_SMC_FLAG_NEG_RESULT) != 0;
  if (!own || (neg && r < 0)) g_results[0] = static_cast<uint64_t>(static_cast<int64_t>(r));
  for (int i = 0; i < kResultWords; ++i) block[1 + i] = g_results[i];
  if (r < 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{0x07000208}, uint64_t{id});
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx %lx)", uint64_t{0x07000209},
              static_cast<uint64_t>(static_cast<int64_t>(r)), block[1], block[2], block[3]);
    return -2;
  }
  return 0;
}

uint32_t tzbsp_smc_dispatch(uint64_t* block) {
  uint32_t id = static_cast<uint32_t>(block[0]);
  if (owner_of(id) == 0x34) {
    tzbsp_int_enable(TZBSP_DAIF_SERROR);
  } else {
    tzbsp_int_enable(TZBSP_DAIF_FIQ | TZBSP_DAIF_SERROR);
  }
  tzbsp_set_cur_smc_id(id);
  uint32_t answer = TZBSP_SMC_WITH_RESULTS;
  uint32_t owner = owner_of(id);
  if (((id >> 8) & 0xff) == 0xff && owner != 0x30 && owner != 0x31) {
    tzbsp_smc_general_query(block);
  } else {
    uint32_t no_results = 0;
    int32_t status = tzbsp_smc_call(block, &no_results);
    if (no_results == 1) {
      answer = TZBSP_SMC_WITHOUT_RESULTS;
    } else {
      block[0] = static_cast<uint64_t>(static_cast<int64_t>(status));
      if (status != 0 && status != -2) {
        if (block[7] == 0) {
          for (int i = 1; i < 8; ++i) block[i] = 0;
        }
        log_pair(0x0700020e, id, 0x0700020f, static_cast<uint64_t>(static_cast<int64_t>(status)));
      }
    }
  }
  tzbsp_int_disable(TZBSP_DAIF_FIQ);
  tzbsp_clear_cur_smc_id();
  return answer;
}

}  // extern "C"

namespace {

// One turn of the loop: serves the request in block (a secure FIQ or an
// SMC) and answers it to the normal world, whose next request then stands
// in block. When done is given and holds once an SMC was dispatched, that
// SMC is left unanswered and true comes back: the code waiting for it
// answers the normal world itself.
bool serve_one(uint64_t* block, bool (*done)(void*), void* ctx) {
  uint32_t cpu = tzbsp_cur_cpu_num() & 3;
  if (block[0] == kFiqEntry) {
    g_servicing[cpu] = 1;
    uint64_t* notify = tzbsp_notify_block();
    notify[6] = 0;
    tzbsp_int_enable(TZBSP_DAIF_FIQ);
    tzbsp_int_enable(TZBSP_DAIF_SERROR);
    tzbsp_int_disable(TZBSP_DAIF_FIQ | TZBSP_DAIF_SERROR);
    g_servicing[cpu] = 0;
    if (notify[6] == 1) {
      uint64_t call[8] = {0, notify[0], notify[1], notify[2], notify[3], notify[4], 0, 0};
      block_monitor_call(call);
    }
    if (block[0] == kFiqEntry) {
      tzbsp_monitor_call_regs(TZBSP_MON_FIQ_DONE, block[0], block[1], block[2], block[3], block);
    }
    return false;
  }
  uint32_t answer = tzbsp_smc_dispatch(block);
  if (block[7] == 1) block_monitor_call(block);
  if (static_cast<uint32_t>(block[0]) == kIdSecondaryCall) return false;
  if (done != nullptr && done(ctx)) return true;
  if (answer == TZBSP_SMC_WITHOUT_RESULTS) {
    tzbsp_monitor_call_regs(TZBSP_MON_RETURN_AS_IS, 0, 0, 0, 0, block);
  } else {
    tzbsp_monitor_call_regs(TZBSP_MON_RETURN_RESULTS, block[0], block[1], block[2], block[3],
                            block);
  }
  return false;
}

}  // namespace

extern "C" {

[[noreturn]] void tzbsp_smc_loop(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                                 uint64_t x5, uint64_t x6, uint64_t x7) {
  uint64_t block[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
  for (;;) serve_one(block, nullptr, nullptr);
}

void tzbsp_smc_serve_until(const uint64_t* answer, bool (*done)(void*), void* ctx) {
  // The SMC in progress keeps its id and result words for when the wait is
  // over; the SMCs served meanwhile have their own.
  const uint32_t id = g_cur_smc_id;
  uint64_t saved[kResultWords] = {};
  if (g_results != nullptr) memcpy(saved, g_results, sizeof(saved));
  const uint32_t masks = tzbsp_int_save_disable();
  uint64_t block[8];
  tzbsp_monitor_call_regs(TZBSP_MON_RETURN_RESULTS, answer[0], answer[1], answer[2], answer[3],
                          block);
  while (!serve_one(block, done, ctx)) {
  }
  tzbsp_int_restore(masks);
  if (g_results != nullptr) memcpy(g_results, saved, sizeof(saved));
  if (id != 0) tzbsp_set_cur_smc_id(id);
}

void tzbsp_smc_results_forget(void) { g_results = nullptr; }
uint64_t* tzbsp_smc_cur_results(void) { return g_cur_smc_id != 0 ? g_results : nullptr; }

int tzbsp_is_smc_available(uint64_t id, uint64_t* results) {
  uint32_t id32 = static_cast<uint32_t>(id);
  bool known = tzbsp_smc_lookup(id32) != nullptr || tzbsp_mon_call(TZBSP_MON_SERVES_ID, id) == 1;
  results[0] = known ? 1 : 0;
  results[1] = 0;
  results[2] = 0;
  return 0;
}

int tzbsp_smc_not_supported_2(uint64_t a0, uint64_t a1, uint64_t* results) {
  (void)a0;
  (void)a1;
  (void)results;
  return -4;
}

int tzbsp_smc_not_supported_4(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                              uint64_t* results) {
  (void)a0;
  (void)a1;
  (void)a2;
  (void)a3;
  (void)results;
  return -4;
}

int tzbsp_smc_nop_1(uint64_t a0, uint64_t* results) {
  (void)a0;
  (void)results;
  return 0;
}

}  // extern "C"
