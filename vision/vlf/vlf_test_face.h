#ifndef VISION_VLF_VLF_TEST_FACE_H_
#define VISION_VLF_VLF_TEST_FACE_H_

// Test fixtures for the landmark detectors and the face patch: landmark
// graphs from node lists, grey pictures with bright Gaussian blobs planted
// as landmarks, and one-stage features tuned to such blobs.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/egp/egp_test_groups.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vlf/vlf_feature.h"

inline egp_SpatialGraph vlf_graphOf(const std::vector<std::pair<int32, ets_Float3DVec>>& nodesA) {
  egp_SpatialGraph graph;
  for (const auto& n : nodesA) {
    egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.first;
    node.pos = n.second;
  }
  return graph;
}

// Puts a new object into refA, which becomes its only owner.
template <class T>
T* vlf_hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

struct vlf_Blob {
  float x, y, sigma;
};

// A background of 60 with blobs rising to 220 at their centres.
inline eim_ByteImage vlf_blobImage(int32 widthA, int32 heightA,
                                   const std::vector<vlf_Blob>& blobsA) {
  eim_ByteImage image(widthA, heightA, true);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      double v = 60;
      for (const vlf_Blob& b : blobsA) {
        const double dx = x - b.x, dy = y - b.y;
        v += 160 * std::exp(-(dx * dx + dy * dy) / (2.0 * b.sigma * b.sigma));
      }
      image.pixels()[y * widthA + x] = static_cast<uint8>(std::lround(std::min(v, 255.0)));
    }
  }
  return image;
}

// One stage: the mean of the centre cell against the mean of the whole
// odd-sized patch, read from the sum table. A contrast above the threshold
// passes with the margin as confidence; otherwise the patch is rejected with
// confidence 0.
class vlf_BlobFeature : public vlf_Feature {
 public:
  vlf_BlobFeature(int32 sizeA, int32 cellA, float thresholdA)
      : sizeE(sizeA), cellE(cellA), thresholdE(thresholdA) {}
  vlf_BlobFeature(const vlf_BlobFeature& featureA) = default;

  using vlf_Feature::evaluate;
  ebs_Object& operator=(const ebs_Object& objectA) override {
    const vlf_BlobFeature& f = dynamic_cast<const vlf_BlobFeature&>(objectA);
    sizeE = f.sizeE;
    cellE = f.cellE;
    thresholdE = f.thresholdE;
    rejectWeightE = f.rejectWeightE;
    return *this;
  }
  // Not made by the factory: clones are plain copies.
  ebs_ObjectPtr clone() const override {
    vlf_BlobFeature* copy = new vlf_BlobFeature(*this);
    ebs_ObjectPtr ptr(copy);
    copy->unref();
    return ptr;
  }
  int32 stages() const override { return 1; }
  int32 activeStages() const override { return 1; }
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  float activity(const vlf_Patch& patchA) const override {
    const int32 o = (sizeE - cellE) / 2;
    const double inner = boxSum(patchA, o, o, cellE) / (cellE * cellE);
    const double whole = boxSum(patchA, 0, 0, sizeE) / (sizeE * sizeE);
    return static_cast<float>(inner - whole);
  }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override {
    const float a = activity(patchA);
    opinionA.activityE += a;
    opinionA.stagesE += 1;
    ++evaluationsE;
    if (a <= thresholdE) {
      if (rejectWeightE) opinionA.confidenceE += std::max(a, 0.0f);
      opinionA.statusE = -1;
      return -1;
    }
    opinionA.stageE += 1;
    opinionA.confidenceE += a - thresholdE;
    opinionA.statusE = 0;
    return 0;
  }
  void roll(float) override {}

  // A rejected patch adds its positive contrast as confidence too.
  bool rejectWeightE = false;
  mutable int64 evaluationsE = 0;
  void mirror(float) override {}

 private:
  double boxSum(const vlf_Patch& patchA, int32 xA, int32 yA, int32 sideA) const {
    const uint32* s = patchA.sumPtrE;
    const int32 w = patchA.intWidthE;
    const uint32 v = s[(yA + sideA) * w + xA + sideA] - s[yA * w + xA + sideA] -
                     s[(yA + sideA) * w + xA] + s[yA * w + xA];
    return v;
  }

  int32 sizeE, cellE;
  float thresholdE;
};

#endif  // VISION_VLF_VLF_TEST_FACE_H_
