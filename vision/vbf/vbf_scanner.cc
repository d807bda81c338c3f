/*
 * Smooths a grey image by running one line filter over its rows into a temporary buffer and then
 * over that buffer's columns into the destination, and takes the scanner's class record from the
 * library's class table. Since the destination is written only after the row pass has finished,
 * the source is no longer read by then.
 */
#include "vision/vbf/vbf_scanner.h"

#include <cstring>

#include "vision/vbf/vbf_library.h"

const ebs_ClassId& vbf_ScannerTraits::classId() { return vbf_classIdArr[1]; }

namespace {

// One line of nA samples, sampleStrideA bytes apart.
void filterLine(const uint8* srcA, uint8* dstA, int32 nA, int32 sampleStrideA) {
  auto at = [&](const uint8* baseA, int32 iA) -> const uint8& {
    return baseA[static_cast<int64>(iA) * sampleStrideA];
  };
  auto put = [&](int32 iA, uint8 valueA) { dstA[static_cast<int64>(iA) * sampleStrideA] = valueA; };
  if (nA < 5) {
    for (int32 i = 0; i < nA; ++i) put(i, at(srcA, i));
    return;
  }
  for (int32 i = 2; i < nA - 2; ++i) {
    const int32 v = 6 * at(srcA, i) + 2 * (at(srcA, i - 1) + at(srcA, i + 1)) - at(srcA, i - 2) -
                    at(srcA, i + 2);
    // The weights sum to 8, so a flat line of 100 stays 100, and a lone 255 between zeros gives
    // 1530 >> 3 = 191.
    put(i, static_cast<uint8>(std::min(std::max(v, 0) >> 3, 255)));
  }
  const uint8 head = at(dstA, 2);
  const uint8 tail = at(dstA, nA - 3);
  put(0, head);
  put(1, head);
  put(nA - 2, tail);
  put(nA - 1, tail);
}

}  // namespace

void vbf_preFilter(const uint8* srcA, int32 widthA, int32 heightA, int32 strideA, uint8* dstA) {
  if (widthA <= 0 || heightA <= 0) return;
  std::vector<uint8> middle(static_cast<size_t>(strideA) * heightA);
  for (int32 y = 0; y < heightA; ++y) {
    filterLine(srcA + static_cast<int64>(y) * strideA, &middle[static_cast<size_t>(y) * strideA],
               widthA, 1);
  }
  for (int32 x = 0; x < widthA; ++x) filterLine(&middle[x], dstA + x, heightA, strideA);
}
