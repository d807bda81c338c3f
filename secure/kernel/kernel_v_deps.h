// Services of the clock driver (clk.cc) and CPU cache helpers that the
// timers, watchdog, service classes and PSCI call, together with the
// interrupt framework and OEM configuration they use. The cache helpers'
// bodies in kernel_v_interim.cc are interim: each comment there says what it
// does until the owning code lands.
#ifndef SECURE_KERNEL_KERNEL_V_DEPS_H_
#define SECURE_KERNEL_KERNEL_V_DEPS_H_

#include <stdint.h>

#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/oem_config.h"

extern "C" {

// Clock driver: switch the clocks of the groups in mask on or off; 0 or 1.
int tzbsp_clk_enable_id(bool enable, uint32_t mask);
// Bus-bandwidth vote of a crypto-engine instance (1..3) at level 0..3 for the
// named client; 0 or 1.
int tzbsp_bus_vote(const char* client, uint32_t client_length, uint32_t instance, uint32_t level,
                   uint32_t flags);
// The chip's hardware version: major in bits 23-16, minor in bits 7-0.
uint32_t tzbsp_get_hw_version(void);
// Adaptive clock distribution: take (0), release (1) or cycle (2) a hold.
int tzbsp_acd_control(uint32_t cluster_mask, uint32_t operation);

// CPU helpers: clean or invalidate the two highest level-2 sets by set and way.
void tzbsp_l2_clean_top_sets(void);
void tzbsp_l2_inval_top_sets(void);

}  // extern "C"

// What the interim bodies record, for the host tests; goes with them.
extern "C" {
// Back to the start-up values.
void tzbsp_interim_v_reset(void);
}

#endif  // SECURE_KERNEL_KERNEL_V_DEPS_H_
