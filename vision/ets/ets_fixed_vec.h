#ifndef VISION_ETS_ETS_FIXED_VEC_H_
#define VISION_ETS_ETS_FIXED_VEC_H_

// The fixed-size 2D and 3D vectors that carry every point, size, offset and
// direction of the vision library. They are plain values with a small
// virtual interface (class record, write, read) and no class-id record of
// their own: text "( x, y )" or "( x, y, z )", binary the raw components.

#include "vision/ebs/ebs_class_id.h"
#include "vision/esm/esm_stream.h"

// How a float becomes an integer: 1 floor(x + 0.5), 2 floor, 3 ceiling.
typedef int32 ebs_FloatConvType;
constexpr ebs_FloatConvType ebs_FLOAT_CONV_ROUND = 1;
constexpr ebs_FloatConvType ebs_FLOAT_CONV_FLOOR = 2;
constexpr ebs_FloatConvType ebs_FLOAT_CONV_CEIL = 3;

// The tolerant comparison of float geometry: |a - b| <= max(|a|, |b|) x 1e-4,
// the difference in float, product and comparison in double.
bool ets_relEqual(float aA, float bA);
bool ets_relEqual(double aA, double bA);

class ets_Double2DVec;
class ets_Int2DVec;
class ets_Double3DVec;

class ets_Float2DVec {
 public:
  ets_Float2DVec() = default;
  ets_Float2DVec(float xA, float yA) : x(xA), y(yA) {}
  ets_Float2DVec(const ets_Float2DVec& vecA) = default;
  ets_Float2DVec(const ets_Double2DVec& vecA);
  ets_Float2DVec(const ets_Int2DVec& vecA);
  virtual ~ets_Float2DVec() = default;

  ets_Float2DVec& operator=(const ets_Float2DVec& vecA) = default;
  ets_Float2DVec& operator=(const ets_Int2DVec& vecA);

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  ets_Float2DVec operator+(const ets_Float2DVec& vecA) const { return {x + vecA.x, y + vecA.y}; }
  ets_Float2DVec operator-(const ets_Float2DVec& vecA) const { return {x - vecA.x, y - vecA.y}; }
  void operator+=(const ets_Float2DVec& vecA) {
    x += vecA.x;
    y += vecA.y;
  }
  void operator-=(const ets_Float2DVec& vecA) {
    x -= vecA.x;
    y -= vecA.y;
  }
  void operator*=(float factorA) {
    x *= factorA;
    y *= factorA;
  }
  // x x' fused onto y y'.
  float operator*(const ets_Float2DVec& vecA) const;
  bool operator==(const ets_Float2DVec& vecA) const;
  bool operator!=(const ets_Float2DVec& vecA) const { return !(*this == vecA); }
  double sqrNorm() const;
  double norm() const;
  // Leaves a zero vector unchanged.
  void normalize();
  // The signed angle in radians that turns this vector into vecA.
  float angle(const ets_Float2DVec& vecA) const;

  float x = 0;
  float y = 0;
};

class ets_Int2DVec {
 public:
  ets_Int2DVec() = default;
  ets_Int2DVec(int32 xA, int32 yA) : x(xA), y(yA) {}
  ets_Int2DVec(const ets_Int2DVec& vecA) = default;
  // Truncated toward zero.
  ets_Int2DVec(const ets_Float2DVec& vecA);
  ets_Int2DVec(const ets_Double2DVec& vecA);
  virtual ~ets_Int2DVec() = default;

  ets_Int2DVec& operator=(const ets_Int2DVec& vecA) = default;
  ets_Int2DVec& operator=(const ets_Float2DVec& vecA);
  ets_Int2DVec& operator=(const ets_Double2DVec& vecA);

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  void operator+=(const ets_Int2DVec& vecA);
  void operator-=(const ets_Int2DVec& vecA);
  // Each product in double, truncated toward zero.
  void operator*=(double factorA);
  int32 operator*(const ets_Int2DVec& vecA) const;
  double sqrNorm() const;
  ets_Int2DVec& import(const ets_Float2DVec& float2DVecA, ebs_FloatConvType convTypeA);

  int32 x = 0;
  int32 y = 0;
};

class ets_Double2DVec {
 public:
  ets_Double2DVec() = default;
  ets_Double2DVec(double xA, double yA) : x(xA), y(yA) {}
  ets_Double2DVec(const ets_Double2DVec& vecA) = default;
  ets_Double2DVec(const ets_Float2DVec& vecA) : x(vecA.x), y(vecA.y) {}
  ets_Double2DVec(const ets_Int2DVec& vecA) : x(vecA.x), y(vecA.y) {}
  virtual ~ets_Double2DVec() = default;

  ets_Double2DVec& operator=(const ets_Double2DVec& vecA) = default;

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  ets_Double2DVec operator+(const ets_Double2DVec& vecA) const { return {x + vecA.x, y + vecA.y}; }
  ets_Double2DVec operator-(const ets_Double2DVec& vecA) const { return {x - vecA.x, y - vecA.y}; }
  void operator+=(const ets_Double2DVec& vecA) {
    x += vecA.x;
    y += vecA.y;
  }
  void operator*=(double factorA) {
    x *= factorA;
    y *= factorA;
  }
  // x x' fused onto y y'.
  double operator*(const ets_Double2DVec& vecA) const;
  double sqrNorm() const;
  double norm() const;
  void normalize();

  double x = 0;
  double y = 0;
};

class ets_Float3DVec {
 public:
  ets_Float3DVec() = default;
  ets_Float3DVec(float xA, float yA, float zA) : x(xA), y(yA), z(zA) {}
  ets_Float3DVec(const ets_Float3DVec& vecA) = default;
  ets_Float3DVec(const ets_Float2DVec& vecA) : x(vecA.x), y(vecA.y) {}
  ets_Float3DVec(const ets_Double3DVec& vecA);
  virtual ~ets_Float3DVec() = default;

  ets_Float3DVec& operator=(const ets_Float3DVec& vecA) = default;
  ets_Float3DVec& operator=(const ets_Float2DVec& vecA);
  ets_Float3DVec& operator=(const ets_Double3DVec& vecA);

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  ets_Float3DVec operator+(const ets_Float3DVec& vecA) const {
    return {x + vecA.x, y + vecA.y, z + vecA.z};
  }
  ets_Float3DVec operator-(const ets_Float3DVec& vecA) const {
    return {x - vecA.x, y - vecA.y, z - vecA.z};
  }
  void operator+=(const ets_Float3DVec& vecA) {
    x += vecA.x;
    y += vecA.y;
    z += vecA.z;
  }
  void operator-=(const ets_Float3DVec& vecA) {
    x -= vecA.x;
    y -= vecA.y;
    z -= vecA.z;
  }
  void operator*=(float factorA) {
    x *= factorA;
    y *= factorA;
    z *= factorA;
  }
  // z z' fused onto (x x' fused onto y y').
  float operator*(const ets_Float3DVec& vecA) const;
  ets_Float3DVec cross(const ets_Float3DVec& vecA) const;
  bool operator==(const ets_Float3DVec& vecA) const;
  bool operator!=(const ets_Float3DVec& vecA) const { return !(*this == vecA); }
  double sqrNorm() const;
  double norm() const;
  ets_Float3DVec& normalize();
  ets_Float3DVec normalized() const;

  float x = 0;
  float y = 0;
  float z = 0;
};

class ets_Int3DVec {
 public:
  ets_Int3DVec() = default;
  ets_Int3DVec(int32 xA, int32 yA, int32 zA) : x(xA), y(yA), z(zA) {}
  ets_Int3DVec(const ets_Int3DVec& vecA) = default;
  virtual ~ets_Int3DVec() = default;
  ets_Int3DVec& operator=(const ets_Int3DVec& vecA) = default;

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  int32 x = 0;
  int32 y = 0;
  int32 z = 0;
};

class ets_Double3DVec {
 public:
  ets_Double3DVec() = default;
  ets_Double3DVec(double xA, double yA, double zA) : x(xA), y(yA), z(zA) {}
  ets_Double3DVec(const ets_Double3DVec& vecA) = default;
  ets_Double3DVec(const ets_Float3DVec& vecA) : x(vecA.x), y(vecA.y), z(vecA.z) {}
  virtual ~ets_Double3DVec() = default;
  ets_Double3DVec& operator=(const ets_Double3DVec& vecA) = default;

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  void operator+=(const ets_Double3DVec& vecA) {
    x += vecA.x;
    y += vecA.y;
    z += vecA.z;
  }
  void operator-=(const ets_Double3DVec& vecA) {
    x -= vecA.x;
    y -= vecA.y;
    z -= vecA.z;
  }
  void operator*=(double factorA) {
    x *= factorA;
    y *= factorA;
    z *= factorA;
  }

  double x = 0;
  double y = 0;
  double z = 0;
};

// The components of a fixed-size vector or matrix row in text, "( a, b )",
// or binary, the raw values: the shared forms of the tensor records.
template <class... T>
void ets_writeComponents(esm_OutStream& outA, const T&... valuesA) {
  if (outA.ioTypeE != esm_IO_ASCII) {
    (outA.write(valuesA), ...);
    return;
  }
  bool first = true;
  outA.write("( ");
  auto one = [&](auto valueA) {
    if (!first) outA.write(", ");
    first = false;
    outA.write(valueA);
  };
  (one(valuesA), ...);
  outA.write(" )");
}

template <class... T>
void ets_readComponents(esm_InStream& inA, T&... valuesA) {
  if (inA.ioTypeE != esm_IO_ASCII) {
    (inA.read(valuesA), ...);
    return;
  }
  bool first = true;
  inA.read("(");
  auto one = [&](auto& valueA) {
    if (!first) inA.read(",");
    first = false;
    inA.read(valueA);
  };
  (one(valuesA), ...);
  inA.read(")");
}

#endif  // VISION_ETS_ETS_FIXED_VEC_H_
