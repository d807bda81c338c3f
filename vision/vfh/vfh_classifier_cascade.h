#ifndef VISION_VFH_VFH_CLASSIFIER_CASCADE_H_
#define VISION_VFH_VFH_CLASSIFIER_CASCADE_H_

// vfh_ClassifierCascade, a scalar map that scores a feature vector with a
// chain of stages and leaves the chain early when a stage is clearly
// negative or clearly positive. A result below -0.5 is an early rejection,
// one above 0.5 an early acceptance, one in [-0.5, 0.5] a pass through
// every stage.
//
// Record: the class id, the bare version header (100), then "cl arr = ",
// "ut arr = " and "lt arr = " with their records, one a line; binary holds
// the three records alone.
//
// Threads: map only reads the cascade, so one cascade may serve several.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

class vfh_ClassifierCascade : public ets_ScalarMap {
 public:
  vfh_ClassifierCascade() = default;
  vfh_ClassifierCascade(const vfh_ClassifierCascade& cascadeA)
      : ert_RefCounter(), ets_ScalarMap(cascadeA) {
    *this = cascadeA;
  }
  // Copies the three arrays, the classifiers deeply.
  vfh_ClassifierCascade& operator=(const vfh_ClassifierCascade& cascadeA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Each stage scores the vector (an ets_FloatVec stage by its dot product
  // with the vector's leading entries, any other stage by its map). Below
  // the stage's lower threshold the result is (c - lt) / 4 - 0.5, above the
  // upper one (c - ut) / 4 + 0.5; otherwise (c - lt) / (ut - lt) joins a
  // sum whose mean over the stages, minus 0.5, is the result. No stage
  // gives 0.
  //
  // A stage that is neither kind, thresholds fewer than the stages, or a
  // linear stage longer than the vector are model faults and throw.
  float map(const ets_FloatVec& vecA) const override;

  ebs_ObjectArr clArrE;
  ebs_FloatArr utArrE;
  ebs_FloatArr ltArrE;
};

#endif  // VISION_VFH_VFH_CLASSIFIER_CASCADE_H_
