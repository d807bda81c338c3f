// Interim bodies of the keystore services in keystore.h, until the keystore
// lands: every blob passes the check and the keystore holds no key, so the
// key path overwrites slots with random data only.
#include "secure/security/keystore.h"

#include <string.h>

tzbsp_keystore_interim g_tzbsp_keystore_interim;

void tzbsp_keystore_interim_reset(void) {
  memset(&g_tzbsp_keystore_interim, 0, sizeof(g_tzbsp_keystore_interim));
  g_tzbsp_keystore_interim.get_key = TZBSP_KEYSTORE_NO_KEY;
}

extern "C" {

int tzbsp_keystore_blob_check(const uint8_t* blob) {
  return blob == nullptr ? -1 : g_tzbsp_keystore_interim.blob_check;
}

int tzbsp_keystore_get_key(const uint8_t* first, const uint8_t* second, uint32_t* index,
                           uint8_t* key, uint32_t* length, uint32_t flag) {
  (void)first;
  (void)second;
  (void)flag;
  if (index == nullptr || key == nullptr || length == nullptr) return -1;
  g_tzbsp_keystore_interim.last_index = *index;
  int rc = g_tzbsp_keystore_interim.get_key;
  if (rc != 0) return rc;
  uint32_t n = g_tzbsp_keystore_interim.key_length;
  if (n > *length) n = *length;
  memcpy(key, g_tzbsp_keystore_interim.key, n);
  *length = n;
  return 0;
}

}  // extern "C"
