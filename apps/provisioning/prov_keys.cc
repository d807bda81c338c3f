// provisioning_app's key store (prov_keys.h).
#include "apps/provisioning/prov_keys.h"

#include <string.h>

#include "apps/provisioning/prov_cmds.h"
#include "apps/provisioning/vesk_lib.h"

namespace {

struct sym_slot {
  uint32_t handle;  // 0: free
  vesk_ctx* ctx;
};
struct hmac_slot {
  uint32_t handle;  // 0: free
  uint8_t mac[64];
};
sym_slot g_sym[PROV_KEY_CONTEXTS];
hmac_slot g_hmac[PROV_KEY_CONTEXTS];

// A key file read into the app's heap: the attribute word, then the data.
struct key_file {
  uint8_t* bytes;
  uint32_t size;
};

void release_key(key_file* k) {
  if (k->bytes != nullptr) {
    vesk_memset(k->bytes, 0, k->size);
    vesk_free(k->bytes);
  }
  k->bytes = nullptr;
  k->size = 0;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool locked(void) { return prov_sst_locked() != 0; }

// "/persist/data/prov/" and the id in decimal; false (logged) above 9999.
bool key_name(const char* op, uint32_t key_id, char name[256]) {
  if (key_id > PROV_KEY_MAX_ID) {
    vesk_log(8, "\"%s: SFS filename invalid (key_id %d > 9999)\"", op, key_id);
    return false;
  }
  memset(name, 0, 256);
  vesk_strlcat(name, PROV_KEY_DIR, 256);
  char digits[5];
  uint32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + key_id % 10);
    key_id /= 10;
  } while (key_id != 0);
  size_t at = strlen(name);
  while (n > 0) name[at++] = digits[--n];
  return true;
}

// Reads a key file whole (or only its attribute word) and applies the
// locked-state attribute. A file shorter than its attribute word is refused
// by every reader: there is no attribute to check.
uint32_t read_key(const char* op, uint32_t key_id, key_file* k, bool header_only) {
  k->bytes = nullptr;
  k->size = 0;
  char name[256];
  if (!key_name(op, key_id, name)) return 4;
  const uint32_t h = vesk_sfs_open(name, 0);
  if (h == 0) {
    vesk_log(8, "\"%s: vesk_sfs_open() on %s failed\"", op, name);
    return 4;
  }
  uint32_t size = 0;
  uint32_t r = 0;
  if (vesk_sfs_getSize(h, &size) != 0) {
    vesk_log(8, "\"%s: vesk_sfs_getSize() failed\"", op);
    r = 4;
  } else if (size > PROV_KEY_MAX_FILE) {
    vesk_log(8, "\"%s: The key data (%d) is larger than max allowed (%d)\"", op, size,
             PROV_KEY_MAX_FILE);
    r = 5;
  } else if (size < 4) {
    vesk_log(8, "\"%s: The filelength (%d) is invalid\"", op, size);
    r = 5;
  } else {
    if (header_only) size = 4;
    k->bytes = static_cast<uint8_t*>(vesk_malloc(size));
    if (k->bytes == nullptr) {
      vesk_log(8, "\"%s: malloc() failed\"", op);
      r = 3;
    } else {
      k->size = size;
      const int32_t got = vesk_sfs_read(h, k->bytes, static_cast<int32_t>(size));
      if (got != static_cast<int32_t>(size)) {
        vesk_log(8, "\"%s: Error in read:    nBytesRead %d    nBytesToRead %d\"", op, got, size);
        r = 4;
      }
    }
  }
  if (vesk_sfs_close(h) != 0) vesk_log(8, "\"%s: vesk_sfs_close() failed\"", op);
  if (r == 0 && (k->bytes[3] & PROV_KEY_ATTR_LOCKED) != 0 && !locked()) {
    vesk_log(8, "\"%s: operation not allowed in UNLOCKED state\"", op);
    r = 8;
  }
  if (r != 0) release_key(k);
  return r;
}

// Writes a key file: the attribute word and the key data in one update of
// the file, so that a failed write or a lost power leaves the key as it was
// (or no key), never a truncated one.
uint32_t write_key(const char* op, const char* name, uint32_t attributes, const uint8_t* data,
                   uint32_t length) {
  auto* file = static_cast<uint8_t*>(vesk_malloc(4 + length));
  if (file == nullptr) {
    vesk_log(8, "\"%s: vesk_sfs_open() on %s failed\"", op, name);
    return 4;
  }
  file[0] = static_cast<uint8_t>(attributes >> 24);
  file[1] = static_cast<uint8_t>(attributes >> 16);
  file[2] = static_cast<uint8_t>(attributes >> 8);
  file[3] = static_cast<uint8_t>(attributes);
  if (length != 0) memcpy(file + 4, data, length);
  const int32_t r = vesk_sfs_put(name, file, 4 + length);
  vesk_memset(file, 0, 4 + length);
  vesk_free(file);
  if (r == 0) return 0;
  vesk_log(8, "\"%s: error writing data to SFS\"", op);
  return 4;
}

sym_slot* find_sym(uint32_t handle) {
  for (sym_slot& s : g_sym) {
    if (s.handle == handle) return &s;
  }
  return nullptr;
}
hmac_slot* find_hmac(uint32_t handle) {
  for (hmac_slot& s : g_hmac) {
    if (s.handle == handle) return &s;
  }
  return nullptr;
}
void free_sym(sym_slot* s) {
  vesk_cipher_free_ctx(s->ctx);
  s->ctx = nullptr;
  s->handle = 0;
}
void free_hmac(hmac_slot* s) {
  vesk_memset(s->mac, 0, sizeof(s->mac));
  s->handle = 0;
}

// ----- RSA.

// The key record the RSA service works on: the key type, then eight
// big-number references (slot 1 first).
struct rsa_record {
  uint32_t type;
  void* slot[8];
};
// Record slot (1-8) of the key file's n-th number: the file holds e, n, d,
// p, q, dP, dQ, qInv; the record e, d, n, p, q, qInv, dP, dQ.
constexpr uint8_t kFileToSlot[8] = {1, 3, 2, 4, 5, 7, 8, 6};

void free_rsakey(rsa_record* key) {
  for (void*& bn : key->slot) {
    if (bn != nullptr) {
      vesk_memset(bn, 0, VESK_BN_SIZE);
      vesk_free(bn);
    }
    bn = nullptr;
  }
}

// Key data to the key record: eight numbers, each a big-endian byte count
// and that many big-endian bytes. 0, or a nonzero failure.
int32_t buff2rsakey(const uint8_t* data, uint32_t length, uint32_t key_type, rsa_record* key) {
  memset(key, 0, sizeof(*key));
  key->type = key_type;
  uint32_t at = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (length - at < 4) return 1;
    const uint32_t count = be32(data + at);
    at += 4;
    if (count > length - at) return 2;
    void* bn = vesk_malloc(VESK_BN_SIZE);
    if (bn == nullptr) return 3;
    key->slot[kFileToSlot[i] - 1] = bn;
    if (vesk_bn_from_bytes(bn, data + at, count) != 0) return 4;
    at += count;
  }
  return 0;
}

uint32_t modulus_length(const rsa_record* key) {
  const int32_t k = vesk_bn_byte_length(key->slot[2]);
  return k > 0 ? static_cast<uint32_t>(k) : 0;
}

// Padding values of the commands.
constexpr uint32_t kPadPkcs1 = 2, kPadOaep = 3;

// RSAES-PKCS1-v1_5 encryption. 0; 1 unknown padding; 6 any other failure
// (*out_length is set to k when the output is too small).
int32_t ce_rsa_encrypt(const rsa_record* key, uint32_t padding, const uint8_t* in, uint32_t length,
                       uint8_t* out, uint32_t* out_length) {
  if (key == nullptr || key->slot[2] == nullptr || out == nullptr || out_length == nullptr ||
      (in == nullptr && length != 0)) {
    return 6;
  }
  if (padding != kPadPkcs1 && padding != kPadOaep) return 1;
  if (padding == kPadOaep) return 6;  // no hash parameters are ever given
  const uint32_t k = modulus_length(key);
  if (k <= 10) return 6;  // at most 80 bits
  if (*out_length < k) {
    *out_length = k;
    return 6;
  }
  if (length > k - 11) return 6;
  auto* block = static_cast<uint8_t*>(vesk_malloc(k));
  if (block == nullptr) return 6;
  int32_t r = 0;
  const uint32_t ps = k - length - 3;
  block[0] = 0;
  block[1] = 2;
  if (vesk_get_random(block + 2, ps) != ps) r = 6;
  for (uint32_t i = 0; r == 0 && i < ps; ++i) {
    // Redraw zero bytes one at a time; a source that keeps answering zero
    // or nothing fails the call.
    for (uint32_t tries = 0; block[2 + i] == 0; ++tries) {
      if (tries == 64 || vesk_get_random(block + 2 + i, 1) != 1) {
        r = 6;
        break;
      }
    }
  }
  if (r == 0) {
    block[2 + ps] = 0;
    if (length != 0) memcpy(block + 3 + ps, in, length);
    int32_t produced = static_cast<int32_t>(*out_length);
    if (vesk_rsa_exptmod(key, block, k, out, &produced, key->type) != 0 ||
        produced != static_cast<int32_t>(k)) {
      r = 6;
    } else {
      *out_length = k;
    }
  }
  vesk_memset(block, 0, k);
  vesk_free(block);
  return r;
}

// Masks: all ones when the condition holds, else zero; for values below
// 2^31, without branches on them.
uint32_t ct_is_zero(uint32_t x) { return 0u - ((~x & (x - 1)) >> 31); }
uint32_t ct_lt(uint32_t a, uint32_t b) { return 0u - ((a - b) >> 31); }
uint32_t ct_select(uint32_t mask, uint32_t a, uint32_t b) { return (mask & a) | (~mask & b); }

// The stand-in message of a ciphertext whose padding does not check: a key
// derived by HMAC-SHA256 from the private key data over the ciphertext, and
// from it a length in [0, max] and the message bytes. The same key and
// ciphertext always give the same message. -1 when the HMAC fails.
int32_t substitute_message(const uint8_t* key_data, uint32_t key_len, const uint8_t* cipher,
                           uint32_t cipher_len, uint32_t max, uint8_t* out, uint32_t* length) {
  uint8_t kdk[32];
  if (vesk_hmac(2, key_data, key_len, cipher, cipher_len, kdk, 32) != 0) return -1;
  uint8_t block[32];
  static const char kLength[] = "length";
  if (vesk_hmac(2, kdk, sizeof(kdk), kLength, sizeof(kLength) - 1, block, 32) != 0) return -1;
  *length = (uint32_t{block[0]} << 8 | block[1]) % (max + 1);
  uint8_t label[11] = {0, 0, 0, 0, 'm', 'e', 's', 's', 'a', 'g', 'e'};
  for (uint32_t at = 0, n = 0; at < max; at += 32, ++n) {
    label[3] = static_cast<uint8_t>(n);
    if (vesk_hmac(2, kdk, sizeof(kdk), label, sizeof(label), block, 32) != 0) return -1;
    const uint32_t take = max - at < 32 ? max - at : 32;
    memcpy(out + at, block, take);
  }
  vesk_memset(kdk, 0, sizeof(kdk));
  vesk_memset(block, 0, sizeof(block));
  return 0;
}

// RSAES-PKCS1-v1_5 decryption with implicit rejection: the block's checks
// (0x00 0x02, at least 8 nonzero padding bytes, the 0x00 separator, a
// message that fits out_size) run over every byte whatever they find, and a
// block that fails them yields the substitute message instead of an error,
// so that neither the answer nor its time tells a good padding from a bad
// one. 0; 1 unknown padding; 6 a failure that depends on public values only.
int32_t ce_rsa_decrypt(const rsa_record* key, uint32_t padding, const uint8_t* in, uint32_t length,
                       uint32_t out_size, const uint8_t* key_data, uint32_t key_len, uint8_t* out,
                       uint32_t* out_length) {
  if (key == nullptr || key->slot[2] == nullptr || in == nullptr || out == nullptr ||
      out_length == nullptr) {
    return 6;
  }
  if (padding != kPadPkcs1 && padding != kPadOaep) return 1;
  if (padding == kPadOaep) return 6;
  const uint32_t k = modulus_length(key);
  if (k <= 10 || length != k) return 6;
  const uint32_t max = out_size < k - 11 ? out_size : k - 11;
  auto* em = static_cast<uint8_t*>(vesk_malloc(k));
  auto* sub = static_cast<uint8_t*>(vesk_malloc(max + 1));
  int32_t r = 0;
  int32_t produced = static_cast<int32_t>(k);
  uint32_t sub_len = 0;
  if (em == nullptr || sub == nullptr) {
    r = 6;
  } else if (vesk_rsa_exptmod(key, in, k, em, &produced, key->type) != 0 ||
             produced != static_cast<int32_t>(k)) {
    r = 6;
  } else if (substitute_message(key_data, key_len, in, length, max, sub, &sub_len) != 0) {
    r = 6;
  }
  if (r == 0) {
    uint32_t good = ct_is_zero(em[0]) & ct_is_zero(em[1] ^ 2u);
    uint32_t zero_at = 0, found = 0;
    for (uint32_t i = 2; i < k; ++i) {
      const uint32_t is_zero = ct_is_zero(em[i]);
      zero_at = ct_select(is_zero & ~found, i, zero_at);
      found |= is_zero;
    }
    good &= found;
    good &= ~ct_lt(zero_at, 10);  // 8 padding bytes at least
    const uint32_t msg_len = k - zero_at - 1;
    good &= ~ct_lt(max, msg_len);
    // The message is the block's end; bring the last `max` bytes of the
    // block to the front by the message's offset in them, one bit of the
    // offset at a time.
    uint8_t* tail = em + (k - max);
    const uint32_t shift = ct_select(good, max - msg_len, 0);
    for (uint32_t bit = 1; bit <= max; bit <<= 1) {
      const uint32_t take = ct_is_zero(shift & bit) ^ ~0u;
      for (uint32_t j = 0; j < max; ++j) {
        const uint32_t moved = j + bit < max ? tail[j + bit] : 0;
        tail[j] = static_cast<uint8_t>(ct_select(take, moved, tail[j]));
      }
    }
    for (uint32_t j = 0; j < max; ++j) {
      const uint32_t in_sub = ct_lt(j, sub_len);
      out[j] = static_cast<uint8_t>(ct_select(good, tail[j], sub[j] & in_sub));
    }
    *out_length = ct_select(good, msg_len, sub_len);
  }
  if (em != nullptr) {
    vesk_memset(em, 0, k);
    vesk_free(em);
  }
  if (sub != nullptr) {
    vesk_memset(sub, 0, max + 1);
    vesk_free(sub);
  }
  return r;
}

// The steps the two RSA commands share: the input and output size limits,
// the key file and the key record built from it; opA runs the operation on
// them and gives the command's result.
struct rsa_command {
  const char* name;
  const char* input_label;
  uint32_t input_max;
  uint32_t output_max;
};

template <class Op>
uint32_t with_rsa_key(const rsa_command& cmd, uint32_t key_id, uint32_t key_type, uint32_t length,
                      uint32_t out_size, Op opA) {
  if (length > cmd.input_max) {
    vesk_log(8, "\"%s: %s %d greater then max allowed (%d)\"", cmd.name, cmd.input_label, length,
             cmd.input_max);
    return 5;
  }
  if (out_size > cmd.output_max) {
    vesk_log(8, "\"%s: out_len %d greater then max allowed (%d)\"", cmd.name, out_size,
             cmd.output_max);
    return 5;
  }
  key_file k;
  uint32_t r = read_key(cmd.name, key_id, &k, false);
  if (r != 0) return r;
  rsa_record key;
  const int32_t rc = buff2rsakey(k.bytes + 4, k.size - 4, key_type, &key);
  if (rc != 0) {
    vesk_log(8, "\"buff2rsakey: ret %d\"", rc);
    r = 1;
  } else {
    r = opA(&key, k);
  }
  free_rsakey(&key);
  release_key(&k);
  return r;
}

}  // namespace

extern "C" {

uint32_t Prov_ImportKey(uint32_t key_id, uint32_t attributes, uint32_t length,
                        const uint8_t* data) {
  static const char kName[] = "Prov_ImportKey";
  if ((attributes & PROV_KEY_ATTR_LOCKED) != 0 && !locked()) {
    vesk_log(8, "\"%s: operation not allowed in UNLOCKED state\"", kName);
    return 8;
  }
  if (length > PROV_KEY_MAX_IMPORT) {
    vesk_log(8, "\"%s: import_len %d greater then max allowed (%d)\"", kName, length,
             PROV_KEY_MAX_IMPORT);
    return 5;
  }
  char name[256];
  if (!key_name(kName, key_id, name)) return 4;
  return write_key(kName, name, attributes, data, length);
}

uint32_t Prov_ExportKey(uint32_t key_id, uint8_t* out, uint32_t* length) {
  static const char kName[] = "Prov_ExportKey";
  *length = 0;
  key_file k;
  const uint32_t r = read_key(kName, key_id, &k, false);
  if (r != 0) return r;
  if ((k.bytes[3] & PROV_KEY_ATTR_EXPORTABLE) == 0) {
    vesk_log(8, "\"key %d is NOT exportable\"", key_id);
    release_key(&k);
    return 8;
  }
  *length = k.size - 4;
  memcpy(out, k.bytes + 4, k.size - 4);
  release_key(&k);
  return 0;
}

uint32_t Prov_CreateKey(uint32_t key_id, uint32_t attributes, uint32_t length) {
  static const char kName[] = "Prov_CreateKey";
  vesk_log(1, "\"%s: updates\"", kName);
  if ((attributes & PROV_KEY_ATTR_LOCKED) != 0 && !locked()) {
    vesk_log(8, "\"%s: operation not allowed in UNLOCKED state\"", kName);
    return 8;
  }
  if (length > PROV_KEY_MAX_CREATE) {
    vesk_log(8, "\"%s: length %d greater then max allowed (%d)\"", kName, length,
             PROV_KEY_MAX_CREATE);
    return 5;
  }
  auto* key = static_cast<uint8_t*>(vesk_malloc(length != 0 ? length : 1));
  if (key == nullptr) {
    vesk_log(8, "\"%s: create_key NULL pointer\"", kName);
    return 2;
  }
  char name[256];
  uint32_t r = 0;
  if (!key_name(kName, key_id, name)) {
    r = 4;
  } else {
    // The key is drawn before the file is opened, so that a short draw
    // never leaves a key file behind.
    const uint32_t got = length != 0 ? vesk_get_random(key, length) : 0;
    if (got < length) {
      vesk_log(8, "\"%s: nNrBytesRead %d    length %d\"", kName, got, length);
      r = 5;
    } else {
      r = write_key(kName, name, attributes, key, length);
    }
  }
  vesk_memset(key, 0, length != 0 ? length : 1);
  vesk_free(key);
  return r;
}

uint32_t Prov_DeleteKey(uint32_t key_id) {
  static const char kName[] = "Prov_DeleteKey";
  key_file k;
  const uint32_t r = read_key(kName, key_id, &k, true);
  if (r != 0) return r;
  release_key(&k);
  char name[256];
  key_name(kName, key_id, name);
  const int32_t rc = vesk_sfs_rm(name);
  if (rc != 0) {
    vesk_log(8, "\"%s: sfs_rm(%s) failed, result is %d\"", kName, name, rc);
    return 4;
  }
  return 0;
}

uint32_t Prov_Sym_Init(uint32_t key_id, uint32_t handle, uint32_t cipher, const uint8_t* iv,
                       uint32_t iv_length, uint32_t mode, uint32_t padding) {
  static const char kName[] = "Prov_Sym_Init";
  if (iv_length > 64) {
    vesk_log(8, "\"%s: iv_len %d greater then max allowed (%d)\"", kName, iv_length, 64);
    return 5;
  }
  if (handle == 0) {  // 0 marks a free slot: it cannot name a context
    vesk_log(8, "\"%s: invalid handle (%x)\"", kName, handle);
    return 1;
  }
  sym_slot* s = find_sym(0);
  if (s == nullptr) {
    vesk_log(8, "\"%s: could not obtain a context\"", kName);
    return 7;
  }
  s->handle = handle;
  key_file k;
  uint32_t r = read_key(kName, key_id, &k, false);
  if (r != 0) {
    s->handle = 0;
    return r;
  }
  int32_t rc = vesk_cipher_init(cipher, &s->ctx);
  if (rc != 0) {
    s->ctx = nullptr;
    vesk_log(8, "\"%s: tzos_cipher_init failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(s->ctx, VESK_CIPHER_PARAM_KEY, k.bytes + 4, k.size - 4)) !=
             0) {
    vesk_log(8, "\"%s: tzos_cipher_set_param TZOS_CIPHER_PARAM_KEY failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(s->ctx, VESK_CIPHER_PARAM_IV, iv, iv_length)) != 0) {
    vesk_log(8, "\"%s: tzos_cipher_set_param TZOS_CIPHER_PARAM_IV failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(s->ctx, VESK_CIPHER_PARAM_MODE, &mode, 4)) != 0) {
    vesk_log(8, "\"%s: tzos_cipher_set_param TZOS_CIPHER_PARAM_MODE failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(s->ctx, VESK_CIPHER_PARAM_PAD, &padding, 4)) != 0) {
    vesk_log(8, "\"%s: tzos_cipher_set_param TZOS_CIPHER_PARAM_PAD failed    ret %d\"", kName, rc);
    r = 6;
  }
  release_key(&k);
  if (r != 0) free_sym(s);
  return r;
}

uint32_t Prov_Sym_Update(uint32_t handle, const uint8_t* in, uint32_t length, uint32_t direction,
                         uint8_t* out, uint32_t* out_length) {
  static const char kName[] = "Prov_Sym_Update";
  sym_slot* s = handle != 0 ? find_sym(handle) : nullptr;
  if (s == nullptr) {
    vesk_log(8, "\"%s: could not find context (%x)\"", kName, handle);
    return 7;
  }
  if (length > PROV_MAX_DATA) {
    vesk_log(8, "\"%s: len (%d) greater than maximum (%d)\"", kName, length, PROV_MAX_DATA);
    free_sym(s);
    return 5;
  }
  *out_length = length;
  if (direction > 1) {
    vesk_log(8, "\"%s: enc_or_dec (%d) invalid\"", kName, direction);
    free_sym(s);
    return 1;
  }
  const int32_t rc = direction == 0 ? vesk_cipher_encrypt(s->ctx, in, length, out, out_length)
                                    : vesk_cipher_decrypt(s->ctx, in, length, out, out_length);
  if (rc != 0) {
    vesk_log(8, "\"%s: tzos_cipher_enc_dec failed    ret %d\"", kName, rc);
    free_sym(s);
    return 6;
  }
  return 0;
}

uint32_t Prov_Sym_End(uint32_t handle) {
  sym_slot* s = handle != 0 ? find_sym(handle) : nullptr;
  if (s == nullptr) {
    vesk_log(8, "\"%s: could not find context (%x)\"", "Prov_Sym_End", handle);
    return 7;
  }
  free_sym(s);
  return 0;
}

uint32_t Prov_Hmac_Init(uint32_t handle) {
  static const char kName[] = "Prov_Hmac_Init";
  if (handle == 0) {
    vesk_log(8, "\"%s: invalid handle (%x)\"", kName, handle);
    return 1;
  }
  hmac_slot* s = find_hmac(0);
  if (s == nullptr) {
    vesk_log(8, "\"%s: could not obtain a context\"", kName);
    return 7;
  }
  s->handle = handle;
  return 0;
}

uint32_t Prov_Hmac_Update(uint32_t key_id, uint32_t handle, const uint8_t* data, uint32_t length) {
  static const char kName[] = "Prov_Hmac_Update";
  hmac_slot* s = handle != 0 ? find_hmac(handle) : nullptr;
  if (s == nullptr) {
    vesk_log(8, "\"%s: could not find context (%x)\"", kName, handle);
    return 7;
  }
  if (length > PROV_MAX_DATA) {
    vesk_log(8, "\"%s: len (%d) greater than maximum (%d)\"", kName, length, PROV_MAX_DATA);
    free_hmac(s);
    return 5;
  }
  key_file k;
  uint32_t r = read_key(kName, key_id, &k, false);
  if (r != 0) {
    free_hmac(s);
    return r;
  }
  // Each update computes the MAC of its own data: a second one replaces it.
  vesk_memset(s->mac, 0, sizeof(s->mac));
  const int32_t rc = vesk_hmac(2, k.bytes + 4, k.size - 4, data, length, s->mac, 32);
  if (rc != 0) {
    vesk_log(8, "\"%s: tzos_hmac failed    ret %d\"", kName, rc);
    free_hmac(s);
    r = 6;
  }
  release_key(&k);
  return r;
}

uint32_t Prov_Hmac_End(uint32_t handle, uint8_t* mac, uint32_t* mac_length) {
  hmac_slot* s = handle != 0 ? find_hmac(handle) : nullptr;
  if (s == nullptr) {
    vesk_log(8, "\"%s: could not find context (%x)\"", "Prov_Hmac_End", handle);
    return 7;
  }
  memcpy(mac, s->mac, 32);
  *mac_length = 32;
  free_hmac(s);
  return 0;
}

uint32_t Prov_RSA_Encrypt(uint32_t key_id, const uint8_t* plain, uint32_t length, uint32_t padding,
                          uint32_t key_type, uint32_t out_size, uint8_t* out,
                          uint32_t* out_length) {
  *out_length = 0;
  return with_rsa_key(
      {"Prov_RSA_Encrypt", "plain_len", PROV_RSA_MAX_PLAIN, PROV_RSA_MAX_CIPHER}, key_id, key_type,
      length, out_size, [&](rsa_record* key, const key_file&) -> uint32_t {
        *out_length = out_size;
        const int32_t rc = ce_rsa_encrypt(key, padding, plain, length, out, out_length);
        if (rc == 0) return 0;
        vesk_log(8, "\"ce_rsa_encrypt: ret %d\"", rc);
        return 6;
      });
}

uint32_t Prov_RSA_Decrypt(uint32_t key_id, const uint8_t* cipher, uint32_t length, uint32_t padding,
                          uint32_t key_type, uint32_t out_size, uint8_t* out,
                          uint32_t* out_length) {
  *out_length = 0;
  return with_rsa_key({"Prov_RSA_Decrypt", "cipher_len", PROV_RSA_MAX_CIPHER, PROV_RSA_MAX_PLAIN},
                      key_id, key_type, length, out_size,
                      [&](rsa_record* key, const key_file& k) -> uint32_t {
                        const int32_t rc = ce_rsa_decrypt(key, padding, cipher, length, out_size,
                                                          k.bytes + 4, k.size - 4, out, out_length);
                        if (rc == 0) return 0;
                        vesk_log(8, "\"ce_rsa_decrypt: ret %d\"", rc);
                        *out_length = 0;
                        return 6;
                      });
}

uint32_t prov_keys_all_in_use(uint32_t hmac) {
  if (hmac != 0) return find_hmac(0) == nullptr ? 1 : 0;
  return find_sym(0) == nullptr ? 1 : 0;
}

void prov_keys_release(void) {
  for (sym_slot& s : g_sym) free_sym(&s);
  for (hmac_slot& s : g_hmac) free_hmac(&s);
}

}  // extern "C"
