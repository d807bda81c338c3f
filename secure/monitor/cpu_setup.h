// EL3 CPU, cluster and CPU-subsystem set-up, the EL3 interrupt-controller
// interface, and the cache/TLB RAM capture used by crash dumps. The values
// are those of the phone's cores; registers that only exist there are
// skipped by other targets' system-register backends.
#ifndef SECURE_MONITOR_CPU_SETUP_H_
#define SECURE_MONITOR_CPU_SETUP_H_

#include <stdint.h>

// Per-core configuration record (512 bytes of build-time data).
struct tzbsp_core_config {
  uint8_t reserved0[0x16];
  uint8_t skip_fp_defaults;  // 0x16
  uint8_t reserved1;
  uint8_t core_class;  // 0x18: 'B' or 'L'
  uint8_t reserved2[512 - 0x19];
};
static_assert(sizeof(tzbsp_core_config) == 512, "core configuration record is 512 bytes");

extern "C" {

// Core set-up of every cold and warm boot; runs the CPU-subsystem set-up
// while the system flag is set.
void tzbsp_core_setup(bool cold);
// Cluster set-up (first step of the core set-up when enabled).
void tzbsp_cluster_setup(void);
// CPU-subsystem set-up (register block 0x6500000).
void tzbsp_cpuss_setup(void);
// Service 0x0e's interrupt-controller interface set-up at EL3.
void tzbsp_gic_el3_setup(void);
// The warm-boot debug condition: bits 6-4 of the capture control register
// (0x361000) and bits 3-0 of its status register (0x36101c) both non-zero.
bool tzbsp_mem_capture_requested(void);
// The warm boot's memory-capture path: sets the shared debug word, captures
// the level-1 and level-2 cache RAM into the buffer of service 0x0c (second
// value), calls the boot chain's routine (boot information offset 0x548)
// and prepares the exception return into EL3h at service 0x0c's first value
// (SCR_EL3 0xe00, SPSR_EL3 0x1cd). stack is the stack the path runs on.
void tzbsp_mem_capture(uint64_t stack);
// Writes the reset record after an unexpected EL3 exception in debug mode
// and stops.
[[noreturn]] void tzbsp_mem_capture_reset_record(void);

// Cache RAM entries captured per level, padded with TZBSP_CAPTURE_PAD.
constexpr uint32_t TZBSP_CAPTURE_ENTRIES = 0x4e;
constexpr uint64_t TZBSP_CAPTURE_PAD = 0xdead;

// Cache RAM capture (level 1 or 2) and TLB RAM capture into a dump buffer;
// return the number of bytes written.
uint32_t tzbsp_cache_ram_dump(uint32_t level, uint8_t* buffer, uint32_t size);
uint32_t tzbsp_tlb_ram_dump(uint8_t* buffer, uint32_t size);

}  // extern "C"

#endif  // SECURE_MONITOR_CPU_SETUP_H_
