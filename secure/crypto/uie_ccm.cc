// The UIE status flag and the CCM pass over the engine layer of the crypto
// API.
#include "secure/crypto/uie_ccm.h"

#include <string.h>

#include "secure/crypto/ce_api.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/security/uie_status.h"

namespace {

constexpr uint32_t kDecrypt = 1;

// The associated data's length field: none without associated data, 2 bytes
// below 0xFF00 bytes, else 6.
uint32_t length_field(uint32_t aad_length) {
  return aad_length == 0 ? 0 : (aad_length < 0xff00 ? 2 : 6);
}

}  // namespace

extern "C" {

int tzbsp_uie_status_check_clear(void) {
  if (tzbsp_uie_status_read() == 0) return 0;
  tzbsp_uie_status_clear();
  return 1;
}

void tzbsp_uie_status_clear(void) { hwio_write32(TZBSP_UIE_STATUS_REG, 1); }

int tzbsp_uie_ccm_process(int32_t key_source, const uint8_t* key, uint32_t key_length,
                          const uint8_t* nonce, uint32_t nonce_length, const uint8_t* payload,
                          uint32_t payload_length, const uint8_t* aad, uint32_t aad_length,
                          const uint8_t* tag, uint32_t tag_length, uint8_t* output,
                          uint32_t output_capacity) {
  // The associated data pointer must be non-null even when aad_length is 0.
  if (nonce == nullptr || payload == nullptr || aad == nullptr || tag == nullptr ||
      output == nullptr || key_source != TZBSP_UIE_KEY_CALLER) {
    return TZBSP_UIE_CCM_REFUSED;
  }
  // The engine layer's message: the length field (which it fills in), the
  // associated data, the ciphertext and the tag.
  const uint32_t field = length_field(aad_length);
  // The sum is done in 64 bits so that it cannot wrap. A payload of 0xfffffff0 bytes with 0x100 of
  // associated data and a 16-byte tag comes to 0x100000102, which in 32 bits would look like
  // 0x102.
  const uint64_t size = uint64_t{field} + aad_length + payload_length + tag_length;
  if (size > 0xffffffffu) return TZBSP_UIE_CCM_REFUSED;
  const uint32_t payload_at = field + aad_length;
  uint8_t* in = static_cast<uint8_t*>(tzbsp_malloc(static_cast<uint32_t>(size)));
  // The output buffer matches the input in size because the plaintext is read back from the same
  // offset, payload_at.
  uint8_t* out = static_cast<uint8_t*>(tzbsp_malloc(static_cast<uint32_t>(size)));
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) tzbsp_free(in);
    if (out != nullptr) tzbsp_free(out);
    return TZBSP_UIE_CCM_REFUSED;
  }
  memset(in, 0, size);
  memset(out, 0, size);
  // The first field bytes stay zero for the engine layer to fill. With 20 bytes of associated data
  // the field takes 2, so the payload starts at 22.
  memcpy(in + field, aad, aad_length);
  memcpy(in + payload_at, payload, payload_length);
  memcpy(in + payload_at + payload_length, tag, tag_length);

  int rc = tzbsp_ce_acquire();
  // Remembered apart from rc, since a later step may fail and the engine must still be released.
  const bool acquired = rc == 0;
  tzbsp_ce_cipher_ctx* ctx = nullptr;
  if (rc == 0) {
    rc = tzbsp_ce_cipher_ctx_alloc(&ctx, key_length == 16 ? TZBSP_CE_AES128 : TZBSP_CE_AES256);
  }
  if (rc == 0) {
    const uint32_t mode = TZBSP_CE_MODE_CCM, direction = kDecrypt;
    struct {
      uint32_t param;
      const void* value;
      uint32_t length;
    } const params[] = {
        {TZBSP_CE_CIPHER_PARAM_MODE, &mode, 4},
        {TZBSP_CE_CIPHER_PARAM_DIRECTION, &direction, 4},
        {TZBSP_CE_CIPHER_PARAM_KEY, key, key_length},
        {TZBSP_CE_CIPHER_PARAM_CCM_AAD_LEN, &aad_length, 4},
        {TZBSP_CE_CIPHER_PARAM_CCM_PAYLOAD_LEN, &payload_length, 4},
        {TZBSP_CE_CIPHER_PARAM_CCM_MAC_LEN, &tag_length, 4},
        {TZBSP_CE_CIPHER_PARAM_NONCE, nonce, nonce_length},
    };
    // The first failing parameter stops the rest, and its code is carried down to the return.
    for (const auto& p : params) {
      if (rc == 0) rc = tzbsp_ce_cipher_set_param(ctx, p.param, p.value, p.length);
    }
  }
  if (rc == 0) {
    tzbsp_ce_buf src = {in, static_cast<uint32_t>(size)};
    tzbsp_ce_buf dst = {out, static_cast<uint32_t>(size)};
    rc = tzbsp_ce_cipher_data(ctx, &src, 1, &dst);
  }
  if (rc == 0) {
    // Reached only when the engine layer reported success, so plaintext whose tag did not match is
    // not copied out. A short output gets the first output_capacity bytes.
    memcpy(output, out + payload_at,
           payload_length < output_capacity ? payload_length : output_capacity);
  }
  if (ctx != nullptr) {
    // Cleanup runs on failure too, context before engine, and its own error is reported only when
    // nothing failed earlier.
    int free_rc = tzbsp_ce_cipher_ctx_free(&ctx);
    if (rc == 0) rc = free_rc;
  }
  if (acquired) {
    int release_rc = tzbsp_ce_release();
    if (rc == 0) rc = release_rc;
  }
  memset(in, 0, size);
  memset(out, 0, size);
  tzbsp_free(in);
  tzbsp_free(out);
  return rc;
}

}  // extern "C"
