// Sealed app data: one running app hands another a blob that only the named
// receiver can open, that tells the receiver who sealed it, and that opens
// once. The blob is the data encrypted (AES-128 in counter mode) under the
// receiver's sealing key and authenticated (HMAC-SHA-256) with its MAC key,
// both made fresh for each app instance; a per-pair counter in kernel memory
// numbers the blobs so that a replayed or older one is refused.
//
// Blob layout (data length n, 120 bytes more than the data):
//   0   32  sealer's name, zero-terminated
//   32  32  receiver's name, zero-terminated
//   64  16  initial counter block (random)
//   80  8   the pair's seal count, little-endian
//   88  n   the encrypted data
//   88+n 32 HMAC-SHA-256 over bytes [0, 88 + n)
//
// Results are 0 or one of the 0xFF000Fxx codes below, each logged.
#ifndef SECURE_APPS_APP_SEAL_H_
#define SECURE_APPS_APP_SEAL_H_

#include <stdint.h>

constexpr uint32_t TZBSP_SEAL_OVERHEAD = 120;
constexpr uint32_t TZBSP_SEAL_COUNTERS = 20;

enum : uint32_t {
  TZBSP_SEAL_E_NAME_TOO_LONG = 0xFF000FE9,
  TZBSP_SEAL_E_NO_MAC_MEMORY = 0xFF000FEA,
  TZBSP_SEAL_E_BLOB_TOO_SHORT = 0xFF000FEB,
  TZBSP_SEAL_E_DATA_TOO_LONG = 0xFF000FEC,
  TZBSP_SEAL_E_NO_BUFFER = 0xFF000FED,
  TZBSP_SEAL_E_COUNTER_EXHAUSTED = 0xFF000FEE,
  TZBSP_SEAL_E_REPLAY = 0xFF000FEF,
  TZBSP_SEAL_E_MAC_MISMATCH = 0xFF000FF0,
  TZBSP_SEAL_E_NO_COUNTER = 0xFF000FF1,
  TZBSP_SEAL_E_NOT_RECEIVER = 0xFF000FF2,
  TZBSP_SEAL_E_BAD_SENDER = 0xFF000FF3,
  TZBSP_SEAL_E_RANDOM = 0xFF000FF4,
  TZBSP_SEAL_E_MAC = 0xFF000FF5,
  TZBSP_SEAL_E_CIPHER = 0xFF000FF6,
  TZBSP_SEAL_E_CIPHER_PARAM = 0xFF000FF7,
  TZBSP_SEAL_E_CIPHER_INIT = 0xFF000FF8,
  TZBSP_SEAL_E_TABLE_FULL = 0xFF000FF9,
  TZBSP_SEAL_E_NO_RECEIVER_CTX = 0xFF000FFB,
  TZBSP_SEAL_E_BAD_RECEIVER = 0xFF000FFC,
  TZBSP_SEAL_E_OUTPUT_SMALL = 0xFF000FFD,
  TZBSP_SEAL_E_NO_DATA = 0xFF000FFE,
};

// One counter entry: the low 16 bits of both app ids (0 and 0 when free),
// the blobs sealed for the pair and the highest number the receiver opened.
struct tzbsp_seal_counter {
  uint32_t sealer;
  uint32_t target;
  uint32_t sealed;
  uint32_t accepted;
};

extern "C" {

// Seals data for the app named `receiver` on behalf of the running app;
// *out_length receives length + 120.
uint32_t tzbsp_app_seal_data(const char* receiver, const uint8_t* data, uint32_t length,
                             uint8_t* out, uint32_t capacity, uint32_t* out_length);
// Opens a blob sealed for the running app: the data into out, its length
// into *out_length and the sealer's name (32 bytes) into sender.
uint32_t tzbsp_app_unseal_data(char* sender, const uint8_t* blob, uint32_t length, uint8_t* out,
                               uint32_t capacity, uint32_t* out_length);
// Forgets every counter that names the app (unload or abort).
void tzbsp_seal_counters_clear(uint32_t app_id);

// The counter table, for tests and the fresh start of the host kernel.
tzbsp_seal_counter* tzbsp_seal_counter_table(void);

}  // extern "C"

#endif  // SECURE_APPS_APP_SEAL_H_
