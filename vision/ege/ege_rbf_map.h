#ifndef VISION_EGE_EGE_RBF_MAP_H_
#define VISION_EGE_EGE_RBF_MAP_H_

// Radial-basis-function warps of the plane (ege_RBFMap2D) and of space
// (ege_RBFMap3D), defined by a source and a destination cluster of equal
// size: the least-squares affine fit of source onto destination plus a sum of
// basis functions centred on the source points, whose coefficients make the
// sum reproduce at the source points what the affine part leaves over. With
// at most two points in the plane (three in space), or the type
// ege_RBF_IDENTITY, the warp is the affine part alone.
//
// init() fits the affine part and solves the kernel matrix K for one
// coefficient vector per output coordinate (full-pivoting Gauss-Jordan); a
// singular K warns "init: matrix inversion failed for xCoeffs.\n" (y, z) and
// keeps the partly eliminated result, so the map still evaluates. The AUTO
// types first set sigma to the smallest distance between two source points;
// the AUTO_LOCAL types give every centre the smallest squared distance to a
// point of lower index (centre 0: to any other) as its scale, so they do not
// reproduce their destinations exactly.
//
// A plane map solves on first use after any change; a space map solves when
// it is assigned, when init() is called, and on first use whenever its
// coefficients do not belong to its source cluster (after reading, say).
//
// Record (after the class-id record): "ege_RBFMap2D version = 1.01 " (3D:
// "ege_RBFMap3D"), "src cluster = ", "dst cluster = " with the clusters'
// records, "type = " and "alt type = " with the type names, "sigma = ", one
// per line. Binary: version, the clusters, both types as raw int32, sigma.
// Coefficients, scales and the affine part are never stored.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_cluster3d.h"

enum ege_RBFType : int32 {
  ege_RBF_IDENTITY = 1,
  ege_RBF_LINEAR = 2,
  ege_RBF_THIN_PLATE_SPLINE = 3,
  ege_RBF_GAUSSIAN = 4,
  ege_RBF_GAUSSIAN_AUTO = 5,
  ege_RBF_GAUSSIAN_AUTO_LOCAL = 6,
  ege_RBF_TRANS_FUNC = 7,
  ege_RBF_ONE_SIDE_CUBIC_SPLINE = 8,
  ege_RBF_HAIRY = 9,
  ege_RBF_HAIRY_AUTO = 10,
  ege_RBF_HAIRY_AUTO_LOCAL = 11,
};

ebs_String ets_string(ege_RBFType typeA);
// The type named exactly stringA.
ege_RBFType ege_rbfType(ebs_String stringA);
// The name as bare text; reading takes one word.
esm_OutStream& operator<<(esm_OutStream& outA, ege_RBFType typeA);
esm_InStream& operator>>(esm_InStream& inA, ege_RBFType& typeA);

class ege_RBFMap2D : public ets_VectorMap2D {
 public:
  ege_RBFMap2D();
  ege_RBFMap2D(const ege_RBFMap2D& mapA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ets_VectorMap2D::operator=;
  // Clusters, types and sigma; the copy solves on first use.
  ege_RBFMap2D& operator=(const ege_RBFMap2D& mapA);
  // Same class, types, sigma (exactly) and clusters.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the clusters' points and the coefficients.
  void free() override;

  using ets_VectorMap2D::map;
  const ets_VectorMap2D& map(const ets_Float2DVec& inVecA, ets_Float2DVec& outVecA) const override;

  // An equal cluster changes nothing unless forceA.
  void srcCluster(const ege_Cluster2D& clusterA, bool forceA);
  void dstCluster(const ege_Cluster2D& clusterA, bool forceA);
  void rbfType(ege_RBFType typeA);
  void altType(ets_AltType typeA);
  const ege_Cluster2D& srcCluster() const { return srcClusterE; }
  const ege_Cluster2D& dstCluster() const { return dstClusterE; }
  ege_RBFType rbfType() const { return rbfTypeE; }
  ets_AltType altType() const { return altTypeE; }
  float sigma() const { return sigmaE; }
  const ebs_FloatArr& xCoeffs() const { return xCoeffsE; }
  const ebs_FloatArr& yCoeffs() const { return yCoeffsE; }
  const ebs_FloatArr& localScales() const { return localScalesE; }

  void init() const;
  // The affine part, solved first when needed.
  const ets_Float2DAlt& alt() const;

 private:
  bool solved() const;

  ege_RBFType rbfTypeE = ege_RBF_LINEAR;
  ets_AltType altTypeE = ets_LINEAR;
  ege_Cluster2D srcClusterE;
  ege_Cluster2D dstClusterE;
  mutable float sigmaE = 1.0f;
  mutable ebs_FloatArr localScalesE;
  mutable ebs_FloatArr xCoeffsE;
  mutable ebs_FloatArr yCoeffsE;
  mutable ets_Float2DAlt altE;
  mutable bool initializedE = false;
};

class ege_RBFMap3D : public ets_VectorMap3D {
 public:
  ege_RBFMap3D();
  ege_RBFMap3D(const ege_RBFMap3D& mapA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Clusters, types and sigma, then init().
  ege_RBFMap3D& operator=(const ege_RBFMap3D& mapA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using ets_VectorMap3D::map;
  // Solves first when the coefficients do not fit the source cluster.
  const ets_VectorMap3D& map(const ets_Float3DVec& inVecA, ets_Float3DVec& outVecA) const override;

  void init() const;

  ege_RBFType rbfTypeE = ege_RBF_LINEAR;
  ets_AltType altTypeE = ets_LINEAR;
  ege_Cluster3D srcClusterE;
  ege_Cluster3D dstClusterE;
  mutable float sigmaE = 1.0f;
  mutable ebs_FloatArr localScalesE;
  mutable ebs_FloatArr xCoeffsE;
  mutable ebs_FloatArr yCoeffsE;
  mutable ebs_FloatArr zCoeffsE;
  mutable ets_Float3DAlt altE;

 private:
  bool solved() const;
};

// dstA gets srcA's size, point i the image of srcA's point i under mapA.
void ege_mapCluster2D(const ets_VectorMap2D& mapA, const ege_Cluster2D& srcA, ege_Cluster2D& dstA);

#endif  // VISION_EGE_EGE_RBF_MAP_H_
