// The EL3 monitor: world contexts, the kernel entry lock, the services the
// secure kernel calls with SMC and the normal-world ids the monitor answers
// itself. The vectors (assembly) push a tzbsp_mon_frame and call
// tzbsp_mon_exception; everything after that is plain code over the frame and
// the system-register seam.
#ifndef SECURE_MONITOR_MONITOR_H_
#define SECURE_MONITOR_MONITOR_H_

#include <stdint.h>

#include "secure/monitor/mmu.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/world_ctx.h"

constexpr int TZBSP_MAX_CPUS = 4;
constexpr int TZBSP_MAX_CLUSTERS = 2;
constexpr uint32_t TZBSP_BOOT_INFO_SIZE = 0x558;

// EL3 vector slot codes (also the fatal codes 12..27 of the exception report).
enum tzbsp_mon_vector_code : uint32_t {
  TZBSP_VEC_SP0_SYNC = 0x0c,
  TZBSP_VEC_SP0_IRQ = 0x0d,
  TZBSP_VEC_SP0_FIQ = 0x0e,
  TZBSP_VEC_SP0_SERR = 0x0f,
  TZBSP_VEC_SPX_SYNC = 0x10,
  TZBSP_VEC_SPX_IRQ = 0x11,
  TZBSP_VEC_SPX_FIQ = 0x12,
  TZBSP_VEC_SPX_SERR = 0x13,
  TZBSP_VEC_A64_SYNC = 0x14,
  TZBSP_VEC_A64_IRQ = 0x15,
  TZBSP_VEC_A64_FIQ = 0x16,
  TZBSP_VEC_A64_SERR = 0x17,
  TZBSP_VEC_A32_SYNC = 0x18,
  TZBSP_VEC_A32_IRQ = 0x19,
  TZBSP_VEC_A32_FIQ = 0x1a,
  TZBSP_VEC_A32_SERR = 0x1b,
};

// Monitor state. Contexts 0-2 are globals, the per-CPU contexts an array.
struct tzbsp_mon_state {
  tzbsp_world_ctx kernel;
  tzbsp_world_ctx secondary;
  tzbsp_world_ctx ns;
  tzbsp_world_ctx cpu[TZBSP_MAX_CPUS];
  uint32_t scr_word[TZBSP_MAX_CPUS];
  uint64_t int_sp_el0[TZBSP_MAX_CPUS];
  uint64_t int_sp_el1[TZBSP_MAX_CPUS];
  uint32_t warm_entries[TZBSP_MAX_CPUS];
  uint32_t pc_calls[TZBSP_MAX_CPUS];
  uint32_t resume_calls[TZBSP_MAX_CPUS];
  uint8_t entered[TZBSP_MAX_CPUS];
  uint8_t nesting[TZBSP_MAX_CPUS];
  uint32_t cluster_count[TZBSP_MAX_CLUSTERS];
  uint8_t cluster_flag[TZBSP_MAX_CLUSTERS];
  uint8_t system_flag;
  uint8_t suspended;
  uint8_t ns_fp_saved;
  uint8_t ns_fp_trapped;
  uint64_t smc_loop_entry;   // service 0x0e: SMC loop and interrupt entry
  uint64_t pc_routine;       // service 0x08: id 0x02000102
  uint64_t irq_err_routine;  // service 0x1a: id 0x02000902
  uint64_t psci_routine;     // service 0x20
  uint64_t exc_handler;      // service 0x25
  uint32_t warm_values[2];   // service 0x0c
  uint64_t boot_warm_words[2];
  uint64_t gic_cpu_if;     // the CPU-subsystem set-up: interrupt controller's CPU interface
  uint64_t capture_word;   // memory capture: the boot-information word at 0x540
  uint64_t capture_stack;  // memory capture: the stack it ran on
  uint8_t boot_info[TZBSP_BOOT_INFO_SIZE];
  tzbsp_fp_ctx ns_fp;
  tzbsp_exc_frame exc_frame[TZBSP_MAX_CPUS];
  tzbsp_spin_lock_t kernel_entry_lock;
  tzbsp_spin_lock_t io_lock;
  tzbsp_spin_lock_t global_lock;
  tzbsp_spin_lock_t cluster_lock[TZBSP_MAX_CLUSTERS];
};

// Addresses the monitor needs from its target (set by the cold-boot code).
struct tzbsp_mon_target {
  uint64_t kernel_entry;     // the kernel's boot entry
  uint64_t warm_values_fn;   // routine that stores service 0x0c's values
  uint64_t code_end;         // end of the monitor's code
  uint64_t work_area[2][2];  // service 0x27: {start, end} of work areas 0, 1
  // The EL3 identity map built at cold boot (terminated list in a buffer of
  // el3_capacity entries); none: the monitor runs with its MMU off.
  tzbsp_mmu_region* el3_regions;
  uint32_t el3_capacity;
};

constexpr uint64_t TZBSP_MON_MAIR = 0x00eeffaabb440400;
constexpr uint64_t TZBSP_MON_TCR = 0x0011351f;

extern "C" {

extern tzbsp_mon_state g_tzbsp_mon;
extern tzbsp_mon_target g_tzbsp_mon_target;

// The monitor's warm-boot entry (programmed as the CPUs' reset address).
extern char tzbsp_mon_warm_entry[];

// What a target provides beside the seams. A board that stands in for the
// chip's CPU power controllers serves monitor service
// TZBSP_MON_BOARD_POWER_OFF with it: the calling CPU is powered down until
// its power controller powers it up again (or an interrupt is signalled to
// it), then leaves through the board's holding pen. Only such a board
// (TZBSP_TARGET_QEMU) defines it.
[[noreturn]] void tzbsp_mon_target_cpu_off(void);

// Sets up the world contexts, locks and per-CPU bookkeeping at cold boot
// (step 5 of the cold boot); boot_cpu is the calling CPU.
void tzbsp_mon_init_state(uint32_t boot_cpu);

// Copies the boot information from the boot chain's block and returns the
// copy's address (x0 for the kernel).
uint64_t tzbsp_mon_copy_boot_info(uint64_t boot_info_pa);

// Cold-boot steps 4-6 after the assembly prologue: returns the kernel's x0.
// ELR_EL3/SPSR_EL3 are set and the EL1 registers zeroed.
uint64_t tzbsp_mon_cold_boot(uint64_t x0, uint64_t x1);

// Warm-boot steps 1-3 (after the assembly prologue), on the CPU's stack
// (stack: its top). Answers 1 when the debug condition sent the CPU down the
// memory-capture path, which prepared an exception return into EL3h with
// the entry's x0 and x1 kept; else 0, with the return into the kernel's
// boot entry prepared.
uint64_t tzbsp_mon_warm_boot(uint64_t stack);

// The routine handed to the kernel at cold boot (x2) that stores the two
// values the warm-boot EL3 path reads back (as service 0x0c does).
void tzbsp_mon_store_warm_values(uint32_t first, uint32_t second);

// Entry from every vector: handles the exception and returns the SCR_EL3
// value to install before the frame is restored and the exception returns.
uint64_t tzbsp_mon_exception(tzbsp_mon_frame* frame, uint64_t code, uint64_t prev_scr);

// 1 when the normal-world id (x0) is one that the monitor serves itself.
int tzbsp_mon_serves_id(uint64_t id);

// Answers a normal-world id that the monitor serves itself; returns false
// when the id is not one of them (then nothing was changed).
bool tzbsp_mon_ns_served(tzbsp_mon_frame* frame);

}  // extern "C"

#endif  // SECURE_MONITOR_MONITOR_H_
