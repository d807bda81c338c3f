// Signed-image authentication: the hash segment's format, the engine that
// checks its header-plus-hash-table digest, image signature and certificate
// chain against a 32-byte root-of-trust hash, and the device-value readers
// (fuse words per image class) the engine binds the digest to.
//
// A hash segment is {40-byte header, hash table, signature, certificate
// chain area}; the chain is attestation certificate, attestation CA and
// (optionally) a third certificate, padded with 0xFF. The image signature
// is a PKCS#1 v1.5 type-1 block over H2 without DigestInfo, where
//   H0 = H(header || hash table)
//   H1 = H((SW_ID big-endian XOR 0x36 bytes) || H0)
//   H2 = H((HW_ID big-endian XOR 0x5C bytes) || H1).
// All statuses are 0 for success; see secboot_status below.
#ifndef SECURE_SECURITY_SECBOOT_H_
#define SECURE_SECURITY_SECBOOT_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/crypto/ce_api.h"

constexpr uint32_t SECBOOT_CONTEXT_MAGIC = 0x50425342;
constexpr uint32_t SECBOOT_VERSION = 0x600100;
constexpr uint32_t SECBOOT_HEADER_SIZE = 40;
constexpr uint32_t SECBOOT_MAX_CHAIN = 9216;
constexpr uint32_t SECBOOT_MAX_SIGNATURE = 512;
constexpr uint32_t SECBOOT_MAX_CERTS = 3;
constexpr uint32_t SECBOOT_ROOT_TABLE_SIZE = 12;
constexpr uint32_t SECBOOT_MAX_CLASS = 28;

constexpr uint32_t SECBOOT_OK = 0;
constexpr uint32_t SECBOOT_NULL_CONTEXT = 1;
constexpr uint32_t SECBOOT_BAD_ARGUMENT = 2;
constexpr uint32_t SECBOOT_BAD_IMAGE_KEY = 3;
constexpr uint32_t SECBOOT_UNSUPPORTED_ALG = 4;
constexpr uint32_t SECBOOT_BIGNUM_FAILED = 5;
constexpr uint32_t SECBOOT_HASH_FAILED = 6;
constexpr uint32_t SECBOOT_READER_FAILED = 7;
constexpr uint32_t SECBOOT_CHAIN_UNPARSABLE = 8;
constexpr uint32_t SECBOOT_CHAIN_POLICY = 9;
constexpr uint32_t SECBOOT_CERT_SIGNATURE = 10;
constexpr uint32_t SECBOOT_ROOT_MISMATCH = 11;
constexpr uint32_t SECBOOT_IMAGE_SIGNATURE = 12;
constexpr uint32_t SECBOOT_SW_TYPE = 13;
constexpr uint32_t SECBOOT_SW_VERSION = 14;
constexpr uint32_t SECBOOT_HW_ID = 15;
constexpr uint32_t SECBOOT_DEBUG = 16;
constexpr uint32_t SECBOOT_INCOMPLETE_HASH_OPS = 17;
constexpr uint32_t SECBOOT_DEINIT_NULL = 18;
constexpr uint32_t SECBOOT_CRASH_DUMP = 20;  // also: the random source failed
constexpr uint32_t SECBOOT_ROT_EN = 21;
constexpr uint32_t SECBOOT_ROT_SERIAL = 22;
constexpr uint32_t SECBOOT_SOC_HW_VERSION = 23;
constexpr uint32_t SECBOOT_USE_SERIAL = 24;
constexpr uint32_t SECBOOT_SERIAL_ZERO = 25;

// The 40-byte header at the start of the hash segment (little-endian words).
struct signed_image_header {
  uint32_t image_id;
  uint32_t header_version;
  uint32_t image_src;
  uint32_t image_dest_ptr;
  uint32_t image_size;
  uint32_t code_size;
  uint32_t signature_ptr;
  uint32_t signature_size;
  uint32_t cert_chain_ptr;
  uint32_t cert_chain_size;
};
static_assert(sizeof(signed_image_header) == SECBOOT_HEADER_SIZE, "hash-segment header");

// True when the three sizes are non-zero, their running sums neither wrap
// nor reach 0xFFFFFFFD, and image_size is their sum rounded up to 4.
bool secboot_header_ok(const signed_image_header* h);

// What a loader hands to authentication.
struct secboot_image_info {
  const uint8_t* header_ptr;
  uint32_t header_len;
  const uint8_t* code_ptr;
  uint32_t code_len;
  const uint8_t* x509_chain_ptr;
  uint32_t x509_chain_len;
  const uint8_t* signature_ptr;
  uint32_t signature_len;
  uint32_t sw_type;     // one type below 0x10000, or (first << 16) | second
  uint32_t sw_version;  // the anti-rollback floor
};

// What a successful authentication reports.
struct secboot_verified_info {
  uint32_t version;
  uint64_t sw_id;
  uint64_t hw_id;
  uint32_t enable_debug;
  const uint8_t* code_ptr;
  uint32_t code_len;
  uint32_t image_hash_len;
  uint8_t image_hash[32];
  uint32_t enable_crash_dump;
  uint32_t rot_disabled;
  uint32_t auth_method;  // set by the policy (secboot_policy.h)
};
static_assert(offsetof(secboot_verified_info, rot_disabled) == 84, "cleared prefix");

// The device values the digest and the policy fields are bound to.
struct secboot_fuse_info {
  uint8_t root_of_trust[32];
  uint64_t hw_id;
  uint32_t auth_use_serial_num;
  uint32_t serial_num;
  uint8_t use_root_of_trust_only;
  uint8_t pad[3];
  uint32_t rot_ignore;
  uint32_t rot_second_root;
  uint32_t rot_serial_bound;
  uint32_t soc_hw_version;
  uint32_t reserved;
};
static_assert(sizeof(secboot_fuse_info) == 72, "fuse-info record");

// Hash entry points (the crypto engine's by default); algorithm 1 SHA-1,
// 2 SHA-256.
struct secboot_hash_ops {
  int (*acquire)(void);
  int (*release)(void);
  int (*ctx_alloc)(tzbsp_ce_hash_ctx** ref, uint32_t alg);
  int (*ctx_free)(tzbsp_ce_hash_ctx** ref);
  int (*update)(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count);
  int (*final)(tzbsp_ce_hash_ctx* ctx, tzbsp_ce_buf* digest, uint32_t count);
  int (*oneshot)(tzbsp_ce_hash_ctx* ctx, const tzbsp_ce_buf* in, uint32_t count,
                 tzbsp_ce_buf* digest);
};

// The engine's working state, owned by the caller (512 bytes).
struct secboot_error_record {
  uint32_t check;
  uint64_t detail[3];
};
struct secboot_context {
  uint32_t magic;
  uint32_t version;
  secboot_hash_ops hash;
  secboot_error_record error;
  secboot_fuse_info override_info;
  uint8_t override_present;
  uint8_t reserved[512 - 4 - 4 - sizeof(secboot_hash_ops) - sizeof(secboot_error_record) -
                   sizeof(secboot_fuse_info) - 1];
};
static_assert(sizeof(secboot_context) == 512, "engine context");

struct secboot_ops {
  uint32_t (*init)(const secboot_hash_ops* hash, secboot_context* ctx);
  uint32_t (*deinit)(secboot_context* ctx);
  uint32_t (*authenticate)(secboot_context* ctx, uint32_t image_class,
                           const secboot_image_info* image, secboot_verified_info* verified);
  uint32_t (*set_fuse_info)(secboot_context* ctx, const secboot_fuse_info* info);
};

struct secboot_hw_ops {
  uint32_t (*auth_enabled)(uint32_t image_class, uint32_t* enabled);
  uint32_t (*get_root_of_trust)(uint32_t image_class, uint8_t* root);
  uint32_t (*get_hw_id)(uint32_t image_class, const uint8_t* root, uint64_t* hw_id);
  uint32_t (*get_auth_use_serial_num)(uint32_t image_class, uint32_t* use);
  uint32_t (*get_serial_num)(uint32_t* serial);
  uint32_t (*get_rot_config)(uint32_t image_class, uint32_t* ignore, uint32_t* second_root,
                             uint32_t* serial_bound);
  uint32_t (*get_soc_hw_version)(uint32_t* version);
};

extern "C" {

// Build settings (secboot_roots.cc, or the file a product build names in
// PHONE_SECBOOT_ROOTS_SOURCE): the built-in root-of-trust table (SHA-256 of
// each trusted root certificate) and the two digests of the
// three-certificate exception (a root certificate's SHA-256 and the
// attestation CA's TBS SHA-1). All zero by default, which matches no
// certificate; tests set their own.
extern uint8_t g_secboot_root_table[SECBOOT_ROOT_TABLE_SIZE][32];
extern uint8_t g_secboot_pinned_root_sha256[32];
extern uint8_t g_secboot_pinned_ca_tbs_sha1[20];

uint32_t secboot_get_ops(secboot_ops* ops);
uint32_t secboot_init(const secboot_hash_ops* hash, secboot_context* ctx);
uint32_t secboot_deinit(secboot_context* ctx);
uint32_t secboot_set_fuse_info(secboot_context* ctx, const secboot_fuse_info* info);
uint32_t secboot_authenticate(secboot_context* ctx, uint32_t image_class,
                              const secboot_image_info* image, secboot_verified_info* verified);

// Digest of the first buffer, or of both buffers one after the other.
uint32_t secboot_hash(const secboot_hash_ops* hash, uint32_t alg, const uint8_t* a, uint32_t a_len,
                      const uint8_t* b, uint32_t b_len, uint8_t* out, uint32_t out_size);

// Value of the 16 hexadecimal digits in front of the first occurrence of
// the name (at position above 16) in a raw certificate area; 0 when absent.
uint32_t secboot_find_ou_value(uint64_t* out, const char* name, uint32_t name_len,
                               const uint8_t* buffer, uint32_t buffer_len);

// Fault-injection hardening: waits a random number of rounds and checks the
// round counter; stops the system with 0x12 on a mismatch, 20 when the
// random source fails.
uint32_t secboot_random_delay(void);
// The counter check after rounds = 255 - r: stops the system when the
// counter is not 0x55AA + 3 * rounds.
void secboot_delay_check(uint32_t counter, uint32_t rounds);

// Device-value readers over the FUSEROM words of the image class.
uint32_t secboot_hw_get_ops(secboot_hw_ops* ops);
uint32_t tzbsp_secboot_auth_enabled(uint32_t image_class, uint32_t* enabled);
uint32_t secboot_hw_get_root_of_trust(uint32_t image_class, uint8_t* root);
uint32_t secboot_hw_get_hw_id(uint32_t image_class, const uint8_t* root, uint64_t* hw_id);
uint32_t secboot_hw_get_auth_use_serial_num(uint32_t image_class, uint32_t* use);
uint32_t secboot_hw_get_serial_num(uint32_t* serial);
uint32_t secboot_hw_get_rot_config(uint32_t image_class, uint32_t* ignore, uint32_t* second_root,
                                   uint32_t* serial_bound);
uint32_t secboot_hw_get_soc_hw_version(uint32_t* version);

// The crypto engine's hash entry points.
extern const secboot_hash_ops g_secboot_ce_hash_ops;

}  // extern "C"

#endif  // SECURE_SECURITY_SECBOOT_H_
