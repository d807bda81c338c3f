// The device values image authentication binds to, read from the FUSEROM
// block on every call: one secure-boot configuration word per image class,
// the root-of-trust flags, the fused key hashes, the chip and serial ids and
// the SoC version register. The caller maps the fuse register regions.
#include <string.h>

#include "secure/kernel/hwio.h"
#include "secure/kernel/target_layout.h"
#include "secure/security/secboot.h"

namespace {

// Bits of a class word. Bit 4 takes the root hash from fuses instead of the built-in table, bit 6
// selects the serial number, and bit 8 replaces the fixed low half of the hardware id.
constexpr uint32_t SECBOOT_CLASS_FUSED_KEY = 1u << 4;
constexpr uint32_t SECBOOT_CLASS_USE_SERIAL = 1u << 6;
constexpr uint32_t SECBOOT_CLASS_FUSED_HW_ID = 1u << 8;

// Class 1 reads the word at base + 4. There is no range check here, so callers run class_ok first.
uint32_t class_word(uint32_t image_class) {
  return hwio_read32(tzbsp_layout::kSecbootClassBase + 4 * image_class);
}

bool class_ok(uint32_t image_class) { return image_class >= 1 && image_class <= SECBOOT_MAX_CLASS; }

// Copies whole 32-bit words, so len must be a multiple of 4 or the last memcpy runs past out +
// len.
void read_bytes(uint64_t pa, uint8_t* out, uint32_t len) {
  for (uint32_t i = 0; i < len; i += 4) {
    uint32_t w = hwio_read32(pa + i);
    memcpy(out + i, &w, 4);
  }
}

}  // namespace

extern "C" {

// The initializer is positional: the functions must stay in the member order of secboot_hw_ops.
uint32_t secboot_hw_get_ops(secboot_hw_ops* ops) {
  if (ops == nullptr) return SECBOOT_BAD_ARGUMENT;
  *ops = {tzbsp_secboot_auth_enabled,   secboot_hw_get_root_of_trust,
          secboot_hw_get_hw_id,         secboot_hw_get_auth_use_serial_num,
          secboot_hw_get_serial_num,    secboot_hw_get_rot_config,
          secboot_hw_get_soc_hw_version};
  return 0;
}

uint32_t tzbsp_secboot_auth_enabled(uint32_t image_class, uint32_t* enabled) {
  if (!class_ok(image_class) || enabled == nullptr) return SECBOOT_BAD_ARGUMENT;
  *enabled = (class_word(image_class) >> 5) & 1;
  // Classes 2 and 3 have a second source: if their own bit 5 is clear, bit 10 of the shared word
  // decides.
  if (*enabled == 0 && (image_class == 2 || image_class == 3)) {
    *enabled = (hwio_read32(tzbsp_layout::kSecbootSharedAuth) >> 10) & 1;
  }
  return 0;
}

uint32_t secboot_hw_get_rot_config(uint32_t image_class, uint32_t* ignore, uint32_t* second_root,
                                   uint32_t* serial_bound) {
  if (!class_ok(image_class) || ignore == nullptr || second_root == nullptr ||
      serial_bound == nullptr) {
    return SECBOOT_BAD_ARGUMENT;
  }
  *ignore = 1;
  *second_root = 0;
  *serial_bound = 0;
  // Without a fused key the defaults stand: ignore is 1 and the other two are 0.
  if ((class_word(image_class) & SECBOOT_CLASS_FUSED_KEY) == 0) return 0;
  uint32_t flags = hwio_read32(tzbsp_layout::kSecbootRotFlags);
  *ignore = (flags >> 20) & 1;
  if (*ignore == 0) {
    *second_root = hwio_read32(tzbsp_layout::kSecbootSecondRoot) & 1;
    *serial_bound = (flags >> 21) & 1;
  }
  return 0;
}

uint32_t secboot_hw_get_root_of_trust(uint32_t image_class, uint8_t* root) {
  if (!class_ok(image_class) || root == nullptr) return SECBOOT_BAD_ARGUMENT;
  uint32_t word = class_word(image_class);
  // The low four bits then index the root table: word 0x22 has bit 4 clear and picks entry 2.
  if ((word & SECBOOT_CLASS_FUSED_KEY) == 0) {
    uint32_t index = word & 0xf;
    if (index >= SECBOOT_ROOT_TABLE_SIZE) return SECBOOT_BAD_IMAGE_KEY;
    memcpy(root, g_secboot_root_table[index], 32);
    return 0;
  }
  uint32_t ignore, second, bound;
  // The status can be dropped: the class was checked above and the pointers are to locals, so the
  // call has no failing path.
  secboot_hw_get_rot_config(image_class, &ignore, &second, &bound);
  if (ignore == 0 && second == 1) {
    read_bytes(tzbsp_layout::kSecbootKeyHash2, root, 32);
    // The root has already been written at this point, so a caller must go by the status and not
    // by the buffer. The write-back clears bit 0 and the bits above 13.
    uint32_t ctl = hwio_read32(tzbsp_layout::kSecbootFuseCtl);
    if (ctl & 1) {
      hwio_write32(tzbsp_layout::kSecbootFuseCtl, ctl & 0x3ffe);
      return SECBOOT_UNSUPPORTED_ALG;
    }
    return 0;
  }
  read_bytes(tzbsp_layout::kSecbootKeyHash1, root, 32);
  return 0;
}

// Joins the chip id, as the upper 32 bits, with a low half chosen by the class word. Chip id
// 0x0009a0e1 with bit 8 clear gives 0x0009a0e100010000.
uint32_t secboot_hw_get_hw_id(uint32_t image_class, const uint8_t* root, uint64_t* hw_id) {
  if (!class_ok(image_class) || root == nullptr || hw_id == nullptr) return SECBOOT_BAD_ARGUMENT;
  uint32_t word = class_word(image_class);
  uint64_t high = hwio_read32(tzbsp_layout::kSecbootChipId) & 0x0fffffffu;
  uint32_t low;
  if ((word & SECBOOT_CLASS_FUSED_HW_ID) == 0) {
    // The order matters: an image under root table entry 0 gets the OEM id even when the class
    // word asks for the serial number.
    low = 0x00010000;
  } else if (memcmp(root, g_secboot_root_table[0], 32) == 0) {
    low = hwio_read32(tzbsp_layout::kSecbootOemId);
  } else if (word & SECBOOT_CLASS_USE_SERIAL) {
    low = hwio_read32(tzbsp_layout::kSecbootSerial);
  } else {
    low = hwio_read32(tzbsp_layout::kSecbootOemId);
  }
  *hw_id = (high << 32) | low;
  return 0;
}

uint32_t secboot_hw_get_auth_use_serial_num(uint32_t image_class, uint32_t* use) {
  if (!class_ok(image_class) || use == nullptr) return SECBOOT_BAD_ARGUMENT;
  *use = (class_word(image_class) & SECBOOT_CLASS_USE_SERIAL) ? 1 : 0;
  return 0;
}

uint32_t secboot_hw_get_serial_num(uint32_t* serial) {
  if (serial == nullptr) return SECBOOT_BAD_ARGUMENT;
  *serial = hwio_read32(tzbsp_layout::kSecbootSerial);
  return 0;
}

uint32_t secboot_hw_get_soc_hw_version(uint32_t* version) {
  if (version == nullptr) return SECBOOT_BAD_ARGUMENT;
  // A bit set in either of the two reads counts as set, and just the top four bits are returned:
  // 0x60070000 becomes 0x60000000.
  uint32_t v = hwio_read32(tzbsp_layout::kChipVersionReg);
  v |= hwio_read32(tzbsp_layout::kChipVersionReg);
  *version = v & 0xf0000000u;
  return 0;
}

}  // extern "C"
