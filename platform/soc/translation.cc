#include "platform/soc/translation.h"

#include <map>
#include <mutex>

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

uint64_t TranslateRead(uint64_t va) {
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_pages.find(va & kPageMask);
  uint64_t page = it == g_pages.end() ? (va & kPageMask) : it->second;
  if (page == kFault) return 1;
  return page & 0x0000fffffffff000ull;
}

}  // namespace soc
