#ifndef VISION_ETS_ETS_FLOAT_ALT_H_
#define VISION_ETS_ETS_FLOAT_ALT_H_

// ets_FloatAlt: the dense affine vector map of any dimension, dense matrix
// times input plus translation. An empty translation leaves the matrix's
// result as it is. It converts from the sparse and compact affine maps.
// Record: the class-id record, the short version header, then "mat = " and
// "vec = " with the matrix's and the translation's complete records.

#include "vision/ets/ets_float_mat.h"

class ets_FloatAlt : public ets_VectorMap {
 public:
  ets_FloatAlt() = default;
  ets_FloatAlt(const ets_FloatAlt& altA);

  ets_FloatAlt& operator=(const ets_FloatAlt& altA);
  // Accepts dense, sparse and compact affine maps.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Kind of ets_FloatAlt with equal matrices and translations.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using ets_VectorMap::operator=;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_FloatMat mat;
  ets_FloatVec vec;
};

#endif  // VISION_ETS_ETS_FLOAT_ALT_H_
