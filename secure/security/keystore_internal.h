// What the keystore's image code and its service share: the event log and
// the index lookup.
#ifndef SECURE_SECURITY_KEYSTORE_INTERNAL_H_
#define SECURE_SECURITY_KEYSTORE_INTERNAL_H_

#include <stdint.h>

#include "secure/security/keystore.h"

// Logs a keystore event (level 3, "(%x)").
void tzbsp_keystore_event(uint32_t event);

// The 1-based index row of (key_id, *tag) in an open image; -1 when there is
// none (logged unless quiet), -17 for a damaged image.
int tzbsp_keystore_find_index(const tzbsp_keystore_handle* h, const uint8_t* key_id,
                              const uint32_t* tag, uint32_t* index, bool quiet = false);

#endif  // SECURE_SECURITY_KEYSTORE_INTERNAL_H_
