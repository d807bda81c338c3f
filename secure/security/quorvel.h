// The quorvel attestation and service-key protocol: the signed
// device-authentication response (also used to sign service data), the
// check and unwrap of a provisioning message that a server wrapped for this
// device, the identifier lists of the provisioning certificate's private
// extensions, and the device values the messages carry.
//
// Every multi-byte integer inside a message is big-endian. Results are
// unsigned codes, 0 for success (QUORVEL_* below, and the codes of the
// certificate checks and of quorvel_crypto.h passed through). No key is
// kept: the device keys are derived again for every operation.
#ifndef SECURE_SECURITY_QUORVEL_H_
#define SECURE_SECURITY_QUORVEL_H_

#include <stdint.h>

#include "secure/security/quorvel_crypto.h"
#include "secure/security/quorvel_id_list.h"

// Protocol result codes.
enum : uint32_t {
  QUORVEL_SIGNATURE_MISMATCH = 22,
  QUORVEL_LENGTH_OVERFLOW = 43,
  QUORVEL_SECURE_STATE_UNREADABLE = 60,
  QUORVEL_RESPONSE_TOO_LARGE = 63,
  QUORVEL_NULL_INPUT = 65,
  QUORVEL_NO_DEVICE_KEY = 67,
  QUORVEL_BAD_LENGTH = 68,
  QUORVEL_PROTOCOL_MISMATCH = 70,
  QUORVEL_UNEXPECTED_MESSAGE = 71,
  QUORVEL_NO_CERT_ID = 76,
  QUORVEL_NO_OEM_PK_HASH = 78,
  QUORVEL_NO_IMAGE_HASH = 79,
  QUORVEL_NO_TIME = 80,
  QUORVEL_NONCE_MISMATCH = 121,
};

// Message layout.
constexpr uint32_t QUORVEL_VERSION = 1;
constexpr uint32_t QUORVEL_MSG_AUTH_RESPONSE = 1;
constexpr uint32_t QUORVEL_MSG_PROVISIONING = 2;
constexpr uint32_t QUORVEL_NONCE_SIZE = 16;
// The signed response's fixed part; the opaque data follows it.
constexpr uint32_t QUORVEL_SIGNED_HEADER_LENGTH = 330;
// The signature covers the response from this offset to its end.
constexpr uint32_t QUORVEL_SIGNED_FROM = 80;
// A provisioning message's header, RSA signature and certificate length.
constexpr uint32_t QUORVEL_PROVISION_FIXED_LENGTH = 276;

// Error-code flags of a response (it is still built and signed with them).
constexpr uint32_t QUORVEL_FLAG_NOT_SECURE = 0x10;
constexpr uint32_t QUORVEL_FLAG_NOT_ENABLED = 0x20;
constexpr uint32_t QUORVEL_FLAG_STATE_UNREADABLE = 0xE0000000;

// Fixed locations: the protocol's enable fuse row (bit 28 of its first word)
// and the OEM identifier fuse word.
constexpr uint32_t QUORVEL_ENABLE_FUSE_ROW = 0x74130;
constexpr uint32_t QUORVEL_ENABLE_FUSE_BIT = 1u << 28;
constexpr uint64_t QUORVEL_OEM_ID_WORD = 0x760F8;
constexpr uint64_t QUORVEL_HW_VERSION_REG = 0x7A8000;

extern "C" {

// Device values.
// Whether the device security state shows the secure status (neither "no
// secure boot" nor "debug possible"): 0 with *secure set, or 60 with it
// untouched when the state cannot be read.
uint32_t quorvel_secure_status(uint8_t* secure);
// Whether the protocol's enable fuse is blown (false when the row cannot be
// read).
bool quorvel_is_enabled(void);
// The SoC hardware version register.
uint32_t quorvel_get_hw_version(void);
// The OEM identifier fuse word.
uint32_t quorvel_read_oem_id(void);
// The 32-byte root-of-trust hash of image class 1: that read's result, or
// -1 for a missing buffer or one shorter than 32 bytes.
int quorvel_read_oem_pk_hash(uint8_t* buffer, uint32_t length);

// Builds and signs a device-authentication response for the calling
// application into signedChallengeResponse (u32Len is its capacity); the
// produced length goes to *pu32SignedChallengeResponseLen, which keeps the
// needed size when the buffer is too small (63). Nonces of up to 16 bytes.
uint32_t quorvel_authenticate_device(quorvel_buffer serviceNonce, quorvel_buffer deviceNonce,
                                     quorvel_buffer opaqueData,
                                     quorvel_buffer signedChallengeResponse,
                                     uint32_t* pu32SignedChallengeResponseLen);
// The same response with zero nonces and the service data as opaque data.
uint32_t quorvel_sign_service_data(quorvel_buffer serviceData, quorvel_buffer response,
                                   uint32_t* pu32ResponseLen);
// Checks a provisioning message (certificate, device nonce, RSA signature)
// and writes the unwrapped service key into unwrappedKey. *pu32UnwarppedKeyLen
// holds the capacity on entry (bounded by unwrappedKey.u32Len) and the key
// length on return.
uint32_t quorvel_provision_service_key(quorvel_buffer provisionMsg, quorvel_buffer unwrappedKey,
                                       uint32_t* pu32UnwarppedKeyLen, quorvel_buffer deviceNonce);
// Keys are derived on demand; nothing to generate.
uint32_t quorvel_generate_keys(void);
uint32_t quorvel_get_signed_msg_header_length(void);

}  // extern "C"

#endif  // SECURE_SECURITY_QUORVEL_H_
