// Interim bodies of the services in kernel_v_deps.h. Each comment says what
// the body does today; the owning code replaces it.
#include "secure/kernel/kernel_v_deps.h"

extern "C" {

uint32_t g_tzbsp_interim_l2_cleans;
uint32_t g_tzbsp_interim_l2_invals;

void tzbsp_interim_v_reset(void) {
  g_tzbsp_interim_l2_cleans = 0;
  g_tzbsp_interim_l2_invals = 0;
}

// Interim: the host and QEMU models keep no level-2 cache contents; counts
// the calls.
void tzbsp_l2_clean_top_sets(void) { ++g_tzbsp_interim_l2_cleans; }
void tzbsp_l2_inval_top_sets(void) { ++g_tzbsp_interim_l2_invals; }

}  // extern "C"
