#ifndef VISION_ETS_ETS_SHAPES_H_
#define VISION_ETS_ETS_SHAPES_H_

// The plane shapes: axis-parallel rectangles in float and integer
// coordinates (integer ones half-open), polygons, the parametric line and
// the triangle with 3D vertices. Corners are kept in the order given.

#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_vec_arr.h"

class ets_IntRect;

class ets_FloatRect : public ebs_Object {
 public:
  ets_FloatRect() = default;
  ets_FloatRect(float x1A, float y1A, float x2A, float y2A) : vecMin(x1A, y1A), vecMax(x2A, y2A) {}
  ets_FloatRect(const ets_Float2DVec& vecMinA, const ets_Float2DVec& vecMaxA)
      : vecMin(vecMinA), vecMax(vecMaxA) {}
  ets_FloatRect(const ets_Float2DVec& centerA, float widthA, float heightA);
  // rectA scaled by factorA about its centre.
  ets_FloatRect(const ets_FloatRect& rectA, float factorA);
  ets_FloatRect(const ets_FloatRect& rectA) = default;
  ets_FloatRect(const ets_IntRect& rectA);
  explicit ets_FloatRect(const ebs_Object& objectA);

  ets_FloatRect& set(float x1A, float y1A, float x2A, float y2A);
  ets_FloatRect& set(const ets_Float2DVec& centerA, float widthA, float heightA);
  ets_FloatRect& operator=(const ets_FloatRect& rectA);
  ets_FloatRect& operator=(const ets_IntRect& rectA);
  // Accepts float and integer rectangles and boxed rectangles.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  bool operator==(const ets_FloatRect& rectA) const;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The record's body without the class header: the two corners.
  esm_OutStream& writeCorners(esm_OutStream& outA) const;
  esm_InStream& readCorners(esm_InStream& inA);

  bool isEmpty() const { return vecMin.x == vecMax.x || vecMin.y == vecMax.y; }
  ets_Float2DVec center() const;
  double diagonal() const;
  // Moves the maximum corner out by dA, then the minimum corner, never past it.
  ets_FloatRect& expand(float dA);
  ets_FloatRect& intersection(const ets_FloatRect& aA, const ets_FloatRect& bA);
  // Maps sectionA of an image onto an image of widthA x heightA.
  ets_FloatRect& rescale(const ets_FloatRect& srcA, const ets_IntRect& sectionA, int32 widthA,
                         int32 heightA);
  ets_FloatRect& transform(const ets_VectorMap2D& mapA);
  // The transform that carries this rectangle onto rectA.
  ets_Float2DAlt alt(const ets_FloatRect& rectA, ets_AltType altTypeA) const;

  ets_Float2DVec vecMin;
  ets_Float2DVec vecMax;
};

class ets_IntRect : public ebs_Object {
 public:
  ets_IntRect() = default;
  ets_IntRect(int32 x1A, int32 y1A, int32 x2A, int32 y2A) : vecMin(x1A, y1A), vecMax(x2A, y2A) {}
  ets_IntRect(const ets_Int2DVec& vecMinA, const ets_Int2DVec& vecMaxA)
      : vecMin(vecMinA), vecMax(vecMaxA) {}
  // Truncated toward zero.
  ets_IntRect(const ets_FloatRect& rectA);
  ets_IntRect(const ets_IntRect& rectA) = default;

  ets_IntRect& set(int32 x1A, int32 y1A, int32 x2A, int32 y2A);
  ets_IntRect& operator=(const ets_IntRect& rectA);
  ets_IntRect& operator=(const ets_FloatRect& rectA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isEmpty() const { return vecMin.x == vecMax.x || vecMin.y == vecMax.y; }
  bool isInside(int32 xA, int32 yA) const {
    return vecMin.x <= xA && xA < vecMax.x && vecMin.y <= yA && yA < vecMax.y;
  }
  ets_IntRect& intersection(const ets_IntRect& aA, const ets_IntRect& bA);
  ets_IntRect& import(const ets_FloatRect& rectA, ebs_FloatConvType convTypeA);

  ets_Int2DVec vecMin;
  ets_Int2DVec vecMax;
};

// A rectangle as an object of its own.
class ets_FloatRectObj : public ebs_Object {
 public:
  ets_FloatRectObj() = default;
  ets_FloatRectObj(const ets_FloatRectObj& objA) = default;
  ets_FloatRectObj& operator=(const ets_FloatRectObj& objA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_FloatRect rectE;
};

class ets_FloatPolygon : public ets_Float2DVecArr {
 public:
  ets_FloatPolygon() = default;
  ets_FloatPolygon(const ets_FloatPolygon& polygonA) = default;
  ets_FloatPolygon& operator=(const ets_FloatPolygon& polygonA);
  ets_FloatPolygon& operator=(const ert_TmplArr<ets_Float2DVec>& arrA);
  using ets_Float2DVecArr::operator=;
  const ebs_ClassId& classId() const override;

  ets_FloatRect boundingBox() const;
  // The signed shoelace area; positive for counter-clockwise vertices.
  float area() const;
  bool isInside(float xA, float yA) const;
  ets_FloatPolygon& rescale(const ets_Float2DVecArr& srcA, const ets_FloatRect& sectionA,
                            int32 widthA, int32 heightA);
  ets_FloatPolygon& transform(const ets_VectorMap2D& mapA);
};

class ets_IntPolygon : public ets_Int2DVecArr {
 public:
  ets_IntPolygon() = default;
  ets_IntPolygon(const ets_IntPolygon& polygonA) = default;
  // Vertices truncated toward zero.
  explicit ets_IntPolygon(const ert_TmplArr<ets_Float2DVec>& arrA);
  // (x1, y1), (x2, y1), (x2, y2), (x1, y2).
  explicit ets_IntPolygon(const ets_IntRect& rectA);
  explicit ets_IntPolygon(const ets_FloatRect& rectA);
  ets_IntPolygon& operator=(const ets_IntPolygon& polygonA);
  ets_IntPolygon& operator=(const ert_TmplArr<ets_Float2DVec>& arrA);
  using ets_Int2DVecArr::operator=;
  const ebs_ClassId& classId() const override;
};

// The line start + t direction.
class ets_Line {
 public:
  ets_Line() = default;
  ets_Line(const ets_Double2DVec& startA, const ets_Double2DVec& directionA)
      : start(startA), direction(directionA) {}
  ets_Line(const ets_Line& lineA) = default;
  ets_Line& operator=(const ets_Line& lineA) = default;
  virtual ~ets_Line() = default;

  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  void set(const ets_Double2DVec& startA, const ets_Double2DVec& directionA);
  // The parameter t of this line where it meets lineA; the largest float
  // for parallel lines.
  double intersection(const ets_Line& lineA) const;

  ets_Double2DVec start;
  ets_Double2DVec direction;
};

class ets_Triangle3D : public ebs_Object {
 public:
  ets_Triangle3D() = default;
  ets_Triangle3D(const ets_Triangle3D& triangleA) = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Kind of triangle and every vertex equal under the relative comparison.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual ets_Triangle3D& operator=(const ets_Triangle3D& triangleA);

  // The points at the three indices.
  ets_Triangle3D& set(const ets_Int3DVec& indexA, const ets_Float3DVecArr& pointArrA);
  ets_Triangle3D& set(const ets_Int3DVec& indexA, const ets_Float2DVecArr& pointArrA);
  ets_FloatRect boundingBox() const;
  bool isInside(const ets_Float2DVec& vecA) const;
  // The plane transform that carries the x, y vertices onto triangleA's.
  ets_Float2DAlt alt(const ets_Triangle3D& triangleA) const;

  ets_Float3DVec p1;
  ets_Float3DVec p2;
  ets_Float3DVec p3;
};

#endif  // VISION_ETS_ETS_SHAPES_H_
