/*
 * Models the register pages of the XPU2 and VMIDMT units on plain memory. access_units_reset must
 * run first: it zeroes everything, ties each unit to its table entry and hands out group storage.
 * A physical address is then resolved to a unit and an offset by the _at lookups, and the read and
 * write calls act on that pair. Stuck registers go through the ordinary write once and are then
 * refused by it, while injected errors are stored directly in the bank words.
 */
#include "platform/devices/access_units.h"

extern "C" {

// Bases from the kernel's static unit table; types and group counts as the
// units' identification registers report them.
const xpu2_unit_desc g_xpu2_unit_descs[kXpu2Units] = {
    {0x432000, 3, 2, 25},   {0x43e000, 4, 2, 25},    {0x400e000, 55, 2, 18}, {0x289000, 122, 2, 16},
    {0x5e000, 127, 2, 16},  {0x5f000, 128, 2, 16},   {0x5c000, 129, 2, 16},  {0x5d000, 130, 2, 16},
    {0x3f800, 121, 2, 8},   {0x43000, 42, 2, 8},     {0x1ff000, 5, 2, 4},    {0x811000, 113, 2, 3},
    {0x810000, 114, 2, 11}, {0x1ec4000, 123, 2, 12}, {0x740f000, 47, 2, 4},  {0x2c000, 119, 0, 2},
    {0x3f000, 124, 0, 8},   {0x42000, 41, 0, 2},     {0x4b000, 61, 0, 1},    {0x5a000, 126, 0, 2},
    {0x7e000, 60, 0, 37},   {0x404000, 2, 0, 16},    {0x4a7000, 39, 0, 13},  {0x4b0000, 112, 0, 1},
    {0x633000, 102, 0, 3},  {0x642000, 6, 0, 13},    {0x682000, 72, 0, 38},  {0x9c8000, 33, 0, 5},
    {0xcf0000, 31, 0, 3},   {0x1000000, 64, 0, 175}, {0x1e82000, 115, 0, 7}, {0x7446000, 125, 0, 3},
    {0x7542000, 45, 0, 7},  {0x7582000, 46, 0, 7},   {0x2d000, 69, 0, 4},    {0x2e000, 116, 0, 4},
    {0x2f000, 117, 0, 4},   {0x30000, 118, 0, 4},    {0x31000, 68, 0, 3},    {0x32000, 120, 0, 10},
    {0x90b8000, 15, 0, 40}, {0x390000, 9, 0, 144},   {0x700000, 62, 0, 64},  {0x780000, 63, 0, 32},
    {0x812000, 34, 0, 12},  {0x36000, 70, 0, 4},
};

// These are instance ids, not array positions: id 57 sits in slot 7 and answers at 0x0C839000.
const uint16_t g_vmidmt_instance_ids[kVmidmtInstances] = {2, 24, 25, 33, 34, 35, 36, 57, 40};

}  // extern "C"

namespace {

// Maps the sparse register offsets of a group to the packed struct. Null marks an offset without a
// register, which callers turn into a read of 0 or an ignored write.
uint32_t* group_word(xpu2_group_regs* g, uint64_t offset) {
  switch (offset) {
    case kXpu2GroupReadVms:
      return &g->read_vms;
    case kXpu2GroupWriteVms:
      return &g->write_vms;
    case kXpu2GroupStartLow:
      return &g->start_low;
    case kXpu2GroupStartHigh:
      return &g->start_high;
    case kXpu2GroupEndLow:
      return &g->end_low;
    case kXpu2GroupEndHigh:
      return &g->end_high;
    case kXpu2GroupControl:
      return &g->control;
    case kXpu2GroupState:
      return &g->state;
    case kXpu2GroupOff:
      return &g->off;
    case kXpu2GroupCommit:
      return &g->commit;
    default:
      return nullptr;
  }
}

// Expects one of the three identification offsets, as whatever is not identification 0 or 1 gets
// the revision. Unit 3, a memory unit with 25 groups, reports 24 | 0x400 | 0x2000 | 0xC0000 |
// 0x23000000 = 0x230C2418 as identification 0.
uint32_t xpu_ident(const xpu2_unit_desc* d, uint64_t offset) {
  if (offset == kXpu2Ident0) {
    uint32_t v = (d->groups - 1u) | (1u << 10) | (uint32_t{d->type} << 12);
    if (d->type == 2) v |= (12u << 16) | (35u << 24);
    return v;
  }
  if (offset == kXpu2Ident1) return 1u << 11;
  return kXpu2RevisionValue;
}

// Tells whether offset is a bank's status-clear register and, if so, yields the status register it
// acts on: 0x0CC gives 0x0C8.
bool xpu_status_clear(uint64_t offset, uint64_t* status) {
  for (uint64_t bank : kXpu2ErrorBank) {
    if (offset == bank + kXpu2ErrorClear) {
      *status = bank + kXpu2ErrorStatus;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

// Also empties the stuck lists, so registers have to be made stuck after a reset. The group
// pointers set here lead into this same object; a bytewise copy of it would still use the
// original's pool.
void access_units_reset(access_units* units) {
  uint8_t* p = reinterpret_cast<uint8_t*>(units);
  for (uint64_t i = 0; i < sizeof(*units); ++i) p[i] = 0;
  uint32_t next = 0;
  for (uint32_t i = 0; i < kXpu2Units; ++i) {
    units->xpu[i].desc = &g_xpu2_unit_descs[i];
    units->xpu[i].groups = &units->pool[next];
    // Units take consecutive slices of the pool. The table's group counts add up to 866 of the
    // 1024 entries, and a longer table must stay within that.
    next += g_xpu2_unit_descs[i].groups;
  }
  for (uint32_t i = 0; i < kVmidmtInstances; ++i) units->vmidmt[i].id = g_vmidmt_instance_ids[i];
}

uint64_t xpu2_device_size(const xpu2_device* dev) {
  // The page grows with the group count: 25 groups end at 0x200 + 25 * 0x80 = 0xE80. Needs desc to
  // be set.
  return kXpu2GroupBase + kXpu2GroupStride * dev->desc->groups;
}

xpu2_device* access_units_xpu_at(access_units* units, uint64_t pa, uint64_t* offset) {
  for (xpu2_device& dev : units->xpu) {
    if (dev.desc == nullptr) return nullptr;  // not laid out yet
    // Comparing with the base first keeps the subtraction from wrapping for lower addresses.
    if (pa >= dev.desc->base && pa - dev.desc->base < xpu2_device_size(&dev)) {
      *offset = pa - dev.desc->base;
      return &dev;
    }
  }
  return nullptr;
}

// The page number is the instance id, so 0x0C818048 resolves to id 24 and offset 0x48. On a miss
// *offset is left untouched.
vmidmt_device* access_units_vmidmt_at(access_units* units, uint64_t pa, uint64_t* offset) {
  if (pa < kVmidmtWindow) return nullptr;
  vmidmt_device* dev =
      access_units_vmidmt(units, static_cast<uint32_t>((pa - kVmidmtWindow) / kVmidmtStride));
  if (dev != nullptr) *offset = (pa - kVmidmtWindow) % kVmidmtStride;
  return dev;
}

xpu2_device* access_units_xpu(access_units* units, uint32_t id) {
  for (xpu2_device& dev : units->xpu) {
    if (dev.desc != nullptr && dev.desc->id == id) return &dev;
  }
  return nullptr;
}

vmidmt_device* access_units_vmidmt(access_units* units, uint32_t id) {
  if (id == 0) return nullptr;  // no instance 0; also what a unit not laid out yet holds
  for (vmidmt_device& dev : units->vmidmt) {
    if (dev.id == id) return &dev;
  }
  return nullptr;
}

uint32_t xpu2_device_read(const xpu2_device* dev, uint64_t offset) {
  if (offset % 4 != 0 || offset >= xpu2_device_size(dev)) return 0;
  // Computed from the descriptor; the stored words behind these offsets are not consulted.
  if (offset == kXpu2Ident0 || offset == kXpu2Ident1 || offset == kXpu2Revision) {
    return xpu_ident(dev->desc, offset);
  }
  if (offset < kXpu2GroupBase) return dev->regs[offset / 4];
  // Offset 0x2D0 lies 0xD0 into the groups, which is group 1, register 0x50 (control).
  uint64_t in_group = (offset - kXpu2GroupBase) % kXpu2GroupStride;
  const uint32_t* word =
      group_word(&dev->groups[(offset - kXpu2GroupBase) / kXpu2GroupStride], in_group);
  return word != nullptr ? *word : 0;
}

void xpu2_device_stick(xpu2_device* dev, uint64_t offset, uint32_t value) {
  if (dev->stuck_count >= kXpu2StuckMax) return;
  // The write has to come before the offset is listed, or it would be dropped as well. It has its
  // usual side effects, such as a commit.
  xpu2_device_write(dev, offset, value);
  dev->stuck[dev->stuck_count++] = offset;
}

void xpu2_device_write(xpu2_device* dev, uint64_t offset, uint32_t value) {
  if (offset % 4 != 0 || offset >= xpu2_device_size(dev)) return;
  // Checked before anything else, so a stuck register loses its side effects too: a stuck
  // status-clear register no longer clears the status.
  for (uint32_t i = 0; i < dev->stuck_count; ++i) {
    if (dev->stuck[i] == offset) return;
  }
  if (offset == kXpu2Ident0 || offset == kXpu2Ident1 || offset == kXpu2Revision) return;
  if (offset < kXpu2GroupBase) {
    uint64_t status = 0;
    // Only the status word is zeroed; the latched address and syndrome stay readable. The written
    // value is then kept in the clear register itself.
    if (xpu_status_clear(offset, &status)) dev->regs[status / 4] = 0;
    dev->regs[offset / 4] = value;
    return;
  }
  uint64_t in_group = (offset - kXpu2GroupBase) % kXpu2GroupStride;
  xpu2_group_regs* g = &dev->groups[(offset - kXpu2GroupBase) / kXpu2GroupStride];
  uint32_t* word = group_word(g, in_group);
  // Sampled before the store below replaces the commit word. Writing 2 arms the group, a following
  // 1 commits it and leaves it disarmed; a single 3 on a zeroed register only arms.
  const bool staged = in_group == kXpu2GroupCommit && (g->commit & 2u) != 0;
  if (word != nullptr) *word = value;
  // On a memory unit, a commit of a group armed by bit 1 takes the rights
  // and range from the staging registers into the group.
  if (staged && (value & 1u) != 0 && dev->desc->type == 2) {
    // Indices are words from 0x008: s[0] is the rights, used for both reading and writing, and
    // s[2] to s[5] are 0x010 to 0x01C. s[1] (0x00C) is not used.
    const uint32_t* s = &dev->regs[kXpu2Staging / 4];
    g->read_vms = g->write_vms = s[0];
    g->start_low = s[2];
    g->start_high = s[3];
    g->end_low = s[4];
    g->end_high = s[5];
  }
}

uint32_t vmidmt_device_read(const vmidmt_device* dev, uint64_t offset) {
  if (offset % 4 != 0) return 0;
  // Word index within a stream array: 0xC14 gives 5, hence config[5]. The arrays are tested from
  // the highest base down, so each test needs only a lower bound.
  const uint64_t i = (offset & 0x1ff) / 4;
  if (offset >= kVmidmtStreamAttr) return i < kVmidmtStreams ? dev->attr[i] : 0;
  if (offset >= kVmidmtStreamConfig) return i < kVmidmtStreams ? dev->config[i] : 0;
  if (offset >= kVmidmtStreamMatch) return i < kVmidmtStreams ? dev->match[i] : 0;
  const uint64_t in_bank = offset % kVmidmtSecureBank;
  if (in_bank >= 0x100) return 0;
  // Gives 32 | 0xA00 = 0xA20. Compared with the full offset, so 0x420 in the secure bank reads its
  // stored word.
  if (offset == kVmidmtIdent0) return kVmidmtStreams | (5u << 9);
  return dev->banks[offset / kVmidmtSecureBank][in_bank / 4];
}

void vmidmt_device_stick(vmidmt_device* dev, uint64_t offset, uint32_t value) {
  if (dev->stuck_count >= kXpu2StuckMax) return;
  // Same order as for XPU2 units: store first, then list the offset.
  vmidmt_device_write(dev, offset, value);
  dev->stuck[dev->stuck_count++] = offset;
}

void vmidmt_device_write(vmidmt_device* dev, uint64_t offset, uint32_t value) {
  if (offset % 4 != 0) return;
  for (uint32_t i = 0; i < dev->stuck_count; ++i) {
    if (dev->stuck[i] == offset) return;
  }
  const uint64_t i = (offset & 0x1ff) / 4;
  if (offset >= kVmidmtStreamAttr) {
    if (i < kVmidmtStreams) dev->attr[i] = value;
    return;
  }
  if (offset >= kVmidmtStreamConfig) {
    if (i < kVmidmtStreams) dev->config[i] = value;
    return;
  }
  if (offset >= kVmidmtStreamMatch) {
    if (i < kVmidmtStreams) dev->match[i] = value;
    return;
  }
  const uint64_t in_bank = offset % kVmidmtSecureBank;
  // Drops the gap above each bank's 0x100 bytes and the identification registers; 0x02C and 0x030
  // lie among those but are ordinary words.
  if (in_bank >= 0x100 ||
      (offset >= 0x020 && offset < 0x038 && offset != 0x02c && offset != 0x030)) {
    return;
  }
  uint32_t* bank = dev->banks[offset / kVmidmtSecureBank];
  // Uses the offset within the bank, so 0x44C clears 0x448 and leaves the non-secure status alone.
  if (in_bank == kVmidmtErrorClear) bank[kVmidmtErrorStatus / 4] = 0;
  bank[in_bank / 4] = value;
}

namespace {

// Fills a bank from its address words on. Word 3 is skipped because it is the status-clear
// register; the syndrome follows in words 4 to 6.
void latch(uint32_t* bank, uint32_t status, uint64_t address, const uint32_t syndrome[3]) {
  bank[0] = static_cast<uint32_t>(address);
  bank[1] = static_cast<uint32_t>(address >> 32);
  bank[2] = status;
  for (int i = 0; i < 3; ++i) bank[4 + i] = syndrome[i];
}

}  // namespace

void xpu2_device_inject_error(xpu2_device* dev, uint32_t bank, uint32_t status, uint64_t address,
                              const uint32_t syndrome[3]) {
  if (bank > 2) return;
  // Stores past the write path, so neither the stuck list nor an error still latched holds it
  // back; the newer error replaces the older.
  latch(&dev->regs[kXpu2ErrorBank[bank] / 4], status, address, syndrome);
}

void vmidmt_device_inject_error(vmidmt_device* dev, uint32_t bank, uint32_t status,
                                uint64_t address, const uint32_t syndrome[3]) {
  if (bank > 1) return;
  // Both banks keep their error words from 0x040 on, so the same word index serves either.
  latch(&dev->banks[bank][0x040 / 4], status, address, syndrome);
}

}  // extern "C"
