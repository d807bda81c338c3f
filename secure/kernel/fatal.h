// Fatal error stop, crash dumps and the exception report.
#ifndef SECURE_KERNEL_FATAL_H_
#define SECURE_KERNEL_FATAL_H_

#include <stdint.h>

#include "secure/monitor/world_ctx.h"

// Fatal codes with names (the rest of the table's rows are in fatal.cc).
enum tzbsp_fatal_code : uint32_t {
  TZBSP_ERR_NONE = 0,
  TZBSP_ERR_NON_SECURE_WDT = 1,
  TZBSP_ERR_SECURE_WDT = 2,
  TZBSP_ERR_VESK = 11,
  TZBSP_ERR_RESET_TIMER_EXP = 45,
  TZBSP_ERR_CLOCK = 0x31,
  TZBSP_ERR_SEC_WDT_TIM_TRIG = 0x33,
  TZBSP_ERR_EVENT = 0x34,  // every stop through tzbsp_err_fatal_code
};

constexpr uint32_t TZBSP_SYDB_MAGIC = 0x42445953;  // "SYDB"
constexpr uint32_t TZBSP_SYDB_VERSION = 0x14;
constexpr uint32_t TZBSP_PMUD_MAGIC = 0x44554d50;       // "PMUD"
constexpr uint32_t TZBSP_LCVS_MAGIC = 0x5356434c;       // "LCVS"
constexpr uint64_t TZBSP_FAKE_PC = 0x72646441656b6146;  // "FakeAddr"
constexpr uint32_t TZBSP_CPU_CTX_DUMP_SIZE = 0x300;

// Per-CPU fatal record (0x368 bytes), rebuilt from zero on every use.
struct tzbsp_fatal_cpu_record {
  tzbsp_world_ctx ctx;       // 0x000, service 0x0b
  uint64_t reserved0;        // 0x200
  uint64_t sp_el2;           // 0x208
  uint64_t spsr_el2;         // 0x210
  uint64_t elr_el2;          // 0x218
  uint8_t fiq_frame[0x118];  // 0x220
  uint32_t reserved1[1];     // 0x338
  uint32_t mon_entered;      // 0x33c
  uint32_t mon_nesting;      // 0x340
  uint32_t cpus_up;          // 0x344
  uint32_t core_status;      // 0x348
  uint32_t dump_record[3];   // 0x34c: words 0x10, 0x14, 0x18 of the published record
  uint32_t flags;            // 0x358
  uint32_t magic;            // 0x35c
  uint32_t version;          // 0x360
  uint32_t reserved2;
};
static_assert(sizeof(tzbsp_fatal_cpu_record) == 0x368, "fatal record is 0x368 bytes");

// Record flags.
constexpr uint32_t TZBSP_FATAL_FLAG_SERVICING = 1u << 0;
constexpr uint32_t TZBSP_FATAL_FLAG_NS_WDOG = 1u << 1;
constexpr uint32_t TZBSP_FATAL_FLAG_SGI_RESET = 1u << 2;
constexpr uint32_t TZBSP_FATAL_FLAG_WARM_BOOT = 1u << 3;
constexpr uint32_t TZBSP_FATAL_FLAG_ALWAYS = 1u << 5;

// Debug-dump table entry (0x38 bytes in normal-world memory).
struct tzbsp_dump_entry {
  uint32_t version;
  uint32_t magic;
  uint8_t unused[0x20];
  uint64_t buffer;
  uint32_t length;
  uint32_t unused2;
};
static_assert(sizeof(tzbsp_dump_entry) == 0x38, "dump table entries are 0x38 bytes");

// Crash-dump descriptor at 0x862fc000.
struct tzbsp_dump_desc_entry {
  uint64_t source;
  uint64_t destination;
  uint64_t size;
};
struct tzbsp_dump_desc {
  uint32_t magic;
  uint32_t version;
  uint32_t count;
  uint32_t zero;
  tzbsp_dump_desc_entry entries[6];
};
static_assert(sizeof(tzbsp_dump_desc) == 160, "the descriptor is 160 bytes");

// Dump-table clients.
constexpr uint32_t TZBSP_DUMP_CLIENT_CPU_CTX = 0x000;
constexpr uint32_t TZBSP_DUMP_CLIENT_L1 = 0x080;
constexpr uint32_t TZBSP_DUMP_CLIENT_L2 = 0x0c0;
constexpr uint32_t TZBSP_DUMP_CLIENT_TLB = 0x120;

extern "C" {

[[noreturn]] void tzbsp_err_fatal(uint32_t code);
[[noreturn]] void tzbsp_err_fatal_code(uint32_t event);
[[noreturn]] void tzbsp_err_fatal_env(void);
const char* tzbsp_fatal_code_name(uint32_t code);
const char* tzbsp_exception_class_name(uint32_t ec);
[[noreturn]] void tzbsp_exception_report(uint32_t code, const tzbsp_exc_frame* frame);
[[noreturn]] void tzbsp_fatal_stop(void);

// Interrupt handlers: each gets its registration context and returns it.
void* tzbsp_ns_wdog_bite_isr(void* context);
void* tzbsp_sgi_reset_isr(void* context);
void* tzbsp_rpm_err_isr(void* context);

void tzbsp_fatal_dumps(uint32_t code);
void tzbsp_fatal_save_cpu(uint32_t flags);
void tzbsp_dump_cpu_ctx(tzbsp_fatal_cpu_record* record);
void tzbsp_dump_l1_cache(void);
void tzbsp_dump_l2_cache(void);
void tzbsp_dump_caches(void);
void tzbsp_dump_tlb(void);
void tzbsp_record_pending_int(void);

void tzbsp_crash_dump_init(void);
int tzbsp_set_region_table_addr(void);
uint64_t tzbsp_region_table_addr(void);
bool tzbsp_crash_dump_allowed(void);
bool tzbsp_jtag_debug_allowed(void);
int tzbsp_dump_hw_init(uint8_t debug_allowed);
void tzbsp_debug_regs_init(uint8_t enable);
void tzbsp_set_debug_enable_regs(uint8_t enable);
void tzbsp_trace_flush(void);
uint32_t tzbsp_cpus_per_cluster(void);
void tzbsp_fatal_hw_signal(void);
void tzbsp_abt_debug_init(void);
int tzbsp_reset_timer_arm(int ms);
int tzbsp_reset_timer_cancel(void);
int tzbsp_fatal_noop_step(void);

// This CPU's fatal record (the array shared with the monitor).
tzbsp_fatal_cpu_record* tzbsp_fatal_record(uint32_t cpu);

}  // extern "C"

#endif  // SECURE_KERNEL_FATAL_H_
