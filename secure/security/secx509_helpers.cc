#include "secure/security/secx509_helpers.h"

#include <string.h>

#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/ce_rsa_padding.h"
#include "secure/kernel/log.h"
#include "secure/security/rsa_public.h"
#include "secure/security/secboot_cert.h"

namespace {

constexpr uint32_t kHashSha256 = 3;

// Frees a number after overwriting it: it may have held key material.
void drop(ce_bignum* bn) {
  if (bn == nullptr) return;
  memset(bn, 0, sizeof(*bn));
  ce_bn_free(bn);
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Two ASCII digits at p; false when either is not a digit.
bool two_digits(const uint8_t* p, uint16_t* value) {
  if (!is_digit(p[0]) || !is_digit(p[1])) return false;
  *value = static_cast<uint16_t>((p[0] - '0') * 10 + (p[1] - '0'));
  return true;
}

}  // namespace

int secx509_hash_tbs(secx509_cert* cert, const uint8_t* cert_buf) {
  if (cert == nullptr || cert_buf == nullptr || cert->sig_alg != SECX509_SHA256_RSA) return 1;
  if (tzbsp_hash(kHashSha256, cert_buf + cert->tbs_offset, cert->tbs_len, cert->tbs_hash,
                 sizeof(cert->tbs_hash)) != 0) {
    return 1;
  }
  cert->tbs_hash_len = sizeof(cert->tbs_hash);
  return 0;
}

int VerifySignature(const secx509_cert* cert, const secx509_pubkey* issuer_key) {
  tzbsp_log(TZBSP_LOG_ERROR, "entering VerifySignature");
  if (cert == nullptr || issuer_key == nullptr) return 1;
  if (issuer_key->type != SECX509_PUBKEY_RSA) return 4;
  tzbsp_log(TZBSP_LOG_ERROR, "case SECX509_PUBKEY_RSA, exp_e_data=%x, exp_e_len=%d",
            reinterpret_cast<uint64_t>(issuer_key->exp), uint64_t{issuer_key->exp_len});
  tzbsp_log(TZBSP_LOG_ERROR, "case SECX509_PUBKEY_RSA, mod_data=%x, mod_len=%d",
            reinterpret_cast<uint64_t>(issuer_key->mod), uint64_t{issuer_key->mod_len});
  ce_rsa_key key = {};
  key.type = kCeRsaPublic;
  if (ce_bn_alloc(&key.e) != 0 || ce_bn_alloc(&key.d) != 0 || ce_bn_alloc(&key.n) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "VerifySignature failed: Out of Memory when initialize rsaKey");
    drop(key.e);
    drop(key.d);
    drop(key.n);
    return 1;
  }
  int rc = 1;
  if (ce_bn_from_bytes(key.e, issuer_key->exp, issuer_key->exp_len) == 0 &&
      ce_bn_from_bytes(key.n, issuer_key->mod, issuer_key->mod_len) == 0) {
    // The record holds the signature without its leading zero bytes, but
    // the engine takes exactly as many bytes as the modulus has: about one
    // signature in 256 begins with a zero byte, so widen it back with zeros
    // in front. A signature longer than the modulus is passed on as it
    // stands and does not verify.
    uint8_t widened[kCeBignumMaxBytes];
    const uint8_t* signature = cert->signature.data;
    int32_t signature_len = cert->signature.len;
    const int32_t k = ce_bn_byte_length(key.n);
    if (signature != nullptr && signature_len < k && k <= kCeBignumMaxBytes) {
      memset(widened, 0, sizeof(widened));
      memcpy(widened + (k - signature_len), signature, static_cast<size_t>(signature_len));
      signature = widened;
      signature_len = k;
    }
    tzbsp_log(TZBSP_LOG_ERROR, "calling ce_rsa_verify_signature");
    rc = rsa_public_verify_signature(&key, kCePaddingPkcs1, nullptr, kHashSha256, cert->tbs_hash,
                                     static_cast<int32_t>(cert->tbs_hash_len), signature,
                                     signature_len);
    tzbsp_log(TZBSP_LOG_ERROR, "done calling ce_rsa_verify_signature");
  }
  drop(key.e);
  drop(key.d);
  drop(key.n);
  return rc == 0 ? 0 : 1;
}

uint32_t secx509_calendar_to_seconds(const secx509_calendar* date) {
  if (date == nullptr) return 0;
  return secboot_time_to_seconds(date->year, date->month, date->day, date->hour, date->minute,
                                 date->second);
}

int secx509_asn1_time_to_seconds(const secx509_element* time, uint32_t* seconds, uint8_t utc) {
  if (time == nullptr || time->data == nullptr || seconds == nullptr) return SECX509_TIME_MISSING;
  const uint8_t* p = time->data;
  const uint16_t len = time->len;
  secx509_calendar date = {};
  uint16_t at = 0;
  if (utc) {
    if (len < 11 || len > 17) return SECX509_TIME_MALFORMED;
    uint16_t yy;
    if (!two_digits(p, &yy)) return SECX509_TIME_MALFORMED;
    date.year = static_cast<uint16_t>(yy >= 50 ? 1900 + yy : 2000 + yy);
    at = 2;
  } else {
    if (len < 13) return SECX509_TIME_MALFORMED;
    uint16_t hi, lo;
    if (!two_digits(p, &hi) || !two_digits(p + 2, &lo)) return SECX509_TIME_MALFORMED;
    date.year = static_cast<uint16_t>(hi * 100 + lo);
    at = 4;
  }
  // Both minimum lengths leave room for month to minute and one more byte.
  if (!two_digits(p + at, &date.month) || !two_digits(p + at + 2, &date.day) ||
      !two_digits(p + at + 4, &date.hour) || !two_digits(p + at + 6, &date.minute)) {
    return SECX509_TIME_MALFORMED;
  }
  at = static_cast<uint16_t>(at + 8);
  const auto zone = [](uint8_t c) { return c == '+' || c == '-' || c == 'Z'; };
  if (!zone(p[at])) {
    if (at + 2 > len || !two_digits(p + at, &date.second)) return SECX509_TIME_MALFORMED;
    at = static_cast<uint16_t>(at + 2);
    if (at < len && p[at] == '.') {
      ++at;
      while (at < len && is_digit(p[at])) ++at;
    }
  }
  // The time is used as written: an offset after the sign is not applied.
  if (at >= len || !zone(p[at])) return SECX509_TIME_MALFORMED;
  *seconds = secx509_calendar_to_seconds(&date);
  return SECX509_TIME_OK;
}
