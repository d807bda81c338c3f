// The provisioning-key certificate check of the attestation protocol: the
// certificate a provisioning server sends is parsed, checked against the
// current time from the normal world, verified with one of two built-in
// authority keys (chosen by the device's secure status), and its three
// private extensions (OEMId, HWVersion, ServiceId) are applied to this
// device and the calling trusted application. Its RSA key then checks the
// provisioning message's RSASSA-PSS signature.
#ifndef SECURE_SECURITY_QUORVEL_CERT_H_
#define SECURE_SECURITY_QUORVEL_CERT_H_

#include <stdint.h>

#include "secure/crypto/ce_rsa.h"
#include "secure/security/quorvel_id_list.h"
#include "secure/security/secx509.h"

// The private extensions' lists of one certificate, each null until its
// extension is found.
struct quorvel_ext_lists {
  secx509_private_ext_fn handler;
  quorvel_id_list* oem_ids;      // 32-bit
  quorvel_id_list* hw_versions;  // 16-bit
  quorvel_id_list* service_ids;  // 64-bit
};

// Results of the check (beside the secure-status code).
enum : uint32_t {
  QUORVEL_CERT_NO_MEMORY = 64,
  QUORVEL_CERT_BAD_OEM_ID = 73,
  QUORVEL_CERT_BAD_HW_VERSION = 74,
  QUORVEL_CERT_BAD_SERVICE_ID = 75,
  QUORVEL_CERT_PARSE_FAILED = 120,
  QUORVEL_CERT_VERIFY_FAILED = 122,
  QUORVEL_CERT_BAD_TIME = 123,
  QUORVEL_CERT_EXPIRED = 124,
  QUORVEL_CERT_NO_APP_ID = 125,
};

// Listener of the normal world's time service.
constexpr uint32_t QUORVEL_TIME_LISTENER = 11;
// 1980-01-06 00:00:00 in seconds since 1970-01-01.
constexpr uint32_t QUORVEL_CERT_EPOCH = 315964800;

// The two built-in authority keys (a build setting): the first is used when
// the device's secure status is set, the second when it is not.
extern secx509_pubkey g_quorvel_authority_secure;
extern secx509_pubkey g_quorvel_authority_nonsecure;

extern "C" {

// 1 when oid is one of the three private extensions and its list was
// decoded into the record's context, else 0.
int quorvel_parse_private_extension(const uint8_t* oid, uint16_t oid_len, const uint8_t* value,
                                    uint16_t value_len, secx509_cert* cert);
// 0; 4 for a null context; the secure-status code; 73, 74, 75 or 125 when
// this device or the calling application is not in a present, non-empty
// list.
uint32_t quorvel_verify_private_extensions(const quorvel_ext_lists* lists);
// Parses and checks the certificate at utc_seconds (since 1970) and fills
// key (type 0, e and n from the certificate; d allocated, unused). 0, or
// 64, 120, 122, 123, 124, the secure-status code or a private-extension
// code. The caller frees key's numbers.
uint32_t process_kpsk_cert(const uint8_t* cert, uint32_t cert_len, ce_rsa_key* key,
                           uint32_t utc_seconds);
// 0 when signature is the RSASSA-PSS (SHA-256, salt 32) signature of data
// under key, else 1.
uint32_t verify_message_signature(const uint8_t* data, uint32_t data_len, const uint8_t* signature,
                                  uint32_t signature_len, const ce_rsa_key* key);
// The normal world's current time through listener 11 into out (8 bytes,
// seconds since 1970 in the low 32 bits): the time service's status (0
// success), an acquire or send failure, or -1.
int quorvel_get_utc_seconds(uint64_t* out);

}  // extern "C"

#endif  // SECURE_SECURITY_QUORVEL_CERT_H_
