/*
 * Parses DER X.509 certificates into records from a fixed-size pool, and checks their dates and
 * signatures. secx509_parse_certificate claims a record if none is given, checks the outer length,
 * walks the fields in their encoded order with one cursor per nesting level, and ends by hashing
 * the signed part. Names, serial and signature are kept as pointer and length pairs into the
 * caller's bytes, so those bytes must outlive the record; the SubjectPublicKeyInfo is copied into
 * it. Later steps rely on earlier ones: the version decides which trailing fields are read, and
 * the subject must be known before the extensions.
 */
#include "secure/security/secx509.h"

#include <string.h>

#include "secure/crypto/der.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/security/quorvel_cert.h"
#include "secure/security/secx509_helpers.h"

namespace {

constexpr int kLogStep = 0, kLogWarn = 2, kLogError = TZBSP_LOG_ERROR, kLogNote = TZBSP_LOG_APP;

// SEQUENCE and SET are bare tag numbers here, without the constructed bit that makes them 0x30 and
// 0x31 in the encoding; outer_header_length compares the full byte.
constexpr uint8_t kTagBoolean = 0x01, kTagInteger = 0x02, kTagBitString = 0x03, kTagNull = 0x05,
                  kTagOid = 0x06, kTagSequence = 0x10, kTagSet = 0x11, kTagUtcTime = 0x17;
// Context-specific tags have meaning only at their place in the structure, so 0x82 serves both the
// subject unique id and the authority key serial. The 0xA0 range has the constructed bit set, for
// fields that wrap other elements.
constexpr uint8_t kTagVersion = 0xA0, kTagIssuerUid = 0x81, kTagSubjectUid = 0x82,
                  kTagExtensions = 0xA3, kTagDirectoryName = 0xA4, kTagAkiKeyId = 0x80,
                  kTagAkiIssuer = 0xA1, kTagAkiSerial = 0x82;

// Holds the contents of an OBJECT IDENTIFIER without its tag and length, as a cursor opened on the
// element sees them. len is needed because the array has spare bytes.
struct Oid {
  uint8_t bytes[10];
  uint16_t len;
};

const Oid kOidMd5Rsa = {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04}, 9};
const Oid kOidMd2Rsa = {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x02}, 9};
const Oid kOidSha1Rsa = {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}, 9};
const Oid kOidSha256Rsa = {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}, 9};
const Oid kOidRsaEncryption = {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}, 9};

const Oid kOidAki = {{0x55, 0x1D, 0x23}, 3};
const Oid kOidKeyUsage = {{0x55, 0x1D, 0x0F}, 3};
const Oid kOidExtKeyUsage = {{0x55, 0x1D, 0x25}, 3};
const Oid kOidSubjectAltName = {{0x55, 0x1D, 0x11}, 3};
const Oid kOidBasicConstraints = {{0x55, 0x1D, 0x13}, 3};
const Oid kOidNameConstraints = {{0x55, 0x1D, 0x1E}, 3};
const Oid kOidPolicyConstraints = {{0x55, 0x1D, 0x24}, 3};
const Oid kOidCertificatePolicies = {{0x55, 0x1D, 0x20}, 3};
const Oid kOidOcspNoCheck = {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x05}, 9};

// Key purposes, one flag each, in the order of the SECX509_EKU_* flags.
const Oid kKeyPurposes[] = {
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01}, 8},
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02}, 8},
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03}, 8},
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x04}, 8},
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08}, 8},
    {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x09}, 8},
};

// The pool owns its records. A null slot has not been allocated; a record with in_use clear is
// free for reuse. secx509_init fills the first SECX509_POOL_INITIAL slots, and
// secx509_get_cert_buffer fills others when needed.
secx509_cert* g_pool[SECX509_POOL_SIZE];
bool g_initialised;

void log_no_memory() {
  tzbsp_log(kLogError, "SECX509: Could not allocate memory for certificate buffer");
}

secx509_cert* new_record() {
  auto* cert = static_cast<secx509_cert*>(tzbsp_malloc(sizeof(secx509_cert)));
  if (cert != nullptr) memset(cert, 0, sizeof(*cert));
  return cert;
}

bool oid_is(const der_cursor& oid, const Oid& want) {
  return oid.avail == want.len && memcmp(oid.cur, want.bytes, want.len) == 0;
}

// Makes a view, not a copy: the element points into the buffer the cursor reads.
secx509_element element_of(const der_cursor& c) { return {c.cur, c.avail}; }

// The element must be there with the tag.
bool need(der_cursor* parent, der_cursor* child, uint8_t tag) {
  return der_start_element(parent, child, tag) == kDerOk;
}

// An optional element: 1 found, 0 absent (another tag or nothing left),
// -1 malformed.
int optional(der_cursor* parent, der_cursor* child, uint8_t tag) {
  // After a 0 the callers try another tag on the same parent, so a mismatch must leave that cursor
  // where it was. Tag 0 is passed where whatever tag comes next is acceptable.
  const int rc = der_start_element(parent, child, tag);
  if (rc == kDerOk) return 1;
  if (rc == kDerTagMismatch || rc == kDerEmpty) return 0;
  return -1;
}

bool at_end(const der_cursor& c) { return der_check_end(&c) == kDerOk; }

int parse_version(der_cursor* tbs, secx509_cert* cert) {
  der_cursor explicit_tag, value;
  // The version is optional and defaults to 0, meaning version 1. The bytes A0 03 02 01 02 give 2,
  // meaning version 3; a value above 2 or longer than one byte is refused.
  const int found = optional(tbs, &explicit_tag, kTagVersion);
  if (found < 0) return SECX509_MALFORMED;
  cert->version = 0;
  if (found == 0) return SECX509_OK;
  if (!need(&explicit_tag, &value, kTagInteger) || value.avail != 1 || value.cur[0] > 2 ||
      !at_end(explicit_tag)) {
    return SECX509_MALFORMED;
  }
  cert->version = value.cur[0];
  cert->version_element = element_of(value);
  return SECX509_OK;
}

// Serves both the algorithm inside the signed part and the one before the signature. The
// parameters may be absent or of whatever type and are not kept. An unknown OID still sets *alg
// before the error return.
int parse_sig_algorithm(der_cursor* parent, int32_t* alg) {
  tzbsp_log(kLogNote, "X509: secx509_parse_sig_algorithm");
  der_cursor seq, oid, params;
  if (!need(parent, &seq, kTagSequence) || !need(&seq, &oid, kTagOid)) return SECX509_MALFORMED;
  if (optional(&seq, &params, 0) < 0 || !at_end(seq)) return SECX509_MALFORMED;
  if (oid_is(oid, kOidMd5Rsa)) {
    *alg = SECX509_MD5_RSA;
  } else if (oid_is(oid, kOidMd2Rsa)) {
    *alg = SECX509_MD2_RSA;
  } else if (oid_is(oid, kOidSha1Rsa)) {
    *alg = SECX509_SHA1_RSA;
  } else if (oid_is(oid, kOidSha256Rsa)) {
    *alg = SECX509_SHA256_RSA;
  } else {
    *alg = SECX509_SIG_ALG_UNSUPPORTED;
    tzbsp_log(kLogError, "X509: Unsupported Signature Algorithm");
    return SECX509_UNSUPPORTED;
  }
  return SECX509_OK;
}

// A Name: a SEQUENCE of SETs, each holding exactly one {OID, value}.
int parse_dn(der_cursor* parent, secx509_name* name) {
  der_cursor seq, set, atv, oid, value;
  int rc = SECX509_OK;
  if (!need(parent, &seq, kTagSequence)) {
    rc = SECX509_MALFORMED;
  } else {
    name->contents = element_of(seq);
    // An empty Name is accepted and leaves the count at 0; parse_subject_alt_name uses that to
    // detect a missing subject.
    name->num_attrs = 0;
    while (seq.avail > 0) {
      // A 256th attribute is refused, since the count would otherwise wrap back to 0 and look like
      // an empty Name.
      if (name->num_attrs == UINT8_MAX || !need(&seq, &set, kTagSet) ||
          !need(&set, &atv, kTagSequence) || !at_end(set) || !need(&atv, &oid, kTagOid) ||
          !need(&atv, &value, 0) || !at_end(atv)) {
        rc = SECX509_MALFORMED;
        break;
      }
      ++name->num_attrs;
    }
  }
  tzbsp_log(kLogStep, "X509: Parsing Distinguished Name %d", int64_t{rc});
  return rc;
}

// The first directoryName of a GeneralNames list as a Name; other names
// are skipped. 0 found, 1 none, -1 malformed.
int first_directory_name(der_cursor names, secx509_name* out) {
  while (names.avail > 0) {
    der_cursor name;
    const int found = optional(&names, &name, kTagDirectoryName);
    if (found < 0) return -1;
    if (found == 1) return parse_dn(&name, out) == SECX509_OK && at_end(name) ? 0 : -1;
    if (!need(&names, &name, 0)) return -1;
  }
  return 1;
}

int parse_time(der_cursor* validity, uint32_t* seconds, secx509_element* text) {
  der_cursor t;
  uint8_t utc = 1;
  int found = optional(validity, &t, kTagUtcTime);
  if (found == 0) {
    // Any other tag is read as a GeneralizedTime.
    utc = 0;
    found = need(validity, &t, 0) ? 1 : -1;
  }
  if (found != 1) return SECX509_MALFORMED;
  *text = element_of(t);
  return secx509_asn1_time_to_seconds(text, seconds, utc) == SECX509_TIME_OK ? SECX509_OK
                                                                             : SECX509_MALFORMED;
}

int parse_validity(der_cursor* tbs, secx509_cert* cert) {
  tzbsp_log(kLogNote, "X509: secx509_parse_validity");
  der_cursor validity;
  int rc = SECX509_MALFORMED;
  if (need(tbs, &validity, kTagSequence) &&
      parse_time(&validity, &cert->not_before, &cert->not_before_element) == SECX509_OK &&
      parse_time(&validity, &cert->not_after, &cert->not_after_element) == SECX509_OK &&
      at_end(validity)) {
    rc = SECX509_OK;
  }
  tzbsp_log(kLogStep, "X509: Parsing Validity %d", int64_t{rc});
  return rc;
}

// An INTEGER of the RSA key, cut to its first 256 bytes (longer keys do
// not verify).
void key_part(const der_cursor& integer, const uint8_t** data, uint16_t* len) {
  *data = integer.cur;
  *len = integer.avail > SECX509_KEY_PART_MAX ? SECX509_KEY_PART_MAX : integer.avail;
}

int parse_pub_key(der_cursor* tbs, secx509_cert* cert) {
  tzbsp_log(kLogNote, "X509: secx509_parse_pub_key for pub_key");
  // Marks the start of the SubjectPublicKeyInfo, including its tag and length. Once the element is
  // read, tbs->cur has moved past it, and the difference is the full encoded size.
  const uint8_t* start = tbs->cur;
  der_cursor spki, alg, oid, params, bits;
  der_bit_string key_bits;
  int rc = SECX509_MALFORMED;
  if (need(tbs, &spki, kTagSequence) && need(&spki, &alg, kTagSequence) &&
      need(&alg, &oid, kTagOid) && optional(&alg, &params, 0) >= 0 && at_end(alg) &&
      need(&spki, &bits, kTagBitString) && at_end(spki)) {
    rc = SECX509_OK;
    secx509_pubkey& key = cert->public_key;
    key.type = SECX509_PUBKEY_OTHER;
    // Only an RSA key's bits are read; any other key is refused as
    // unsupported below, whatever its bit string holds.
    if (oid_is(oid, kOidRsaEncryption)) {
      der_cursor seq, n, e;
      const bool read = der_read_bit_string(&bits, &key_bits) == kDerOk;
      if (read && need(&key_bits.data, &seq, kTagSequence) && need(&seq, &n, kTagInteger) &&
          need(&seq, &e, kTagInteger) && at_end(seq) && n.avail > 0) {
        // DER puts a zero byte before a modulus whose top bit is set, so a 2048-bit one arrives as
        // 257 bytes. Dropping it before key_part keeps all 256 bytes; otherwise the cut to
        // SECX509_KEY_PART_MAX would lose the last one.
        if (n.cur[0] == 0 && n.avail > 1) {
          ++n.cur;
          --n.avail;
        }
        key.type = SECX509_PUBKEY_RSA;
        key_part(n, &key.mod, &key.mod_len);
        key_part(e, &key.exp, &key.exp_len);
      } else {
        rc = SECX509_MALFORMED;
      }
    }
  }
  tzbsp_log(kLogStep, "X509: Parsing Public Key %d", int64_t{rc});
  if (rc != SECX509_OK) return rc;

  tzbsp_log(kLogNote, "X509: Copy the DER-encoded subjectPublicKeyInfo to the outside container");
  const uint32_t spki_len = static_cast<uint32_t>(tbs->cur - start);
  if (spki_len > SECX509_SPKI_MAX) return SECX509_MALFORMED;
  memcpy(cert->spki, start, spki_len);
  cert->spki_len = static_cast<uint16_t>(spki_len);
  tzbsp_log(kLogNote, "X509:  parse the public key ");
  cert->key = cert->public_key;
  if (cert->key.type == SECX509_PUBKEY_RSA) {
    // public_key points into the caller's bytes while key points into the copy. Each pointer is
    // moved by its offset from start: a modulus found 33 bytes into the element is at spki + 33. A
    // record copied by assignment would keep pointing into the first record's spki.
    cert->key.mod = cert->spki + (cert->public_key.mod - start);
    cert->key.exp = cert->spki + (cert->public_key.exp - start);
  }
  return cert->key.type == SECX509_PUBKEY_RSA ? SECX509_OK : SECX509_UNSUPPORTED;
}

int parse_unique_id(der_cursor* tbs, uint8_t tag, secx509_element* out) {
  der_cursor id;
  der_bit_string bits;
  const int found = optional(tbs, &id, tag);
  int rc = SECX509_OK;
  if (found < 0 || (found == 1 && der_read_bit_string(&id, &bits) != kDerOk)) {
    rc = SECX509_MALFORMED;
  } else if (found == 1) {
    *out = element_of(bits.data);
  }
  tzbsp_log(kLogStep, "X509: Parsing Unique Id %d", int64_t{rc});
  return rc;
}

int parse_aki(der_cursor value, secx509_cert* cert) {
  cert->aki.present = 1;
  der_cursor seq, part;
  int rc = SECX509_MALFORMED;
  if (!need(&value, &seq, kTagSequence) || !at_end(value)) {
    tzbsp_log(kLogStep, "X509: Parsing Authority Key Identifier %d", int64_t{rc});
    return rc;
  }
  // The three parts are optional but must come in this order. A negative found skips the remaining
  // steps and leaves rc malformed; a missing part just goes on to the next.
  int found = optional(&seq, &part, kTagAkiKeyId);
  if (found == 1) {
    cert->aki.key_id = element_of(part);
  } else if (found == 0) {
    tzbsp_log(kLogWarn, "x509: auth key id not found!");
  }
  if (found >= 0) {
    found = optional(&seq, &part, kTagAkiIssuer);
    if (found < 0) {
      tzbsp_log(kLogError, "x509: iss tag not found!");
    } else if (found == 1 && first_directory_name(part, &cert->aki.cert_issuer) < 0) {
      tzbsp_log(kLogError, "x509: error parsing gen_name_for_dir");
      found = -1;
    }
  }
  if (found >= 0) {
    found = optional(&seq, &part, kTagAkiSerial);
    if (found < 0) {
      tzbsp_log(kLogError, "x509: ser tag not found!");
    } else if (found == 1) {
      cert->aki.cert_serial = element_of(part);
    }
  }
  if (found >= 0 && at_end(seq)) rc = SECX509_OK;
  tzbsp_log(kLogStep, "X509: Parsing Authority Key Identifier %d", int64_t{rc});
  return rc;
}

int parse_key_usage(der_cursor value, secx509_cert* cert) {
  cert->has_key_usage = 1;
  der_cursor bits;
  der_bit_string content;
  if (!need(&value, &bits, kTagBitString) || !at_end(value) ||
      der_read_bit_string(&bits, &content) != kDerOk || content.data.avail < 1) {
    return SECX509_MALFORMED;
  }
  const uint8_t* b = content.data.cur;
  // Nine usage bits fit by shifting the first byte up one and putting the top bit of a second byte
  // in bit 0. digitalSignature, 0x80 in the first byte, becomes 0x100, and keyCertSign with
  // cRLSign, 0x06, becomes 0x0C.
  cert->key_usage = static_cast<uint16_t>(b[0] << 1);
  if (content.data.avail == 2 && (b[1] & 0x80) != 0) cert->key_usage |= 1;
  tzbsp_log(kLogStep, "X509: Parsing Key Usage %d", int64_t{0});
  return SECX509_OK;
}

int parse_ext_key_usage(der_cursor value, secx509_cert* cert) {
  cert->has_ext_key_usage = 1;
  der_cursor seq, oid;
  if (!need(&value, &seq, kTagSequence) || !at_end(value)) return SECX509_MALFORMED;
  while (seq.avail > 0) {
    if (!need(&seq, &oid, kTagOid)) return SECX509_MALFORMED;
    for (size_t i = 0; i < sizeof(kKeyPurposes) / sizeof(kKeyPurposes[0]); ++i) {
      // Flags are added to what the record holds, so it has to start cleared. The purpose at index
      // 2 sets 0x0004; an OID not in the table sets nothing.
      if (oid_is(oid, kKeyPurposes[i])) cert->ext_key_usage |= static_cast<uint16_t>(1u << i);
    }
  }
  tzbsp_log(kLogStep, "X509: Parsing Extended Key Usage %d", int64_t{0});
  return SECX509_OK;
}

int parse_subject_alt_name(der_cursor value, uint8_t critical, secx509_cert* cert) {
  cert->subject_alt_name = element_of(value);
  // parse_tbs has read the subject before the extensions, so its count is final here. With a
  // subject present the list is recorded but not parsed.
  if (cert->subject.num_attrs != 0) return SECX509_OK;
  // Without a subject Name the alternative name stands for it and must be
  // critical.
  der_cursor names;
  if (!critical) {
    tzbsp_log(kLogError, "X509: No Subject or Alternate Subject Name specified");
    return SECX509_MALFORMED;
  }
  if (!need(&value, &names, kTagSequence) || !at_end(value)) return SECX509_MALFORMED;
  const int rc = first_directory_name(names, &cert->subject);
  tzbsp_log(kLogStep, "X509: Parsing General Names %d", int64_t{rc < 0 ? SECX509_MALFORMED : 0});
  return rc < 0 ? SECX509_MALFORMED : SECX509_OK;
}

int parse_basic_constraints(der_cursor value, secx509_cert* cert) {
  der_cursor seq, part;
  if (!need(&value, &seq, kTagSequence) || !at_end(value)) return SECX509_MALFORMED;
  cert->has_basic_constraints = 1;
  cert->is_ca = 0;
  // -1 means that no path length was given, which differs from 0, where no further CA may follow.
  cert->path_len = -1;
  // is_ca has to be read first, since the path length check below depends on it; an absent BOOLEAN
  // leaves the default of 0.
  int found = optional(&seq, &part, kTagBoolean);
  if (found < 0 || (found == 1 && der_read_boolean(&part, &cert->is_ca) != kDerOk)) {
    return SECX509_MALFORMED;
  }
  found = optional(&seq, &part, kTagInteger);
  if (found < 0) return SECX509_MALFORMED;
  if (found == 1) {
    // A path length only makes sense for a CA.
    if (!cert->is_ca || part.avail < 1 || part.avail > 2) return SECX509_MALFORMED;
    cert->path_len = part.cur[0];
  }
  if (!at_end(seq)) return SECX509_MALFORMED;
  tzbsp_log(kLogStep, "X509: Parsing Basic Constraints %d", int64_t{0});
  return SECX509_OK;
}

int parse_ocsp_nocheck(der_cursor value, secx509_cert* cert) {
  der_cursor null;
  if (!need(&value, &null, kTagNull) || null.avail != 0 || !at_end(value)) {
    tzbsp_log(kLogError, "X509: OCSP Nocheck extension error");
    return SECX509_MALFORMED;
  }
  cert->ocsp_nocheck = 1;
  return SECX509_OK;
}

// The critical flag matters in two cases only: a subject alternative name standing in for the
// subject, and an OID that matches none of the constants.
int parse_extension(const der_cursor& oid, uint8_t critical, const der_cursor& value,
                    secx509_cert* cert) {
  if (oid_is(oid, kOidAki)) return parse_aki(value, cert);
  if (oid_is(oid, kOidKeyUsage)) return parse_key_usage(value, cert);
  if (oid_is(oid, kOidExtKeyUsage)) return parse_ext_key_usage(value, cert);
  if (oid_is(oid, kOidSubjectAltName)) return parse_subject_alt_name(value, critical, cert);
  if (oid_is(oid, kOidBasicConstraints)) return parse_basic_constraints(value, cert);
  if (oid_is(oid, kOidOcspNoCheck)) return parse_ocsp_nocheck(value, cert);
  if (oid_is(oid, kOidNameConstraints) || oid_is(oid, kOidPolicyConstraints) ||
      oid_is(oid, kOidCertificatePolicies)) {
    // Not enforced on this device, critical or not.
    tzbsp_log(kLogNote, "X509: Skipping Policy Extension");
    return SECX509_OK;
  }
  // A critical extension that is not recognised must fail the certificate, as X.509 requires, so
  // the handler below sees only non-critical ones.
  if (critical) {
    tzbsp_log(kLogError, "X509: Unknown Extension Marked Critical");
    return SECX509_MALFORMED;
  }
  // The handler gets the OID and the value contents and answers 0 for one it does not take. That
  // is only logged, so its answer cannot fail the certificate.
  const quorvel_ext_lists* ctx = cert->ext_ctx;
  if (ctx == nullptr || ctx->handler == nullptr ||
      ctx->handler(oid.cur, oid.avail, value.cur, value.avail, cert) == 0) {
    tzbsp_log(kLogNote, "X509: Unrecoginized Non-Critical Extension");
  }
  return SECX509_OK;
}

int parse_extensions(der_cursor* tbs, secx509_cert* cert) {
  cert->aki.present = 0;
  cert->ski.present = 0;
  cert->has_key_usage = 0;
  cert->has_ext_key_usage = 0;
  cert->has_basic_constraints = 0;
  cert->ocsp_nocheck = 0;
  der_cursor wrapper, list;
  const int found = optional(tbs, &wrapper, kTagExtensions);
  if (found <= 0) return found < 0 ? SECX509_MALFORMED : SECX509_OK;
  cert->has_extensions = 1;
  tzbsp_log(kLogNote, "X509: Found Extensions ...");
  int rc = SECX509_OK;
  if (!need(&wrapper, &list, kTagSequence) || !at_end(wrapper)) rc = SECX509_MALFORMED;
  while (rc == SECX509_OK && list.avail > 0) {
    der_cursor ext, oid, flag, value;
    // DER leaves out a BOOLEAN at its default, so an absent flag means not critical.
    uint8_t critical = 0;
    if (!need(&list, &ext, kTagSequence) || !need(&ext, &oid, kTagOid)) {
      rc = SECX509_MALFORMED;
      break;
    }
    const int has_flag = optional(&ext, &flag, kTagBoolean);
    if (has_flag < 0 || (has_flag == 1 && der_read_boolean(&flag, &critical) != kDerOk) ||
        !need(&ext, &value, 0) || !at_end(ext)) {
      rc = SECX509_MALFORMED;
      break;
    }
    rc = parse_extension(oid, critical, value, cert);
  }
  tzbsp_log(kLogStep, "X509: Parsing Extensions %d", int64_t{rc});
  return rc;
}

// The outer SEQUENCE's header length, read within len bytes; 0 when it is
// not a definite-length SEQUENCE header.
uint32_t outer_header_length(const uint8_t* cert, uint16_t len) {
  if (len < 2 || cert[0] != 0x30) return 0;
  if (cert[1] < 0x80) return 2;
  // Bytes 30 82 03 10 give count 2 and a header of 4, while 30 50 has returned 2 above. The
  // indefinite form 0x80 gives count 0 and is refused, as are more than two length bytes, which is
  // more than a 16-bit cert_len needs.
  const uint32_t count = cert[1] & 0x7F;
  if (count == 0 || count > 2 || len < 2 + count) return 0;
  return 2 + count;
}

int parse_tbs(der_cursor* outer, const uint8_t* cert_bytes, secx509_cert* cert) {
  const uint8_t* tbs_start = outer->cur;
  der_cursor tbs, serial;
  if (!need(outer, &tbs, kTagSequence)) return SECX509_MALFORMED;
  // The signature covers the encoded TBS with its own tag and length, so those are counted too: a
  // 4-byte header with 700 bytes of contents gives 704.
  cert->tbs_len = static_cast<uint16_t>((tbs.cur - tbs_start) + tbs.avail);
  (void)cert_bytes;

  // From here each parser moves tbs past its own field, so the calls must keep the encoded order.
  int rc = parse_version(&tbs, cert);
  tzbsp_log(kLogStep, "X509: Parsing Version %d", int64_t{rc});
  tzbsp_log(kLogNote, "X509: version = %x", uint64_t{cert->version});
  if (rc != SECX509_OK) return rc;
  if (!need(&tbs, &serial, kTagInteger)) return SECX509_MALFORMED;
  cert->serial = element_of(serial);
  tzbsp_log(kLogNote, "X509: serial_number = %x", reinterpret_cast<uint64_t>(serial.cur));
  rc = parse_sig_algorithm(&tbs, &cert->sig_alg);
  if (rc != SECX509_OK) return rc;
  tzbsp_log(kLogNote, "X509: secx509_parse_dn for issuer");
  if ((rc = parse_dn(&tbs, &cert->issuer)) != SECX509_OK) return rc;
  if ((rc = parse_validity(&tbs, cert)) != SECX509_OK) return rc;
  tzbsp_log(kLogNote, "X509: secx509_parse_dn for subject");
  if ((rc = parse_dn(&tbs, &cert->subject)) != SECX509_OK) return rc;
  if ((rc = parse_pub_key(&tbs, cert)) != SECX509_OK) return rc;
  // Unique ids exist from version 2 on and extensions only in version 3, stored as 1 and 2.
  if (cert->version >= 1) {
    tzbsp_log(kLogNote, "X509:  parse the issuer_unique_id ");
    if ((rc = parse_unique_id(&tbs, kTagIssuerUid, &cert->issuer_unique_id)) != SECX509_OK) {
      return rc;
    }
    tzbsp_log(kLogNote, "X509:  parse the subject_unique_id ");
    if ((rc = parse_unique_id(&tbs, kTagSubjectUid, &cert->subject_unique_id)) != SECX509_OK) {
      return rc;
    }
  }
  if (cert->version == 2) {
    tzbsp_log(kLogNote, "X509:  parse the extensions ");
    if ((rc = parse_extensions(&tbs, cert)) != SECX509_OK) return rc;
    tzbsp_log(kLogNote, "X509:  done parsing the extensions ");
  }
  return der_close_element(outer, &tbs) == kDerOk ? SECX509_OK : SECX509_MALFORMED;
}

int parse_signature(der_cursor* outer, secx509_cert* cert) {
  tzbsp_log(kLogNote, "X509:  parsing the signature ");
  int rc = parse_sig_algorithm(outer, &cert->outer_sig_alg);
  if (rc != SECX509_OK) return rc;
  if (cert->outer_sig_alg != cert->sig_alg) {
    tzbsp_log(kLogWarn, "X509: Outer sig algorithm does not match inner sig algorithm");
  }
  der_cursor bits;
  der_bit_string value;
  rc = SECX509_MALFORMED;
  if (need(outer, &bits, kTagBitString) && der_read_bit_string(&bits, &value) == kDerOk) {
    der_cursor sig = value.data;
    // The signature is a big-endian number, so leading zero bytes add nothing: 256 bytes that
    // begin with exactly two zeros become 254. A value of only zeros ends up empty.
    while (sig.avail > 0 && sig.cur[0] == 0) {
      ++sig.cur;
      --sig.avail;
    }
    cert->signature = element_of(sig);
    rc = SECX509_OK;
  }
  tzbsp_log(kLogStep, "X509: Parsing Signature %d", int64_t{rc});
  tzbsp_log(kLogNote, "X509:  done parsing the signature ");
  return rc;
}

}  // namespace

int secx509_init(void) {
  if (g_initialised) return SECX509_OK;
  for (uint32_t i = 0; i < SECX509_POOL_INITIAL; ++i) {
    g_pool[i] = new_record();
    if (g_pool[i] == nullptr) {
      log_no_memory();
      // Undoes the whole initial set, so that a failed start leaves none of these slots filled and
      // can be tried again.
      for (uint32_t j = 0; j < SECX509_POOL_INITIAL; ++j) {
        tzbsp_free(g_pool[j]);
        g_pool[j] = nullptr;
      }
      return SECX509_FAILURE;
    }
  }
  g_initialised = true;
  return SECX509_OK;
}

int secx509_deinit(void) {
  // Frees claimed records too, so pointers from secx509_get_cert_buffer must not be used
  // afterwards. Contents are wiped before the memory goes back.
  for (secx509_cert*& cert : g_pool) {
    if (cert != nullptr) {
      memset(cert, 0, sizeof(*cert));
      tzbsp_free(cert);
      cert = nullptr;
    }
  }
  g_initialised = false;
  return SECX509_OK;
}

secx509_cert* secx509_get_cert_buffer(void) {
  for (secx509_cert*& cert : g_pool) {
    if (cert == nullptr) {
      cert = new_record();
      if (cert == nullptr) {
        log_no_memory();
        return nullptr;
      }
    } else if (cert->in_use) {
      continue;
    }
    // Cleared for each claim, since parsers such as parse_ext_key_usage add to fields. in_use has
    // to be set after the memset, which would wipe it.
    memset(cert, 0, sizeof(*cert));
    cert->in_use = 1;
    return cert;
  }
  log_no_memory();
  return nullptr;
}

int secx509_release_cert(secx509_cert* cert) {
  if (cert == nullptr) return SECX509_NULL;
  for (secx509_cert* record : g_pool) {
    // Only the pointer is compared, so a foreign address is never written to. Clearing the record
    // also clears in_use, while the memory stays in the pool for a later claim.
    if (record == cert) {
      memset(cert, 0, sizeof(*cert));
      return SECX509_OK;
    }
  }
  tzbsp_log(kLogError, "X509: Cert Memory does not belong to secx509 cert memory");
  return SECX509_FAILURE;
}

// Also returns records that are not in use; null means an index past the pool or a slot not
// allocated.
secx509_cert* secx509_pool_record(uint32_t i) {
  return i < SECX509_POOL_SIZE ? g_pool[i] : nullptr;
}

int secx509_parse_certificate(const uint8_t* cert_bytes, uint16_t cert_len, secx509_cert** record,
                              quorvel_ext_lists* ext_ctx) {
  if (cert_bytes == nullptr || record == nullptr) return SECX509_NULL;
  // A record taken here stays claimed when a later step fails, and *record still points to it, so
  // the caller has to release it either way. A record passed in is not cleared first.
  if (*record == nullptr) {
    *record = secx509_get_cert_buffer();
    if (*record == nullptr) {
      tzbsp_log(kLogError, "X509: Cannot allocate memory for cert");
      return SECX509_NO_RECORD;
    }
  }
  secx509_cert* cert = *record;
  cert->ext_ctx = ext_ctx;
  tzbsp_log(kLogNote, "X509: cinfo = %x", reinterpret_cast<uint64_t>(cert_bytes));

  // The header is read within cert_len, and header plus contents must be
  // exactly cert_len (compared in full, so that a length that wraps 16 bits
  // cannot make the reader run past the buffer).
  const uint32_t header = outer_header_length(cert_bytes, cert_len);
  der_cursor outer;
  if (header == 0 || der_open_sequence(cert_bytes, &outer) != kDerOk) return SECX509_MALFORMED;
  // For a header of 4 and contents of 784 bytes only cert_len 788 passes, so both a cut-off
  // certificate and one with bytes after it are refused.
  if (header + outer.avail != cert_len) {
    tzbsp_log(kLogError, "X509: Certificate Length does not match cert_len");
    return SECX509_FAILURE;
  }
  cert->tbs_offset = header;

  int rc = parse_tbs(&outer, cert_bytes, cert);
  if (rc != SECX509_OK) return rc;
  if (cert->tbs_offset >= 0xFFFF) return SECX509_MALFORMED;
  if ((rc = parse_signature(&outer, cert)) != SECX509_OK) return rc;
  if (!at_end(outer)) return SECX509_MALFORMED;

  tzbsp_log(kLogNote, "X509:  calculating the signature ");
  // Runs last, when the record already holds the TBS offset, its length and the signature
  // algorithm.
  if (secx509_hash_tbs(cert, cert_bytes) != 0) return SECX509_MALFORMED;
  tzbsp_log(kLogNote, "X509:  done calculating the signature ");
  return SECX509_OK;
}

int secx509_check_cert_validity(const secx509_cert* cert, uint8_t skip, uint32_t time) {
  if (cert == nullptr) return SECX509_NULL;
  if (skip) return SECX509_OK;
  // The start is inclusive and the end exclusive: with not_before 100 and not_after 200, times 100
  // to 199 pass and 200 counts as expired.
  if (time < cert->not_before) {
    tzbsp_log(kLogError, "X509: Certificate is not yet valid");
    return SECX509_INVALID_TIME;
  }
  if (time >= cert->not_after) {
    tzbsp_log(kLogError, "X509: Certificate is already expired");
    return SECX509_INVALID_TIME;
  }
  return SECX509_OK;
}

int secx509_verify_certificate(const secx509_cert* cert, const secx509_pubkey* issuer_key) {
  if (cert == nullptr || issuer_key == nullptr) return SECX509_NULL;
  // The outcome is that of VerifySignature alone; dates are checked separately by
  // secx509_check_cert_validity. cert must come from a parse that succeeded, since the hash is
  // made in its last step.
  return VerifySignature(cert, issuer_key);
}
