// The kernel's image-authentication context of tzbsp_image_auth: the engine
// and device-value tables, the hash table and the software type and version
// floor the kernel's chain images are checked against.
#ifndef SECURE_SECURITY_SECBOOT_IMAGE_H_
#define SECURE_SECURITY_SECBOOT_IMAGE_H_

#include <stdint.h>

#include "secure/security/secboot.h"

struct tzbsp_image_auth_ctx {
  secboot_ops ops;
  secboot_hw_ops hw;
  const secboot_hash_ops* hash;
  uint32_t sw_type;
  uint32_t sw_version;
  secboot_verified_info verified;  // of the last authentication
};

extern "C" {

// Build settings: the software type and version floor of the images that
// tzbsp_image_auth authenticates.
extern uint32_t g_tzbsp_image_auth_sw_type;
extern uint32_t g_tzbsp_image_auth_sw_version;

}  // extern "C"

#endif  // SECURE_SECURITY_SECBOOT_IMAGE_H_
