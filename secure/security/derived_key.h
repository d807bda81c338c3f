// The derived-key service: a caller's buffer enciphered or deciphered with
// AES-256-CBC (zero IV, no padding) under a key derived from the crypto
// engine's hardware key with a fixed label and context, so that the result
// can be undone only on the same device.
#ifndef SECURE_SECURITY_DERIVED_KEY_H_
#define SECURE_SECURITY_DERIVED_KEY_H_

#include <stdint.h>

// Events, logged at the error level as "(%x)".
constexpr uint32_t TZBSP_DERIVED_KEY_EV_ARGS = 0x7000218;
constexpr uint32_t TZBSP_DERIVED_KEY_EV_KDF = 0x7000219;
constexpr uint32_t TZBSP_DERIVED_KEY_EV_CIPHER = 0x700021A;

// Calls of the SMC served after each boot.
constexpr uint32_t TZBSP_DERIVED_KEY_SMC_CALLS = 3;

extern "C" {

// mode 0 enciphers, 1 deciphers input_length bytes into output. 0; -16 for
// a missing buffer or an output shorter than the input; -1 for any other
// failure (a failed decipher leaves the output zeroed).
int tzbsp_derived_key_crypt(const uint8_t* input, uint32_t input_length, uint8_t* output,
                            uint32_t output_length, uint32_t mode);

// SMC 0x02001201 (input, input length, output, output length, mode), the
// buffers normal-world memory checked by the dispatcher. Served for the
// first three calls after boot; every later call answers -1.
int tzbsp_derived_key_crypt_smc(uint64_t input, uint64_t input_length, uint64_t output,
                                uint64_t output_length, uint64_t mode, uint64_t* results);

// Boot state: the call counter back to zero.
void tzbsp_derived_key_reset(void);

}  // extern "C"

#endif  // SECURE_SECURITY_DERIVED_KEY_H_
