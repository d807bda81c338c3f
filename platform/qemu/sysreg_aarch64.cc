// System registers and maintenance operations as AArch64 instructions.
// Registers and operations that exist only on the phone's cores are skipped
// on other cores (QEMU's cortex-a57 would take them as undefined).
#include "secure/kernel/sysreg.h"

#include "platform/qemu/qemu_psci.h"

namespace {

bool chip_core() {
  uint64_t midr;
  asm volatile("mrs %0, midr_el1" : "=r"(midr));
  return ((midr >> 24) & 0xff) == 0x51;
}

// The PAR_EL1 value of a stage-1 read translation of va at EL1.
uint64_t at_read(uint64_t va) {
  uint64_t par;
  asm volatile("at s1e1r, %1\n\tisb\n\tmrs %0, par_el1" : "=r"(par) : "r"(va) : "memory");
  return par;
}

// The descriptor at pa, when the table page holding it is mapped one-to-one
// for reading (the kernel's own tables are); false otherwise.
bool read_descriptor(uint64_t pa, uint64_t* desc) {
  const uint64_t par = at_read(pa);
  if ((par & 1) != 0 || (par & 0x0000fffffffff000ull) != (pa & ~uint64_t{0xfff})) return false;
  *desc = *reinterpret_cast<const volatile uint64_t*>(pa);
  return true;
}

}  // namespace

#define TZ_READ_RW(sp)                     \
  {                                        \
    uint64_t v;                            \
    asm volatile("mrs %0, " sp : "=r"(v)); \
    return v;                              \
  }
#define TZ_READ_RO(sp) TZ_READ_RW(sp)
#define TZ_READ_WO(sp) return 0;
#define TZ_WRITE_RW(sp)                                   \
  asm volatile("msr " sp ", %0" ::"r"(value) : "memory"); \
  return;
#define TZ_WRITE_WO(sp) TZ_WRITE_RW(sp)
#define TZ_WRITE_RO(sp) return;

extern "C" {

uint64_t sysreg_read(tzbsp_sysreg reg) {
  switch (reg) {
#define TZ_CASE(name, sp, chip, access) \
  case SYSREG_##name:                   \
    if (chip && !chip_core()) return 0; \
    TZ_READ_##access(sp)
    TZBSP_SYSREGS(TZ_CASE)
#undef TZ_CASE
    default:
      return 0;
  }
}

void sysreg_write(tzbsp_sysreg reg, uint64_t value) {
  switch (reg) {
#define TZ_CASE(name, sp, chip, access) \
  case SYSREG_##name:                   \
    if (chip && !chip_core()) return;   \
    TZ_WRITE_##access(sp)
    TZBSP_SYSREGS(TZ_CASE)
#undef TZ_CASE
    default:
      return;
  }
}

void sysreg_op(tzbsp_sysop op, uint64_t arg) {
  switch (op) {
    case SYSOP_ISB:
      asm volatile("isb" ::: "memory");
      return;
    case SYSOP_DSB_SY:
      asm volatile("dsb sy" ::: "memory");
      return;
    case SYSOP_DSB_ISH:
      asm volatile("dsb ish" ::: "memory");
      return;
    case SYSOP_DSB_NSH:
      asm volatile("dsb nsh" ::: "memory");
      return;
    case SYSOP_DMB_SY:
      asm volatile("dmb sy" ::: "memory");
      return;
    case SYSOP_SEV:
      asm volatile("sev" ::: "memory");
      return;
    case SYSOP_WFE:
      asm volatile("wfe" ::: "memory");
      return;
    case SYSOP_WFI:
      // The board's power model decides whether the wait cuts the CPU's power.
      tzbsp_qemu_wfi();
      return;
    case SYSOP_CLREX:
      asm volatile("clrex" ::: "memory");
      return;
    case SYSOP_IC_IALLU:
      asm volatile("ic iallu" ::: "memory");
      return;
    case SYSOP_TLBI_VMALLE1:
      asm volatile("tlbi vmalle1" ::: "memory");
      return;
    case SYSOP_TLBI_VMALLE1IS:
      asm volatile("tlbi vmalle1is" ::: "memory");
      return;
    case SYSOP_TLBI_ALLE1:
      asm volatile("tlbi alle1" ::: "memory");
      return;
    case SYSOP_TLBI_ALLE2:
      asm volatile("tlbi alle2" ::: "memory");
      return;
    case SYSOP_TLBI_ALLE3:
      asm volatile("tlbi alle3" ::: "memory");
      return;
    case SYSOP_TLBI_VAAE1IS:
      asm volatile("tlbi vaae1is, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_TLBI_VAE3:
      asm volatile("tlbi vae3, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_TLBI_ASIDE1IS:
      asm volatile("tlbi aside1is, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_CIVAC:
      asm volatile("dc civac, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_CVAC:
      asm volatile("dc cvac, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_IVAC:
      asm volatile("dc ivac, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_ZVA:
      asm volatile("dc zva, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_CISW:
      asm volatile("dc cisw, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_CSW:
      asm volatile("dc csw, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_DC_ISW:
      asm volatile("dc isw, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_AT_S1E1R:
      asm volatile("at s1e1r, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_AT_S1E1W:
      asm volatile("at s1e1w, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_AT_S12E1R:
      asm volatile("at s12e1r, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_AT_S12E1W:
      asm volatile("at s12e1w, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_IMP_SYS_C11_C2_0:
      if (chip_core()) asm volatile("sys #0, c11, c2, #0, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_IMP_SYS_C11_C2_1:
      if (chip_core()) asm volatile("sys #0, c11, c2, #1, %0" ::"r"(arg) : "memory");
      return;
    case SYSOP_IMP_SYS_C11_C6_0:
      if (chip_core()) asm volatile("sys #0, c11, c6, #0, %0" ::"r"(arg) : "memory");
      return;
    default:
      return;
  }
}

// Walks the EL1 stage-1 tables (4 KiB granule) to the entry that maps va:
// its size, less va's page offset into it, is how far the translation stays
// linear. Anything the walk cannot read answers one page.
uint64_t sysreg_at_s1e1r_extent(uint64_t va) {
  constexpr uint64_t kPage = 0x1000, kAddr = 0x0000fffffffff000ull;
  uint64_t sctlr, tcr, ttbr;
  asm volatile("mrs %0, sctlr_el1" : "=r"(sctlr));
  asm volatile("mrs %0, tcr_el1" : "=r"(tcr));
  asm volatile("mrs %0, ttbr0_el1" : "=r"(ttbr));
  const uint32_t t0sz = tcr & 0x3f;
  if ((sctlr & 1) == 0 || ((tcr >> 14) & 3) != 0 || (tcr & (1u << 7)) != 0 || t0sz < 16 ||
      t0sz > 39) {
    return kPage;
  }
  const uint32_t bits = 64 - t0sz;
  if (va >> bits != 0) return kPage;
  const uint64_t page = va & ~(kPage - 1);
  int level = 4 - static_cast<int>((bits - 12 + 8) / 9);
  uint64_t table = ttbr & kAddr;
  for (;; ++level) {
    const uint32_t shift = 12 + 9 * (3 - level);
    const uint64_t index = (va >> shift) & 0x1ff;
    uint64_t desc = 0;
    if (!read_descriptor(table + index * 8, &desc)) return kPage;
    const uint64_t size = uint64_t{1} << shift;
    // An invalid entry faults over its whole span, a block or page maps it.
    if ((desc & 1) == 0 || level == 3 || (desc & 3) == 1) {
      if (level < 1 && (desc & 1) != 0) return kPage;  // no level-0 blocks
      return size - (page & (size - 1));
    }
    table = desc & kAddr;
  }
}

}  // extern "C"
