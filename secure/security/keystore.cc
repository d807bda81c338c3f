// Keystore images: the entry keys, sealing and opening entries and whole
// images, the structure walk, and the index operations (find, add, delete,
// create). Everything here works on an image in memory; keystore_service.cc
// stores the images and runs the key service over them.
#include "secure/security/keystore.h"

#include <string.h>

#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/security/keystore_internal.h"

namespace {

constexpr char kEncSuffix[] = ":Keystore Entry Encryption Key";
constexpr char kEncContext[] = "Hy5cMb9LwE2rUa6NtJ4s";
constexpr char kAuthSuffix[] = ":Key Entry Auth Key";
constexpr char kAuthContext[] = "Kd8vRn2QxLs5Tg7ZpW3m";
constexpr uint32_t kContextLength = 20;
constexpr uint32_t kLabelRoom = 64;
constexpr uint32_t kCipherAes128 = 0;
constexpr uint32_t kModeCtr = 2;
constexpr uint32_t kHmacSha256 = 2;
constexpr uint32_t kIdLength = 32;

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// The entry fields.
uint32_t entry_type(const uint8_t* e) { return rd32(e); }
uint8_t* entry_mac(uint8_t* e) { return e + 4; }
uint32_t entry_length(const uint8_t* e) { return rd32(e + 36); }
uint8_t* entry_iv(uint8_t* e) { return e + 40; }
uint8_t* entry_data(uint8_t* e) { return e + TZBSP_KEYSTORE_ENTRY_HEADER; }

// Header-data fields of an image (its header entry first).
uint32_t image_count(const uint8_t* image) { return rd32(image + TZBSP_KEYSTORE_ENTRY_HEADER + 4); }
uint8_t* image_row(uint8_t* image, uint32_t i) {
  return image + TZBSP_KEYSTORE_ENTRY_HEADER + 8 + TZBSP_KEYSTORE_ROW * i;
}

// The rows an index of this many header data bytes has room for.
uint64_t rows_needed(uint32_t count) { return 8 + uint64_t{TZBSP_KEYSTORE_ROW} * (count + 1ull); }

int derive(const char* name, const char* suffix, const char* context, uint8_t* key,
           uint32_t key_length, uint32_t first_event) {
  size_t n = name != nullptr ? strnlen(name, kLabelRoom) : kLabelRoom;
  if (n >= kLabelRoom) {
    tzbsp_keystore_event(first_event);
    return -1;
  }
  size_t s = strlen(suffix);
  if (n + s >= kLabelRoom) {
    tzbsp_keystore_event(first_event + 1);
    return -1;
  }
  char label[kLabelRoom] = {};
  memcpy(label, name, n);
  memcpy(label + n, suffix, s);
  int rc =
      tzbsp_kdf(nullptr, 0, reinterpret_cast<const uint8_t*>(label), static_cast<uint32_t>(n + s),
                reinterpret_cast<const uint8_t*>(context), kContextLength, key, key_length);
  tzbsp_memset_byte(label, 0, sizeof(label));
  if (rc != 0) {
    tzbsp_memset_byte(key, 0, key_length);
    tzbsp_keystore_event(first_event + 2);
    return -1;
  }
  return 0;
}

// The two entry keys of one image, zeroed when they go out of scope.
struct entry_keys {
  uint8_t enc[16];
  uint8_t auth[32];
  ~entry_keys() {
    tzbsp_memset_byte(enc, 0, sizeof(enc));
    tzbsp_memset_byte(auth, 0, sizeof(auth));
  }
};

// Derives both keys; `events` holds the events for the two failures.
bool derive_keys(const char* name, entry_keys* k, uint32_t enc_event, uint32_t auth_event) {
  if (tzbsp_keystore_derive_enc_key(name, k->enc) != 0) {
    tzbsp_keystore_event(enc_event);
    return false;
  }
  if (tzbsp_keystore_derive_auth_key(name, k->auth) != 0) {
    tzbsp_keystore_event(auth_event);
    return false;
  }
  return true;
}

// HMAC-SHA256 over the entry's MAC input: type, the index row's tag and key
// identifier, length, IV, the version counter (type 2 only), the data.
int entry_mac_compute(uint8_t* e, uint32_t tag, const uint8_t* key_id, uint32_t version,
                      const uint8_t* auth_key, uint8_t mac[32]) {
  const uint32_t n = entry_length(e);
  const uint32_t type = entry_type(e);
  uint8_t* in = static_cast<uint8_t*>(tzbsp_malloc(size_t{n} + 64));
  if (in == nullptr) {
    tzbsp_keystore_event(1040);
    return -1;
  }
  wr32(in, type);
  wr32(in + 4, tag);
  if (key_id != nullptr) {
    memcpy(in + 8, key_id, kIdLength);
  } else {
    memset(in + 8, 0, kIdLength);
  }
  wr32(in + 40, n);
  memcpy(in + 44, entry_iv(e), 16);
  uint32_t at = 60;
  if (type == 2) {
    wr32(in + 60, version);
    at = 64;
  }
  memcpy(in + at, entry_data(e), n);
  int rc = tzbsp_hmac(kHmacSha256, in, at + n, auth_key, 32, mac);
  tzbsp_memset_byte(in, 0, n + 64);
  tzbsp_free(in);
  if (rc != 0) {
    tzbsp_keystore_event(1041);
    return -1;
  }
  return 0;
}

// AES-128-CTR over the entry's data in place.
int entry_crypt(uint8_t* e, const uint8_t* enc_key, bool encrypt) {
  const uint32_t n = entry_length(e);
  tzbsp_cipher_ctx* ctx = nullptr;
  if (tzbsp_cipher_init(kCipherAes128, &ctx) != 0) {
    tzbsp_keystore_event(1030);
    return -1;
  }
  int rc = -1;
  uint32_t out = n;
  const uint32_t mode = kModeCtr;
  if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_MODE, &mode, 4) != 0) {
    tzbsp_keystore_event(1031);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_IV, entry_iv(e), 16) != 0) {
    tzbsp_keystore_event(1032);
  } else if (tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_KEY, enc_key, 16) != 0) {
    tzbsp_keystore_event(1033);
  } else if ((encrypt ? tzbsp_cipher_encrypt(ctx, entry_data(e), n, entry_data(e), &out)
                      : tzbsp_cipher_decrypt(ctx, entry_data(e), n, entry_data(e), &out)) != 0) {
    tzbsp_keystore_event(1034);
  } else if (out != n) {
    tzbsp_keystore_event(1035);
  } else {
    rc = 0;
  }
  tzbsp_cipher_free_ctx(ctx);
  return rc;
}

int seal_entry(uint8_t* e, uint32_t tag, const uint8_t* key_id, uint32_t version,
               const entry_keys& k) {
  const uint32_t type = entry_type(e);
  if (type != 1 && type != 2) {
    tzbsp_keystore_event(1070);
    return -1;
  }
  if (tzbsp_prng_getdata(entry_iv(e), 16) != 16) {
    tzbsp_keystore_event(1071);
    return -1;
  }
  if (entry_crypt(e, k.enc, true) != 0) {
    tzbsp_keystore_event(1072);
    return -1;
  }
  if (entry_mac_compute(e, tag, key_id, version, k.auth, entry_mac(e)) != 0) {
    tzbsp_keystore_event(1073);
    return -1;
  }
  return 0;
}

int open_entry(uint8_t* e, uint32_t tag, const uint8_t* key_id, uint32_t version,
               const entry_keys& k) {
  const uint32_t type = entry_type(e);
  if (type != 1 && type != 2) {
    tzbsp_keystore_event(1050);
    return -1;
  }
  uint8_t mac[32];
  if (entry_mac_compute(e, tag, key_id, version, k.auth, mac) != 0) {
    tzbsp_keystore_event(1051);
    return -1;
  }
  const bool same = tzbsp_memcmp_consttime(mac, entry_mac(e), sizeof(mac)) == 0;
  tzbsp_memset_byte(mac, 0, sizeof(mac));
  if (!same) {
    tzbsp_keystore_event(1052);
    return -21;
  }
  if (entry_crypt(e, k.enc, false) != 0) {
    tzbsp_keystore_event(1053);
    return -1;
  }
  memset(entry_mac(e), 0, 32);
  memset(entry_iv(e), 0, 16);
  return 0;
}

// One entry's structure within the `remaining` bytes from e.
int entry_check(const uint8_t* e, uint32_t remaining) {
  if (remaining < TZBSP_KEYSTORE_ENTRY_HEADER) return -17;
  const uint32_t n = entry_length(e);
  if (n == 0) {
    tzbsp_keystore_event(1020);
    return -19;
  }
  if (n >= 0xffffffc8u) {
    tzbsp_keystore_event(1021);
    return -17;
  }
  if (TZBSP_KEYSTORE_ENTRY_HEADER + n > remaining) {
    tzbsp_keystore_event(1022);
    return -17;
  }
  return 0;
}

// The image name in row 0 (at most 31 characters), or "SSD" when empty.
void row0_name(const uint8_t* image, char name[32]) {
  memcpy(name, image + TZBSP_KEYSTORE_NAME_OFFSET, 31);
  name[31] = '\0';
  if (name[0] == '\0') memcpy(name, "SSD", 4);
}

// The key entry i (1-based) of an image whose structure was validated.
uint8_t* key_entry(uint8_t* image, uint32_t i) {
  uint8_t* e = image;
  for (uint32_t j = 0; j < i; ++j) e += TZBSP_KEYSTORE_ENTRY_HEADER + entry_length(e);
  return e;
}

}  // namespace

void tzbsp_keystore_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

extern "C" {

void tzbsp_keystore_handle_reset(tzbsp_keystore_handle* h) {
  if (h == nullptr) return;
  h->image = nullptr;
  h->used = 0;
  h->capacity = 0;
  h->name = "NA";
  h->loaded = 0;
}

int tzbsp_keystore_derive_enc_key(const char* name, uint8_t key[16]) {
  return derive(name, kEncSuffix, kEncContext, key, 16, 1000);
}

int tzbsp_keystore_derive_auth_key(const char* name, uint8_t key[32]) {
  return derive(name, kAuthSuffix, kAuthContext, key, 32, 1010);
}

int tzbsp_keystore_validate(const uint8_t* image, uint32_t* length) {
  if (image == nullptr || length == nullptr) return -17;
  const uint32_t limit = *length;
  int rc = entry_check(image, limit);
  if (rc == 0 && entry_length(image) < 8) rc = -17;
  if (rc != 0) {
    tzbsp_keystore_event(1060);
    return rc;
  }
  const uint32_t header = entry_length(image);
  const uint32_t count = image_count(image);
  const uint64_t wanted = rows_needed(count);
  if (header < TZBSP_KEYSTORE_MIN_HEADER_DATA || header < wanted) {
    tzbsp_keystore_event(1061);
    tzbsp_keystore_event(1060);
    return -17;
  }
  // The header bounds count: the walk is as long as the index is.
  uint32_t at = TZBSP_KEYSTORE_ENTRY_HEADER + header;
  for (uint32_t i = 1; i <= count; ++i) {
    if (entry_check(image + at, limit - at) != 0) {
      tzbsp_keystore_event(1062);
      return -17;
    }
    at += TZBSP_KEYSTORE_ENTRY_HEADER + entry_length(image + at);
  }
  *length = at;
  return 0;
}

int tzbsp_keystore_seal(uint8_t* image, uint32_t length, uint32_t version) {
  uint32_t n = length;
  if (tzbsp_keystore_validate(image, &n) != 0) {
    tzbsp_keystore_event(1120);
    return -17;
  }
  char name[32];
  row0_name(image, name);
  entry_keys k;
  if (!derive_keys(name, &k, 1121, 1122)) return -1;
  // Key entries first: each reads its index row from the header's plaintext.
  const uint32_t count = image_count(image);
  uint8_t* e = key_entry(image, 1);
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t* row = image_row(image, i);
    uint8_t* next = e + TZBSP_KEYSTORE_ENTRY_HEADER + entry_length(e);
    if (seal_entry(e, rd32(row), row + 4, version, k) != 0) {
      tzbsp_keystore_event(1123);
      return -1;
    }
    e = next;
  }
  if (seal_entry(image, 0, nullptr, version, k) != 0) {
    tzbsp_keystore_event(1124);
    return -1;
  }
  return 0;
}

int tzbsp_keystore_open(tzbsp_keystore_handle* h, uint32_t version) {
  if (h == nullptr || !h->loaded || h->image == nullptr) {
    tzbsp_keystore_event(1130);
    return -1;
  }
  if (entry_check(h->image, h->used) != 0 || entry_length(h->image) < 8) {
    tzbsp_keystore_event(1131);
    return -17;
  }
  entry_keys k;
  if (!derive_keys(h->name, &k, 1132, 1133)) return -1;
  int rc = open_entry(h->image, 0, nullptr, version, k);
  if (rc != 0) {
    tzbsp_keystore_event(1134);
    return rc;
  }
  uint32_t n = h->used;
  if (tzbsp_keystore_validate(h->image, &n) != 0) {
    tzbsp_keystore_event(1135);
    return -17;
  }
  h->used = n;
  const uint32_t count = image_count(h->image);
  uint8_t* e = key_entry(h->image, 1);
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t* row = image_row(h->image, i);
    rc = open_entry(e, rd32(row), row + 4, version, k);
    if (rc != 0) {
      tzbsp_keystore_event(1136);
      return rc;
    }
    e += TZBSP_KEYSTORE_ENTRY_HEADER + entry_length(e);
  }
  return 0;
}

int tzbsp_keystore_create(tzbsp_keystore_handle* h) {
  if (h == nullptr || h->image == nullptr || h->capacity < TZBSP_KEYSTORE_EMPTY_IMAGE) {
    tzbsp_keystore_event(1140);
    return -1;
  }
  memset(h->image, 0, TZBSP_KEYSTORE_EMPTY_IMAGE);
  wr32(h->image, 2);
  wr32(h->image + 36, TZBSP_KEYSTORE_HEADER_DATA);
  if (h->name != nullptr) {
    strncpy(reinterpret_cast<char*>(h->image + TZBSP_KEYSTORE_NAME_OFFSET), h->name, 31);
  }
  h->used = TZBSP_KEYSTORE_EMPTY_IMAGE;
  h->loaded = 1;
  return 0;
}

int tzbsp_keystore_find_entry(const tzbsp_keystore_handle* h, const uint8_t* key_id,
                              const uint32_t* tag, uint8_t** data, uint32_t* length) {
  uint32_t index = 0;
  int rc = tzbsp_keystore_find_index(h, key_id, tag, &index);
  if (rc != 0) return rc;
  uint8_t* e = key_entry(h->image, index);
  if (data != nullptr) *data = entry_data(e);
  if (length != nullptr) *length = entry_length(e);
  return 0;
}

int tzbsp_keystore_add_entry(tzbsp_keystore_handle* h, const uint8_t* data, uint32_t length,
                             const uint8_t* key_id, const uint32_t* tag) {
  if (h == nullptr || !h->loaded || h->image == nullptr || data == nullptr || key_id == nullptr ||
      tag == nullptr || length == 0) {
    tzbsp_keystore_event(1110);
    return -1;
  }
  // Only a sound image grows: its header and index are written below.
  uint32_t n = h->used;
  if (h->used < TZBSP_KEYSTORE_ENTRY_HEADER || tzbsp_keystore_validate(h->image, &n) != 0) {
    tzbsp_keystore_event(1110);
    return -17;
  }
  uint32_t index = 0;
  if (tzbsp_keystore_find_index(h, key_id, tag, &index, true) == 0) {
    tzbsp_keystore_event(1111);
    return -13;
  }
  const uint64_t end = uint64_t{h->used} + TZBSP_KEYSTORE_ENTRY_HEADER + length;
  if (end > h->capacity) {
    tzbsp_keystore_event(1112);
    return -15;
  }
  const uint32_t count = image_count(h->image) + 1;
  if (rows_needed(count) > entry_length(h->image)) {
    tzbsp_keystore_event(1090);
    tzbsp_keystore_event(1113);
    return -51;
  }
  wr32(h->image + TZBSP_KEYSTORE_ENTRY_HEADER + 4, count);
  uint8_t* e = h->image + h->used;
  memset(e, 0, TZBSP_KEYSTORE_ENTRY_HEADER);
  wr32(e, 2);
  wr32(e + 36, length);
  memcpy(entry_data(e), data, length);
  uint8_t* row = image_row(h->image, count);
  wr32(row, *tag);
  memcpy(row + 4, key_id, kIdLength);
  h->used = static_cast<uint32_t>(end);
  return 0;
}

int tzbsp_keystore_delete_entry(tzbsp_keystore_handle* h, const uint8_t* key_id,
                                const uint32_t* tag) {
  if (h == nullptr || !h->loaded || h->image == nullptr) {
    tzbsp_keystore_event(1114);
    return -1;
  }
  uint32_t index = 0;
  if (tzbsp_keystore_find_index(h, key_id, tag, &index) != 0) {
    tzbsp_keystore_event(1115);
    return -13;
  }
  const uint32_t count = image_count(h->image);
  uint8_t* e = key_entry(h->image, index);
  const uint32_t gone = TZBSP_KEYSTORE_ENTRY_HEADER + entry_length(e);
  const uint32_t after = h->used - static_cast<uint32_t>(e - h->image) - gone;
  memmove(e, e + gone, after);
  memset(h->image + h->used - gone, 0, gone);
  memmove(image_row(h->image, index), image_row(h->image, index + 1),
          size_t{TZBSP_KEYSTORE_ROW} * (count - index));
  memset(image_row(h->image, count), 0, TZBSP_KEYSTORE_ROW);
  wr32(h->image + TZBSP_KEYSTORE_ENTRY_HEADER + 4, count - 1);
  h->used -= gone;
  return 0;
}

}  // extern "C"

int tzbsp_keystore_find_index(const tzbsp_keystore_handle* h, const uint8_t* key_id,
                              const uint32_t* tag, uint32_t* index, bool quiet) {
  if (h == nullptr || h->image == nullptr || h->used < TZBSP_KEYSTORE_ENTRY_HEADER) return -1;
  if (!h->loaded || key_id == nullptr || tag == nullptr) {
    tzbsp_keystore_event(1100);
    return -1;
  }
  uint32_t n = h->used;
  if (tzbsp_keystore_validate(h->image, &n) != 0) {
    tzbsp_keystore_event(1120);
    return -17;
  }
  const uint32_t count = image_count(h->image);
  if (count == 0 && !quiet) tzbsp_keystore_event(1080);
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t* row = image_row(h->image, i);
    if (memcmp(row + 4, key_id, kIdLength) == 0 && rd32(row) == *tag) {
      *index = i;
      return 0;
    }
  }
  if (quiet) return -1;
  if (count != 0) tzbsp_keystore_event(1081);
  tzbsp_keystore_event(1101);
  return -1;
}
