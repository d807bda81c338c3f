#ifndef VISION_ETS_ETS_ALT_H_
#define VISION_ETS_ETS_ALT_H_

// Affine transforms p -> mat p + vec in the plane and in space, and the
// kinds of transform the estimators fit. Text record: the class name, then
// "mat = " with the matrix record and "vec = " with the vector, each on its
// own line. A default transform is all zero; a singular one inverts to zero.

#include "vision/ebs/ebs_string.h"
#include "vision/ets/ets_fixed_mat.h"

enum ets_AltType : int32 {
  ets_IDENTITY = 1,
  ets_TRANS = 2,
  ets_TRANS_SCALE = 3,
  ets_RIGID = 4,
  ets_LINEAR = 5,
  ets_TRANS_SCALE_XYZ = 6,
  ets_RIGID_MIRROR = 7,
  ets_RIGID_L2 = 8,
  ets_RIGID_MIRROR_L2 = 9,
};

ebs_String ets_string(ets_AltType altTypeA);
// The type named exactly stringA.
ets_AltType ets_altType(ebs_String stringA);
// The name as bare text; reading takes one word.
esm_OutStream& operator<<(esm_OutStream& outA, ets_AltType altTypeA);
esm_InStream& operator>>(esm_InStream& inA, ets_AltType& altTypeA);

class ets_Float3DAlt;

class ets_Float2DAlt : public ets_VectorMap2D {
 public:
  ets_Float2DAlt() = default;
  ets_Float2DAlt(const ets_Float2DMat& matA, const ets_Float2DVec& vecA) : mat(matA), vec(vecA) {}
  ets_Float2DAlt(const ets_Float2DAlt& altA) = default;
  ets_Float2DAlt(const ets_Float3DAlt& altA);

  ets_Float2DAlt& operator=(const ets_Float2DAlt& altA);
  ets_Float2DAlt& operator=(const ets_Float3DAlt& altA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same class number, vec relatively and mat exactly equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA) override;
  ets_Float2DVec map(const ets_Float2DVec& vecA) const override;
  using ets_VectorMap2D::mapOne;
  const ets_VectorMap2D& map(const ets_Float2DVec& inVecA, ets_Float2DVec& outVecA) const override;

  ets_Float2DAlt& invert();
  ets_Float2DAlt inverted() const;
  ets_Float2DAlt& setIdentity();
  // Rotation by angleA (radians) about centerA.
  ets_Float2DAlt& setRotation(const ets_Float2DVec& centerA, float angleA);
  // Uniform scaling by scaleA about centerA.
  ets_Float2DAlt& setScale(const ets_Float2DVec& centerA, float scaleA);

  ets_Float2DMat mat;
  ets_Float2DVec vec;
};

class ets_Float3DAlt : public ets_VectorMap3D {
 public:
  ets_Float3DAlt() = default;
  ets_Float3DAlt(const ets_Float3DMat& matA, const ets_Float3DVec& vecA) : mat(matA), vec(vecA) {}
  ets_Float3DAlt(const ets_Float3DAlt& altA) = default;
  ets_Float3DAlt(const ets_Float2DAlt& altA);
  explicit ets_Float3DAlt(const ebs_Object& objectA);

  ets_Float3DAlt& set(const ets_Float3DVec& vecA, const ets_Float3DMat& matA);
  ets_Float3DAlt& operator=(const ets_Float3DAlt& altA);
  // The plane transform embedded: its block and translation, the rest of
  // the identity.
  ets_Float3DAlt& operator=(const ets_Float2DAlt& altA);
  // Only the 2 x 2 block and the x, y translation.
  ets_Float3DAlt& assignXY(const ets_Float2DAlt& altA);
  ets_Float2DAlt float2DAlt() const;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also reads the older "center = ... scale = ..." form.
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float3DVec map(const ets_Float3DVec& vecA) const override;
  using ets_VectorMap3D::apply;
  using ets_VectorMap3D::mapOne;
  const ets_VectorMap3D& map(const ets_Float3DVec& inVecA, ets_Float3DVec& outVecA) const override;

  ets_Float3DAlt& invert();
  ets_Float3DAlt inverted() const;
  ets_Float3DAlt& setIdentity();
  ets_Float3DAlt& setScale(const ets_Float3DVec& centerA, float scaleA);

  ets_Float3DMat mat;
  ets_Float3DVec vec;
};

#endif  // VISION_ETS_ETS_ALT_H_
