#ifndef VISION_VFR_VFR_CONVERTER_TEST_FIXTURE_H_
#define VISION_VFR_VFR_CONVERTER_TEST_FIXTURE_H_

// A small synthetic face for the converter modules: a patterned picture, a
// five-landmark face graph on it, a smaller reference graph of the same
// layout, and the carrier that holds picture, graph and image id.

#include <vector>

#include "vision/egc/egc_gabor_param.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfr/vfr_converter.h"

namespace vfr_testing {

constexpr int32 imageId = 77;
constexpr int32 nodeCount = 5;
constexpr int32 jetSize = 5 * 8;

struct NodeRow {
  int32 id;
  float x, y;
};

inline egp_SpatialGraph graphOf(const std::vector<NodeRow>& nodesA) {
  egp_SpatialGraph graph;
  for (const NodeRow& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf = ebs_BitField(1u | egp_allNodesBit);
    node.pos = ets_Float3DVec(n.x, n.y, 0);
  }
  return graph;
}

inline egp_SpatialGraph faceGraph() {
  return graphOf({{0, 60, 70}, {1, 100, 70}, {2, 80, 95}, {3, 66, 118}, {4, 94, 118}});
}
inline egp_SpatialGraph refGraph() {
  return graphOf({{0, 20, 20}, {1, 40, 20}, {2, 30, 33}, {3, 23, 44}, {4, 37, 44}});
}

inline epi_CommonDCR faceCarrier() {
  epi_CommonDCR carrier;
  eim_patternImage(160, 160, 7) >> carrier;
  carrier.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
  carrier.setImageID(imageId);
  return carrier;
}

inline egc_GaborParam gaborParam() {
  egc_GaborParam param;
  param.init(5, 8, 2.0, 0.7071, 6.283, 2.0);
  return param;
}

// A converter over the fixture: 64 x 64 work image, 40 kernels, the
// reference graph moved to the middle.
inline vfr_Converter converterOf() {
  vfr_Converter converter;
  converter.refGraphE = refGraph();
  converter.workWidthE = 64;
  converter.centerGraphE = true;
  converter.gaborParamE = gaborParam();
  return converter;
}

// The id cue moduleA leaves in the fixture's carrier.
inline evc_IdCue convert(const epi_Module& moduleA) {
  epi_CommonDCR carrier = faceCarrier();
  moduleA.in(carrier);
  const epi_CommonDCR out = moduleA.out();
  return dynamic_cast<const evc_IdCue&>(out.object(epi_MAIN_VISUAL_CUE));
}

}  // namespace vfr_testing

#endif  // VISION_VFR_VFR_CONVERTER_TEST_FIXTURE_H_
