#ifndef VISION_EGC_EGC_GABOR_PARAM_H_
#define VISION_EGC_EGC_GABOR_PARAM_H_

// egc_GaborParam, the bank of Gabor kernels a jet is made of: one wave
// vector, one width (sigma, dimensionless: the envelope is
// exp(-k^2 x^2 / (2 sigma^2))) and one support factor (precision) per jet
// entry. The bank is either parametric, derived from levels, directions, a
// maximum frequency and a spacing factor (entry = level * directions +
// direction), or explicit, set entry by entry. Sorted banks run from the
// highest frequency to the lowest; the level ranges and the displacement
// estimate rely on that order.
//
// Record: the class-id record, "egc_GaborParam version = 1.00", then in
// text either the six labelled scalars (parametric) or "k arr", "sigma arr"
// and "precision arr"; binary: bool parametric, bool sorted, then the six
// scalars or the three arrays.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ets/ets_vec_arr.h"

// |aA - bA| <= max(|aA|, |bA|) * 0.0001, in single precision.
bool egc_approxEqual(float aA, float bA);

// Whether a level of a sorted bank ends between lengths longerA and
// shorterA: longerA > shorterA + 0.001, formed and compared in double so that
// the gap is 0.001 itself.
bool egc_levelEnds(float longerA, float shorterA);

class egc_GaborParam : public ebs_Object {
 public:
  egc_GaborParam() = default;
  egc_GaborParam(const egc_GaborParam& paramA) : ert_RefCounter(), ebs_Object() { *this = paramA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same parametric flag; then the six scalars (parametric) or the sorted
  // flag and the three arrays (explicit), within the relative 0.0001.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the arrays; the scalars and flags stay.
  void free() override;

  virtual egc_GaborParam& operator=(const egc_GaborParam& paramA);
  // operator== without the precision values.
  virtual bool sameKernels(const ebs_Object& objectA) const;

  // Derives every entry from the six scalars; returns the sorted flag
  // (factorA <= 1).
  bool init(int32 levelsA, int32 directionsA, double maximumA, double factorA, double sigmaA,
            double precisionA);
  // Resizes the arrays; the bank becomes explicit and unsorted.
  void size(int32 sizeA);
  int32 size() const { return kArrE.size(); }
  // Sets one entry; the bank becomes explicit and unsorted.
  void set(int32 indexA, const ets_Float2DVec& kA, float sigmaA, float precisionA);
  void updateNorms();
  // Whether the wave-vector lengths do not increase (within 0.1 %).
  bool isSorted() const;
  // The first entry after the skipHighLevelsA highest levels, and the end of
  // the entries before the skipHighLevelsA lowest levels; both need a sorted
  // bank.
  int32 highLevelBeginIndex(int32 skipHighLevelsA) const;
  int32 lowLevelEndIndex(int32 skipHighLevelsA) const;

  ets_Float2DVecArr kArrE;
  ebs_FloatArr sigmaArrE;
  ebs_FloatArr precisionArrE;
  bool parametricE = false;
  bool sortedE = false;
  int32 levelsE = 0;
  int32 directionsE = 0;
  float maximumE = 0;
  float factorE = 0;
  float sigmaE = 0;
  float precisionE = 0;
  // The length of each wave vector; derived, never stored.
  ebs_FloatArr normArrE;

 private:
  bool equal(const ebs_Object& objectA, bool withPrecisionA) const;
};

#endif  // VISION_EGC_EGC_GABOR_PARAM_H_
