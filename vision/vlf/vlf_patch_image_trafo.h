#ifndef VISION_VLF_VLF_PATCH_IMAGE_TRAFO_H_
#define VISION_VLF_VLF_PATCH_IMAGE_TRAFO_H_

// vlf_PatchImageTrafo cuts a face out of an image into a patch of fixed size
// in which the face sits in a normalised place. A reference graph, centred
// and scaled to the reference distance, says where the landmarks belong in
// the patch; the face's landmark graph is fitted to it and the image warped,
// either by one similarity-type map (the face keeps its out-of-plane pose)
// or, with full warp, by a radial-basis warp that puts every landmark on its
// reference place (faces more than twice the patch size are first reduced
// to twice the patch size by a filtered warp). Faces looking to the negative
// side can be mirrored so that every patch shows the same side; the patch
// can be histogram-equalised and the landmark graph carried into patch
// coordinates.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_image_trafo.h"

class vlf_PatchImageTrafo : public vde_ImageTrafo {
 public:
  vlf_PatchImageTrafo() = default;
  vlf_PatchImageTrafo(const ebs_ObjectRef& refGraphA, bool fullWarpA, int32 widthA, int32 heightA,
                      const vde_RefDistance& refDistanceA, const ets_Float2DVec& offsetA);
  vlf_PatchImageTrafo(const vlf_PatchImageTrafo& trafoA)
      : ert_RefCounter(), vde_ImageTrafo(trafoA) {
    *this = trafoA;
  }

  using vde_ImageTrafo::operator==;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_ImageTrafo& operator=(const vde_ImageTrafo& trafoA) override;
  // Every stored field; graph and id map by clone.
  virtual vlf_PatchImageTrafo& operator=(const vlf_PatchImageTrafo& trafoA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.04. A node registry read as node id map becomes its
  // (left, right) id pairs; an id map of odd length is refused, since every
  // id must have its partner.
  esm_InStream& read(esm_InStream& inA) override;

  // Both images grey (eim_ByteImage or derived).
  bool isCompatible(const eim_Image& inImageA, const eim_Image& outImageA) const override;
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
               eim_Image& outImageA) const override;
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph& outGraphA) const override;
  // The patch, and the graph in patch coordinates when outGraphPtrA is set.
  // A width or height of -1 takes the output image's; an empty patch is
  // refused. Grey images warp with or without full warp, chrominance
  // images without it only.
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph* outGraphPtrA) const;
  // Each node whose id the map holds takes the id of its pair partner; the
  // pose's pan is negated. Positions stay.
  void flipGraph(egp_SpatialGraph& graphA) const;

  // An egp_SpatialGraph.
  ebs_ObjectRef refGraphE;
  // Tilt, pan and roll in degrees given to the reference graph.
  ets_Float3DVec poseVecE;
  // An ebs_IntArr of (left id, right id) pairs.
  ebs_ObjectRef nodeIdMapE;
  bool enforcePositivePanE = false;
  bool depthFitE = true;
  bool fullWarpE = false;
  int32 widthE = -1;
  int32 heightE = -1;
  vde_RefDistance refDistanceE;
  ets_Float2DVec offsetE;
  bool histEqualizationE = false;

 private:
  // Work space of the warps, kept between calls and never stored.
  mutable ebs_ByteArr warpBufE;
  mutable eim_ByteImage scratchImageE;
  eim_HistEqualization histEqualizerE;
};

#endif  // VISION_VLF_VLF_PATCH_IMAGE_TRAFO_H_
