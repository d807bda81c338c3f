// The build's built-in roots of trust: none. A product build names its own
// file with these three definitions in PHONE_SECBOOT_ROOTS_SOURCE.
#include "secure/security/secboot.h"

extern "C" {
uint8_t g_secboot_root_table[SECBOOT_ROOT_TABLE_SIZE][32];
uint8_t g_secboot_pinned_root_sha256[32];
uint8_t g_secboot_pinned_ca_tbs_sha1[20];
}
