// Image decryption (UIE): a peripheral image may carry some program segments
// encrypted. A 400-byte header after the certificate chain of its hash
// segment holds one or two key-block records; each wraps a 16-byte segment
// key in two AES-CCM steps under the fused device key and names the segments
// its level encrypts. The loader opens a context from the header, decrypts
// each encrypted segment in place (AES-128-CBC, the IV from the level's seed
// and the segment number) and compares the digest of the last pass with the
// signed hash table.
#ifndef SECURE_SECURITY_UIE_H_
#define SECURE_SECURITY_UIE_H_

#include <stdint.h>

constexpr uint32_t TZBSP_UIE_HEADER_MAGIC = 0x564B4844;
constexpr uint32_t TZBSP_UIE_RECORD_MAGIC = 0x564B5242;
constexpr uint32_t TZBSP_UIE_HEADER_SIZE = 400;
constexpr uint32_t TZBSP_UIE_RECORD_SIZE = 192;
constexpr uint16_t TZBSP_UIE_KEY_BLOCK_VERSION = 1;
constexpr uint32_t TZBSP_UIE_MAX_SEGMENTS = 128;

// Fuse words: the enable bit and the two device-key sets.
constexpr uint64_t TZBSP_UIE_ENABLE_FUSE = 0x0007602C;
constexpr uint32_t TZBSP_UIE_ENABLE_BIT = 1u << 19;
constexpr uint64_t TZBSP_UIE_KEY_SET1 = 0x00076114;
constexpr uint64_t TZBSP_UIE_KEY_SET2 = 0x00076124;

// Results of tzbsp_uie_get_key and tzbsp_uie_decrypt_seg.
constexpr int TZBSP_UIE_BAD_ARGUMENT = 2;
constexpr int TZBSP_UIE_CIPHER_FAILED = 3;
constexpr int TZBSP_UIE_IV_FAILED = 5;
constexpr int TZBSP_UIE_ROT_UNREADABLE = 29;

struct tzbsp_uie_ctx {
  uint16_t key_block_version;
  uint8_t key[2][16];  // segment keys of levels 1 and 2
  uint8_t header[TZBSP_UIE_HEADER_SIZE];
};
static_assert(sizeof(tzbsp_uie_ctx) == 434, "UIE context");

extern "C" {

// The header inside a hash segment of segment_length bytes: the address
// after its certificate chain, or null when the segment's header is invalid
// or fewer than 400 bytes follow the chain.
const uint8_t* tzbsp_uie_header_in_segment(const uint8_t* segment, uint32_t segment_length);

bool tzbsp_uie_is_encrypted(const uint8_t* header);
int tzbsp_uie_get_key(uint8_t* out, uint32_t length);
tzbsp_uie_ctx* tzbsp_uie_ctx_create(const uint8_t* header, const uint8_t* key, uint32_t key_length);
bool tzbsp_uie_seg_encrypted(const tzbsp_uie_ctx* ctx, uint32_t segment);
int tzbsp_uie_decrypt_seg(const tzbsp_uie_ctx* ctx, uint32_t segment, uint8_t* buffer,
                          uint32_t length, uint8_t* digest);
void tzbsp_uie_ctx_free(tzbsp_uie_ctx* ctx);

// Internal steps, kept visible for their tests.
bool tzbsp_uie_enabled(void);
bool tzbsp_uie_check_record(const uint8_t* record);
int tzbsp_uie_sha256(const uint8_t* input, uint32_t length, uint8_t* digest);
int tzbsp_uie_decrypt_data(const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                           uint32_t iv_length, const uint8_t* input, uint32_t input_length,
                           uint8_t* output, uint32_t output_length, uint8_t* digest);

}  // extern "C"

#endif  // SECURE_SECURITY_UIE_H_
