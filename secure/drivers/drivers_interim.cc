// Interim bodies of drivers_interim.h.
#include "secure/drivers/drivers_interim.h"

#include "secure/kernel/rpm.h"

// The rail's corner vote as the PMIC driver sends it: resource "smpa" 1, key
// "corn". The corner last voted per set is kept for tests.
uint32_t g_tzbsp_pmic_interim_corner[2];

extern "C" int tzbsp_pmic_vote_corner(uint32_t corner, uint32_t set) {
  if (corner > 6) return 14;
  if (set < 2) g_tzbsp_pmic_interim_corner[set] = corner;
  const rpm_kvp kvp = {0x6e726f63, 4, &corner};
  rpm_post_request(0x61706d73, 1, set, &kvp);
  return 0;
}

// Interim until the PMIC driver lands: the rail answers
// g_tzbsp_pmic_interim_rail_answer and keeps its state for tests.
int g_tzbsp_pmic_interim_rail_answer;
bool g_tzbsp_pmic_interim_rail_on;

extern "C" int tzbsp_pmic_fuserom_rail_on(void) {
  if (g_tzbsp_pmic_interim_rail_answer != 0) return g_tzbsp_pmic_interim_rail_answer;
  g_tzbsp_pmic_interim_rail_on = true;
  return 0;
}

extern "C" int tzbsp_pmic_fuserom_rail_off(void) {
  g_tzbsp_pmic_interim_rail_on = false;
  return 0;
}

void tzbsp_drivers_interim_reset(void) {
  g_tzbsp_pmic_interim_rail_answer = 0;
  g_tzbsp_pmic_interim_rail_on = false;
}
