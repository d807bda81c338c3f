// A walk of the VMSAv8-64 4 KiB-granule stage-1 format from a 33-bit
// level-1 table (eight 1 GiB entries), written from the architecture's
// descriptor layout, for tests that check tables the kernel or the monitor
// wrote.
#ifndef SECURE_KERNEL_TESTING_DESCRIPTOR_WALK_H_
#define SECURE_KERNEL_TESTING_DESCRIPTOR_WALK_H_

#include <cstdint>

struct DescriptorWalk {
  bool valid = false;
  uint64_t pa = 0;
  uint64_t desc = 0;
};

inline DescriptorWalk TranslateWalk(uint64_t root, uint64_t va) {
  DescriptorWalk w;
  const uint64_t* table = reinterpret_cast<const uint64_t*>(root);
  uint64_t d = table[(va >> 30) & 7];
  for (int level = 1;; ++level) {
    if ((d & 1) == 0) return w;
    bool is_table = (d & 2) != 0;
    if (level == 3 || !is_table) {
      if (level == 3 && !is_table) return w;
      uint64_t span = level == 1 ? (1ull << 30) : level == 2 ? (1ull << 21) : 0x1000;
      w.valid = true;
      w.pa = (d & 0xfffffff000ull & ~(span - 1)) | (va & (span - 1));
      w.desc = d;
      return w;
    }
    table = reinterpret_cast<const uint64_t*>(d & 0x0000fffffffff000ull);
    d = table[(va >> (level == 1 ? 21 : 12)) & 511];
  }
}

// Fields of a block or page descriptor.
inline uint64_t DescAttrIndex(uint64_t d) { return (d >> 2) & 7; }
inline uint64_t DescAp(uint64_t d) { return (d >> 6) & 3; }
inline bool DescPxn(uint64_t d) { return (d >> 53) & 1; }
inline bool DescUxn(uint64_t d) { return (d >> 54) & 1; }

#endif  // SECURE_KERNEL_TESTING_DESCRIPTOR_WALK_H_
