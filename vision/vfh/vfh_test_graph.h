#ifndef VISION_VFH_VFH_TEST_GRAPH_H_
#define VISION_VFH_VFH_TEST_GRAPH_H_

// Reference graphs for the converter tests: one row per node, its id, its
// place in the picture and the extra bits of its bit field (bit 0 is always
// set).

#include <vector>

#include "vision/ebs/ebs_value_types.h"
#include "vision/egp/egp_spatial_graph.h"

namespace vfh_testing {

struct NodeRow {
  int32 id;
  float x, y;
  uint32 bits;
};

inline egp_SpatialGraph graphOf(const std::vector<NodeRow>& nodesA) {
  egp_SpatialGraph graph;
  for (const NodeRow& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf = ebs_BitField(n.bits | 1u);
    node.pos = ets_Float3DVec(n.x, n.y, 0);
  }
  return graph;
}

}  // namespace vfh_testing

#endif  // VISION_VFH_VFH_TEST_GRAPH_H_
