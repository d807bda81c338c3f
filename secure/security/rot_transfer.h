// Root-of-trust transfer: the device maker's configuration may name a second
// public key's hash and whether it becomes the root of the application
// processor's images, the modem's, or both. At start-up the hash and that
// selection are written once into dedicated fuse rows, then the two bits
// that make the new root active are blown.
#ifndef SECURE_SECURITY_ROT_TRANSFER_H_
#define SECURE_SECURITY_ROT_TRANSFER_H_

#include <stdint.h>

// The 33-byte record (the hash, then the selection byte: bit 0 APPS, bit 1
// MODEM) goes in 7-byte chunks to five consecutive raw rows from this one.
constexpr uint32_t TZBSP_ROT_FIRST_ROW = 0x706f8;
constexpr uint32_t TZBSP_ROT_ROWS = 5;
constexpr uint32_t TZBSP_ROT_HASH_SIZE = 32;

// One row to blow and verify; the fuse layer's status lands in status.
struct tzbsp_fuse_row_request {
  uint32_t row;  // raw window
  uint32_t low;
  uint32_t high;
  uint32_t status;
};

extern "C" {

// Called once at platform start-up: 0, or 1 when the transfer failed (the
// start-up goes on).
int tzbsp_rot_transfer_init(void);
int tzbsp_rot_transfer(const uint8_t* hash, uint32_t length, uint8_t apps, uint8_t modem);
// Blows the row and reads it back: 0 when every requested bit reads 1.
int tzbsp_fuse_write_verify(tzbsp_fuse_row_request* request);

}  // extern "C"

#endif  // SECURE_SECURITY_ROT_TRANSFER_H_
