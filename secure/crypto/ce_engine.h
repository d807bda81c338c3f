// The crypto engine's driver at register and DMA level. It brings the engine
// and its two BAM pipes up once, turns a hash or cipher context plus one
// piece of data into a register programme (command elements on the input
// pipe), the data descriptors and a read-back of the engine's results, and
// votes bus bandwidth for the engine. The contexts' life cycle belongs to
// the crypto API (ce_api.h); results here are 0, 1 (DMA or engine failure,
// or the engine not acquired), 2 (a null or zero argument) or 3 (not
// supported by this engine version).
#ifndef SECURE_CRYPTO_CE_ENGINE_H_
#define SECURE_CRYPTO_CE_ENGINE_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/kernel/target_layout.h"

// Engine registers (physical; the block is mapped one to one).
enum : uint64_t {
  TZBSP_CE_VERSION = 0x0067A000,
  TZBSP_CE_STATUS = 0x0067A100,
  TZBSP_CE_SEG_SIZE = 0x0067A110,
  TZBSP_CE_GO = 0x0067A120,
  TZBSP_CE_ENCR_SEG_CFG = 0x0067A200,
  TZBSP_CE_ENCR_SEG_SIZE = 0x0067A204,
  TZBSP_CE_ENCR_SEG_START = 0x0067A208,
  TZBSP_CE_CNTR_IV0 = 0x0067A20C,
  TZBSP_CE_CNTR_MASK0 = 0x0067A21C,
  TZBSP_CE_CCM_INIT_CNTR0 = 0x0067A220,
  TZBSP_CE_XTS_DU_SIZE = 0x0067A230,
  TZBSP_CE_CNTR_MASK1 = 0x0067A234,
  TZBSP_CE_CNTR_MASK2 = 0x0067A238,
  TZBSP_CE_CNTR_MASK3 = 0x0067A23C,
  TZBSP_CE_AUTH_SEG_CFG = 0x0067A300,
  TZBSP_CE_AUTH_SEG_SIZE = 0x0067A304,
  TZBSP_CE_AUTH_SEG_START = 0x0067A308,
  TZBSP_CE_AUTH_IV0 = 0x0067A310,
  TZBSP_CE_AUTH_NONCE0 = 0x0067A350,
  TZBSP_CE_AUTH_BYTECNT0 = 0x0067A390,
  TZBSP_CE_CONFIG = 0x0067A400,
  TZBSP_CE_GO_HW_KEY1 = 0x0067B000,
  TZBSP_CE_GO_HW_KEY0 = 0x0067C000,
  TZBSP_CE_ENCR_KEY0 = 0x0067D000,
  TZBSP_CE_XTS_KEY0 = 0x0067D020,
  TZBSP_CE_AUTH_KEY0 = 0x0067D040,
  TZBSP_CE_BAM_BASE = 0x00644000,
  // 1 KiB of DMA-visible memory at the target's place: the two descriptor
  // rings (256 bytes each), then the head and tail bounce buffers and
  // results blocks A and B.
  TZBSP_CE_DMA_AREA = tzbsp_layout::kCeDmaArea,
  // The cipher and authentication register lists, right after it.
  TZBSP_CE_CIPHER_LIST = tzbsp_layout::kCeDmaArea + 0x400,
  TZBSP_CE_AUTH_LIST = tzbsp_layout::kCeDmaArea + 0x680,
};

enum : uint32_t {
  TZBSP_CE_CONFIG_VALUE = 0x000E020E,
  TZBSP_CE_CIPHER_LIST_LEN = 37,
  TZBSP_CE_AUTH_LIST_LEN = 30,
  TZBSP_CE_MAX_PIECE = 0x7FC0,  // 32704 bytes
  TZBSP_CE_STATUS_MAC_FAILED = 0x80000000u,
};

// Engine hash algorithms (the kernel API's numbers differ; see ce_api.h).
enum : uint32_t { TZBSP_CE_HASH_SHA1 = 1, TZBSP_CE_HASH_SHA256 = 2 };
enum : uint32_t { TZBSP_CE_AES128 = 0, TZBSP_CE_AES256 = 1, TZBSP_CE_DES3 = 2 };
enum : uint32_t {
  TZBSP_CE_MODE_ECB = 0,
  TZBSP_CE_MODE_CBC = 1,
  TZBSP_CE_MODE_CTR = 2,
  TZBSP_CE_MODE_XTS = 3,
  TZBSP_CE_MODE_CCM = 4,
  TZBSP_CE_MODE_CBC_ANY = 5,  // CBC without the block-multiple length check
};

struct tzbsp_ce_hash_ctx {
  uint32_t alg;            // TZBSP_CE_HASH_*
  uint32_t mode;           // 0 plain hash, 1 HMAC
  uint32_t auth_position;  // nonzero: bit 14 of the combined operation's word
  uint32_t cmac_key_size;  // 0 not CMAC, 1 AES-128-CMAC, 2 AES-256-CMAC
  uint8_t hmac_key[64];
  uint8_t cmac_key[32];
  uint32_t state[8];  // as the engine's IV registers hold it
  uint32_t count[2];  // bytes hashed so far, as the byte-count registers hold it
  uint8_t first;
  uint8_t last;
  uint8_t use_hw_key;
  uint32_t auth_seg_size;
  uint32_t auth_seg_start;
  uint32_t total_seg_size;
  uint8_t opad[64];
  uint8_t pending[64];
  uint32_t pending_count;
};
static_assert(sizeof(tzbsp_ce_hash_ctx) == 300, "tzbsp_ce_hash_ctx is 300 bytes");

struct tzbsp_ce_cipher_ctx {
  uint32_t alg;
  uint32_t mode;
  uint32_t dir;  // 0 encrypt, 1 decrypt
  uint8_t key[32];
  uint8_t xts_key[32];
  uint32_t xts_du_size;
  uint8_t iv[16];
  uint8_t nonce[16];
  uint8_t scratch[20];
  uint8_t ccm_a0[16];
  uint8_t ccm_b0[16];
  uint32_t nonce_length;
  uint8_t first;
  uint8_t last;
  uint8_t use_hw_key;
  uint32_t hw_key_index;
  uint32_t piece_length;
  uint32_t out_length;
  uint32_t out_head;
  uint32_t padded_span;
  uint32_t ccm_payload_length;
  uint32_t ccm_mac_length;
  uint32_t ccm_aad_length;
  uint32_t ccm_aad_left;
  uint32_t ccm_count[2];
  uint32_t ccm_mac_state[8];
};
static_assert(sizeof(tzbsp_ce_cipher_ctx) == 248, "tzbsp_ce_cipher_ctx is 248 bytes");

extern "C" {

int tzbsp_ce_engine_init(void);
int tzbsp_ce_clk_vote(void);
int tzbsp_ce_clk_unvote(void);

// One hash or CMAC piece, already laid out as the engine wants it: the
// context's segment fields give the authentication size and start and the
// total the engine reads from data. The new state goes to state_out.
int tzbsp_ce_hash_op(tzbsp_ce_hash_ctx* ctx, uint32_t auth_cfg, const uint8_t* data,
                     uint32_t length, uint32_t* state_out);
// One cipher piece from in to out (they may be the same).
int tzbsp_ce_cipher_op(tzbsp_ce_cipher_ctx* ctx, uint32_t encr_cfg, uint32_t auth_cfg,
                       const uint8_t* in, uint32_t length, uint8_t* out);
// CCM: the piece opens with the ctx->ccm_aad_left bytes of associated data
// still to pass (its length field first); the last piece of a decryption
// ends with the MAC, and the last of an encryption writes the MAC after its
// output (out holds length + MAC length bytes then). A MAC that does not
// match fails the last piece with 1 and leaves the status register 0.
// The combined pass: one piece ciphered from in to out and hashed (the
// input, or the output when the hash context's position flag is set) in
// the same pass; the hash context's state and byte counts and the cipher
// context's IV come back from the results dump.
int tzbsp_ce_cipher_hash_op(tzbsp_ce_hash_ctx* hash, tzbsp_ce_cipher_ctx* ctx, uint32_t encr_cfg,
                            uint32_t auth_cfg, const uint8_t* in, uint32_t length, uint8_t* out);
// The configuration words of a context, then the matching operation.
int tzbsp_ce_hash_cfg(tzbsp_ce_hash_ctx* ctx, const uint8_t* data, uint32_t length);
int tzbsp_ce_cipher_cfg(tzbsp_ce_cipher_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out);
int tzbsp_ce_cipher_hash_cfg(tzbsp_ce_hash_ctx* hash, tzbsp_ce_cipher_ctx* ctx, const uint8_t* in,
                             uint32_t length, uint8_t* out);

// The engine's version word (major in bits 31-24, minor in 23-16) and whether
// it is 5.0.
uint32_t tzbsp_ce_version(void);
bool tzbsp_ce_is_v50(void);

// The configuration words (exposed for the combined operation and tests).
uint32_t tzbsp_ce_hash_cfg_word(const tzbsp_ce_hash_ctx* ctx);
uint32_t tzbsp_ce_cipher_cfg_word(const tzbsp_ce_cipher_ctx* ctx);
uint32_t tzbsp_ce_ccm_auth_cfg_word(const tzbsp_ce_cipher_ctx* ctx);
uint32_t tzbsp_ce_cipher_hash_cfg_word(const tzbsp_ce_hash_ctx* hash);

// Memory helpers of the layer above.
void* tzbsp_ce_malloc(size_t size);
void tzbsp_ce_free(void* p);
void tzbsp_ce_memcpy(void* dst, const void* src, uint32_t n);
void tzbsp_ce_memset(void* dst, int value, uint32_t n);
uint32_t tzbsp_ce_ceil_div_pow2(uint32_t value, uint32_t shift);
int tzbsp_ce_lock(void);
// Host tests' power-on: forgets the pipes and lists, as before the first
// acquisition.
void tzbsp_ce_driver_forget(void);
int tzbsp_ce_unlock(void);

}  // extern "C"

#endif  // SECURE_CRYPTO_CE_ENGINE_H_
