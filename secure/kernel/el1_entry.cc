// The C side of the kernel's application entry paths: the fault records,
// the register area of a system call and its copy-back routines and the
// FP/SIMD trap's body. The system-call gate and the application exit are
// the trusted-application environment's (secure/apps/app_syscall.cc).
#include "secure/kernel/el1_entry.h"

#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/monitor_wrappers.h"
#include "secure/kernel/sched.h"
#include "secure/monitor/mon_lib.h"

extern "C" {

uint64_t g_tzbsp_app_fault_esr;
uint64_t g_tzbsp_app_fault_far;
uint64_t g_tzbsp_app_fault_elr;
uint64_t g_tzbsp_syscall_marker = ~uint64_t{0};
uint64_t g_tzbsp_app_entry;
uint64_t g_tzbsp_app_spsr;
uint64_t g_tzbsp_app_kernel_daif;
uint64_t* g_tzbsp_app_stack_save;

}  // extern "C"

namespace {

// The register area of system calls made while no thread runs (kernel
// code before the scheduler started).
uint64_t g_kernel_regs[35];

}  // namespace

extern "C" {

uint64_t* tzbsp_syscall_regs(void) {
  return tzbsp_cur_app() != nullptr ? tzbsp_cur_regs() : g_kernel_regs;
}

void tzbsp_syscall_set_args(const uint64_t* words) {
  uint64_t* area = tzbsp_syscall_regs();
  for (int i = 0; i < 8; ++i) area[i] = words[i];
  area[TZBSP_AREA_SP_EL0] = words[TZBSP_AREA_SP_EL0];
}

void tzbsp_syscall_set_all(const uint64_t* words) {
  uint64_t* area = tzbsp_syscall_regs();
  for (int i = 0; i < 32; ++i) area[i] = words[i];
}

int tzbsp_fp_trap_el0(void) {
  tzbsp_mon_save_ns_fp();
  if (tzbsp_cur_app() == nullptr || tzbsp_fp_first_use() != 1) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{TZBSP_EV_FP_TRAP});
    tzbsp_loop_forever();
  }
#if defined(TZBSP_TEST_SERVICES)
  extern uint32_t g_tzbsp_test_fp_traps;
  ++g_tzbsp_test_fp_traps;
#endif
  return 1;
}

}  // extern "C"

#if defined(TZBSP_TEST_SERVICES)
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_syscall.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_guard.h"
#include "secure/kernel/kernel_mmu.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mmu.h"

extern "C" {

uint32_t g_tzbsp_test_fp_traps;
extern char tzbsp_test_el0_program[];
extern char tzbsp_test_el0_stack[];

}  // extern "C"

namespace {

constexpr uint32_t kEl0Code = 0x9035;  // read-only at EL0 and EL1, EL0 executable
constexpr uint32_t kEl0Data = 0x9055;  // read-write at EL0 and EL1, never executable
constexpr uint32_t kKernelCode = 0x8065;
constexpr uint32_t kKernelData = 0x9045;

void map_test_program(bool for_el0) {
  uint64_t code = reinterpret_cast<uint64_t>(tzbsp_test_el0_program);
  uint64_t data = reinterpret_cast<uint64_t>(tzbsp_test_el0_stack);
  tzbsp_mmu_remap(code, code, 4, for_el0 ? kEl0Code : kKernelCode);
  tzbsp_mmu_remap(data, data, 4, for_el0 ? kEl0Data : kKernelData);
  tzbsp_tlb_inval_all();
}

// The small stubs on the image: zeroing stays inside its 128, 64 or 32
// bytes, the atomics store and load, the call with saved context runs its
// routine with SError, IRQ and FIQ masked and maps its answer, and the
// predictor-flushing gate returns the monitor's answer.
int saved_call_masked(uint64_t, uint64_t, uint64_t) {
  return (sysreg_read(SYSREG_DAIF) & 0x1c0) == 0x1c0 ? 0 : 1;
}
int saved_call_fails(uint64_t, uint64_t, uint64_t) { return 5; }

bool stubs_work(void) {
  alignas(16) uint8_t buf[160];
  bool ok = true;
  const struct {
    void (*zero)(void*);
    uint32_t n;
  } zeros[] = {{tzbsp_zero128, 128}, {tzbsp_zero64, 64}, {tzbsp_zero32, 32}};
  for (const auto& z : zeros) {
    for (uint8_t& b : buf) b = 0xff;
    z.zero(buf + 16);
    for (uint32_t i = 0; i < sizeof(buf); ++i) {
      ok = ok && buf[i] == ((i >= 16 && i < 16 + z.n) ? 0 : 0xff);
    }
  }
  static uint64_t word;
  ok = ok && tzbsp_atomic_store64(&word, 0x1122334455667788) == 0 &&
       tzbsp_atomic_load64(&word) == 0x1122334455667788 && word == 0x1122334455667788;
  ok = ok && tzbsp_call_saved(nullptr) == -1 && tzbsp_call_saved(saved_call_masked) == 0 &&
       tzbsp_call_saved(saved_call_fails) == -1;
  uint64_t out[8];
  tzbsp_monitor_call_flush(TZBSP_MON_SERVES_ID, 0xc4000003, 0, 0, 0, out);
  return ok && out[0] == 1;
}

}  // namespace

extern "C" {

// SMC 0x3f000010: runs the test program at EL0 (FP/SIMD use, three system
// calls through the gate, then a store to an unmapped page) and then issues
// one system call from kernel code. Answers the FP/SIMD traps taken; the
// number of system calls | the third call's argument << 8 | the last
// caller's mode << 16; the fault's exception class << 32 | its address.
int tzbsp_test_app_smc(uint64_t* results) {
  if (tzbsp_cur_app() == nullptr) tzbsp_sched_core_init();
  g_tzbsp_test_fp_traps = 0;
  g_tzbsp_test_syscall_count = 0;
  g_tzbsp_app_fault_esr = g_tzbsp_app_fault_far = 0;
  tzbsp_app_word_set(0);
  // FP/SIMD traps at EL0 until the thread has its area.
  uint64_t cpacr = sysreg_read(SYSREG_CPACR_EL1);
  sysreg_write(SYSREG_CPACR_EL1, (cpacr & ~(uint64_t{3} << 20)) | (uint64_t{1} << 20));
  map_test_program(true);
  static uint64_t saved_sp;
  const uint64_t start[4] = {reinterpret_cast<uint64_t>(tzbsp_test_el0_stack) + 0x1000, 0, 0, 0};
  uint64_t app_result = tzbsp_app_enter(reinterpret_cast<uint64_t>(tzbsp_test_el0_program), 0x77,
                                        &saved_sp, start, 0, 0);
  map_test_program(false);

  // The application word the program set, read back from kernel code; the
  // gate clears x2..x4 of its answer.
  register uint64_t x0 asm("x0") = 0xffffff0a;  // -0xf6
  register uint64_t x4 asm("x4") = 0x55;
  asm volatile("svc #0x1400" : "+r"(x0), "+r"(x4) : : "x1", "x2", "x3", "memory");
  uint64_t kernel_answer = x0;

  const tzbsp_test_syscall* c = g_tzbsp_test_syscalls;
  bool ok = stubs_work() && app_result == 1 && kernel_answer == 0x7a && x4 == 0 &&
            g_tzbsp_test_syscall_count == 4 && c[0].number == 0xffffff09 && c[0].arg0 == 0x7a &&
            c[0].mode == 0 && c[1].number == 0xffffff0a && c[2].number == 0xffffffce &&
            c[2].result == 0 && c[3].number == 0xffffff0a && tzbsp_get_cur_syscall() == 0;
  results[0] = g_tzbsp_test_fp_traps;
  results[1] = g_tzbsp_test_syscall_count | (c[2].arg0 << 8) | (c[3].mode << 16);
  results[2] = ((g_tzbsp_app_fault_esr >> 26) << 32) | g_tzbsp_app_fault_far;
  return ok ? 0 : -1;
}

// SMC 0x3f000012: the kernel's translation control and memory map as the
// boot left them. Answers SCTLR_EL1, TCR_EL1 and MAIR_EL1; fails unless
// TTBR0_EL1 holds the kernel's root, the diagnostic area's address is
// published, code is not writable, constant data is readable but not
// writable, normal-world RAM and the heap are writable, page 0 is not
// mapped, and the kernel's stack guard is no longer its built-in value.
int tzbsp_test_kernel_map_smc(uint64_t* results) {
  extern char __rodata_start[];
  auto translates = [](tzbsp_sysop op, uint64_t va) {
    sysreg_op(op, va);
    sysreg_op(SYSOP_ISB, 0);
    return (sysreg_read(SYSREG_PAR_EL1) & 1) == 0;
  };
  uint64_t code = reinterpret_cast<uint64_t>(&tzbsp_test_kernel_map_smc);
  uint64_t rodata = reinterpret_cast<uint64_t>(__rodata_start);
  bool ok = sysreg_read(SYSREG_TTBR0_EL1) == g_tzbsp_kernel_ttbr0 &&
            phys_read32(tzbsp_layout::kDiagPublished) == tzbsp_layout::kDiagArea &&
            translates(SYSOP_AT_S1E1R, code) && !translates(SYSOP_AT_S1E1W, code) &&
            translates(SYSOP_AT_S1E1R, rodata) && !translates(SYSOP_AT_S1E1W, rodata) &&
            translates(SYSOP_AT_S1E1W, 0x40000000) && translates(SYSOP_AT_S1E1W, TZBSP_HEAP_BASE) &&
            !translates(SYSOP_AT_S1E1R, 0) &&
            g_tzbsp_kernel_stack_guard != TZBSP_KERNEL_GUARD_INITIAL;
  results[0] = sysreg_read(SYSREG_SCTLR_EL1);
  results[1] = sysreg_read(SYSREG_TCR_EL1);
  results[2] = sysreg_read(SYSREG_MAIR_EL1);
  return ok ? 0 : -1;
}

// SMC 0x3f000011: an unexpected exception (BRK) with a stack pointer that
// points nowhere; the report must come on this CPU's own kernel stack.
int tzbsp_test_bad_sp_smc(uint64_t* results) {
  (void)results;
  asm volatile(
      "msr daifset, #0xf\n"
      "mov x9, #0x5b0\n"
      "msr sp_el0, x9\n"
      "mov x0, #0xa0\n"
      "mov x1, #0xa1\n"
      "mov x2, #0xa2\n"
      "mov x3, #0xa3\n"
      "mov x9, #0x5a0\n"
      "msr nzcv, xzr\n"
      "mov sp, x9\n"
      "brk #1\n" ::
          : "x0", "x1", "x2", "x3", "x9", "memory");
  return -1;
}

}  // extern "C"
#endif
