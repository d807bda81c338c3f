#include "secure/kernel/fatal.h"

#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/cpu_setup.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"
#include "secure/security/pil_scrub.h"

namespace {

struct fatal_name {
  uint32_t code;
  const char* name;
};

const fatal_name kFatalNames[48] = {
    {0, "NONE"},
    {1, "NON_SECURE_WDT"},
    {2, "SECURE_WDT"},
    {3, "AHB_TIMEOUT"},
    {4, "RPM_WDOG"},
    {5, "RPM_ERR"},
    {6, "NOC_ERROR"},
    {7, "BIMC_ERROR"},
    {8, "SMEM"},
    {9, "XPU_VIOLATION"},
    {10, "SMMU_FAULT"},
    {11, "VESK_ERR"},
    {12, "EL3_SPEL0_SYNCH"},
    {13, "EL3_SPEL0_IRQ"},
    {14, "EL3_SPEL0_FIQ"},
    {15, "EL3_SPEL0_SERR"},
    {16, "EL3_SPEL3_SYNCH"},
    {17, "EL3_SPEL3_IRQ"},
    {18, "EL3_SPEL3_FIQ"},
    {19, "EL3_SPEL3_SERR"},
    {20, "EL3_LEL64_SYNCH"},
    {21, "EL3_LEL64_IRQ"},
    {22, "EL3_LEL64_FIQ"},
    {23, "EL3_LEL64_SERR"},
    {24, "EL3_LEL32_SYNCH"},
    {25, "EL3_LEL32_IRQ"},
    {26, "EL3_LEL32_FIQ"},
    {27, "EL3_LEL32_SERR"},
    {28, "EL1_SPEL0_SYNCH"},
    {29, "EL1_SPEL0_IRQ"},
    {30, "EL1_SPEL0_FIQ"},
    {31, "EL1_SPEL0_SERR"},
    {32, "EL1_SPEL1_SYNCH"},
    {33, "EL1_SPEL1_IRQ"},
    {34, "EL1_SPEL1_FIQ"},
    {35, "EL1_SPEL1_SERR"},
    {36, "EL1_LEL64_SYNCH"},
    {37, "EL1_LEL64_IRQ"},
    {38, "EL1_LEL64_FIQ"},
    {39, "EL1_LEL64_SERR"},
    {40, "EL1_LEL32_SYNCH"},
    {41, "EL1_LEL32_IRQ"},
    {42, "EL1_LEL32_FIQ"},
    {43, "EL1_LEL32_SERR"},
    {44, "RPM_DRVR_ERR"},
    {45, "RESET_TIMER_EXP"},
    {0x31, "CLOCK"},
    {0x33, "SEC_WDT_TIM_TRIG"},
};

struct class_name {
  uint8_t ec;
  const char* name;
};

const class_name kClassNames[] = {
    {0x00, "Unknown or uncategorized"},
    {0x01, "WFE/WFI traps"},
    {0x03, "AArch32 CP15 MCR/MRC traps"},
    {0x04, "AArch32 CP15 MCRR/MRRC traps"},
    {0x05, "AArch32 CP14 MCR/MRC traps"},
    {0x06, "AArch32 CP14 LDC/STC traps"},
    {0x07, "Advanced SIMD or FP traps"},
    {0x08, "AArch32 MVFR* and FPSID traps"},
    {0x0c, "AArch32 CP14 MCRR/MRRC traps"},
    {0x0e, "Illegal instruction set state"},
    {0x11, "AArch32 SVC"},
    {0x12, "AArch32 HVC that is not disabled"},
    {0x13, "AArch32 SMC that is not disabled"},
    {0x15, "AArch64 SVC"},
    {0x16, "AArch64 HVC that is not disabled"},
    {0x17, "AArch64 SMC that is not disabled"},
    {0x18, "AArch64 MSR, MRS and system instruction traps"},
    {0x20, "Instruction abort from below"},
    {0x21, "Instruction abort from current Exception level"},
    {0x22, "PC alignment"},
    {0x24, "Data Abort from below"},
    {0x25, "Data Abort from current Exception level"},
    {0x26, "Stack pointer alignment"},
    {0x28, "AArch32 FP exception"},
    {0x2c, "AArch64 FP exception"},
    {0x2f, "SError interrupt"},
    {0x30, "Breakpoint from below"},
    {0x31, "Breakpoint from current Exception level"},
    {0x32, "Software step from below"},
    {0x33, "Software step from current Exception level"},
    {0x34, "Watchpoint from below"},
    {0x35, "Watchpoint from current Exception level"},
    {0x38, "AArch32 BKPT instruction"},
    {0x3a, "AArch32 Vector Catch debug event"},
    {0x3c, "AArch64 BRK instruction"},
};

constexpr uint32_t kHighestNamedCode = 0x33;
constexpr uint32_t kLayoutEvents[4][2] = {{0x07000105, 0x07000105},
                                          {0x0700011a, 0x0700011b},
                                          {0x0700011d, 0x0700011e},
                                          {0x07000114, 0x07000115}};

tzbsp_fatal_cpu_record g_records[4];
tzbsp_spin_lock_t g_report_lock;
uint8_t g_debug_allowed_byte;
bool g_fuse_read, g_fuse_bit5;
bool g_jtag_read, g_jtag_allowed;
void* g_reset_timer;
uint64_t g_region_table;

uint32_t me() { return tzbsp_cur_cpu_num() & 3; }

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

void put64(uint8_t* buf, uint32_t off, uint64_t v) { memcpy(buf + off, &v, 8); }
void put32(uint8_t* buf, uint32_t off, uint32_t v) { memcpy(buf + off, &v, 4); }
uint64_t get64(const uint8_t* buf, uint32_t off) {
  uint64_t v;
  memcpy(&v, buf + off, 8);
  return v;
}

enum dump_kind { kCpuCtx = 0, kL1 = 1, kL2 = 2, kTlb = 3 };

// A dump-table entry and the buffer it names, read once: the entry lies in
// normal-world memory, which may change while the dump runs, so the buffer
// that was checked is the one written.
struct dump_dest {
  tzbsp_dump_entry* entry;
  uint8_t* buf;
  uint32_t length;
};

// Looks up a dump-table entry and its buffer and checks both as normal-world
// memory. The buffer must hold `layout` bytes and the whole range written
// (its full length) must be normal-world memory; otherwise the dump is
// skipped with the client's second event. False when the dump is skipped.
bool dump_target(dump_kind kind, uint32_t client, uint32_t index, uint32_t layout, dump_dest* out) {
  void* found = tzbsp_sysdbg_find(client, index);
  if (found == nullptr) {
    if (kind == kCpuCtx) log_event(kLayoutEvents[kind][0]);
    return false;
  }
  uint64_t entry_pa = reinterpret_cast<uint64_t>(found);
  auto* entry = static_cast<tzbsp_dump_entry*>(phys_ptr(entry_pa, sizeof(tzbsp_dump_entry)));
  if (entry == nullptr || !tzbsp_is_ns_range(entry_pa, sizeof(tzbsp_dump_entry))) {
    log_event(kLayoutEvents[kind][0]);
    return false;
  }
  if (entry->magic == TZBSP_SYDB_MAGIC) return false;
  uint64_t buffer = *const_cast<const volatile uint64_t*>(&entry->buffer);
  uint32_t length = *const_cast<const volatile uint32_t*>(&entry->length);
  uint8_t* buf = nullptr;
  if (buffer == 0 || length < layout || !tzbsp_is_ns_range(buffer, length) ||
      (buf = static_cast<uint8_t*>(phys_ptr(buffer, length))) == nullptr) {
    log_event(kLayoutEvents[kind][1]);
    return false;
  }
  *out = {entry, buf, length};
  return true;
}

void dump_cache(dump_kind kind, uint32_t client, uint32_t index, uint32_t level) {
  dump_dest d;
  if (!dump_target(kind, client, index, 0, &d)) return;
  memset(d.buf, 0, d.length);
  tzbsp_wdog_pet();
  if (kind == kTlb) {
    tzbsp_tlb_ram_dump(d.buf, d.length);
    return;
  }
  tzbsp_cache_ram_dump(level, d.buf, d.length);
  d.entry->version = TZBSP_SYDB_VERSION;
  d.entry->magic = TZBSP_SYDB_MAGIC;
}

// Places one region into an area when it fits in what is left of it.
struct area_fill {
  uint64_t base;
  uint64_t size;
  uint64_t used;
};

bool place(tzbsp_dump_desc* d, area_fill* area, uint64_t start, uint64_t end) {
  uint64_t size = end > start ? end - start : 0;
  if (size == 0 || d->count >= 6 || size > area->size - area->used) return false;
  d->entries[d->count] = {start, area->base + area->used, size};
  ++d->count;
  area->used += size;
  return true;
}

void print_frame(const tzbsp_exc_frame* f) {
  for (int i = 0; i < 28; i += 4) {
    tzbsp_log(TZBSP_LOG_FATAL, "x%d: 0x%x    x%d: 0x%x    x%d: 0x%x    x%d: 0x%x", int64_t{i},
              f->x[i], int64_t{i + 1}, f->x[i + 1], int64_t{i + 2}, f->x[i + 2], int64_t{i + 3},
              f->x[i + 3]);
  }
  tzbsp_log(TZBSP_LOG_FATAL, "x%d: 0x%x    x%d: 0x%x    x%d: 0x%x    PC: 0x%x", int64_t{28},
            f->x[28], int64_t{29}, f->x[29], int64_t{30}, f->x[30], f->elr);
  tzbsp_log(TZBSP_LOG_FATAL, "CPSR: 0x%x   User SP: 0x%x   SP: 0x%x   Monitor SP: 0x%x", f->spsr,
            f->sp_el0, f->sp, f->el3_sp);
}

void reset_timer_expired(uint32_t arg, void* context) {
  (void)arg;
  (void)context;
  tzbsp_err_fatal(TZBSP_ERR_RESET_TIMER_EXP);
}

}  // namespace

extern "C" {

tzbsp_fatal_cpu_record* tzbsp_fatal_record(uint32_t cpu) { return &g_records[cpu & 3]; }

const char* tzbsp_fatal_code_name(uint32_t code) {
  for (const fatal_name& row : kFatalNames) {
    if (row.code == code) return row.name;
  }
  return "NONE";
}

const char* tzbsp_exception_class_name(uint32_t ec) {
  for (const class_name& row : kClassNames) {
    if (row.ec == ec) return row.name;
  }
  return "IRQ or FIQ interrupt";
}

[[noreturn]] void tzbsp_err_fatal(uint32_t code) {
  uint32_t cpu = me();
  tzbsp_diag* d = tzbsp_diag_area();
  if (d != nullptr) {
    d->region3[cpu].last_code = code;
    ++d->region3[cpu].stops;
  }
  tzbsp_log_header* copy = tzbsp_log_header_copy();
  uint16_t pos = copy->pos;
  if (code <= kHighestNamedCode) {
    tzbsp_log(TZBSP_LOG_FATAL, "Fatal Error: %s", tzbsp_fatal_code_name(code));
  } else {
    tzbsp_log(TZBSP_LOG_FATAL, "Fatal Error: %d", int64_t{code});
  }
  tzbsp_fatal_dumps(code);
  if (d != nullptr) {
    memcpy(d->log, &code, sizeof(code));
    if (pos <= 3) {
      copy->pos = static_cast<uint16_t>(copy->pos + 4);
      d->header.pos = static_cast<uint16_t>(d->header.pos + 4);
    }
  }
  tzbsp_fatal_stop();
}

[[noreturn]] void tzbsp_err_fatal_code(uint32_t event) {
  log_event(event);
  tzbsp_err_fatal(TZBSP_ERR_EVENT);
}

[[noreturn]] void tzbsp_err_fatal_env(void) { tzbsp_err_fatal(TZBSP_ERR_VESK); }

[[noreturn]] void tzbsp_exception_report(uint32_t code, const tzbsp_exc_frame* frame) {
  if (frame == nullptr) tzbsp_err_fatal(code);
  if (code <= kHighestNamedCode) {
    tzbsp_log(TZBSP_LOG_FATAL, "Fatal Error type: %s", tzbsp_fatal_code_name(code));
  } else {
    tzbsp_log(TZBSP_LOG_FATAL, "Fatal Error type: %d", int64_t{code});
  }
  if (code >= 12 && code <= 40 && code % 4 == 0) {
    tzbsp_log(TZBSP_LOG_FATAL, "It is Synchronous Exception");
  }
  uint32_t ec = static_cast<uint32_t>(frame->esr >> 26) & 0x3f;
  tzbsp_log(TZBSP_LOG_FATAL, "ERROR TYPE: %s", tzbsp_exception_class_name(ec));
  tzbsp_log(TZBSP_LOG_FATAL, "EXCEPTION at: 0x%x", frame->elr);
  tzbsp_log(TZBSP_LOG_FATAL, "ESR: 0x%x at cpu%d", frame->esr, int64_t{tzbsp_cur_cpu_num()});
  tzbsp_log(TZBSP_LOG_FATAL, "=== CPU register contest ===");
  print_frame(frame);
  tzbsp_spin_lock(&g_report_lock);
  tzbsp_err_fatal(code);
}

// The platform's halt writes, then the target's own halt with the code
// this CPU recorded last.
void tzbsp_fatal_halt_hw(void) {
  tzbsp_crash_halt_hook();
  tzbsp_diag* d = tzbsp_diag_area();
  tzbsp_target_halt(d ? d->region3[me()].last_code : 0);
}

[[noreturn]] void tzbsp_fatal_stop(void) {
  log_event(0x07000126);
  tzbsp_oem_set_reset_reason(0);
  tzbsp_wdog_set_times(12000, 6000);
  uint32_t self = me();
  for (uint32_t cpu = 0; cpu < 4; ++cpu) {
    if (cpu != self && tzbsp_cpu_in_kernel(cpu)) tzbsp_sgi_send(15, 1u << cpu, true);
  }
  tzbsp_fatal_halt_hw();
  tzbsp_dcache_flush_all();
  tzbsp_loop_forever();
}

void* tzbsp_ns_wdog_bite_isr(void* context) {
  (void)context;
  tzbsp_wdog_pet();
  tzbsp_err_fatal(TZBSP_ERR_NON_SECURE_WDT);
}

void* tzbsp_sgi_reset_isr(void* context) {
  (void)context;
  if (tzbsp_is_debug_allowed()) {
    tzbsp_dump_caches();
    tzbsp_dump_tlb();
    tzbsp_fatal_save_cpu(TZBSP_FATAL_FLAG_SGI_RESET);
    tzbsp_dcache_flush_all();
  }
  tzbsp_dsb();
  tzbsp_release_power_locks();
  tzbsp_dsb();
  tzbsp_loop_forever();
}

void* tzbsp_rpm_err_isr(void* context) {
  tzbsp_err_fatal(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)));
}

void tzbsp_fatal_dumps(uint32_t code) {
  if (!tzbsp_is_debug_allowed()) return;
  tzbsp_fatal_save_cpu(code == TZBSP_ERR_NON_SECURE_WDT ? TZBSP_FATAL_FLAG_NS_WDOG : 0);
  tzbsp_dump_caches();
  tzbsp_dump_tlb();
}

void tzbsp_fatal_save_cpu(uint32_t flags) {
  uint32_t cpu = me();
  tzbsp_fatal_cpu_record* rec = &g_records[cpu];
  memset(rec, 0, sizeof(*rec));
  rec->dump_record[0] = phys_read32(tzbsp_layout::kDumpRecord + 0x10);
  rec->dump_record[1] = phys_read32(tzbsp_layout::kDumpRecord + 0x14);
  rec->dump_record[2] = phys_read32(tzbsp_layout::kDumpRecord + 0x18);
  rec->core_status = hwio_read32(tzbsp_layout::kCoreStatusReg) & 0x801fffff;
  rec->cpus_up = tzbsp_cluster_cpu_count();
  uint32_t f = 0;
  if (tzbsp_crash_dump_allowed()) {
    tzbsp_mon_call(TZBSP_MON_SAVED_STATE, reinterpret_cast<uint64_t>(rec));
    if (*tzbsp_smc_servicing_byte(cpu) == 1) f |= TZBSP_FATAL_FLAG_SERVICING;
    if (const uint8_t* fiq = tzbsp_fiq_frame(cpu)) memcpy(rec->fiq_frame, fiq, 0x118);
  }
  f |= flags;
  tzbsp_diag* d = tzbsp_diag_area();
  if (d != nullptr && d->region2[cpu].warm_entries > d->region2[cpu].warm_done) {
    f |= TZBSP_FATAL_FLAG_WARM_BOOT;
  }
  rec->magic = TZBSP_SYDB_MAGIC;
  rec->version = TZBSP_SYDB_VERSION;
  rec->flags = f | TZBSP_FATAL_FLAG_ALWAYS;
  tzbsp_dump_cpu_ctx(rec);
}

void tzbsp_dump_cpu_ctx(tzbsp_fatal_cpu_record* rec) {
  dump_dest d;
  if (!dump_target(kCpuCtx, TZBSP_DUMP_CLIENT_CPU_CTX, me(), TZBSP_CPU_CTX_DUMP_SIZE, &d)) return;
  uint8_t* buf = d.buf;
  memset(buf, 0, d.length);
  d.entry->version = rec->version;
  d.entry->magic = rec->magic;

  const tzbsp_world_ctx& c = rec->ctx;
  const uint8_t* fiq = rec->fiq_frame;
  uint64_t elr_el3 = c.el1.w[TZBSP_EL1_ELR_EL3];
  uint64_t spsr_el3 = c.el1.w[TZBSP_EL1_SPSR_EL3];
  uint64_t fiq_elr = get64(fiq, 0xf8);
  put32(buf, 0x000, tzbsp_cur_cluster_num() == 1 ? 2 : 1);
  put32(buf, 0x004, rec->flags);
  for (int i = 0; i < 31; ++i) put64(buf, 0x010 + 8 * i, c.regs[i]);
  uint64_t pc = (rec->flags & TZBSP_FATAL_FLAG_WARM_BOOT)   ? TZBSP_FAKE_PC
                : (rec->flags & TZBSP_FATAL_FLAG_SERVICING) ? elr_el3
                                                            : fiq_elr;
  put64(buf, 0x108, pc);
  put64(buf, 0x118, rec->reserved0);
  put64(buf, 0x120, elr_el3);
  put64(buf, 0x128, spsr_el3);
  put64(buf, 0x130, rec->sp_el2);
  put64(buf, 0x138, rec->elr_el2);
  put64(buf, 0x140, rec->spsr_el2);
  put64(buf, 0x148, c.regs[TZBSP_FRAME_SP_EL1]);
  put64(buf, 0x150, c.el1.w[TZBSP_EL1_ELR_EL1]);
  put64(buf, 0x158, c.el1.w[TZBSP_EL1_SPSR_EL1]);
  put64(buf, 0x160, c.regs[TZBSP_FRAME_SP_EL0]);
  for (int i = 0; i < 31; ++i) put64(buf, 0x1a8 + 8 * i, get64(fiq, 8 * i));
  put64(buf, 0x2a0, fiq_elr);
  put64(buf, 0x2b0, rec->reserved0);
  put64(buf, 0x2b8, elr_el3);
  put64(buf, 0x2c0, spsr_el3);
  put64(buf, 0x2c8, rec->sp_el2);
  put64(buf, 0x2d0, rec->elr_el2);
  put64(buf, 0x2d8, rec->spsr_el2);
  put64(buf, 0x2e0, get64(fiq, 0x110));
  put64(buf, 0x2e8, fiq_elr);
  put64(buf, 0x2f0, get64(fiq, 0x100));
  put64(buf, 0x2f8, get64(fiq, 0x108));
}

void tzbsp_dump_l1_cache(void) { dump_cache(kL1, TZBSP_DUMP_CLIENT_L1, me(), 1); }
void tzbsp_dump_l2_cache(void) {
  dump_cache(kL2, TZBSP_DUMP_CLIENT_L2, tzbsp_cur_cluster_num(), 2);
}
void tzbsp_dump_caches(void) {
  tzbsp_dump_l1_cache();
  tzbsp_dump_l2_cache();
}
void tzbsp_dump_tlb(void) { dump_cache(kTlb, TZBSP_DUMP_CLIENT_TLB, 0, 0); }

void tzbsp_record_pending_int(void) {
  tzbsp_gic_set_ack_ctl(true);
  uint32_t irq = tzbsp_gic_highest_pending();
  tzbsp_gic_set_ack_ctl(false);
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return;
  d->region4[me()][0] = irq;
  d->region4[me()][1] = 0;
}

void tzbsp_crash_dump_init(void) {
  using namespace tzbsp_layout;
  uint64_t work[2][2];
  for (uint64_t area = 0; area < 2; ++area) {
    work[area][0] = tzbsp_mon_call(TZBSP_MON_WORK_AREA, area, 0);
    work[area][1] = tzbsp_mon_call(TZBSP_MON_WORK_AREA, area, 1);
  }
  auto* d = static_cast<tzbsp_dump_desc*>(phys_ptr(kDumpDescriptor, sizeof(tzbsp_dump_desc)));
  if (d == nullptr) return;
  memset(d, 0, sizeof(*d));
  d->magic = TZBSP_PMUD_MAGIC;
  d->version = 1;
  area_fill main = {kDumpMainArea, kDumpMainSize, 0};
  area_fill second = {kDumpSecondArea, kDumpSecondSize, 0};
  place(d, &main, kKernelRwData, kKernelRwDataEnd);
  place(d, &main, kKernelOnChipData, kKernelOnChipDataEnd);
  place(d, &main, kKernelHeapAndLocks, kKernelHeapAndLocksEnd);
  if (!place(d, &main, work[1][0], work[1][1]) && work[1][1] - work[1][0] <= kDumpSecondSize) {
    place(d, &second, work[1][0], work[1][1]);
  }
  if (!place(d, &main, work[0][0], work[0][1])) place(d, &second, work[0][0], work[0][1]);

  phys_write32(kDumpRecord + 0x08, static_cast<uint32_t>(kDumpDescriptor));
  phys_write32(kDumpRecord + 0x0c, 0);
  phys_write32(kDumpRecord + 0x00, TZBSP_PMUD_MAGIC);
  phys_write32(kDumpRecord + 0x14, 1u << tzbsp_cur_cpu_num());
  phys_write32(kDumpRecord + 0x18, 1u << tzbsp_cur_cluster_num());
  phys_write32(kDumpRecord + 0x10, TZBSP_LCVS_MAGIC);
}

int tzbsp_set_region_table_addr(void) {
  g_region_table = tzbsp_layout::kRegionTable;
  return 0;
}

uint64_t tzbsp_region_table_addr(void) { return g_region_table; }

bool tzbsp_crash_dump_allowed(void) {
  if (g_debug_allowed_byte != 0 || tzbsp_debug_policy_allows(1)) return true;
  if (!g_fuse_read) {
    tzbsp_map_hw_region(0);
    g_fuse_bit5 = (hwio_read32(tzbsp_layout::kCrashFuseReg) & (1u << 5)) != 0;
    tzbsp_unmap_hw_region(0);
    g_fuse_read = true;
  }
  return !g_fuse_bit5 && !tzbsp_secboot_is_enabled(1);
}

bool tzbsp_jtag_debug_allowed(void) {
  if (!g_jtag_read) {
    static const struct {
      uint64_t reg;
      uint32_t bit;
    } kFuses[] = {{0x7602c, 29}, {0x76014, 16}, {0x76030, 8}, {0x76018, 13}, {0x76034, 5}};
    tzbsp_map_hw_region(3);
    bool any = false;
    for (const auto& f : kFuses) any = any || ((hwio_read32(f.reg) >> f.bit) & 1) != 0;
    tzbsp_unmap_hw_region(3);
    g_jtag_allowed = !any;
    g_jtag_read = true;
  }
  return g_jtag_allowed;
}

void tzbsp_set_debug_enable_regs(uint8_t enable) {
  tzbsp_map_hw_region(3);
  hwio_write32(0x760c8, enable ? 0x7ffff : 0);
  hwio_write32(0x760cc, enable ? 0x7ff : 0);
  tzbsp_unmap_hw_region(3);
}

void tzbsp_debug_regs_init(uint8_t enable) {
  tzbsp_map_hw_region(3);
  hwio_write32(0x760dc, hwio_read32(0x760dc) & 0x3ffff);
  hwio_write32(0x760c0, 0);
  tzbsp_unmap_hw_region(3);
  tzbsp_set_debug_enable_regs(enable);
  tzbsp_map_hw_region(3);
  hwio_read32(0x76100);
  hwio_read32(0x76100);
  hwio_write32(0x76100, enable == 0 ? 1 : 0);
  tzbsp_unmap_hw_region(3);
}

int tzbsp_dump_hw_init(uint8_t debug_allowed) {
  g_debug_allowed_byte = debug_allowed;
  if (tzbsp_crash_dump_allowed()) {
    tzbsp_mon_call(TZBSP_MON_SET_IMPDEF, 0x830000, 0x830060);
  } else {
    tzbsp_mon_call(TZBSP_MON_SET_IMPDEF, 0x8b0000, 0x8b0060);
  }
  tzbsp_mon_call(TZBSP_MON_SET_CNTFRQ, hwio_read32(0x09840000));
  hwio_read32(0x09840004);
  hwio_write32(0x09840004, 1);
  if (me() != 0) return 0;
  bool flag = debug_allowed != 0;
  hwio_write32(0x09830000, 1);
  hwio_write32(0x099a2000, flag ? 0xffff : 0xbbbb);
  hwio_write32(0x099d2000, flag ? 0xffff : 0xbbbb);
  hwio_write32(0x099e0000, flag ? 0xf : 0xb);
  hwio_write32(0x09a20040, 1);
  hwio_write32(0x09a40010, (hwio_read32(0x09a40010) & 5) | 2);
  hwio_write32(0x09a10000, 7);
  hwio_write32(0x09a00000, 7);
  hwio_write32(0x09a01000, flag ? 0x1f : 0x1b);
  const uint64_t kSevens[] = {0x099a0000, 0x099d0000, 0x09980000,
                              0x09990000, 0x099b0000, 0x099c0000};
  for (uint64_t reg : kSevens) hwio_write32(reg, 7);
  hwio_read32(0x09810000);
  hwio_write32(0x09810000, 0);
  hwio_write32(0x09810008,
               static_cast<uint32_t>(reinterpret_cast<uint64_t>(tzbsp_mon_warm_entry) & ~0x1full));
  hwio_write32(0x0981000c, 0);
  hwio_write32(0x0981000c, (hwio_read32(0x0981000c) & 0xfff) | 0x80000000);
  return 0;
}

void tzbsp_trace_flush(void) {
  tzbsp_trace_clocks_enable();
  const uint64_t kControllers[2] = {0x03027000, 0x03028000};
  const uint32_t kFlushMask[2][2] = {{0x6773, 0x7733}, {0x2773, 0x3733}};
  for (int i = 0; i < 2; ++i) {
    uint64_t base = kControllers[i];
    hwio_write32(base + 0xfb0, 0xc5acce55);
    if ((hwio_read32(base + 0x20) & 1) && (hwio_read32(base + 0x28) & 3) == 0) {
      hwio_write32(base + 0x304, (hwio_read32(base + 0x304) & kFlushMask[i][0]) | 0x1000);
      hwio_write32(base + 0x304, (hwio_read32(base + 0x304) & kFlushMask[i][1]) | 0x40);
      for (int t = 0; t < 100 && (hwio_read32(base + 0x304) & 0x40); ++t) tzbsp_busywait_us(1);
      for (int t = 0; t < 100 && !(hwio_read32(base + 0x0c) & 4); ++t) tzbsp_busywait_us(1);
    }
    tzbsp_dsb();
    hwio_write32(base + 0xfb0, 0);
  }
}

uint32_t tzbsp_cpus_per_cluster(void) { return 2; }

void tzbsp_fatal_hw_signal(void) { hwio_write32(tzbsp_layout::kFatalSignalReg, 2); }

void tzbsp_abt_debug_init(void) {
  if (!tzbsp_debug_output_allowed()) return;
  hwio_read32(0x007a0800);
  hwio_write32(0x007a0800, 1);
  tzbsp_abt_init();
}

int tzbsp_reset_timer_arm(int ms) {
  if (ms <= 0) tzbsp_err_fatal(TZBSP_ERR_RESET_TIMER_EXP);
  if (g_reset_timer != nullptr) {
    int r = tzbsp_sw_timer_stop(g_reset_timer);
    if (r != 0) return r;
    g_reset_timer = nullptr;
  }
  return tzbsp_sw_timer_start(static_cast<uint32_t>(ms), reset_timer_expired, nullptr,
                              &g_reset_timer);
}

int tzbsp_reset_timer_cancel(void) {
  if (g_reset_timer == nullptr) return 0;
  int r = tzbsp_sw_timer_stop(g_reset_timer);
  if (r == 0) g_reset_timer = nullptr;
  return r;
}

int tzbsp_fatal_noop_step(void) { return 0; }

}  // extern "C"
