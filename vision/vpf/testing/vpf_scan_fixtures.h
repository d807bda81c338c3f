#ifndef VISION_VPF_TESTING_VPF_SCAN_FIXTURES_H_
#define VISION_VPF_TESTING_VPF_SCAN_FIXTURES_H_

// Test fixtures of the scan features and the scan detector: a probe feature
// whose activity is the window's mean grey value minus an offset, grey
// pictures with bright squares, and rectangle features that can be told
// apart after turning and mirroring.

#include <string>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vpf/testing/vpf_test_models.h"
#include "vision/vpf/vpf_feature.h"
#include "vision/vpf/vpf_rect_feature.h"
#include "vision/vpf/vpf_scan_variants.h"

// Activity mean - offset of the window (from the integral patch); counts
// its calls. Not creatable by the factory: hold it through vpf_adopt().
class vpf_ProbeFeature : public vpf_Feature {
 public:
  vpf_ProbeFeature(int32 widthA, int32 heightA, float offsetA)
      : widthE(widthA), heightE(heightA), offsetE(offsetA) {}
  int32 patchWidth() const override { return widthE; }
  int32 patchHeight() const override { return heightE; }
  using vpf_Feature::activity;
  float activity(const uint32* iPatchA, int32 iWidthA, float) const override {
    ++callsE;
    const uint32 sum = iPatchA[heightE * iWidthA + widthE] - iPatchA[widthE] -
                       iPatchA[heightE * iWidthA] + iPatchA[0];
    return static_cast<float>(sum) / static_cast<float>(widthE * heightE) - offsetE;
  }
  float activity(const uint8*, int32, float, float) const override { return 0; }
  int32 widthE;
  int32 heightE;
  float offsetE;
  mutable int callsE = 0;
};

// A widthA x heightA picture of grey 40 with a little texture (so no window
// is flat) and squares of grey 220, each given by its top-left corner and
// side.
struct vpf_Square {
  int32 x, y, side;
};
inline eim_ByteImage vpf_squaresPicture(int32 widthA, int32 heightA,
                                        const std::vector<vpf_Square>& squaresA) {
  eim_ByteImage picture;
  picture.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) picture.pixel(x, y) = static_cast<uint8>(40 + (x + y) % 3);
  }
  for (const vpf_Square& s : squaresA) {
    for (int32 y = s.y; y < s.y + s.side && y < heightA; ++y) {
      for (int32 x = s.x; x < s.x + s.side && x < widthA; ++x) picture.pixel(x, y) = 220;
    }
  }
  return picture;
}

// A rect feature of sideA x sideA with one weak feature of one rectangle
// (x0, y0)-(x1, y1); the rectangle tells the features apart.
inline vpf_RectFeature vpf_markedRectFeature(int32 sideA, int32 x0A, int32 y0A, int32 x1A,
                                             int32 y1A) {
  vpf_RectFeature feature;
  feature.patchWidthE = sideA;
  feature.patchHeightE = sideA;
  feature.tblSizeE = 4;
  vpf_addRectFeature(feature, {{x0A, y0A, x1A, y1A, 1.0f}}, 0.0f, {-1, 0, 1, 2}, -0.5f);
  return feature;
}

// The corner indices of a rect feature, to compare geometry.
inline std::vector<int> vpf_corners(const ebs_Object& objectA) {
  const auto& feature = dynamic_cast<const vpf_RectFeature&>(objectA);
  std::vector<int> corners;
  for (int32 i = 0; i < feature.idxArrE.size(); ++i) corners.push_back(feature.idxArrE[i]);
  corners.push_back(feature.patchWidthE);
  corners.push_back(feature.patchHeightE);
  return corners;
}

// A graph of nodes (id, x, y).
struct vpf_TestNode {
  int32 id;
  float x, y;
};
inline egp_SpatialGraph vpf_graphOf(const std::vector<vpf_TestNode>& nodesA) {
  egp_SpatialGraph graph;
  graph.setNodeCount(static_cast<int32>(nodesA.size()));
  for (size_t i = 0; i < nodesA.size(); ++i) {
    egp_SpatialNode& node = graph.node(static_cast<int32>(i));
    node.id = nodesA[i].id;
    node.pos = ets_Float3DVec(nodesA[i].x, nodesA[i].y, 0);
  }
  return graph;
}

#endif  // VISION_VPF_TESTING_VPF_SCAN_FIXTURES_H_
