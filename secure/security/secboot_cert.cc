#include "secure/security/secboot_cert.h"

#include <string.h>

namespace {

// Element reader results.
enum : int { kOk = 0, kOtherTag = 1, kEmpty = 2, kMalformed = 3 };

constexpr uint32_t kMaxLength = 65536;

constexpr uint8_t kSequence = 0x10, kSet = 0x11, kInteger = 0x02, kBitString = 0x03,
                  kOctetString = 0x04, kOid = 0x06, kBoolean = 0x01, kUtcTime = 0x17;

struct cursor {
  const uint8_t* pos;
  const uint8_t* end;
  uint32_t left() const { return static_cast<uint32_t>(end - pos); }
};

struct element {
  uint8_t tag;
  const uint8_t* header;  // identifier octet
  cursor body;
};

// Reads one element of the expected tag (0: any). Universal tags compare by
// number, whatever the constructed bit; context-specific and private ones
// compare as whole identifier bytes. Refuses the high-tag-number form, the
// application class, the indefinite length, lengths of 2^24 or more or of
// 65536 or more, and elements reaching past their parent.
int read(cursor* c, uint8_t expected, element* out) {
  if (c->pos >= c->end) return kEmpty;
  const uint8_t* p = c->pos;
  uint8_t id = *p;
  if ((id & 0x1f) == 0x1f || (id & 0xc0) == 0x40) return kMalformed;
  if (expected != 0) {
    if ((expected & 0xc0) != 0) {
      if (id != expected) return kOtherTag;
    } else if ((id & 0xc0) != 0 || (id & 0x1f) != expected) {
      return kOtherTag;
    }
  }
  ++p;
  if (p >= c->end) return kMalformed;
  uint32_t len = *p++;
  if (len == 0x80 || len == 0xff) return kMalformed;
  if (len > 0x80) {
    uint32_t n = len & 0x7f;
    if (n > static_cast<uint32_t>(c->end - p)) return kMalformed;
    len = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (len >= (1u << 16)) return kMalformed;  // the value would reach 2^24
      len = (len << 8) | *p++;
    }
  }
  if (len >= kMaxLength || len > static_cast<uint32_t>(c->end - p)) return kMalformed;
  out->tag = ((id & 0xc0) == 0) ? static_cast<uint8_t>(id & 0x1f) : id;
  out->header = c->pos;
  out->body = {p, p + len};
  c->pos = p + len;
  return kOk;
}

// Reads a required element.
bool need(cursor* c, uint8_t expected, element* out) { return read(c, expected, out) == kOk; }

// Reads an optional element: true with *found when it is there, false on a
// malformed encoding.
bool maybe(cursor* c, uint8_t expected, element* out, bool* found) {
  int rc = read(c, expected, out);
  *found = rc == kOk;
  return rc == kOk || rc == kOtherTag || rc == kEmpty;
}

secboot_span span_of(const cursor& c) { return {c.pos, c.left()}; }

secboot_span strip_zeros(const cursor& c) {
  const uint8_t* p = c.pos;
  while (p < c.end && *p == 0) ++p;
  return {p, static_cast<uint32_t>(c.end - p)};
}

const uint8_t kOidSha1Rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05};
const uint8_t kOidSha256Rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b};
const uint8_t kOidRsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
const uint8_t kOidOu[] = {0x55, 0x04, 0x0b};

bool oid_is(const cursor& c, const uint8_t* oid, uint32_t len) {
  return c.left() == len && memcmp(c.pos, oid, len) == 0;
}

// AlgorithmIdentifier: its OID decides; parameters are not examined.
bool read_sig_alg(cursor* c, uint32_t* alg) {
  element seq, oid;
  if (!need(c, kSequence, &seq) || !need(&seq.body, kOid, &oid)) return false;
  if (oid_is(oid.body, kOidSha1Rsa, 9)) {
    *alg = SECBOOT_ALG_SHA1_RSA;
  } else if (oid_is(oid.body, kOidSha256Rsa, 9)) {
    *alg = SECBOOT_ALG_SHA256_RSA;
  } else {
    *alg = SECBOOT_ALG_OTHER;
  }
  return true;
}

// A Name: SETs of exactly one {OID, value}. OU values feed ou when given.
bool read_name_body(cursor body, secboot_name* name, secboot_ou_fields* ou) {
  name->contents = span_of(body);
  name->count = 0;
  while (body.pos < body.end) {
    element set, atv, oid, value;
    if (!need(&body, kSet, &set) || !need(&set.body, kSequence, &atv)) return false;
    if (set.body.pos != set.body.end) return false;  // one attribute per SET
    if (!need(&atv.body, kOid, &oid) || !need(&atv.body, 0, &value)) return false;
    if (atv.body.pos != atv.body.end) return false;
    if (ou != nullptr && oid_is(oid.body, kOidOu, 3)) {
      secboot_parse_ou_value(value.body.pos, value.body.left(), ou);
    }
    ++name->count;
  }
  return true;
}

bool read_name(cursor* c, secboot_name* name, secboot_ou_fields* ou) {
  element seq;
  return need(c, kSequence, &seq) && read_name_body(seq.body, name, ou);
}

uint32_t digits(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + static_cast<uint32_t>(p[i] - '0');
  return v;
}

bool read_time(cursor* c, uint32_t* seconds) {
  element t;
  if (!need(c, 0, &t)) return false;
  const uint8_t* p = t.body.pos;
  uint32_t year;
  if (t.tag == kUtcTime) {
    if (t.body.left() != 13) return false;
    year = digits(p, 2);
    year += year < 50 ? 2000 : 1900;
    p += 2;
  } else {
    if (t.body.left() != 15) return false;
    year = digits(p, 4);
    p += 4;
  }
  if (p[10] != 'Z') return false;
  *seconds = secboot_time_to_seconds(year, digits(p, 2), digits(p + 2, 2), digits(p + 4, 2),
                                     digits(p + 6, 2), digits(p + 8, 2));
  return true;
}

bool read_public_key(cursor* c, secboot_cert* cert) {
  element spki, alg, oid, bits, key, n, e;
  if (!need(c, kSequence, &spki) || !need(&spki.body, kSequence, &alg) ||
      !need(&alg.body, kOid, &oid) || !oid_is(oid.body, kOidRsa, 9)) {
    return false;
  }
  if (!need(&spki.body, kBitString, &bits) || bits.body.left() < 1 || *bits.body.pos != 0) {
    return false;
  }
  ++bits.body.pos;
  if (!need(&bits.body, kSequence, &key) || !need(&key.body, kInteger, &n) ||
      !need(&key.body, kInteger, &e)) {
    return false;
  }
  cert->modulus = strip_zeros(n.body);
  cert->exponent = strip_zeros(e.body);
  return cert->modulus.len >= 1 && cert->modulus.len <= 512 && cert->exponent.len >= 1 &&
         cert->exponent.len <= 4;
}

// The first directoryName ([4]) of a GeneralNames SEQUENCE.
bool first_directory_name(cursor names, secboot_name* out, bool* found) {
  *found = false;
  while (names.pos < names.end) {
    element gn;
    if (!need(&names, 0, &gn)) return false;
    if (gn.header[0] == 0xa4) {
      *found = true;
      return read_name(&gn.body, out, nullptr);
    }
  }
  return true;
}

bool read_extension(cursor* exts, secboot_cert* cert) {
  element ext, oid, crit, value;
  bool has_crit;
  if (!need(exts, kSequence, &ext) || !need(&ext.body, kOid, &oid)) return false;
  if (!maybe(&ext.body, kBoolean, &crit, &has_crit)) return false;
  bool critical = false;
  if (has_crit) {
    if (crit.body.left() != 1) return false;
    critical = *crit.body.pos != 0;
  }
  if (!need(&ext.body, 0, &value)) return false;
  cursor v = value.body;
  if (oid.body.left() != 3 || oid.body.pos[0] != 0x55 || oid.body.pos[1] != 0x1d) {
    return !critical;
  }
  switch (oid.body.pos[2]) {
    case 0x23: {  // authorityKeyIdentifier
      element seq, part;
      if (critical || !need(&v, kSequence, &seq)) return false;
      cert->aki.present = true;
      bool found;
      if (!maybe(&seq.body, 0x80, &part, &found)) return false;
      if (found) cert->aki.key_id = span_of(part.body);
      if (!maybe(&seq.body, 0xa1, &part, &found)) return false;
      if (found && !first_directory_name(part.body, &cert->aki.issuer, &found)) return false;
      if (!maybe(&seq.body, 0x82, &part, &found)) return false;
      if (found) cert->aki.serial = span_of(part.body);
      return true;
    }
    case 0x0e: {  // subjectKeyIdentifier
      element id;
      if (critical || !need(&v, kOctetString, &id)) return false;
      cert->ski.present = true;
      cert->ski.key_id = span_of(id.body);
      return true;
    }
    case 0x0f: {  // keyUsage
      element bits;
      if (!need(&v, kBitString, &bits) || bits.body.left() < 2) return false;
      const uint8_t* b = bits.body.pos + 1;
      uint32_t value_bits = uint32_t{b[0]} << 1;
      if (bits.body.left() >= 3) value_bits |= b[1] >> 7;
      cert->key_usage = {true, value_bits};
      return true;
    }
    case 0x25: {  // extKeyUsage: recorded, never checked
      element seq, id;
      if (!need(&v, kSequence, &seq)) return false;
      cert->ext_key_usage.present = true;
      for (uint32_t i = 0; seq.body.pos < seq.body.end; ++i) {
        if (!need(&seq.body, kOid, &id)) return false;
        if (i < 32) cert->ext_key_usage.flags |= 1u << i;
      }
      return true;
    }
    case 0x11: {  // subjectAltName stands in for an empty subject
      if (cert->subject.count != 0) return true;
      element seq;
      bool found;
      if (!critical || !need(&v, kSequence, &seq)) return false;
      return first_directory_name(seq.body, &cert->subject, &found);
    }
    case 0x13: {  // basicConstraints
      element seq, item;
      bool found;
      if (!need(&v, kSequence, &seq)) return false;
      cert->basic = {true, false, -1};
      if (!maybe(&seq.body, kBoolean, &item, &found)) return false;
      if (found) {
        if (item.body.left() != 1) return false;
        cert->basic.ca = *item.body.pos != 0;
      }
      if (!maybe(&seq.body, kInteger, &item, &found)) return false;
      if (found) {
        if (item.body.left() != 1) return false;
        cert->basic.path_len = *item.body.pos;
      }
      return true;
    }
    case 0x1e:  // nameConstraints
    case 0x24:  // policyConstraints
    case 0x20:  // certificatePolicies
      return true;
    default:
      return !critical;
  }
}

bool read_extensions(cursor* tbs, secboot_cert* cert) {
  element wrap, seq;
  bool found;
  if (!maybe(tbs, 0xa3, &wrap, &found)) return false;
  if (!found) return true;
  cert->extensions = true;
  if (!need(&wrap.body, kSequence, &seq) || wrap.body.pos != wrap.body.end) return false;
  while (seq.body.pos < seq.body.end) {
    if (!read_extension(&seq.body, cert)) return false;
  }
  return true;
}

bool read_cert(cursor* area, secboot_cert* cert, secboot_ou_fields* ou) {
  memset(cert, 0, sizeof(*cert));
  cert->basic.path_len = -1;
  element outer, tbs, ver, vint, serial, validity, sig;
  if (!need(area, kSequence, &outer)) return false;
  cert->start = outer.header;
  cert->total_len = static_cast<uint32_t>(outer.body.end - outer.header);
  if (cert->total_len >= kMaxLength) return false;
  if (!need(&outer.body, kSequence, &tbs)) return false;
  cert->tbs_offset = static_cast<uint32_t>(tbs.header - outer.header);
  cert->tbs_len = static_cast<uint32_t>(tbs.body.end - tbs.header);

  cursor t = tbs.body;
  if (!need(&t, 0xa0, &ver) || !need(&ver.body, kInteger, &vint) || vint.body.left() != 1 ||
      ver.body.pos != ver.body.end || *vint.body.pos > 2) {
    return false;
  }
  cert->version = *vint.body.pos;
  if (!need(&t, kInteger, &serial)) return false;
  cert->serial = span_of(serial.body);
  if (!read_sig_alg(&t, &cert->tbs_alg) || !read_name(&t, &cert->issuer, nullptr)) return false;
  if (!need(&t, kSequence, &validity) || !read_time(&validity.body, &cert->not_before) ||
      !read_time(&validity.body, &cert->not_after) || validity.body.pos != validity.body.end) {
    return false;
  }
  if (!read_name(&t, &cert->subject, ou) || !read_public_key(&t, cert)) return false;
  if (cert->version >= 1) {
    element uid;
    bool found;
    if (!maybe(&t, 0x81, &uid, &found)) return false;
    if (found) cert->issuer_uid = span_of(uid.body);
    if (!maybe(&t, 0x82, &uid, &found)) return false;
    if (found) cert->subject_uid = span_of(uid.body);
  }
  if (cert->version == 2 && !read_extensions(&t, cert)) return false;
  if (t.pos != t.end) return false;

  if (!read_sig_alg(&outer.body, &cert->sig_alg)) return false;
  if (cert->tbs_alg == SECBOOT_ALG_OTHER || cert->sig_alg != cert->tbs_alg) return false;
  if (!need(&outer.body, kBitString, &sig) || sig.body.left() < 1) return false;
  ++sig.body.pos;  // unused-bit count
  cert->signature = strip_zeros(sig.body);
  if (cert->signature.len > 512) return false;
  return outer.body.pos == outer.body.end;
}

enum ou_slot { kSwId, kHwId, kDebug, kSha1, kSha256, kCrashDump, kRotEn, kSocHw, kUseSerial };
struct ou_field {
  const char* name;
  uint32_t digits;
  ou_slot slot;
};
const ou_field kOuFields[] = {
    {"SW_ID", 16, kSwId},
    {"HW_ID", 16, kHwId},
    {"DEBUG", 16, kDebug},
    {"SHA1", 4, kSha1},
    {"SHA256", 4, kSha256},
    {"CRASH_DUMP", 16, kCrashDump},
    {"ROT_EN", 16, kRotEn},
    {"IN_USE_SOC_HW_VERSION", 4, kSocHw},
    {"USE_SERIAL_NUMBER_IN_SIGNING", 4, kUseSerial},
};

uint64_t hex_value(const uint8_t* p, uint32_t n) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t d;
    if (p[i] >= '0' && p[i] <= '9') {
      d = p[i] - '0';
    } else if (p[i] >= 'A' && p[i] <= 'F') {
      d = p[i] - 'A' + 10;
    } else {
      break;
    }
    v |= uint64_t{d} << (4 * (n - 1 - i));
  }
  return v;
}

}  // namespace

bool secboot_span_equal(const secboot_span& a, const secboot_span& b) {
  return a.len == b.len && (a.len == 0 || memcmp(a.ptr, b.ptr, a.len) == 0);
}

void secboot_parse_ou_value(const uint8_t* text, uint32_t len, secboot_ou_fields* ou) {
  for (const ou_field& f : kOuFields) {
    uint32_t name_len = static_cast<uint32_t>(strlen(f.name));
    if (len != f.digits + name_len + 4 || memcmp(text + f.digits + 4, f.name, name_len) != 0) {
      continue;
    }
    uint64_t v = hex_value(text + 3, f.digits);
    switch (f.slot) {
      case kSwId:
        ou->sw_id = v;
        break;
      case kHwId:
        ou->hw_id = v;
        break;
      case kDebug:
        ou->debug = v;
        break;
      case kSha1:
        ou->hash_alg = 1;
        break;
      case kSha256:
        ou->hash_alg = 2;
        break;
      case kCrashDump:
        ou->crash_dump = v;
        break;
      case kRotEn:
        ou->rot_en = v;
        break;
      case kSocHw:
        ou->in_use_soc_hw_version = static_cast<uint16_t>(v);
        break;
      case kUseSerial:
        ou->use_serial_number_in_signing = static_cast<uint16_t>(v);
        break;
    }
    return;
  }
}

uint32_t secboot_time_to_seconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                 uint32_t minute, uint32_t second) {
  static const uint32_t kCumDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day == 0 || hour > 23 ||
      minute > 59 || second > 59) {
    return 0;
  }
  bool leap = (year % 4) == 0;
  static const uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t month_days = kMonthDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
  if (day > month_days) return 0;
  if (year == 1980 && month == 1 && day < 6) return 0;
  uint32_t y = year - 1980;
  uint32_t days =
      y * 365 + (y + 3) / 4 + kCumDays[month - 1] + ((leap && month > 2) ? 1 : 0) + (day - 1) - 5;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

int secboot_parse_cert_chain(const uint8_t* area, uint32_t len, secboot_chain* chain,
                             secboot_ou_fields* ou) {
  if (area == nullptr || chain == nullptr || ou == nullptr) return 1;
  chain->count = 0;
  cursor c = {area, area + len};
  while (chain->count < 3) {
    if (c.pos >= c.end) break;
    secboot_cert* cert = &chain->certs[chain->count];
    if (!read_cert(&c, cert, chain->count == 0 ? ou : nullptr)) return 1;
    ++chain->count;
    bool self_issued = secboot_span_equal(cert->issuer.contents, cert->subject.contents);
    if (self_issued && chain->count == 1) return 1;
    if (self_issued) break;
  }
  for (const uint8_t* p = c.pos; p < c.end; ++p) {
    if (*p != 0xff) return 1;
  }
  return 0;
}
