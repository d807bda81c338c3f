#ifndef VISION_VPT_VPT_JPV_PRE_CUE_CREATOR_H_
#define VISION_VPT_VPT_JPV_PRE_CUE_CREATOR_H_

// The creator of Jpv pre-templates: it fits a reference landmark graph,
// normalised to a reference distance and centre, onto a face's landmark
// graph, takes the face's crop in that frame (optionally turned upright)
// and stores it with its graph as a vpt_JpvPreCue.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/ets/ets_alt.h"
#include "vision/evc/evc_pre_cue.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vpt/vpt_jpv.h"

// The pose part the pre-template creators share: A, the rigid fit of the
// reference graph onto the face graph; c, the cube root of |det A|; and the
// extents of the reference frame of refWidth x refHeight after the face's
// roll.
struct vpt_CropPose {
  ets_Float3DAlt alt;
  double scale = 1.0;
  float width = 0.0f;
  float height = 0.0f;
};
vpt_CropPose vpt_cropPose(const egp_SpatialGraph& refGraphA, const egp_SpatialGraph& graphA,
                          float refWidthA, float refHeightA);

class vpt_JpvPreCueCreator : public evc_PreCueCreator {
 public:
  vpt_JpvPreCueCreator();
  vpt_JpvPreCueCreator(const vpt_JpvPreCueCreator& creatorA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_PreCueCreator& operator=(const evc_PreCueCreator& creatorA) override;
  // Copies the settings (the reference graph deeply), not the work images.
  virtual vpt_JpvPreCueCreator& operator=(const vpt_JpvPreCueCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  const ebs_ClassId& preCueClassId() const override;
  using evc_PreCueCreator::createPreCue;
  // Grey and segmented images; one call at a time per creator.
  void createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 idA,
                    evc_PreCue& preCueA) const override;

  ebs_ObjectRef refGraphE;
  bool uprightE = false;
  bool allowColorE = true;
  vde_RefDistance refDistanceE{0, 1, 60.0f};
  ets_Float3DVec refCenterE{0.0f, -24.0f, 12.0f};
  float refWidthE = 200.0f;
  float refHeightE = 240.0f;
  float uvScaleE = 1.0f;
  vpt_JpvParam yParamE;
  vpt_JpvParam uvParamE;
  float yRefContrastE = -1.0f;

 private:
  mutable eim_ByteImage yWorkE;
  mutable eim_UVByteImage uvWorkE;
};

#endif  // VISION_VPT_VPT_JPV_PRE_CUE_CREATOR_H_
