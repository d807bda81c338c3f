// The small routines the certificate parser uses: the SHA-256 digest of a
// certificate's to-be-signed part, RSA verification of the certificate's
// signature with its issuer's key, and the conversion of ASN.1 validity
// times (UTCTime or GeneralizedTime text) to seconds since 1980-01-06
// 00:00:00, the epoch of the device's certificate checks.
#ifndef SECURE_SECURITY_SECX509_HELPERS_H_
#define SECURE_SECURITY_SECX509_HELPERS_H_

#include <stdint.h>

#include "secure/security/secx509.h"

// Results of the time conversion.
enum : int {
  SECX509_TIME_OK = 0,
  SECX509_TIME_MALFORMED = 3,
  SECX509_TIME_MISSING = 4,
};

struct secx509_calendar {
  uint16_t year;
  uint16_t month;  // 1-12
  uint16_t day;    // 1-31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};

extern "C" {

// SHA-256 over the tbs_len bytes at cert_buf + tbs_offset into the record's
// tbs_hash (tbs_hash_len 32). 0; 1 for another signature algorithm or a
// failing hash.
int secx509_hash_tbs(secx509_cert* cert, const uint8_t* cert_buf);
// 0 when the certificate's PKCS#1 v1.5 SHA-256 signature verifies with the
// issuer key; 1 when it does not or the key cannot be built; 4 for a key
// that is not RSA.
int VerifySignature(const secx509_cert* cert, const secx509_pubkey* issuer_key);
// Seconds since 1980-01-06 00:00:00, or 0 for an invalid or earlier date.
uint32_t secx509_calendar_to_seconds(const secx509_calendar* date);
// The time text of an element (UTCTime when utc is set, else
// GeneralizedTime) in seconds; an invalid date stores 0. 0, 3 malformed text,
// 4 missing element or out pointer. A zone offset after '+' or '-' is
// ignored: the time is used as written.
int secx509_asn1_time_to_seconds(const secx509_element* time, uint32_t* seconds, uint8_t utc);

}  // extern "C"

#endif  // SECURE_SECURITY_SECX509_HELPERS_H_
