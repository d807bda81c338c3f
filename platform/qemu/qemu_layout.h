// The QEMU virt board's memory map for the secure kernel: the phone's
// on-chip memory and secure carve-outs relocated into the board's 16 MiB of
// secure RAM at 0x0e000000. Included through secure/kernel/target_layout.h.
#ifndef PLATFORM_QEMU_QEMU_LAYOUT_H_
#define PLATFORM_QEMU_QEMU_LAYOUT_H_

#include <stdint.h>

namespace tzbsp_layout {
constexpr uint64_t kSecureRamBase = 0x0e000000;
constexpr uint64_t kSecureRamSize = 0x01000000;
constexpr range kSecureRanges[] = {{kSecureRamBase, kSecureRamSize}};
// The normal world's RAM (2 GiB from 0x40000000).
constexpr range kNormalRanges[] = {{0x40000000, 0x80000000}};

// The image (monitor and kernel) sits at the start of secure RAM.
constexpr uint64_t kImageBase = kSecureRamBase;
constexpr uint64_t kImageMax = 0x00100000;

// Relocated on-chip RAM: the kernel's on-chip data and the published words.
constexpr uint64_t kOnChipBase = 0x0e800000;
constexpr uint64_t kOnChipSize = 0x00040000;
constexpr uint64_t kKernelOnChipData = 0x0e813000;
constexpr uint64_t kKernelOnChipDataEnd = 0x0e81a000;
constexpr uint64_t kDiagArea = 0x0e813000;
constexpr uint64_t kDiagPublished = 0x0e83f000;
// The published dump record goes to normal-world RAM (between the board's
// device tree and the payload), where the normal world and outside tools can
// read it as they read the phone's shared on-chip memory.
constexpr uint64_t kDumpRecord = 0x40100748;
constexpr uint64_t kDiagScratch = 0x0e83f738;
// The stack-guard word the boot chain (the flash stub) leaves for the monitor.
constexpr uint64_t kStackGuardWord = 0x0e83f008;
// The shared debug word and reset area, relocated as on the phone.
constexpr uint64_t kSharedDebugWord = 0x0e83f7b0;
constexpr uint64_t kSharedResetArea = 0x0e83f000;
// The fuse-provisioning area (a free page of secure RAM below shared memory,
// empty on this board) and the refused image's marker words, in the
// relocated on-chip RAM as on the phone.
constexpr uint64_t kFuseProvisionArea = 0x0e3ff000;
constexpr uint64_t kFuseProvisionMarker = 0x0e83f000;
// Relocated kernel data and heap regions (what the crash-dump descriptor lists).
constexpr uint64_t kKernelRwData = 0x0e900000;
constexpr uint64_t kKernelRwDataEnd = 0x0e97b000;
constexpr uint64_t kKernelHeapAndLocks = 0x0ea00000;
constexpr uint64_t kKernelHeapAndLocksEnd = 0x0ea3d000;
// The crypto engine's DMA area (the board's engine reads it through its BAM
// model): descriptor rings, bounce buffers, results, the register lists.
constexpr uint64_t kCeDmaArea = 0x0ec00000;
// Monitor work areas.
constexpr uint64_t kMonWorkArea0 = 0x0eb00000;
constexpr uint64_t kMonWorkArea0End = 0x0eb03400;
constexpr uint64_t kMonWorkArea1 = 0x0eb10000;
constexpr uint64_t kMonWorkArea1End = 0x0eb1e000;
// Holding pen: release flag of the flash stub and one mailbox per CPU.
constexpr uint64_t kPenBase = 0x0efff000;

// The boot chain's data in the flash after the reset stub and the image,
// written there by the test harness: a boot-information block ("BINF", its
// length, the block at +16; the stub hands it to the monitor, else its own
// built-in block) and start values of chip registers the board lacks
// ("REGS", a count, then {u64 address, u64 value} pairs).
constexpr uint64_t kFlashBootInfo = 0x00200000;
constexpr uint32_t kFlashBootInfoMagic = 0x464e4942;
constexpr uint64_t kFlashChipRegs = 0x00201000;
constexpr uint32_t kFlashChipRegsMagic = 0x53474552;
constexpr uint32_t kFlashChipRegsMax = 64;
// Shared-memory item 402 (the DDR regions) as the boot chain leaves it
// ("S402", its length, the item at +16), and the board's DDR for the DDR
// range table the boot chain fills.
constexpr uint64_t kFlashSmem402 = 0x00202000;
constexpr uint32_t kFlashSmem402Magic = 0x32303453;
constexpr uint32_t kFlashSmem402Max = 0x1000 - 16;
// Shared memory lies in secure RAM on this board: the board's hand-over
// stores the address of its target-information record (kept in the shared
// page beside it) in the word the kernel reads, and lays the region out.
constexpr uint64_t kSmemTargetInfoPtr = 0x0e83f7f0;
constexpr uint64_t kSmemTargetInfo = 0x0e83f7e0;
constexpr uint64_t kSmemBase = 0x0e400000;
constexpr uint32_t kSmemSize = 0x00200000;
// The RPM's message RAM, relocated into secure RAM; the board's RPM peer
// answers there.
constexpr uint64_t kRpmMsgRamBase = 0x0e700000;
constexpr uint64_t kRpmMsgRamSize = 0x00006000;
constexpr uint64_t kBoardDdrBase = 0x40000000;
constexpr uint64_t kBoardDdrSize = 0x80000000;

// Chip registers the board lacks; their accesses go to the register store
// of platform/qemu's hwio.
constexpr uint64_t kBootScratchReg = 0x007b3000;
constexpr uint64_t kOldScratchReg = 0x00361008;
constexpr uint64_t kChipVersionReg = 0x007a8000;
constexpr uint64_t kDebugCtlReg = 0x00361000;
constexpr uint64_t kFatalSignalReg = 0x09820008;
constexpr uint64_t kCoreStatusReg = 0x0983000c;
constexpr uint64_t kCrashFuseReg = 0x00070190;

// The chip version the board reports (family 0x30, version byte 1, minor
// 0): the power controllers' sequencer table B and no cluster hooks around
// the wait; the system-debug start-up accepts the family.
constexpr uint32_t kBoardChipVersion = 0x30000100;
// The board's CPUs: one cluster of four in the MPIDRs (affinity 0 = CPU
// number); the kernel's power tree still groups them in two clusters of two
// by CPU number.
constexpr uint64_t kCpuMpidr[4] = {0x0, 0x1, 0x2, 0x3};

// The board's devices.
constexpr uint64_t kGicDist = 0x08000000;
constexpr uint64_t kGicCpu = 0x08010000;
// The interrupt framework's names for the board's GICv2; it has no redistributor.
constexpr uint64_t kGicDistBase = kGicDist;
constexpr uint64_t kGicCpuIfBase = kGicCpu;
constexpr uint64_t kGicRedistBase = 0;
constexpr uint64_t kUartNs = 0x09000000;
constexpr uint64_t kUartSecure = 0x09040000;

// The normal world's entry (the test payload) and its first arguments.
constexpr uint64_t kNsEntry = 0x40200000;

// The board has no timer frame: the software timers run on the CPU's
// secure physical timer (timer 0, interrupt 29). The generic timer counts
// at 62.5 MHz.
constexpr uint32_t kSwTimerHw = 0;
constexpr uint64_t kCounterTicksPer10Us = 625;
}  // namespace tzbsp_layout

#endif  // PLATFORM_QEMU_QEMU_LAYOUT_H_
