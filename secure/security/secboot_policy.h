// The secure-boot policy: which root of trust authenticates an image (the
// OEM's configured root, the fused root, the secure-application roots, the
// debug policy's roots) under which device values, and the debug policy the
// boot chain hands over as boot-information record 512.
#ifndef SECURE_SECURITY_SECBOOT_POLICY_H_
#define SECURE_SECURITY_SECBOOT_POLICY_H_

#include <stdint.h>

#include "secure/kernel/boot_info.h"  // TZBSP_DEBUG_POLICY_SIZE
#include "secure/security/secboot.h"

// auth_method values of secboot_verified_info.
constexpr uint32_t SECBOOT_AUTH_NONE = 0;
constexpr uint32_t SECBOOT_AUTH_FUSED_ROOT = 1;
constexpr uint32_t SECBOOT_AUTH_NOT_ENFORCED = 2;
constexpr uint32_t SECBOOT_AUTH_OEM_GENERAL = 3;
constexpr uint32_t SECBOOT_AUTH_SECAPP_ROOT = 4;
constexpr uint32_t SECBOOT_AUTH_DEBUG_POLICY = 5;

// Policy statuses (besides the engine's).
constexpr uint32_t SECBOOT_POLICY_BAD_ARGUMENT = 0x100;
constexpr uint32_t SECBOOT_POLICY_DEBUG_FAILED = 0x101;
constexpr uint32_t SECBOOT_POLICY_UNSIGNED = 0x104;
constexpr uint32_t SECBOOT_POLICY_READER_FAILED = 0x105;
constexpr uint32_t SECBOOT_POLICY_NOT_COVERED = 0x10f;

// The software type of trusted applications, the only one the
// secure-application roots may authenticate.
constexpr uint32_t SECBOOT_SW_TYPE_SECURE_APP = 12;

struct secboot_policy_params {
  uint32_t image_class;
  uint64_t reserved[2];
  const secboot_ops* ops;
  const secboot_hw_ops* hw;
  const secboot_hash_ops* hash;
};

// The debug policy record (little-endian, unaligned fields).
constexpr uint32_t TZBSP_DEBUG_POLICY_MAGIC = 0x50474244;  // "DBGP"
constexpr uint32_t TZBSP_DEBUG_POLICY_MAX_ROOTS = 4;
constexpr uint32_t TZBSP_DEBUG_POLICY_MAX_SERIALS = 200;
enum : uint32_t {
  TZBSP_DP_MAGIC = 0,
  TZBSP_DP_SIZE = 4,
  TZBSP_DP_VERSION = 8,
  TZBSP_DP_FLAGS = 12,
  TZBSP_DP_IMAGE_BITMAP = 20,
  TZBSP_DP_ROOT_COUNT = 24,
  TZBSP_DP_ROOTS = 28,
  TZBSP_DP_SERIAL_COUNT = 156,
  TZBSP_DP_SERIALS = 160,
};

extern "C" {

uint32_t tzbsp_secboot_authenticate(uint32_t image_class, const secboot_image_info* image,
                                    secboot_verified_info* verified, const secboot_ops* ops,
                                    const secboot_hw_ops* hw, const secboot_hash_ops* hash);
uint32_t tzbsp_secboot_auth_policy(const secboot_policy_params* params,
                                   const secboot_image_info* image,
                                   secboot_verified_info* verified);
uint32_t tzbsp_secboot_auth_required(const secboot_policy_params* params,
                                     const secboot_image_info* image, uint32_t* required);
uint32_t tzbsp_secboot_run_engine(const secboot_policy_params* params,
                                  const secboot_image_info* image, secboot_verified_info* verified,
                                  const secboot_fuse_info* override_info);
uint32_t tzbsp_secboot_auth_debug_policy(secboot_context* ctx, const secboot_policy_params* params,
                                         const secboot_image_info* image,
                                         secboot_verified_info* verified);

// Copies the record the pointer points at when it starts with the magic and
// keeps within its room (at most 4 roots and 200 serial numbers).
void tzbsp_load_debug_policy(const uint8_t* const* policy);
// Bit n (0..3) of the policy's flags, reading record 512 afresh.
bool tzbsp_debug_policy_allows(uint32_t flag);
bool tzbsp_debug_policy_covers_image(uint32_t sw_type);
// Host tests: forget the kept copy.
void tzbsp_debug_policy_reset(void);

// The loaders' entry: image class 1 over the crypto engine's hash table,
// with fuse register regions 0-3 mapped around the call. 0 or -1.
int tzbsp_pil_secboot_verify(const secboot_image_info* image, secboot_verified_info* verified);

}  // extern "C"

#endif  // SECURE_SECURITY_SECBOOT_POLICY_H_
