#ifndef VISION_VFV_VFV_GRAPH_NODE_DISTANCE_H_
#define VISION_VFV_VFV_GRAPH_NODE_DISTANCE_H_

// The one graph measure the stored face crops take from the feature-vector
// creators: the distance between the two reference nodes of a landmark
// graph. Header-only, so that its users need not link the creators.

#include <cmath>

#include "vision/egp/egp_spatial_graph.h"

// The Euclidean distance between the 3D positions of the first nodes with
// ids 0 and 1, in node order; -1.0 when either is missing.
inline float vfv_graphNodeDistance(const egp_SpatialGraph& graphA) {
  const int32 first = graphA.nodeIndex(0);
  const int32 second = graphA.nodeIndex(1);
  if (first < 0 || second < 0) return -1.0f;
  const ets_Float3DVec& a = graphA.node(first).pos;
  const ets_Float3DVec& b = graphA.node(second).pos;
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

#endif  // VISION_VFV_VFV_GRAPH_NODE_DISTANCE_H_
