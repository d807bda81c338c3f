// System register access and maintenance instructions. Portable code never
// issues MRS, MSR, TLBI, DC, IC or the implementation-defined cache operations
// itself; it names the register or operation here. The AArch64 image compiles
// each name to its instruction, the host build keeps one register file per
// simulated CPU and records maintenance operations in a call log.
#ifndef SECURE_KERNEL_SYSREG_H_
#define SECURE_KERNEL_SYSREG_H_

#include <stdint.h>

// X(name, assembler spelling, chip_only, access). chip_only registers exist
// only on the phone's cores; other targets skip them (reads give 0). access
// is RW, RO (reads only) or WO (writes only).
#define TZBSP_SYSREGS(X)                         \
  X(MIDR_EL1, "midr_el1", 0, RO)                 \
  X(MPIDR_EL1, "mpidr_el1", 0, RO)               \
  X(CURRENTEL, "currentel", 0, RO)               \
  X(DAIF, "daif", 0, RW)                         \
  X(ISR_EL1, "isr_el1", 0, RO)                   \
  X(CTR_EL0, "ctr_el0", 0, RO)                   \
  X(CLIDR_EL1, "clidr_el1", 0, RO)               \
  X(CCSIDR_EL1, "ccsidr_el1", 0, RO)             \
  X(ID_AA64PFR0_EL1, "id_aa64pfr0_el1", 0, RO)   \
  X(CNTFRQ_EL0, "cntfrq_el0", 0, RW)             \
  X(CNTPCT_EL0, "cntpct_el0", 0, RO)             \
  X(CNTPS_CTL_EL1, "cntps_ctl_el1", 0, RW)       \
  X(CNTPS_CVAL_EL1, "cntps_cval_el1", 0, RW)     \
  X(CNTP_CTL_EL0, "cntp_ctl_el0", 0, RW)         \
  X(CNTP_TVAL_EL0, "cntp_tval_el0", 0, RW)       \
  X(CNTP_CVAL_EL0, "cntp_cval_el0", 0, RW)       \
  X(PMCR_EL0, "pmcr_el0", 0, RW)                 \
  X(PMUSERENR_EL0, "pmuserenr_el0", 0, RW)       \
  X(MDSCR_EL1, "mdscr_el1", 0, RW)               \
  X(DBGDTRTX_EL0, "dbgdtrtx_el0", 0, WO)         \
  X(FPCR, "fpcr", 0, RW)                         \
  X(FPSR, "fpsr", 0, RW)                         \
  X(SP_EL0, "sp_el0", 0, RW)                     \
  X(SP_EL1, "sp_el1", 0, RW)                     \
  X(SPSR_EL1, "spsr_el1", 0, RW)                 \
  X(ELR_EL1, "elr_el1", 0, RW)                   \
  X(DACR32_EL2, "dacr32_el2", 0, RW)             \
  X(CNTKCTL_EL1, "cntkctl_el1", 0, RW)           \
  X(VBAR_EL1, "vbar_el1", 0, RW)                 \
  X(TTBR1_EL1, "ttbr1_el1", 0, RW)               \
  X(TTBR0_EL1, "ttbr0_el1", 0, RW)               \
  X(TCR_EL1, "tcr_el1", 0, RW)                   \
  X(TPIDR_EL0, "tpidr_el0", 0, RW)               \
  X(TPIDRRO_EL0, "tpidrro_el0", 0, RW)           \
  X(TPIDR_EL1, "tpidr_el1", 0, RW)               \
  X(SCTLR_EL1, "sctlr_el1", 0, RW)               \
  X(PAR_EL1, "par_el1", 0, RW)                   \
  X(MAIR_EL1, "mair_el1", 0, RW)                 \
  X(ESR_EL1, "esr_el1", 0, RW)                   \
  X(FAR_EL1, "far_el1", 0, RW)                   \
  X(CSSELR_EL1, "csselr_el1", 0, RW)             \
  X(CONTEXTIDR_EL1, "contextidr_el1", 0, RW)     \
  X(AMAIR_EL1, "amair_el1", 0, RW)               \
  X(AFSR1_EL1, "afsr1_el1", 0, RW)               \
  X(AFSR0_EL1, "afsr0_el1", 0, RW)               \
  X(ACTLR_EL1, "actlr_el1", 0, RW)               \
  X(CPACR_EL1, "cpacr_el1", 0, RW)               \
  X(SPSR_EL2, "spsr_el2", 0, RW)                 \
  X(ELR_EL2, "elr_el2", 0, RW)                   \
  X(SP_EL2, "sp_el2", 0, RW)                     \
  X(HCR_EL2, "hcr_el2", 0, RW)                   \
  X(SCTLR_EL2, "sctlr_el2", 0, RW)               \
  X(ACTLR_EL2, "actlr_el2", 0, RW)               \
  X(VTTBR_EL2, "vttbr_el2", 0, RW)               \
  X(FPEXC32_EL2, "fpexc32_el2", 0, RW)           \
  X(SCR_EL3, "scr_el3", 0, RW)                   \
  X(ELR_EL3, "elr_el3", 0, RW)                   \
  X(SPSR_EL3, "spsr_el3", 0, RW)                 \
  X(ESR_EL3, "esr_el3", 0, RW)                   \
  X(CPTR_EL3, "cptr_el3", 0, RW)                 \
  X(SCTLR_EL3, "sctlr_el3", 0, RW)               \
  X(ACTLR_EL3, "actlr_el3", 0, RW)               \
  X(VBAR_EL3, "vbar_el3", 0, RW)                 \
  X(SDER32_EL3, "sder32_el3", 0, RW)             \
  X(MDCR_EL3, "mdcr_el3", 0, RW)                 \
  X(TTBR0_EL3, "ttbr0_el3", 0, RW)               \
  X(MAIR_EL3, "mair_el3", 0, RW)                 \
  X(TCR_EL3, "tcr_el3", 0, RW)                   \
  X(ICC_SRE_EL1, "s3_0_c12_c12_5", 1, RW)        \
  X(ICC_SRE_EL3, "s3_6_c12_c12_5", 1, RW)        \
  X(ICC_CTLR_EL3, "s3_6_c12_c12_4", 1, RW)       \
  X(ICC_IGRPEN0_EL1, "s3_0_c12_c12_6", 1, RW)    \
  X(IMP_S3_7_C15_C0_1, "s3_7_c15_c0_1", 1, RW)   \
  X(IMP_S3_7_C15_C0_2, "s3_7_c15_c0_2", 1, RW)   \
  X(IMP_S3_7_C15_C0_5, "s3_7_c15_c0_5", 1, RW)   \
  X(IMP_S3_0_C15_C15_0, "s3_0_c15_c15_0", 1, RW) \
  X(IMP_S3_0_C15_C15_1, "s3_0_c15_c15_1", 1, RW) \
  X(IMP_S3_0_C15_C15_2, "s3_0_c15_c15_2", 1, RW) \
  X(IMP_S3_1_C15_C15_0, "s3_1_c15_c15_0", 1, RW) \
  X(IMP_S3_1_C15_C15_1, "s3_1_c15_c15_1", 1, RW) \
  X(IMP_S3_2_C15_C15_0, "s3_2_c15_c15_0", 1, RW) \
  X(IMP_S3_2_C15_C15_1, "s3_2_c15_c15_1", 1, RW) \
  X(IMP_S3_2_C15_C15_2, "s3_2_c15_c15_2", 1, RW) \
  X(IMP_S3_2_C15_C15_3, "s3_2_c15_c15_3", 1, RW) \
  X(IMP_S3_3_C15_C0_6, "s3_3_c15_c0_6", 1, RW)   \
  X(IMP_S3_3_C15_C0_7, "s3_3_c15_c0_7", 1, RW)   \
  X(IMP_S3_2_C11_C2_7, "s3_2_c11_c2_7", 1, RW)   \
  X(IMP_S3_1_C11_C7_0, "s3_1_c11_c7_0", 1, RW)   \
  X(IMP_S3_1_C11_C7_1, "s3_1_c11_c7_1", 1, RW)   \
  X(IMP_S3_1_C11_C5_0, "s3_1_c11_c5_0", 1, RW)   \
  X(IMP_S3_1_C11_C5_1, "s3_1_c11_c5_1", 1, RW)   \
  X(IMP_S3_1_C11_C1_0, "s3_1_c11_c1_0", 1, RW)   \
  X(IMP_S3_1_C11_C1_1, "s3_1_c11_c1_1", 1, RW)   \
  X(IMP_S3_1_C11_C4_6, "s3_1_c11_c4_6", 1, RW)   \
  X(IMP_S3_1_C11_C4_7, "s3_1_c11_c4_7", 1, RW)   \
  X(IMP_S3_1_C11_C0_7, "s3_1_c11_c0_7", 1, RW)   \
  X(IMP_S3_3_C11_C0_0, "s3_3_c11_c0_0", 1, RW)   \
  X(IMP_S3_1_C11_C6_0, "s3_1_c11_c6_0", 1, RO)   \
  X(IMP_S3_1_C11_C6_1, "s3_1_c11_c6_1", 1, RO)   \
  X(IMP_S3_1_C11_C6_2, "s3_1_c11_c6_2", 1, RO)   \
  X(IMP_S3_1_C11_C6_3, "s3_1_c11_c6_3", 1, RO)   \
  X(IMP_S3_1_C11_C6_4, "s3_1_c11_c6_4", 1, RO)   \
  X(IMP_S3_1_C11_C6_5, "s3_1_c11_c6_5", 1, RO)   \
  X(IMP_S3_2_C11_C2_0, "s3_2_c11_c2_0", 1, RO)   \
  X(IMP_S3_2_C11_C2_1, "s3_2_c11_c2_1", 1, RO)   \
  X(IMP_S3_2_C11_C2_2, "s3_2_c11_c2_2", 1, RO)   \
  X(IMP_S3_2_C11_C2_4, "s3_2_c11_c2_4", 1, RO)   \
  X(IMP_S3_2_C11_C2_5, "s3_2_c11_c2_5", 1, RO)   \
  X(IMP_S3_6_C11_C0_0, "s3_6_c11_c0_0", 1, RW)   \
  X(IMP_S3_6_C11_C0_1, "s3_6_c11_c0_1", 1, RW)   \
  X(IMP_S3_6_C11_C0_2, "s3_6_c11_c0_2", 1, RW)   \
  X(IMP_S3_6_C11_C1_0, "s3_6_c11_c1_0", 1, RW)

enum tzbsp_sysreg {
#define TZBSP_SYSREG_ENUM(name, spelling, chip_only, access) SYSREG_##name,
  TZBSP_SYSREGS(TZBSP_SYSREG_ENUM)
#undef TZBSP_SYSREG_ENUM
      SYSREG_COUNT
};

// Barriers, hints and maintenance operations; the argument is the operand
// register where the instruction takes one.
#define TZBSP_SYSOPS(X)  \
  X(ISB, 0)              \
  X(DSB_SY, 0)           \
  X(DSB_ISH, 0)          \
  X(DSB_NSH, 0)          \
  X(DMB_SY, 0)           \
  X(SEV, 0)              \
  X(WFE, 0)              \
  X(WFI, 0)              \
  X(CLREX, 0)            \
  X(IC_IALLU, 0)         \
  X(TLBI_VMALLE1, 0)     \
  X(TLBI_VMALLE1IS, 0)   \
  X(TLBI_ALLE1, 0)       \
  X(TLBI_ALLE2, 0)       \
  X(TLBI_ALLE3, 0)       \
  X(TLBI_VAAE1IS, 0)     \
  X(TLBI_VAE3, 0)        \
  X(TLBI_ASIDE1IS, 0)    \
  X(DC_CIVAC, 0)         \
  X(DC_CVAC, 0)          \
  X(DC_IVAC, 0)          \
  X(DC_ZVA, 0)           \
  X(DC_CISW, 0)          \
  X(DC_CSW, 0)           \
  X(DC_ISW, 0)           \
  X(AT_S1E1R, 0)         \
  X(AT_S1E1W, 0)         \
  X(AT_S12E1R, 0)        \
  X(AT_S12E1W, 0)        \
  X(IMP_SYS_C11_C2_0, 1) \
  X(IMP_SYS_C11_C2_1, 1) \
  X(IMP_SYS_C11_C6_0, 1)

enum tzbsp_sysop {
#define TZBSP_SYSOP_ENUM(name, chip_only) SYSOP_##name,
  TZBSP_SYSOPS(TZBSP_SYSOP_ENUM)
#undef TZBSP_SYSOP_ENUM
      SYSOP_COUNT
};

extern "C" {

uint64_t sysreg_read(tzbsp_sysreg reg);
void sysreg_write(tzbsp_sysreg reg, uint64_t value);
void sysreg_op(tzbsp_sysop op, uint64_t arg);
// How far the stage-1 read translation of va's page stays linear: the bytes
// from the start of that page to the end of the translation entry that maps
// it (a page, or a whole 2 MiB or 1 GiB block), at least one page. Every
// page in between translates, or faults, as va's page does, displaced by
// the same amount, so one AT S1E1R stands for all of them.
uint64_t sysreg_at_s1e1r_extent(uint64_t va);

}  // extern "C"

inline void sysreg_set_bits(tzbsp_sysreg reg, uint64_t bits) {
  sysreg_write(reg, sysreg_read(reg) | bits);
}

inline void sysreg_clear_bits(tzbsp_sysreg reg, uint64_t bits) {
  sysreg_write(reg, sysreg_read(reg) & ~bits);
}

#endif  // SECURE_KERNEL_SYSREG_H_
