// The crypto engine as a device model: one body, freestanding, behind the
// host's register-model bus and the QEMU board alike, fed through its BAM's
// pipes (bam_dma_device.h). Offsets are relative to the engine's register
// block (0x0067A000); the block spans the go, hardware-key go and key
// registers up to 0x0067D05C.
//
// Register writes arrive as command elements; writing a go register arms the
// engine for the segment size it holds, and the engine runs once that many
// bytes came in: it hashes (SHA-1, SHA-256), computes an AES-CMAC, or ciphers
// (AES-128/256 in ECB, CBC, CTR, XTS and CCM, Triple DES in ECB and CBC) and
// sends the segment back out (after it, on the last CCM encryption piece,
// the MAC in a 64-byte line) and, when the go data has bit 2, the 128-byte
// results dump. A cipher pass whose authentication word names a hash also
// hashes its segment (the input, or the output with bit 14); bit 6 of that
// word (HMAC) changes nothing here, as the crypto API builds HMAC from plain
// hashes. A failed CCM authentication sets status bit 31. The version is
// settable; on version 5.0 only counter mask 0 exists.
//
// Register conventions of this engine: key and IV/counter registers hold
// their bytes as big-endian words; the authentication IV registers hold the
// hash state words byte-reversed (a register's little-endian bytes are the
// digest's bytes), and so do the CMAC and CCM chaining values.
#ifndef PLATFORM_DEVICES_CE_DEVICE_H_
#define PLATFORM_DEVICES_CE_DEVICE_H_

#include <stdint.h>

constexpr uint64_t kCeDeviceBase = 0x0067A000;
constexpr uint64_t kCeDeviceSize = 0x4000;
constexpr uint64_t kCeDeviceBamBase = 0x00644000;
constexpr uint32_t kCeDeviceBamPipes = 8;
constexpr uint64_t kCeDeviceBamSize = 0x13000 + 0x1000 * kCeDeviceBamPipes;
// The largest segment the engine takes (one piece of 32704 bytes spread over
// whole 64-byte lines, and a CCM MAC).
constexpr uint32_t kCeDeviceSegmentMax = 0x8100;

struct ce_device {
  uint32_t regs[kCeDeviceSize / 4];
  uint32_t version;
  uint8_t hw_keys[2][32];
  int32_t go_key;  // hardware key the go register chose, or -1
  bool armed;
  bool dump;
  uint32_t needed;
  uint32_t have;
  uint8_t segment[kCeDeviceSegmentMax];
  // Output: the segment's bytes from out_pos up to out_end, then extra.
  uint32_t out_pos;
  uint32_t out_end;
  uint8_t extra[192];
  uint32_t extra_pos;
  uint32_t extra_end;
  uint32_t operations;
  uint32_t misaligned;  // input descriptors that broke the version 5.0 rule
};

extern "C" {

// Power-on: version 5.1, the built-in hardware keys, nothing armed.
void ce_device_reset(ce_device* dev);
uint32_t ce_device_read(const ce_device* dev, uint64_t offset);
void ce_device_write(ce_device* dev, uint64_t offset, uint32_t value);
// A command element from the BAM: write data under mask to the register at
// the 24-bit bus address (command 0); others are ignored.
void ce_device_command(ce_device* dev, uint32_t reg, uint32_t command, uint32_t data,
                       uint32_t mask);
// Bytes of a data descriptor into the engine.
void ce_device_input(ce_device* dev, const uint8_t* data, uint32_t size);
// Moves up to max output bytes to dst; the number moved.
uint32_t ce_device_output(ce_device* dev, uint8_t* dst, uint32_t max);

// The engine's AES and Triple DES blocks (exposed for their own test).
void ce_device_aes_encrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16],
                           uint8_t out[16]);
void ce_device_aes_decrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16],
                           uint8_t out[16]);
void ce_device_des3_block(const uint8_t key[24], bool encrypt, const uint8_t in[8], uint8_t out[8]);

}  // extern "C"

#endif  // PLATFORM_DEVICES_CE_DEVICE_H_
