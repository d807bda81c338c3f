#ifndef VISION_VLF_VLF_TEST_SCENE_H_
#define VISION_VLF_VLF_TEST_SCENE_H_

// Test pictures for the cascade features: a grey image with its tables and
// a patch over it, and the turned and mirrored copies of an image that the
// rolled and mirrored features must see.

#include <functional>
#include <random>

#include "vision/vlf/vlf_patch.h"

struct vlf_TestScene {
  vlf_TestScene(int32 widthA, int32 heightA, const std::function<uint8(int32, int32)>& pixelA)
      : image(widthA, heightA, true) {
    for (int32 y = 0; y < heightA; ++y) {
      for (int32 x = 0; x < widthA; ++x) image.pixels()[y * widthA + x] = pixelA(x, y);
    }
    patch.init(image, sum, sq);
  }
  // The patch points into the members.
  vlf_TestScene(const vlf_TestScene&) = delete;
  uint8 at(int32 xA, int32 yA) const { return image.pixels()[yA * image.width() + xA]; }

  eim_ByteImage image;
  ebs_IntArr sum, sq;
  vlf_Patch patch;
};

// Turned right by 90 degrees: pixel (x, y) moves to (H - 1 - y, x).
inline vlf_TestScene vlf_turnedRight(const vlf_TestScene& sceneA) {
  const int32 h = sceneA.image.height();
  return vlf_TestScene(h, sceneA.image.width(),
                       [&](int32 xA, int32 yA) { return sceneA.at(yA, h - 1 - xA); });
}

// Mirrored left-right (angleA 0) or top-bottom (angleA 90).
inline vlf_TestScene vlf_mirrored(const vlf_TestScene& sceneA, float angleA) {
  const int32 w = sceneA.image.width(), h = sceneA.image.height();
  return vlf_TestScene(w, h, [&](int32 xA, int32 yA) {
    return angleA == 0 ? sceneA.at(w - 1 - xA, yA) : sceneA.at(xA, h - 1 - yA);
  });
}

inline vlf_TestScene vlf_randomScene(int32 widthA, int32 heightA, std::mt19937& rngA) {
  return vlf_TestScene(widthA, heightA,
                       [&](int32, int32) { return static_cast<uint8>(rngA() % 256); });
}

#endif  // VISION_VLF_VLF_TEST_SCENE_H_
