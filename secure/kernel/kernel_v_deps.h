// Services of the interrupt framework, OEM configuration and clock driver
// that the timers, watchdog, service classes and PSCI call, with their final
// names and signatures. The bodies in kernel_v_interim.cc are interim: each
// comment there says what it does until the owning code lands.
#ifndef SECURE_KERNEL_KERNEL_V_DEPS_H_
#define SECURE_KERNEL_KERNEL_V_DEPS_H_

#include <stdint.h>

#include "secure/kernel/kernel_deps.h"

extern "C" {

// Interrupt framework.
int tzbsp_register_isr(uint32_t number, const char* name, tzbsp_isr_fn handler, void* context,
                       uint32_t flags, bool enable);
int tzbsp_unregister_isr(uint32_t number, uint32_t flags);
void tzbsp_int_mask(uint32_t number);
void tzbsp_int_unmask(uint32_t number);
void tzbsp_gic_set_pending(uint32_t number);
void tzbsp_gic_clear_pending(uint32_t number);
void tzbsp_gic_set_targets(uint32_t number, uint8_t targets);
uint8_t tzbsp_gic_get_targets(uint32_t number);
// Power-management hooks of the interrupt framework.
void tzbsp_int_cpu_online_mpidr(uint64_t mpidr, bool online);
void tzbsp_send_sgi_mpidr(uint32_t sgi, uint64_t mpidr);
void tzbsp_gicc_enable_grp0(void);
void tzbsp_gicc_disable_grp0(void);
void tzbsp_gicc_enable_grp1(void);
void tzbsp_gicc_disable_grp1(void);

// OEM configuration: the watchdog times in milliseconds.
uint32_t tzbsp_oem_get_wdog_bark_time(void);
uint32_t tzbsp_oem_get_wdog_bite_time(void);

// Clock driver: switch the clocks of the groups in mask on or off; 0 or 1.
int tzbsp_clk_enable_id(bool enable, uint32_t mask);
// Adaptive clock distribution: take (0), release (1) or cycle (2) a hold.
int tzbsp_acd_control(uint32_t cluster_mask, uint32_t operation);

// CPU helpers: clean or invalidate the two highest level-2 sets by set and way.
void tzbsp_l2_clean_top_sets(void);
void tzbsp_l2_inval_top_sets(void);

}  // extern "C"

// What the interim bodies record, for the host tests; goes with them.
constexpr int TZBSP_INTERIM_ISRS = 64;
constexpr int TZBSP_INTERIM_GIC_LINES = 640;

struct tzbsp_interim_isr {
  bool used;
  uint32_t number;
  const char* name;
  tzbsp_isr_fn handler;
  void* context;
  uint32_t flags;
};

extern "C" {
extern tzbsp_interim_isr g_tzbsp_interim_isrs[TZBSP_INTERIM_ISRS];
extern uint8_t g_tzbsp_interim_gic_targets[TZBSP_INTERIM_GIC_LINES];
extern uint32_t g_tzbsp_interim_gic_enabled[TZBSP_INTERIM_GIC_LINES / 32];
extern uint32_t g_tzbsp_interim_gic_pending[TZBSP_INTERIM_GIC_LINES / 32];
extern uint32_t g_tzbsp_interim_oem_bark_ms;
extern uint32_t g_tzbsp_interim_oem_bite_ms;
extern uint32_t g_tzbsp_interim_clk_enabled;
extern int32_t g_tzbsp_interim_acd_holds[2];
extern uint32_t g_tzbsp_interim_online_mask;
extern uint32_t g_tzbsp_interim_gicc_groups[4];
extern uint32_t g_tzbsp_interim_l2_cleans;
extern uint32_t g_tzbsp_interim_l2_invals;

// Back to the start-up values.
void tzbsp_interim_v_reset(void);
// The registration of number, or null.
const tzbsp_interim_isr* tzbsp_interim_isr_find(uint32_t number);
}

inline bool tzbsp_interim_int_enabled(uint32_t n) {
  return (g_tzbsp_interim_gic_enabled[n / 32] >> (n % 32)) & 1;
}

#endif  // SECURE_KERNEL_KERNEL_V_DEPS_H_
