// Anti-rollback version counters of trusted applications: 64-bit values an
// application names with a 32-byte identifier, one counter per application
// (its owner identifier) and identifier. All counters live in one table that
// the kernel keeps in memory after the first load and stores in the normal
// world's file system as "tz_counter" (backup "tz_counter.bak"), encrypted
// with AES-256-CBC under a fresh IV and MACed with HMAC-SHA256. Unless the
// device maker switches it off, the table is bound to a counter in sector 3
// of the kernel's RPMB partition 0, so that an older copy of the file is
// recognised and refused.
//
// The counter file (L = n + 48 bytes): the table (n bytes) encrypted, the
// IV, and the MAC over both. The table: "PTBL", the entry count, the table
// counter, 16 zero bytes, then 64-byte entries {8-byte owner, 32-byte
// identifier, u64 value, 16 zero bytes}.
//
// Results of the counter calls: 0 success; 1 failure; 3 not found (also the
// state after a failed store); 13 exists or already set; 15 out of memory;
// 16 bad argument; 20 invalid RPMB block; 23 table full; 24 RPMB failure or
// no table; 41 the counter file could not be opened or is empty.
#ifndef SECURE_SECURITY_VERSION_COUNTER_H_
#define SECURE_SECURITY_VERSION_COUNTER_H_

#include <stddef.h>
#include <stdint.h>

enum : int {
  TZBSP_VC_OK = 0,
  TZBSP_VC_FAILED = 1,
  TZBSP_VC_NOT_FOUND = 3,
  TZBSP_VC_EXISTS = 13,
  TZBSP_VC_NO_MEMORY = 15,
  TZBSP_VC_BAD_ARG = 16,
  TZBSP_VC_BAD_BLOCK = 20,
  TZBSP_VC_FULL = 23,
  TZBSP_VC_RPMB = 24,
  TZBSP_VC_NO_FILE = 41,
};

constexpr uint32_t TZBSP_VC_MAGIC = 0x4C425450;  // "PTBL"
constexpr uint32_t TZBSP_VC_HEADER = 32;
constexpr uint32_t TZBSP_VC_ENTRY = 64;
constexpr uint32_t TZBSP_VC_ID = 32;
// IV and MAC behind the encrypted table.
constexpr uint32_t TZBSP_VC_TRAILER = 48;
// The RPMB block: sector 3 of the kernel's partition 0 (4 sectors).
constexpr uint32_t TZBSP_VC_RPMB_SECTOR = 3;

extern "C" {

// System calls (the gate has checked the caller's buffers).
// -0x53: the counter directory, once per boot: a path of 2 to 128 bytes
// with its terminator, starting and ending with "/".
int tzbsp_version_counter_set_dir(const char* path, uint32_t length);
// -0x38 .. -0x3b: the caller's counter of identifier id (32 bytes).
int tzbsp_version_counter_create(const uint8_t* id, uint64_t value);
int tzbsp_version_counter_get(const uint8_t* id, uint64_t* value);
int tzbsp_version_counter_increment(const uint8_t* id);
int tzbsp_version_counter_delete(const uint8_t* id);
// -0x60: the counter of the RPMB block (0 without RPMB).
int tzbsp_version_counter_get_rpmb(uint64_t* value);

// Building blocks. The load runs once per boot (at the first counter call)
// and then answers the state word. Crypt and MAC work on a file image of
// length bytes in place: crypt ciphers its first length - 48 bytes under
// the IV behind them (a fresh one when encrypting); the MAC is computed
// into, or checked against, its last 32 bytes.
int tzbsp_version_counter_load(void);
int tzbsp_version_counter_derive_keys(void);
int tzbsp_version_counter_crypt(uint8_t* image, uint32_t length, int decrypt);
int tzbsp_version_counter_mac(uint8_t* image, uint32_t length, int check);

// Boot state: no paths, nothing loaded, RPMB undecided (with a fresh heap).
void tzbsp_version_counter_reset(void);
// The same on the heap in use: what the module holds is zeroed and freed.
void tzbsp_version_counter_release(void);
// Test access: the three paths (null while unset) and the table in memory.
const char* tzbsp_version_counter_path(int which);
const uint8_t* tzbsp_version_counter_table(uint32_t* length);

}  // extern "C"

#endif  // SECURE_SECURITY_VERSION_COUNTER_H_
