// Crypto-engine pipe keys and inline-crypto-engine key slots. The kernel
// keeps no copy of any key: every buffer that held key material is wiped
// before it is freed, and key words reach the registers in a random order.
// Nothing here locks; callers are serialised by the kernel's request path.
#include "secure/crypto/ce_keys.h"

#include <string.h>

#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/security/keystore.h"

namespace {

constexpr char kPipeClient[] = "CE_Pipe";
constexpr uint32_t kPipeClientLength = 7;
constexpr uint32_t kKeystoreIndex = 7;
constexpr uint32_t kFlagRawKey = 0x2;
constexpr uint32_t kFlagDerive = 0x1;

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

void wipe_free(void* p, uint32_t n) {
  if (p == nullptr) return;
  tzbsp_memset_byte(p, 0, n);
  tzbsp_free(p);
}

bool is_ice(uint32_t engine) {
  return engine == TZBSP_KEY_ENGINE_ICE_UFS || engine == TZBSP_KEY_ENGINE_ICE_EMMC;
}

uint64_t ice_base(uint32_t engine) {
  return engine == TZBSP_KEY_ENGINE_ICE_UFS ? TZBSP_ICE_UFS_BASE : TZBSP_ICE_EMMC_BASE;
}

uint64_t ice_slot(uint32_t engine, uint32_t slot) {
  return ice_base(engine) + TZBSP_ICE_SLOT_STRIDE * slot;
}

void ice_open(uint32_t engine) {
  uint64_t ctl = ice_base(engine) + TZBSP_ICE_KEY_CONTROL;
  hwio_write32(ctl, (hwio_read32(ctl) & 0xe) | 0x10);
}

void ice_close(uint32_t engine) {
  uint64_t ctl = ice_base(engine) + TZBSP_ICE_KEY_CONTROL;
  hwio_write32(ctl, hwio_read32(ctl) & 0xe);
}

bool ice_status_ok(uint32_t engine, uint32_t slot) {
  uint32_t s = hwio_read32(ice_slot(engine, slot) + TZBSP_ICE_SLOT_STATUS);
  return ((s >> 16) & 0xff) == 0xff && (s & 0xff) == 0xff;
}

void ice_mark(uint32_t engine, uint32_t slot) {
  hwio_write32(ice_slot(engine, slot) + TZBSP_ICE_SLOT_KEY_WRITE, TZBSP_ICE_KEY_WRITE_MARK);
}

void ice_disable_open(uint32_t engine, uint32_t slot) {
  uint64_t cfg = ice_slot(engine, slot) + TZBSP_ICE_SLOT_CONFIG;
  hwio_write32(cfg, hwio_read32(cfg) & 0x7f300006);
}

// Bus vote of the pipe-key client for engines 0 and 1.
int pipe_vote(uint32_t engine, uint32_t level) {
  static const uint32_t kInstance[2] = {1, 2};
  if (tzbsp_bus_vote(kPipeClient, kPipeClientLength, kInstance[engine & 1], level, 0) != 0) {
    log_event(level != 0 ? 0x500 : 0x501);
    return 1;
  }
  return 0;
}

// Field size and register address of key kind k of a slot; 0 or the event.
uint32_t field_of(uint32_t engine, uint32_t slot, uint32_t kind, uint32_t* size, uint64_t* at) {
  if (kind > 2) return 0x502;
  *size = kind == 2 ? 128 : 32;
  if (engine == TZBSP_KEY_ENGINE_CE0) {
    static const uint64_t kBase[3] = {TZBSP_CE_PIPE_KEY_BASE, TZBSP_CE_PIPE_XTS_KEY_BASE,
                                      TZBSP_CE_PIPE_WIDE_KEY_BASE};
    *at = kBase[kind] + uint64_t{*size} * slot;
    return 0;
  }
  if (!is_ice(engine)) return 0x503;
  if (kind == 2) return 0x504;
  *at = ice_slot(engine, slot) + (kind == 0 ? TZBSP_ICE_SLOT_KEY_A : TZBSP_ICE_SLOT_KEY_B);
  return 0;
}

// The kind fields of the slot: random first, then the key; 0, -1 or -4.
int write_kinds(uint32_t engine, uint32_t slot, uint32_t mask, const uint8_t* key,
                uint32_t key_length) {
  for (uint32_t kind = 0; kind < 3; ++kind) {
    if ((mask & (1u << kind)) == 0) continue;
    uint32_t size = 0;
    uint64_t at = 0;
    if (uint32_t event = field_of(engine, slot, kind, &size, &at)) {
      log_event(event);
      log_event(0x50d);
      return -4;
    }
    uint8_t* noise = static_cast<uint8_t*>(tzbsp_malloc(size));
    if (noise == nullptr) {
      log_event(0x50a);
      log_event(0x50e);
      return -1;
    }
    bool got = tzbsp_prng_getdata(noise, size) == size;
    int rc = got ? tzbsp_ce_write_key_regs(at, size, noise, size) : -1;
    wipe_free(noise, size);
    if (!got) log_event(0x50b);
    if (rc != 0) {
      log_event(0x50e);
      return -1;
    }
    if (key == nullptr || key_length == 0) continue;
    if (key_length > 32) {
      log_event(0x511);
      return -1;
    }
    if (tzbsp_ce_write_key_regs(at, size, key, key_length) != 0) return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int tzbsp_ce_write_key_regs(uint64_t address, uint32_t field_size, const uint8_t* key,
                            uint32_t key_length) {
  uint32_t n = (field_size < key_length ? field_size : key_length) / 4;
  uint32_t field_words = field_size / 4;
  uint32_t* words = static_cast<uint32_t*>(tzbsp_malloc(4 * (n ? n : 1)));
  uint32_t* order = static_cast<uint32_t*>(tzbsp_malloc(4 * (n ? n : 1)));
  if (words == nullptr || order == nullptr) {
    wipe_free(words, 4 * (n ? n : 1));
    wipe_free(order, 4 * (n ? n : 1));
    log_event(0x518);
    return -1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    words[i] = uint32_t{key[4 * i]} | uint32_t{key[4 * i + 1]} << 8 |
               uint32_t{key[4 * i + 2]} << 16 | uint32_t{key[4 * i + 3]} << 24;
    order[i] = i;
  }
  int rc = 0;
  // Fisher-Yates over the word indices, one 15-bit random draw per step.
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t r[2];
    if (tzbsp_prng_getdata(r, 2) != 2) {
      log_event(0x519);
      rc = -1;
      break;
    }
    uint32_t m = n - i;
    uint32_t draw = (uint32_t{r[0]} << 8 | r[1]) & 0x7fff;
    uint32_t j = i + draw / (0x7fff / m + 1);
    uint32_t t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  if (rc == 0) {
    for (uint32_t i = 0; i < n; ++i) hwio_write32(address + 4 * order[i], words[order[i]]);
    for (uint32_t i = n; i < field_words; ++i) hwio_write32(address + 4 * i, 0);
  }
  wipe_free(words, 4 * (n ? n : 1));
  wipe_free(order, 4 * (n ? n : 1));
  hwio_barrier();
  return rc;
}

int tzbsp_ce_pipe_key_write(uint32_t engine, uint32_t slot, uint32_t mask, const uint8_t* key,
                            uint32_t key_length) {
  bool ice = is_ice(engine);
  if (ice ? slot >= TZBSP_ICE_SLOTS : (slot >= 8 || engine != TZBSP_KEY_ENGINE_CE0)) {
    log_event(0x50c);
    return -4;
  }
  if (!ice && pipe_vote(engine, 3) != 0) {
    log_event(0x50f);
    return -1;
  }
  if (ice) {
    ice_open(engine);
    ice_mark(engine, slot);
  }
  int rc = write_kinds(engine, slot, mask, key, key_length);
  if (ice) {
    bool ok = ice_status_ok(engine, slot);
    ice_mark(engine, slot);
    if (rc == 0 && !ok) {
      log_event(0x50c);
      rc = -1;
    }
    // The fields were overwritten: a slot that failed must not stay enabled
    // over them.
    if (rc != 0) ice_disable_open(engine, slot);
    ice_close(engine);
    if (rc == 0) {
      tzbsp_ice_slot_config(engine, slot, 1, 0, 0, 0);
      ice_open(engine);
      hwio_set32(ice_slot(engine, slot) + TZBSP_ICE_SLOT_CONFIG, 0x80000000u);
      ice_close(engine);
    }
  } else if (pipe_vote(engine, 0) != 0) {
    log_event(0x510);
    if (rc == 0) rc = -1;
  }
  hwio_barrier();
  return rc;
}

bool tzbsp_ce_key_slot_valid(uint32_t engine, uint32_t slot, uint32_t mask) {
  if (engine == TZBSP_KEY_ENGINE_CE0 && slot < 2) return false;
  if (engine == TZBSP_KEY_ENGINE_CE0 || engine == TZBSP_KEY_ENGINE_CE1) {
    if (mask >= 8) {
      log_event(0x507);
      return false;
    }
    if (mask == 0 || slot >= 8) {
      log_event(0x508);
      return false;
    }
    return true;
  }
  if (is_ice(engine)) {
    if (mask > 3) return false;
    if (mask == 0 || slot >= TZBSP_ICE_SLOTS) {
      log_event(0x508);
      return false;
    }
    return true;
  }
  log_event(0x508);
  return false;
}

int tzbsp_ce_pipe_user_key_derive(uint32_t engine, uint32_t slot, uint32_t mask, uint32_t flags,
                                  const uint8_t* blob) {
  if (blob == nullptr) return -16;
  // The raw-key path passes the same slot check as the keystore path, so
  // that the slots reserved to the kernel (engine 0, slots 0 and 1) stay
  // closed to trusted applications and the normal world.
  if (flags & kFlagRawKey) {
    if (!tzbsp_ce_key_slot_valid(engine, slot, mask)) {
      log_event(0x516);
      return -63;
    }
    return tzbsp_ce_pipe_key_write(engine, slot, mask, blob, 32);
  }
  uint8_t* copy = static_cast<uint8_t*>(tzbsp_malloc(64));
  uint8_t* key = static_cast<uint8_t*>(tzbsp_malloc(32));
  int rc = 0;
  if (copy == nullptr || key == nullptr) {
    log_event(0x514);
    rc = -80;
  } else {
    for (int i = 0; i < 64; ++i) copy[i] = blob[i];
    if (tzbsp_keystore_load() != 0) {
      log_event(0x515);
      rc = -68;
    } else if (!tzbsp_ce_key_slot_valid(engine, slot, mask)) {
      log_event(0x516);
      rc = -63;
    }
  }
  if (rc == 0) {
    bool clear = true;
    for (int i = 0; i < 32; ++i) clear = clear && copy[i] == 0xff;
    uint32_t length = 32;
    if (!clear) {
      uint32_t index = kKeystoreIndex;
      int ks = tzbsp_keystore_get_key(copy, copy + 32, &index, key, &length, 1);
      if (ks == TZBSP_KEYSTORE_NO_KEY) {
        clear = true;
      } else if (ks != 0) {
        log_event(0x517);
        rc = ks;
      }
    }
    if (rc == 0 && clear) {
      rc = tzbsp_ce_pipe_key_write(engine, slot, mask, nullptr, 0);
    } else if (rc == 0 && (flags & kFlagDerive)) {
      uint8_t* derived = static_cast<uint8_t*>(tzbsp_malloc(32));
      if (derived == nullptr) {
        log_event(0x514);
        rc = -80;
      } else if (tzbsp_kdf(key, length, reinterpret_cast<const uint8_t*>(TZBSP_CE_KEY_LABEL),
                           TZBSP_CE_KEY_LABEL_LENGTH, copy, 32, derived, length) != 0) {
        log_event(0x509);
        rc = -1;
      } else {
        rc = tzbsp_ce_pipe_key_write(engine, slot, mask, derived, length);
      }
      wipe_free(derived, 32);
    } else if (rc == 0) {
      rc = tzbsp_ce_pipe_key_write(engine, slot, mask, key, length);
    }
  }
  wipe_free(copy, 64);
  wipe_free(key, 32);
  return rc;
}

int tzbsp_ice_slot_disable(uint32_t slot, uint32_t engine) {
  if (slot >= TZBSP_ICE_SLOTS) return -4;
  if (!is_ice(engine)) return 0;
  ice_open(engine);
  ice_disable_open(engine, slot);
  ice_close(engine);
  return 0;
}

int tzbsp_ice_slot_config(uint32_t engine, uint32_t slot, uint32_t no_fields, uint32_t value,
                          uint32_t flag_bit2, uint32_t flag_bit1) {
  if (slot >= TZBSP_ICE_SLOTS || !is_ice(engine)) return -4;
  if ((no_fields & 0xff) != 0) value = flag_bit2 = flag_bit1 = 0;
  uint64_t cfg = ice_slot(engine, slot) + TZBSP_ICE_SLOT_CONFIG;
  ice_open(engine);
  hwio_write32(cfg, (hwio_read32(cfg) & 0x8f300006) | (value & 7) << 28);
  hwio_write32(cfg, (hwio_read32(cfg) & 0xf0300006) | 0x03000000);
  hwio_write32(cfg, (hwio_read32(cfg) & 0xff000006) | 0x00300000);
  hwio_write32(cfg, (hwio_read32(cfg) & 0xff300002) | (flag_bit2 ? 4 : 0));
  hwio_write32(cfg, (hwio_read32(cfg) & 0xff300004) | (flag_bit1 ? 2 : 0));
  ice_close(engine);
  return 0;
}

int tzbsp_ice_load_key(uint32_t slot, const uint8_t* key_a, const uint8_t* key_b) {
  const uint32_t e = TZBSP_KEY_ENGINE_ICE_UFS;
  if (slot < 2 || !tzbsp_ce_key_slot_valid(e, slot, 2) || key_a == nullptr || key_b == nullptr) {
    log_event(0x517);
    return -16;
  }
  uint64_t at = ice_slot(e, slot);
  ice_open(e);
  ice_mark(e, slot);
  int rc = tzbsp_ce_write_key_regs(at + TZBSP_ICE_SLOT_KEY_B, 32, key_b, 32);
  if (rc == 0) rc = tzbsp_ce_write_key_regs(at + TZBSP_ICE_SLOT_KEY_A, 32, key_a, 32);
  if (rc == 0 && !ice_status_ok(e, slot)) {
    log_event(0x517);
    rc = -1;
  }
  ice_mark(e, slot);
  if (rc == 0) {
    hwio_write32(at + TZBSP_ICE_SLOT_CONFIG, 0x80000000u | 2u << 28 | 0x03000000 | 0x00300000);
    hwio_barrier();
  } else {
    ice_disable_open(e, slot);
  }
  ice_close(e);
  return rc;
}

int tzbsp_ice_clear_key(uint32_t slot) {
  const uint32_t e = TZBSP_KEY_ENGINE_ICE_UFS;
  if (slot < 2 || !tzbsp_ce_key_slot_valid(e, slot, 2)) {
    log_event(0x517);
    return -16;
  }
  uint8_t noise[32];
  if (tzbsp_prng_getdata(noise, sizeof(noise)) != sizeof(noise)) {
    tzbsp_memset_byte(noise, 0, sizeof(noise));
    log_event(0x517);
    return -1;
  }
  uint64_t at = ice_slot(e, slot);
  ice_open(e);
  ice_mark(e, slot);
  int rc = tzbsp_ce_write_key_regs(at + TZBSP_ICE_SLOT_KEY_B, 32, noise, 32);
  if (rc == 0) rc = tzbsp_ce_write_key_regs(at + TZBSP_ICE_SLOT_KEY_A, 32, noise, 32);
  ice_mark(e, slot);
  ice_disable_open(e, slot);
  hwio_barrier();
  ice_close(e);
  tzbsp_memset_byte(noise, 0, sizeof(noise));
  return rc;
}

void tzbsp_ice_keys_init(uint32_t engines) {
  static const uint32_t kEngines[2] = {TZBSP_KEY_ENGINE_ICE_UFS, TZBSP_KEY_ENGINE_ICE_EMMC};
  for (uint32_t i = 0; i < 2; ++i) {
    if ((engines & (1u << i)) == 0) continue;
    const uint32_t e = kEngines[i];
    ice_open(e);
    uint8_t noise[32];
    // A short read still overwrites the keys with what came (and zeros).
    tzbsp_memset_byte(noise, 0, sizeof(noise));
    if (tzbsp_prng_getdata(noise, sizeof(noise)) != sizeof(noise)) log_event(0x519);
    for (uint32_t slot = 0; slot < TZBSP_ICE_SLOTS; ++slot) {
      uint64_t at = ice_slot(e, slot);
      ice_mark(e, slot);
      for (uint32_t w = 0; w < 8; ++w) {
        uint32_t v = uint32_t{noise[4 * w]} | uint32_t{noise[4 * w + 1]} << 8 |
                     uint32_t{noise[4 * w + 2]} << 16 | uint32_t{noise[4 * w + 3]} << 24;
        hwio_write32(at + TZBSP_ICE_SLOT_KEY_A + 4 * w, v);
        hwio_write32(at + TZBSP_ICE_SLOT_KEY_B + 4 * w, v);
      }
      ice_disable_open(e, slot);
      if (!ice_status_ok(e, slot)) log_event(0x517);
    }
    tzbsp_memset_byte(noise, 0, sizeof(noise));
    ice_close(e);
  }
}

// The slot calls' status is the SMC's answer, in result word 0 as well: a
// refused slot must not look configured to the normal world.
int tzbsp_ice_slot_config_smc(uint64_t request, uint64_t length, uint64_t* results) {
  const void* at = length >= 12 ? phys_ptr(request, 12) : nullptr;
  int rc = -1;
  if (at != nullptr) {
    uint32_t w[3];
    memcpy(w, at, sizeof(w));
    rc = tzbsp_ice_slot_config(w[0], w[1], w[2] & 0xff, (w[2] >> 8) & 0xff, (w[2] >> 16) & 1,
                               (w[2] >> 24) & 1);
  }
  if (results != nullptr) results[0] = static_cast<uint64_t>(static_cast<int64_t>(rc));
  return rc;
}

int tzbsp_ice_slot_disable_smc(uint64_t slot, uint64_t engine, uint64_t* results) {
  int rc = tzbsp_ice_slot_disable(static_cast<uint32_t>(slot), static_cast<uint32_t>(engine));
  if (results != nullptr) results[0] = static_cast<uint64_t>(static_cast<int64_t>(rc));
  return rc;
}

void* tzbsp_ice_isr(void* context) {
  uint32_t ctx = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  uint32_t e = (ctx & 1) ? TZBSP_KEY_ENGINE_ICE_UFS : TZBSP_KEY_ENGINE_ICE_EMMC;
  uint64_t b = ice_base(e);
  uint32_t status = hwio_read32(b + TZBSP_ICE_SLOT_STATUS);
  const uint32_t report[] = {
      e,
      (status >> 16) & 0xff,
      status & 0xff,
      hwio_read32(b + TZBSP_ICE_SLOT_CONFIG) & 0xff300006,
      hwio_read32(b + TZBSP_ICE_INT_A) & 0xc0000003,
      hwio_read32(b + TZBSP_ICE_INT_B) & 0xc0000003,
      hwio_read32(b + TZBSP_ICE_KEY_CONTROL) & 0x1e,
  };
  for (uint32_t v : report) log_event(v);
  tzbsp_ice_keys_init(ctx & 3);
  tzbsp_err_fatal(TZBSP_ICE_FATAL_CODE);
}

void* tzbsp_ice_isr_record(bool emmc) { return reinterpret_cast<void*>(uintptr_t{emmc ? 2u : 1u}); }

}  // extern "C"
