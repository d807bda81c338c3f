// Interim bodies of the services in kernel_v_deps.h, and the level-2 set
// helpers.
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/sysreg.h"

namespace {

// Runs op by set and way on the two highest-numbered level-2 sets in every
// way.
void l2_top_sets(tzbsp_sysop op) {
  sysreg_write(SYSREG_CSSELR_EL1, 1u << 1);
  sysreg_op(SYSOP_ISB, 0);
  uint64_t ccsidr = sysreg_read(SYSREG_CCSIDR_EL1);
  uint32_t line_log2 = (ccsidr & 7) + 4;
  uint32_t ways = ((ccsidr >> 3) & 0x3ff) + 1;
  uint32_t sets = ((ccsidr >> 13) & 0x7fff) + 1;
  uint32_t way_shift = ways > 1 ? __builtin_clz(ways - 1) : 0;
  uint32_t first = sets > 2 ? sets - 2 : 0;
  for (uint32_t way = 0; way < ways; ++way) {
    for (uint32_t set = first; set < sets; ++set) {
      sysreg_op(op, (static_cast<uint64_t>(way) << way_shift) |
                        (static_cast<uint64_t>(set) << line_log2) | (1u << 1));
    }
  }
}

}  // namespace

extern "C" {

void tzbsp_interim_v_reset(void) {}

void tzbsp_l2_clean_top_sets(void) {
  l2_top_sets(SYSOP_DC_CSW);
  sysreg_op(SYSOP_DSB_NSH, 0);
}

void tzbsp_l2_inval_top_sets(void) {
  l2_top_sets(SYSOP_DC_ISW);
  sysreg_op(SYSOP_DSB_ISH, 0);
}

}  // extern "C"
