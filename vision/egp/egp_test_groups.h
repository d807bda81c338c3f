#ifndef VISION_EGP_EGP_TEST_GROUPS_H_
#define VISION_EGP_EGP_TEST_GROUPS_H_

// Test helpers: graphs whose nodes are in no group, or only some of them, for
// the tests that give them the results of the same graphs in group 1.

#include "vision/egp/egp_spatial_graph.h"

// graphA with the group field bitsA on its even and oddBitsA on its odd
// nodes: 0 puts a node in no group.
inline egp_SpatialGraph egp_withGroups(egp_SpatialGraph graphA, uint32 bitsA, uint32 oddBitsA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) graphA.node(i).bf = i % 2 ? oddBitsA : bitsA;
  return graphA;
}

// The group fields of the tests that give nodes in no group (0) the results
// of the same graphs with every node in group 1: {even, odd} nodes.
struct egp_GroupCase {
  uint32 bits, oddBits;
};
constexpr egp_GroupCase egp_groupCases[] = {{0, 0}, {1, 0}, {0, 1}};

#endif  // VISION_EGP_EGP_TEST_GROUPS_H_
