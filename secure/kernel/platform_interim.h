// Services that the platform start-up, the platform SMCs and the boot
// information call in code that is not in this image yet (secure boot and
// fuses, peripheral drivers, SMMU, limits management,
// the secure channel). The bodies in platform_interim.cc are
// interim: each comment there says what the body does until the owning code
// lands.
#ifndef SECURE_KERNEL_PLATFORM_INTERIM_H_
#define SECURE_KERNEL_PLATFORM_INTERIM_H_

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Secure boot, fuses and keys.
// Image authentication of tzbsp_image_auth (secure/security/secboot_image.cc):
// the kernel's context (null when its tables cannot be filled) and one
// signed ELF image at a physical address, 0 when it authenticates.
void* tzbsp_image_auth_ctx_create(void);
void tzbsp_image_auth_ctx_release(void* ctx);
int tzbsp_secboot_auth_image(uint32_t image_class, uint64_t image, uint32_t length, void* ctx);
// Whether an image of this anti-rollback id and version may run
// (secure/security/rollback.cc): 0, -4 for an id without a readable version.
int tzbsp_rollback_check(uint32_t image_id, uint32_t version);
// The device security-state word (secure/security/fuse_rows.cc).
int tz_get_secure_state(uint8_t* out, uint32_t length);
void tzbsp_fuse_state_init(void);

// Peripheral drivers (the BAM calls are secure/drivers/bam.h's).
int tzbsp_bam_init(void);
int tzbsp_bam_restore(void);
int tzbsp_blsp_restore_locks(void);

// Access control, bus and SMMU start-up.
int tzbsp_icb_uarb_init(void);
// The BAM pipe, serial-engine and GPIO protection set-up of access-control
// start-up.
int tzbsp_bam_lock_pipes(void);
int tzbsp_blsp_init(void);
int tzbsp_smmu_init(void);
// The SMMU's check of a serial-engine client's streams.
bool tzbsp_smmu_check(uint64_t a, uint64_t b, uint64_t c, uint32_t client_type);

// Notifications.
// The 128 bytes of notification state.
uint8_t* tzbsp_notify_state(void);

}  // extern "C"

// Test and bring-up control of the interim bodies: each field is the answer
// of the body named beside it.
struct tzbsp_platform_interim {
  int restore[4];         // -, -, -, blsp restore
  bool smmu_check_fails;  // tzbsp_smmu_check
  // What ran, in order: a short tag per call (see platform_interim.cc).
  char trace[256];
};
extern "C" tzbsp_platform_interim g_tzbsp_platform_interim;
void tzbsp_platform_interim_reset(void);

#endif  // SECURE_KERNEL_PLATFORM_INTERIM_H_
