#ifndef VISION_VOP_VOP_VEC_MAPS_H_
#define VISION_VOP_VOP_VEC_MAPS_H_

// The vector maps that models chain between a feature vector and its
// template: sums, scalings, normalisation, polynomial expansion, sub-ranges,
// pair averages, sub-space projection, a band of radius-weighted Fourier
// magnitudes, and chains and side-by-side arrays of other maps.
//
// Every map reads its input completely before it writes the output, so the
// output may be the input. A map refuses a parameter set that would read
// outside the input before it reads any element.
//
// Records: the class id, the bare version header, then the fields; ascii
// puts each on a line after its label, binary holds the values alone.
//
// The quantized-template library keeps twins of most of these classes
// (vision/vqc/vqc_vec_maps.h); they share these bodies and name their own
// class in records and messages, so every signature here is formatted with
// the class name of the running object.
//
// Threads: vop_Fd2AbsVecMap writes its work images inside map and serves
// one thread at a time; the others keep no state between calls.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_fft2d.h"
#include "vision/eim/eim_float_image.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"

// Element indexA of a map array as a vector map; an empty element or one of
// another class is a model error, thrown naming signatureA.
const ets_VectorMap& vop_vecMapAt(const ebs_ObjectArr& arrA, int32 indexA, const char* signatureA);
// "const ets_VectorMap& <class>::map( ... ) const" for the class of mapA.
ebs_String vop_mapSignature(const ebs_Object& mapA);

// The float value of pi the records store as the default upper band limit.
constexpr float vop_pi = 3.14159274f;

// The assignments every vector map of the library shares: the object
// assignment copies through Self's typed assignment when the argument is
// kind of the running object's class, and the vector-map assignment routes
// to it.
template <class Self>
class vop_VecMapFrame : public ets_VectorMap {
 public:
  vop_VecMapFrame() = default;
  vop_VecMapFrame(const vop_VecMapFrame&) : ert_RefCounter(), ets_VectorMap() {}
  vop_VecMapFrame& operator=(const vop_VecMapFrame&) { return *this; }

  ebs_Object& operator=(const ebs_Object& objectA) override {
    return static_cast<Self&>(*this) = ebs_convertible<Self>(objectA, classId(), true);
  }
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override {
    *this = static_cast<const ebs_Object&>(mapA);
    return *this;
  }
};

// y = x + vecE with the element-wise sum's rules: an empty vecE leaves x,
// an empty x gives vecE, other sizes must agree.
class vop_AddVecMap : public vop_VecMapFrame<vop_AddVecMap> {
 public:
  vop_AddVecMap() = default;
  vop_AddVecMap(const vop_AddVecMap& mapA) : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_AddVecMap& operator=(const vop_AddVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_FloatVec vecE;
};

// y = x * factorE.
class vop_ScaleVecMap : public vop_VecMapFrame<vop_ScaleVecMap> {
 public:
  vop_ScaleVecMap() = default;
  vop_ScaleVecMap(const vop_ScaleVecMap& mapA) : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_ScaleVecMap& operator=(const vop_ScaleVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  float factorE = 1.0f;
};

// The maps without fields share their assignment, which copies nothing.
template <class Self>
class vop_PlainVecMap : public vop_VecMapFrame<Self> {
 public:
  vop_PlainVecMap() = default;
  vop_PlainVecMap(const vop_PlainVecMap& mapA) : ert_RefCounter(), vop_VecMapFrame<Self>(mapA) {}
  vop_PlainVecMap& operator=(const vop_PlainVecMap&) { return *this; }
  using vop_VecMapFrame<Self>::operator=;
};

// y = x / |x|, the length summed in double; a length of 1e-30 or less
// leaves x unchanged.
class vop_L2NormVecMap : public vop_PlainVecMap<vop_L2NormVecMap> {
 public:
  using vop_PlainVecMap::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

// y = x. Its record is the class id alone.
class vop_IdentityVecMap : public vop_PlainVecMap<vop_IdentityVecMap> {
 public:
  using vop_PlainVecMap::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ets_FloatVec map(const ets_FloatVec& inVecA) const override { return inVecA; }
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

// The monomials of degree 0 to 2: 1, then for each i: x_i, then x_i x_j
// for j = i .. n-1.
class vop_SquVecMap : public vop_PlainVecMap<vop_SquVecMap> {
 public:
  using vop_PlainVecMap::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

// The monomials of degree 0 to 3: 1, then for each i: x_i, then for
// j = i .. n-1: p = x_i x_j and p x_l for l = j .. n-1.
class vop_CubVecMap : public vop_PlainVecMap<vop_CubVecMap> {
 public:
  using vop_PlainVecMap::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
};

// y = x[offsE .. offsE + count), count = sizeE or up to the end for -1. A
// range outside the input (a negative offset or size included) throws; the
// clamping form, used by the quantized-template twin, copies what of the
// range lies inside instead.
class vop_SubVecMap : public vop_VecMapFrame<vop_SubVecMap> {
 public:
  vop_SubVecMap() = default;
  vop_SubVecMap(const vop_SubVecMap& mapA)
      : ert_RefCounter(), vop_VecMapFrame(mapA), clampsE(mapA.clampsE) {
    *this = mapA;
  }
  vop_SubVecMap& operator=(const vop_SubVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  int32 offsE = 0;
  int32 sizeE = -1;

 protected:
  explicit vop_SubVecMap(bool clampsA) : clampsE(clampsA) {}

 private:
  bool clampsE = false;
};

// Averages of value pairs offsE apart (-1: half the input), read in blocks
// of 2 offsE values; with phsAvgE the values are angles and the average
// takes the shorter way round the circle.
class vop_PairAvgVecMap : public vop_VecMapFrame<vop_PairAvgVecMap> {
 public:
  static constexpr int32 recordVersion = 101;

  vop_PairAvgVecMap() = default;
  vop_PairAvgVecMap(const vop_PairAvgVecMap& mapA) : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_PairAvgVecMap& operator=(const vop_PairAvgVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  int32 offsE = -1;
  bool phsAvgE = false;
};

// Projection with the basis vectors b_i, the rows of subSpaceE (an
// ets_FloatMat or an ets_CompactMat). intoSubSpaceE yields the k
// coordinates b_i . x, in basis order; otherwise the residual
// x - sum (b_i . x) b_i. Both are fused multiply-adds, and both add adjVecE
// afterwards (the rules of vop_AddVecMap). A basis vector longer than the
// input is refused.
class vop_PrjVecMap : public vop_VecMapFrame<vop_PrjVecMap> {
 public:
  static constexpr int32 recordVersion = 101;

  vop_PrjVecMap() = default;
  vop_PrjVecMap(const vop_PrjVecMap& mapA) : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_PrjVecMap& operator=(const vop_PrjVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Version 100 holds a fourth field, "sub space dim =", which must be -1.
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ebs_ObjectRef subSpaceE;
  bool intoSubSpaceE = true;
  ets_FloatVec adjVecE;
};

// The maps of vecMapArrE applied one after the other; no maps copy the
// input.
class vop_VecMapArrChnVecMap : public vop_VecMapFrame<vop_VecMapArrChnVecMap> {
 public:
  vop_VecMapArrChnVecMap() = default;
  vop_VecMapArrChnVecMap(const vop_VecMapArrChnVecMap& mapA)
      : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_VecMapArrChnVecMap& operator=(const vop_VecMapArrChnVecMap& mapA);
  // Also takes an ebs_ObjectArr (or a class derived from it) as the maps.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ebs_ObjectArr vecMapArrE;
};

// The results of every map of vecMapArrE on the same input, one after the
// other; no maps give an empty vector.
class vop_VecMapPrlArrVecMap : public vop_VecMapFrame<vop_VecMapPrlArrVecMap> {
 public:
  vop_VecMapPrlArrVecMap() = default;
  vop_VecMapPrlArrVecMap(const vop_VecMapPrlArrVecMap& mapA)
      : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_VecMapPrlArrVecMap& operator=(const vop_VecMapPrlArrVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ebs_ObjectArr vecMapArrE;
};

// The input as a w x w image (w = widthE, or the square root of the size),
// faded softly towards its mean outside a circle, then the Fourier
// magnitudes of the upper half whose distance d from the zero frequency
// lies in [fMinE, fMaxE) (radians per pixel, scaled to the half width),
// each times d, normalised to unit length. w must be a power of two of at
// least 8.
class vop_Fd2AbsVecMap : public vop_VecMapFrame<vop_Fd2AbsVecMap> {
 public:
  vop_Fd2AbsVecMap() = default;
  vop_Fd2AbsVecMap(const vop_Fd2AbsVecMap& mapA) : ert_RefCounter(), vop_VecMapFrame(mapA) {
    *this = mapA;
  }
  vop_Fd2AbsVecMap& operator=(const vop_Fd2AbsVecMap& mapA);
  using vop_VecMapFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  int32 widthE = -1;
  float fMinE = 0.0f;
  float fMaxE = vop_pi;

 private:
  mutable egc_FFT2D fftE;
  mutable eim_FloatImage imageE;
  mutable eim_FloatImage spectrumE;
  mutable ets_FloatVec resultE;
};

#endif  // VISION_VOP_VOP_VEC_MAPS_H_
