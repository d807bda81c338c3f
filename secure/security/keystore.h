// Keystore services that the crypto-engine key code calls for the storage-
// encryption key path. The bodies in keystore_interim.cc are interim until
// the keystore lands; their names and signatures are the keystore's own.
#ifndef SECURE_SECURITY_KEYSTORE_H_
#define SECURE_SECURITY_KEYSTORE_H_

#include <stdint.h>

// The keystore's answer when it holds no key with the asked index.
constexpr int TZBSP_KEYSTORE_NO_KEY = -72;

extern "C" {

// Whether a 64-byte key blob handed in by a trusted application may be
// used: 0 when it may, non-zero otherwise.
int tzbsp_keystore_blob_check(const uint8_t* blob);
// Fetches the keystore key *index for the blob's two 32-byte halves into
// key (room for *length bytes); sets *length to the key's size (at most 32).
// 0, TZBSP_KEYSTORE_NO_KEY, or another negative failure.
int tzbsp_keystore_get_key(const uint8_t* first, const uint8_t* second, uint32_t* index,
                           uint8_t* key, uint32_t* length, uint32_t flag);

}  // extern "C"

// Test and bring-up control of the interim bodies.
struct tzbsp_keystore_interim {
  int blob_check;   // tzbsp_keystore_blob_check's answer
  int get_key;      // tzbsp_keystore_get_key's answer
  uint8_t key[32];  // the key it hands out on 0
  uint32_t key_length;
  uint32_t last_index;  // the index of the last request
};
extern "C" tzbsp_keystore_interim g_tzbsp_keystore_interim;
void tzbsp_keystore_interim_reset(void);

#endif  // SECURE_SECURITY_KEYSTORE_H_
