// The interrupt framework: the controller's register layer (GICv2 layout
// with the chip's redistributor wake registers), the sorted table of
// registered interrupts, the kernel's named interrupts and the FIQ and IRQ
// paths. Every secure interrupt is group 0 (FIQ) with priority 0.
#ifndef SECURE_KERNEL_INTERRUPT_H_
#define SECURE_KERNEL_INTERRUPT_H_

#include <stdint.h>

#include "secure/kernel/kernel_deps.h"

// Registration flags.
constexpr uint32_t TZBSP_INTF_EDGE = 0x1;
constexpr uint32_t TZBSP_INTF_SAVE_CFG = 0x4000;
constexpr uint32_t TZBSP_INTF_CLASS = 0x8000;
constexpr uint32_t TZBSP_INTF_NS_ON_UNREGISTER = 0x10000000;
constexpr uint32_t TZBSP_INTF_TARGET_0 = 0x20000000;
constexpr uint32_t TZBSP_INTF_ALL_CPUS = 0x40000000;
constexpr uint32_t TZBSP_INTF_NO_HW = 0x80000000;

// Target selectors of tzbsp_int_configure.
constexpr uint32_t TZBSP_INT_TARGET_SELF = 0x20000000;
constexpr uint32_t TZBSP_INT_TARGET_CPUS_0_3 = 0x30000000;

constexpr uint32_t TZBSP_INT_MAX = 64;
constexpr uint32_t TZBSP_INT_LINES = 640;
constexpr uint32_t TZBSP_INT_SPURIOUS = 1023;

// The controller state before a registration (flag 0x4000).
struct tzbsp_int_saved_cfg {
  uint8_t enabled;
  uint8_t edge;
  uint8_t secure;
  uint32_t priority;
  uint32_t targets;
};
static_assert(sizeof(tzbsp_int_saved_cfg) == 12, "saved configurations are 12 bytes");

struct tzbsp_int_entry {
  uint32_t number;
  uint16_t flags;
  uint8_t registered_cpus;
  uint8_t enabled_cpus;
  tzbsp_isr_fn handler;
  void* context;
  tzbsp_int_saved_cfg* saved;
};

// Base addresses handed to tzbsp_gic_set_bases, in this order.
struct tzbsp_gic_bases {
  uint64_t dist;
  uint64_t cpu;
  uint64_t reserved0;
  uint64_t reserved1;
  uint64_t redist;  // 0: a controller without redistributor frames
};

struct tzbsp_gic_info_t {
  uint32_t product;
  uint32_t implementer;
  uint32_t lockable_spis;
  uint32_t cpus;
  uint32_t security_extensions;
  uint32_t lines;
};

typedef void (*tzbsp_fiq_routine)(void);
typedef void (*tzbsp_irq_routine)(void);

extern "C" {

// The table (guarded by the interrupt lock).
extern tzbsp_int_entry g_tzbsp_int_table[TZBSP_INT_MAX];
extern uint32_t g_tzbsp_int_count;

int tzbsp_register_isr(uint32_t number, const char* name, tzbsp_isr_fn handler, void* context,
                       uint32_t flags, bool enable);
int tzbsp_unregister_isr(uint32_t number, uint32_t flags);
void tzbsp_int_mask(uint32_t number);
void tzbsp_int_unmask(uint32_t number);
int tzbsp_int_reconfig(uint32_t number, uint32_t selector, uint32_t flags, bool enable);
int tzbsp_int_find(uint32_t number);
void tzbsp_int_configure(uint32_t number, uint32_t selector, uint32_t flags, bool enable);

int tzbsp_int_init(void);
void tzbsp_int_cpu_init(void);
int tzbsp_int_register_kernel_isrs(void);
void tzbsp_int_cpu_online(uint32_t cpu, bool online);
void tzbsp_int_cpu_online_mpidr(uint64_t affinity, bool online);
void tzbsp_send_sgi_mpidr(uint32_t sgi, uint64_t affinity);
void tzbsp_int_power_state(uint32_t cpu, uint32_t mode, bool entering);

void tzbsp_set_fiq_routine(tzbsp_fiq_routine routine);
void tzbsp_set_irq_routine(tzbsp_irq_routine routine);
void tzbsp_fiq_entry(void* frame);
void tzbsp_irq_entry(void);
void tzbsp_fiq_handler(void);
int tzbsp_fiq_dispatch(uint32_t id);
void* tzbsp_wake_ipi_isr(void* context);

// Register layer.
void tzbsp_gic_set_bases(const tzbsp_gic_bases* bases);
void tzbsp_gic_reset(void);
void tzbsp_gic_dist_enable_grp0(void);
void tzbsp_gic_dist_disable_grp0(void);
void tzbsp_gic_dist_enable_grp1(void);
void tzbsp_gic_dist_disable_grp1(void);
void tzbsp_gic_set_group(uint32_t n, uint32_t secure);
uint32_t tzbsp_gic_get_group(uint32_t n);
void tzbsp_gic_set_all_groups(uint32_t secure);
void tzbsp_gic_enable(uint32_t n);
void tzbsp_gic_disable(uint32_t n);
bool tzbsp_gic_is_enabled(uint32_t n);
void tzbsp_gic_set_pending(uint32_t n);
void tzbsp_gic_clear_pending(uint32_t n);
bool tzbsp_gic_is_pending(uint32_t n);
bool tzbsp_gic_is_active(uint32_t n);
void tzbsp_gic_set_priority(uint32_t n, uint32_t priority);
uint32_t tzbsp_gic_get_priority(uint32_t n);
void tzbsp_gic_set_all_priorities(uint32_t priority);
void tzbsp_gic_set_targets(uint32_t n, uint32_t mask);
uint32_t tzbsp_gic_get_targets(uint32_t n);
void tzbsp_gic_set_trigger(uint32_t n, bool edge);
bool tzbsp_gic_get_trigger(uint32_t n);
void tzbsp_gic_send_sgi(uint32_t id, uint32_t secure, uint32_t filter);
// Sleep and wake handshakes on the redistributor wake registers; without a
// redistributor (base 0) they change nothing.
void tzbsp_gic_sleep(void);
void tzbsp_gic_wake(void);
void tzbsp_gic_cpu_sleep(uint32_t cpu);
void tzbsp_gic_cpu_wake(uint32_t cpu);
void tzbsp_gicc_enable_grp0(void);
void tzbsp_gicc_disable_grp0(void);
void tzbsp_gicc_enable_grp1(void);
void tzbsp_gicc_disable_grp1(void);
void tzbsp_gicc_set_fiq_en(uint32_t v);
void tzbsp_gicc_set_ack_ctl(uint32_t v);
void tzbsp_gicc_set_cbpr(uint32_t v);
void tzbsp_gicc_set_pmr(uint32_t v);
void tzbsp_gicc_set_bpr(uint32_t v);
void tzbsp_gic_set_reg20(uint32_t v);
// Acknowledge: the id (bits 0-9) and the source CPU (bits 10-12).
uint32_t tzbsp_gicc_ack(uint32_t* source_cpu);
void tzbsp_gicc_eoi(uint32_t id, uint32_t cpu);
uint32_t tzbsp_gicc_highest_pending(uint32_t* source_cpu);
uint32_t tzbsp_gicc_running_priority(void);
bool tzbsp_gic_is_sgi(uint32_t n);
bool tzbsp_gic_is_ppi(uint32_t n);
bool tzbsp_gic_is_spi(uint32_t n);
void tzbsp_gic_info(tzbsp_gic_info_t* out);

// Back to the state before the first tzbsp_int_init (host tests).
void tzbsp_int_reset_state(void);

}  // extern "C"

#endif  // SECURE_KERNEL_INTERRUPT_H_
