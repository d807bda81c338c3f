#ifndef VISION_EGE_EGE_CLUSTER3D_H_
#define VISION_EGE_EGE_CLUSTER3D_H_

// Space geometry objects: the abstract ege_Object3D and the point cluster
// ege_Cluster3D, an ordered list of 3D points corresponding point by point
// with other clusters of the same size.
//
// Records (after the class-id record):
//   ege_Object3D   "ege_Object3D version = 1.00 " and a line break;
//   ege_Cluster3D  the ege_Object3D part, "version nr. of ege_Cluster3D =
//                  1.00 ", a line break, "size = n", a line break, then each
//                  point "( x, y, z )" on a line of its own;
// binary: the versions, the count and the points.

#include "vision/egr/egr_graphics.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_alt.h"

class ege_Cluster2D;

class ege_Object3D : public ebs_Object {
 public:
  ege_Object3D() = default;
  ege_Object3D(const ege_Object3D&) : ert_RefCounter(), ebs_Object() {}

  // Accepts any space object and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual ets_Float3DVec center() const = 0;
  // Draws the object's x and y shifted by (xA, yA); the base form is not
  // implemented.
  virtual void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const;
  virtual ege_Object3D& operator+=(const ets_Float3DVec& vecA) = 0;
  virtual ege_Object3D& scale(const ets_Float3DVec& centerA, float factorA) = 0;
  virtual ege_Object3D& transform(const ets_VectorMap3D& mapA) = 0;
};

class ege_Cluster3D : public ege_Object3D, public ert_TmplArr<ets_Float3DVec> {
 public:
  typedef ert_TmplArr<ets_Float3DVec> PointArr;

  ege_Cluster3D() = default;
  ege_Cluster3D(const ege_Cluster3D& clusterA);

  // 3D clusters copy, plane clusters lift with z = 0.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  ege_Cluster3D& operator=(const ege_Cluster3D& clusterA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 size() const { return sizeE; }
  virtual ege_Cluster3D& size(int32 sizeA);

  ets_Float3DVec center() const override;
  using ege_Object3D::paint;
  // A marker of size 2 at every point's x and y, in the colour (0, -1, 0).
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  ege_Cluster3D& operator+=(const ets_Float3DVec& vecA) override;
  ege_Cluster3D& scale(const ets_Float3DVec& centerA, float factorA) override;
  ege_Cluster3D& transform(const ets_VectorMap3D& mapA) override;

  virtual ege_Cluster3D& append(const ets_Float3DVec& vecA);
  virtual ege_Cluster3D& append(const ege_Cluster3D& clusterA);
  // z outermost, then y, x innermost.
  virtual ege_Cluster3D& grid(int32 nxA, int32 nyA, int32 nzA, float x0A, float y0A, float z0A,
                              float dxA, float dyA, float dzA);
  virtual ege_Cluster3D& grid(int32 nxA, int32 nyA, int32 nzA, float x0A, float y0A, float z0A,
                              float stepA);
  virtual ege_Cluster3D& copyPoint(int32 indexA, const ege_Cluster3D& clusterA, int32 srcIndexA);

  // The affine transform of kind altTypeA that maps these points onto those
  // of clusterA (same count, point by point).
  ets_Float3DAlt alt(const ege_Cluster3D& clusterA, ets_AltType altTypeA) const;
};

#endif  // VISION_EGE_EGE_CLUSTER3D_H_
