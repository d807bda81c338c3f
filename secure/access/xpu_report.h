// Error interrupts of the protection units and VMIDMT units: the handlers
// that find the reporting units, log what each recorded about the faulting
// access, clear the records and decide whether the kernel stops; and the
// fault-report lock shared with the SMMU and bus-error reports.
#ifndef SECURE_ACCESS_XPU_REPORT_H_
#define SECURE_ACCESS_XPU_REPORT_H_

#include <stdint.h>

// Fatal code of an XPU violation.
constexpr uint32_t TZBSP_ERR_XPU_VIOLATION = 9;

extern "C" {

// Violation-report mode: 0 stop on every XPU violation, 1 log only.
extern uint32_t g_tzbsp_xpu_violation_mode;
// Unit errors dumped since start.
extern uint32_t g_tzbsp_xpu_violations;

// The fault-report lock: 0 taken or released, non-zero on failure.
int tzbsp_ac_log_lock(void);
int tzbsp_ac_log_unlock(void);

// The registered handlers. The XPU handler's context is one of the two
// records below; a VMIDMT context is its kind (0-3) as a pointer value.
void* tzbsp_xpu_isr(void* context);
void* tzbsp_xpu_isr_record(bool secure);
void* tzbsp_vmidmt_isr(void* context);

// The XPU report: with a null record the kind comes from the summary status
// (nothing set: nothing logged, 0). 1 when overlapping partitions were found.
int tzbsp_xpu_report(const void* record);

}  // extern "C"

#endif  // SECURE_ACCESS_XPU_REPORT_H_
