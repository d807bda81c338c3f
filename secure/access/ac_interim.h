// The kernel's clear-skip condition for unlocked buffers, which the buffer
// locks ask, and the assignment of SMMU stream ids to a security domain,
// which the BAM pipe assignment asks. The bodies in ac_interim.cc are
// interim: their comments say what they do until the owning code lands.
#ifndef SECURE_ACCESS_AC_INTERIM_H_
#define SECURE_ACCESS_AC_INTERIM_H_

#include <stdint.h>

#include "secure/access/ac_assign.h"
#include "secure/access/ac_lock.h"
#include "secure/access/xpu.h"

extern "C" {

void tzbsp_xpu_interim_reset(void);

// The kernel's clear-skip condition for unlocked buffers.
bool tzbsp_ac_clear_skip(void);

// Assigns the count stream ids of the list, on the given SMMU instance, to
// security domain 1 or 0x13: 0, or 1 for a null or empty list or any other
// domain.
int tzbsp_smmu_sid_assign(uint32_t instance, const uint32_t* sids, uint32_t count, uint32_t domain);

}  // extern "C"

// Test control of the interim answer.
extern "C" bool g_tzbsp_interim_clear_skip;

#endif  // SECURE_ACCESS_AC_INTERIM_H_
