#ifndef VISION_ETS_ETS_COMPACT_MAT_H_
#define VISION_ETS_ETS_COMPACT_MAT_H_

// The compact linear and affine vector maps: each row of ets_CompactMat is
// an ets_CompactVec holding the row's span quantised to 2 to 16 bits, with
// the column where the span starts, and is applied by a dot product on the
// packed words. ets_CompactAlt adds a translation. Compact matrices come
// from object records only; they convert into sparse and dense forms.
//
// Records: as the sparse maps' (ets_map_records.h), the rows an ebs_ObjectArr
// of ets_CompactVec records. A record whose rows are not compact vectors or
// whose spans leave the width is refused.

#include "vision/ebs/ebs_collections.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_maps.h"

class ets_SparseMat;

class ets_CompactMat : public ets_VectorMap {
 public:
  ets_CompactMat() = default;
  ets_CompactMat(const ets_CompactMat& matA);

  ets_CompactMat& operator=(const ets_CompactMat& matA);
  // Accepts compact matrices only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  using ets_VectorMap::map;
  // inVecA must have width elements.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  // The sparse matrix of the decoded rows.
  void convertTo(ets_SparseMat& sparseA) const;
  // Row indexA; throws when it holds no compact vector.
  const ets_CompactVec& row(int32 indexA) const;
  // Throws, naming signatureA, unless every row is a compact vector whose
  // span lies inside the width.
  void checkRows(const char* signatureA) const;

  int32 widthE = 0;
  int32 heightE = 0;
  ebs_ObjectArr vecArrE;
  ebs_IntArr offsArrE;

 private:
  // Row indexA, or null when it holds no compact vector.
  const ets_CompactVec* rowPtr(int32 indexA) const;
};

class ets_CompactAlt : public ets_VectorMap {
 public:
  ets_CompactAlt() = default;
  ets_CompactAlt(const ets_CompactAlt& altA);

  ets_CompactAlt& operator=(const ets_CompactAlt& altA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_CompactMat mat;
  ets_FloatVec vec;
};

#endif  // VISION_ETS_ETS_COMPACT_MAT_H_
