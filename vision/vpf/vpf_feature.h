#ifndef VISION_VPF_VPF_FEATURE_H_
#define VISION_VPF_VPF_FEATURE_H_

// vpf_Feature, the interface of every grey-patch feature; vpf_Sample, a
// stored patch; vpf_Sequence, a chain of features with early rejection and
// acceptance; and the conventions the features share.
//
// A feature turns one patch into one float, its activity. It reads either a
// byte patch (the top-left pixel and the distance between two rows) or an
// integral patch: the entry of the patch's top-left corner in an integral
// image, whose entry (x, y) holds the sum of the pixels left of column x
// and above row y, with the image's row length in entries. Window sums are
// differences of four entries in uint32 arithmetic, so the tables may wrap.
//
// Evaluation is declared const, but some features keep work buffers and
// caches in the object: one feature object is evaluated by one thread at a
// time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"

class egp_SpatialGraph;
class vpf_Sample;

// Mean and inverse standard deviation of a patch of widthA x heightA pixels
// whose rows are imageWidthA bytes apart; invDev is 0 for a flat patch (and
// when rounding makes the variance negative).
void vpf_meanInvDev(const uint8* patchA, int32 imageWidthA, int32 widthA, int32 heightA,
                    float& avgA, float& invDevA);

// The (widthA + 1) x (heightA + 1) integral image of a byte patch, rows
// widthA + 1 entries long, first row and column 0.
void vpf_integralPatch(const uint8* patchA, int32 imageWidthA, int32 widthA, int32 heightA,
                       uint32* iPatchA);

// The table index of valueA: rounded to nearest (ties to even), taken as a
// signed 16-bit value (its low 16 bits), clamped to 0 .. tblSizeA - 1.
int32 vpf_lookupIndex(float valueA, int32 tblSizeA);

class vpf_Feature : public ebs_Object {
 public:
  vpf_Feature() = default;
  vpf_Feature(const vpf_Feature& featureA) : ert_RefCounter(), ebs_Object(featureA) {}

  // Concrete features forward to their operator=( const ebs_Object& ); the
  // interface itself assigns nothing.
  virtual vpf_Feature& operator=(const vpf_Feature& featureA);
  using ebs_Object::operator=;
  // True for any vpf_Feature, whatever its content.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  // Whether the feature carries a reference graph, and the graph.
  virtual bool hasGraph() const;
  virtual const egp_SpatialGraph& graph() const;
  // Whether the feature holds variants for several roll angles.
  virtual bool hasRollFeatures() const;
  // The activity on an integral patch whose rows are iWidthA entries long.
  virtual float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const;
  // The activity on a byte patch with its mean and inverse deviation.
  virtual float activity(const uint8* patchA, int32 imageWidthA, float avgA,
                         float invDevA) const = 0;
  // The same, the mean and inverse deviation computed from the patch.
  virtual float activity(const uint8* patchA, int32 imageWidthA) const;
  // The activity on a stored sample, whose rows are patchWidth() bytes.
  virtual float activity(const vpf_Sample& sampleA) const;
  // Quarter turns clockwise and counter-clockwise, and mirrors left to
  // right and top to bottom, in place.
  virtual void rotateRight90();
  virtual void rotateLeft90();
  virtual void mirrorX();
  virtual void mirrorY();
};

// A feature whose patch size is two stored fields; the concrete features
// read, write and copy them with the rest of their record.
class vpf_SizedFeature : public vpf_Feature {
 public:
  vpf_SizedFeature() = default;
  vpf_SizedFeature(const vpf_SizedFeature& featureA) : ert_RefCounter(), vpf_Feature(featureA) {}

  using vpf_Feature::operator=;
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
};

// Element indexA of a collection as a feature: throws naming signatureA when
// it is empty or not a vpf_Feature.
const vpf_Feature& vpf_featureOf(const ebs_ObjectCollection& collectionA, int32 indexA,
                                 const char* signatureA);

class vpf_Sample : public ebs_Object {
 public:
  vpf_Sample() = default;
  vpf_Sample(const vpf_Sample& sampleA) : ert_RefCounter(), ebs_Object(sampleA) { *this = sampleA; }

  virtual vpf_Sample& operator=(const vpf_Sample& sampleA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vpf_Sample.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The patch pixels row after row, without gaps.
  ebs_ByteArr dataE;
  float avgE = 0;
  float invDevE = 0;
};

// Sums the activities of its features in order. After feature i a sum below
// rejection threshold i ends the chain (rejected), else a sum at or above
// acceptance threshold i ends it (accepted); a feature without a threshold
// never decides. With normalized output a rejection lies in (-1.5, -0.5),
// an acceptance in [0.5, 1.5) and an undecided sum in (-0.5, 0.5).
class vpf_Sequence : public vpf_SizedFeature {
 public:
  vpf_Sequence() = default;
  vpf_Sequence(const vpf_Sequence& sequenceA) : ert_RefCounter(), vpf_SizedFeature(sequenceA) {
    *this = sequenceA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be a vpf_Feature of the sequence's patch size.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_Sequence& operator=(const vpf_Sequence& sequenceA);

  // The features, owned, in evaluation order.
  ebs_ObjectArr featureArrE;
  ebs_FloatArr accThrArrE;
  ebs_FloatArr rejThrArrE;
  bool normalizedOutputE = false;
};

#endif  // VISION_VPF_VPF_FEATURE_H_
