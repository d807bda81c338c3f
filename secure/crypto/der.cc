/*
 * Decodes BER/DER identifier and length octets in place and hands out cursors into the caller's
 * buffer. der_open_sequence starts at the outer header, der_start_element then carves a child out
 * of a parent, and der_close_element confirms that the child was used up. Opening a definite child
 * moves the parent past the whole element at once; an indefinite child leaves the parent just
 * after the header until closing finds the two zero octets. Octets are decoded through a local
 * Reader, whose position is copied back to the cursor afterwards.
 */
#include "secure/crypto/der.h"

namespace {

// Reads stay below `end`; a null end means the caller vouches for the bytes
// (the outer header, or an element of indefinite length).
struct Reader {
  const uint8_t *at;
  const uint8_t *end;
  bool next(uint8_t *byte) {
    if (end && at >= end) return false;
    *byte = *at++;
    return true;
  }
  bool peek(uint8_t *byte) const {
    if (end && at >= end) return false;
    *byte = *at;
    return true;
  }
};

// The sentinel must be caught first: added to cur as a count, it would give a meaningless end
// 65535 bytes on.
const uint8_t *bound_of(const der_cursor *c) {
  return c->avail == kDerIndefinite ? nullptr : c->cur + c->avail;
}

// Masking with 0x1F drops the constructed bit, so 0x30 and 0x10 both give 0x10, while 0xA3 stays
// 0xA3. 0x61 gives 0, which no non-zero expected tag can match.
uint8_t report_tag(uint8_t identifier) {
  switch (identifier & 0xC0) {
    case 0x00:
      return identifier & 0x1F;
    case 0x80:
      return identifier;
    default:
      return 0;
  }
}

// One identifier octet, two in the high-tag-number form; refused when both
// the second and the third octet have bit 7 set.
int read_identifier(Reader *r, uint8_t *identifier) {
  if (!r->next(identifier)) return kDerMalformed;
  if ((*identifier & 0x1F) != 0x1F) return kDerOk;
  uint8_t second, third;
  if (!r->next(&second)) return kDerMalformed;
  if (second & 0x80) {
    if (!r->peek(&third) || (third & 0x80)) return kDerMalformed;
  }
  return kDerOk;
}

// 82 01 00 gives 1, then 1 << 8 | 0 = 256. The shortest form is not demanded: 81 05 is taken as 5.
int read_length(Reader *r, uint16_t *length) {
  *length = 0;
  uint8_t first;
  if (!r->next(&first)) return kDerMalformed;
  if (first < 0x80) {
    *length = first;
    return kDerOk;
  }
  uint8_t count = first & 0x7F;
  if (count > 2) return kDerMalformed;
  if (count == 0) {
    *length = kDerIndefinite;
    return kDerOk;
  }
  uint16_t value = 0;
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t b;
    if (!r->next(&b)) return kDerMalformed;
    value = (uint16_t)(value << 8 | b);
  }
  *length = value;
  return kDerOk;
}

}  // namespace

// Only cur moves, and only on success; avail keeps its value.
int der_read_length(der_cursor *cursor, uint16_t *length) {
  if (!cursor || !length) return kDerNull;
  Reader r{cursor->cur, bound_of(cursor)};
  int rc = read_length(&r, length);
  if (rc == kDerOk) cursor->cur = r.at;
  return rc;
}

int der_read_tag(der_cursor *cursor, uint8_t *tag) {
  if (!cursor || !tag) return kDerNull;
  Reader r{cursor->cur, bound_of(cursor)};
  uint8_t identifier;
  int rc = read_identifier(&r, &identifier);
  if (rc != kDerOk) return rc;
  *tag = report_tag(identifier);
  cursor->cur = r.at;
  return kDerOk;
}

int der_open_sequence(const uint8_t *encoding, der_cursor *out) {
  if (!encoding || !out) return kDerNull;
  // The encoding comes without a size, so the header is read unbounded and the length it states
  // becomes the limit for its contents.
  Reader r{encoding, nullptr};
  uint8_t identifier;
  int rc = read_identifier(&r, &identifier);
  if (rc != kDerOk) return rc;
  if (report_tag(identifier) != 0x10 || (identifier & 0xC0) != 0) return kDerTagMismatch;
  uint16_t length;
  rc = read_length(&r, &length);
  if (rc != kDerOk) return rc;
  out->cur = r.at;
  out->avail = length;
  return kDerOk;
}

int der_start_element(der_cursor *parent, der_cursor *child, uint8_t expected_tag) {
  if (!parent || !child) return kDerNull;
  if (parent->avail == 0) return kDerEmpty;
  // Even an element without contents takes two octets, identifier and length.
  if (parent->avail == 1) return kDerMalformed;
  const uint8_t *start = parent->cur;
  const uint8_t *end = bound_of(parent);
  Reader r{start, end};
  uint8_t identifier;
  int rc = read_identifier(&r, &identifier);
  if (rc != kDerOk) return rc;
  uint8_t tag = report_tag(identifier);
  if (expected_tag != 0 && expected_tag != tag) return kDerTagMismatch;
  uint16_t length;
  rc = read_length(&r, &length);
  if (rc != kDerOk) return rc;
  const uint8_t *header_end = r.at;
  if (length == kDerIndefinite) {
    if (expected_tag != 0 && expected_tag != 0x10) {
      parent->cur = header_end;  // left after the length octets
      return kDerMalformed;
    }
    if (end) return kDerMalformed;  // only an indefinite parent can hold it
  } else if (end && (uint32_t)(end - header_end) < length) {
    // The room left is compared rather than header_end + length, so no pointer beyond the parent
    // is formed. 04 03 aa bb has room for 2 octets but claims 3.
    return kDerMalformed;
  }
  child->cur = header_end;
  child->avail = length;
  uint32_t consumed = (uint32_t)(header_end - start);
  if (length == kDerIndefinite) {
    parent->cur = header_end;
  } else {
    parent->cur = header_end + length;
    consumed += length;
  }
  // For 30 03 02 01 05, consumed is 2 + 3 = 5. The bounds test keeps it within avail, so the
  // subtraction cannot wrap; an indefinite parent must keep its sentinel and is not counted down.
  if (end) parent->avail = (uint16_t)(parent->avail - consumed);
  return kDerOk;
}

// A definite child must be empty and stand where the parent already points, so a caller that skips
// contents has to advance cur and zero avail itself.
int der_close_element(der_cursor *parent, der_cursor *child) {
  if (!parent || !child) return kDerNull;
  if (child->avail != kDerIndefinite) {
    return child->avail == 0 && child->cur == parent->cur ? kDerOk : kDerMalformed;
  }
  if (child->cur[0] != 0 || child->cur[1] != 0) return kDerMalformed;
  const uint8_t *after = child->cur + 2;
  if (parent->avail != kDerIndefinite) {
    uint32_t moved = (uint32_t)(after - parent->cur);
    if (after < parent->cur || moved > parent->avail) return kDerMalformed;
    parent->avail = (uint16_t)(parent->avail - moved);
  }
  parent->cur = after;
  return kDerOk;
}

// Looks at the end marker without stepping over it; der_close_element does that.
int der_check_end(const der_cursor *cursor) {
  if (!cursor) return kDerNull;
  if (cursor->avail == 0) return kDerOk;
  if (cursor->avail == kDerIndefinite && cursor->cur[0] == 0 && cursor->cur[1] == 0) return kDerOk;
  return kDerMalformed;
}

int der_read_bit_string(const der_cursor *cursor, der_bit_string *out) {
  if (!cursor || !out) return kDerNull;
  // The unused-bit count must be there, inside an element of known length.
  if (cursor->avail == 0 || cursor->avail == kDerIndefinite) return kDerMalformed;
  if (cursor->cur[0] > 7) return kDerMalformed;
  out->unused_bits = cursor->cur[0];
  out->data.cur = cursor->cur + 1;
  out->data.avail = (uint16_t)(cursor->avail - 1);
  return kDerOk;
}

// Any non-zero octet counts as true, not just 0xff.
int der_read_boolean(const der_cursor *cursor, uint8_t *value) {
  if (!cursor || !value) return kDerNull;
  if (cursor->avail != 1) return kDerMalformed;
  *value = cursor->cur[0] != 0 ? 1 : 0;
  return kDerOk;
}
