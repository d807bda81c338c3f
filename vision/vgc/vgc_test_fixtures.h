#ifndef VISION_VGC_VGC_TEST_FIXTURES_H_
#define VISION_VGC_VGC_TEST_FIXTURES_H_

// Test fixtures of the gender features and modules: a patch feature that
// keeps the window it was shown and answers a set activity, a gender
// feature with a set value, textured pictures and small landmark graphs.

#include <cmath>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vgc/vgc_gender_feature.h"
#include "vision/vpf/vpf_feature.h"

// A heap object held by a pointer only; the classes below are not made by
// any factory, so collections must share rather than clone them.
template <class T>
ebs_ObjectPtr vgc_adopt(T* objectA) {
  objectA->unref();
  return ebs_ObjectPtr(objectA);
}

// Copies the widthE x heightE window it is shown and answers activityE.
class SpyPatchFeature : public vpf_Feature {
 public:
  SpyPatchFeature(int32 widthA, int32 heightA, float activityA)
      : widthE(widthA), heightE(heightA), activityE(activityA) {}
  int32 patchWidth() const override { return widthE; }
  int32 patchHeight() const override { return heightE; }
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float, float) const override {
    imageWidthE = imageWidthA;
    windowE.clear();
    for (int32 y = 0; y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) windowE.push_back(patchA[y * imageWidthA + x]);
    }
    return activityE;
  }

  int32 widthE;
  int32 heightE;
  float activityE;
  mutable int32 imageWidthE = 0;
  mutable std::vector<uint8> windowE;
};

// A gender feature of a set value.
class ConstGenderFeature : public vgc_GenderFeature {
 public:
  explicit ConstGenderFeature(float valueA) : valueE(valueA) {}
  using vgc_GenderFeature::operator=;
  float value(const eim_ByteImage&, const egp_SpatialGraph&) const override { return valueE; }
  float valueE;
};

// A widthA x heightA picture of smooth structure plus a little texture,
// every 3 x 3 window distinct enough for Gabor responses and placements.
inline eim_ByteImage vgc_texturedPicture(int32 widthA, int32 heightA) {
  eim_ByteImage picture;
  picture.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const double v = 128 + 60 * std::sin(0.31 * x + 0.17 * y) +
                       40 * std::cos(0.23 * y - 0.05 * x) + ((x * 7 + y * 13) % 11);
      picture.pixel(x, y) = static_cast<uint8>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
    }
  }
  return picture;
}

// A graph of nodes with ids 0, 1, ... at the given (x, y).
inline egp_SpatialGraph vgc_graph(const std::vector<std::pair<float, float>>& pointsA) {
  egp_SpatialGraph graph;
  for (size_t i = 0; i < pointsA.size(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = static_cast<int32>(i);
    node.pos = ets_Float3DVec(pointsA[i].first, pointsA[i].second, 0.0f);
  }
  return graph;
}

#endif  // VISION_VGC_VGC_TEST_FIXTURES_H_
