// The kernel's side of PSCI on the image: the table of kernel services that
// the cold chain hands to tzbsp_psci_init, PSCI operation 0 and the body of
// the power-collapse entry.
#ifndef SECURE_KERNEL_KERNEL_PSCI_H_
#define SECURE_KERNEL_KERNEL_PSCI_H_

#include <stdint.h>

extern "C" {

// Cold step 13: PSCI start-up with the kernel's services; 0 or -1.
int tzbsp_kernel_psci_init(void);

// The body of the power-collapse entry (normal-world id 0x02000102, the
// monitor passes the state word): 3 once the CPU is back.
uint32_t tzbsp_power_collapse(uint32_t cpu, uint32_t state);

// The power-collapse entry itself (kernel_entry_aarch64.S), registered with
// monitor service 0x08: tzbsp_power_collapse on this CPU's stack, then
// monitor service 0x09 with its result.
void tzbsp_kernel_pc_entry(void);

}  // extern "C"

#endif  // SECURE_KERNEL_KERNEL_PSCI_H_
