// Storage-encryption keys: the crypto engine's pipe-key registers and the key
// slots of the two inline crypto engines (UFS and eMMC). Only the secure
// kernel writes them; slots that must not hold a usable key are overwritten
// with random data, and an inline-crypto-engine error wipes every slot and
// stops the system.
#ifndef SECURE_CRYPTO_CE_KEYS_H_
#define SECURE_CRYPTO_CE_KEYS_H_

#include <stdint.h>

// Key engines.
constexpr uint32_t TZBSP_KEY_ENGINE_CE0 = 0;
constexpr uint32_t TZBSP_KEY_ENGINE_CE1 = 1;
constexpr uint32_t TZBSP_KEY_ENGINE_ICE_UFS = 10;
constexpr uint32_t TZBSP_KEY_ENGINE_ICE_EMMC = 20;

// Crypto-engine pipe-key fields (engine 0), per slot.
constexpr uint64_t TZBSP_CE_PIPE_KEY_BASE = 0x0067e000;       // 32 bytes per slot
constexpr uint64_t TZBSP_CE_PIPE_XTS_KEY_BASE = 0x0067e200;   // 32 bytes per slot
constexpr uint64_t TZBSP_CE_PIPE_WIDE_KEY_BASE = 0x0067e800;  // 128 bytes per slot

// Inline crypto engine blocks and their registers.
constexpr uint64_t TZBSP_ICE_UFS_BASE = 0x00632000;
constexpr uint64_t TZBSP_ICE_EMMC_BASE = 0x07445000;
constexpr uint64_t TZBSP_ICE_SLOT_STRIDE = 0x80;
constexpr uint64_t TZBSP_ICE_SLOT_KEY_B = 0x00;
constexpr uint64_t TZBSP_ICE_SLOT_KEY_A = 0x20;
constexpr uint64_t TZBSP_ICE_SLOT_STATUS = 0x40;
constexpr uint64_t TZBSP_ICE_SLOT_KEY_WRITE = 0x44;
constexpr uint64_t TZBSP_ICE_SLOT_CONFIG = 0x60;
constexpr uint64_t TZBSP_ICE_INT_A = 0x50;
constexpr uint64_t TZBSP_ICE_INT_B = 0x54;
constexpr uint64_t TZBSP_ICE_KEY_CONTROL = 0x5c;
constexpr uint32_t TZBSP_ICE_KEY_WRITE_MARK = 0x00ff00ff;
constexpr uint32_t TZBSP_ICE_SLOTS = 32;

// The label of the derived storage key.
constexpr char TZBSP_CE_KEY_LABEL[] = "CK AJ Agtj:Yyaw novn nsfbrxhacw";
constexpr uint32_t TZBSP_CE_KEY_LABEL_LENGTH = 31;

// Fatal code of an inline-crypto-engine error.
constexpr uint32_t TZBSP_ICE_FATAL_CODE = 46;

// The 80-byte request of SMC 0x32000504.
struct tzbsp_ce_user_key_req {
  uint32_t engine;
  uint32_t slot;
  uint32_t mask;
  uint32_t flags;  // bit 1: the blob's first 32 bytes are the key; bit 0: derive
  uint8_t blob[64];
};
static_assert(sizeof(tzbsp_ce_user_key_req) == 80, "user-key requests are 80 bytes");

extern "C" {

// Writes the key words of a field in random order; 0 or -1.
int tzbsp_ce_write_key_regs(uint64_t address, uint32_t field_size, const uint8_t* key,
                            uint32_t key_length);
// Overwrites the fields of the kinds in mask with random data, then writes
// the key into them (no key: random only); 0, -1 or -4.
int tzbsp_ce_pipe_key_write(uint32_t engine, uint32_t slot, uint32_t mask, const uint8_t* key,
                            uint32_t key_length);
// Whether an engine, slot and key-kind mask may take a user key.
bool tzbsp_ce_key_slot_valid(uint32_t engine, uint32_t slot, uint32_t mask);
// A trusted application's key for a slot: raw, from the keystore or derived
// from it; 0 or negative.
int tzbsp_ce_pipe_user_key_derive(uint32_t engine, uint32_t slot, uint32_t mask, uint32_t flags,
                                  const uint8_t* blob);

int tzbsp_ice_slot_disable(uint32_t slot, uint32_t engine);
int tzbsp_ice_slot_config(uint32_t engine, uint32_t slot, uint32_t no_fields, uint32_t value,
                          uint32_t flag_bit2, uint32_t flag_bit1);
int tzbsp_ice_load_key(uint32_t slot, const uint8_t* key_a, const uint8_t* key_b);
int tzbsp_ice_clear_key(uint32_t slot);
// Start-up and wipe: every slot of the engines in mask (bit 0 UFS, bit 1
// eMMC) gets random key parts and is disabled.
void tzbsp_ice_keys_init(uint32_t engines);
// SMC forms (the dispatcher has checked the buffers): 0x32001501 takes a
// 12-byte slot-configuration request {engine, slot, packed flags} (-1 when
// shorter); 0x32001502 a slot and an engine to disable. Both answer the slot
// call's status, also in result word 0.
int tzbsp_ice_slot_config_smc(uint64_t request, uint64_t length, uint64_t* results);
int tzbsp_ice_slot_disable_smc(uint64_t slot, uint64_t engine, uint64_t* results);
// The ICE error interrupt (context 1 UFS, 2 eMMC): report, wipe, fatal stop.
void* tzbsp_ice_isr(void* context);
// The context word the ICE interrupt of the UFS (false) or eMMC (true) block
// is registered with.
void* tzbsp_ice_isr_record(bool emmc);

}  // extern "C"

#endif  // SECURE_CRYPTO_CE_KEYS_H_
