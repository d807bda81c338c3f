#ifndef VISION_VFV_VFV_TEST_FACES_H_
#define VISION_VFV_VFV_TEST_FACES_H_

// Test helpers of the cue-model creators: a five-landmark reference face,
// symmetric about its centroid's x, with the nose nearer the camera; the
// same face placed in a picture; cue infos and cue lists.

#include <cmath>
#include <vector>

#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vfv/vfv_cue_model.h"

struct vfv_TestNode {
  int32 id;
  float x, y, z;
};

inline egp_SpatialGraph vfv_testGraph(const std::vector<vfv_TestNode>& nodesA) {
  egp_SpatialGraph graph;
  for (const vfv_TestNode& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.pos = ets_Float3DVec(n.x, n.y, n.z);
  }
  return graph;
}

// Eyes 40 apart; centroid at (0, 16, -2).
inline egp_SpatialGraph vfv_testRefGraph() {
  return vfv_testGraph(
      {{0, -20, 0, 0}, {1, 20, 0, 0}, {2, 0, 20, -10}, {3, -12, 40, 0}, {4, 12, 40, 0}});
}

// The reference face seen frontally, scaled by scaleA and turned by
// panDegreesA about the vertical axis, its centroid at (cxA, cyA): the
// landmarks' image positions.
inline egp_SpatialGraph vfv_testFace(float scaleA, float cxA, float cyA, float panDegreesA = 0) {
  const egp_SpatialGraph ref = vfv_testRefGraph();
  const ets_Float3DVec c = ref.center(0xFFFFFFFFu);
  const double pan = panDegreesA * M_PI / 180.0;
  egp_SpatialGraph face;
  for (int32 i = 0; i < ref.nodeCount(); ++i) {
    const egp_SpatialNode& n = ref.node(i);
    const double x = n.pos.x - c.x, y = n.pos.y - c.y, z = n.pos.z - c.z;
    const double xr = std::cos(pan) * x + std::sin(pan) * z;
    auto& node = dynamic_cast<egp_SpatialNode&>(face.insertNode());
    node.id = n.id;
    node.pos = ets_Float3DVec(static_cast<float>(cxA + scaleA * xr),
                              static_cast<float>(cyA + scaleA * y), 0.0f);
  }
  return face;
}

inline vfv_CueInfo vfv_testCue(float xA, float yA, int32 levelsA, int32 spinA) {
  vfv_CueInfo info;
  info.positionE = ets_Float3DVec(xA, yA, 0.0f);
  info.surfaceE = ets_Float3DVec(0.0f, 0.0f, -1.0f);
  info.kAbsE = 1.2f;
  info.factorE = 0.7071f;
  info.sigmaE = 2.0f;
  info.radiusE = 2.5f;
  info.levelsE = levelsA;
  info.spinE = spinA;
  return info;
}

inline vfv_CueInfoList vfv_testCueList(const std::vector<vfv_CueInfo>& infosA) {
  vfv_CueInfoList list;
  list.listE.size(static_cast<int32>(infosA.size()));
  for (size_t i = 0; i < infosA.size(); ++i)
    list.listE.setElement(static_cast<int32>(i), infosA[i]);
  return list;
}

// The Euclidean length of values [startA, startA + countA) of vecA.
inline double vfv_testNorm(const ets_FloatVec& vecA, int32 startA, int32 countA) {
  double sum = 0;
  for (int32 i = startA; i < startA + countA; ++i) sum += static_cast<double>(vecA[i]) * vecA[i];
  return std::sqrt(sum);
}

#endif  // VISION_VFV_VFV_TEST_FACES_H_
