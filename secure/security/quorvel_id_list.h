// Identifier lists: the values of the provisioning certificate's private
// extensions (OEM identifiers, hardware versions, application certificate
// identifiers). One big-endian encoding in three widths (2, 4 or 8 bytes):
// a range count R in the value width for 2-byte lists and as a u32
// otherwise, R pairs {low, high}, then single values to the end.
#ifndef SECURE_SECURITY_QUORVEL_ID_LIST_H_
#define SECURE_SECURITY_QUORVEL_ID_LIST_H_

#include <stdint.h>

// A decoded list in one heap block: ranges[2 i] and ranges[2 i + 1] are the
// bounds of range i (both included), values the single identifiers.
struct quorvel_id_list {
  uint32_t width;  // bytes per identifier: 2, 4 or 8
  uint32_t range_count;
  uint32_t value_count;
  uint64_t* ranges;
  uint64_t* values;
};

extern "C" {

// The list encoded in length bytes at data, from the kernel heap; null when
// the encoding is malformed (the count and ranges must fit and the rest be a
// whole number of values), the width is not 2, 4 or 8, or memory is short.
quorvel_id_list* quorvel_id_list_parse(const uint8_t* data, uint16_t length, uint32_t width);
// True when value lies in a range or equals a single value; a missing list
// contains nothing.
bool quorvel_id_list_contains(const quorvel_id_list* list, uint64_t value);
// True when the list has neither ranges nor values.
bool quorvel_id_list_is_empty(const quorvel_id_list* list);
void quorvel_id_list_free(quorvel_id_list* list);

}  // extern "C"

#endif  // SECURE_SECURITY_QUORVEL_ID_LIST_H_
