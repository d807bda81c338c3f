#include "platform/devices/clock_device.h"

namespace {

// The controller's register map (the chip's wiring).
constexpr uint64_t kPllVote = 0x00353000;
constexpr uint64_t kBranchVote = 0x00353004;
struct window {
  uint64_t lo, hi;
};
constexpr window kBranchWindows[] = {{0x00310000, 0x0034a000}, {0x00380000, 0x00386000}};
// Power switches sit below 0x390000, where a protection unit's registers begin.
constexpr window kSwitchWindow = {0x00388000, 0x0038a000};
// Domain command registers start above the reset-debug block at 0x361000.
constexpr window kDomainWindow = {0x00362000, 0x00370000};
// The fuse clock's command register (bit 0: update in progress); stuck, its
// update never completes.
constexpr uint64_t kFuseClockCmd = 0x0033e018;
// PLL k's status register sits at 0x300000 + 0x1000 k, voted by bit k.
constexpr window kPllWindow = {0x00300000, 0x00310000};
// Branches that other processors share, switched through the vote register.
struct voted_branch {
  uint64_t ctl;
  uint32_t mask;
};
constexpr voted_branch kVoted[] = {
    {0x00317004, 0x20000}, {0x00325004, 0x8000}, {0x00348004, 0x200000}, {0x00334004, 0x2000}};

bool in(const window& w, uint64_t pa) { return pa >= w.lo && pa < w.hi; }

bool stuck(const clock_device* dev, uint64_t pa) {
  for (uint32_t i = 0; i < dev->stuck_count; ++i) {
    if (dev->stuck[i] == pa) return true;
  }
  return false;
}

uint32_t get(clock_device* dev, uint64_t pa) { return dev->store.read(dev->store.ctx, pa); }
void put(clock_device* dev, uint64_t pa, uint32_t v) { dev->store.write(dev->store.ctx, pa, v); }

void set_bit(clock_device* dev, uint64_t pa, uint32_t bit, bool on) {
  if (stuck(dev, pa)) return;
  uint32_t v = get(dev, pa);
  put(dev, pa, on ? v | bit : v & ~bit);
}

void update_branch(clock_device* dev, uint64_t ctl) {
  bool on = (get(dev, ctl) & 1) != 0;
  for (const voted_branch& b : kVoted) {
    if (b.ctl == ctl && (get(dev, kBranchVote) & b.mask) != 0) on = true;
  }
  set_bit(dev, ctl, 0x80000000u, !on);
}

}  // namespace

extern "C" {

void clock_device_write(clock_device* dev, uint64_t pa, uint32_t value) {
  if (in(kDomainWindow, pa) && (pa & 0xff) == 0) value &= ~1u;
  if (pa == kFuseClockCmd && !stuck(dev, pa)) value &= ~1u;
  put(dev, pa, value);
  if (pa == kBranchVote) {
    for (const voted_branch& b : kVoted) update_branch(dev, b.ctl);
  } else if (pa == kPllVote) {
    for (uint32_t k = 0; k < 16; ++k) {
      set_bit(dev, kPllWindow.lo + 0x1000 * k, 1u << 30, (value >> k) & 1);
    }
  } else if (in(kSwitchWindow, pa)) {
    set_bit(dev, pa, 0x80000000u, (value & 1) == 0);
  } else {
    for (const window& w : kBranchWindows) {
      if (in(w, pa)) update_branch(dev, pa);
    }
  }
}

void clock_device_stick(clock_device* dev, uint64_t pa) {
  if (dev->stuck_count < sizeof(dev->stuck) / sizeof(dev->stuck[0])) {
    dev->stuck[dev->stuck_count++] = pa;
  }
}

}  // extern "C"
