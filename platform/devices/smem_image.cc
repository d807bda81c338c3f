/*
 * Keeps a bump heap and an item table in little-endian words inside the given memory: init sets
 * the free offset and the bytes remaining, place takes from both, and remove clears an item's flag
 * without giving its bytes back.
 */
#include "platform/devices/smem_image.h"

namespace {

// The layout's fixed offsets (the kernel's own copy is secure/kernel/smem.h;
// these are the other processors' side of the same layout).
constexpr uint32_t kHeapInfo = 0xc0;
constexpr uint32_t kItemTable = 0xd0;
constexpr uint32_t kFixedArea = 0x21c8;
constexpr uint32_t kToc = 0x1000;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" {

void smem_image_init(uint8_t* mem, uint32_t size) {
  put32(mem + kHeapInfo, 1);
  put32(mem + kHeapInfo + 4, kFixedArea);
  // A size of 0x31c8 or less leaves 0 remaining instead of a wrapped difference.
  put32(mem + kHeapInfo + 8, size > kFixedArea + kToc ? size - kFixedArea - kToc : 0);
}

uint8_t* smem_image_place(uint8_t* mem, uint32_t type, const void* data, uint32_t size) {
  uint32_t rounded = (size + 7) & ~7u;
  uint32_t free_offset = get32(mem + kHeapInfo + 4);
  uint32_t remaining = get32(mem + kHeapInfo + 8);
  // A size of 0xfffffff9 or more rounds to 0, and the first test refuses it before anything is
  // changed.
  if (rounded < size || rounded > remaining) return nullptr;
  put32(mem + kHeapInfo + 4, free_offset + rounded);
  put32(mem + kHeapInfo + 8, remaining - rounded);
  uint8_t* e = mem + kItemTable + 16 * type;
  put32(e + 4, free_offset);
  put32(e + 8, rounded);
  put32(e + 12, 0);
  // Set last, so an entry marked allocated already has its offset and size.
  put32(e, 1);
  uint8_t* item = mem + free_offset;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; src != nullptr && i < size; ++i) item[i] = src[i];
  return item;
}

void smem_image_remove(uint8_t* mem, uint32_t type) { put32(mem + kItemTable + 16 * type, 0); }

}  // extern "C"
