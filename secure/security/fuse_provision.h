// Fuse provisioning at start-up: the boot chain may leave a signed-by-digest
// provisioning image in a 4 KB area; the kernel blows the fuse rows it lists
// (settings, keys, and rows filled with random data made on the device),
// wipes the area and resets the device so the new fuses take effect. A
// malformed image stops the device for a watchdog reset with a marker left
// for the boot chain.
#ifndef SECURE_SECURITY_FUSE_PROVISION_H_
#define SECURE_SECURITY_FUSE_PROVISION_H_

#include <stdint.h>

// Image layout (little-endian, read byte by byte).
constexpr uint32_t TZBSP_FUSE_PROV_MAGIC0 = 0x3b7251ca;
constexpr uint32_t TZBSP_FUSE_PROV_MAGIC1 = 0x2a126f29;
constexpr uint32_t TZBSP_FUSE_PROV_VERSION = 2;
constexpr uint32_t TZBSP_FUSE_PROV_AREA_SIZE = 4096;
constexpr uint32_t TZBSP_FUSE_PROV_MIN_LENGTH = 48;
constexpr uint32_t TZBSP_FUSE_PROV_MIN_HEADER = 32;  // exactly this: no sections
constexpr uint32_t TZBSP_FUSE_PROV_MAX_SECTIONS = 32;
constexpr uint32_t TZBSP_FUSE_PROV_TABLE = 0x30;        // {u32 offset, u16 type, u16}
constexpr uint32_t TZBSP_FUSE_PROV_ENTRIES = 0x1c;      // within a section
constexpr uint32_t TZBSP_FUSE_PROV_MAX_ENTRIES = 1024;  // per section
constexpr uint32_t TZBSP_FUSE_PROV_ENTRY_SIZE = 20;     // class, row, low, high, skip
constexpr uint32_t TZBSP_FUSE_PROV_RANDOM_ROWS = 5;     // 40 random bytes, two words a row
constexpr uint16_t TZBSP_FUSE_PROV_SECTION_MAIN = 0;
constexpr uint16_t TZBSP_FUSE_PROV_SECTION_FIRST = 1;
// The boot chain's marker after a refused image.
constexpr uint32_t TZBSP_FUSE_PROV_MARKER0 = 0xe47b337d;
constexpr uint32_t TZBSP_FUSE_PROV_MARKER1 = 0xce14091a;

// Results of a provisioning run.
enum : uint32_t {
  TZBSP_FUSE_PROV_OK = 0,
  TZBSP_FUSE_PROV_BAD_AREA = 2,
  TZBSP_FUSE_PROV_NO_IMAGE = 4,  // wrong magic, reported as 0
  TZBSP_FUSE_PROV_BAD_VERSION = 5,
  TZBSP_FUSE_PROV_BAD_LAYOUT = 6,  // header length or section
  TZBSP_FUSE_PROV_READ_FAILED = 7,
  TZBSP_FUSE_PROV_BAD_KIND = 8,
  TZBSP_FUSE_PROV_BAD_DIGEST = 9,
  TZBSP_FUSE_PROV_HASH_FAILED = 10,
  TZBSP_FUSE_PROV_CLOSED = 11,
  TZBSP_FUSE_PROV_WRITE_FAILED = 12,
  TZBSP_FUSE_PROV_RANDOM_DONE = 13,
  TZBSP_FUSE_PROV_NO_RANDOM = 14,
  TZBSP_FUSE_PROV_RANDOM_ROW_USED = 15,
  TZBSP_FUSE_PROV_RANDOM_MARKERS = 16,
  TZBSP_FUSE_PROV_NO_SECTIONS = 17,
  TZBSP_FUSE_PROV_TOO_MANY_SECTIONS = 19,
  TZBSP_FUSE_PROV_DIGEST_OUTSIDE = 20,
};

extern "C" {

// Run once by the platform's final start-up step: provisions from the
// boot chain's area, wipes it, and returns only when the device needs no
// reset.
void tzbsp_fuse_provision_init(void);
// One provisioning run over an image of length bytes: a result above.
uint32_t tzbsp_fuse_provision(uint8_t* area, uint32_t length);
// Blows the entries of the pass's classes (clearing their bit words).
uint32_t tzbsp_fuse_blow_pass(uint32_t pass, uint8_t* entries, uint32_t count);
// Fills the class-2 rows from 40 bytes of the random generator.
uint32_t tzbsp_fuse_blow_random(uint8_t* entries, uint32_t count);
bool tzbsp_fuse_class_in_pass(uint32_t pass, uint32_t fuse_class);
// Whether a row was blown since the last provisioning run began.
bool tzbsp_fuse_provision_blew(void);

}  // extern "C"

#endif  // SECURE_SECURITY_FUSE_PROVISION_H_
