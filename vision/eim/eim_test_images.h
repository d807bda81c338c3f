#ifndef VISION_EIM_EIM_TEST_IMAGES_H_
#define VISION_EIM_EIM_TEST_IMAGES_H_

// Test helpers: an image class that provides only the abstract slots (to
// reach the base versions of the others), patterned byte images, and the
// reference tools' output.

#include <string>

#include "vision/egr/egr_test_tools.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"

class BareImage : public eim_Image {
 public:
  const ebs_ClassId& classId() const override { return eim_classIdArr[12]; }
  void free() override {}
  int32 width() const override { return 0; }
  int32 height() const override { return 0; }
  bool ownData() const override { return false; }
  bool sizePolicy() const override { return false; }
  int32 allocatedSize() const override { return 0; }
  int32 size() const override { return 0; }
  eim_ImageType type() const override { return eim_FLOAT_IMAGE; }
  void size(int32, int32) override {}
  void sizePolicy(bool) override {}
};

// A byte image whose pixels follow a fixed pseudo-random pattern.
inline eim_ByteImage eim_patternImage(int32 widthA, int32 heightA, uint32 seedA = 1) {
  eim_ByteImage image(widthA, heightA, false);
  uint32 state = seedA * 2654435761u + 12345u;
  for (int32 i = 0; i < image.size(); ++i) {
    state = state * 1103515245u + 12345u;
    image.pixels()[i] = static_cast<uint8>(state >> 23);
  }
  return image;
}

// A smooth image: the sum of two ramps, so that neighbours differ little.
inline eim_ByteImage eim_smoothImage(int32 widthA, int32 heightA) {
  eim_ByteImage image(widthA, heightA, false);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x)
      image.pixel(x, y) = static_cast<uint8>((3 * x + 5 * y) % 256);
  }
  return image;
}

#endif  // VISION_EIM_EIM_TEST_IMAGES_H_
