// What the image-encryption (UIE) code needs of the crypto side: the check
// and clear of the UIE status flag, and one AES-CCM pass on the crypto
// engine with a caller's key.
#ifndef SECURE_CRYPTO_UIE_CCM_H_
#define SECURE_CRYPTO_UIE_CCM_H_

#include <stdint.h>

// The only key source served: the caller's key.
constexpr int32_t TZBSP_UIE_KEY_CALLER = -1;
// A refused argument or a buffer that could not be allocated.
constexpr int TZBSP_UIE_CCM_REFUSED = 2;

extern "C" {

// 1 when the status flag is set (the status word is then written with 1),
// else 0 and nothing written.
int tzbsp_uie_status_check_clear(void);
// Writes 1 to the status word.
void tzbsp_uie_status_clear(void);

// Deciphers payload (payload_length bytes) with the associated data and
// checks the tag under the key (16 bytes AES-128, otherwise AES-256) and the
// nonce; on success copies the plaintext (at most output_capacity bytes) to
// output and returns 0. Returns 2 for a refused argument or an allocation
// failure, else the engine layer's result (the output then untouched).
int tzbsp_uie_ccm_process(int32_t key_source, const uint8_t* key, uint32_t key_length,
                          const uint8_t* nonce, uint32_t nonce_length, const uint8_t* payload,
                          uint32_t payload_length, const uint8_t* aad, uint32_t aad_length,
                          const uint8_t* tag, uint32_t tag_length, uint8_t* output,
                          uint32_t output_capacity);

}  // extern "C"

#endif  // SECURE_CRYPTO_UIE_CCM_H_
