// The phone's memory map as the secure kernel sees it. Included through
// secure/kernel/target_layout.h; the host build backs these ranges with
// arenas (platform/soc/soc_phys.h).
#ifndef PLATFORM_SOC_SOC_LAYOUT_H_
#define PLATFORM_SOC_SOC_LAYOUT_H_

#include <stdint.h>

namespace tzbsp_layout {
// Secure memory: on-chip RAM and the kernel's DDR carve-out.
constexpr uint64_t kOnChipBase = 0x06680000;
constexpr uint64_t kOnChipSize = 0x00040000;
constexpr uint64_t kSecureDdrBase = 0x86400000;
constexpr uint64_t kSecureDdrSize = 0x00100000;
constexpr uint64_t kKernelRegionBase = 0x0b000000;
constexpr uint64_t kKernelRegionSize = 0x01000000;
// DDR the normal world may hand to the kernel (everything above 2 GiB).
constexpr range kNormalRanges[] = {{0x80000000, 0x0000ff80000000}};
constexpr range kSecureRanges[] = {{kOnChipBase, kOnChipSize},
                                   {kSecureDdrBase, kSecureDdrSize},
                                   {kKernelRegionBase, kKernelRegionSize}};

// The kernel's data in on-chip memory, which holds the diagnostic area.
constexpr uint64_t kKernelOnChipData = 0x06693000;
constexpr uint64_t kKernelOnChipDataEnd = 0x0669a000;
constexpr uint64_t kDiagArea = 0x06693000;
// The crypto engine's DMA area (descriptor rings, bounce buffers, results,
// then the engine's two register lists).
constexpr uint64_t kCeDmaArea = 0x06695400;
// Where the diagnostic area's address is published for outside tools.
constexpr uint64_t kDiagPublished = 0x066bf000;
// Published dump record read by the boot chain.
constexpr uint64_t kDumpRecord = 0x066bf748;
// 16 bytes of diagnostic memory the platform start-up clears.
constexpr uint64_t kDiagScratch = 0x066bf738;
// The stack-guard word the boot chain leaves for the monitor.
constexpr uint64_t kStackGuardWord = 0x066bf008;
// The shared debug word (1 once the warm boot's memory capture ran) and the
// shared reset area whose record the monitor writes when it then stops.
constexpr uint64_t kSharedDebugWord = 0x066bf7b0;
constexpr uint64_t kSharedResetArea = 0x066bf000;
// The 4 KB fuse-provisioning area the boot chain leaves in DDR, and where a
// refused provisioning image leaves its two marker words for the boot chain.
constexpr uint64_t kFuseProvisionArea = 0x862c5000;
constexpr uint64_t kFuseProvisionMarker = 0x066bf000;
// Kernel read-write and zero-initialised data.
constexpr uint64_t kKernelRwData = 0x86400000;
constexpr uint64_t kKernelRwDataEnd = 0x8647b000;
// Kernel heap together with the kernel entry lock pages.
constexpr uint64_t kKernelHeapAndLocks = 0x0b1c2000;
constexpr uint64_t kKernelHeapAndLocksEnd = 0x0b1ff000;
// The secure channel's three client pages.
constexpr uint64_t kSecureChannelPages = 0x862c0000;
constexpr uint64_t kSecureChannelPagesSize = 0x3000;

// Boot scratch register (debug scratch bit 4) and its old-revision location.
constexpr uint64_t kBootScratchReg = 0x007b3000;
constexpr uint64_t kOldScratchReg = 0x00361008;
constexpr uint64_t kChipVersionReg = 0x007a8000;
constexpr uint64_t kDebugCtlReg = 0x00361000;
// The word where the boot chain stores the address of the record that
// locates shared memory.
constexpr uint64_t kSmemTargetInfoPtr = 0x007b4000;
// The RPM's message RAM (its table of contents at +0x5f00).
constexpr uint64_t kRpmMsgRamBase = 0x00068000;
constexpr uint64_t kRpmMsgRamSize = 0x00006000;
// Registers of the fatal path.
constexpr uint64_t kFatalSignalReg = 0x09820008;
constexpr uint64_t kCoreStatusReg = 0x0983000c;
constexpr uint64_t kCrashFuseReg = 0x00070190;

// Interrupt controller: distributor, CPU interface (the address the monitor
// publishes) and the redistributor frames with the wake registers.
// The application CPUs' MPIDR affinity values (CPU 0..3): two clusters of
// two, cluster in affinity 1.
constexpr uint64_t kCpuMpidr[4] = {0x000, 0x001, 0x100, 0x101};
constexpr uint64_t kGicDistBase = 0x09bc0000;
constexpr uint64_t kGicCpuIfBase = 0x065c0000;
constexpr uint64_t kGicRedistBase = 0x09c00000;

// The software timers run on the timer frame (timer 1); the system counter
// counts at 19.2 MHz.
constexpr uint32_t kSwTimerHw = 1;
constexpr uint64_t kCounterTicksPer10Us = 192;
}  // namespace tzbsp_layout

#endif  // PLATFORM_SOC_SOC_LAYOUT_H_
