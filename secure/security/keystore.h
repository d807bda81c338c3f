// The keystore: sealed images of keys and other secret records. An image is
// a header entry with an index followed by key entries; each entry is
// encrypted (AES-128-CTR) and authenticated (HMAC-SHA256) on its own with
// two keys derived from the image's name, so an image may be stored anywhere
// and only this kernel can read it.
//
// The SSD image and the dynamic keystore ("VESK_Dynamic", password-protected
// 32-byte keys for the crypto-engine pipes) live open in one 8 KB secure
// region and are stored through the normal world's listener 0x3000. Trusted
// applications open images of their own, sealed under their name.
//
// Results are 0 or a negative code; every failure logs its event.
#ifndef SECURE_SECURITY_KEYSTORE_H_
#define SECURE_SECURITY_KEYSTORE_H_

#include <stddef.h>
#include <stdint.h>

// Image layout.
constexpr uint32_t TZBSP_KEYSTORE_ENTRY_HEADER = 56;
constexpr uint32_t TZBSP_KEYSTORE_HEADER_DATA = 424;  // rows 0 to 10
constexpr uint32_t TZBSP_KEYSTORE_EMPTY_IMAGE = 480;
constexpr uint32_t TZBSP_KEYSTORE_MIN_HEADER_DATA = 368;
constexpr uint32_t TZBSP_KEYSTORE_ROW = 36;
constexpr uint32_t TZBSP_KEYSTORE_NAME_OFFSET = 68;  // row 0's key-identifier field
constexpr uint32_t TZBSP_KEYSTORE_MAX_KEYS = 10;
constexpr uint32_t TZBSP_KEYSTORE_REGION_SIZE = 8192;
constexpr uint64_t TZBSP_KEYSTORE_REGION = 0x862c3000;
constexpr uint32_t TZBSP_KEYSTORE_LISTENER = 0x3000;
constexpr uint32_t TZBSP_KEYSTORE_CMD_LOAD = 0x202;
constexpr uint32_t TZBSP_KEYSTORE_CMD_SAVE = 0x203;
constexpr uint32_t TZBSP_KEYSTORE_KEY_TAG = 7;
constexpr uint32_t TZBSP_KEYSTORE_RECORD = 92;

// Key-service results.
constexpr int TZBSP_KEYSTORE_BAD_ARGS = -16;
constexpr int TZBSP_KEYSTORE_DUPLICATE = -65;
constexpr int TZBSP_KEYSTORE_FULL = -66;
constexpr int TZBSP_KEYSTORE_SAVE_FAILED = -67;
constexpr int TZBSP_KEYSTORE_LOAD_FAILED = -68;
constexpr int TZBSP_KEYSTORE_NOT_FOUND = -70;
constexpr int TZBSP_KEYSTORE_WRONG_PASSWORD = -71;
constexpr int TZBSP_KEYSTORE_NO_KEY = -72;  // erased or reset after 30 wrong passwords
constexpr int TZBSP_KEYSTORE_CALL_AGAIN = -73;
constexpr int TZBSP_KEYSTORE_OTHER = -80;

// An image and the room it may use. A reset handle has no image, used and
// capacity 0, name "NA" and loaded 0.
struct tzbsp_keystore_handle {
  uint8_t* image;
  uint32_t used;
  uint32_t capacity;
  const char* name;
  uint8_t loaded;
};

extern "C" {

// Image operations.
void tzbsp_keystore_handle_reset(tzbsp_keystore_handle* h);
int tzbsp_keystore_derive_enc_key(const char* name, uint8_t key[16]);
int tzbsp_keystore_derive_auth_key(const char* name, uint8_t key[32]);
// Checks the structure of an open image of at most *length bytes and sets
// *length to its exact length.
int tzbsp_keystore_validate(const uint8_t* image, uint32_t* length);
int tzbsp_keystore_open(tzbsp_keystore_handle* h, uint32_t version);
int tzbsp_keystore_seal(uint8_t* image, uint32_t length, uint32_t version);
int tzbsp_keystore_create(tzbsp_keystore_handle* h);
int tzbsp_keystore_find_entry(const tzbsp_keystore_handle* h, const uint8_t* key_id,
                              const uint32_t* tag, uint8_t** data, uint32_t* length);
int tzbsp_keystore_add_entry(tzbsp_keystore_handle* h, const uint8_t* data, uint32_t length,
                             const uint8_t* key_id, const uint32_t* tag);
int tzbsp_keystore_delete_entry(tzbsp_keystore_handle* h, const uint8_t* key_id,
                                const uint32_t* tag);

// The stored images: load once, save after a change.
int tzbsp_keystore_load(void);
int tzbsp_keystore_save(void);

// Key service over the dynamic keystore (the flags are not used).
int tzbsp_keystore_generate_key(uint32_t flags, const uint8_t* key_id, const uint8_t* hash);
int tzbsp_keystore_delete_key(uint32_t flags, const uint8_t* key_id, const uint8_t* hash);
int tzbsp_keystore_max_keys(uint32_t flags, uint32_t* count);
int tzbsp_keystore_update_key(uint32_t flags, const uint8_t* key_id, const uint8_t* hash,
                              const uint8_t* new_hash);
// Unwraps the key (key_id, *tag) with the password hash into key (room for
// *capacity bytes, set to 32). Mode 1 is normal use, 2 a password change.
int tzbsp_keystore_get_key(const uint8_t* key_id, const uint8_t* hash, uint32_t* tag, uint8_t* key,
                           uint32_t* capacity, uint32_t mode);

// SMC 0x02000702: seals the normal world's SSD image; the arguments are the
// addresses of its address cell (8 bytes) and length cell (4 bytes).
int tzbsp_ssd_keystore_smc(uint64_t address_cell, uint64_t length_cell, uint64_t* results);

// An application's own image, already copied into kernel memory: opens it
// in place with keys derived from the application's name.
int tzbsp_keystore_app_open(uint8_t* image, uint32_t length, const char* name);
// Looks (key_id, *tag) up in an open application image: the entry's data
// offset in the image and its length.
int tzbsp_keystore_app_find(const uint8_t* image, uint32_t length, const uint8_t* key_id,
                            const uint32_t* tag, uint32_t* offset, uint32_t* data_length);

// State for tests and the start-up path.
void tzbsp_keystore_reset(void);
tzbsp_keystore_handle* tzbsp_keystore_ssd_handle(void);
tzbsp_keystore_handle* tzbsp_keystore_dynamic_handle(void);
uint32_t* tzbsp_keystore_version_counter(void);

}  // extern "C"

#endif  // SECURE_SECURITY_KEYSTORE_H_
