// The secure kernel's calls into the EL3 monitor. Each is an SMC issued from
// secure EL1 with the service number in x0 and arguments in x1..x7; the
// monitor answers in x0 unless the service switches worlds. On the host build
// the call goes to the monitor model of platform/soc.
#ifndef SECURE_KERNEL_MONITOR_CALL_H_
#define SECURE_KERNEL_MONITOR_CALL_H_

#include <stdint.h>

// Monitor service numbers.
enum tzbsp_mon_service : uint64_t {
  TZBSP_MON_RETURN_RESULTS = 0x00,
  TZBSP_MON_RETURN_AS_IS = 0x01,
  TZBSP_MON_FIQ_DONE = 0x02,
  TZBSP_MON_MAP = 0x03,
  TZBSP_MON_NS_CTX_MAP_A = 0x06,
  TZBSP_MON_NS_CTX_MAP_B = 0x07,
  TZBSP_MON_REG_PC_ROUTINE = 0x08,
  TZBSP_MON_RESUME_ENTRY = 0x09,
  TZBSP_MON_SUSPEND = 0x0a,
  TZBSP_MON_SAVED_STATE = 0x0b,
  TZBSP_MON_WARM_VALUES = 0x0c,
  TZBSP_MON_SET_CNTFRQ = 0x0d,
  TZBSP_MON_INIT_DONE = 0x0e,
  TZBSP_MON_IN_FIQ = 0x10,
  TZBSP_MON_LOCK_OWNER = 0x11,
  TZBSP_MON_NS_CTX_ADDR = 0x12,
  TZBSP_MON_KERNEL_CTX_ADDR = 0x13,
  TZBSP_MON_CPU_CTX_ADDR = 0x14,
  TZBSP_MON_CPU_CTX_ELR = 0x15,
  TZBSP_MON_SPSR_EL2 = 0x16,
  TZBSP_MON_SECURE_DEBUG = 0x17,
  TZBSP_MON_UNSUPPORTED = 0x18,
  TZBSP_MON_SERVES_ID = 0x19,
  TZBSP_MON_REG_IRQ_ERR_ROUTINE = 0x1a,
  TZBSP_MON_TLBI_EL1 = 0x1b,
  TZBSP_MON_TLBI_EL1_IS = 0x1c,
  TZBSP_MON_LEAVE_TO_NS = 0x1d,
  TZBSP_MON_REG_PSCI = 0x20,
  TZBSP_MON_RESUME_ENTRY_AT = 0x21,
  TZBSP_MON_CLUSTER_STATE = 0x22,
  TZBSP_MON_SPSR_EL2_READ = 0x23,
  TZBSP_MON_WFI = 0x24,
  TZBSP_MON_REG_EXC_HANDLER = 0x25,
  TZBSP_MON_PC_ROUTINE = 0x26,
  TZBSP_MON_WORK_AREA = 0x27,
  TZBSP_MON_SAVE_NS_FP = 0x28,
  TZBSP_MON_MAP_RANGE = 0x29,
  TZBSP_MON_TABLE_OP = 0x2a,
  TZBSP_MON_SET_IMPDEF = 0x2b,
  TZBSP_MON_NS_AT_READ = 0x2c,
  TZBSP_MON_NS_AT_WRITE = 0x2d,
  TZBSP_MON_SECONDARY_SETUP = 0x34,
  TZBSP_MON_SECONDARY_ENTER = 0x3400fa01,
  TZBSP_MON_SECONDARY_NOP = 0x3400fa03,
  TZBSP_MON_SECONDARY_CALL = 0x3400fa04,
  TZBSP_MON_SECONDARY_RESUME = 0x3400fa05,
  // Built only into QEMU board images: the board cuts this CPU's power
  // (it leaves the monitor as on a power collapse and waits in the holding
  // pen until it is powered up again).
  TZBSP_MON_BOARD_POWER_OFF = 0x7c,
  // Built only into test images: the monitor takes a synchronous exception
  // at EL3, which exercises the EL3 exception report end to end.
  TZBSP_MON_TEST_EL3_FAULT = 0x7e,
};

extern "C" {

// SMC with x0..x4 as given; the monitor's x0..x7 are stored into out[0..7].
// Services that switch worlds return here only when the kernel is entered
// again, with the next request's registers in out.
void tzbsp_monitor_call_regs(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                             uint64_t* out);

// SMC with all eight argument registers; returns the monitor's x0.
uint64_t tzbsp_monitor_call(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                            uint64_t x5, uint64_t x6, uint64_t x7);

}  // extern "C"

// One monitor service with up to four arguments; returns the monitor's x0.
inline uint64_t tzbsp_mon_call(uint64_t service, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                               uint64_t a4 = 0) {
  uint64_t out[8];
  tzbsp_monitor_call_regs(service, a1, a2, a3, a4, out);
  return out[0];
}

#endif  // SECURE_KERNEL_MONITOR_CALL_H_
