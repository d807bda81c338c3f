/*
 * Brings a core, its cluster and the CPU subsystem into their working state, and serves the
 * memory-capture path and the debug dumps of cache and TLB RAM. tzbsp_core_setup is the entry for
 * a core: the first core to find its cluster's flag set claims the cluster, tzbsp_cluster_setup
 * lets the claiming core program the shared registers while others wait, and tzbsp_cpuss_setup
 * does the system-wide part when system_flag is set. Many of the values written depend on the
 * core's MIDR. tzbsp_mem_capture takes its output and return addresses from g_tzbsp_mon, which
 * must be filled in beforehand.
 */
#include "secure/monitor/cpu_setup.h"

#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"

namespace {

constexpr uint32_t kMidrA = 0x510f2811;
constexpr uint32_t kMidrB = 0x510f2111;
// Leaves out bits 9-6 and bit 0 of the MIDR but keeps the variant in bits 23-20, so only variant
// field 1 can match: 0x511f2011 does, 0x510f2011 does not.
constexpr uint32_t kMidrFamilyMask = 0xfffffc3e;
constexpr uint32_t kMidrFamily = 0x511f2010;
constexpr uint64_t kCpuss = 0x6500000;
constexpr uint64_t kChipVersion = 0x7a8000;
// Memory capture: the debug condition's registers, the chip's error
// registers that the reset record copies, and the reset record itself.
constexpr uint64_t kCaptureCtl = 0x361000;
constexpr uint64_t kCaptureStatus = 0x36101c;
constexpr uint64_t kCaptureReset = 0x361004;
constexpr uint64_t kErrorRegs = 0x38074;
constexpr uint64_t kResetRecordOffset = 0x380;
constexpr uint32_t kResetRecordMagic = 0xcafebabe;
constexpr uint64_t kCaptureScr = 0xe00;
constexpr uint64_t kCaptureSpsr = 0x1cd;  // EL3h, D, A, I, F masked

// Every core of this image is class 'L' with the floating-point defaults on.
constexpr uint32_t kConfigFlags = 1;  // bit 0: cluster set-up enabled

constexpr tzbsp_core_config kCoreConfig = {{}, 0, 0, 'L', {}};

// Cluster claim words, 128 bytes apart.
struct alignas(128) claim_word {
  volatile uint32_t bits;
};
// Indexed by cluster number, which must be 0 or 1. A word of 0 means no set-up is pending.
claim_word g_claim[2];

uint32_t midr() { return static_cast<uint32_t>(sysreg_read(SYSREG_MIDR_EL1)); }
// Counts from 1, one more than the MIDR field: 0x510f2811 gives 1 and 0x511f2010 gives 2.
uint32_t variant() { return ((midr() >> 20) & 0xf) + 1; }
bool family() { return (midr() & kMidrFamilyMask) == kMidrFamily; }
bool big_core() { return kCoreConfig.core_class == 'B'; }

void isb() { sysreg_op(SYSOP_ISB, 0); }

// One register selects the index and the other carries the data. The barrier between them makes
// the index take effect before the data access, so nothing else may use the pair in between.
void ind_write(uint32_t index, uint64_t value) {
  sysreg_write(SYSREG_IMP_S3_3_C15_C0_6, index);
  isb();
  sysreg_write(SYSREG_IMP_S3_3_C15_C0_7, value);
  isb();
}

uint64_t ind_read(uint32_t index) {
  sysreg_write(SYSREG_IMP_S3_3_C15_C0_6, index);
  isb();
  return sysreg_read(SYSREG_IMP_S3_3_C15_C0_7);
}

// Clears before it sets, so a field is replaced by passing its mask and its new value; a bit in
// both arguments ends up set.
void ind_update(uint32_t index, uint64_t clear, uint64_t set) {
  ind_write(index, (ind_read(index) & ~clear) | set);
}

// Sixteen nested calls and their returns replace every entry of the
// return-address predictor. The empty statement after the call keeps it
// from becoming a jump.
__attribute__((noinline)) void nested_calls(uint32_t depth) {
  if (depth > 1) nested_calls(depth - 1);
  asm volatile("" ::: "memory");
}

void flush_return_predictor() {
  nested_calls(16);
  sysreg_op(SYSOP_ISB, 0);
}

// Loops for ever if a bit of the value does not read back as written, so use it only for registers
// that hold the whole value.
void write_until_read_back(uint64_t pa, uint32_t value) {
  do {
    hwio_write32(pa, value);
  } while (hwio_read32(pa) != value);
}

void wait_clear(uint64_t pa, uint32_t bit) {
  while (hwio_read32(pa) & bit) {
  }
}

}  // namespace

extern "C" {

void tzbsp_cluster_setup(void) {
  uint32_t v = variant();
  uint32_t cl = tzbsp_cur_cluster_num();
  uint32_t core_bit = 1u << (sysreg_read(SYSREG_MPIDR_EL1) & 0xff);
  // This write and the one to 0x501 are done by every core, also by those that skip the rest.
  ind_write(4, 0);
  if (!big_core()) {
    ind_write(0x501, 9);
    // Claim the cluster: the core whose bit is set does the set-up, any
    // other core waits until the claim word is clear and skips it.
    for (;;) {
      uint32_t word = __atomic_load_n(&g_claim[cl].bits, __ATOMIC_ACQUIRE);
      // A core without its bit waits here and returns with the cluster ready. If no set-up is
      // pending the word is already 0 and it returns at once.
      if ((word & core_bit) == 0) {
        while (__atomic_load_n(&g_claim[cl].bits, __ATOMIC_ACQUIRE) & 0xf) {
          sysreg_op(SYSOP_WFE, 0);
        }
        return;
      }
      // Succeeds only if the word has not changed since it was read, and leaves just this core's
      // bit. With 0x5 in the word, core 2 turns it into 0x4; core 0 then finds its bit gone and
      // waits. A failed exchange reads the word again.
      if (__atomic_compare_exchange_n(&g_claim[cl].bits, &word, core_bit, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED)) {
        break;
      }
    }
  }
  sysreg_op(SYSOP_IMP_SYS_C11_C2_1, 2);
  sysreg_op(SYSOP_IMP_SYS_C11_C2_1, 0x82);
  sysreg_op(SYSOP_DSB_SY, 0);
  ind_write(0, 8);
  ind_write(0x100, 0);
  // Bits 8-6 of CLIDR_EL1 give the type of the level-3 cache, and 0 means there is none.
  bool l3 = ((sysreg_read(SYSREG_CLIDR_EL1) >> 6) & 7) != 0;
  ind_write(8, (v == 1 ? 0 : 0x300f10) | (l3 ? 1 : 0));
  if (!big_core()) ind_write(0x500, v == 1 ? 0x2757 : 0x2457);
  ind_write(0x204, 0xffffffff);
  ind_write(0x206, 0xffffffff);
  ind_write(0x200, v == 1 ? 0x09625896 : 0x09525495);
  ind_write(0x201, v == 1 ? 0x08625896 : 0x00525495);
  ind_write(0x202, v == 1 ? 0x78960495 : 0x78952495);
  if (v == 1) ind_update(0x700, 0, midr() == kMidrA ? 0x5c002 : 2);
  // Replaces the four-bit field in bits 27-24 with 9.
  if (midr() == kMidrB) ind_update(0x700, 0xfu << 24, 9u << 24);
  if (kCoreConfig.core_class == 'L') {
    // These updates build on the value written to 0x500 above, so they must follow it. For v of 2
    // or more, if the register reads back as written, 0x2457 becomes 0x7457 here and 0x7855 after
    // the second update.
    ind_update(0x500, 7u << 12, 7u << 12);
    if (((midr() >> 20) & 0xf) != 0) {
      ind_write(0, 0x7e8);
      ind_update(0x500, (3u << 10) | 2u, 2u << 10);
    }
  }
  // The release store makes the set-up visible before the claim is seen as clear. The barrier then
  // completes the store before SEV wakes the cores waiting in WFE; the other way round, they could
  // wake, still see the claim and sleep again.
  if (!big_core()) __atomic_store_n(&g_claim[cl].bits, 0, __ATOMIC_RELEASE);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_SEV, 0);
}

void tzbsp_cpuss_setup(void) {
  tzbsp_mon_state& m = g_tzbsp_mon;
  // The flag is cleared at the end of the set-up, so calls after that return here.
  if (!m.system_flag) return;
  tzbsp_spin_lock(&m.global_lock);
  uint32_t version = hwio_read32(kChipVersion);
  // Old means that bits 27-16 are 0 and bits 15-8 are at most 2: 0x0200 is old, while 0x0300 and
  // 0x10100 are not. The choice steers the register values and the order of steps below.
  bool old = ((version >> 16) & 0xfff) == 0 && ((version >> 8) & 0xff) <= 0x2;
  write_until_read_back(kCpuss + 0x100, 0x10180020);
  hwio_write32(kCpuss + 0x300, old ? 0x30202 : 0x30002);
  uint64_t saved_ind8 = 0;
  if (!old) {
    // Bit 0 of this register is set only for the operation that follows; the saved value goes back
    // once the wait on 0x193c is over.
    saved_ind8 = ind_read(8);
    ind_write(8, saved_ind8 | 1);
  }
  sysreg_op(SYSOP_IMP_SYS_C11_C2_1, 4);
  if (old) {
    hwio_write32(kCpuss + 0x1108, 5);
    hwio_write32(kCpuss + 0x2300, 0x828071);
    hwio_write32(kCpuss + 0x20, 0x910000);
  } else {
    hwio_write32(kCpuss + 0x2300, 0x408040);
    hwio_write32(kCpuss + 0x20, 0x810000);
  }
  // Has no limit: a bit that stays set holds the core here with the global lock taken.
  wait_clear(kCpuss + 0x193c, 1);
  if (old) {
    do {
      hwio_write32(kCpuss + 0x1000, 0);
    } while (hwio_read32(kCpuss + 0x1000) != 0);
  } else {
    ind_write(8, saved_ind8);
    for (uint32_t off = 0x3100; off <= 0x310c; off += 4) hwio_write32(kCpuss + off, 0);
  }
  hwio_write32(kCpuss + 0x3008, 0xffffffff);
  hwio_write32(kCpuss + 0x3028, 0x8f30aa);
  hwio_write32(kCpuss + 0x302c, 0x160c854);
  hwio_write32(kCpuss + 0x2c, 1);
  hwio_write32(kCpuss + 0x204, 0xfff0fff);
  hwio_write32(kCpuss + 0x200, 0x12);
  hwio_write32(kCpuss + 0x10, 0xfff);
  if (old) hwio_write32(kCpuss + 0x1c, 0xff);
  m.system_flag = 0;
  tzbsp_spin_unlock(&m.global_lock);
  sysreg_write(SYSREG_IMP_S3_3_C11_C0_0, 0x80000197);
  m.gic_cpu_if = tzbsp_layout::kGicCpuIfBase;
}

void tzbsp_core_setup(bool cold) {
  (void)cold;
  uint32_t v = variant();
  // The first core up in a cluster whose flag is set takes part in the
  // cluster set-up that follows.
  tzbsp_mon_state& m = g_tzbsp_mon;
  uint32_t cl = tzbsp_cur_cluster_num();
  if (m.cluster_flag[cl]) {
    tzbsp_spin_lock(&m.cluster_lock[cl]);
    // Tested again under the lock, because another core may have taken the claim between the first
    // test and the lock.
    if (m.cluster_flag[cl]) {
      // The claim bit goes in before the flag is cleared. In the other order a second core could
      // skip this block, find an empty claim word and take the cluster for ready.
      g_claim[cl].bits = g_claim[cl].bits | (1u << (sysreg_read(SYSREG_MPIDR_EL1) & 0xff));
      m.cluster_flag[cl] = 0;
    }
    tzbsp_spin_unlock(&m.cluster_lock[cl]);
  }
  if (kConfigFlags & 1) tzbsp_cluster_setup();
  sysreg_op(SYSOP_IC_IALLU, 0);
  sysreg_op(SYSOP_IMP_SYS_C11_C2_1, 0);
  sysreg_op(SYSOP_IMP_SYS_C11_C2_1, 0x80);
  sysreg_write(SYSREG_IMP_S3_7_C15_C0_2, v == 1 ? 0xffff : (family() ? 0x20000000 : 0));
  flush_return_predictor();
  sysreg_write(SYSREG_ACTLR_EL1, 0);
  sysreg_write(SYSREG_ACTLR_EL2, 0);
  sysreg_write(SYSREG_ACTLR_EL3, 0);
  // Sets both bits of the field in bits 21-20, which lets EL1 and EL0 use floating point without a
  // trap.
  sysreg_set_bits(SYSREG_CPACR_EL1, 3u << 20);
  if (!big_core()) sysreg_write(SYSREG_IMP_S3_7_C15_C0_5, v == 1 ? 0xd0 : 0x90);
  sysreg_write(SYSREG_IMP_S3_7_C15_C0_1, 0);
  sysreg_set_bits(SYSREG_ICC_SRE_EL3, 6);
  if (v == 3) sysreg_clear_bits(SYSREG_IMP_S3_1_C15_C15_1, 0x70);
  if (v == 1) {
    sysreg_set_bits(SYSREG_IMP_S3_0_C15_C15_1, 0x1040000);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_3, 0x3000000);
    sysreg_set_bits(SYSREG_IMP_S3_0_C15_C15_2, 0x210000);
    sysreg_set_bits(SYSREG_IMP_S3_0_C15_C15_0, 0x14000000);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_0, midr() == kMidrA ? 0x4000004 : 0x4000000);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_1, 0x24);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_2, 0x40000000);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_0, 0x100000);
  } else if (v == 2) {
    sysreg_set_bits(SYSREG_IMP_S3_0_C15_C15_0, 0x1020000);
    sysreg_set_bits(SYSREG_IMP_S3_0_C15_C15_1, 0x1000000);
    if (family()) sysreg_set_bits(SYSREG_IMP_S3_1_C15_C15_0, 0x40000000);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_2, 0x40000000);
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_0, 0x100000);
  }
  sysreg_write(SYSREG_IMP_S3_2_C11_C2_7, 0);
  sysreg_write(SYSREG_IMP_S3_1_C11_C7_1, 0);
  sysreg_write(SYSREG_IMP_S3_1_C11_C7_0, 0);
  sysreg_op(SYSOP_TLBI_ALLE3, 0);
  sysreg_op(SYSOP_TLBI_VMALLE1, 0);
  // Invalidations for EL2 and EL1 act on the security state that bit 0 of SCR_EL3 selects, so the
  // bit is set for the non-secure entries and cleared again afterwards. The barrier after each
  // change makes it take effect before the next operation.
  sysreg_write(SYSREG_SCR_EL3, sysreg_read(SYSREG_SCR_EL3) | 1);
  isb();
  sysreg_op(SYSOP_TLBI_ALLE2, 0);
  sysreg_op(SYSOP_TLBI_ALLE1, 0);
  sysreg_write(SYSREG_SCR_EL3, sysreg_read(SYSREG_SCR_EL3) & ~uint64_t{1});
  isb();
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_write(SYSREG_IMP_S3_1_C11_C5_1, 0xffffffff);
  sysreg_write(SYSREG_IMP_S3_1_C11_C5_0, 0x80000155);
  sysreg_write(SYSREG_IMP_S3_1_C11_C1_1, 0xffffffff);
  sysreg_write(SYSREG_IMP_S3_1_C11_C1_0, v == 1 ? 0x55 : 0x80000055);
  if (v == 1) {
    sysreg_write(SYSREG_IMP_S3_1_C11_C4_7, 0xce80);
  } else {
    sysreg_write(SYSREG_IMP_S3_1_C11_C4_6, 0xcce80);
    sysreg_write(SYSREG_IMP_S3_1_C11_C4_7, v == 2 ? 0x100 : 0);
    sysreg_write(SYSREG_IMP_S3_1_C11_C0_7, 3);
  }
  if (!kCoreConfig.skip_fp_defaults) {
    // A value of 1 means EL0 runs AArch64 only, so the register for AArch32 floating point is left
    // alone.
    if (((sysreg_read(SYSREG_ID_AA64PFR0_EL1) & 0xf) != 1)) {
      sysreg_write(SYSREG_FPEXC32_EL2, 0x40000000);
    }
    // Bit 24 turns on flush-to-zero.
    sysreg_write(SYSREG_FPCR, 0x1000000);
    sysreg_write(SYSREG_FPSR, 0);
  }
  // Replaces values written a few lines above, so it must stay after them: for v of 1, 0xce80
  // becomes 0xaa08ce80.
  if (kCoreConfig.core_class == 'L') {
    if (v == 1) {
      sysreg_write(SYSREG_IMP_S3_1_C11_C4_7, 0xaa08ce80);
    } else {
      sysreg_write(SYSREG_IMP_S3_1_C11_C4_6, 0xcbe44);
      sysreg_write(SYSREG_IMP_S3_1_C11_C4_7, 0x77ea);
    }
  }
  tzbsp_cpuss_setup();
  // Adds bits 17 and 16 to the value chosen earlier, so that 0xffff becomes 0x3ffff, and only
  // after the cluster and system set-up are done.
  sysreg_set_bits(SYSREG_IMP_S3_7_C15_C0_2, 3u << 16);
}

void tzbsp_gic_el3_setup(void) {
  sysreg_write(SYSREG_ICC_SRE_EL1, 0);
  // Adds bits 3 and 0 to bits 2 and 1 from tzbsp_core_setup. The ICC registers written next need
  // the system-register interface that bit 0 turns on at EL3.
  sysreg_set_bits(SYSREG_ICC_SRE_EL3, 9);
  sysreg_write(SYSREG_ICC_CTLR_EL3, 0xcc40);
  sysreg_write(SYSREG_ICC_IGRPEN0_EL1, 1);
  sysreg_write(SYSREG_SCTLR_EL2, 0);
  // Cache RAM initialisation: every entry of the level-1 and level-2 RAMs
  // gets the pattern 0xcbcbcbcb.
  sysreg_set_bits(SYSREG_IMP_S3_7_C15_C0_5, 8);
  for (uint32_t level = 1; level <= 2; ++level) {
    for (uint32_t type = 0; type <= 1; ++type) {
      // The selector has the level in its upper digit and the type in the lower one: level 2, type
      // 1 is 0x21.
      sysreg_write(SYSREG_IMP_S3_6_C11_C0_0, (level << 4) | type);
      sysreg_write(SYSREG_IMP_S3_6_C11_C0_1, 0xcbcbcbcb);
      sysreg_write(SYSREG_IMP_S3_6_C11_C0_2, 0xcbcbcbcb);
    }
  }
  sysreg_clear_bits(SYSREG_IMP_S3_7_C15_C0_5, 8);
}

bool tzbsp_mem_capture_requested(void) {
  // Both fields must be non-zero. The watchdog's debug SMC can clear bits 6-4 of the first
  // register, after which no capture is requested.
  return (hwio_read32(kCaptureCtl) & 0x70) != 0 && (hwio_read32(kCaptureStatus) & 0xf) != 0;
}

void tzbsp_mem_capture(uint64_t stack) {
  tzbsp_mon_state& m = g_tzbsp_mon;
  phys_write32(tzbsp_layout::kSharedDebugWord, 1);
  // The cache RAM of levels 1 and 2, one RAM after the other: the entry
  // count from the RAM's header word, each entry's two data words as one
  // 64-bit value, the rest of the RAM's 0x4e entries padded.
  uint64_t out = m.warm_values[1];
  // An output address of 0 skips the dump, but the hand-over below still takes place.
  if ((midr() >> 24) != 0x29 && out != 0) {
    for (uint32_t level = 1; level <= 2; ++level) {
      sysreg_write(SYSREG_IMP_S3_6_C11_C0_0, level << 4);
      isb();
      // The first read after selecting a RAM is the header, so it must come before the entry
      // reads. Larger counts are cut to the entries the output has room for.
      uint32_t count = static_cast<uint32_t>(sysreg_read(SYSREG_IMP_S3_6_C11_C0_1));
      if (count > TZBSP_CAPTURE_ENTRIES) count = TZBSP_CAPTURE_ENTRIES;
      // The output moves on for padding as well, so the second RAM starts at a fixed place: 0x4e
      // entries of 8 bytes put it 0x270 after the first.
      for (uint32_t i = 0; i < TZBSP_CAPTURE_ENTRIES; ++i, out += 8) {
        uint64_t entry = TZBSP_CAPTURE_PAD;
        if (i < count) {
          uint64_t lo = sysreg_read(SYSREG_IMP_S3_6_C11_C0_1) & 0xffffffff;
          uint64_t hi = sysreg_read(SYSREG_IMP_S3_6_C11_C0_2) & 0xffffffff;
          entry = lo | (hi << 32);
        }
        phys_write64(out, entry);
      }
    }
  }
  // Called before the return state is set, so whatever it does to these registers is overwritten.
  // The exception return itself is not made here.
  if (m.boot_warm_words[1] != 0) reinterpret_cast<void (*)(void)>(m.boot_warm_words[1])();
  sysreg_write(SYSREG_SCR_EL3, kCaptureScr);
  sysreg_write(SYSREG_SPSR_EL3, kCaptureSpsr);
  sysreg_write(SYSREG_ELR_EL3, m.warm_values[0]);
  m.capture_word = m.boot_warm_words[0];
  m.capture_stack = stack;
}

[[noreturn]] void tzbsp_mem_capture_reset_record(void) {
  const uint64_t record = tzbsp_layout::kSharedResetArea + kResetRecordOffset;
  const uint32_t e0 = hwio_read32(kErrorRegs), e1 = hwio_read32(kErrorRegs + 4);
  const uint32_t e2 = hwio_read32(kErrorRegs + 8), e3 = hwio_read32(kErrorRegs + 12);
  const uint32_t words[5] = {kResetRecordMagic, e2 & 0x7f, e3, e0 & 0x7fffffff, e1 & 0x3fffff};
  for (uint32_t i = 0; i < 5; ++i) phys_write32(record + 4 * i, words[i]);
  // Keeps bits 0 and 2 and sets bit 1, so 0xff becomes 0x7. It comes after the record is written,
  // which therefore does not depend on the core running any further.
  hwio_write32(kCaptureReset, (hwio_read32(kCaptureReset) & 5) | 2);
  sysreg_op(SYSOP_DSB_SY, 0);
  tzbsp_loop_forever();
}

uint32_t tzbsp_cache_ram_dump(uint32_t level, uint8_t* buffer, uint32_t size) {
  if (level < 1 || level > 2 || buffer == nullptr) return 0;
  uint64_t sctlr = sysreg_read(SYSREG_SCTLR_EL1);
  // Turns off the data cache (bit 2) and the instruction cache (bit 12), so that reading the RAMs
  // changes their contents less.
  sysreg_write(SYSREG_SCTLR_EL1, sctlr & ~uint64_t{(1u << 2) | (1u << 12)});
  isb();
  if (level == 1 && (midr() & 0xfffff0f0) == 0x510f2010) {
    sysreg_set_bits(SYSREG_IMP_S3_2_C15_C15_0, 1u << 29);
  }
  // The level field starts at bit 1 and counts from 0, so level 2 is written as 2. Without the
  // barrier CCSIDR_EL1 could still describe the cache selected before.
  sysreg_write(SYSREG_CSSELR_EL1, (level - 1) << 1);
  isb();
  uint64_t ccsidr = sysreg_read(SYSREG_CCSIDR_EL1);
  // A line-size field of 2 means 16 words of 4 bytes, which is 8 banks; 3 means 32 words and 16
  // banks.
  uint32_t banks = (4u << (ccsidr & 7)) / 2;  // line length in 8-byte words
  uint32_t ways = ((ccsidr >> 3) & 0x3ff) + 1;
  uint32_t sets = ((ccsidr >> 13) & 0x7fff) + 1;
  // A level-1 record is 0x10 bytes of tag words and 8 banks of 8 bytes; a level-2 record is 8
  // bytes of tag words and 16 banks.
  uint32_t record = level == 1 ? 0x50 : 0x88;
  uint32_t written = 0;
  auto put = [buffer, size](uint32_t off, uint64_t v) {
    if (off + 4 <= size) {
      uint32_t w = static_cast<uint32_t>(v);
      for (int i = 0; i < 4; ++i) buffer[off + i] = static_cast<uint8_t>(w >> (8 * i));
    }
  };
  for (uint32_t set = 0; set < sets; ++set) {
    for (uint32_t way = 0; way < ways; ++way) {
      uint32_t base = (set * ways + way) * record;
      // Only whole records are written. This leaves the inner loop alone, but later sets start at
      // higher offsets and stop here too.
      if (base + record > size) break;
      for (uint32_t bank = 0; bank < banks && bank < (level == 1 ? 8u : 16u); ++bank) {
        if (level == 1) {
          // Loads one bank into the data registers read below, so it must come before them. The
          // set starts at bit 6 for level 1 and at bit 7 for level 2.
          sysreg_op(SYSOP_IMP_SYS_C11_C2_0,
                    (uint64_t{way} << 30) | (uint64_t{set} << 6) | (uint64_t{bank} << 3));
          if (bank == 0) {
            put(base + 0, sysreg_read(SYSREG_IMP_S3_1_C11_C6_0));
            put(base + 4, sysreg_read(SYSREG_IMP_S3_1_C11_C6_1));
            put(base + 8, sysreg_read(SYSREG_IMP_S3_1_C11_C6_2));
            put(base + 12, sysreg_read(SYSREG_IMP_S3_1_C11_C6_3));
          }
          put(base + 0x10 + 8 * bank, sysreg_read(SYSREG_IMP_S3_1_C11_C6_4));
          put(base + 0x14 + 8 * bank, sysreg_read(SYSREG_IMP_S3_1_C11_C6_5));
        } else {
          sysreg_op(SYSOP_IMP_SYS_C11_C2_0,
                    (uint64_t{way} << 29) | (uint64_t{set} << 7) | (uint64_t{bank} << 3) | 2);
          if (bank == 0) {
            put(base + 0, ind_read(0x302));
            put(base + 4, ind_read(0x303));
          }
          put(base + 8 + 8 * bank, ind_read(0x300));
          put(base + 12 + 8 * bank, ind_read(0x301));
        }
      }
      written = base + record;
    }
  }
  sysreg_write(SYSREG_CSSELR_EL1, 0);
  sysreg_write(SYSREG_SCTLR_EL1, sctlr | (1u << 2) | (1u << 12));
  isb();
  return written;
}

uint32_t tzbsp_tlb_ram_dump(uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr) return 0;
  uint32_t written = 0;
  const tzbsp_sysreg kWords[5] = {SYSREG_IMP_S3_2_C11_C2_0, SYSREG_IMP_S3_2_C11_C2_1,
                                  SYSREG_IMP_S3_2_C11_C2_2, SYSREG_IMP_S3_2_C11_C2_4,
                                  SYSREG_IMP_S3_2_C11_C2_5};
  for (uint32_t set = 0; set < 128; ++set) {
    for (uint32_t way = 0; way < 4; ++way) {
      uint32_t base = (set * 4 + way) * 20;
      // A full dump is 128 * 4 * 20 = 10240 bytes. A smaller buffer gets whole records only: 50
      // bytes hold two, and the answer is 40.
      if (base + 20 > size) return written;
      sysreg_op(SYSOP_IMP_SYS_C11_C6_0, (uint64_t{way} << 30) | (uint64_t{set} << 12));
      for (int w = 0; w < 5; ++w) {
        uint32_t v = static_cast<uint32_t>(sysreg_read(kWords[w]));
        for (int i = 0; i < 4; ++i) buffer[base + 4 * w + i] = static_cast<uint8_t>(v >> (8 * i));
      }
      written = base + 20;
    }
  }
  return written;
}

}  // extern "C"
