// Interim bodies of the clear-skip condition and of the SMMU stream-id
// assignment (ac_interim.h). Their comments say what they do until the
// owning code replaces them.
#include "secure/access/ac_interim.h"

extern "C" {

bool g_tzbsp_interim_clear_skip;

void tzbsp_xpu_interim_reset(void) { g_tzbsp_interim_clear_skip = false; }

// Interim: the clock driver is not built yet; answered from
// g_tzbsp_interim_clear_skip.
bool tzbsp_ac_clear_skip(void) { return g_tzbsp_interim_clear_skip; }

// Interim: the SMMU's security-domain tables are not built yet; the request
// is checked and answered, and no register changes.
int tzbsp_smmu_sid_assign(uint32_t instance, const uint32_t* sids, uint32_t count,
                          uint32_t domain) {
  (void)instance;
  if (sids == nullptr || count == 0) return 1;
  return domain == 1 || domain == 0x13 ? 0 : 1;
}

}  // extern "C"
