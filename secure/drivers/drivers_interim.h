// The rail's voltage-corner vote that the clock driver's wrappers call, with
// the name and signature of the driver that owns it; the GPIO calls they
// wrap are the GPIO controller's driver (tlmm.h).
#ifndef SECURE_DRIVERS_DRIVERS_INTERIM_H_
#define SECURE_DRIVERS_DRIVERS_INTERIM_H_

#include <stdint.h>

#include "secure/drivers/tlmm.h"

extern "C" {

// Votes the rail's voltage corner (0..6) in a set through the RPM; 0, or 14
// for a corner above 6 (which sends nothing).
int tzbsp_pmic_vote_corner(uint32_t corner, uint32_t set);

// The FUSEROM power rail: 0, or the PMIC's error (114 when it has no rail
// tables). Declared with the fuse layer that switches it.
int tzbsp_pmic_fuserom_rail_on(void);
int tzbsp_pmic_fuserom_rail_off(void);

}  // extern "C"

// The corner last voted per set.
extern uint32_t g_tzbsp_pmic_interim_corner[2];
// The answer of the FUSEROM rail switch (0 by default) and whether the rail
// is on.
extern int g_tzbsp_pmic_interim_rail_answer;
extern bool g_tzbsp_pmic_interim_rail_on;
void tzbsp_drivers_interim_reset(void);

#endif  // SECURE_DRIVERS_DRIVERS_INTERIM_H_
