#include "platform/soc/translation.h"

#include <map>
#include <mutex>

#include "platform/soc/soc.h"

namespace soc {
namespace {

constexpr uint64_t kPageMask = ~uint64_t{0xfff};
constexpr uint64_t kFault = ~uint64_t{0};

std::mutex g_mu;
std::map<uint64_t, uint64_t> g_pages;  // virtual page -> physical page or kFault

}  // namespace

void MapPage(uint64_t va, uint64_t pa) {
  std::lock_guard<std::mutex> l(g_mu);
  g_pages[va & kPageMask] = pa & kPageMask;
}

void UnmapPage(uint64_t va) {
  std::lock_guard<std::mutex> l(g_mu);
  g_pages[va & kPageMask] = kFault;
}

void ResetTranslation() {
  std::lock_guard<std::mutex> l(g_mu);
  g_pages.clear();
}

// Arena memory translates to its physical address, the way the kernel's
// one-to-one mapping shows it on the chip; the host's own memory to its
// alias below 2^36; anything else to itself.
uint64_t TranslateRead(uint64_t va) {
  uint64_t arena_pa = 0;
  bool in_arena = ArenaPhysical(va & kPageMask, &arena_pa) || HostAlias(va & kPageMask, &arena_pa);
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_pages.find(va & kPageMask);
  uint64_t page = it == g_pages.end() ? (in_arena ? arena_pa : va & kPageMask) : it->second;
  if (page == kFault) return 1;
  return page & 0x0000fffffffff000ull;
}

uint64_t TranslateExtent(uint64_t va) {
  const uint64_t page = va & kPageMask;
  uint64_t end = HostLinearEnd(page);
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_pages.lower_bound(page);
  if (it != g_pages.end()) {
    if (it->first == page) return 0x1000;
    if (it->first < end) end = it->first;
  }
  return end - page > 0x1000 ? end - page : 0x1000;
}

}  // namespace soc
