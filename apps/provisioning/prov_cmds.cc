// provisioning_app's command handler (prov_cmds.h).
#include "apps/provisioning/prov_cmds.h"

#include <string.h>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/prov_keys.h"
#include "apps/provisioning/vesk_lib.h"

namespace {

// The state the normal world must not be able to reset by restarting the
// app lives in a persistent record; the rest is reset at each load.
struct persistent_state {
  uint8_t fuse_lock;
  uint8_t reserved[3];
  uint32_t sst_lock;
  uint32_t sst_state;
};
persistent_state g_state;
bool g_state_loaded;
uint32_t g_rpmb;
uint32_t g_hash_alg = 1;  // 1 none, 2 SHA-1, 3 SHA-256
vesk_ctx* g_hash_ctx;

// The key used by the AES command: derived from the hardware key.
constexpr char kAesLabel[] = "Grey owls hum softly under the copper moon.";
constexpr uint8_t kAesContext[16] = {0xc3, 0xe8, 0x1f, 0x07, 0xa6, 0xd2, 0x94, 0x5b,
                                     0x8e, 0x0f, 0x17, 0xc4, 0xb2, 0x9a, 0x63, 0xd5};
constexpr char kStatusGpio[] = "trusted_kernel_status";

// Rows of the key fuses, and the fixed provisioning rows written after them.
constexpr uint32_t kKeyRows[5] = {0x703b0, 0x703b8, 0x703c0, 0x703c8, 0x703d0};
struct provisioning_row {
  uint32_t row, high, low;
};
// The root-of-trust key hash (twice: 4 rows of 8 bytes, then 5 rows of 7
// bytes with a check byte) and the configuration rows. The values are the
// device's provisioning data; these are the development device's.
constexpr provisioning_row kProvisioningRows[16] = {
    {0x701c8, 0x00000000, 0x00000000}, {0x701d0, 0x00000000, 0x00000000},
    {0x701d8, 0x00000000, 0x00000000}, {0x701e0, 0x00000000, 0x00000000},
    {0x706f8, 0x00000000, 0x00000000}, {0x70700, 0x00000000, 0x00000000},
    {0x70708, 0x00000000, 0x00000000}, {0x70710, 0x00000000, 0x00000000},
    {0x70718, 0x00000000, 0x00000000}, {0x70188, 0x00000000, 0x00000000},
    {0x70190, 0x00000000, 0x00000000}, {0x70198, 0x00000000, 0x00000000},
    {0x70378, 0x00000000, 0x00000000}, {0x70160, 0x00000000, 0x00000000},
    {0x70150, 0x00000000, 0x00000000}, {0x70158, 0x00000000, 0x00000000},
};

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void load_state(void) {
  if (g_state_loaded) return;
  g_state_loaded = true;
  memset(&g_state, 0, sizeof(g_state));
  const uint32_t h = vesk_sfs_open(PROV_STATE_FILE, 0);
  if (h == 0) return;  // never stored: the initial state
  persistent_state s;
  if (vesk_sfs_read(h, &s, sizeof(s)) == static_cast<int32_t>(sizeof(s))) g_state = s;
  vesk_sfs_close(h);
}

// Stores the state; false when it could not be kept, in which case the
// caller's change must not take effect.
bool store_state(const persistent_state& s) {
  const uint32_t h = vesk_sfs_open(PROV_STATE_FILE, VESK_O_RDWR | VESK_O_CREAT | VESK_O_TRUNC);
  if (h == 0) return false;
  const bool ok = vesk_sfs_write(h, &s, sizeof(s)) == static_cast<int32_t>(sizeof(s));
  return vesk_sfs_close(h) == 0 && ok;
}

uint32_t field_row(uint32_t index) { return PROV_FUSE_FIELD_BASE + 8 * (index / 2); }

uint32_t read_fuse(uint32_t index, uint32_t* value) {
  if (index >= PROV_FUSE_FIELDS) return 1;
  uint32_t low = 0, high = 0, status = 0;
  if (vesk_fuse_read_row(field_row(index), &low, &high, &status) != 0 || status != 0) return 1;
  const uint32_t word = index % 2 == 0 ? low : high;
  *value = (word & 0xffff) | (word >> 16);
  return 0;
}

uint32_t write_fuse(uint32_t index, uint32_t value) {
  load_state();
  if (index >= PROV_FUSE_FIELDS || g_state.fuse_lock != 0) return 1;
  const uint32_t v = value & 0xffff;
  const uint32_t word = v << 16 | v;
  uint32_t status = 0;
  if (vesk_fuse_write_row(field_row(index), index % 2 == 0 ? word : 0, index % 2 == 0 ? 0 : word,
                          &status) != 0 ||
      status != 0) {
    return 1;
  }
  return 0;
}

void close_hash(void) {
  vesk_hash_free_ctx(g_hash_ctx);
  g_hash_ctx = nullptr;
  g_hash_alg = 1;
}

}  // namespace

extern "C" {

uint32_t prov_sst_lock(void) { return g_state.sst_lock; }
uint32_t prov_sst_state(void) { return g_state.sst_state; }
uint32_t prov_sst_locked(void) {
  load_state();
  return g_state.sst_state == LOCKED_STATUS ? 1 : 0;
}

void prov_cmds_release(void) {
  close_hash();
  prov_keys_release();
}

void prov_cmds_reset(void) {
  close_hash();
  prov_keys_release();
  memset(&g_state, 0, sizeof(g_state));
  g_state_loaded = false;
  g_rpmb = 0;
}

uint32_t prov_row_check(uint32_t low, uint32_t high) {
  uint8_t crc = 0;
  const uint8_t bytes[7] = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                            static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                            static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8),
                            static_cast<uint8_t>(high >> 16)};
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x51 : crc >> 1;
  }
  return crc & 0x7f;
}

bool prov_cmd_extent(uint32_t id, uint32_t* request_len, uint32_t* response_len) {
  struct extent {
    uint32_t id, request, response;
  };
  static const extent kExtents[] = {
      {TZ_PROV_CMD_READ_FUSE, 8, 12},
      {TZ_PROV_CMD_WRITE_FUSE, 12, 8},
      {TZ_PROV_CMD_LOCK_FUSES, 4, 8},
      {TZ_PROV_CMD_HASH_INIT, 8, 8},
      {TZ_PROV_CMD_HASH_UPDATE, 12, 8},
      {TZ_PROV_CMD_HASH_FINAL, 8, 40},
      {TZ_PROV_CMD_BLOW_KEY_FUSES, 4, 8},
      {TZ_PROV_CMD_GET_STATUS_WORD, 4, 24},
      {TZ_PROV_CMD_GET_VERSION, 4, 12},
      {TZ_PROV_CMD_SST_LOCK, 4, 8},
      {TZ_PROV_CMD_AES, 2060, 2056},
      {TZ_PROV_CMD_SST_UNLOCK, 4, 8},
      {TZ_PROV_CMD_SET_RPMB, 4, 8},
      {TZ_PROV_CMD_GET_RANDOM, 8, 2056},
      {TZ_PROV_CMD_GET_INFO, 8, 8},
      {TZ_PROV_CMD_TKS_SET, 4, 8},
      {TZ_PROV_CMD_TKS_CLEAR, 4, 8},
      // The key store. Import's data and the first RSA layout's plaintext
      // run on for their stated lengths, which the handler checks against
      // the request it was given.
      {TZ_PROV_CMD_IMPORT_KEY, 16, 8},
      {TZ_PROV_CMD_EXPORT_KEY, 8, 2060},
      {TZ_PROV_CMD_CREATE_KEY, 16, 8},
      {TZ_PROV_CMD_DELETE_KEY, 8, 8},
      {TZ_PROV_CMD_SYM_INIT, 92, 8},
      {TZ_PROV_CMD_SYM_UPDATE, 2064, 2060},
      {TZ_PROV_CMD_SYM_END, 8, 8},
      {TZ_PROV_CMD_HMAC_INIT, 12, 8},
      {TZ_PROV_CMD_HMAC_UPDATE, 2064, 8},
      {TZ_PROV_CMD_HMAC_END, 8, 2060},
      {TZ_PROV_CMD_RSA_ENCRYPT, 44, 268},
      {TZ_PROV_CMD_RSA_DECRYPT, 280, 257},
      {TZ_PROV_CMD_RSA_ENCRYPT_2, 269, 268},
  };
  for (const extent& e : kExtents) {
    if (e.id == id) {
      *request_len = e.request;
      *response_len = e.response;
      return true;
    }
  }
  return false;
}

void hvn_lock_fuses(void) {
  load_state();
  persistent_state s = g_state;
  s.fuse_lock = 1;
  // Kept in memory even when the record cannot be written: a lock is never
  // weaker than asked.
  store_state(s);
  g_state.fuse_lock = 1;
  vesk_log(1, "\"%s: hvn_lock_fuses() called  g_lock_fuse %x  hvn_fuses_locked %d\"",
           "hvn_lock_fuses", 0, 1);
}

uint32_t Prov_HashInit(uint32_t algorithm) {
  uint32_t alg;
  if (algorithm == 1) {
    alg = 2;
  } else if (algorithm == 2 || algorithm == 256) {
    alg = 3;
  } else {
    vesk_log(8, "\"%s: invalid input data\"", "Prov_HashInit");
    return 1;
  }
  close_hash();  // a new init starts over
  if (vesk_hash_init(alg, &g_hash_ctx) != 0) {
    g_hash_ctx = nullptr;
    vesk_log(8, "\"%s: could not obtain a context\"", "Prov_HashInit");
    return 7;
  }
  g_hash_alg = alg;
  return 0;
}

uint32_t Prov_HashUpdate(uint32_t address, uint32_t length) {
  static const char kName[] = "Prov_HashUpdate";
  uint32_t r = 0;
  int32_t rc;
  if (g_hash_ctx == nullptr) {
    r = 6;
  } else if (address == 0) {
    vesk_log(8, "\"%s: data NULL pointer\"", kName);
    r = 2;
  } else if (vesk_is_ns_range(address, length) != 1) {
    vesk_log(8, "\"%s: illegal secure access attempt\"", kName);
    r = 9;
  } else if ((rc = vesk_register_shared_buffer(address, length)) != 0) {
    vesk_log(8, "\"%s: vesk_register_shared_buffer failed    ret %d\"", kName, rc);
    r = 10;
  } else {
    if ((rc = vesk_prepare_shared_buf_for_secure_read(address, length)) != 0) {
      vesk_log(8, "\"%s: vesk_prepare_shared_buf_for_secure_read failed    ret %d\"", kName, rc);
      r = 10;
    } else {
      const void* data = vesk_shared_buf_view(address, length);
      if (data == nullptr || (rc = vesk_hash_update(g_hash_ctx, data, length)) != 0) {
        vesk_log(8, "\"%s: vesk_hash_update failed    ret %d\"", kName, rc);
        r = 6;
      } else if ((rc = vesk_prepare_shared_buf_for_nosecure_read(address, length)) != 0) {
        vesk_log(8, "\"%s: vesk_prepare_shared_buf_for_nosecure_read failed    ret %d\"", kName,
                 rc);
        r = 10;
      }
    }
    if ((rc = vesk_deregister_shared_buffer(address)) != 0) {
      vesk_log(8, "\"%s: vesk_deregister_shared_buffer failed    ret %d\"", kName, rc);
      r = 10;
    }
  }
  if (r != 0) close_hash();
  return r;
}

uint32_t Prov_HashFinal(uint8_t* digest, uint32_t length) {
  uint32_t r = 0;
  if (g_hash_ctx == nullptr) {
    r = 6;
  } else if ((g_hash_alg == 2 && length != 20) || (g_hash_alg == 3 && length != 32)) {
    vesk_log(8, "\"%s: invalid input data\"", "Prov_HashFinal");
    r = 1;
  } else {
    const int32_t rc = vesk_hash_final(g_hash_ctx, digest, length);
    if (rc != 0) {
      vesk_log(8, "\"%s: vesk_hash_final failed    ret %d\"", "Prov_HashFinal", rc);
      r = 6;
    }
  }
  close_hash();
  return r;
}

uint32_t Prov_AES(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t direction) {
  static const char kName[] = "Prov_AES";
  if (length > PROV_MAX_DATA) {
    vesk_log(8, "\"%s: len (%d) greater than maximum (%d)\"", kName, length, PROV_MAX_DATA);
    return 5;
  }
  uint8_t key[16];
  int32_t rc = vesk_kdf(nullptr, 16, kAesLabel, sizeof(kAesLabel) - 1, kAesContext,
                        sizeof(kAesContext), key, sizeof(key));
  if (rc != 0) {
    vesk_log(8, "\"%s: vesk_kdf failed    ret %d\"", kName, rc);
    return 6;
  }
  vesk_ctx* ctx = nullptr;
  uint32_t r = 0;
  const uint8_t iv[16] = {};  // one defined IV for every command: all zero
  const uint32_t mode = 1;
  if ((rc = vesk_cipher_init(0, &ctx)) != 0) {
    vesk_log(8, "\"%s: vesk_cipher_init failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(ctx, VESK_CIPHER_PARAM_KEY, key, 16)) != 0) {
    vesk_log(8, "\"%s: vesk_cipher_set_param VESK_CIPHER_PARAM_KEY failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(ctx, VESK_CIPHER_PARAM_MODE, &mode, 4)) != 0) {
    vesk_log(8, "\"%s: vesk_cipher_set_param VESK_CIPHER_PARAM_MODE failed    ret %d\"", kName, rc);
    r = 6;
  } else if ((rc = vesk_cipher_set_param(ctx, VESK_CIPHER_PARAM_IV, iv, 16)) != 0) {
    vesk_log(8, "\"%s: vesk_cipher_set_param VESK_CIPHER_PARAM_IV failed    ret %d\"", kName, rc);
    r = 6;
  } else if (direction > 1) {
    vesk_log(8, "\"%s: enc_or_dec (%d) invalid\"", kName, direction);
    r = 1;
  } else {
    uint32_t produced = length;
    rc = direction == 0 ? vesk_cipher_encrypt(ctx, in, length, out, &produced)
                        : vesk_cipher_decrypt(ctx, in, length, out, &produced);
    if (rc != 0 || produced != length) {
      vesk_log(8, "\"%s: vesk_cipher_enc_dec failed    ret %d\"", kName, rc);
      r = 6;
    }
  }
  vesk_cipher_free_ctx(ctx);
  vesk_memset(key, 0, sizeof(key));
  return r;
}

uint32_t Prov_GetRandom(uint8_t* out, uint32_t count) {
  if (count > PROV_MAX_DATA) {
    vesk_log(8, "\"%s: len (%d) greater than maximum (%d)\"", "Prov_GetRandom", count,
             PROV_MAX_DATA);
    return 5;
  }
  const uint32_t got = count == 0 ? 0 : vesk_get_random(out, count);
  if (got < count) {
    vesk_log(8, "\"%s: requested %d bytes, got %d bytes\"", "Prov_GetRandom", count, got);
    return 5;
  }
  return 0;
}

uint32_t Prov_GetInfo(uint32_t type) {
  switch (type) {
    case 1:
      return prov_keys_all_in_use(0);
    case 2:
      return prov_keys_all_in_use(1);
    case 3:
      load_state();
      return g_state.sst_state == LOCKED_STATUS ? 1 : 0;
    case 4: {
      uint8_t s[8] = {};
      if (vesk_get_secure_state(s) != 0) return static_cast<uint32_t>(-1);
      return (s[0] & 0x1f) == 0 ? 1 : 0;
    }
    default:
      vesk_log(8, "\"%s:  unknown info_type (%d)\"", "Prov_GetInfo", type);
      return 0;
  }
}

uint32_t Jslr(uint32_t level) {
  static const char kName[] = "Jslr";
  const uint32_t out = level == 1 ? 1 : 0;
  uint32_t id = 0;
  if (vesk_tlmm_get_gpio_id(kStatusGpio, sizeof(kStatusGpio) - 1, &id) != 0) {
    vesk_log(8, "\"%s: vesk_tlmm_get_gpio_id: Failed\"", kName);
    return 1;
  }
  uint32_t r = 0;
  if (vesk_tlmm_config_gpio_id(id, 1, 0, 2) != 0) {
    vesk_log(8, "\"%s: vesk_tlmm_config_gpio_id: Failed\"", kName);
    r = 1;
  } else if (vesk_tlmm_select_gpio_id_mode(id, 1) != 0) {
    vesk_log(8, "\"%s: vesk_tlmm_select_gpio_id_mode to %d: Failed\"", kName, 1);
    r = 1;
  } else if (vesk_tlmm_select_gpio_id_out(id, out) != 0) {
    vesk_log(8, "\"%s: vesk_tlmm_select_gpio_id_out to %d: Failed\"", kName, out);
    r = 1;
  }
  // The id goes back on every path once it was handed out.
  if (vesk_tlmm_release_gpio_id(id) != 0) {
    vesk_log(8, "\"%s: vesk_tlmm_release_gpio_id: Failed\"", kName);
    r = 1;
  }
  return r;
}

namespace {

uint32_t blow_key_fuses(void) {
  uint8_t state[8] = {};
  if (vesk_get_secure_state(state) != 0) return 1;  // unknown state: nothing is written
  if ((state[0] & 0x2) == 0) return 0;
  bool all_ones = true, all_zero = true;
  for (uint32_t row : kKeyRows) {
    uint32_t words[2] = {};
    if (vesk_get_random(words, sizeof(words)) != sizeof(words)) return 1;
    const uint32_t low = words[0];
    uint32_t high = words[1] & 0xffffff;
    high |= prov_row_check(low, high) << 24;
    uint32_t status = 0;
    if (vesk_fuse_write_row(row, low, high, &status) != 0 || status != 0) return 1;
    all_ones = all_ones && low == 0xffffffff;
    all_zero = all_zero && low == 0;
  }
  if (all_ones || all_zero) return 1;
  // Every row is tried; one that did not take makes the answer 1, whatever
  // the rows after it did.
  uint32_t failed = 0;
  for (const provisioning_row& p : kProvisioningRows) {
    uint32_t status = 0;
    if (vesk_fuse_write_row(p.row, p.low, p.high, &status) != 0 || status != 0) failed = 1;
  }
  return failed;
}

uint32_t sst_decide(bool lock) {
  load_state();
  uint32_t ret = 1;
  if (g_state.sst_lock == 0) {
    persistent_state s = g_state;
    s.sst_lock = 1;
    s.sst_state = lock ? LOCKED_STATUS : 0;
    // The choice counts only once it is kept: otherwise a restart would
    // offer it again.
    if (store_state(s)) {
      g_state = s;
      ret = 0;
    }
  }
  vesk_log(1,
           lock ? "\"TZ_PROV_CMD_SST_LOCK ret %d g_hvn_sst_lock %d g_hvn_sst_state %04x "
                  "LOCKED_STATUS %x\""
                : "\"TZ_PROV_CMD_SST_UNLOCK ret %d g_hvn_sst_lock %d g_hvn_sst_state %04x "
                  "LOCKED_STATUS %x\"",
           ret, g_state.sst_lock, g_state.sst_state, LOCKED_STATUS);
  return ret;
}

}  // namespace

void tz_app_cmd_handler(uint8_t* req, uint32_t request_len, uint8_t* rsp, uint32_t response_len) {
  (void)response_len;
  if (req == nullptr || rsp == nullptr) return;
  const uint32_t id = get32(req);
  vesk_log(1, "\"%s: cmdreq %d\"", "tz_app_cmd_handler", id);
  switch (id) {
    case TZ_PROV_CMD_READ_FUSE: {
      uint32_t value = 0;
      const uint32_t r = read_fuse(get32(req + 4), &value);
      if (r == 0) put32(rsp + 4, value);
      put32(rsp + 8, r);
      break;
    }
    case TZ_PROV_CMD_WRITE_FUSE:
      put32(rsp + 4, write_fuse(get32(req + 4), get32(req + 8)));
      break;
    case TZ_PROV_CMD_LOCK_FUSES:
      hvn_lock_fuses();
      put32(rsp + 4, 0);
      break;
    case TZ_PROV_CMD_HASH_INIT:
      put32(rsp + 4, Prov_HashInit(get32(req + 4)));
      break;
    case TZ_PROV_CMD_HASH_UPDATE:
      put32(rsp + 4, Prov_HashUpdate(get32(req + 8), get32(req + 4)));
      break;
    case TZ_PROV_CMD_HASH_FINAL:
      put32(rsp + 36, Prov_HashFinal(rsp + 4, get32(req + 4)));
      break;
    case TZ_PROV_CMD_BLOW_KEY_FUSES:
      put32(rsp + 4, blow_key_fuses());
      break;
    case TZ_PROV_CMD_GET_STATUS_WORD: {
      const uint32_t v = vesk_read_status_word();
      rsp[4] = static_cast<uint8_t>(v >> 24);
      rsp[5] = static_cast<uint8_t>(v >> 16);
      rsp[6] = static_cast<uint8_t>(v >> 8);
      rsp[7] = static_cast<uint8_t>(v);
      memset(rsp + 8, 0, 12);
      put32(rsp + 20, 0);
      break;
    }
    case TZ_PROV_CMD_GET_VERSION:
      vesk_log(1, "\"%s: vesk_version %d\"", "tz_app_cmd_handler", PROV_VERSION);
      put32(rsp + 4, PROV_VERSION);
      put32(rsp + 8, 0);
      break;
    case TZ_PROV_CMD_SST_LOCK: {
      vesk_log(1, "\"%s: g_rpmb %d\"", "tz_app_cmd_handler", g_rpmb);
      put32(rsp + 4, sst_decide(true));
      vesk_log(1, "\"JSLR_SET ret %d\"", Jslr(1));
      break;
    }
    case TZ_PROV_CMD_SST_UNLOCK:
      put32(rsp + 4, sst_decide(false));
      vesk_log(1, "\"JSLR_UNSET ret %d\"", Jslr(0));
      break;
    case TZ_PROV_CMD_AES:
      put32(rsp + 2052, Prov_AES(req + 4, rsp + 4, get32(req + 2052), get32(req + 2056)));
      break;
    case TZ_PROV_CMD_SET_RPMB:
      g_rpmb = 1;
      vesk_log(1, "\"%s: g_rpmb %d\"", "tz_app_cmd_handler", g_rpmb);
      put32(rsp + 4, 0);
      break;
    case TZ_PROV_CMD_GET_RANDOM:
      put32(rsp + 2052, Prov_GetRandom(rsp + 4, get32(req + 4)));
      break;
    case TZ_PROV_CMD_GET_INFO:
      put32(rsp + 4, Prov_GetInfo(get32(req + 4)));
      break;
    case TZ_PROV_CMD_TKS_SET:
      put32(rsp + 4, Jslr(1));
      break;
    case TZ_PROV_CMD_TKS_CLEAR:
      put32(rsp + 4, Jslr(0));
      break;
    case TZ_PROV_CMD_IMPORT_KEY: {
      const uint32_t length = get32(req + 12);
      uint32_t r = 5;
      // The data must lie inside the request (a longer length is refused
      // by the length check with the same answer).
      if (length > PROV_KEY_MAX_IMPORT || (request_len >= 16 && length <= request_len - 16)) {
        r = Prov_ImportKey(get32(req + 4), get32(req + 8), length, req + 16);
      }
      vesk_log(1, "\"%s: KEY IMPORT returns %d\"", "tz_app_cmd_handler", r);
      put32(rsp + 4, r);
      break;
    }
    case TZ_PROV_CMD_EXPORT_KEY: {
      uint32_t length = 0;
      const uint32_t r = Prov_ExportKey(get32(req + 4), rsp + 8, &length);
      put32(rsp + 4, length);
      put32(rsp + 2056, r);
      break;
    }
    case TZ_PROV_CMD_CREATE_KEY:
      put32(rsp + 4, Prov_CreateKey(get32(req + 4), get32(req + 8), get32(req + 12)));
      break;
    case TZ_PROV_CMD_DELETE_KEY:
      put32(rsp + 4, Prov_DeleteKey(get32(req + 4)));
      break;
    case TZ_PROV_CMD_SYM_INIT:
      put32(rsp + 4, Prov_Sym_Init(get32(req + 4), get32(req + 8), get32(req + 12), req + 16,
                                   get32(req + 80), get32(req + 84), get32(req + 88)));
      break;
    case TZ_PROV_CMD_SYM_UPDATE: {
      uint32_t produced = 0;
      const uint32_t r = Prov_Sym_Update(get32(req + 4), req + 8, get32(req + 2056),
                                         get32(req + 2060), rsp + 4, &produced);
      put32(rsp + 2052, produced);
      put32(rsp + 2056, r);
      break;
    }
    case TZ_PROV_CMD_SYM_END:
      put32(rsp + 4, Prov_Sym_End(get32(req + 4)));
      break;
    case TZ_PROV_CMD_HMAC_INIT:
      put32(rsp + 4, Prov_Hmac_Init(get32(req + 8)));
      break;
    case TZ_PROV_CMD_HMAC_UPDATE:
      put32(rsp + 4, Prov_Hmac_Update(get32(req + 4), get32(req + 8), req + 12, get32(req + 2060)));
      break;
    case TZ_PROV_CMD_HMAC_END: {
      uint32_t length = 0;
      const uint32_t r = Prov_Hmac_End(get32(req + 4), rsp + 4, &length);
      if (r == 0) put32(rsp + 2052, length);
      put32(rsp + 2056, r);
      break;
    }
    case TZ_PROV_CMD_RSA_ENCRYPT:
    case TZ_PROV_CMD_RSA_ENCRYPT_2: {
      // The first layout reads its plaintext over its own later words: the
      // padding, key-type and output-size words sit at fixed offsets
      // inside any plaintext longer than 20 bytes.
      const bool first = id == TZ_PROV_CMD_RSA_ENCRYPT;
      const uint32_t length = get32(req + 8);
      const uint32_t padding = get32(req + (first ? 32 : 257));
      const uint32_t key_type = get32(req + (first ? 36 : 261));
      const uint32_t out_size = get32(req + (first ? 40 : 265));
      uint32_t produced = 0;
      uint32_t r = 5;
      if (length > PROV_RSA_MAX_PLAIN || (request_len >= 12 && length <= request_len - 12)) {
        r = Prov_RSA_Encrypt(get32(req + 4), req + 12, length, padding, key_type, out_size, rsp + 8,
                             &produced);
      }
      put32(rsp + 4, produced);
      put32(rsp + 264, r);
      break;
    }
    case TZ_PROV_CMD_RSA_DECRYPT: {
      uint32_t produced = 0;
      const uint32_t r =
          Prov_RSA_Decrypt(get32(req + 4), req + 12, get32(req + 8), get32(req + 268),
                           get32(req + 272), get32(req + 276), rsp + 8, &produced);
      put32(rsp + 4, produced);
      put32(rsp + 253, r);
      break;
    }
    default:
      break;  // not a command of this app: the response stays untouched
  }
}

}  // extern "C"
