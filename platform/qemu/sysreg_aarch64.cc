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

}  // extern "C"
