#ifndef VISION_VTP_VTP_RENDER_IMAGE_TRAFO_H_
#define VISION_VTP_VTP_RENDER_IMAGE_TRAFO_H_

// An image transform that re-renders the face of an image in a fixed pose
// and size: the reference mesh is fitted onto the face's landmarks and
// textured from the image, optionally replaced by the geometry of a target
// mesh, turned and scaled into the target pose and rendered into the
// output image together with the landmarks of the rendered face.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_image_trafo.h"

class vtp_RenderImageTrafo : public vde_ImageTrafo {
 public:
  vtp_RenderImageTrafo() = default;
  vtp_RenderImageTrafo(const vtp_RenderImageTrafo& trafoA)
      : ert_RefCounter(), vde_ImageTrafo(trafoA) {
    *this = trafoA;
  }

  using vde_ImageTrafo::operator==;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_ImageTrafo& operator=(const vde_ImageTrafo& trafoA) override;
  virtual vtp_RenderImageTrafo& operator=(const vtp_RenderImageTrafo& trafoA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Every pair of image classes; the renderer refuses what it cannot draw.
  bool isCompatible(const eim_Image& inImageA, const eim_Image& outImageA) const override;
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
               eim_Image& outImageA) const override;
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph& outGraphA) const override;

  ebs_ObjectRef refMeshE;
  ebs_ObjectRef targetMeshE;
  bool warpTargetMeshE = true;
  vde_RefDistance targetDistanceE;
  ets_Float3DVec targetPoseE;
  ets_Float2DVec targetOffsetE;
  int32 widthE = 0;
  int32 heightE = 0;
  ebs_ObjectRef rendererE;
  float mirrorLightLimitE = -1.0f;
  float mirrorPanLimitE = -1.0f;
};

#endif  // VISION_VTP_VTP_RENDER_IMAGE_TRAFO_H_
