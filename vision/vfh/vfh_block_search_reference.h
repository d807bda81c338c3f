#ifndef VISION_VFH_VFH_BLOCK_SEARCH_REFERENCE_H_
#define VISION_VFH_VFH_BLOCK_SEARCH_REFERENCE_H_

// The rigid block search done the plain way, for the tests and the
// benchmark: every candidate block of the second cue is cut through the
// cue's own block distance, shifts dx outer and dy inner from -32 to 32,
// the first strict minimum winning. dxA and dyA receive the displacement
// field of relA's grid, row-major.

#include <vector>

#include "vision/vfh/vfh_bit_image_relators.h"

inline void vfh_bruteForceRigidField(const vfh_BitImgRigid32Relator& relA,
                                     const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A,
                                     std::vector<int32>& dxA, std::vector<int32>& dyA) {
  dxA.clear();
  dyA.clear();
  for (int32 r = 0; r < relA.rowsE; ++r) {
    for (int32 c = 0; c < relA.colsE; ++c) {
      const int32 x = 32 * (relA.xbE + c);
      const int32 y = 32 * (relA.ybE + r);
      uint32 block[32];
      cue1A.getPatch32(x, y, block);
      uint32 best = 0xFFFFFFFFu;
      int32 bestDx = 0;
      int32 bestDy = 0;
      for (int32 dx = -32; dx <= 32; ++dx) {
        for (int32 dy = -32; dy <= 32; ++dy) {
          const uint32 e = cue2A.err32(x + dx, y + dy, block);
          if (e < best) {
            best = e;
            bestDx = dx;
            bestDy = dy;
          }
        }
      }
      dxA.push_back(bestDx);
      dyA.push_back(bestDy);
    }
  }
}

#endif  // VISION_VFH_VFH_BLOCK_SEARCH_REFERENCE_H_
