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

}  // extern "C"

// The corner last voted per set.
extern uint32_t g_tzbsp_pmic_interim_corner[2];

#endif  // SECURE_DRIVERS_DRIVERS_INTERIM_H_
