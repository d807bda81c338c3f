// A small named blob cache in kernel memory: four slots in which an
// application leaves up to 256 bytes under a name of 1 to 7 characters, and
// from which any application reads them back together with the name of the
// application that stored them. A name stored again overwrites its slot,
// whoever stored it; with every slot in use the oldest is evicted. Nothing
// is kept across a boot.
#ifndef SECURE_SECURITY_BLOB_CACHE_H_
#define SECURE_SECURITY_BLOB_CACHE_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t TZBSP_BLOB_SLOTS = 4;
constexpr uint32_t TZBSP_BLOB_NAME = 9;    // up to 7 characters and a terminator
constexpr uint32_t TZBSP_BLOB_OWNER = 33;  // the storing app's name
constexpr uint32_t TZBSP_BLOB_DATA = 256;

struct tzbsp_blob_slot {
  char name[TZBSP_BLOB_NAME];
  char owner[TZBSP_BLOB_OWNER];
  uint8_t data[TZBSP_BLOB_DATA];
  uint32_t length;
  uint32_t sequence;
};

extern "C" {

// System call -0x72: 0; -16 bad arguments; -1 copy failure.
int tzbsp_blob_store(const uint8_t* data, uint32_t length, const char* name, uint32_t name_length);
// System call -0x73: *length is the capacity of out on entry and the
// stored length on success. 0; -16 bad arguments; -19 no such name; -114
// out too small; -1 copy failure (also when the owner name does not fit).
int tzbsp_blob_load(uint8_t* out, uint32_t* length, const char* name, uint32_t name_length,
                    char* owner, uint32_t owner_size);

// Boot state: every slot free.
void tzbsp_blob_reset(void);
// Test access.
const tzbsp_blob_slot* tzbsp_blob_slots(void);

}  // extern "C"

#endif  // SECURE_SECURITY_BLOB_CACHE_H_
