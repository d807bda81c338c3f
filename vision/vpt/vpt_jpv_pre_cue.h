#ifndef VISION_VPT_VPT_JPV_PRE_CUE_H_
#define VISION_VPT_VPT_JPV_PRE_CUE_H_

// The Jpv pre-template: one face crop in the frame of a reference landmark
// graph, kept as a Jpv luminance stream (and a chrominance stream for colour
// pictures), with the face's landmark graph in crop coordinates in its
// compact form. Like the pre-images, its binary record carries the byte sum
// of its payload, tested before any field is parsed.

#include "vision/evc/evc_pre_cue.h"
#include "vision/vpt/vpt_jpv.h"

class vpt_JpvPreCue : public evc_PreCue {
 public:
  vpt_JpvPreCue() = default;
  vpt_JpvPreCue(const vpt_JpvPreCue& preCueA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using evc_PreCue::operator=;
  virtual vpt_JpvPreCue& operator=(const vpt_JpvPreCue& preCueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  bool hasByteImage() const override { return true; }
  void getByteImage(eim_ByteImage& imageA) const override;
  bool hasUVByteImage() const override { return uvDataE.size() > 0; }
  void getUVByteImage(eim_UVByteImage& imageA) const override;
  int32 binarySize() const override { return binarySizeE; }
  int32 id() const override { return idE; }
  bool hasGraph() const override { return true; }
  void getGraph(egp_SpatialGraph& graphA) const override;

  // binarySize becomes the length of the binary record written with 0 there.
  void updateBinarySize();

  int32 idE = 0;
  int32 widthE = 0;
  int32 heightE = 0;
  int32 binarySizeE = 0;
  ebs_ByteArr yDataE;
  ebs_ByteArr uvDataE;
  ebs_ByteArr graphDataE;
  float uvScaleE = 1.0f;
  vpt_JpvParam yParamE;
  vpt_JpvParam uvParamE;

 private:
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA);
};

#endif  // VISION_VPT_VPT_JPV_PRE_CUE_H_
