/*
 * Keeps a sorted table of interrupt handlers, programs the interrupt controller to match it, and
 * runs the handlers when a FIQ arrives. Registration, removal and masking change the table and the
 * controller together under one lock, with interrupts masked on the CPU. A FIQ is acknowledged,
 * looked up, handled with the lock released, and then ended. The register layer in the second half
 * turns interrupt numbers into register addresses through the shared base addresses, so
 * tzbsp_int_init must have run before anything is registered. Distributor set-up happens once,
 * while the CPU interface and the banked interrupts are set up by each CPU for itself.
 */
#include "secure/kernel/interrupt.h"

#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

namespace {

// Distributor registers.
constexpr uint64_t kDCtlr = 0x000, kDTyper = 0x004, kDIidr = 0x008, kDReg20 = 0x020;
constexpr uint64_t kDReg24 = 0x024, kDGroup = 0x080, kDSetEnable = 0x100;
constexpr uint64_t kDClearEnable = 0x180, kDSetPending = 0x200, kDClearPending = 0x280;
constexpr uint64_t kDSetActive = 0x300, kDPriority = 0x400, kDTargets = 0x800;
constexpr uint64_t kDConfig = 0xc00, kDSgir = 0xf00;
// CPU interface registers.
constexpr uint64_t kCCtlr = 0x00, kCPmr = 0x04, kCBpr = 0x08, kCIar = 0x0c, kCEoir = 0x10;
constexpr uint64_t kCRpr = 0x14, kCHppir = 0x18;
// Redistributor wake register.
constexpr uint64_t kWake = 0x14, kRedistStride = 0x40000;
constexpr uint32_t kWakeSleep = 1u << 0, kWakeProcessorSleep = 1u << 1;
constexpr uint32_t kWakeChildrenAsleep = 1u << 2, kWakeQuiescent = 1u << 31;
// Bits that wake_update carries over from its read; it writes the others as zero.
constexpr uint32_t kWakeKept =
    kWakeQuiescent | kWakeChildrenAsleep | kWakeProcessorSleep | kWakeSleep;

// One bit, one byte and two bits per interrupt: 20 x 32, 160 x 4 and 40 x 16 all come to 640, so
// the sweeps over the whole controller cover ids 0 to 639.
constexpr uint32_t kGroupWords = 20, kPriorityWords = 160, kConfigWords = 40;
// The controller's interrupt ids are 0..1019 (1020-1023 are what the acknowledge
// reads when there is none). A larger number, which callers may take from applications,
// names no register of the distributor: the per-interrupt operations ignore it
// rather than address whatever lies past the distributor's frame.
constexpr uint32_t kMaxIntId = 1019;
constexpr uint32_t kEvtKernelIsr = 0x7000013;
constexpr uint32_t kPimemFatal = 360;

tzbsp_gic_bases g_bases;
tzbsp_spin_lock_t g_int_lock;
bool g_dist_ready;
bool g_gic_asleep;
// CPUs already added to the targets of the shared interrupts. It starts empty, so the boot CPU has
// to be added like the others.
uint32_t g_online_cpus;
tzbsp_fiq_routine g_fiq_routine;
tzbsp_irq_routine g_irq_routine;
void* g_fiq_frames[4];

// The mask keeps the number within the four-entry per-CPU arrays.
uint32_t cpu_num() { return tzbsp_cur_cpu_num() & 3; }

uint64_t dist(uint64_t off) { return g_bases.dist + off; }
uint64_t cpuif(uint64_t off) { return g_bases.cpu + off; }
uint64_t wake_reg(uint32_t frame) { return g_bases.redist + frame * kRedistStride + kWake; }
// A controller without redistributor frames (a redistributor base of 0) has
// no wake registers: its CPU interfaces need no sleep or wake handshake, and
// waiting on a status bit nothing drives would never end.
bool has_wake_regs() { return g_bases.redist != 0; }

bool is_id(uint32_t n) { return n <= kMaxIntId; }

// Writes without reading first: the set and clear registers act on the ones written and ignore
// zeros, so the neighbours in the word are untouched. Interrupt 61 is bit 29 of the word at offset
// 4.
void bit_set(uint64_t base, uint32_t n) {
  if (is_id(n)) hwio_write32(dist(base + 4 * (n / 32)), 1u << (n % 32));
}
bool bit_test(uint64_t base, uint32_t n) {
  return is_id(n) && ((hwio_read32(dist(base + 4 * (n / 32))) >> (n % 32)) & 1) != 0;
}

// Four interrupts share a word, so this is a read-modify-write, and changes to neighbours must not
// run at the same time. Interrupt 227 is the top byte (shift 24) of the word at offset 224.
void byte_write(uint64_t base, uint32_t n, uint32_t v) {
  if (!is_id(n)) return;
  uint64_t a = dist(base + (n & ~3u));
  uint32_t shift = 8 * (n & 3);
  uint32_t w = hwio_read32(a);
  hwio_write32(a, (w & ~(0xffu << shift)) | ((v & 0xff) << shift));
}
uint32_t byte_read(uint64_t base, uint32_t n) {
  if (!is_id(n)) return 0;
  return (hwio_read32(dist(base + (n & ~3u))) >> (8 * (n & 3))) & 0xff;
}

void wake_update(uint32_t frame, uint32_t bit, bool set) {
  uint32_t w = hwio_read32(wake_reg(frame)) & kWakeKept;
  hwio_write32(wake_reg(frame), set ? (w | bit) : (w & ~bit));
}
// The waits on the wake register have no time limit.
void wake_wait(uint32_t frame, uint32_t bit, bool value) {
  while (((hwio_read32(wake_reg(frame)) & bit) != 0) != value) {
  }
}

// Masks interrupts on this CPU and takes the table lock.
struct table_guard {
  uint32_t saved;
  // Interrupts go off before the lock is taken. A FIQ arriving while this CPU held the lock would
  // enter tzbsp_fiq_dispatch, which waits for the same lock and would never get it.
  table_guard() : saved(tzbsp_int_save_disable()) { tzbsp_spin_lock(&g_int_lock); }
  ~table_guard() {
    // Completes the controller writes before another CPU can take the lock and build on them.
    tzbsp_dsb();
    tzbsp_spin_unlock(&g_int_lock);
    tzbsp_int_restore(saved);
  }
};

// Only ever adds CPUs: a call with enable false leaves enabled_cpus as it was. CPU 2 contributes
// 0x04, while an all-CPU registration fills the whole byte.
void set_cpu_masks(tzbsp_int_entry& e, uint32_t flags, bool enable) {
  if (flags & TZBSP_INTF_ALL_CPUS) {
    e.registered_cpus = 0xff;
    if (enable) e.enabled_cpus = 0xff;
    return;
  }
  uint8_t me = static_cast<uint8_t>(1u << cpu_num());
  e.registered_cpus |= me;
  if (enable) e.enabled_cpus |= me;
}

uint32_t selector_of(uint32_t flags) {
  // Tested first, so it wins when both target flags are given.
  if (flags & TZBSP_INTF_TARGET_0) return 0;
  if (flags & TZBSP_INTF_ALL_CPUS) return TZBSP_INT_TARGET_CPUS_0_3;
  return TZBSP_INT_TARGET_SELF;
}

// The controller state to give back at unregistration, or null when the
// 12-byte record cannot be had.
tzbsp_int_saved_cfg* save_config(uint32_t n) {
  tzbsp_int_saved_cfg* s =
      static_cast<tzbsp_int_saved_cfg*>(tzbsp_malloc(sizeof(tzbsp_int_saved_cfg)));
  if (s == nullptr) return nullptr;
  // These reads must come before tzbsp_int_configure, which overwrites the same settings;
  // tzbsp_register_isr keeps that order.
  s->enabled = tzbsp_gic_is_enabled(n) ? 1 : 0;
  s->edge = tzbsp_gic_get_trigger(n) ? 1 : 0;
  s->secure = static_cast<uint8_t>(tzbsp_gic_get_group(n));
  s->priority = tzbsp_gic_get_priority(n);
  s->targets = tzbsp_gic_get_targets(n);
  return s;
}

void restore_config(uint32_t n, const tzbsp_int_saved_cfg& s) {
  tzbsp_gic_set_trigger(n, s.edge != 0);
  tzbsp_gic_set_group(n, s.secure);
  tzbsp_gic_set_priority(n, s.priority);
  tzbsp_gic_set_targets(n, s.targets);
  // The enable state comes last, so the interrupt cannot fire with half of its settings restored.
  if (s.enabled) {
    tzbsp_gic_enable(n);
  } else {
    tzbsp_gic_disable(n);
  }
}

// Sources whose FIQ means the device is about to reset.
bool is_fatal_class(uint32_t id) {
  static const uint32_t kIds[] = {61, 186, 187, 206, 225, 226, 229, 269, 357, 360};
  for (uint32_t f : kIds) {
    if (f == id) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// The first g_tzbsp_int_count entries are in ascending order of number, without duplicates; the
// lookup depends on that order.
tzbsp_int_entry g_tzbsp_int_table[TZBSP_INT_MAX];
uint32_t g_tzbsp_int_count;

// Clears memory only; the controller's registers keep their contents. With g_dist_ready false, the
// next tzbsp_int_init programs the distributor again. No CPU may hold the lock at this point, as
// it is zeroed too.
void tzbsp_int_reset_state(void) {
  memset(g_tzbsp_int_table, 0, sizeof(g_tzbsp_int_table));
  g_tzbsp_int_count = 0;
  memset(&g_bases, 0, sizeof(g_bases));
  memset(&g_int_lock, 0, sizeof(g_int_lock));
  g_dist_ready = false;
  g_gic_asleep = false;
  g_online_cpus = 0;
  g_fiq_routine = nullptr;
  g_irq_routine = nullptr;
  memset(g_fiq_frames, 0, sizeof(g_fiq_frames));
}

// Table lookup over the sorted entries.
int tzbsp_int_find(uint32_t number) {
  // Checks both ends of the range on each pass. The caller holds the table lock, since entries
  // move when others come or go. An empty table makes hi -1 and skips the loop.
  int lo = 0;
  int hi = static_cast<int>(g_tzbsp_int_count) - 1;
  while (hi >= lo) {
    if (g_tzbsp_int_table[lo].number == number) return lo;
    if (g_tzbsp_int_table[hi].number == number) return hi;
    // Both ends were just ruled out, so one of them can always step inwards, which guarantees an
    // end. Looking for 61 in {8, 14, 61, 227}: mid is 1, lo becomes 1 and hi becomes 2, and the
    // next pass finds 61 at hi.
    int mid = lo + (hi - lo) / 2;
    lo = g_tzbsp_int_table[mid].number <= number ? mid : lo + 1;
    hi = g_tzbsp_int_table[mid].number > number ? mid : hi - 1;
  }
  return -1;
}

// A selector that is neither of the two special values is a CPU number, so 0 gives the mask 0x1.
// The trigger, group, priority and targets are written before the enable, so the interrupt goes
// live fully configured. Priority 0 is the controller's highest.
void tzbsp_int_configure(uint32_t number, uint32_t selector, uint32_t flags, bool enable) {
  uint32_t mask;
  if (selector == TZBSP_INT_TARGET_SELF) {
    mask = 1u << cpu_num();
  } else if (selector == TZBSP_INT_TARGET_CPUS_0_3) {
    mask = 0xf;
  } else {
    mask = 1u << (selector & 31);
  }
  tzbsp_gic_set_trigger(number, (flags & TZBSP_INTF_EDGE) != 0);
  tzbsp_gic_set_group(number, 1);
  tzbsp_gic_set_priority(number, 0);
  tzbsp_gic_set_targets(number, mask);
  if (enable) {
    tzbsp_gic_enable(number);
  } else {
    tzbsp_gic_disable(number);
  }
}

int tzbsp_register_isr(uint32_t number, const char* name, tzbsp_isr_fn handler, void* context,
                       uint32_t flags, bool enable) {
  if (!is_id(number)) return -1;
  table_guard guard;
  uint32_t selector = selector_of(flags);
  int i = tzbsp_int_find(number);
  if (i >= 0) {
    tzbsp_int_entry& e = g_tzbsp_int_table[i];
    // A second save would record the kernel's own settings in place of those to give back later.
    if ((flags & TZBSP_INTF_SAVE_CFG) && e.saved != nullptr) return -1;
    if ((e.flags ^ flags) & TZBSP_INTF_CLASS) return -1;
    tzbsp_int_saved_cfg* saved = nullptr;
    if (flags & TZBSP_INTF_SAVE_CFG) {
      // Taken before the entry changes, so running out of memory leaves the existing registration
      // as it was.
      saved = save_config(number);
      if (saved == nullptr) return -1;
    }
    e.number = number;
    // Only the low 16 bits are kept: 0x40000001 is stored as 0x0001. The higher bits take effect
    // during this call alone.
    e.flags = static_cast<uint16_t>(flags);
    e.handler = handler;
    e.context = context;
    set_cpu_masks(e, flags, enable);
    if (saved != nullptr) e.saved = saved;
    if ((flags & TZBSP_INTF_NO_HW) == 0) tzbsp_int_configure(number, selector, flags, enable);
    return 0;
  }
  // Reached only for a new number; registering a known one again still works when the table is
  // full.
  if (g_tzbsp_int_count >= TZBSP_INT_MAX) return -1;
  tzbsp_int_saved_cfg* saved = nullptr;
  if (flags & TZBSP_INTF_SAVE_CFG) {
    saved = save_config(number);
    if (saved == nullptr) return -1;
  }
  // Finds the first entry with a larger number, to keep the table sorted: with {8, 15, 227},
  // interrupt 61 goes to index 2 and one entry moves up.
  uint32_t at = 0;
  while (at < g_tzbsp_int_count && g_tzbsp_int_table[at].number < number) ++at;
  memmove(&g_tzbsp_int_table[at + 1], &g_tzbsp_int_table[at],
          (g_tzbsp_int_count - at) * sizeof(tzbsp_int_entry));
  tzbsp_int_entry& e = g_tzbsp_int_table[at];
  e = {};
  e.number = number;
  e.flags = static_cast<uint16_t>(flags);
  e.handler = handler;
  e.context = context;
  set_cpu_masks(e, flags, enable);
  tzbsp_int_stats_register(number, name);
  e.saved = saved;
  if ((flags & TZBSP_INTF_NO_HW) == 0) tzbsp_int_configure(number, selector, flags, enable);
  ++g_tzbsp_int_count;
  return 0;
}

int tzbsp_unregister_isr(uint32_t number, uint32_t flags) {
  table_guard guard;
  int i = tzbsp_int_find(number);
  if (i < 0) return -1;
  tzbsp_int_entry& e = g_tzbsp_int_table[i];
  if ((e.flags ^ flags) & TZBSP_INTF_CLASS) return -1;
  // Turned off first, so that the interrupt is not raised again while its entry is taken apart.
  tzbsp_gic_disable(number);
  if (flags & TZBSP_INTF_NS_ON_UNREGISTER) tzbsp_gic_set_group(number, 0);
  if (flags & TZBSP_INTF_ALL_CPUS) {
    e.registered_cpus = 0;
    e.enabled_cpus = 0;
  } else {
    uint8_t me = static_cast<uint8_t>(1u << cpu_num());
    e.registered_cpus &= static_cast<uint8_t>(~me);
    e.enabled_cpus &= static_cast<uint8_t>(~me);
  }
  // The entry lives until its last CPU leaves: with CPUs 0 and 1 registered (0x3), a call on CPU 1
  // leaves 0x1 and the handler stays. An all-CPU call empties the byte at once.
  if (e.registered_cpus == 0) {
    // Copied out because clearing the entry also clears the pointer. The restored group replaces
    // the one that TZBSP_INTF_NS_ON_UNREGISTER has just set.
    tzbsp_int_saved_cfg* saved = e.saved;
    e = {};
    if (saved != nullptr) {
      restore_config(number, *saved);
      tzbsp_free(saved);
    }
    // After the move, e refers to the entry that followed, so it must not be used any more. The
    // slot left over at the end is zeroed.
    memmove(&g_tzbsp_int_table[i], &g_tzbsp_int_table[i + 1],
            (g_tzbsp_int_count - i - 1) * sizeof(tzbsp_int_entry));
    --g_tzbsp_int_count;
    g_tzbsp_int_table[g_tzbsp_int_count] = {};
  }
  tzbsp_int_stats_release(number);
  return 0;
}

void tzbsp_int_mask(uint32_t number) {
  table_guard guard;
  int i = tzbsp_int_find(number);
  // Only the bookkeeping needs an entry; the controller is told to disable the interrupt even when
  // nothing is registered for it.
  if (i >= 0) g_tzbsp_int_table[i].enabled_cpus &= static_cast<uint8_t>(~(1u << cpu_num()));
  tzbsp_gic_disable(number);
}

void tzbsp_int_unmask(uint32_t number) {
  table_guard guard;
  int i = tzbsp_int_find(number);
  if (i >= 0) g_tzbsp_int_table[i].enabled_cpus |= static_cast<uint8_t>(1u << cpu_num());
  tzbsp_gic_enable(number);
}

int tzbsp_int_reconfig(uint32_t number, uint32_t selector, uint32_t flags, bool enable) {
  table_guard guard;
  int i = tzbsp_int_find(number);
  if (i < 0) return -1;
  // Touches the controller and the CPU masks only: the handler, its context and the stored flags
  // stay as registered.
  tzbsp_int_configure(number, selector, flags, enable);
  set_cpu_masks(g_tzbsp_int_table[i], flags, enable);
  return 0;
}

int tzbsp_int_init(void) {
  // The distributor is shared by all CPUs, so only the first caller programs it; everything below
  // this block repeats on each CPU.
  if (!g_dist_ready) {
    tzbsp_set_fiq_routine(tzbsp_fiq_handler);
    tzbsp_gic_bases bases = {tzbsp_layout::kGicDistBase, tzbsp_layout::kGicCpuIfBase, 0, 0,
                             tzbsp_layout::kGicRedistBase};
    // Comes before the other controller calls, which all compute their addresses from these bases.
    tzbsp_gic_set_bases(&bases);
    // Starts with every covered interrupt non-secure; registration then moves single ones to the
    // secure group. Priority 0x80 ranks them below the secure ones at 0.
    tzbsp_gic_set_all_groups(0);
    tzbsp_gic_set_all_priorities(0x80);
    tzbsp_gic_set_reg20(0);
    tzbsp_gic_dist_enable_grp0();
    g_dist_ready = true;
  }
  // The CPU's interface is brought out of sleep before its registers are programmed.
  tzbsp_gic_cpu_wake(cpu_num());
  // Interrupts 0 to 31 are banked, one copy per CPU, so each CPU sets up its own. The
  // software-generated interrupts 8 to 15 become secure at the highest priority.
  for (uint32_t n = 0; n < 32; ++n) {
    bool secure = n >= 8 && n <= 15;
    tzbsp_gic_set_group(n, secure ? 1 : 0);
    tzbsp_gic_set_priority(n, secure ? 0 : 0x80);
  }
  tzbsp_gicc_set_cbpr(0);
  tzbsp_gicc_set_bpr(0);
  tzbsp_gicc_set_ack_ctl(0);
  // Makes the interface signal group 0, the secure group, as FIQ rather than IRQ.
  tzbsp_gicc_set_fiq_en(1);
  // Lets through priorities numerically below 0xfe, which takes in both 0 and 0x80.
  tzbsp_gicc_set_pmr(0xfe);
  // Group 0 is switched on last, once the interface is configured. Group 1 is left alone here;
  // tzbsp_int_cpu_init enables it.
  tzbsp_gicc_enable_grp0();
  return 0;
}

void tzbsp_int_cpu_init(void) {
  tzbsp_gicc_enable_grp0();
  tzbsp_gicc_enable_grp1();
}

// Being interrupted is the whole effect. The null result becomes the entry's next context, as for
// any handler.
void* tzbsp_wake_ipi_isr(void* context) {
  (void)context;
  return nullptr;
}

int tzbsp_int_register_kernel_isrs(void) {
  struct row {
    const char* name;
    uint32_t number;
    uint32_t flags;
    bool enable;
    tzbsp_isr_fn handler;
    void* context;
    // Set for software-generated interrupts that every CPU takes: their enable bits are banked, so
    // one CPU's registration does not enable them elsewhere. The other rows are registered by CPU
    // 0 alone.
    bool every_cpu;
    int condition;  // 1: skipped when the debug fuse check holds, 2: when secboot debug is on
  };
  const row kRows[] = {
      {"SPI XPU Sec", 227, 0, true, tzbsp_xpu_isr, tzbsp_xpu_isr_record(true), false, 0},
      {"SPI XPU NonSec", 228, 0, true, tzbsp_xpu_isr, tzbsp_xpu_isr_record(false), false, 0},
      {"SPI WDOG NS Bite", 61, 0x40000000, true, tzbsp_ns_wdog_bite_isr, nullptr, false, 0},
      {"SGI Reset", 15, 0x1, true, tzbsp_sgi_reset_isr, nullptr, true, 0},
      {"SGI Notify", 14, 0x20000001, false, tzbsp_notify_isr, nullptr, false, 0},
      {"CPU Wake up IPI", 8, 0x1, true, tzbsp_wake_ipi_isr, nullptr, true, 0},
      {"SPI RPM WDOG Bite", 269, 0x40000001, true, tzbsp_rpm_err_isr, reinterpret_cast<void*>(4),
       false, 0},
      {"SPI RPM Error Ind", 206, 0x40000001, true, tzbsp_rpm_err_isr, reinterpret_cast<void*>(5),
       false, 0},
      {"SPI PIMEM Fatal", 360, 0x1, true, tzbsp_pimem_fatal_isr, nullptr, false, 1},
      {"SPI PIMEM Non Fatal", 357, 0x1, true, tzbsp_pimem_nonfatal_isr, nullptr, false, 1},
      {"UFS ICE Interrupt", 289, 0x40000000, true, tzbsp_ice_isr, tzbsp_ice_isr_record(false),
       false, 2},
      {"EMMC ICE Interrupt", 492, 0x40000000, true, tzbsp_ice_isr, tzbsp_ice_isr_record(true),
       false, 2},
  };
  bool cpu0 = cpu_num() == 0;
  bool pimem = !tzbsp_debug_fuse_check();
  bool ice = !tzbsp_secboot_debug_on();
  int rc = 0;
  for (const row& r : kRows) {
    if (!cpu0 && !r.every_cpu) continue;
    if (r.condition == 1 && !pimem) continue;
    if (r.condition == 2 && !ice) continue;
    // Both registers are cleared before the interrupt is enabled, and only once the row has passed
    // the checks above.
    if (r.number == 289) {
      hwio_write32(0x00632054, 0);
      hwio_write32(0x07445054, 0);
    }
    if (tzbsp_register_isr(r.number, r.name, r.handler, r.context, r.flags, r.enable) != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvtKernelIsr});
      rc = -1;
    }
  }
  return rc;
}

void tzbsp_int_cpu_online(uint32_t cpu, bool online) {
  table_guard guard;
  uint32_t bit = 1u << (cpu & 31);
  if (online && (g_online_cpus & bit)) return;
  // Refuses to remove the last of CPUs 0 to 3, which would leave shared interrupts without a
  // target. With 0x5 online, CPU 2 may go because CPU 0 remains; after that CPU 0 may not.
  if (!online && (g_online_cpus & 0xf & ~bit) == 0) return;
  for (uint32_t i = 0; i < g_tzbsp_int_count; ++i) {
    uint32_t n = g_tzbsp_int_table[i].number;
    // The banked interrupts belong to one CPU each and have no target list to edit.
    if (n < 32) continue;
    uint32_t t = tzbsp_gic_get_targets(n);
    // Other CPUs' bits are kept: targets 0x1 become 0x5 when CPU 2 joins.
    tzbsp_gic_set_targets(n, online ? (t | bit) : (t & ~bit));
  }
  g_online_cpus = online ? (g_online_cpus | bit) : (g_online_cpus & ~bit);
}

namespace {
// The interrupt controller's target lists hold 8 CPUs.
constexpr uint32_t kTargetCpus = 8;

uint32_t cpu_of_affinity(uint64_t affinity) {
  // CPU number = affinity 0 + CPUs per cluster x affinity 1, as for the
  // current CPU (on the chip's MPIDRs 0x000, 0x001, 0x100 and 0x101 that is
  // bit 0 plus a cluster's CPUs for bit 8; the board numbers its four CPUs in
  // affinity 0 alone).
  return static_cast<uint32_t>((affinity & 0xff) +
                               ((affinity >> 8) & 0xff) * tzbsp_cpus_per_cluster());
}
}  // namespace

void tzbsp_int_cpu_online_mpidr(uint64_t affinity, bool online) {
  uint32_t cpu = cpu_of_affinity(affinity);
  // A target list is one byte, so CPU 8 and up have no bit in it. With two CPUs per cluster,
  // affinity 0x101 gives 1 + 1 x 2 = 3.
  if (cpu < kTargetCpus) tzbsp_int_cpu_online(cpu, online);
}

void tzbsp_send_sgi_mpidr(uint32_t sgi, uint64_t affinity) {
  // An affinity that names no CPU of the target list is sent to none.
  uint32_t cpu = cpu_of_affinity(affinity);
  if (cpu < kTargetCpus) tzbsp_gic_send_sgi(sgi, 1, 1u << cpu);
}

void tzbsp_int_power_state(uint32_t cpu, uint32_t mode, bool entering) {
  if (entering) {
    // The CPU's interface sleeps before the controller does, and on the way back the controller
    // wakes first.
    tzbsp_gic_cpu_sleep(cpu);
    if (mode == 2) {
      tzbsp_gic_sleep();
      g_gic_asleep = true;
    }
    return;
  }
  // The flag lets the first CPU to return wake the controller; those after it wake only their own
  // interface.
  if (g_gic_asleep) {
    tzbsp_gic_wake();
    g_gic_asleep = false;
  }
  tzbsp_gic_cpu_wake(cpu);
}

void tzbsp_set_fiq_routine(tzbsp_fiq_routine routine) { g_fiq_routine = routine; }
void tzbsp_set_irq_routine(tzbsp_irq_routine routine) { g_irq_routine = routine; }

void tzbsp_fiq_entry(void* frame) {
  uint32_t cpu = cpu_num();
  // Stored before the routine runs, so that handlers can read the interrupted state through
  // tzbsp_fiq_frame.
  g_fiq_frames[cpu] = frame;
  if (g_fiq_routine != nullptr) g_fiq_routine();
  volatile uint8_t* interrupted = tzbsp_smc_servicing_byte(cpu);
  // Moves only from 1 to 2, after the routine has returned; other values stay as they are.
  if (*interrupted == 1) *interrupted = 2;
}

void tzbsp_fiq_handler(void) {
  uint32_t source = 0;
  uint32_t id = tzbsp_gicc_ack(&source);
  // 1021-1023: nothing was pending; the acknowledge is still ended, no handler runs.
  if (id > 1020) {
    tzbsp_gicc_eoi(id, source);
    return;
  }
  if (is_fatal_class(id)) {
    // Done before the dispatch, because the handler of such an interrupt may not return.
    tzbsp_trace_flush();
    tzbsp_oem_set_reset_reason(id);
  }
  tzbsp_fiq_dispatch(id);
  // The end needs the same id and source CPU that the acknowledge gave, since a software-generated
  // interrupt is tracked per sender.
  tzbsp_gicc_eoi(id, source);
}

int tzbsp_fiq_dispatch(uint32_t id) {
  tzbsp_spin_lock(&g_int_lock);
  int i = tzbsp_int_find(id);
  if (i < 0) {
    tzbsp_spin_unlock(&g_int_lock);
    tzbsp_log(TZBSP_LOG_APP, "isr: Stray FIQ: %u", uint64_t{id});
    return 0;
  }
  if (id != kPimemFatal) tzbsp_int_stats_count(id);
  // Handler and context are copied under the lock and used after its release, so a handler can
  // register, mask or remove interrupts without waiting for itself.
  tzbsp_isr_fn handler = g_tzbsp_int_table[i].handler;
  void* context = g_tzbsp_int_table[i].context;
  tzbsp_spin_unlock(&g_int_lock);
  // Without a handler the context passes through unchanged.
  void* result = handler != nullptr ? handler(context) : context;
  tzbsp_spin_lock(&g_int_lock);
  // The handler may have unregistered its own interrupt.
  i = tzbsp_int_find(id);
  // The result is the context for the next occurrence, so a handler must return the pointer it
  // wants to see again. The index is looked up afresh because entries shift as others come and go.
  if (i >= 0) g_tzbsp_int_table[i].context = result;
  tzbsp_spin_unlock(&g_int_lock);
  return 0;
}

void tzbsp_irq_entry(void) {
  if (g_irq_routine != nullptr) g_irq_routine();
  // The floating-point save has to come before the suspend call, which gives the CPU to the
  // monitor.
  tzbsp_fp_save_running();
  tzbsp_mon_call(TZBSP_MON_SUSPEND);
}

// The most recent FIQ's frame on that CPU, or null if it has taken none; the pointer is not
// cleared when the FIQ ends.
const uint8_t* tzbsp_fiq_frame(uint32_t cpu) {
  return static_cast<const uint8_t*>(g_fiq_frames[cpu & 3]);
}

void tzbsp_sgi_send(uint32_t sgi, uint32_t target_list, bool secure) {
  // Cutting the list to 8 bits keeps callers from reaching the broadcast options in bits 28 and 29
  // of the filter.
  tzbsp_gic_send_sgi(sgi, secure ? 1 : 0, target_list & 0xff);
}

uint32_t tzbsp_gic_highest_pending(void) { return tzbsp_gicc_highest_pending(nullptr); }
void tzbsp_gic_set_ack_ctl(bool on) { tzbsp_gicc_set_ack_ctl(on ? 1 : 0); }

// Register layer.

void tzbsp_gic_set_bases(const tzbsp_gic_bases* bases) {
  if (bases != nullptr) g_bases = *bases;
}

void tzbsp_gic_reset(void) {
  // Distributor and CPU interface are switched off before the tables behind them are cleared.
  hwio_write32(dist(kDCtlr), 0);
  hwio_write32(dist(kDReg24), 0);
  hwio_write32(cpuif(kCCtlr), 0);
  hwio_write32(cpuif(kCPmr), 0);
  hwio_write32(cpuif(kCBpr), 0);
  for (uint32_t i = 0; i < kGroupWords; ++i) {
    hwio_write32(dist(kDGroup + 4 * i), 0);
    hwio_write32(dist(kDClearEnable + 4 * i), 0xffffffff);
    hwio_write32(dist(kDClearPending + 4 * i), 0xffffffff);
  }
  for (uint32_t i = 0; i < kPriorityWords; ++i) {
    hwio_write32(dist(kDPriority + 4 * i), 0);
    hwio_write32(dist(kDTargets + 4 * i), 0);
  }
  for (uint32_t i = 0; i < kConfigWords; ++i) hwio_write32(dist(kDConfig + 4 * i), 0);
}

void tzbsp_gic_dist_enable_grp0(void) { hwio_set32(dist(kDCtlr), 1); }
void tzbsp_gic_dist_disable_grp0(void) { hwio_clear32(dist(kDCtlr), 1); }
void tzbsp_gic_dist_enable_grp1(void) { hwio_set32(dist(kDCtlr), 2); }
void tzbsp_gic_dist_disable_grp1(void) { hwio_clear32(dist(kDCtlr), 2); }

// Takes 1 for secure, which is the opposite of the register: a clear bit means group 0. Any other
// value makes the interrupt non-secure.
void tzbsp_gic_set_group(uint32_t n, uint32_t secure) {
  if (!is_id(n)) return;
  uint64_t a = dist(kDGroup + 4 * (n / 32));
  if (secure == 1) {
    hwio_clear32(a, 1u << (n % 32));
  } else {
    hwio_set32(a, 1u << (n % 32));
  }
}

uint32_t tzbsp_gic_get_group(uint32_t n) { return bit_test(kDGroup, n) ? 0 : 1; }

void tzbsp_gic_set_all_groups(uint32_t secure) {
  for (uint32_t i = 0; i < kGroupWords; ++i) {
    hwio_write32(dist(kDGroup + 4 * i), secure == 1 ? 0 : 0xffffffff);
  }
}

void tzbsp_gic_enable(uint32_t n) { bit_set(kDSetEnable, n); }
void tzbsp_gic_disable(uint32_t n) { bit_set(kDClearEnable, n); }
bool tzbsp_gic_is_enabled(uint32_t n) { return bit_test(kDSetEnable, n); }
void tzbsp_gic_set_pending(uint32_t n) { bit_set(kDSetPending, n); }
void tzbsp_gic_clear_pending(uint32_t n) { bit_set(kDClearPending, n); }
bool tzbsp_gic_is_pending(uint32_t n) { return bit_test(kDSetPending, n); }
bool tzbsp_gic_is_active(uint32_t n) { return bit_test(kDSetActive, n); }

void tzbsp_gic_set_priority(uint32_t n, uint32_t priority) { byte_write(kDPriority, n, priority); }
uint32_t tzbsp_gic_get_priority(uint32_t n) { return byte_read(kDPriority, n); }
void tzbsp_gic_set_all_priorities(uint32_t priority) {
  // Repeats the byte across the word, so 0x80 becomes 0x80808080 and sets four interrupts at once.
  uint32_t w = (priority & 0xff) * 0x01010101u;
  for (uint32_t i = 0; i < kPriorityWords; ++i) hwio_write32(dist(kDPriority + 4 * i), w);
}

void tzbsp_gic_set_targets(uint32_t n, uint32_t mask) { byte_write(kDTargets, n, mask); }
uint32_t tzbsp_gic_get_targets(uint32_t n) { return byte_read(kDTargets, n); }

void tzbsp_gic_set_trigger(uint32_t n, bool edge) {
  if (!is_id(n)) return;
  bool was_enabled = tzbsp_gic_is_enabled(n);
  // The trigger type must not change while the interrupt is enabled, so it is switched off for the
  // change and back on only if it was on.
  if (was_enabled) tzbsp_gic_disable(n);
  uint64_t a = dist(kDConfig + 4 * (n / 16));
  // Each interrupt has two bits and the upper one selects edge. Interrupt 227 is bit 7 of word 14,
  // at offset 0xc38.
  uint32_t bit = 1u << (2 * (n % 16) + 1);
  if (edge) {
    hwio_set32(a, bit);
  } else {
    hwio_clear32(a, bit);
  }
  if (was_enabled) tzbsp_gic_enable(n);
}

bool tzbsp_gic_get_trigger(uint32_t n) {
  if (!is_id(n)) return false;
  return (hwio_read32(dist(kDConfig + 4 * (n / 16))) >> (2 * (n % 16) + 1)) & 1;
}

void tzbsp_gic_send_sgi(uint32_t id, uint32_t secure, uint32_t filter) {
  if (id > 15) return;
  // Bit 15 sends the interrupt as a non-secure one. Secure interrupt 15 to CPU 1 alone (filter
  // 0x2) is written as 0x0002000f.
  uint32_t v = id | (secure == 0 ? 1u << 15 : 0);
  bool all_but_self = (filter >> 28) & 1;
  bool self_only = (filter >> 29) & 1;
  // Both options together mean everyone, written as a full list of eight CPUs.
  if (all_but_self && self_only) {
    v |= 0xffu << 16;
  } else if (all_but_self) {
    v |= 0x01000000;
  } else if (self_only) {
    v |= 0x02000000;
  } else {
    v |= (filter & 0xff) << 16;
  }
  hwio_write32(dist(kDSgir), v);
}

void tzbsp_gic_sleep(void) {
  if (!has_wake_regs()) return;
  // The sleep bit for the whole controller is driven through frame 0, while the per-CPU calls use
  // the frame of their own CPU.
  wake_update(0, kWakeSleep, true);
  wake_wait(0, kWakeQuiescent, true);
}
void tzbsp_gic_wake(void) {
  if (!has_wake_regs()) return;
  wake_update(0, kWakeSleep, false);
  wake_wait(0, kWakeQuiescent, false);
}
void tzbsp_gic_cpu_sleep(uint32_t cpu) {
  if (!has_wake_regs()) return;
  wake_update(cpu, kWakeProcessorSleep, true);
  wake_wait(cpu, kWakeChildrenAsleep, true);
}
void tzbsp_gic_cpu_wake(uint32_t cpu) {
  if (!has_wake_regs()) return;
  wake_update(cpu, kWakeProcessorSleep, false);
  wake_wait(cpu, kWakeChildrenAsleep, false);
}

namespace {
// Keeps the five low control bits and writes the rest as zero. The register is banked, so a CPU
// changes only its own copy and no lock is needed.
void cpu_ctl_bit(uint32_t bit, bool set) {
  uint32_t v = hwio_read32(cpuif(kCCtlr)) & 0x1f;
  hwio_write32(cpuif(kCCtlr), set ? (v | bit) : (v & ~bit));
}
}  // namespace

void tzbsp_gicc_enable_grp0(void) { cpu_ctl_bit(1u << 0, true); }
void tzbsp_gicc_disable_grp0(void) { cpu_ctl_bit(1u << 0, false); }
void tzbsp_gicc_enable_grp1(void) { cpu_ctl_bit(1u << 1, true); }
void tzbsp_gicc_disable_grp1(void) { cpu_ctl_bit(1u << 1, false); }
void tzbsp_gicc_set_fiq_en(uint32_t v) {
  // Values above 1 are ignored here, whereas tzbsp_gicc_set_ack_ctl takes any non-zero value as
  // on.
  if (v <= 1) cpu_ctl_bit(1u << 3, v == 1);
}
void tzbsp_gicc_set_ack_ctl(uint32_t v) { cpu_ctl_bit(1u << 2, v != 0); }
void tzbsp_gicc_set_cbpr(uint32_t v) {
  if (v <= 1) cpu_ctl_bit(1u << 4, v == 1);
}
void tzbsp_gicc_set_pmr(uint32_t v) {
  (void)hwio_read32(cpuif(kCPmr));
  hwio_write32(cpuif(kCPmr), v & 0xff);
}
void tzbsp_gicc_set_bpr(uint32_t v) { hwio_write32(cpuif(kCBpr), v); }

void tzbsp_gic_set_reg20(uint32_t v) {
  (void)hwio_read32(dist(kDReg20));
  (void)hwio_read32(dist(kDReg20));
  // The sense is inverted: 1 writes 0 and everything else writes 1, so the call with 0 in
  // tzbsp_int_init sets the register to 1.
  hwio_write32(dist(kDReg20), v != 1 ? 1 : 0);
}

uint32_t tzbsp_gicc_ack(uint32_t* source_cpu) {
  // The read itself acknowledges the interrupt, so each one must be matched by tzbsp_gicc_eoi. A
  // value of 0x40f is interrupt 15 sent by CPU 1.
  uint32_t v = hwio_read32(cpuif(kCIar));
  tzbsp_dsb();
  if (source_cpu != nullptr) *source_cpu = (v >> 10) & 7;
  return v & 0x3ff;
}

void tzbsp_gicc_eoi(uint32_t id, uint32_t cpu) {
  hwio_write32(cpuif(kCEoir), ((cpu << 10) & 0x1c00) | (id & 0x3ff));
  tzbsp_dsb();
}

uint32_t tzbsp_gicc_highest_pending(uint32_t* source_cpu) {
  // Unlike the acknowledge register, reading this one leaves the interrupt pending.
  uint32_t v = hwio_read32(cpuif(kCHppir));
  if (source_cpu != nullptr) *source_cpu = (v >> 10) & 7;
  return v & 0x3ff;
}

uint32_t tzbsp_gicc_running_priority(void) { return hwio_read32(cpuif(kCRpr)) & 0xff; }

bool tzbsp_gic_is_sgi(uint32_t n) { return n < 16; }
bool tzbsp_gic_is_ppi(uint32_t n) { return n >= 16 && n < 32; }
bool tzbsp_gic_is_spi(uint32_t n) { return n >= 32 && n <= 1020; }

void tzbsp_gic_info(tzbsp_gic_info_t* out) {
  if (out == nullptr) return;
  uint32_t iidr = hwio_read32(dist(kDIidr));
  uint32_t typer = hwio_read32(dist(kDTyper));
  // The field counts blocks of 32 less one: 8 gives 288 lines, and the largest value, 31, gives
  // 1024, which is reported as 1020.
  uint32_t lines = 32 * ((typer & 0x1f) + 1);
  *out = {(iidr >> 12) & 0xf,     iidr & 0xfff,      (typer >> 11) & 0x1f,
          ((typer >> 5) & 7) + 1, (typer >> 10) & 1, lines < 1020 ? lines : 1020};
}

}  // extern "C"
