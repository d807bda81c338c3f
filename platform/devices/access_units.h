// The chip's access-control units as device models: the XPU2 protection
// units and the VMIDMT stream-to-VM mapping units, one freestanding body for
// the host's register-model bus and the QEMU board. Registers store what is
// written and read it back; the identification registers answer the unit's
// shape.
//
// XPU2 units sit at the bases of the kernel's static unit table; unit 70,
// which the table lacks, at 0x36000 (its device-configuration entry carries
// that base). A register can be made stuck at a value: it then keeps that
// value whatever is written to it, as a unit that drops writes does. A unit's
// register page (offsets from its base):
//   0x000-0x1FF  control, staging, error banks, VM enables, options: stored
//                words, except identification 0/1 and revision (0x074,
//                0x078, 0x07C), which are read-only, and the status-clear
//                registers (0x04C, 0x0CC, 0x14C), where any write clears the
//                bank's status (0x048, 0x0C8, 0x148).
//   0x200 + 128 n  group n: +0x00 read VM enables, +0x20 write VM enables,
//                +0x40/+0x44 start, +0x48/+0x4C end, +0x50 group control,
//                +0x54 state, +0x58 group off (bit 31), +0x5C commit. Other
//                offsets of a group read 0 and ignore writes. On memory
//                units a write of bit 0 to a commit register whose bit 1
//                is set takes the secure staging registers (0x008 rights,
//                0x010-0x01C start and end) into the group's VM enables and
//                range.
// Identification 0: group count - 1 in bits 0-9, bit 10 (per-VM permission
// registers) set, unit type in bits 12-13, and on memory units address bits
// 12 (bits 16-20) to 35 (bits 24-29). Identification 1: bit 11 (extra
// control present) set. Revision: major 2, minor 4.
//
// VMIDMT instances are the nine the device configuration lists, each at
// 0x0C800000 + 0x1000 x id, with 32 stream entries indexed directly (no
// stream matching). An instance's page: 0x000-0x0FF the non-secure bank's
// registers and 0x400-0x4FF the secure bank's (stored words; identification
// 0-3 at 0x020, 0x024, 0x028, 0x034 read-only; status clear 0x04C/0x44C
// clears 0x048/0x448), 0x800 + 4 i stream match, 0xC00 + 4 i stream
// configuration (VMID in bits 0-7), 0xE00 + 4 i stream attributes, for
// i < 32. Identification 0 reports 32 entries and 5 stream-id bits. Their
// registers can be made stuck as the XPU2 units' can.
#ifndef PLATFORM_DEVICES_ACCESS_UNITS_H_
#define PLATFORM_DEVICES_ACCESS_UNITS_H_

#include <stdint.h>

constexpr uint64_t kXpu2Page = 0x200;
constexpr uint64_t kXpu2GroupBase = 0x200;
constexpr uint64_t kXpu2GroupStride = 0x80;
constexpr uint64_t kXpu2SecureControl = 0x000;
constexpr uint64_t kXpu2Staging = 0x008;  // rights; start/end at 0x010-0x01C
constexpr uint64_t kXpu2Ident0 = 0x074;
constexpr uint64_t kXpu2Ident1 = 0x078;
constexpr uint64_t kXpu2Revision = 0x07c;
constexpr uint64_t kXpu2NonSecureControl = 0x080;
constexpr uint64_t kXpu2DefaultAccess = 0x0a0;
constexpr uint64_t kXpu2SecureReadVms = 0x0e0;
constexpr uint64_t kXpu2SecureWriteVms = 0x0e4;
constexpr uint64_t kXpu2MsaControl = 0x100;
// Error banks 0 secure, 1 non-secure, 2 MSA.
constexpr uint64_t kXpu2ErrorBank[3] = {0x040, 0x0c0, 0x140};
constexpr uint64_t kXpu2ErrorStatus = 0x08;
constexpr uint64_t kXpu2ErrorClear = 0x0c;
// Group register offsets.
constexpr uint64_t kXpu2GroupReadVms = 0x00;
constexpr uint64_t kXpu2GroupWriteVms = 0x20;
constexpr uint64_t kXpu2GroupStartLow = 0x40;
constexpr uint64_t kXpu2GroupStartHigh = 0x44;
constexpr uint64_t kXpu2GroupEndLow = 0x48;
constexpr uint64_t kXpu2GroupEndHigh = 0x4c;
constexpr uint64_t kXpu2GroupControl = 0x50;
constexpr uint64_t kXpu2GroupState = 0x54;
constexpr uint64_t kXpu2GroupOff = 0x58;
constexpr uint64_t kXpu2GroupCommit = 0x5c;
constexpr uint32_t kXpu2RevisionValue = 0x00020004;

constexpr uint64_t kVmidmtWindow = 0x0c800000;
constexpr uint64_t kVmidmtStride = 0x1000;
constexpr uint32_t kVmidmtStreams = 32;
constexpr uint64_t kVmidmtSecureBank = 0x400;
constexpr uint64_t kVmidmtBankControl = 0x000;
constexpr uint64_t kVmidmtControl2 = 0x004;
constexpr uint64_t kVmidmtIdent0 = 0x020;
constexpr uint64_t kVmidmtErrorStatus = 0x048;
constexpr uint64_t kVmidmtErrorClear = 0x04c;
constexpr uint64_t kVmidmtStreamEnable = 0x080;
constexpr uint64_t kVmidmtBankOn = 0x090;
constexpr uint64_t kVmidmtVmidEnable = 0x09c;
constexpr uint64_t kVmidmtStreamMatch = 0x800;
constexpr uint64_t kVmidmtStreamConfig = 0xc00;
constexpr uint64_t kVmidmtStreamAttr = 0xe00;

constexpr uint32_t kXpu2Units = 46;
constexpr uint32_t kVmidmtInstances = 9;

// One protection unit of the chip.
struct xpu2_unit_desc {
  uint64_t base;
  uint16_t id;
  uint8_t type;  // 0 or 1 register unit, 2 memory unit
  uint16_t groups;
};

struct xpu2_group_regs {
  uint32_t read_vms, write_vms, start_low, start_high, end_low, end_high;
  uint32_t control, state, off, commit;
};

constexpr uint32_t kXpu2StuckMax = 4;
struct xpu2_device {
  const xpu2_unit_desc* desc;
  uint32_t regs[kXpu2Page / 4];
  xpu2_group_regs* groups;
  uint64_t stuck[kXpu2StuckMax];  // offsets of registers that drop writes
  uint32_t stuck_count;
};

struct vmidmt_device {
  uint16_t id;
  uint32_t banks[2][0x100 / 4];
  uint32_t match[kVmidmtStreams];
  uint32_t config[kVmidmtStreams];
  uint32_t attr[kVmidmtStreams];
  uint64_t stuck[kXpu2StuckMax];
  uint32_t stuck_count;
};

// Every unit of the chip and the storage of their groups.
constexpr uint32_t kXpu2PoolGroups = 1024;
struct access_units {
  xpu2_device xpu[kXpu2Units];
  xpu2_group_regs pool[kXpu2PoolGroups];
  vmidmt_device vmidmt[kVmidmtInstances];
};

extern "C" {

extern const xpu2_unit_desc g_xpu2_unit_descs[kXpu2Units];
extern const uint16_t g_vmidmt_instance_ids[kVmidmtInstances];

// Power-on state: every register 0.
void access_units_reset(access_units* units);
// The register block of the unit (either kind) whose page holds pa, with
// pa's offset in it; null when none does.
xpu2_device* access_units_xpu_at(access_units* units, uint64_t pa, uint64_t* offset);
vmidmt_device* access_units_vmidmt_at(access_units* units, uint64_t pa, uint64_t* offset);
// A unit by id; null when the chip has none.
xpu2_device* access_units_xpu(access_units* units, uint32_t id);
vmidmt_device* access_units_vmidmt(access_units* units, uint32_t id);

uint64_t xpu2_device_size(const xpu2_device* dev);
uint32_t xpu2_device_read(const xpu2_device* dev, uint64_t offset);
void xpu2_device_write(xpu2_device* dev, uint64_t offset, uint32_t value);
uint32_t vmidmt_device_read(const vmidmt_device* dev, uint64_t offset);
void vmidmt_device_write(vmidmt_device* dev, uint64_t offset, uint32_t value);

// Makes the register at offset hold value from now on, whatever is written
// to it (at most kXpu2StuckMax per unit; further ones are ignored).
void xpu2_device_stick(xpu2_device* dev, uint64_t offset, uint32_t value);
void vmidmt_device_stick(vmidmt_device* dev, uint64_t offset, uint32_t value);

// A faulting access latched in an error bank as the hardware does it: the
// address, the status word and the three syndrome words (XPU2 banks 0-2,
// VMIDMT banks 0 non-secure and 1 secure). The status-clear register
// releases it.
void xpu2_device_inject_error(xpu2_device* dev, uint32_t bank, uint32_t status, uint64_t address,
                              const uint32_t syndrome[3]);
void vmidmt_device_inject_error(vmidmt_device* dev, uint32_t bank, uint32_t status,
                                uint64_t address, const uint32_t syndrome[3]);

}  // extern "C"

#endif  // PLATFORM_DEVICES_ACCESS_UNITS_H_
