#ifndef VISION_VBF_VBF_FEATURE_H_
#define VISION_VBF_VBF_FEATURE_H_

// vbf_Feature, the interface of every bit-image feature; vbf_BitParam, the
// two radii of the bit transform; and the stage chains vbf_Sequence and
// vbf_Cascade.
//
// A feature reads a bit patch: consecutive 32-bit column words, one per
// patch column from the left, bit dy (least significant first) of word dx
// being the patch pixel (dx, dy). It turns them into one float, its
// activity. Evaluation only reads the feature, so one feature may serve
// several threads while nobody changes it; the scan detector's pre-scan
// shortens a sequence's stage array for the duration of a scan.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ebs/ebs_string_records.h"

// The record frame of the vbf classes: ascii "<label><value>\n", binary the
// value alone; readers expect the label without its padding.
inline bool vbf_isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
inline bool vbf_isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

template <class T>
void vbf_writeField(esm_OutStream& outA, const char* labelA, const T& valueA) {
  if (vbf_isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (vbf_isAscii(outA)) outA.put('\n');
}

template <class T>
void vbf_readField(esm_InStream& inA, const char* labelA, T& valueA) {
  if (vbf_isAscii(inA)) inA.read(labelA);
  inA.read(valueA);
}

// A labelled member that writes and reads its own record.
template <class T>
void vbf_writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  if (vbf_isAscii(outA)) outA.write(labelA);
  memberA.write(outA);
  if (vbf_isAscii(outA)) outA.put('\n');
}

template <class T>
void vbf_readMember(esm_InStream& inA, const char* labelA, T& memberA) {
  if (vbf_isAscii(inA)) inA.read(labelA);
  memberA.read(inA);
}

// The number of set bits of a word.
inline uint32 vbf_bitCount(uint32 wordA) { return static_cast<uint32>(__builtin_popcount(wordA)); }

class vbf_Feature : public ebs_Object {
 public:
  vbf_Feature() = default;
  vbf_Feature(const vbf_Feature& featureA) : ert_RefCounter(), ebs_Object(featureA) {}

  // True for any vbf_Feature; no content is compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // The patch columns the feature reads and the rows it was trained for.
  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  // The response to the bit patch at bitPatchA (patchWidth() words).
  virtual float activity(const uint32* bitPatchA) const = 0;
};

// A feature that stores its patch size.
class vbf_PatchFeature : public vbf_Feature {
 public:
  vbf_PatchFeature() = default;
  vbf_PatchFeature(const vbf_PatchFeature& featureA) : ert_RefCounter(), vbf_Feature(featureA) {}

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  // True in the state the factory creates: no patch size yet, so the
  // feature reads no column and responds 0. Its record reads back as such.
  bool unsized() const { return patchWidthE == 0 && patchHeightE == 0; }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
};

// The member classes of a feature family whose base reads its layout from
// a table: each member is a class of its own over BASE and assigns only
// from its own class. The body goes where the layout LAYOUT, with its
// classIndex into vbf_classIdArr, is defined.
#define VBF_LAYOUT_MEMBER(NAME, BASE)                                \
  class NAME : public BASE {                                         \
   public:                                                           \
    NAME();                                                          \
    NAME(const NAME& featureA) : ert_RefCounter(), BASE(featureA) {} \
    ebs_Object& operator=(const ebs_Object& objectA) override;       \
    virtual NAME& operator=(const NAME& featureA);                   \
  };
#define VBF_LAYOUT_MEMBER_BODY(NAME, BASE, LAYOUT)                                          \
  NAME::NAME() : BASE(LAYOUT) {}                                                            \
  ebs_Object& NAME::operator=(const ebs_Object& objectA) {                                  \
    return *this = ebs_convertible<NAME>(objectA, vbf_classIdArr[LAYOUT.classIndex], true); \
  }                                                                                         \
  NAME& NAME::operator=(const NAME& featureA) {                                             \
    if (&featureA != this) assignFields(featureA);                                          \
    return *this;                                                                           \
  }

// Element indexA of a collection as a feature: throws naming signatureA when
// it is empty or not a vbf_Feature.
const vbf_Feature& vbf_featureOf(const ebs_ObjectCollection& collectionA, int32 indexA,
                                 const char* signatureA);

class vbf_BitParam : public ebs_Object {
 public:
  vbf_BitParam() = default;
  vbf_BitParam(int32 outerRadiusA, int32 innerRadiusA)
      : outerRadiusE(outerRadiusA), innerRadiusE(innerRadiusA) {}
  vbf_BitParam(const vbf_BitParam& paramA) : ert_RefCounter(), ebs_Object(paramA) {
    *this = paramA;
  }

  virtual vbf_BitParam& operator=(const vbf_BitParam& paramA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for a vbf_BitParam with the same two radii.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Version 100 holds the outer radius alone ("radius ="); the inner one
  // keeps its value.
  esm_InStream& read(esm_InStream& inA) override;

  // Half sides of the outer and inner boxes of the bit test.
  int32 outerRadiusE = 1;
  int32 innerRadiusE = 0;
};

// Stages evaluated in order, each against its threshold; evaluation stops at
// the first stage below its threshold. With n stages the result is the sum
// of the weighted margins divided by 2n when every stage passes, and that
// sum over the stages so far minus n, halved and divided by n, when one
// fails; no stage gives 1.
//
// The stages evaluated are the current elements of featureArrE: the scan
// detector's pre-scan cuts the array (keeping its storage) and restores it.
class vbf_Cascade : public vbf_Feature {
 public:
  vbf_Cascade() = default;
  vbf_Cascade(const vbf_Cascade& cascadeA) : ert_RefCounter(), vbf_Feature(cascadeA) {
    *this = cascadeA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every stage must be a feature and have a threshold.
  esm_InStream& read(esm_InStream& inA) override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  float activity(const uint32* bitPatchA) const override;
  virtual vbf_Cascade& operator=(const vbf_Cascade& cascadeA);

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  ebs_String infoE;
};

// The cascade with a weight per stage margin (none: all 1).
class vbf_Sequence : public vbf_Feature {
 public:
  vbf_Sequence() = default;
  vbf_Sequence(const vbf_Sequence& sequenceA) : ert_RefCounter(), vbf_Feature(sequenceA) {
    *this = sequenceA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every stage must be a feature with a threshold, and a weight when there
  // are weights. Version 100 has no weights and leaves them as they are.
  esm_InStream& read(esm_InStream& inA) override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  float activity(const uint32* bitPatchA) const override;
  virtual vbf_Sequence& operator=(const vbf_Sequence& sequenceA);

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr wgtArrE;
  ebs_StringList infoListE;
};

#endif  // VISION_VBF_VBF_FEATURE_H_
