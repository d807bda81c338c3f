// The quorvel protocol's messages (quorvel.h): the signed
// device-authentication response and the provisioning message, over the
// cryptography of quorvel_crypto.h and the certificate check of
// quorvel_cert.h; and the device values both carry.
#include "secure/security/quorvel.h"

#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/quorvel_cert.h"
#include "secure/security/secboot.h"

namespace {

// Offsets of the authentication response.
constexpr uint32_t kSignatureAt = 16;
// The fields are packed, each starting where the one before it ends: 208 + 32 = 240, 240 + 4 =
// 244, 244 + 8 = 252, and so on to 326. Changing one width therefore moves every later offset.
constexpr uint32_t kImageHashAt = 208;
constexpr uint32_t kOneAt = 240;
constexpr uint32_t kCertIdAt = 244;
constexpr uint32_t kHwVersionAt = 252;
constexpr uint32_t kSerialAt = 254;
constexpr uint32_t kOemIdAt = 258;
constexpr uint32_t kOemPkHashAt = 262;
constexpr uint32_t kServiceNonceAt = 294;
constexpr uint32_t kDeviceNonceAt = 310;
constexpr uint32_t kOpaqueLengthAt = 326;

// Offsets of the provisioning message; the certificate starts at 276 and
// what follows it is addressed from its end.
constexpr uint32_t kRsaSignatureAt = 16;
constexpr uint32_t kRsaSignatureSize = 256;
// The signature ends at 16 + 256 = 272, and this four-byte length word brings the certificate to
// 276.
constexpr uint32_t kCertLengthAt = 272;
// 16 + 4 + 1 bytes.
constexpr uint32_t kAfterCertMinimum = 21;  // nonce, key length, at least one key byte
constexpr uint32_t kOemIdRegion = 3;
// Image class of the OEM's root of trust.
constexpr uint32_t kOemImageClass = 1;

// Widens a number to 64 bits, the width in which numeric arguments are handed to tzbsp_log here.
uint64_t w(uint32_t v) { return v; }
uint64_t ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Message words are big-endian: bytes 00 00 01 14 give 276. Each shifted byte is widened first, so
// a top byte of 0x80 or more is not shifted into the sign bit of an int.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void put_be(uint8_t* p, uint64_t v, uint32_t size) {
  // Writes the low size bytes of v, highest first, and drops the bits above them: 0x1234 in 4
  // bytes becomes 00 00 12 34.
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
}

// Entry and exit traces of the protocol operations.
void enter(const char* name) { tzbsp_log(TZBSP_LOG_APP, "%s+", name); }
// Hands rc back so that a return statement can trace and return the result in one step.
uint32_t leave(const char* name, uint32_t rc) {
  tzbsp_log(TZBSP_LOG_APP, "%s- (%d)", name, w(rc));
  return rc;
}

bool state_shows_secure(const uint8_t state[8]) {
  // Both bits must be clear; the other seven state bytes play no part.
  return (state[0] & (TZBSP_STATE_NO_SECURE_BOOT | TZBSP_STATE_DEBUG_POSSIBLE)) == 0;
}

// Version, message id, length and the device's status flags.
uint32_t write_common_fields(uint8_t* msg, uint32_t total) {
  static const char kName[] = "write_quorvel_msg_hdr_common_fields";
  enter(kName);
  put_be(msg, QUORVEL_VERSION, 4);
  put_be(msg + 4, QUORVEL_MSG_AUTH_RESPONSE, 4);
  put_be(msg + 8, total, 4);
  uint32_t error = 0;
  uint8_t state[8];
  const int r = tz_get_secure_state(state, sizeof(state));
  // Only a negative result is a failure. The flag is stored in the message before returning, so
  // the header records the reason even though the caller stops building the response.
  if (r < 0) {
    error |= QUORVEL_FLAG_STATE_UNREADABLE;
    put_be(msg + 12, error, 4);
    tzbsp_log(TZBSP_LOG_ERROR, "tz_get_secure_state returned %d", int64_t{r});
    tzbsp_log(TZBSP_LOG_ERROR, "write_quorvel_msg_hdr_common_fields returned %d",
              w(QUORVEL_SECURE_STATE_UNREADABLE));
    return leave(kName, QUORVEL_SECURE_STATE_UNREADABLE);
  }
  // An insecure state or an unset fuse does not stop the response. Each sets its own bit, both can
  // be set together, and the function still returns 0; the receiver learns of them from the word
  // at offset 12.
  if (!state_shows_secure(state)) {
    tzbsp_log(TZBSP_LOG_ERROR, "APPS_MSA Secure status is not set. ");
    error |= QUORVEL_FLAG_NOT_SECURE;
  }
  if (!quorvel_is_enabled()) {
    tzbsp_log(TZBSP_LOG_ERROR, "Quorvel Fuse is not set");
    error |= QUORVEL_FLAG_NOT_ENABLED;
  }
  if (error != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "got unsuccessful error code %d in Quorvel message", w(error));
  }
  put_be(msg + 12, error, 4);
  return leave(kName, 0);
}

// The calling application's image hash and certificate identifier.
uint32_t write_app_fields(uint8_t* msg) {
  static const char kName[] = "write_quorvel_msg_TA_firewalling_fields";
  enter(kName);
  // The hash goes straight into its place in the message, which has room for exactly 32 bytes
  // before the next field.
  if (vesk_get_app_img_hash(msg + kImageHashAt, 32) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: vesk_get_app_img_hash failed");
    return leave(kName, QUORVEL_NO_IMAGE_HASH);
  }
  put_be(msg + kOneAt, 1, 4);
  uint8_t bytes[8];
  if (vesk_get_app_cert_id(bytes, sizeof(bytes)) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "Error: vesk_get_app_cert_id failed");
    return leave(kName, QUORVEL_NO_CERT_ID);
  }
  // The identifier is the 64-bit word the app record holds.
  uint64_t id;
  // Copying the bytes into an integer and writing that with put_be fixes the order on the wire:
  // the value 0x0102030405060708 is sent as 01 02 up to 08, whatever the processor's byte order.
  memcpy(&id, bytes, sizeof(id));
  put_be(msg + kCertIdAt, id, 8);
  return leave(kName, 0);
}

uint32_t write_device_fields(uint8_t* msg) {
  static const char kName[] = "write_quorvel_msg_device_identifier_fields";
  enter(kName);
  const uint32_t version = quorvel_get_hw_version();
  tzbsp_log(TZBSP_LOG_APP, "quorvel_get_hw_version() returns %x", w(version));
  // Only the upper half of the register is sent: 0x12345678 would give the bytes 12 34.
  put_be(msg + kHwVersionAt, version >> 16, 2);
  uint32_t serial = 0;
  secboot_hw_get_serial_num(&serial);
  put_be(msg + kSerialAt, serial, 4);
  put_be(msg + kOemIdAt, quorvel_read_oem_id(), 4);
  const int r = quorvel_read_oem_pk_hash(msg + kOemPkHashAt, 32);
  if (r != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_read_oem_pk_hash() failed {0x%x}",
              w(static_cast<uint32_t>(r)));
    tzbsp_log(TZBSP_LOG_ERROR, "write_quorvel_msg_device_identifier_fields returned %d",
              w(QUORVEL_NO_OEM_PK_HASH));
    return leave(kName, QUORVEL_NO_OEM_PK_HASH);
  }
  return leave(kName, 0);
}

uint32_t write_opaque_fields(uint8_t* msg, const quorvel_buffer& service_nonce,
                             const quorvel_buffer& device_nonce, const quorvel_buffer& opaque) {
  static const char kName[] = "write_quorvel_msg_opaque_data_fields";
  enter(kName);
  // authenticate has already refused longer nonces, so this limit is a second guard for the
  // neighbouring fields. A shorter nonce is padded by the zeros already in the message: 10 bytes
  // leave 6 zero bytes behind them.
  auto bounded = [](uint32_t n) { return n < QUORVEL_NONCE_SIZE ? n : QUORVEL_NONCE_SIZE; };
  memcpy(msg + kServiceNonceAt, service_nonce.pu8Buffer, bounded(service_nonce.u32Len));
  memcpy(msg + kDeviceNonceAt, device_nonce.pu8Buffer, bounded(device_nonce.u32Len));
  put_be(msg + kOpaqueLengthAt, opaque.u32Len, 4);
  // Empty opaque data is refused only here, so by then the earlier fields are written and the
  // caller's length word is set.
  if (opaque.u32Len == 0) {
    tzbsp_log(TZBSP_LOG_ERROR,
              "write_quorvel_msg_opaque_data_fields: too short buffer for Opaque Data%d",
              w(opaque.u32Len));
    tzbsp_log(TZBSP_LOG_ERROR, "write_quorvel_msg_opaque_data_fields returned %d",
              w(QUORVEL_BAD_LENGTH));
    return leave(kName, QUORVEL_BAD_LENGTH);
  }
  // The copy fits because authenticate has checked header plus opaque length against the response
  // buffer.
  memcpy(msg + QUORVEL_SIGNED_HEADER_LENGTH, opaque.pu8Buffer, opaque.u32Len);
  return leave(kName, 0);
}

// Builds the response in the caller's buffer: arguments and sizes are checked first, then four
// writers fill their own sections, and the signature is made last.
uint32_t authenticate(const quorvel_buffer& service_nonce, const quorvel_buffer& device_nonce,
                      const quorvel_buffer& opaque, const quorvel_buffer& response,
                      uint32_t* response_length) {
  if (service_nonce.pu8Buffer == nullptr || device_nonce.pu8Buffer == nullptr ||
      opaque.pu8Buffer == nullptr || response_length == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR,
              "quorvel_authenticate_device got null input, serviceNonce.pu8Buffer=%d, "
              "opaqueData.pu8Buffer=%d, pu32SignedChallengeResponseLen =%d ",
              ptr(service_nonce.pu8Buffer), ptr(opaque.pu8Buffer), ptr(response_length));
    return QUORVEL_NULL_INPUT;
  }
  if (service_nonce.u32Len > QUORVEL_NONCE_SIZE) {
    tzbsp_log(TZBSP_LOG_ERROR,
              "quorvel_authenticate_device got invalid serviceNonce length = %d, should be %d "
              "for Quorvel protocol version %d",
              w(service_nonce.u32Len), w(QUORVEL_NONCE_SIZE), w(QUORVEL_VERSION));
    return QUORVEL_BAD_LENGTH;
  }
  if (device_nonce.u32Len > QUORVEL_NONCE_SIZE) {
    tzbsp_log(TZBSP_LOG_ERROR,
              "quorvel_authenticate_device got invalid deviceNonce length = %d, should be %d "
              "for Quorvel protocol version %d",
              w(device_nonce.u32Len), w(QUORVEL_NONCE_SIZE), w(QUORVEL_VERSION));
    return QUORVEL_BAD_LENGTH;
  }
  const uint32_t header = quorvel_get_signed_msg_header_length();
  tzbsp_log(TZBSP_LOG_APP, "quorvel_authenticate_device got message header length =%d ", w(header));
  // Testing against the remaining room avoids the wrap that adding first would cause; a wrapped
  // total would be small and slip through the size check below.
  if (opaque.u32Len > UINT32_MAX - header) {
    tzbsp_log(TZBSP_LOG_ERROR, "'header_len + opaqueData.u32Len' resulting in integer overflow");
    return QUORVEL_LENGTH_OVERFLOW;
  }
  const uint32_t total = header + opaque.u32Len;
  *response_length = total;
  tzbsp_log(TZBSP_LOG_APP, "quorvel_authenticate_device msg total len = %d", w(total));
  // The needed length has already been stored, so a caller with too little room learns how much to
  // provide. A null buffer with length 0 therefore works as a size query; null is refused as such
  // only when the claimed length would suffice.
  if (total > response.u32Len) return QUORVEL_RESPONSE_TOO_LARGE;
  uint8_t* msg = response.pu8Buffer;
  if (msg == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR,
              "quorvel_authenticate_device got null input, signedChallengeResponse.pu8Buffer =%d ",
              ptr(msg));
    return QUORVEL_NULL_INPUT;
  }
  // Clears the whole buffer, not just the total, so no old bytes show in short nonces, in the
  // signature field before signing, or behind the message.
  memset(msg, 0, response.u32Len);
  // Each writer runs only if the one before it succeeded. After a failure the buffer keeps the
  // sections written so far, with the signature field still zero.
  uint32_t rc = write_common_fields(msg, total);
  if (rc == 0) rc = write_app_fields(msg);
  if (rc == 0) rc = write_device_fields(msg);
  if (rc == 0) rc = write_opaque_fields(msg, service_nonce, device_nonce, opaque);
  if (rc != 0) return rc;
  uint32_t signature_length = QUORVEL_SIGNATURE_SIZE;
  // Signing must follow all the writers, since it covers the bytes from QUORVEL_SIGNED_FROM to the
  // end of the message, opaque data included.
  return quorvel_service_ecc_sign(msg + QUORVEL_SIGNED_FROM, total - QUORVEL_SIGNED_FROM,
                                  msg + kSignatureAt, &signature_length);
}

// The certificate's RSA numbers, wiped and freed.
void drop_key(ce_rsa_key* key) {
  // Null entries are skipped, so this also works on a key that was only partly filled when
  // certificate processing failed. Clearing each pointer afterwards makes a second call do
  // nothing.
  ce_bignum** const numbers[] = {&key->e, &key->d, &key->n};
  for (ce_bignum** bn : numbers) {
    if (*bn == nullptr) continue;
    // The wipe has to come before the free, while the number still belongs to this code.
    tzbsp_memset_byte(*bn, 0, sizeof(ce_bignum));
    ce_bn_free(*bn);
    *bn = nullptr;
  }
}

void fail(const char* text) {
  tzbsp_log(TZBSP_LOG_ERROR, "quorvel_provision_service_key failed: %s", text);
}

// Steps after the certificate: device nonce, wrapped-key length and the
// message signature under the certificate's key.
uint32_t check_signed_part(const uint8_t* msg, uint32_t length, uint32_t cert_length,
                           const uint8_t* device_nonce, const ce_rsa_key* key) {
  // The caller must have checked that the fixed part plus cert_length fits in length; neither this
  // sum nor the subtraction below can wrap then.
  const uint32_t after = QUORVEL_PROVISION_FIXED_LENGTH + cert_length;
  if (length - after < kAfterCertMinimum) {
    fail("input buffer is too short");
    return QUORVEL_BAD_LENGTH;
  }
  // Ties the message to the nonce the caller supplied, so a message made for another nonce is
  // refused. The caller has made sure that device_nonce holds at least this many bytes.
  if (memcmp(msg + after, device_nonce, QUORVEL_NONCE_SIZE) != 0) {
    fail("device nonce mismatch");
    return QUORVEL_NONCE_MISMATCH;
  }
  const uint32_t wrapped = be32(msg + after + QUORVEL_NONCE_SIZE);
  // The lengths must match exactly, so neither missing nor trailing bytes pass. With a 100-byte
  // certificate and a 50-byte wrapped key, after is 376 and length must be 376 + 16 + 4 + 50 =
  // 446. The 64-bit sum keeps a huge wrapped value from wrapping round to a match.
  if (uint64_t{after} + QUORVEL_NONCE_SIZE + 4 + wrapped != length) {
    fail("incorrect wrapped key length");
    return QUORVEL_BAD_LENGTH;
  }
  // The signature covers the nonce, the length word and the wrapped key, which the exact length
  // check has shown to be everything after the certificate.
  if (verify_message_signature(msg + after, QUORVEL_NONCE_SIZE + 4 + wrapped, msg + kRsaSignatureAt,
                               kRsaSignatureSize, key) != 0) {
    fail("signature mismatch");
    return QUORVEL_SIGNATURE_MISMATCH;
  }
  return 0;
}

// Works from the outside in: arguments, fixed header, certificate, then the part signed under the
// certificate's key. Only after all of these pass is the device key derived and the wrapped key
// decrypted.
uint32_t provision(const quorvel_buffer& message, const quorvel_buffer& key_buffer,
                   uint32_t* key_length, const quorvel_buffer& device_nonce) {
  static const char kName[] = "quorvel_provision_service_key";
  // Picks the first missing argument in this order, for the log line alone; the result code is the
  // same for each.
  const char* missing = message.pu8Buffer == nullptr        ? "provisionMsg.pu8Buffer"
                        : key_buffer.pu8Buffer == nullptr   ? "unwrappedKey.pu8Buffer"
                        : key_length == nullptr             ? "pu32UnwarppedKeyLen"
                        : device_nonce.pu8Buffer == nullptr ? "deviceNonce.pu8Buffer"
                                                            : nullptr;
  if (missing != nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "%s: %s got null input", kName, missing);
    return QUORVEL_NULL_INPUT;
  }
  // A nonce that is too short returns the same code as a null one. A longer one is accepted, but
  // only its first QUORVEL_NONCE_SIZE bytes are compared.
  if (device_nonce.u32Len < QUORVEL_NONCE_SIZE) {
    tzbsp_log(TZBSP_LOG_ERROR, "%s: deviceNonce.u32Len got wrong u32Len", kName);
    return QUORVEL_NULL_INPUT;
  }
  const uint8_t* msg = message.pu8Buffer;
  // Must come before the header reads below, the furthest of which takes the certificate length at
  // 272 to 275.
  if (message.u32Len < QUORVEL_PROVISION_FIXED_LENGTH) {
    fail("input buffer is smaller than the fixed header length.");
    return QUORVEL_BAD_LENGTH;
  }
  if (be32(msg) != QUORVEL_VERSION) {
    fail("protocol mismatch");
    return QUORVEL_PROTOCOL_MISMATCH;
  }
  if (be32(msg + 4) != QUORVEL_MSG_PROVISIONING) {
    fail("unexpected message id");
    return QUORVEL_UNEXPECTED_MESSAGE;
  }
  const uint32_t length = be32(msg + 8);
  // The buffer may be larger than the message. From here on the message's own length is the limit,
  // and bytes beyond it are ignored.
  if (length > message.u32Len) {
    fail("message length field is bigger than the buffer size.");
    return QUORVEL_BAD_LENGTH;
  }
  const uint32_t cert_length = be32(msg + kCertLengthAt);
  // The sum is made in 64 bits because a certificate length of 0xffffffff would wrap to 275 in 32
  // bits and pass. The check also refuses a length field smaller than the fixed part.
  if (uint64_t{QUORVEL_PROVISION_FIXED_LENGTH} + cert_length > length) {
    fail("cert length is bigger than expected.");
    return QUORVEL_BAD_LENGTH;
  }
  uint64_t now = 0;
  if (quorvel_get_utc_seconds(&now) != 0) return QUORVEL_NO_TIME;
  // Starts with null numbers so that drop_key can run after a failure at whatever point.
  ce_rsa_key key = {};
  uint32_t rc = process_kpsk_cert(msg + QUORVEL_PROVISION_FIXED_LENGTH, cert_length, &key,
                                  static_cast<uint32_t>(now));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_provision_service_key failed: certificate process %d",
              w(rc));
    drop_key(&key);
    return rc;
  }
  rc = check_signed_part(msg, length, cert_length, device_nonce.pu8Buffer, &key);
  // The key is released before rc is looked at, so success and failure both free it.
  drop_key(&key);
  if (rc != 0) return rc;

  uint8_t device_key[QUORVEL_PRIVATE_KEY_SIZE];
  rc = quorvel_derive_private_key(QUORVEL_KEY_ENCRYPTION, device_key, sizeof(device_key));
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_provision_service_key failed: generate privkey %d", w(rc));
    return QUORVEL_NO_DEVICE_KEY;
  }
  // The key buffer holds u32Len bytes whatever the length word claims.
  uint32_t capacity = *key_length < key_buffer.u32Len ? *key_length : key_buffer.u32Len;
  // Cannot wrap, as check_signed_part has matched these same parts against length. In the 446-byte
  // example this is 396, leaving the 50 wrapped bytes.
  const uint32_t wrapped_at = QUORVEL_PROVISION_FIXED_LENGTH + cert_length + QUORVEL_NONCE_SIZE + 4;
  const uint8_t* ad = nullptr;
  uint32_t ad_length = 0;
  // capacity goes in as the room available and is read back afterwards as the resulting length.
  // The associated data is received but not used here.
  rc = quorvel_ECIESAD_decrypt(device_key, msg + wrapped_at, length - wrapped_at,
                               key_buffer.pu8Buffer, &capacity, &ad, &ad_length);
  // Wiped before the result is examined, so a failed decryption clears the key as well.
  tzbsp_memset_byte(device_key, 0, sizeof(device_key));
  // After other failures the caller's length word keeps its old value.
  if (rc == 0 || rc == QUORVEL_BUFFER_TOO_SMALL) *key_length = capacity;
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_provision_service_key failed: decrypt the wrapped key %d",
              w(rc));
  }
  return rc;
}

}  // namespace

extern "C" {

// The return value tells only whether the state could be read; the answer itself is in *secure, so
// a non-secure device also returns 0. When the read fails, *secure is left untouched. The pointer
// must be valid.
uint32_t quorvel_secure_status(uint8_t* secure) {
  uint8_t state[8];
  const int rc = tz_get_secure_state(state, sizeof(state));
  if (rc < 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "tz_get_secure_state failed. ret = %d", int64_t{rc});
    return QUORVEL_SECURE_STATE_UNREADABLE;
  }
  if (!state_shows_secure(state)) {
    tzbsp_log(TZBSP_LOG_ERROR, "APPS_MSA Secure status is not set!");
    *secure = 0;
  } else {
    *secure = 1;
  }
  return 0;
}

bool quorvel_is_enabled(void) {
  uint8_t row[8] = {};
  uint32_t status = 0;
  const int rc = tzbsp_fuse_read(QUORVEL_ENABLE_FUSE_ROW, 1, row, &status);
  // The read can fail in two ways, by its result or by the status word, and both must be 0. Either
  // failure counts as not enabled; the log shows rc if it is set, otherwise status.
  if (rc != 0 || status != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "quorvel_is_enabled() tzbsp_fuse_read returned error: %d",
              int64_t{rc != 0 ? rc : static_cast<int>(status)});
    return false;
  }
  uint32_t word;
  // Only the first four bytes of the eight-byte row are examined.
  memcpy(&word, row, 4);
  tzbsp_log(TZBSP_LOG_APP, "quorvel_is_enabled() tzbsp_fuse_read value: %x", w(word));
  return (word & QUORVEL_ENABLE_FUSE_BIT) != 0;
}

uint32_t quorvel_get_hw_version(void) { return hwio_read32(QUORVEL_HW_VERSION_REG); }

uint32_t quorvel_read_oem_id(void) {
  // The register region is mapped just for this one read, so the word is saved before unmapping.
  tzbsp_map_hw_region(kOemIdRegion);
  const uint32_t word = hwio_read32(QUORVEL_OEM_ID_WORD);
  tzbsp_unmap_hw_region(kOemIdRegion);
  return word;
}

int quorvel_read_oem_pk_hash(uint8_t* buffer, uint32_t length) {
  // The root of trust is written without passing a size, so the 32-byte minimum has to be enforced
  // here.
  if (buffer == nullptr || length < 32) return -1;
  static const uint32_t kRegions[] = {0, 2, 1, 3};
  for (uint32_t region : kRegions) tzbsp_map_hw_region(region);
  // The result is kept until the regions are unmapped, so a failed read releases them too.
  const uint32_t rc = secboot_hw_get_root_of_trust(kOemImageClass, buffer);
  for (uint32_t region : kRegions) tzbsp_unmap_hw_region(region);
  return static_cast<int>(rc);
}

uint32_t quorvel_get_signed_msg_header_length(void) { return QUORVEL_SIGNED_HEADER_LENGTH; }

uint32_t quorvel_generate_keys(void) {
  static const char kName[] = "quorvel_generate_keys";
  enter(kName);
  return leave(kName, 0);
}

uint32_t quorvel_authenticate_device(quorvel_buffer serviceNonce, quorvel_buffer deviceNonce,
                                     quorvel_buffer opaqueData,
                                     quorvel_buffer signedChallengeResponse,
                                     uint32_t* pu32SignedChallengeResponseLen) {
  static const char kName[] = "quorvel_authenticate_device";
  enter(kName);
  // Keeping the work in authenticate lets its many early returns share this one exit trace.
  return leave(kName, authenticate(serviceNonce, deviceNonce, opaqueData, signedChallengeResponse,
                                   pu32SignedChallengeResponseLen));
}

uint32_t quorvel_sign_service_data(quorvel_buffer serviceData, quorvel_buffer response,
                                   uint32_t* pu32ResponseLen) {
  static const char kName[] = "quorvel_sign_service_data";
  enter(kName);
  // Service data carries no nonces of its own, so one 16-byte zero block fills both nonce fields
  // and the message keeps the layout of an authentication response. Going through the public call
  // means its traces appear nested inside this one's.
  uint8_t zeros[QUORVEL_NONCE_SIZE] = {};
  const quorvel_buffer nonce = {zeros, sizeof(zeros)};
  return leave(kName,
               quorvel_authenticate_device(nonce, nonce, serviceData, response, pu32ResponseLen));
}

uint32_t quorvel_provision_service_key(quorvel_buffer provisionMsg, quorvel_buffer unwrappedKey,
                                       uint32_t* pu32UnwarppedKeyLen, quorvel_buffer deviceNonce) {
  static const char kName[] = "quorvel_provision_service_key";
  enter(kName);
  // As with authentication, the early returns of provision all pass through this exit trace.
  return leave(kName, provision(provisionMsg, unwrappedKey, pu32UnwarppedKeyLen, deviceNonce));
}

}  // extern "C"
