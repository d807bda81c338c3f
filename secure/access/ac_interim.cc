// Interim body of the clear-skip condition (ac_interim.h). Its comment says
// what it does until the owning code replaces it.
#include "secure/access/ac_interim.h"

extern "C" {

bool g_tzbsp_interim_clear_skip;

void tzbsp_xpu_interim_reset(void) { g_tzbsp_interim_clear_skip = false; }

// Interim: the clock driver is not built yet; answered from
// g_tzbsp_interim_clear_skip.
bool tzbsp_ac_clear_skip(void) { return g_tzbsp_interim_clear_skip; }

}  // extern "C"
