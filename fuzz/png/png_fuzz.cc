// PNG assets through DecodePng and the premultiplying decoder: every answer
// is either a failure (0 x 0, no bytes) or exactly width x height pixels.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "editor/core/png_decoder.h"
#include "fuzz/common/fuzz_fail.h"

namespace em = orrimo_editing_mobile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string png(reinterpret_cast<const char*>(data), size);
  uint32_t width = 1, height = 1;
  std::vector<uint8_t> rgba(3);
  em::DecodePng(png, &width, &height, &rgba);
  if (rgba.size() != uint64_t{width} * height * 4) {
    fuzz_fail("%u x %u pixels in %zu bytes", width, height, rgba.size());
  }
  if ((width == 0) != (height == 0)) fuzz_fail("a %u x %u picture", width, height);
  uint32_t sum = 0;
  for (uint8_t b : rgba) sum += b;

  em::PngDecoder premultiplied(png, true);
  if (!premultiplied.failed() && premultiplied.width() <= em::kMaxPngSide &&
      premultiplied.height() <= em::kMaxPngSide) {
    for (uint32_t y = 0; y < premultiplied.height(); y += 7) {
      for (uint32_t x = 0; x < premultiplied.width(); x += 7) sum += premultiplied.pixel(x, y);
    }
  }
  return static_cast<int>(sum & 0);
}
