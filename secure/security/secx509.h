// The certificate parser of the attestation protocol's provisioning check:
// one DER X.509 certificate into a record taken from a small pool, its
// validity period against a given time, and its signature against a given
// RSA public key. Image authentication has a parser of its own
// (secboot_cert.h); this one keeps more of the certificate (extensions,
// unique ids, a copy of the public key) and hands the private extensions to
// a handler.
//
// A record points into the caller's certificate bytes (serial, names,
// signature, extensions) and into its own copy of the SubjectPublicKeyInfo
// (key), so the certificate must stay unchanged until the record is
// released.
#ifndef SECURE_SECURITY_SECX509_H_
#define SECURE_SECURITY_SECX509_H_

#include <stdint.h>

// Results of the parser and the checks.
enum : int {
  SECX509_OK = 0,
  SECX509_FAILURE = 1,      // length mismatch, foreign record, no memory for the pool
  SECX509_UNSUPPORTED = 4,  // signature algorithm or key type
  SECX509_NO_RECORD = 15,   // all pool records in use
  SECX509_NULL = 16,
  SECX509_MALFORMED = 21,  // bad DER, a limit exceeded, or a TBS that cannot be digested
  SECX509_INVALID_TIME = 22,
};

// Signature algorithms.
enum : int32_t {
  SECX509_MD5_RSA = 0,
  SECX509_MD2_RSA = 1,
  SECX509_SHA1_RSA = 2,
  SECX509_SHA256_RSA = 3,
  SECX509_SIG_ALG_UNSUPPORTED = 4,
};

// Public key types.
enum : int32_t {
  SECX509_PUBKEY_RSA = 0,
  SECX509_PUBKEY_OTHER = 3,
};

// Key usage bits as the record keeps them (the first content byte shifted
// left by one, decipherOnly in bit 0).
enum : uint16_t {
  SECX509_KEY_USAGE_DIGITAL_SIGNATURE = 0x100,
  SECX509_KEY_USAGE_KEY_CERT_SIGN = 0x08,
};

// Extended key usage flags.
enum : uint16_t {
  SECX509_EKU_SERVER_AUTH = 0x01,
  SECX509_EKU_CLIENT_AUTH = 0x02,
  SECX509_EKU_CODE_SIGNING = 0x04,
  SECX509_EKU_EMAIL_PROTECTION = 0x08,
  SECX509_EKU_TIME_STAMPING = 0x10,
  SECX509_EKU_OCSP_SIGNING = 0x20,
};

constexpr uint32_t SECX509_POOL_SIZE = 50;
constexpr uint32_t SECX509_POOL_INITIAL = 3;
constexpr uint16_t SECX509_SPKI_MAX = 576;
constexpr uint16_t SECX509_KEY_PART_MAX = 256;  // modulus and exponent are cut to this

// A span of the certificate (or of the record's key copy).
struct secx509_element {
  const uint8_t* data;
  uint16_t len;
};

struct secx509_name {
  uint8_t num_attrs;  // SETs in the Name
  secx509_element contents;
};

struct secx509_pubkey {
  int32_t type;  // SECX509_PUBKEY_*
  uint16_t mod_len;
  const uint8_t* mod;
  uint16_t exp_len;
  const uint8_t* exp;
};

struct quorvel_ext_lists;

struct secx509_cert {
  uint8_t version;  // 0, 1 or 2 for X.509 versions 1, 2 and 3
  secx509_element version_element;
  secx509_element serial;
  int32_t sig_alg;            // of the TBS
  secx509_element signature;  // leading zero bytes skipped
  secx509_name issuer;
  uint32_t not_before;  // seconds since 1980-01-06 00:00:00
  secx509_element not_before_element;
  uint32_t not_after;
  secx509_element not_after_element;
  secx509_name subject;       // or the subject alternative name's directoryName
  secx509_pubkey public_key;  // pointing into the certificate
  secx509_element issuer_unique_id;
  secx509_element subject_unique_id;
  uint8_t has_extensions;
  struct {
    uint8_t present;
    secx509_element key_id;
    secx509_name cert_issuer;
    secx509_element cert_serial;
  } aki;
  struct {
    uint8_t present;
    secx509_element key_id;
  } ski;  // not filled by the extension parser
  uint16_t key_usage;
  uint8_t has_key_usage;
  uint16_t ext_key_usage;
  uint8_t has_ext_key_usage;
  int32_t path_len;  // -1 when absent
  uint8_t has_basic_constraints;
  uint8_t is_ca;
  uint8_t ocsp_nocheck;
  secx509_element subject_alt_name;
  quorvel_ext_lists* ext_ctx;
  secx509_pubkey key;  // pointing into spki below: the key used for verification
  int32_t outer_sig_alg;
  uint32_t tbs_offset;  // length of the outer SEQUENCE's header
  uint16_t tbs_len;     // header included
  uint8_t tbs_hash[32];
  uint32_t tbs_hash_len;
  uint8_t spki[SECX509_SPKI_MAX];
  uint16_t spki_len;
  uint8_t in_use;
};

// The handler of extensions the parser does not know: 1 when it took the
// extension, 0 when it did not.
typedef int (*secx509_private_ext_fn)(const uint8_t* oid, uint16_t oid_len, const uint8_t* value,
                                      uint16_t value_len, secx509_cert* cert);

extern "C" {

// 0; 1 when a first record cannot be allocated. A second call while
// initialised returns 0.
int secx509_init(void);
// Frees every pool record; 0.
int secx509_deinit(void);
// A zeroed record marked in use, or null when all are taken or memory is short.
secx509_cert* secx509_get_cert_buffer(void);
// 0; 16 for null; 1 for a record that is not the pool's.
int secx509_release_cert(secx509_cert* cert);

// Parses cert_len bytes at cert into *record (a null *record takes one from
// the pool). ext_ctx is kept in the record for the private-extension
// handler. On failure the record stays taken; the caller releases it.
int secx509_parse_certificate(const uint8_t* cert, uint16_t cert_len, secx509_cert** record,
                              quorvel_ext_lists* ext_ctx);
// 0 when not_before <= time < not_after (or when skip is set), else 22.
int secx509_check_cert_validity(const secx509_cert* cert, uint8_t skip, uint32_t time);
// VerifySignature over the record's TBS digest and signature: 0 when it verifies.
int secx509_verify_certificate(const secx509_cert* cert, const secx509_pubkey* issuer_key);

// The pool (tests): record i or null.
secx509_cert* secx509_pool_record(uint32_t i);

}  // extern "C"

#endif  // SECURE_SECURITY_SECX509_H_
