// The byte fill: every byte of the range and none outside it, from every
// alignment, with the word stores of the aligned middle.
#include "secure/drivers/memfill.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemfillTest, FillsExactlyTheRange) {
  struct {
    size_t offset, length;
  } cases[] = {
      {3, 13},  // 5 single bytes up to the boundary, then one 8-byte word
      {0, 0},  {5, 0}, {0, 8}, {0, 7}, {1, 7}, {7, 1}, {8, 9}, {2, 64}, {6, 23},
  };
  for (const auto& c : cases) {
    alignas(8) uint8_t buffer[96];
    std::memset(buffer, 0x11, sizeof(buffer));
    tzbsp_memfill(buffer + 8 + c.offset, 0xa5, c.length);
    for (size_t i = 0; i < sizeof(buffer); ++i) {
      const bool inside = i >= 8 + c.offset && i < 8 + c.offset + c.length;
      ASSERT_EQ(buffer[i], inside ? 0xa5 : 0x11)
          << "offset " << c.offset << " length " << c.length << " byte " << i;
    }
  }
}

}  // namespace
