// The kernel's clear-skip condition for unlocked buffers, which the buffer
// locks ask. The body in ac_interim.cc is interim: its comment says what it
// does until the owning code lands.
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

}  // extern "C"

// Test control of the interim answer.
extern "C" bool g_tzbsp_interim_clear_skip;

#endif  // SECURE_ACCESS_AC_INTERIM_H_
