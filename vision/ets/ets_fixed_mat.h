#ifndef VISION_ETS_ETS_FIXED_MAT_H_
#define VISION_ETS_ETS_FIXED_MAT_H_

// The 2 x 2 and 3 x 3 matrices of plane and space geometry, elements in row
// order. The float matrices are vision objects and point maps; the double
// matrices are plain values. Text form of the elements:
// "( ( a, b ), ( c, d ) )"; binary the elements in row order. Singular
// matrices invert to the all-zero matrix, and a default matrix is all zero.

#include "vision/ert/ert_ref_counter.h"
#include "vision/ets/ets_maps.h"

class ets_Float2DMat : public ets_VectorMap2D {
 public:
  ets_Float2DMat() = default;
  ets_Float2DMat(float a00A, float a01A, float a10A, float a11A) : arrE{a00A, a01A, a10A, a11A} {}
  ets_Float2DMat(const ets_Float2DMat& matA) = default;

  ets_Float2DMat& operator=(const ets_Float2DMat& matA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  // Exact element comparison.
  bool operator==(const ets_Float2DMat& matA) const;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA) override;
  ets_Float2DVec map(const ets_Float2DVec& vecA) const override;
  using ets_VectorMap2D::mapOne;
  const ets_VectorMap2D& map(const ets_Float2DVec& inVecA, ets_Float2DVec& outVecA) const override;

  ets_Float2DMat operator*(const ets_Float2DMat& matA) const;
  ets_Float2DMat& operator*=(float factorA);
  // a d fused onto -(b c).
  float det() const;
  ets_Float2DMat& invert();
  ets_Float2DMat& setRotation(float angleA);

  float& operator()(int32 rowA, int32 colA) { return arrE[2 * rowA + colA]; }
  float operator()(int32 rowA, int32 colA) const { return arrE[2 * rowA + colA]; }

  float arrE[4] = {0, 0, 0, 0};
};

class ets_Float3DMat : public ets_VectorMap3D {
 public:
  ets_Float3DMat() = default;
  ets_Float3DMat(float a00A, float a01A, float a02A, float a10A, float a11A, float a12A, float a20A,
                 float a21A, float a22A)
      : arrE{a00A, a01A, a02A, a10A, a11A, a12A, a20A, a21A, a22A} {}
  ets_Float3DMat(const ets_Float3DMat& matA) = default;

  ets_Float3DMat& operator=(const ets_Float3DMat& matA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  // Every element equal under the relative comparison.
  bool operator==(const ets_Float3DMat& matA) const;
  bool operator!=(const ets_Float3DMat& matA) const { return !(*this == matA); }
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The class-id record is optional.
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float3DVec map(const ets_Float3DVec& vecA) const override;
  using ets_VectorMap3D::apply;
  using ets_VectorMap3D::mapOne;
  const ets_VectorMap3D& map(const ets_Float3DVec& inVecA, ets_Float3DVec& outVecA) const override;

  ets_Float3DMat operator+(const ets_Float3DMat& matA) const;
  ets_Float3DMat& operator+=(const ets_Float3DMat& matA);
  ets_Float3DMat operator*(const ets_Float3DMat& matA) const;
  ets_Float3DMat operator*(float factorA) const;
  ets_Float3DMat& operator*=(float factorA);
  float det() const;
  ets_Float3DMat inverse() const;
  ets_Float3DMat& invert();
  // Scales so that |det| becomes 1; a singular matrix stays.
  void normalizeDet();
  // Each column to length 1; a zero column stays zero.
  void normalizeColumns();
  ets_Float3DMat& setIdentity();
  ets_Float3DMat& setRotationZ(float angleA);
  // The rotation by |w| about the axis w.
  ets_Float3DMat& setRotation(const ets_Float3DVec& vecA);
  // The rotation by tiltA about the horizontal axis (-sin dirA, cos dirA, 0).
  ets_Float3DMat& setTilt(float directionA, float tiltA);
  float tiltAngle() const;
  float tiltDirection() const;
  float inPlaneAngle() const;

  float& operator()(int32 rowA, int32 colA) { return arrE[3 * rowA + colA]; }
  float operator()(int32 rowA, int32 colA) const { return arrE[3 * rowA + colA]; }

  float arrE[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

class ets_Double2DMat {
 public:
  ets_Double2DMat() = default;
  ets_Double2DMat(double a00A, double a01A, double a10A, double a11A)
      : arrE{a00A, a01A, a10A, a11A} {}
  ets_Double2DMat(const ets_Double2DMat& matA) = default;
  ets_Double2DMat& operator=(const ets_Double2DMat& matA) = default;
  virtual ~ets_Double2DMat() = default;

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // Each component the first product fused onto the second.
  ets_Double2DVec operator*(const ets_Double2DVec& vecA) const;

  double arrE[4] = {0, 0, 0, 0};
};

class ets_Double3DMat : public ert_RefCounter {
 public:
  ets_Double3DMat() = default;
  ets_Double3DMat(const ets_Double3DMat& matA) : ert_RefCounter() { *this = matA; }
  ets_Double3DMat& operator=(const ets_Double3DMat& matA);
  ~ets_Double3DMat() override = default;

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // Every element equal under the relative comparison in double.
  bool operator==(const ets_Double3DMat& matA) const;

  double& operator()(int32 rowA, int32 colA) { return arrE[3 * rowA + colA]; }
  double operator()(int32 rowA, int32 colA) const { return arrE[3 * rowA + colA]; }

  double arrE[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

#endif  // VISION_ETS_ETS_FIXED_MAT_H_
