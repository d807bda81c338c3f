// Debug and secure-boot predicates, the diagnostic-area statistics hooks and
// the fatal halt step. The secure-boot and debug predicates are answered by
// boot_info.cc from the boot records and the class-1 fuse word; the debug
// policy's flags come from boot-information record 512
// (secure/security/secboot_policy.cc). The debug-output gate, the
// statistics and tzbsp_cpu_in_kernel live in secure/security/int_stats.cc.
#ifndef SECURE_KERNEL_DEBUG_POLICY_H_
#define SECURE_KERNEL_DEBUG_POLICY_H_

#include <stdint.h>

extern "C" {

// Gate of every log message.
bool tzbsp_debug_output_allowed(void);
bool tzbsp_debug_policy_allows(uint32_t flag);
bool tzbsp_secboot_is_enabled(uint32_t image_class);
bool tzbsp_boot_debug_allowed(void);
bool tzbsp_is_debug_allowed(void);
bool tzbsp_debug_fuse_check(void);

// The CPU that made the cold boot: the kernel's primary CPU.
extern uint32_t g_tzbsp_cold_boot_cpu;
// Whether the CPU is in the kernel (not powered down), from its counters in
// region 2 of the diagnostic area.
bool tzbsp_cpu_in_kernel(uint32_t cpu);
// The counter hooks: each adds 1 to one counter of this CPU's region-2
// record (warm boot +0x00/+0x04, power collapse +0x08/+0x0c, PSCI
// +0x10/+0x14).
void tzbsp_stat_count_warm_entry(void);
void tzbsp_stat_count_warm_done(void);
void tzbsp_stat_count_pc_entry(void);
void tzbsp_stat_count_pc_return(void);
void tzbsp_stat_count_psci_entry(void);
void tzbsp_stat_count_psci_return(void);

// The halt step of the fatal stop.
void tzbsp_fatal_halt_hw(void);

// Interrupt statistics in the diagnostic area.
void tzbsp_int_stats_register(uint32_t irq, const char* name);
void tzbsp_int_stats_release(uint32_t irq);
void tzbsp_int_stats_count(uint32_t irq);

}  // extern "C"

// Test and bring-up control of the interim predicates.
struct tzbsp_interim_debug_state {
  bool boot_debug;     // no longer read: the boot records decide
  bool debug_allowed;  // no longer read: tzbsp_is_debug_allowed derives it
};
extern "C" tzbsp_interim_debug_state g_tzbsp_interim_debug;

#endif  // SECURE_KERNEL_DEBUG_POLICY_H_
