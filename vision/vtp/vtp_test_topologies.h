#ifndef VISION_VTP_VTP_TEST_TOPOLOGIES_H_
#define VISION_VTP_VTP_TEST_TOPOLOGIES_H_

// Small topologies for the vtp tests: a face-like mean shape of a few nodes
// with positive definite, not axis-aligned pair precisions.

#include <initializer_list>

#include "vision/vtp/vtp_topology.h"

// nA nodes (2 <= nA <= 6) with ids 10, 11, ...; pair (i, j) has the
// precision L L^T of a lower triangular L that differs from pair to pair.
inline vtp_Topology vtp_testTopology(int32 nA) {
  static const float positions[6][3] = {{-20, -10, 5}, {20, -10, 5}, {0, 8, -6},
                                        {-12, 25, 2},  {12, 25, 2},  {0, -30, 9}};
  vtp_Topology topology;
  for (int32 k = 0; k < nA; ++k) {
    topology.idArrE.append(10 + k);
    for (int32 c = 0; c < 3; ++c) topology.posVecE.append(positions[k][c]);
  }
  int32 pair = 0;
  for (int32 i = 1; i < nA; ++i) {
    for (int32 j = 0; j < i; ++j, ++pair) {
      const float l00 = 1.0f + 0.1f * pair, l10 = 0.2f, l11 = 0.8f + 0.05f * i;
      const float l20 = -0.1f * j, l21 = 0.3f, l22 = 0.5f + 0.1f * j;
      // L L^T in the order xx, xy, xz, yy, yz, zz.
      for (float q : {l00 * l00, l00 * l10, l00 * l20, l10 * l10 + l11 * l11, l10 * l20 + l11 * l21,
                      l20 * l20 + l21 * l21 + l22 * l22}) {
        topology.precVecE.append(q);
      }
    }
  }
  return topology;
}

#endif  // VISION_VTP_VTP_TEST_TOPOLOGIES_H_
