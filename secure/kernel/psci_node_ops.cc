// Node operations of the CPU, cluster and L3 nodes: the power-controller
// sequences of the application processor subsystem and the routing of the
// secure-watchdog bark interrupt to a CPU that stays on.
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/psci_platform.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/watchdog.h"

extern "C" {
// Bit n is set while CPU n is a target of the bark interrupt. The two _locked helpers change this
// mask and the interrupt controller's target list together, so both must run under g_wdog_lock.
uint32_t g_tzbsp_psci_wdog_mask;
// Entries to CPU state 4, counted per CPU by cpu_prepare. cpu_abort takes its count back, so an
// abandoned entry shows neither here nor in the exit counts.
uint32_t g_tzbsp_psci_deep_prepares[4];
uint32_t g_tzbsp_psci_deep_exits[4];
}

namespace {

constexpr uint64_t kL3Base = 0x9A00000;

tzbsp_spin_lock_t g_wdog_lock;

const psci_platform_ops& ops() { return g_tzbsp_psci_ops; }

uint32_t cpu_of(uint64_t mpidr) {
  // Two CPUs per cluster: MPIDR 0x101 gives 1 + 1 * 2 = 3. Bits above affinity 1 are ignored.
  uint32_t idx = static_cast<uint32_t>((mpidr & 0xff) + ((mpidr >> 8) & 0xff) * 2);
  // No such CPU can be running this.
  if (idx > 3) tzbsp_loop_forever();
  return idx;
}

void write(uint64_t reg, uint32_t value) { hwio_write32(reg, value); }
uint32_t read(uint64_t reg) { return hwio_read32(reg); }
// Takes a bit number, not a mask, and spins without a time limit until that bit reads 1.
void wait_bit(uint64_t reg, uint32_t bit) {
  while ((read(reg) & (1u << bit)) == 0) {
  }
}

// Secure-watchdog routing, under the SecWDT lock.
void wdog_add_locked(uint32_t cpu) {
  // Abort, exit and on-finish can each add a CPU that is still routed; the repeat ends here
  // without touching the interrupt controller.
  if (g_tzbsp_psci_wdog_mask & (1u << cpu)) return;
  // The new target list is built from the current one so that the other CPUs' bits survive, which
  // holds only while the lock keeps a second CPU from doing the same.
  tzbsp_gic_set_targets(
      TZBSP_WDOG_BARK_IRQ,
      static_cast<uint8_t>(tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ) | (1u << cpu)));
  g_tzbsp_psci_wdog_mask |= 1u << cpu;
}

void wdog_remove_locked(uint32_t cpu) {
  tzbsp_gic_set_targets(
      TZBSP_WDOG_BARK_IRQ,
      static_cast<uint8_t>(tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ) & ~(1u << cpu)));
  g_tzbsp_psci_wdog_mask &= ~(1u << cpu);
}

void wdog_add(uint32_t cpu) {
  ops().lock_acquire(&g_wdog_lock);
  wdog_add_locked(cpu);
  ops().lock_release(&g_wdog_lock);
}

void wdog_remove(psci_node* node) {
  uint32_t cpu = cpu_of(node->mpidr);
  ops().lock_acquire(&g_wdog_lock);
  // Two targets or more (without the compiler's bit-count helper, which is
  // built with SIMD instructions the kernel must not use).
  if ((g_tzbsp_psci_wdog_mask & (g_tzbsp_psci_wdog_mask - 1)) != 0) {
    // Mask 0b0110 & 0b0101 leaves 0b0100, so another CPU still takes the interrupt and this one
    // can just leave. A single target, 0b0100 & 0b0011, gives 0 and takes the other branch.
    wdog_remove_locked(cpu);
  } else if (node->state == PSCI_NODE_OFF) {
    // The last target hands the interrupt to a CPU that stays on, if any,
    // and stops being one even without such a CPU: kept, it would stay a
    // target beside the next CPU to come on, and that CPU's suspend would
    // leave the interrupt with an off CPU alone. A lone suspending CPU
    // keeps it.
    uint32_t count = 0;
    psci_node* nodes = tzbsp_psci_platform_nodes_view(&count);
    for (uint32_t i = 0; i < count; ++i) {
      if (nodes[i].is_cpu && &nodes[i] != node && nodes[i].state == PSCI_NODE_ON) {
        // Added before the removal below, so the interrupt has a target throughout the handover.
        wdog_add_locked(cpu_of(nodes[i].mpidr));
        break;
      }
    }
    wdog_remove_locked(cpu);
  }
  ops().lock_release(&g_wdog_lock);
}

const psci_power_state* off_state(psci_node* n) { return &n->states[n->off_index]; }

// CPU nodes.
int cpu_exit(psci_node* n, uint32_t ctx, const psci_power_state* s);

int cpu_init(psci_node* n) {
  // The CPU running this code is skipped. The others get bit 23 of register 0x08 set, and
  // cpu_on_finish clears it when they first come up.
  if ((n->mpidr & 0xffff) != (ops().cur_mpidr() & 0xffff)) {
    write(n->reg_base + 0x08, (read(n->reg_base + 0x08) & 0x817FFFFF) | 0x00800000);
  }
  return 0;
}

int cpu_on(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  (void)mpidr;
  uint64_t b = n->reg_base;
  // A CPU that has already been powered up once needs only an interrupt to wake it. In the freeze
  // context bit 0 of register 0x68, cleared by cpu_prepare, is set again as well.
  if (!(n->flags & PSCI_NODE_NOT_POWERED)) {
    ops().send_sgi(8, n->mpidr);
    if (ctx == PSCI_CTX_FREEZE) write(b + 0x68, (read(b + 0x68) & 6) | 1);
    return 0;
  }
  // Bit 1 of register 0x68 is held at 1 through the whole power-up sequence and dropped only by
  // the last write, once the writes to the first register are complete.
  write(b + 0x68, (read(b + 0x68) & 5) | 2);
  tzbsp_busywait_us(1);
  uint64_t cluster = n->parent->reg_base;
  // The CPU's own sequence must wait until bits 4 and 5 of the cluster's register 0x50 are both
  // clear. The parent link must be set by now, as it is used without a check.
  while (read(cluster + 0x50) & 0x30) {
  }
  write(b, 0x55);
  wait_bit(b + 0x40, 14);
  write(b, 0x45);
  wait_bit(b + 0x38, 14);
  tzbsp_busywait_us(2);
  write(b, 4);
  tzbsp_busywait_us(1);
  write(b, 0);
  write(b, 0x100);
  write(b + 0x68, read(b + 0x68) & 5);
  return 0;
}

int cpu_on_finish(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  (void)ctx;
  (void)mpidr;
  wdog_add(cpu_of(n->mpidr));
  // The first start has no low-power state to leave, so it only clears the start bits and the
  // CPU's bit in the cluster record. The flag must therefore still be set when this runs.
  if (n->flags & PSCI_NODE_NOT_POWERED) {
    write(n->reg_base + 0x08, read(n->reg_base + 0x08) & ~(0xFFu << 23));
    tzbsp_psci_cluster_mark_started(n->parent ? n->parent->child_index : 0, n->child_index);
    return 0;
  }
  // For a CPU the off state is table entry 4 with id 4, so coming back from off also counts as a
  // deep exit.
  return cpu_exit(n, PSCI_CTX_OFF, off_state(n));
}

int cpu_prepare(psci_node* n, uint32_t ctx, const psci_power_state* s, uint64_t mpidr) {
  (void)mpidr;
  switch (s->id) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 10:
      break;
    case 4:
      // Only states 4 and 5 give up the bark interrupt; in the states above the CPU remains a
      // target.
      wdog_remove(n);
      ++g_tzbsp_psci_deep_prepares[cpu_of(n->mpidr)];
      break;
    case 5:
      wdog_remove(n);
      break;
    default:
      // An unknown id leaves before the routing or any register has changed, so there is nothing
      // to abort.
      return -2;
  }
  if (ctx == PSCI_CTX_FREEZE) write(n->reg_base + 0x68, read(n->reg_base + 0x68) & 6);
  return 0;
}

// Undoes cpu_prepare for the same state and context: routing, entry count and freeze bit. A null
// state undoes the freeze bit alone.
int cpu_abort(psci_node* n, uint32_t ctx, const psci_power_state* s) {
  if (s != nullptr && s->id == 5) wdog_add(cpu_of(n->mpidr));
  if (s != nullptr && s->id == 4) {
    wdog_add(cpu_of(n->mpidr));
    --g_tzbsp_psci_deep_prepares[cpu_of(n->mpidr)];
  }
  if (ctx == PSCI_CTX_FREEZE) write(n->reg_base + 0x68, (read(n->reg_base + 0x68) & 6) | 1);
  return 0;
}

int cpu_exit(psci_node* n, uint32_t ctx, const psci_power_state* s) {
  if (s != nullptr && s->id == 5) wdog_add(cpu_of(n->mpidr));
  if (s != nullptr && s->id == 4) {
    if (tzbsp_psci_hw_version(nullptr) == 3) {
      // Writes the register back with the value just read. The counter reset bits of PMCR_EL0 read
      // as zero, so this does not reset the counters.
      sysreg_write(SYSREG_PMCR_EL0, sysreg_read(SYSREG_PMCR_EL0));
    }
    wdog_add(cpu_of(n->mpidr));
    ++g_tzbsp_psci_deep_exits[cpu_of(n->mpidr)];
  }
  if (ctx == PSCI_CTX_FREEZE) {
    ops().log(0, "PSCI: unconfig_lpm for freeze (%llx)", n->mpidr);
    write(n->reg_base + 0x68, (read(n->reg_base + 0x68) & 6) | 1);
  }
  return 0;
}

// Cluster nodes.
int cluster_exit(psci_node* n, uint32_t ctx, const psci_power_state* s);

int cluster_init(psci_node* n) {
  uint32_t v = tzbsp_psci_hw_version(nullptr);
  uint32_t w = 0;
  if (v == 1 || v == 3) {
    for (uint32_t i = 0; i < n->state_count; ++i) {
      // Bit 13 is what tzbsp_psci_cluster_pre_wfi tests to do the last-CPU work. It is set in the
      // node's own copy of the states, so the constant table stays unchanged.
      if (n->states[i].id == 3 || n->states[i].id == 4) n->states[i].enter_flags |= 1u << 13;
    }
    w = 0xF1F0E471;
  } else if (v == 2) {
    for (uint32_t i = 0; i < n->state_count; ++i) {
      if (n->states[i].id >= 2 && n->states[i].id <= 5) n->states[i].enter_flags |= 1u << 13;
    }
    w = n->child_index == 0 ? 0x31F0EC71 : 0x31F0E471;
  }
  uint64_t b = n->reg_base;
  if (n->child_index != ((ops().cur_mpidr() >> 8) & 0xff)) {
    // For a cluster other than the running one, bit 1 goes first and bit 0 second: 3 becomes 1,
    // then 0. cluster_on sets them in the same order, 0 to 2 to 3, as two separate writes.
    write(b + 0x1038, read(b + 0x1038) & 1);
    write(b + 0x1038, read(b + 0x1038) & 2);
  }
  write(b + 0x1008, 0x4D);
  write(b + 0x1010, 0x1F);
  write(b + 0x1070, 0x61);
  write(b + 0x1040, w);
  write(b + 0x1050, v == 1 ? 1 : 0);
  write(b + 0x1028, 0x101);
  return 0;
}

int cluster_on(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  (void)ctx;
  (void)mpidr;
  if (!(n->flags & PSCI_NODE_NOT_POWERED)) return 0;
  uint64_t b = n->reg_base;
  write(b, 0x55);
  wait_bit(b + 0x38, 14);
  write(b, 0x45);
  wait_bit(b + 0x30, 14);
  tzbsp_busywait_us(2);
  uint32_t minor = 0;
  if (tzbsp_psci_hw_version(&minor) == 2 && minor == 0) {
    // Version 2.0 only: the wait halves from 3500 to 1 microseconds, 12 rounds and 6993
    // microseconds in all, with 0x45 written back after each.
    for (uint32_t d = 3500; d != 0; d /= 2) {
      write(b, 0x41);
      tzbsp_busywait_us(d);
      write(b, 0x45);
    }
  }
  write(b, 4);
  tzbsp_busywait_us(1);
  write(b, 0);
  write(b + 0x1038, (read(b + 0x1038) & 1) | 2);
  write(b + 0x1038, (read(b + 0x1038) & 2) | 1);
  return 0;
}

int cluster_on_finish(psci_node* n, uint32_t ctx, uint64_t mpidr) {
  (void)ctx;
  (void)mpidr;
  if (n->flags & PSCI_NODE_NOT_POWERED) return 0;
  return cluster_exit(n, PSCI_CTX_OFF, off_state(n));
}

int cluster_prepare(psci_node* n, uint32_t ctx, const psci_power_state* s, uint64_t mpidr) {
  (void)ctx;
  (void)mpidr;
  if (s->id <= 3) {
    write(n->reg_base + 0x60, 0);
  } else if (s->id <= 5) {
    // States 4 and 5 set register 0x60, which cluster_exit clears on both abort and wake-up.
    write(n->reg_base + 0x60, 1);
  } else {
    return -2;
  }
  return 0;
}

int cluster_exit(psci_node* n, uint32_t ctx, const psci_power_state* s) {
  (void)ctx;
  (void)s;
  write(n->reg_base + 0x60, 0);
  return 0;
}

// The L3 node.
int l3_init(psci_node* n) {
  // The lock belongs to the L3 node's set-up, so this must succeed before a CPU node first adds or
  // removes a bark target.
  if (ops().lock_init(&g_wdog_lock) != 0) {
    ops().log(0, "PSCI: Failed to initialize SecWDT lock");
    return -1;
  }
  if (n->seq_count != 2) return -1;
  // tzbsp_psci_l3_mode_map picks a mode by sequencer index, so the order matters: the lower
  // offset, 0x200000, must be index 0 and 0x210000 index 1.
  if (n->seqs[0]->offset > n->seqs[1]->offset) {
    tzbsp_pwrseq_record* t = n->seqs[0];
    n->seqs[0] = n->seqs[1];
    n->seqs[1] = t;
  }
  uint32_t v = tzbsp_psci_hw_version(nullptr);
  bool v13 = v == 1 || v == 3;
  write(0x99E00A0, v == 2 ? 0x07001000 : v13 ? 0x11001001 : 0);
  if (v == 1) {
    write(0x99E0040, 0x01030000);
    write(0x99E0078, 0x00090909);
    write(0x99E0070, 0x090909E7);
    write(0x99E0068, 0x160C0700);
    write(0x99E0048, 3);
  } else {
    write(0x99E0040, 0x0A010000);
    write(0x99E0078, 0x00E5E5E5);
    write(0x99E0070, 0xE5E5E514);
    write(0x99E0068, 0x231B0C16);
    write(0x99E0048, 0x000A000A);
  }
  if (v13) write(0x99E00E8, 2);
  write(0x99E0050, 0);
  write(0x99E0058, 0x00040400);
  write(0x99E0060, 1);
  write(0x99E00B0, 0x0A0A0A0A);
  write(0x9A50108, (read(0x9A50108) & 0x80000000) | 2);
  write(0x9A50110, (read(0x9A50110) & 0x80000000) | 2);
  write(0x9A60430, (read(0x9A60430) & 7) | 8);
  return 0;
}

int l3_prepare(psci_node* n, uint32_t ctx, const psci_power_state* s, uint64_t mpidr) {
  (void)n;
  (void)ctx;
  (void)mpidr;
  // The low digit is the first sequencer's mode: id 35 is 0x23 and gives 3, id 52 is 0x34 and
  // gives 4. Id 0 returns below with both registers untouched.
  uint32_t low = s->id & 0xF;
  if (low == 4 || low == 5) {
    write(kL3Base + 0x1048, 1);
  } else if (low >= 1 && low <= 3) {
    write(kL3Base + 0x1048, 0);
  } else {
    return 0;
  }
  write(0x99E0020, 0);
  return 0;
}

int l3_restore(psci_node* n, uint32_t ctx, const psci_power_state* s) {
  (void)n;
  (void)ctx;
  (void)s;
  write(kL3Base + 0x1048, 0);
  write(0x99E0020, 3);
  return 0;
}

}  // namespace

extern "C" {

const psci_node_ops g_tzbsp_psci_cpu_ops = {cpu_init,    cpu_on,    cpu_on_finish,
                                            cpu_prepare, cpu_abort, cpu_exit};
// Abort and exit share one function because each only has to undo the single write of
// cluster_prepare.
const psci_node_ops g_tzbsp_psci_cluster_ops = {cluster_init,    cluster_on,   cluster_on_finish,
                                                cluster_prepare, cluster_exit, cluster_exit};
// The L3 node has no on or on_finish step, so callers must test these pointers for null.
const psci_node_ops g_tzbsp_psci_l3_ops = {l3_init,    nullptr,    nullptr,
                                           l3_prepare, l3_restore, l3_restore};

// Clears the mask and counts only; the lock and the interrupt controller's target list stay as
// they are.
void tzbsp_psci_node_ops_reset(void) {
  g_tzbsp_psci_wdog_mask = 0;
  for (uint32_t i = 0; i < 4; ++i) g_tzbsp_psci_deep_prepares[i] = g_tzbsp_psci_deep_exits[i] = 0;
}

}  // extern "C"
