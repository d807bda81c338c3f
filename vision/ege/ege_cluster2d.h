#ifndef VISION_EGE_EGE_CLUSTER2D_H_
#define VISION_EGE_EGE_CLUSTER2D_H_

// Plane geometry objects: the abstract ege_Object2D, the point cluster
// ege_Cluster2D (an ordered list of points; the index is a point's identity,
// so two clusters correspond point by point) and ege_BallCluster2D, whose
// points carry a radius each (radius i belongs to point i, and there are
// always as many radii as points).
//
// Records (after the class-id record):
//   ege_Cluster2D      the bare version "1.00 ", "size = n", a line break,
//                      then each point "( x, y )" on a line of its own;
//                      binary: version, count, the points;
//   ege_BallCluster2D  the cluster record, "ege_BallCluster2D version =
//                      1.00 ", a line break, "radius arr = " and the radius
//                      vector's record, a line break.

#include "vision/egr/egr_graphics.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_vec.h"

class ege_Cluster3D;

class ege_Object2D : public ebs_Object {
 public:
  ege_Object2D() = default;
  ege_Object2D(const ege_Object2D&) : ert_RefCounter(), ebs_Object() {}

  // Accepts any plane object and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual ets_Float2DVec center() const = 0;
  // Draws the object shifted by (xA, yA); the base form is not implemented.
  virtual void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const;
  virtual ege_Object2D& operator+=(const ets_Float2DVec& vecA) = 0;
  virtual ege_Object2D& scale(const ets_Float2DVec& centerA, float factorA) = 0;
  // Turns by angleA radians about centerA, x towards y.
  virtual ege_Object2D& rotate(const ets_Float2DVec& centerA, float angleA) = 0;
  // The points of object2DA inside sectionA mapped onto a frame of tgtWidthA
  // x tgtHeightA; invRescale maps them back.
  virtual ege_Object2D& rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                                float tgtWidthA, float tgtHeightA) = 0;
  virtual ege_Object2D& invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                                   float srcWidthA, float srcHeightA) = 0;
  virtual ege_Object2D& transform(const ets_VectorMap2D& mapA) = 0;
};

class ege_Cluster2D : public ege_Object2D, public ert_TmplArr<ets_Float2DVec> {
 public:
  typedef ert_TmplArr<ets_Float2DVec> PointArr;

  ege_Cluster2D() = default;
  ege_Cluster2D(const ege_Cluster2D& clusterA);
  // The x and y of every point.
  explicit ege_Cluster2D(const ege_Cluster3D& clusterA);

  // Clusters copy, 3D clusters project onto x and y.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual ege_Cluster2D& operator=(const ege_Cluster2D& clusterA);
  // Same class, same count and every point equal within the relative 1e-4.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // No points and no storage.
  void free() override;

  int32 size() const { return sizeE; }
  // Sets the count; a buffer that must be replaced does not keep the points.
  virtual ege_Cluster2D& size(int32 sizeA);

  ets_Float2DVec center() const override;
  ets_FloatRect boundingBox() const;
  float rmsDistance() const;

  using ege_Object2D::paint;
  // A marker of size 2 at every point, in the colour (0, -1, 0), drawn on a
  // clone of graphicsA.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  ege_Cluster2D& operator+=(const ets_Float2DVec& vecA) override;
  ege_Cluster2D& scale(const ets_Float2DVec& centerA, float factorA) override;
  ege_Cluster2D& rotate(const ets_Float2DVec& centerA, float angleA) override;
  // object2DA must be an ege_Cluster2D (it may be this cluster).
  ege_Cluster2D& rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                         float tgtWidthA, float tgtHeightA) override;
  ege_Cluster2D& invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                            float srcWidthA, float srcHeightA) override;
  ege_Cluster2D& transform(const ets_VectorMap2D& mapA) override;

  // Appending doubles the storage when it is full.
  virtual ege_Cluster2D& append(const ets_Float2DVec& vecA);
  virtual ege_Cluster2D& append(const ege_Cluster2D& clusterA);
  // nxA x nyA points, rows of x: ( x0A + ix dxA, y0A + iy dyA ).
  virtual ege_Cluster2D& grid(int32 nxA, int32 nyA, float x0A, float y0A, float dxA, float dyA);
  // The grid spanning rectA corner to corner.
  virtual ege_Cluster2D& grid(int32 nxA, int32 nyA, const ets_FloatRect& rectA);
  virtual ege_Cluster2D& grid(int32 nxA, int32 nyA, float x0A, float y0A, float stepA);
  // Point indexA becomes point srcIndexA of clusterA; the indices are the
  // caller's to keep in range.
  virtual ege_Cluster2D& copyPoint(int32 indexA, const ege_Cluster2D& clusterA, int32 srcIndexA);

  // The affine transform of kind altTypeA that maps these points onto those
  // of clusterA (same count, point by point), fitted in closed form.
  ets_Float2DAlt alt(const ege_Cluster2D& clusterA, ets_AltType altTypeA) const;

 protected:
  // The class check of rescale and invRescale.
  static const ege_Cluster2D& rescaleSource(const ege_Object2D& object2DA, const char* signatureA);
  // Sets the points from clusterA's without touching anything else.
  void assignPoints(const ege_Cluster2D& clusterA);
  void readCluster(esm_InStream& inA);
  void writeCluster(esm_OutStream& outA) const;
};

class ege_BallCluster2D : public ege_Cluster2D {
 public:
  ege_BallCluster2D() = default;
  ege_BallCluster2D(const ege_BallCluster2D& clusterA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Ball clusters bring their radii; other clusters their points only.
  ege_Cluster2D& operator=(const ege_Cluster2D& clusterA) override;
  ege_BallCluster2D& operator=(const ege_BallCluster2D& clusterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using ege_Cluster2D::size;
  // Radii that fit the storage stay; a reallocated radius array is all 0.
  ege_BallCluster2D& size(int32 sizeA) override;

  using ege_Object2D::paint;
  // A circle of each point's radius (truncated) around every point.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  ege_BallCluster2D& scale(const ets_Float2DVec& centerA, float factorA) override;
  ege_BallCluster2D& scale(float factorA);
  ege_BallCluster2D& rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                             float tgtWidthA, float tgtHeightA) override;
  ege_BallCluster2D& invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                                float srcWidthA, float srcHeightA) override;
  // Radii scale by the square root of |det| of a matrix or affine map's
  // linear part; other maps leave them.
  ege_BallCluster2D& transform(const ets_VectorMap2D& mapA) override;

  // A new point has radius 0; appended ball clusters bring their radii.
  ege_BallCluster2D& append(const ets_Float2DVec& vecA) override;
  ege_BallCluster2D& append(const ege_Cluster2D& clusterA) override;
  ege_BallCluster2D& copyPoint(int32 indexA, const ege_Cluster2D& clusterA,
                               int32 srcIndexA) override;

  ets_FloatVec radiusArr;

 private:
  void assignBall(const ege_BallCluster2D& clusterA);
};

#endif  // VISION_EGE_EGE_CLUSTER2D_H_
