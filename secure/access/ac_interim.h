// Services of the protection-unit (XPU2) and VMIDMT layer that the access-control start-up,
// the range queries and the buffer locks call, with their final names and signatures. The bodies in
// ac_interim.cc are interim: each comment there says what the body does until the owning code
// lands.
#ifndef SECURE_ACCESS_AC_INTERIM_H_
#define SECURE_ACCESS_AC_INTERIM_H_

#include <stdint.h>

#include "secure/access/ac_assign.h"
#include "secure/access/ac_lock.h"
#include "secure/access/xpu.h"

extern "C" {

// Control options and the default secure VM permission words.
int tzbsp_xpu2_configure(uint32_t unit, uint32_t options, const uint32_t perm[2]);
int tzbsp_xpu2_set_error_report(uint32_t unit, uint32_t bank, uint32_t value);
// The VMs that may read and write without a matching group.
int tzbsp_xpu2_set_default_access(uint32_t unit, uint32_t vms);
int tzbsp_xpu2_extra_control_on(uint32_t unit);
int tzbsp_xpu2_clear_error(uint32_t unit, uint32_t bank);
int tzbsp_xpu2_secure_vms(uint32_t unit, uint32_t perm[2]);
int tzbsp_xpu2_set_secure_vms(uint32_t unit, const uint32_t perm[2]);

// VMIDMT layer.
int tzbsp_vmidmt_configure(uint32_t instance);
int tzbsp_vmidmt_load_sids(uint32_t instance, const uint32_t* sids, uint32_t count);
int tzbsp_vmidmt_set_error_report(uint32_t instance, uint32_t bank, uint32_t value);
int tzbsp_vmidmt_program_stream(uint32_t instance, uint32_t stream, uint32_t vmid,
                                uint32_t attribute, bool keep_attribute, bool disabled);
int tzbsp_vmidmt_bank_enable(uint32_t instance, uint32_t bank, bool on);

void tzbsp_xpu_interim_reset(void);

// The kernel's clear-skip condition for unlocked buffers.
bool tzbsp_ac_clear_skip(void);

}  // extern "C"

// What the interim unit layer holds for one protection unit.
struct tzbsp_xpu2_interim_unit {
  uint32_t configured;  // configure operations so far
  uint32_t options;
  uint32_t perm[2];
  uint32_t error_report[3];
  uint32_t default_access;
  bool extra_control;
  uint32_t clears;  // error-bank clears so far
};
// What the interim layer holds for one VMIDMT instance.
struct tzbsp_vmidmt_interim_stream {
  uint32_t vmid;
  uint32_t attribute;
  bool enabled;
};
struct tzbsp_vmidmt_interim_instance {
  uint32_t configured;
  uint32_t error_report[2];
  bool bank_on[2];
  tzbsp_vmidmt_interim_stream streams[32];
};
extern "C" tzbsp_xpu2_interim_unit* tzbsp_xpu2_interim(uint32_t unit);
extern "C" tzbsp_vmidmt_interim_instance* tzbsp_vmidmt_interim(uint32_t instance);

// Test control of the interim unit layer: a unit (and an instance) that
// refuses every write.
extern "C" uint32_t g_tzbsp_interim_xpu_refuse;
extern "C" uint32_t g_tzbsp_interim_vmidmt_refuse;
extern "C" bool g_tzbsp_interim_clear_skip;

#endif  // SECURE_ACCESS_AC_INTERIM_H_
