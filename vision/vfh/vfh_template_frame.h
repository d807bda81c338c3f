#ifndef VISION_VFH_VFH_TEMPLATE_FRAME_H_
#define VISION_VFH_VFH_TEMPLATE_FRAME_H_

// The template frame of the high-resolution face converters: a reference
// face graph scaled to a given eye distance and laid into a work image that
// just holds its patch nodes with half a patch of margin, the face image
// carried into that frame, and the positions of the patch nodes in it. The
// spectral converter and the patch-vector converters cut their patches at
// these positions, so every template of one model samples the same places.
//
// Work members keep their storage between calls; one frame serves one
// thread at a time.

#include "vision/ebs/ebs_value_types.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_vec_arr.h"

class vfh_TemplateFrame {
 public:
  // The group mask of the patch nodes: bit patchBitA alone, every bit for
  // -1, none for any other value outside 0 .. 31.
  static uint32 patchMask(int32 patchBitA);

  // Builds the frame for the face graphA on imageA:
  // - the work graph is refGraphA scaled about its centroid so that its eye
  //   nodes (ids 0 and 1, x-y distance) lie eyeDistanceA apart; a reference
  //   without both eyes throws "<signatureA>:\nreference graph has no eye
  //   nodes";
  // - the bounding box of its patch nodes, widened by h = patchWidthA / 2 on
  //   every side, gives the frame of W x H pixels (sizes truncated), and the
  //   graph is moved so that the box starts at the origin;
  // - with warpImageA the image is warped onto the reference geometry
  //   (W x H, a rigid-or-mirrored fit plus linear radial terms from the
  //   frame onto the face), and the nodes keep it;
  // - without, the graph moves by (h, h), the image is only normalised
  //   affinely ((W + P) x (H + P), rigid or mirrored) and the nodes follow
  //   the face through a thin-plate spline onto its landmarks.
  // pointsE then holds the patch nodes' positions in graph order.
  void build(const eim_Image& imageA, const egp_SpatialGraph& graphA,
             const egp_SpatialGraph& refGraphA, float eyeDistanceA, int32 patchWidthA,
             int32 patchBitA, bool warpImageA, const char* signatureA);

  // The frame of the bit-image converter: the work graph is refGraphA
  // (first moved onto the face through a thin-plate spline when
  // warpGraphA and not warpImageA), scaled about its centroid to
  // eyeDistanceA between its eyes as in build; the frame runs from node
  // ulcIdA to node llcIdA (sizes truncated) and the graph is moved so that
  // node ulcIdA lies at the origin. With warpImageA the image is warped
  // onto it (rigid-or-mirrored fit plus linear radial terms), else
  // normalised affinely (rigid or mirrored). Missing corner nodes or an
  // empty rectangle throw. pointsE stays empty.
  void buildRectangle(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                      const egp_SpatialGraph& refGraphA, float eyeDistanceA, int32 ulcIdA,
                      int32 llcIdA, bool warpImageA, bool warpGraphA, const char* signatureA);

  egp_SpatialGraph workGraphE;
  egp_SpatialGraph faceGraphE;
  ege_RBFMap2D rbfMapE;
  eim_ByteImage workImageE;
  ets_Float2DVecArr pointsE;
  int32 widthE = 0;
  int32 heightE = 0;
};

#endif  // VISION_VFH_VFH_TEMPLATE_FRAME_H_
