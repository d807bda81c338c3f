// A cursor-based reader of ASN.1 BER/DER encodings for the certificate
// parser: it never allocates or copies. Lengths are limited to two length
// octets (65535 bytes); 0xffff stands for the indefinite length.
#ifndef SECURE_CRYPTO_DER_H_
#define SECURE_CRYPTO_DER_H_

#include <stdint.h>

enum : int {
  kDerOk = 0,
  kDerTagMismatch = 1,
  kDerEmpty = 2,
  kDerMalformed = 3,
  kDerNull = 4,
};

constexpr uint16_t kDerIndefinite = 0xffff;

struct der_cursor {
  const uint8_t *cur;
  uint16_t avail;  // bytes left in the element, or kDerIndefinite
};

struct der_bit_string {
  der_cursor data;  // the bytes after the unused-bit count
  uint8_t unused_bits;
};

// Universal tags are reported by number (SEQUENCE 0x10, SET 0x11),
// context-specific identifiers whole (0xA0, 0x80, ...), other classes as 0.
// An expected tag of 0 accepts any identifier.
int der_open_sequence(const uint8_t *encoding, der_cursor *out);
int der_start_element(der_cursor *parent, der_cursor *child, uint8_t expected_tag);
int der_close_element(der_cursor *parent, der_cursor *child);
int der_check_end(const der_cursor *cursor);
int der_read_length(der_cursor *cursor, uint16_t *length);
int der_read_bit_string(const der_cursor *cursor, der_bit_string *out);
int der_read_boolean(const der_cursor *cursor, uint8_t *value);
int der_read_tag(der_cursor *cursor, uint8_t *tag);

#endif  // SECURE_CRYPTO_DER_H_
