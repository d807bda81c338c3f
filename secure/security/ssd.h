// Secure software download: an image wrapped for this device. An XML
// metadata block, signed with a device maker's RSA-2048 key, precedes the
// payload and says how the payload's image key is wrapped; the kernel
// verifies the signature with a public key from the SSD keystore, unwraps
// the image key with a key from the same keystore and decrypts the payload
// in place (AES-128-CBC), segment by segment or fragment by fragment. The
// IV of segment n is the first half of SHA-256(IV seed || BE32(n)).
//
// Failures log one event ("(%x)", level 3) of module 0x08.
#ifndef SECURE_SECURITY_SSD_H_
#define SECURE_SECURITY_SSD_H_

#include <stdint.h>

// Outcome of a metadata parse.
enum tzbsp_ssd_code : uint8_t {
  TZBSP_SSD_KEY_LOADED = 0,    // verified, encrypted, key loaded
  TZBSP_SSD_PLAIN = 1,         // verified, payload not encrypted
  TZBSP_SSD_NO_METADATA = 3,   // address: the buffer
  TZBSP_SSD_BUSY = 4,          // a context already exists
  TZBSP_SSD_BAD_BUFFER = 5,    // SMC 0x2000706 only
  TZBSP_SSD_INCOMPLETE = 6,    // a closing tag is missing
  TZBSP_SSD_PARSE_FAILED = 7,  // or the context was not made
  TZBSP_SSD_KEY_FAILED = 8,    // signature, key or cipher set-up
};

struct tzbsp_ssd_status {
  uint8_t code;
  uint8_t reserved[3];
  uint8_t encrypted;
  uint8_t reserved2[3];
  uint64_t address;
};
static_assert(sizeof(tzbsp_ssd_status) == 16, "the status fills two result words");

constexpr uint32_t TZBSP_SSD_ALG_AES128 = 1, TZBSP_SSD_ALG_RSA2048 = 3;

// One image being decrypted.
struct tzbsp_ssd_ctx {
  uint8_t iek_key_id[32];
  uint8_t oem_key_id[32];
  uint32_t iek_alg;
  uint8_t iek_cipher[256];
  uint8_t iek_iv[16];
  uint32_t payload_enc;  // 0 none, 1 AES-128
  uint8_t iv_seed[16];
  uint8_t signature[256];
  uint32_t md_length;  // declaration to the end of "</SSD_METADATA>"
  uint32_t ready;      // 1 once the payload key is loaded: the context id
  int32_t segment;     // -1 before the first fragment
  uint8_t iv[16];
};

extern "C" {

// Parses and verifies the metadata in buffer into *slot and loads the
// payload key; the outcome in *status.
void tzbsp_ssd_parse_md(uint32_t length, const uint8_t* buffer, tzbsp_ssd_status* status,
                        tzbsp_ssd_ctx** slot);
// Decrypts one fragment in place: 0, 3 bad fragment length, 4 failure.
int tzbsp_ssd_decrypt_frag(tzbsp_ssd_ctx** slot, int32_t segment, uint32_t last_image,
                           uint32_t last_fragment, uint32_t length, uint8_t* buffer);
// Decrypts a whole wrapped image in place; on success *address and *length
// name the payload. 0 (also for a buffer without metadata), 1 decryption
// failed, -1 metadata error.
int tzbsp_ssd_decrypt_in_place(uint64_t* address, uint32_t* length);
// Frees a context and the payload cipher.
void tzbsp_ssd_ctx_free(tzbsp_ssd_ctx** slot);

// For the peripheral-image loader.
int tzbsp_pil_ssd_parse_md(const uint8_t* buffer, uint32_t length, tzbsp_ssd_ctx** slot);
int tzbsp_pil_ssd_decrypt_segment(tzbsp_ssd_ctx** slot, int32_t segment, uint32_t last_image,
                                  uint32_t length, uint8_t* buffer);

// Status bits 0 to 10: set only.
int tzbsp_read_status_bit(uint32_t bit, uint8_t* out, uint32_t out_length);
int tzbsp_set_status_bit(uint32_t bit);

// SMC handlers.
int tzbsp_ssd_smc_01(uint64_t address_cell, uint64_t length_cell, uint64_t* results);
int tzbsp_ssd_smc_05(uint64_t image, uint64_t length, uint64_t* results);
int tzbsp_ssd_parse_md_smc(uint64_t length, uint64_t buffer, uint64_t* results);
int tzbsp_ssd_decrypt_smc(uint64_t ctx_id, uint64_t last, uint64_t length, uint64_t buffer,
                          uint64_t* results);
int tzbsp_ssd_decrypt_frag_smc(uint64_t ctx_id, uint64_t segment, uint64_t last_image,
                               uint64_t last_fragment, uint64_t length, uint64_t buffer,
                               uint64_t* results);
int tzbsp_smc_801(uint64_t bit, uint64_t* results);
int tzbsp_read_status_bit_smc(uint64_t bit, uint64_t* results);

// Back to boot state (host tests): no contexts, no bits.
void tzbsp_ssd_reset(void);

}  // extern "C"

#endif  // SECURE_SECURITY_SSD_H_
