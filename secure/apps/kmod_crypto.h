// The cryptographic service objects of the kernel service module: the
// per-app key-derivation object (0x0B), device identity (0x0C), symmetric
// ciphers with padding (0x23..0x25), digests (0x27, 0x28; 0x26 is refused)
// with combined cipher-and-digest passes, and HMAC (0x29, 0x2A). Each
// cipher, digest and HMAC object keeps a crypto-engine context and holds the
// engine while it lives.
#ifndef SECURE_APPS_KMOD_CRYPTO_H_
#define SECURE_APPS_KMOD_CRYPTO_H_

#include <stdint.h>

#include "secure/apps/app_object.h"

// The label under which an app's key is derived from the hardware key, with
// the app's certificate id as context (no terminator).
constexpr char TZBSP_APP_KEY_LABEL[] = "core trustzone application key label securevrn";
static_assert(sizeof(TZBSP_APP_KEY_LABEL) - 1 == 46, "the app key label is 46 characters");

// The device-UUID derivation's label and context: the first 32 characters of
// two fixed 64-digit texts.
extern const char g_tzbsp_device_uuid_label[65];
extern const char g_tzbsp_device_uuid_context[65];
constexpr uint32_t TZBSP_DEVICE_UUID_INPUT_LEN = 32;

// Padding modes of a cipher object.
enum : uint32_t {
  TZBSP_PAD_RANDOM = 0,  // p - 1 random bytes, then the byte p
  TZBSP_PAD_PKCS7 = 1,   // p bytes of value p
  TZBSP_PAD_NONE = 2,
};

// The application key object's record.
struct tzbsp_app_key_obj {
  uint32_t refs;
  uint32_t key_valid;
  uint8_t key[32];
};
static_assert(sizeof(tzbsp_app_key_obj) == 40, "the app key record is 40 bytes");

extern "C" {

// Constructors of the kernel service module's table.
int32_t tzbsp_kmod_app_key_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
int32_t tzbsp_kmod_device_id_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
int32_t tzbsp_kmod_cipher_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
int32_t tzbsp_kmod_digest_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);
int32_t tzbsp_kmod_hmac_ctor(uint32_t id, const tzbsp_app_obj* cred, tzbsp_app_obj* out);

}  // extern "C"

#endif  // SECURE_APPS_KMOD_CRYPTO_H_
