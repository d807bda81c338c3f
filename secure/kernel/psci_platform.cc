/*
 * Supplies the chip's side of power management: the sleep sequencers' command lists, the node
 * table, and the work done by the last CPU of a cluster to go down and the first to return. The
 * hardware version, read once and cached, selects the sequencer table and that cluster work. A
 * table must be selected before records can be counted or collected, and a record must be
 * prepared, which loads its command lists, before a mode can be set. The platform operations must
 * already be copied when early initialisation runs, because it creates the cluster locks through
 * them.
 */
#include "secure/kernel/psci_platform.h"

#include <string.h>

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"

namespace {

// Command lists: the mode-1 lists are fixed; the others are the chip's
// microcode, of which only the length is fixed here. Every list ends with
// the byte 0x0F.
template <int N>
struct cmds {
  uint8_t b[N];
  // N counts the end byte too, and the length in a mode entry must equal it: kA_cpu2 is cmds<25>
  // and its mode says 25.
  constexpr cmds() : b() {
    for (int i = 0; i < N - 1; ++i) b[i] = 0x03;
    b[N - 1] = 0x0F;
  }
};

const uint8_t kOffShort[] = {0x03, 0x0F};
const uint8_t kOffLong[] = {0x03, 0x0B, 0x0F};

// Table A (V = 2).
constexpr cmds<25> kA_cpu2;
constexpr cmds<26> kA_cpu3;
constexpr cmds<40> kA_cpu4;
constexpr cmds<33> kA_cpu5;
constexpr cmds<27> kA_cl2;
constexpr cmds<38> kA_cl3;
constexpr cmds<45> kA_cl4;
constexpr cmds<38> kA_cl5;
constexpr cmds<18> kA_l3a2;
constexpr cmds<32> kA_l3a3;
constexpr cmds<34> kA_l3a4;
constexpr cmds<29> kA_l3a5;
constexpr cmds<28> kA_l3b2;
constexpr cmds<45> kA_l3b3;
constexpr cmds<39> kA_l3b4;
// Table B (V = 1 or 3).
constexpr cmds<27> kB_cpu3;
constexpr cmds<39> kB_cpu4;
constexpr cmds<34> kB_cpu5;
constexpr cmds<28> kB_cl2;
constexpr cmds<37> kB_cl3;
constexpr cmds<42> kB_cl4;
constexpr cmds<37> kB_cl5;
constexpr cmds<15> kB_l3a2;
constexpr cmds<29> kB_l3a3;
constexpr cmds<31> kB_l3a4;
constexpr cmds<26> kB_l3a5;
constexpr cmds<28> kB_l3b2;
constexpr cmds<47> kB_l3b3;
constexpr cmds<41> kB_l3b4;

const tzbsp_pwrseq_data_reg kL3bData[] = {{0, 0x80, 4, 0, 3}, {1, 0, 0, 0, 3}};

const tzbsp_pwrseq_config kA_cpu_cfg = {3, 0, 0, 2, 5, 480, nullptr, 0};
const tzbsp_pwrseq_config kB_cpu_cfg = {3, 0, 0, 5, 50, 480, nullptr, 0};
const tzbsp_pwrseq_config kCl_cfg = {4, 0, 0, 0, 4, 320, nullptr, 0};
const tzbsp_pwrseq_config kL3a_cfg = {1, 0, 0, 0, 10, 961, nullptr, 0};
// The only configuration with data registers; the count at the end must match the entries of
// kL3bData.
const tzbsp_pwrseq_config kL3b_cfg = {1, 0, 0, 10, 48, 1023, kL3bData, 2};

// The tables are writable because tzbsp_pwrseq_prepare stores each list's place in sequencer
// memory in the last field, where 0xFFFF means not loaded. Modes 4 and 10 name the same list and
// differ only in their control word.
tzbsp_pwrseq_mode g_a_cpu[] = {
    {kOffShort, 2, 1, 0xFF000001, 0xFFFF},  {kA_cpu2.b, 25, 2, 0xFF008001, 0xFFFF},
    {kA_cpu3.b, 26, 3, 0xFF010001, 0xFFFF}, {kA_cpu4.b, 40, 4, 0xFF018001, 0xFFFF},
    {kA_cpu5.b, 33, 5, 0xFF018001, 0xFFFF}, {kA_cpu4.b, 40, 10, 0xFF018008, 0xFFFF}};
tzbsp_pwrseq_mode g_a_cl[] = {{kOffLong, 3, 1, 0xFF000001, 0xFFFF},
                              {kA_cl2.b, 27, 2, 0xFF008009, 0xFFFF},
                              {kA_cl3.b, 38, 3, 0xFF010009, 0xFFFF},
                              {kA_cl4.b, 45, 4, 0xFF018009, 0xFFFF},
                              {kA_cl5.b, 38, 5, 0xFF018009, 0xFFFF}};
tzbsp_pwrseq_mode g_a_l3a[] = {{kOffLong, 3, 1, 0xFF000001, 0xFFFF},
                               {kA_l3a2.b, 18, 2, 0xFF008009, 0xFFFF},
                               {kA_l3a3.b, 32, 3, 0xFF010009, 0xFFFF},
                               {kA_l3a4.b, 34, 4, 0xFF018009, 0xFFFF},
                               {kA_l3a5.b, 29, 5, 0xFF018009, 0xFFFF}};
tzbsp_pwrseq_mode g_a_l3b[] = {{kOffShort, 2, 1, 0xFF000001, 0xFFFF},
                               {kA_l3b2.b, 28, 2, 0xFF008009, 0xFFFF},
                               {kA_l3b3.b, 45, 3, 0xFF010009, 0xFFFF},
                               {kA_l3b4.b, 39, 4, 0xFF018009, 0xFFFF}};

// There is no CPU mode 2 in this table, so tzbsp_pwrseq_set_mode answers 2 for that id here.
tzbsp_pwrseq_mode g_b_cpu[] = {{kOffShort, 2, 1, 0xFF000001, 0xFFFF},
                               {kB_cpu3.b, 27, 3, 0xFF010001, 0xFFFF},
                               {kB_cpu4.b, 39, 4, 0xFF018001, 0xFFFF},
                               {kB_cpu5.b, 34, 5, 0xFF018001, 0xFFFF},
                               {kB_cpu4.b, 39, 10, 0xFF018008, 0xFFFF}};
tzbsp_pwrseq_mode g_b_cl[] = {{kOffLong, 3, 1, 0xFF000001, 0xFFFF},
                              {kB_cl2.b, 28, 2, 0xFF008009, 0xFFFF},
                              {kB_cl3.b, 37, 3, 0xFF010009, 0xFFFF},
                              {kB_cl4.b, 42, 4, 0xFF018009, 0xFFFF},
                              {kB_cl5.b, 37, 5, 0xFF018009, 0xFFFF}};
tzbsp_pwrseq_mode g_b_l3a[] = {{kOffLong, 3, 1, 0xFF000001, 0xFFFF},
                               {kB_l3a2.b, 15, 2, 0xFF008009, 0xFFFF},
                               {kB_l3a3.b, 29, 3, 0xFF010009, 0xFFFF},
                               {kB_l3a4.b, 31, 4, 0xFF018009, 0xFFFF},
                               {kB_l3a5.b, 26, 5, 0xFF018009, 0xFFFF}};
tzbsp_pwrseq_mode g_b_l3b[] = {{kOffShort, 2, 1, 0xFF000001, 0xFFFF},
                               {kB_l3b2.b, 28, 2, 0xFF008009, 0xFFFF},
                               {kB_l3b3.b, 47, 3, 0xFF010009, 0xFFFF},
                               {kB_l3b4.b, 41, 4, 0xFF018009, 0xFFFF}};

#define N(a) static_cast<uint32_t>(sizeof(a) / sizeof(a[0]))

// The four CPU records share one mode array, and the two cluster records another. Preparing one
// record resets and rewrites the start offsets for all its sharers, which works because the same
// lists load in the same order from 0. No CPU may set a mode meanwhile. The L3 name appears twice
// on purpose: l3_init requires two sequencers.
tzbsp_pwrseq_record g_table_a[] = {{"C0", 0x180000, &kA_cpu_cfg, g_a_cpu, N(g_a_cpu), 0, 0},
                                   {"C1", 0x190000, &kA_cpu_cfg, g_a_cpu, N(g_a_cpu), 0, 0},
                                   {"CL0", 0x1a0000, &kCl_cfg, g_a_cl, N(g_a_cl), 0, 0},
                                   {"C2", 0x1b0000, &kA_cpu_cfg, g_a_cpu, N(g_a_cpu), 0, 0},
                                   {"C3", 0x1c0000, &kA_cpu_cfg, g_a_cpu, N(g_a_cpu), 0, 0},
                                   {"CL1", 0x1d0000, &kCl_cfg, g_a_cl, N(g_a_cl), 0, 0},
                                   {"L3_M4M", 0x200000, &kL3a_cfg, g_a_l3a, N(g_a_l3a), 0, 0},
                                   {"L3_M4M", 0x210000, &kL3b_cfg, g_a_l3b, N(g_a_l3b), 0, 0}};
tzbsp_pwrseq_record g_table_b[] = {{"C0", 0x180000, &kB_cpu_cfg, g_b_cpu, N(g_b_cpu), 0, 0},
                                   {"C1", 0x190000, &kB_cpu_cfg, g_b_cpu, N(g_b_cpu), 0, 0},
                                   {"CL0", 0x1a0000, &kCl_cfg, g_b_cl, N(g_b_cl), 0, 0},
                                   {"C2", 0x1b0000, &kB_cpu_cfg, g_b_cpu, N(g_b_cpu), 0, 0},
                                   {"C3", 0x1c0000, &kB_cpu_cfg, g_b_cpu, N(g_b_cpu), 0, 0},
                                   {"CL1", 0x1d0000, &kCl_cfg, g_b_cl, N(g_b_cl), 0, 0},
                                   {"L3_M4M", 0x200000, &kL3a_cfg, g_b_l3a, N(g_b_l3a), 0, 0},
                                   {"L3_M4M", 0x210000, &kL3b_cfg, g_b_l3b, N(g_b_l3b), 0, 0}};

tzbsp_pwrseq_record* g_table;
uint32_t g_table_count;

uint8_t g_hw_v;
uint8_t g_hw_minor;

// Cluster records: set while the last CPU of a cluster is down.
struct alignas(256) cluster_record {
  tzbsp_spin_lock_t lock;
  uint8_t done;
  uint8_t mask;
};
cluster_record g_clusters[2];

// State tables and the node table.
psci_power_state g_cpu_states[4][7];
psci_power_state g_cluster_states[2][6];
psci_power_state g_l3_states[4];
const psci_power_state kCpuStates[7] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 2, 0, 0},
                                        {4, 4, 0, 0}, {5, 5, 1, 0}, {10, 4, 0, 0}};
const psci_power_state kClusterStates[6] = {{0, 0, 0, 0},  {1, 0, 0, 0},  {2, 17, 0, 0},
                                            {3, 35, 0, 0}, {4, 52, 0, 0}, {5, 68, 0, 1}};
// An L3 id packs two sequencer modes, one per hex digit: 52 is 0x34, mode 4 for the first
// sequencer and 3 for the second. The cluster states' parent limits use the same numbering.
const psci_power_state kL3States[4] = {{0, 0, 0, 0}, {17, 0, 0, 0}, {35, 0, 0, 4}, {52, 0, 0, 4}};

psci_node g_nodes[7];

uint32_t hw_v() { return tzbsp_psci_hw_version(nullptr); }

// The cluster of a CPU node: its parent's index under the L3 node, which is
// the MPIDR's affinity 1 on the chip.
uint32_t cluster_of(const psci_node* cpu) {
  return cpu->parent ? cpu->parent->child_index : static_cast<uint32_t>((cpu->mpidr >> 8) & 0xff);
}

}  // namespace

extern "C" {

uint32_t tzbsp_psci_hw_version(uint32_t* minor) {
  // Both parts zero means not read yet. A register value of 0x0200 is cached as version 2, minor
  // 0; one whose low 16 bits are zero is simply read again on each call.
  if (g_hw_v == 0 && g_hw_minor == 0) {
    uint32_t reg = hwio_read32(TZBSP_HW_VERSION_REG);
    g_hw_v = static_cast<uint8_t>(reg >> 8);
    g_hw_minor = static_cast<uint8_t>(reg);
  }
  if (minor) *minor = g_hw_minor;
  return g_hw_v;
}

void tzbsp_pwrseq_select_table(void) {
  uint32_t v = hw_v();
  if (v == 2) {
    g_table = g_table_a;
    g_table_count = N(g_table_a);
  } else if ((v & 0xFD) == 1) {
    // The mask drops bit 1, so versions 1 and 3 both compare equal to 1.
    g_table = g_table_b;
    g_table_count = N(g_table_b);
  } else {
    // With no table, count and collect find nothing, and l3_init then fails for want of its two
    // sequencers.
    g_table = nullptr;
    g_table_count = 0;
  }
}

uint32_t tzbsp_pwrseq_count(const char* name) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < g_table_count; ++i) n += strcmp(g_table[i].name, name) == 0 ? 1 : 0;
  return n;
}

// Fills at most count entries, in table order, and returns how many it found. The pointers lead
// into the static table, so the caller must not free the records.
uint32_t tzbsp_pwrseq_collect(const char* name, uint32_t count, tzbsp_pwrseq_record** out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < g_table_count && n < count; ++i) {
    if (strcmp(g_table[i].name, name) == 0) out[n++] = &g_table[i];
  }
  return n;
}

// Returns 0 when all modes are loaded, 2 for a missing configuration or an empty mode, and 3 when
// the command memory is too small. The base is set before these checks, so a nonzero base shows
// only that a prepare was tried.
int tzbsp_pwrseq_prepare(tzbsp_pwrseq_record* r) {
  r->base = TZBSP_PSCI_REG_BASE + r->offset;
  const tzbsp_pwrseq_config* c = r->config;
  if (c == nullptr || r->modes == nullptr || r->mode_count == 0) return 2;
  uint64_t b = r->base;
  // Bits 8 and 9 keep their hardware value; the rest is replaced by the five-bit configuration
  // value.
  hwio_write32(b + TZBSP_PWRSEQ_CONFIG,
               (hwio_read32(b + TZBSP_PWRSEQ_CONFIG) & 0x300) | (c->value & 0x1F));
  uint32_t ctl = hwio_read32(b + TZBSP_PWRSEQ_CONTROL) & ~0xEu;
  ctl |= (c->flag ? 8u : 0u) | ((c->control_bits & 3) << 1);
  hwio_write32(b + TZBSP_PWRSEQ_CONTROL, ctl);
  // Three ten-bit fields in one word; a delay above 1023 would lose its upper bits.
  hwio_write32(b + TZBSP_PWRSEQ_DELAYS,
               (c->delay1 & 0x3FFu) | ((c->delay2 & 0x3FFu) << 10) | ((c->delay3 & 0x3FFu) << 20));
  // The hardware reports its own size: at most 7 data registers and 255 words, or 1020 bytes, of
  // command memory. Start offsets therefore fit 16 bits and cannot collide with 0xFFFF.
  uint32_t info = hwio_read32(b + TZBSP_PWRSEQ_INFO);
  uint32_t data_regs = (info >> 4) & 7;
  uint32_t mem_words = info >> 24;
  for (uint32_t i = 0; i < c->data_reg_count; ++i) {
    const tzbsp_pwrseq_data_reg& d = c->data_regs[i];
    // A data register this sequencer does not have is passed over and is not an error.
    if (d.index >= data_regs) continue;
    hwio_write32(b + TZBSP_PWRSEQ_DATA + 4 * d.index, d.data | ((d.bits26_24 & 7u) << 24) |
                                                          (d.bit20 ? 1u << 20 : 0) |
                                                          ((d.bits18_16 & 7u) << 16));
  }
  // Fills the memory with the end byte, so nothing of an earlier load remains behind the new
  // lists.
  for (uint32_t w = 0; w < mem_words; ++w)
    hwio_write32(b + TZBSP_PWRSEQ_CMD_MEM + 4 * w, 0x0F0F0F0F);
  for (uint32_t m = 0; m < r->mode_count; ++m) r->modes[m].start = 0xFFFF;
  r->next_free = 0;
  uint32_t mem_bytes = mem_words * 4;
  for (uint32_t m = 0; m < r->mode_count; ++m) {
    tzbsp_pwrseq_mode& mode = r->modes[m];
    if (mode.length == 0) return 2;
    for (uint32_t e = 0; e < m; ++e) {
      // Lists are compared by address, not content. In g_a_cpu the lists start at 0, 2, 27, 53 and
      // 93, and mode 10 takes over 53 from mode 4, so 126 bytes are enough.
      if (r->modes[e].commands == mode.commands && r->modes[e].start != 0xFFFF) {
        mode.start = r->modes[e].start;
      }
    }
    if (mode.start != 0xFFFF) continue;
    uint32_t start = r->next_free;
    // Modes placed before this failure stay loaded and keep their start offsets.
    if (start >= mem_bytes || start + mode.length > mem_bytes) return 3;
    for (uint32_t i = 0; i < mode.length; ++i) {
      // Lists are packed without padding, so a word can hold the end of one and the start of the
      // next; hence the read-modify-write. Byte 53 lies in word 13 at shift 8.
      uint32_t a = start + i;
      uint64_t word = b + TZBSP_PWRSEQ_CMD_MEM + 4 * (a / 4);
      uint32_t shift = 8 * (a % 4);
      hwio_write32(word,
                   (hwio_read32(word) & ~(0xFFu << shift)) | (uint32_t{mode.commands[i]} << shift));
    }
    mode.start = static_cast<uint16_t>(start);
    r->next_free = static_cast<uint16_t>(start + mode.length);
  }
  return 0;
}

// Returns 1 for a null or unprepared record and 2 for a mode id that is absent or was not loaded.
int tzbsp_pwrseq_set_mode(tzbsp_pwrseq_record* r, uint32_t mode_id) {
  if (r == nullptr || r->base == 0) return 1;
  for (uint32_t m = 0; m < r->mode_count; ++m) {
    const tzbsp_pwrseq_mode& mode = r->modes[m];
    if (mode.id != mode_id) continue;
    if (mode.start == 0xFFFF) return 2;
    // The start offset goes into bits 4 to 12, which hold up to 511: offset 53 becomes 0x350.
    uint32_t control = mode.control | ((uint32_t{mode.start} << 4) & 0x1FF0);
    uint64_t reg = r->base + TZBSP_PWRSEQ_CONTROL;
    // Bits 1, 2, 17 and 18 come from the register, so the control bits written by
    // tzbsp_pwrseq_prepare outlive a mode change.
    hwio_write32(reg, (control & 0xFF019FF9) | (hwio_read32(reg) & 0x00060006));
    return 0;
  }
  return 2;
}

int tzbsp_pwrseq_disable(tzbsp_pwrseq_record* r) {
  if (r == nullptr || r->base == 0) return 2;
  // Clears the bits that a mode change would keep as well; only another prepare restores the
  // configured ones.
  hwio_write32(r->base + TZBSP_PWRSEQ_CONTROL, 0);
  return 0;
}

int tzbsp_psci_platform_early_init(void) {
  uint32_t v = hw_v();
  g_tzbsp_psci_disabled = (uint64_t{1} << 11) | (uint64_t{1} << 12);
  // Functions 11 and 12 are disabled on every version, function 32 on all but version 3.
  if (v != 3) g_tzbsp_psci_disabled |= uint64_t{1} << 32;
  for (cluster_record& c : g_clusters) {
    c.done = 0;
    // Both CPUs count as down at first; each clears its bit as it starts or returns from low
    // power.
    c.mask = 3;
    int r = g_tzbsp_psci_ops.lock_init(&c.lock);
    if (r != 0) return r;
  }
  return 0;
}

int tzbsp_psci_function_enabled(uint32_t function) {
  // The modulo keeps the shift below 64, as C++ requires; function 75 tests the same bit as 11.
  return (g_tzbsp_psci_disabled & (uint64_t{1} << (function % 64))) == 0 ? 1 : 0;
}

// Runs before the CPU stops. A result of -1 means a suspending CPU asked for a cluster collapse
// while its sibling is up; a CPU being turned off gets 0 in that case.
int tzbsp_psci_cluster_pre_wfi(psci_node* cpu, uint32_t enter_flags, uint32_t system_flags) {
  (void)system_flags;
  uint32_t v = hw_v();
  if (v != 2 && v != 3) return 0;
  uint32_t cl = cluster_of(cpu);
  // Without a parent the index comes from the MPIDR and can exceed the two records.
  if (cl > 1) return -1;
  cluster_record& c = g_clusters[cl];
  int r = 0;
  g_tzbsp_psci_ops.lock_acquire(&c.lock);
  // Recorded even without flag bit 13, so the sibling can later see that it is the last one. The
  // bit also stays set on -1, until tzbsp_psci_cluster_post_wfi or tzbsp_psci_cluster_mark_started
  // clears it.
  c.mask |= static_cast<uint8_t>(1u << cpu->child_index);
  if (enter_flags & (1u << 13)) {
    if (c.mask == 3) {
      if (v == 3) tzbsp_acd_control(1u << cl, 0);
      if (v == 2) tzbsp_l2_clean_top_sets();
      c.done = 1;
    } else if (cpu->state != PSCI_NODE_OFF) {
      r = -1;
    }
  }
  g_tzbsp_psci_ops.lock_release(&c.lock);
  return r;
}

void tzbsp_psci_cluster_post_wfi(psci_node* cpu, uint32_t enter_flags, uint32_t system_flags) {
  (void)enter_flags;
  (void)system_flags;
  uint32_t v = hw_v();
  if (v != 2 && v != 3) return;
  uint32_t cl = cluster_of(cpu);
  if (cl > 1) return;
  cluster_record& c = g_clusters[cl];
  g_tzbsp_psci_ops.lock_acquire(&c.lock);
  // Only the first CPU back finds done set and both bits still set. Its own bit is cleared after
  // this test, as clearing it earlier would make the test fail and skip the restore.
  if (c.done && c.mask == 3) {
    // The collapse lost the core's power registers.
    if (v == 3) {
      tzbsp_core_impl_config();
      tzbsp_acd_control(1u << cl, 1);
    }
    if (v == 2) tzbsp_l2_inval_top_sets();
    c.done = 0;
  }
  c.mask &= static_cast<uint8_t>(~(1u << cpu->child_index));
  g_tzbsp_psci_ops.lock_release(&c.lock);
}

int32_t tzbsp_psci_acd_call(uint32_t cluster_mask, uint32_t enable) {
  return tzbsp_acd_control(cluster_mask, enable);
}

// State id 35 is 0x23: index 0 gives mode 3 and index 1 gives mode 2. Other indexes give 0.
uint32_t tzbsp_psci_l3_mode_map(psci_node* node, uint32_t seq_index,
                                const psci_power_state* state) {
  (void)node;
  if (seq_index > 1) return 0;
  return (state->id >> (4 * seq_index)) & 0xF;
}

// Rebuilds the table on each call, wiping the nodes' run-time part (links, locks, states), so it
// belongs to set-up only. Parents are given by name and still have to be linked.
psci_node* tzbsp_psci_platform_nodes(uint32_t* count) {
  struct row {
    const char* name;
    const char* parent;
    uint8_t kind;  // 0 CPU, 1 cluster, 2 L3
    // The first four are indexes into the state table, not state ids: a CPU's active index 6
    // selects the state with id 10.
    uint8_t off, def, frz, act, shift, width, child;
    uint64_t mpidr;
    uint32_t offset;
  };
  // CPU n's MPIDR is the target's (0x000, 0x001, 0x100, 0x101 on the chip).
  using tzbsp_layout::kCpuMpidr;
  // CPU and cluster register blocks lie 0x1000 above their sequencers in the tables above; the L3
  // node uses its first sequencer's offset.
  static const row kRows[7] = {{"C0", "CL0", 0, 4, 4, 5, 6, 0, 4, 0, kCpuMpidr[0], 0x181000},
                               {"C1", "CL0", 0, 4, 4, 5, 6, 0, 4, 1, kCpuMpidr[1], 0x191000},
                               {"C2", "CL1", 0, 4, 4, 5, 6, 0, 4, 0, kCpuMpidr[2], 0x1b1000},
                               {"C3", "CL1", 0, 4, 4, 5, 6, 0, 4, 1, kCpuMpidr[3], 0x1c1000},
                               {"CL0", "L3_M4M", 1, 4, 0, 0, 1, 4, 4, 0, 0, 0x1a1000},
                               {"CL1", "L3_M4M", 1, 4, 0, 0, 1, 4, 4, 1, 0, 0x1d1000},
                               {"L3_M4M", nullptr, 2, 3, 3, 3, 0, 8, 8, 0, 0, 0x200000}};
  uint32_t cpu = 0;
  uint32_t cluster = 0;
  for (uint32_t i = 0; i < 7; ++i) {
    const row& r = kRows[i];
    psci_node& n = g_nodes[i];
    n = psci_node{};
    n.name = r.name;
    n.parent_name = r.parent;
    if (r.kind == 0) {
      memcpy(g_cpu_states[cpu], kCpuStates, sizeof(kCpuStates));
      n.states = g_cpu_states[cpu++];
      n.state_count = 7;
      n.ops = &g_tzbsp_psci_cpu_ops;
      n.is_cpu = true;
    } else if (r.kind == 1) {
      // A fresh copy also drops enter flags that an earlier cluster_init added.
      memcpy(g_cluster_states[cluster], kClusterStates, sizeof(kClusterStates));
      n.states = g_cluster_states[cluster++];
      n.state_count = 6;
      n.ops = &g_tzbsp_psci_cluster_ops;
    } else {
      memcpy(g_l3_states, kL3States, sizeof(kL3States));
      n.states = g_l3_states;
      n.state_count = 4;
      n.ops = &g_tzbsp_psci_l3_ops;
      n.map_state = tzbsp_psci_l3_mode_map;
    }
    n.off_index = r.off;
    n.default_index = r.def;
    n.freeze_index = r.frz;
    n.active_index = r.act;
    n.shift = r.shift;
    n.width = r.width;
    n.child_index = r.child;
    n.mpidr = r.mpidr;
    n.reg_offset = r.offset;
  }
  if (count) *count = 7;
  return g_nodes;
}

void tzbsp_psci_platform_reset(void) {
  g_hw_v = 0;
  g_hw_minor = 0;
  g_table = nullptr;
  g_table_count = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    // A zero base makes tzbsp_pwrseq_set_mode and tzbsp_pwrseq_disable refuse the record until it
    // is prepared again.
    g_table_a[i].base = g_table_b[i].base = 0;
    g_table_a[i].next_free = g_table_b[i].next_free = 0;
  }
  for (cluster_record& c : g_clusters) {
    c.done = 0;
    c.mask = 3;
  }
  tzbsp_psci_node_ops_reset();
}

// Either output pointer may be null, and the cluster number wraps to 0 or 1.
void tzbsp_psci_cluster_record(uint32_t cluster, uint8_t* done, uint8_t* mask) {
  const cluster_record& c = g_clusters[cluster & 1];
  if (done) *done = c.done;
  if (mask) *mask = c.mask;
}

void tzbsp_psci_cluster_mark_started(uint32_t cluster, uint32_t child_index) {
  cluster_record& c = g_clusters[cluster & 1];
  g_tzbsp_psci_ops.lock_acquire(&c.lock);
  // Called for a CPU's first start. If its bit stayed set, a suspending sibling would see mask 3
  // and do the last-CPU work while this CPU is running.
  c.mask &= static_cast<uint8_t>(~(1u << child_index));
  g_tzbsp_psci_ops.lock_release(&c.lock);
}

}  // extern "C"
