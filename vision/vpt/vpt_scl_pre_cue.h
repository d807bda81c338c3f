#ifndef VISION_VPT_VPT_SCL_PRE_CUE_H_
#define VISION_VPT_VPT_SCL_PRE_CUE_H_

// The scaled pre-template: a face crop kept as an uncompressed grey image
// with its landmark graph in crop coordinates and a hash of its binary
// record. Its creator copies small faces at full resolution and resamples or
// box-filters larger ones towards the reference size.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/evc/evc_pre_cue.h"

class vpt_SclPreCue : public evc_PreCue {
 public:
  vpt_SclPreCue() = default;
  vpt_SclPreCue(const vpt_SclPreCue& preCueA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using evc_PreCue::operator=;
  virtual vpt_SclPreCue& operator=(const vpt_SclPreCue& preCueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return imageE.width(); }
  int32 height() const override { return imageE.height(); }
  bool hasByteImage() const override { return true; }
  void getByteImage(eim_ByteImage& imageA) const override { imageA = imageE; }
  int32 binarySize() const override { return binarySizeE; }
  int32 id() const override { return idE; }
  bool hasGraph() const override { return true; }
  void getGraph(egp_SpatialGraph& graphA) const override { graphA = graphE; }

  // Both become 0, then binarySize the length of the binary record and hash
  // the sum of its bytes b_i << (i mod 4), modulo 2^32.
  void updateBinarySizeAndHash();

  int32 idE = 0;
  eim_ByteImage imageE;
  egp_SpatialGraph graphE;
  int32 binarySizeE = 0;
  uint32 hashE = 0;

 private:
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA);
};

class vpt_SclPreCueCreator : public evc_PreCueCreator {
 public:
  vpt_SclPreCueCreator() = default;
  vpt_SclPreCueCreator(const vpt_SclPreCueCreator& creatorA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_PreCueCreator& operator=(const evc_PreCueCreator& creatorA) override;
  // The six settings, the reference graph deeply.
  virtual vpt_SclPreCueCreator& operator=(const vpt_SclPreCueCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  const ebs_ClassId& preCueClassId() const override;
  using evc_PreCueCreator::createPreCue;
  void createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 idA,
                    evc_PreCue& preCueA) const override;

  ebs_ObjectRef refGraphE;
  float refDistanceE = 0.0f;
  ets_Float3DVec refCenterE;
  float refWidthE = 0.0f;
  float refHeightE = 0.0f;
  float sclThrE = 0.0f;
};

#endif  // VISION_VPT_VPT_SCL_PRE_CUE_H_
