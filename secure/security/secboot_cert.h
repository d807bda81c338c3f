// The reduced certificate parser of image authentication: just what the
// engine needs of each DER certificate in a hash segment's chain (names,
// RSA key, the few extensions its chain policy reads, the TBS and signature
// spans), and the policy values a signing tool writes into the attestation
// certificate's OU attributes. It never allocates or copies: every field
// points into the chain area.
#ifndef SECURE_SECURITY_SECBOOT_CERT_H_
#define SECURE_SECURITY_SECBOOT_CERT_H_

#include <stdint.h>

// Certificate signature algorithms.
enum : uint32_t {
  SECBOOT_ALG_SHA1_RSA = 2,
  SECBOOT_ALG_SHA256_RSA = 3,
  SECBOOT_ALG_OTHER = 4,
};

struct secboot_span {
  const uint8_t* ptr;
  uint32_t len;
};

struct secboot_name {
  secboot_span contents;  // the Name's contents (the SETs)
  uint32_t count;         // number of SETs
};

struct secboot_cert {
  const uint8_t* start;  // first byte of the certificate
  uint32_t version;      // 0..2
  secboot_span serial;
  uint32_t tbs_alg;
  secboot_name issuer;
  secboot_name subject;
  uint32_t not_before;  // seconds since 1980-01-06 00:00:00, 0 when unusable
  uint32_t not_after;
  secboot_span issuer_uid;
  secboot_span subject_uid;
  secboot_span modulus;   // leading zero bytes skipped, at most 512
  secboot_span exponent;  // leading zero bytes skipped, at most 4
  bool extensions;
  struct {
    bool present;
    secboot_span key_id;
    secboot_name issuer;
    secboot_span serial;
  } aki;
  struct {
    bool present;
    secboot_span key_id;
  } ski;
  struct {
    bool present;
    uint32_t value;  // digitalSignature 0x100, keyCertSign 0x08
  } key_usage;
  struct {
    bool present;
    uint32_t flags;
  } ext_key_usage;
  struct {
    bool present;
    bool ca;
    int32_t path_len;  // -1 when absent
  } basic;
  uint32_t tbs_offset;  // of the TBS SEQUENCE's header within the certificate
  uint32_t tbs_len;     // header included
  uint32_t total_len;
  uint32_t sig_alg;
  secboot_span signature;  // leading zero bytes skipped, at most 512
  uint8_t digest[32];
  uint32_t digest_len;
};

struct secboot_ou_fields {
  uint64_t debug;  // preset 2
  uint64_t sw_id;
  uint64_t hw_id;
  uint32_t hash_alg;  // 0 none named, 1 SHA-1, 2 SHA-256
  uint64_t crash_dump;
  uint64_t rot_en;
  uint16_t in_use_soc_hw_version;
  uint16_t use_serial_number_in_signing;
};

struct secboot_chain {
  secboot_cert certs[3];
  uint32_t count;
};

// Parses the chain area: certificates back to back until one whose issuer
// equals its subject, or three; a self-signed first certificate is refused;
// the rest of the area must be 0xFF. OU values come from the first
// certificate. 0, or 1 for any failure.
int secboot_parse_cert_chain(const uint8_t* area, uint32_t len, secboot_chain* chain,
                             secboot_ou_fields* ou);

// Tries one OU attribute text against the known fields.
void secboot_parse_ou_value(const uint8_t* text, uint32_t len, secboot_ou_fields* ou);

// Seconds since 1980-01-06 00:00:00 of the given UTC date, 0 when the date
// is invalid or earlier.
uint32_t secboot_time_to_seconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                 uint32_t minute, uint32_t second);

bool secboot_span_equal(const secboot_span& a, const secboot_span& b);

#endif  // SECURE_SECURITY_SECBOOT_CERT_H_
