#ifndef VISION_VCF_VCF_RECORDS_H_
#define VISION_VCF_VCF_RECORDS_H_

// The small records every colour-cascade class shares: patch sizes, the
// running opinion of a cascade, the pose a feature was trained for, patch
// positions inside the integral images, the angle map applied to detected
// poses, the colour-format values and the byte-coordinate helpers used when
// features are rotated and mirrored. The face-finding library calls
// vcf_AngleMap::map, the coordinate helpers and the vcf_Specs operations
// directly.
//
// Every record is the class-id record, the bare version line ("1.00") and
// the fields; ascii writes each field as its padded label, the value and a
// line feed, and reads the label without the padding.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"

enum vcf_ColorFormat : int32 {
  vcf_YRGB = 0,
  vcf_YUV0 = 1,
  // What a scan image built from a segmented luminance/chrominance image holds.
  vcf_SEGM_LC = 3,
  // No format set.
  vcf_NO_FORMAT = 1000,
};

// Byte coordinates of a part of a patch of sizeA pixels; results wrap modulo 256.
void vcf_mirrorPos(uint8& posA, uint8 extentA, int32 sizeA);
void vcf_rotatePosRight(uint8& xA, uint8& yA, uint8 extentA, int32 sizeA);
void vcf_rotatePosLeft(uint8& xA, uint8& yA, uint8 extentA, int32 sizeA);

// Pose and angle arithmetic of the cascade features, shared with the
// face-finding library's own specs and angle map.
// The degrees of angleA wrapped into [-180, 180] by whole turns.
float vcf_wrapAngle(float angleA);
// The pan and roll of the left-right (verticalA false) or top-bottom mirror image.
void vcf_mirrorPose(float& panA, float& rollA, bool verticalA);
// The length of the intersection of [rollA - rollDevA, rollA + rollDevA]
// with [rollStartA, rollStartA + rollRangeA], both starts wrapped;
// negative when they do not meet.
float vcf_rollOverlap(float rollA, float rollDevA, float rollStartA, float rollRangeA);
// The piecewise linear, odd-symmetric map of angleA through the anchors
// (srcA, dstA), ending at (90, 90); the identity without anchors.
float vcf_mapAngle(const ebs_FloatArr& srcA, const ebs_FloatArr& dstA, float angleA);

// The record frame of the vcf classes: ascii "<label><value>\n", binary the
// value alone; readers expect the label without its padding.
bool vcf_isAscii(const esm_OutStream& outA);
bool vcf_isAscii(const esm_InStream& inA);
void vcf_writeField(esm_OutStream& outA, const char* labelA, int32 valueA);
void vcf_writeField(esm_OutStream& outA, const char* labelA, uint32 valueA);
void vcf_writeField(esm_OutStream& outA, const char* labelA, float valueA);
void vcf_writeField(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA);
template <class T>
void vcf_readField(esm_InStream& inA, const char* labelA, T& valueA) {
  if (vcf_isAscii(inA)) inA.read(labelA);
  inA.read(valueA);
}

class vcf_PatchSize : public ebs_Object {
 public:
  vcf_PatchSize() = default;
  vcf_PatchSize(int32 widthA, int32 heightA) : widthE(widthA), heightE(heightA) {}
  vcf_PatchSize(const vcf_PatchSize& sizeA) : ert_RefCounter(), ebs_Object(sizeA) { *this = sizeA; }

  virtual vcf_PatchSize& operator=(const vcf_PatchSize& sizeA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii also takes the short form "( width, height )" without header.
  esm_InStream& read(esm_InStream& inA) override;

  int32 widthE = 0;
  int32 heightE = 0;
};

class vcf_Opinion : public ebs_Object {
 public:
  vcf_Opinion() = default;
  vcf_Opinion(const vcf_Opinion& opinionA) : ert_RefCounter(), ebs_Object(opinionA) {
    *this = opinionA;
  }

  virtual vcf_Opinion& operator=(const vcf_Opinion& opinionA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Activity 0, no stages, status statusA, confidence 0.
  void reset(int32 statusA);

  // Cumulative activity over the stages evaluated so far.
  float activityE = 0;
  // Stages passed and stages attempted so far.
  uint32 stageE = 0;
  uint32 stagesE = 0;
  // 0 accepted, -1 rejected, 1 accepted early.
  int32 statusE = 0;
  // Sum over the passed stages of the activity's margin above the threshold.
  float confidenceE = 0;
};

// The pose a feature was trained for; angles in degrees.
class vcf_Specs : public ebs_Object {
 public:
  vcf_Specs() = default;
  vcf_Specs(const vcf_Specs& specsA) : ert_RefCounter(), ebs_Object(specsA) { *this = specsA; }

  virtual vcf_Specs& operator=(const vcf_Specs& specsA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii takes the colour format also as "vcf_YRGB" or "vcf_YUV0".
  esm_InStream& read(esm_InStream& inA) override;

  // Adds angleA to the roll and wraps it into [-180, 180].
  void roll(float angleA);
  // The pose of the left-right mirror image: pan and roll negated.
  void mirror();
  // The pose of the top-bottom mirror image.
  void mirrorVertical();
  // The length of the intersection of the roll range with the window
  // [rollStartA, rollStartA + rollRangeA]; negative when they do not meet.
  // No overlap across +-180 is considered.
  float rollOverlap(float rollStartA, float rollRangeA) const;
  // Whether the pose lies within toleranceA plus the deviations of this one.
  bool matches(float tiltA, float panA, float rollA, float toleranceA) const;

  float tiltE = 0;
  float panE = 0;
  float rollE = 0;
  float tiltDevE = 0;
  float panDevE = 0;
  float rollDevE = 0;
  // Translation tolerance in patch pixels: twice it, rounded down, is the
  // scan step of a detector.
  float transDevE = 0;
  float scaleDevE = 0;
  int32 colorFormatE = vcf_NO_FORMAT;
};

// A patch position inside the integral images of a scan image: 4 entries
// per pixel, intWidthE entries per row.
class vcf_Patch : public ebs_Object {
 public:
  vcf_Patch() = default;
  vcf_Patch(const vcf_Patch& patchA) : ert_RefCounter(), ebs_Object(patchA) { *this = patchA; }

  virtual vcf_Patch& operator=(const vcf_Patch& patchA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The origins become null.
  esm_InStream& read(esm_InStream& inA) override;

  int32 widthE = 0;
  int32 heightE = 0;
  int32 imgWidthE = 0;
  int32 imgHeightE = 0;
  int32 intWidthE = 0;
  int32 xE = 0;
  int32 yE = 0;
  // The entries at (x, y), channel 0, of the linear-sum and square-sum
  // integral images; not owned, not stored.
  const uint32* linOriginE = nullptr;
  const uint32* sqrOriginE = nullptr;
};

// A stored pair of integer arrays; nothing in this library fills it.
class vcf_PatchBuf : public ebs_Object {
 public:
  vcf_PatchBuf() = default;
  vcf_PatchBuf(const vcf_PatchBuf& bufA) : ert_RefCounter(), ebs_Object(bufA) { *this = bufA; }

  virtual vcf_PatchBuf& operator=(const vcf_PatchBuf& bufA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ebs_IntArr linE;
  ebs_IntArr sqrE;
};

// A piecewise linear map of angles in [0, 90] through anchors (src, dst),
// odd-symmetric; without anchors the identity.
class vcf_AngleMap : public ebs_Object {
 public:
  vcf_AngleMap() = default;
  vcf_AngleMap(const vcf_AngleMap& mapA) : ert_RefCounter(), ebs_Object(mapA) { *this = mapA; }

  virtual vcf_AngleMap& operator=(const vcf_AngleMap& mapA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii also takes "anchor list:" followed by "src -> dst" pairs and
  // "end_of_list".
  esm_InStream& read(esm_InStream& inA) override;

  float map(float angleA) const;

  // Anchor angles, ascending inside (0, 90), and the angles they map to.
  ebs_FloatArr srcArrE;
  ebs_FloatArr dstArrE;
};

#endif  // VISION_VCF_VCF_RECORDS_H_
