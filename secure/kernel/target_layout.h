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
}  // namespace tzbsp_layout

#endif  // SECURE_KERNEL_TARGET_LAYOUT_H_
