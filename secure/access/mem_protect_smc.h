// The normal world's memory-protection SMCs (owner 0x02, service 0x0C): the
// violation-report mode, the protection session token, memory assignment,
// single-range protection for VMs 2 and 15 and switching one protection unit
// on or off. The dispatcher has checked argument counts and buffers; each
// handler takes its arguments, then the three result words.
#ifndef SECURE_ACCESS_MEM_PROTECT_SMC_H_
#define SECURE_ACCESS_MEM_PROTECT_SMC_H_

#include <stdint.h>

// Codes of the assignment request beside the assignment's own.
enum : int {
  TZBSP_AC_ERR_NOT_VM4 = 12,
  TZBSP_AC_ERR_SECURE_PAGES = 30,
  TZBSP_AC_ERR_SECURE_SOURCE = 62,
  TZBSP_AC_ERR_UNLOCK = 70,
};

extern "C" {

int tzbsp_mem_protect_mode_smc(uint64_t mode, uint64_t unused, uint64_t* results);
int tzbsp_mem_protect_random_smc(uint64_t operation, uint64_t* results);
int tzbsp_assign_mem_smc(uint64_t ranges, uint64_t ranges_len, uint64_t src, uint64_t src_len,
                         uint64_t dst, uint64_t dst_len, uint64_t unused, uint64_t* results);
int tzbsp_mem_protect_version_smc(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                                  uint64_t* results);
int tzbsp_mem_protect_range_smc(uint64_t start, uint64_t end, uint64_t vm, uint64_t flags,
                                uint64_t options, uint64_t* results);
int tzbsp_xpu_config_smc(uint64_t base, uint64_t operation, uint64_t* results);

// The violation-report mode kept by 0x02000c0e.
uint32_t tzbsp_mem_protect_mode(void);
// The trusted-application side of the session: the token (0 when none) and
// the permission to close it.
uint32_t tzbsp_mem_protect_token(void);
void tzbsp_mem_protect_permit_close(bool permitted);
// Forgets the session (tests and warm start).
void tzbsp_mem_protect_reset(void);

}  // extern "C"

#endif  // SECURE_ACCESS_MEM_PROTECT_SMC_H_
