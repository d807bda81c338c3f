// Fixed physical addresses of the target the kernel is built for: where the
// diagnostic area, the crash-dump memory and the shared boot words live and
// which range is secure memory. The phone's values are used by the host build
// (backed by arenas); the QEMU board relocates the on-chip ones into its
// secure RAM.
#ifndef SECURE_KERNEL_TARGET_LAYOUT_H_
#define SECURE_KERNEL_TARGET_LAYOUT_H_

#include <stdint.h>

namespace tzbsp_layout {
struct range {
  uint64_t base;
  uint64_t size;
};
}  // namespace tzbsp_layout

#if defined(TZBSP_TARGET_QEMU)
#include "platform/qemu/qemu_layout.h"
#else
#include "platform/soc/soc_layout.h"
#endif

namespace tzbsp_layout {
// Crash-dump memory in DDR; the same on every target.
constexpr uint64_t kDumpMainArea = 0x86200000;
constexpr uint64_t kDumpMainSize = 0xc0000;
constexpr uint64_t kDumpSecondArea = 0x862c0000;
constexpr uint64_t kDumpSecondSize = 0x19000;
constexpr uint64_t kDumpDescriptor = 0x862fc000;
constexpr uint64_t kRegionTable = 0x862fe200;

// Secure-boot words of the FUSEROM block, the same on every target: one
// configuration word per image class (1..28) at kSecbootClassBase + 4 *
// class, with bits 0-3 the built-in root index, bit 4 a fused key hash as
// root, bit 5 authentication enabled, bit 6 serial-number binding, bit 8 the
// hardware id's low half from fuses.
constexpr uint64_t kSecbootClassBase = 0x00076048;
constexpr uint64_t kSecbootSharedAuth = 0x00076044;  // bit 10: classes 2 and 3
constexpr uint64_t kSecbootRotFlags = 0x0007602c;    // bits 20 (ignore), 21 (serial bound)
constexpr uint64_t kSecbootSecondRoot = 0x00076158;  // bit 0
constexpr uint64_t kSecbootChipId = 0x000760f4;      // low 28 bits
constexpr uint64_t kSecbootOemId = 0x000760f8;
constexpr uint64_t kSecbootSerial = 0x00074138;
constexpr uint64_t kSecbootKeyHash1 = 0x000741c8;  // 32 bytes in memory order
constexpr uint64_t kSecbootKeyHash2 = 0x00076134;  // 32 bytes in memory order
constexpr uint64_t kSecbootFuseCtl = 0x00072058;   // bit 0 tested and cleared
}  // namespace tzbsp_layout

#endif  // SECURE_KERNEL_TARGET_LAYOUT_H_
