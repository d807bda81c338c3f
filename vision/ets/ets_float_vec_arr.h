#ifndef VISION_ETS_ETS_FLOAT_VEC_ARR_H_
#define VISION_ETS_ETS_FLOAT_VEC_ARR_H_

// Arrays of variable-length vectors: ets_FloatVecArr, an array of float
// vectors that is also a vector map (the row store of the dense and sparse
// matrices, and the form of sets of feature vectors), and ets_DoubleVecArr,
// its double twin. The arrays own their vectors. Record: the class-id record,
// ascii "ets_FloatVecArr version = 1.00 " and a line end (the double array
// its own label), then "size = n (\n", the vectors' complete records
// separated by ", \n", and " )"; binary int32 100, int32 n and the records.
// The matrices built on them write the same record under their own class id.

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

// The array part shared by the float and the double vector arrays.
template <class Vec, class Base>
class ets_TmplVecArr : public Base, public ert_TmplArr<Vec> {
 public:
  ets_TmplVecArr() = default;
  ets_TmplVecArr(const ets_TmplVecArr&) : ert_RefCounter(), Base(), ert_TmplArr<Vec>() {}

  using ert_TmplArr<Vec>::size;
  // Destroys all vectors.
  void free() override { ert_TmplArr<Vec>::free(); }

 protected:
  // Resized to the source count without keeping, then each vector assigned.
  void assignVecs(const ert_TmplArr<Vec>& arrA);
  // Same count and every pair of vectors equal element-wise.
  bool equalVecs(const ert_TmplArr<Vec>& arrA) const;
  // The record after the class-id record, labelled with labelA.
  void writeVecs(esm_OutStream& outA, const char* labelA) const;
  // The version header labelled labelA, then the count and the vectors. A
  // newer version throws before the array changes.
  void readVecs(esm_InStream& inA, const char* labelA);
  // The count and the vectors of the matrices' older headerless body.
  void readLegacyVecs(esm_InStream& inA);

 private:
  void readCountAndVecs(esm_InStream& inA, const ebs_String& signatureA);
};

class ets_FloatVecArr : public ets_TmplVecArr<ets_FloatVec, ets_VectorMap> {
 public:
  ets_FloatVecArr() = default;
  ets_FloatVecArr(const ets_FloatVecArr& arrA);
  // sizeA empty vectors.
  explicit ets_FloatVecArr(int32 sizeA);

  ets_FloatVecArr& operator=(const ets_FloatVecArr& arrA);
  // Any object that is kind of ets_FloatVecArr (the matrices too).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ets_VectorMap::operator=;
  // Kind of ets_FloatVecArr, same count, vectors equal within 1e-4 relative.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using ets_VectorMap::map;
  // A plain array of vectors is no map: always throws.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

class ets_DoubleVecArr : public ets_TmplVecArr<ets_DoubleVec, ebs_Object> {
 public:
  ets_DoubleVecArr() = default;
  ets_DoubleVecArr(const ets_DoubleVecArr& arrA);
  explicit ets_DoubleVecArr(int32 sizeA);

  ets_DoubleVecArr& operator=(const ets_DoubleVecArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
};

#endif  // VISION_ETS_ETS_FLOAT_VEC_ARR_H_
