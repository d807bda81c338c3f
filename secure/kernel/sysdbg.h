// The system-debug collector: at cold boot it programs the reset-debug
// controller and registers its EL3 entry with the monitor; after a debug
// reset each CPU runs its steps, storing CPU contexts and memory copies into
// the dump table the normal world registered. Also the CPU helpers the
// scheduler, PSCI and the boot chain use.
#ifndef SECURE_KERNEL_SYSDBG_H_
#define SECURE_KERNEL_SYSDBG_H_

#include <stdint.h>

constexpr uint32_t TZBSP_SYSDBG_NO_TABLE = 0x42445953;  // "SYDB"
constexpr uint32_t TZBSP_SYSDBG_MAGIC = 0x42445953;
constexpr uint32_t TZBSP_SYSDBG_VERSION = 20;
constexpr uint32_t TZBSP_SYSDBG_TRACE_VERSION = 17;
constexpr uint32_t TZBSP_SYSDBG_ENTRY_SIZE = 48;
constexpr uint32_t TZBSP_SYSDBG_HEADER_SIZE = 0x30;
// Bytes each dump writes into its data area.
constexpr uint32_t TZBSP_SYSDBG_CPU_RECORD_SIZE = 0x698;
constexpr uint32_t TZBSP_SYSDBG_IMEM_E7_SIZE = 8192;
constexpr uint32_t TZBSP_SYSDBG_IMEM_E6_SIZE = 52;
constexpr uint32_t TZBSP_SYSDBG_RAM_SIZE = 0x28000;
// A table holds at most this many entries the collector walks.
constexpr uint32_t TZBSP_SYSDBG_MAX_ENTRIES = 1024;
constexpr uint32_t TZBSP_SYSDBG_CAPTURE_ENTRIES = 4096;
constexpr uint32_t TZBSP_SYSDBG_MAP_SLOTS = 336;

// Reset-debug controller registers.
constexpr uint64_t TZBSP_SYSDBG_CTL = 0x00361000;
constexpr uint64_t TZBSP_SYSDBG_TIMER_CTL = 0x00361004;
constexpr uint64_t TZBSP_SYSDBG_DELAY0 = 0x00361008;
constexpr uint64_t TZBSP_SYSDBG_TIMEOUT = 0x00361018;
constexpr uint64_t TZBSP_SYSDBG_STATUS = 0x0036101c;
constexpr uint64_t TZBSP_SYSDBG_STOP_MODE = 0x00361020;
constexpr uint64_t TZBSP_SYSDBG_CLOCK_A = 0x00038078;
constexpr uint64_t TZBSP_SYSDBG_CLOCK_B = 0x0003808c;
constexpr uint64_t TZBSP_SYSDBG_TOPOLOGY = 0x09820fd8;

// The collector's configuration (fifteen words, built-in defaults).
extern "C" uint32_t g_tzbsp_sysdbg_config[15];

// The dump slots filled from the normal world's table (header addresses).
struct tzbsp_sysdbg_slots {
  uint64_t cpu[16], l1i[16], l1d[16], etm[16], l2[16];
  uint64_t tmc_buffer;
  uint64_t tmc[2];
  uint64_t e4, e6, e7, ea;
};

// One cluster of the CPU topology: its CPU count and whether it is present.
// A present word of TZBSP_SYSDBG_CLUSTERS_END ends a list of at most
// TZBSP_SYSDBG_CLUSTERS pairs.
struct tzbsp_sysdbg_cluster {
  uint32_t count;
  uint32_t present;
};
constexpr uint32_t TZBSP_SYSDBG_CLUSTERS = 16;
constexpr uint32_t TZBSP_SYSDBG_CLUSTERS_END = 0x7fffffff;

extern "C" {

extern tzbsp_sysdbg_slots g_tzbsp_sysdbg_slots;
// The topology recorded at start-up (filled once).
extern tzbsp_sysdbg_cluster g_tzbsp_sysdbg_clusters[TZBSP_SYSDBG_CLUSTERS];
extern uint64_t g_tzbsp_sysdbg_capture[TZBSP_SYSDBG_CAPTURE_ENTRIES];
// The register map of a chip variant (0, 1, 2 for maps 1-3).
const uint32_t* tzbsp_sysdbg_regmap(uint32_t map);
// The collector's EL3 entry (assembly on the image) and its body.
void tzbsp_sysdbg_el3(uint64_t arg);
[[noreturn]] void tzbsp_sysdbg_main(void);

// Forgets the parse, the slots and the cached chip version (host tests).
void tzbsp_sysdbg_reset_state(void);

void tzbsp_sysdbg_init(void);
void tzbsp_sysdbg_hw_config(void);
bool tzbsp_sysdbg_topology(void);
// The index of CPU n within its cluster, walking the clusters' pairs in
// group (the recorded topology when null).
uint32_t tzbsp_sysdbg_cpu_in_cluster(const tzbsp_sysdbg_cluster* group, uint32_t n);
void* tzbsp_sysdbg_find(uint32_t group, uint32_t index);
[[noreturn]] void tzbsp_sysdbg_error(uint32_t tag, uint64_t a, uint64_t b);
[[noreturn]] void tzbsp_sysdbg_reset(void);
void tzbsp_sysdbg_save_exit(const uint64_t* routine_and_stack);
void tzbsp_sysdbg_write_timer_reg(void);

// Steps of the collector.
bool tzbsp_sysdbg_debug_regs(void);
bool tzbsp_sysdbg_reset_status(void);
bool tzbsp_sysdbg_cache_flush(void);
bool tzbsp_sysdbg_parse(void);
bool tzbsp_sysdbg_cpu_context(void);
bool tzbsp_sysdbg_imem_dumps(void);
bool tzbsp_sysdbg_ram_dump(void);
bool tzbsp_sysdbg_trace_dumps(void);
bool tzbsp_sysdbg_wake_next(void);
// Whether the trace memory controller at base (0x03027000 or 0x03028000)
// holds trace; false for any other base.
bool tzbsp_sysdbg_tmc_active(uint64_t base);

// Whether [address, address + size) may receive a dump: wholly inside the
// target's normal-world DDR ranges and outside every secure range.
bool tzbsp_sysdbg_dest_ok(uint64_t address, uint64_t size);
// The register map of the running chip (0, 1 or 2 for maps 1-3).
uint32_t tzbsp_sysdbg_map_index(void);

// CPU helpers.
// Clears x0-x28 and waits for events for ever (the host build ends in the
// target's halt instead).
[[noreturn]] void tzbsp_cpu_park(void);
int tzbsp_zero_memory(void* p, uint32_t length);
// Cleans and invalidates every set and way of cache level + 1 (0 = level 1);
// ends with a full barrier.
void tzbsp_dcache_clean_inval_level(uint32_t level);
// Coordinates CPU i (0 or 1) of a cluster around a low-power wait: the last
// of the two to arrive with last set cleans the two level-2 sets below the
// top and waits for an interrupt; on the way out they are invalidated.
void tzbsp_cluster_sync_wfi(uint32_t* lock, uint32_t* mask, uint32_t* flushed, uint32_t i,
                            uint32_t last);
// The three implementation-defined core settings (chip cores only).
void tzbsp_core_impl_config(void);
[[noreturn]] void tzbsp_fatal_forward(void);

}  // extern "C"

#endif  // SECURE_KERNEL_SYSDBG_H_
