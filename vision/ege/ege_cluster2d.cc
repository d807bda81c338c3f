/*
 * Holds 2D points in a growable array, and in a derived class one radius per point, with editing,
 * rescaling, painting and stream input and output. Run-time class numbers decide what an
 * assignment or a rescale accepts. The derived methods handle the radii and leave the points to
 * the base version through a qualified call, so the two arrays must keep the same length. Writing
 * and reading share one helper each for the point part, after which the derived class adds a
 * version and the radii.
 */
#include "vision/ege/ege_cluster2d.h"

#include <cmath>

#include "vision/ege/ege_cluster3d.h"
#include "vision/ege/ege_library.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"

namespace {

constexpr int32 recordVersion = 100;

// The index is the position in ege_classIdArr: 1 is ege_Object2D, 2 ege_Cluster2D, 4
// ege_BallCluster2D and 6 ege_Cluster3D. Reordering the table changes what the type checks here
// accept.
const ebs_ClassId& cid(int32 indexA) { return ege_classIdArr[indexA]; }

// The pixel position of a coordinate: rounded half up in double, shifted.
int32 pixel(int32 offsetA, float valueA) {
  // 2.5 gives 3 and -2.5 gives -2. Double matters just below a half: 0.49999997f + 0.5f rounds to
  // 1 in float, a pixel too far, while in double the sum stays below 1 and floors to 0.
  return ert_wrapAdd(offsetA, ert_truncSat<int32>(std::floor(static_cast<double>(valueA) + 0.5)));
}

// The cast is unchecked, so isBall() must have been true for clusterA.
const ets_FloatVec& radiiOf(const ege_Cluster2D& clusterA) {
  return static_cast<const ege_BallCluster2D&>(clusterA).radiusArr;
}

bool isBall(const ebs_Object& objectA) { return objectA.isKindOf(cid(4)); }

}  // namespace

// ---------------------------------------------------------------- ege_Object2D

ebs_Object& ege_Object2D::operator=(const ebs_Object& objectA) {
  if (!objectA.isKindOf(cid(1))) ebs_throwCannotConvert("ege_Object2D", objectA, false);
  return *this;
}

const ebs_ClassId& ege_Object2D::classId() const { return cid(1); }

void ege_Object2D::paint(egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "ege_Object2D::paint( egr_Graphics&, int32, int32 ): not implemented");
}

void ege_Object2D::paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const {
  paint(graphicsA, offsetA.x, offsetA.y);
}

// ---------------------------------------------------------------- ege_Cluster2D

ege_Cluster2D::ege_Cluster2D(const ege_Cluster2D& clusterA)
    : ert_RefCounter(), ege_Object2D(), PointArr() {
  assignPoints(clusterA);
}

ege_Cluster2D::ege_Cluster2D(const ege_Cluster3D& clusterA) {
  PointArr::size(clusterA.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = ets_Float2DVec(clusterA[i].x, clusterA[i].y);
}

ebs_Object& ege_Cluster2D::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(2))) return *this = dynamic_cast<const ege_Cluster2D&>(objectA);
  if (!objectA.isKindOf(cid(6))) ebs_throwCannotConvert("ege_Cluster2D", objectA, false);
  const auto& cluster = dynamic_cast<const ege_Cluster3D&>(objectA);
  size(cluster.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = ets_Float2DVec(cluster[i].x, cluster[i].y);
  return *this;
}

ege_Cluster2D& ege_Cluster2D::operator=(const ege_Cluster2D& clusterA) {
  if (&clusterA == this) return *this;
  size(clusterA.size());
  assignPoints(clusterA);
  return *this;
}

void ege_Cluster2D::assignPoints(const ege_Cluster2D& clusterA) {
  if (&clusterA == this) return;
  PointArr::size(clusterA.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = clusterA.arrPtrE[i];
}

bool ege_Cluster2D::operator==(const ebs_Object& objectA) const {
  // The class numbers must be equal, not just related, so a plain cluster never equals one with
  // radii, even at the same points. Points are compared in order.
  if (objectA.classId().number != classId().number) return false;
  const auto& cluster = dynamic_cast<const ege_Cluster2D&>(objectA);
  if (cluster.sizeE != sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(arrPtrE[i] == cluster.arrPtrE[i])) return false;
  }
  return true;
}

const ebs_ClassId& ege_Cluster2D::classId() const { return cid(2); }

// The layout must match readCluster step by step: object header, version, count, points. Text has
// "size = 2" on one line and then a line per point; binary has the count as 4 bytes followed
// directly by the points.
void ege_Cluster2D::writeCluster(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  const int32 n = sizeE;
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.writeBlock(&n, 4);
    for (int32 i = 0; i < n; ++i) arrPtrE[i].write(outA);
    return;
  }
  outA.write("size = ");
  outA.write(n);
  outA.put('\n');
  for (int32 i = 0; i < n; ++i) {
    arrPtrE[i].write(outA);
    outA.put('\n');
  }
}

void ege_Cluster2D::readCluster(esm_InStream& inA) {
  const char* signature = "esm_InStream& ege_Cluster2D::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(recordVersion).checkNewer(stored, cid(2));
  int32 n = 0;
  if (inA.ioTypeE == esm_IO_ASCII) {
    inA.read("size = ");
    inA.read(n);
    ebs_checkCount(inA, n, 1, signature);
  } else {
    if (inA._read(&n, 4) != 4) inA.parseError("%s: the point count is incomplete", signature);
    // The count is checked before size(n) allocates for it. The 8 matches two 4-byte floats per
    // binary point; text passes 1, as the length of a written number varies.
    ebs_checkCount(inA, n, 8, signature);
  }
  size(n);
  for (int32 i = 0; i < n; ++i) arrPtrE[i].read(inA);
}

esm_OutStream& ege_Cluster2D::write(esm_OutStream& outA) const {
  writeCluster(outA);
  return outA;
}

esm_InStream& ege_Cluster2D::read(esm_InStream& inA) {
  // The cluster is emptied before anything is read, so keeping the old points on bad input rests
  // on ebs_readKeepingOnFailure.
  return ebs_readKeepingOnFailure<ege_Cluster2D>(*this, [&]() -> esm_InStream& {
    free();
    readCluster(inA);
    return inA;
  });
}

void ege_Cluster2D::free() { PointArr::free(); }

ege_Cluster2D& ege_Cluster2D::size(int32 sizeA) {
  PointArr::size(sizeA);
  return *this;
}

ets_Float2DVec ege_Cluster2D::center() const {
  if (sizeE == 0) return ets_Float2DVec();
  float x = 0, y = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    x += arrPtrE[i].x;
    y += arrPtrE[i].y;
  }
  const float inverse = static_cast<float>(1.0 / sizeE);
  return ets_Float2DVec(x * inverse, y * inverse);
}

ets_FloatRect ege_Cluster2D::boundingBox() const {
  if (sizeE == 0) return ets_FloatRect(0, 0, 0, 0);
  // With the minima at the largest float and the maxima at its negative, the first point sets all
  // four limits. std::fmin and std::fmax return the other operand when one is NaN, so a NaN
  // coordinate is skipped.
  float xMin = 3.4028235e38f, yMin = 3.4028235e38f;
  float xMax = -3.4028235e38f, yMax = -3.4028235e38f;
  for (int32 i = 0; i < sizeE; ++i) {
    xMin = std::fmin(xMin, arrPtrE[i].x);
    yMin = std::fmin(yMin, arrPtrE[i].y);
    xMax = std::fmax(xMax, arrPtrE[i].x);
    yMax = std::fmax(yMax, arrPtrE[i].y);
  }
  return ets_FloatRect(xMin, yMin, xMax, yMax);
}

float ege_Cluster2D::rmsDistance() const {
  // A single point sits on its centre, hence 0. For (0, 0) and (2, 0) the centre is (1, 0), the
  // sum is 2 and the result is sqrt(2 / 2) = 1.
  if (sizeE < 2) return 0;
  const ets_Float2DVec c = center();
  float sum = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    sum = static_cast<float>(sum + (arrPtrE[i] - c).sqrNorm());
  }
  return std::sqrt(sum / static_cast<float>(sizeE));
}

void ege_Cluster2D::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  egr_GraphicsPtr graphics;
  graphics = graphicsA.clone();
  graphics->setColor(0, -1, 0);
  for (int32 i = 0; i < sizeE; ++i) {
    graphics->drawMarker(pixel(xA, arrPtrE[i].x), pixel(yA, arrPtrE[i].y), 2);
  }
}

ege_Cluster2D& ege_Cluster2D::operator+=(const ets_Float2DVec& vecA) {
  if (vecA.y == 0) {
    if (vecA.x == 0) return *this;
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].x += vecA.x;
  } else if (vecA.x != 0) {
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] += vecA;
  } else {
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].y += vecA.y;
  }
  return *this;
}

ege_Cluster2D& ege_Cluster2D::scale(const ets_Float2DVec& centerA, float factorA) {
  for (int32 i = 0; i < sizeE; ++i) {
    ets_Float2DVec& p = arrPtrE[i];
    // Computes (p - centre) * factor + centre, with product and sum rounded once: x = 2 about 5
    // with factor 2 gives -1. A negative factor mirrors the points through the centre.
    p.x = ert_fma(p.x - centerA.x, factorA, centerA.x);
    p.y = ert_fma(p.y - centerA.y, factorA, centerA.y);
  }
  return *this;
}

ege_Cluster2D& ege_Cluster2D::rotate(const ets_Float2DVec& centerA, float angleA) {
  const double s = std::sin(static_cast<double>(angleA));
  const double k = std::cos(static_cast<double>(angleA));
  for (int32 i = 0; i < sizeE; ++i) {
    ets_Float2DVec& p = arrPtrE[i];
    // Both offsets are taken before p.x is overwritten, since the new y needs the old x. The angle
    // is in radians, and a quarter turn about the origin takes (1, 0) to (0, 1).
    const float dx = p.x - centerA.x;
    const float dy = p.y - centerA.y;
    p.x = static_cast<float>(centerA.x + dx * k - dy * s);
    p.y = static_cast<float>(centerA.y + dx * s + dy * k);
  }
  return *this;
}

// Used for both rescale directions in both classes. The kind-of test lets a cluster with radii
// pass as source, and signatureA names the operation in the error.
const ege_Cluster2D& ege_Cluster2D::rescaleSource(const ege_Object2D& object2DA,
                                                  const char* signatureA) {
  if (!object2DA.isKindOf(cid(2))) {
    throw ert_Error("%s: object2DA '%s' is not an ege_Cluster2D ", signatureA,
                    object2DA.classId().name);
  }
  return dynamic_cast<const ege_Cluster2D&>(object2DA);
}

namespace {

constexpr const char* rescaleSignature =
    "ege_Cluster2D::rescale( const ege_Object2D& object2DA, const ets_FloatRect& sectionA, int32 "
    "tgtWidthA, int32 tgtHeightA )";
constexpr const char* invRescaleSignature =
    "ege_Cluster2D::invRescale( const ege_Object2D& object2DA, const ets_FloatRect& sectionA, "
    "int32 srcWidthA, int32 srcHeightA )";

}  // namespace

ege_Cluster2D& ege_Cluster2D::rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                                      float tgtWidthA, float tgtHeightA) {
  const ege_Cluster2D& source = rescaleSource(object2DA, rescaleSignature);
  size(source.size());
  // Moves vecMin to the origin and stretches each axis on its own: for a section from x = 10 to 30
  // and a target width of 40 the factor is 2, and x = 15 becomes 10. The section needs a non-zero
  // width and height, as both are divisors.
  const float x1 = sectionA.vecMin.x, y1 = sectionA.vecMin.y;
  const float sx = tgtWidthA / (sectionA.vecMax.x - x1);
  const float sy = tgtHeightA / (sectionA.vecMax.y - y1);
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec q = source.arrPtrE[i];
    arrPtrE[i] = ets_Float2DVec((q.x - x1) * sx, (q.y - y1) * sy);
  }
  return *this;
}

ege_Cluster2D& ege_Cluster2D::invRescale(const ege_Object2D& object2DA,
                                         const ets_FloatRect& sectionA, float srcWidthA,
                                         float srcHeightA) {
  const ege_Cluster2D& source = rescaleSource(object2DA, invRescaleSignature);
  size(source.size());
  // Undoes rescale(): with the same section and a width of 40 the factor is 0.5, and 10 becomes 10
  // * 0.5 + 10 = 15. Here the width and height passed in are the divisors and must not be 0.
  const float x1 = sectionA.vecMin.x, y1 = sectionA.vecMin.y;
  const float sx = (sectionA.vecMax.x - x1) / srcWidthA;
  const float sy = (sectionA.vecMax.y - y1) / srcHeightA;
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec q = source.arrPtrE[i];
    arrPtrE[i] = ets_Float2DVec(ert_fma(q.x, sx, x1), ert_fma(q.y, sy, y1));
  }
  return *this;
}

ege_Cluster2D& ege_Cluster2D::transform(const ets_VectorMap2D& mapA) {
  // Each point is input and output of the same call, so a map class must cope with working in
  // place.
  for (int32 i = 0; i < sizeE; ++i) mapA.map(arrPtrE[i], arrPtrE[i]);
  return *this;
}

ege_Cluster2D& ege_Cluster2D::append(const ets_Float2DVec& vecA) {
  appendDoubling(vecA);
  return *this;
}

ege_Cluster2D& ege_Cluster2D::append(const ege_Cluster2D& clusterA) {
  appendAll(clusterA);
  return *this;
}

ege_Cluster2D& ege_Cluster2D::grid(int32 nxA, int32 nyA, float x0A, float y0A, float dxA,
                                   float dyA) {
  // The product is taken in 64 bits: 50000 x 50000 is 2.5e9, above INT32_MAX. Zero or less in
  // either direction gives an empty cluster. The limit is tested before free(), so the old points
  // survive the error.
  const int64 count = nxA > 0 && nyA > 0 ? static_cast<int64>(nxA) * nyA : 0;
  if (count > INT32_MAX) {
    throw ert_Error(
        "ege_Cluster2D& ege_Cluster2D::grid( int32 nxA, int32 nyA, float x0A, float y0A, float "
        "dxA, float dyA ): %i x %i points exceed the largest cluster",
        nxA, nyA);
  }
  free();
  size(static_cast<int32>(count));
  int32 i = 0;
  for (int32 iy = 0; iy < nyA; ++iy) {
    for (int32 ix = 0; ix < nxA; ++ix) {
      // x runs fastest, so the point at (ix, iy) has index iy * nxA + ix. Positions come from the
      // index and not from repeated addition, so rounding does not pile up along a row.
      arrPtrE[i++] = ets_Float2DVec(ert_fma(static_cast<float>(ix), dxA, x0A),
                                    ert_fma(static_cast<float>(iy), dyA, y0A));
    }
  }
  return *this;
}

ege_Cluster2D& ege_Cluster2D::grid(int32 nxA, int32 nyA, const ets_FloatRect& rectA) {
  const ets_Float2DVec& p1 = rectA.vecMin;
  const ets_Float2DVec& p2 = rectA.vecMax;
  // Both edges belong to the grid: five points from 0 to 8 have step 8 / 4 = 2. A single point in
  // a direction gets step 0 and lies on vecMin, which avoids dividing by zero.
  const float dx = nxA > 1 ? (p2.x - p1.x) / static_cast<float>(nxA - 1) : 0;
  const float dy = nyA > 1 ? (p2.y - p1.y) / static_cast<float>(nyA - 1) : 0;
  return grid(nxA, nyA, p1.x, p1.y, dx, dy);
}

ege_Cluster2D& ege_Cluster2D::grid(int32 nxA, int32 nyA, float x0A, float y0A, float stepA) {
  return grid(nxA, nyA, x0A, y0A, stepA, stepA);
}

ege_Cluster2D& ege_Cluster2D::copyPoint(int32 indexA, const ege_Cluster2D& clusterA,
                                        int32 srcIndexA) {
  // Both indices must be in range for their clusters, as the arrays are indexed directly.
  arrPtrE[indexA] = clusterA.arrPtrE[srcIndexA];
  return *this;
}

// ---------------------------------------------------------------- ege_BallCluster2D

ege_BallCluster2D::ege_BallCluster2D(const ege_BallCluster2D& clusterA)
    : ert_RefCounter(), ege_Cluster2D() {
  assignBall(clusterA);
}

void ege_BallCluster2D::assignBall(const ege_BallCluster2D& clusterA) {
  radiusArr = clusterA.radiusArr;
  // The qualified call copies the points only. An unqualified assignment would pick the overload
  // for this class and come back here without end.
  if (&clusterA != this) ege_Cluster2D::operator=(clusterA);
}

ebs_Object& ege_BallCluster2D::operator=(const ebs_Object& objectA) {
  if (isBall(objectA)) {
    assignBall(dynamic_cast<const ege_BallCluster2D&>(objectA));
    return *this;
  }
  // A 3D cluster is refused here, unlike in ege_Cluster2D::operator=, because its class does not
  // derive from class 2.
  if (!objectA.isKindOf(cid(2))) ebs_throwCannotConvert("ege_BallCluster2D", objectA, false);
  return *this = dynamic_cast<const ege_Cluster2D&>(objectA);
}

ege_Cluster2D& ege_BallCluster2D::operator=(const ege_Cluster2D& clusterA) {
  if (isBall(clusterA)) {
    assignBall(static_cast<const ege_BallCluster2D&>(clusterA));
  } else {
    ege_Cluster2D::operator=(clusterA);
  }
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::operator=(const ege_BallCluster2D& clusterA) {
  assignBall(clusterA);
  return *this;
}

const ebs_ClassId& ege_BallCluster2D::classId() const { return cid(4); }

esm_OutStream& ege_BallCluster2D::write(esm_OutStream& outA) const {
  writeCluster(outA);
  // The radii follow the complete point part with a version of their own. read() expects this
  // order, and the labels appear in text only.
  if (outA.ioTypeE == esm_IO_ASCII) outA.write("ege_BallCluster2D version = ");
  ebs_Version(recordVersion).write(outA);
  if (outA.ioTypeE != esm_IO_ASCII) {
    radiusArr.write(outA);
    return outA;
  }
  outA.put('\n');
  outA.write("radius arr = ");
  radiusArr.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& ege_BallCluster2D::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ege_BallCluster2D>(*this, [&]() -> esm_InStream& {
    free();
    readCluster(inA);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("ege_BallCluster2D version =");
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, cid(4));
    if (ascii) inA.read("radius arr =");
    radiusArr.read(inA);
    // Painting and scaling index the radii by the points.
    if (radiusArr.size() != sizeE) {
      inA.parseError(
          "esm_InStream& ege_BallCluster2D::read( esm_InStream& inA ): %i radii for %i points",
          radiusArr.size(), sizeE);
    }
    return inA;
  });
}

void ege_BallCluster2D::free() {
  ege_Cluster2D::free();
  radiusArr.free();
}

ege_BallCluster2D& ege_BallCluster2D::size(int32 sizeA) {
  ege_Cluster2D::size(sizeA);
  const int32 m = sizeA > 0 ? sizeA : 0;
  // With enough room only the length changes and the stored radii stay, so going from five points
  // to three keeps the first three. Otherwise the array is made anew, filled with 0, and the old
  // radii are gone. A negative size counts as 0.
  if (radiusArr.allocatedSizeE >= m) {
    radiusArr.sizeE = m;
  } else {
    radiusArr.free();
    radiusArr.size(m);
    radiusArr.fill(0);
  }
  return *this;
}

void ege_BallCluster2D::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  egr_GraphicsPtr graphics;
  graphics = graphicsA.clone();
  graphics->setColor(0, -1, 0);
  for (int32 i = 0; i < sizeE; ++i) {
    graphics->drawCircle(pixel(xA, arrPtrE[i].x), pixel(yA, arrPtrE[i].y),
                         ert_truncSat<int32>(radiusArr[i]));
  }
}

ege_BallCluster2D& ege_BallCluster2D::scale(const ets_Float2DVec& centerA, float factorA) {
  radiusArr *= factorA;
  ege_Cluster2D::scale(centerA, factorA);
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::scale(float factorA) { return scale(center(), factorA); }

ege_BallCluster2D& ege_BallCluster2D::rescale(const ege_Object2D& object2DA,
                                              const ets_FloatRect& sectionA, float tgtWidthA,
                                              float tgtHeightA) {
  // The class is checked before any radius changes.
  rescaleSource(object2DA, rescaleSignature);
  const float width = sectionA.vecMax.x - sectionA.vecMin.x;
  const float height = sectionA.vecMax.y - sectionA.vecMin.y;
  // One radius cannot follow two axis factors, so it takes their mean: width 20 to 40 and height
  // 10 to 40 give (2 + 4) / 2 = 3.
  radiusArr *= 0.5f * (tgtWidthA / width + tgtHeightA / height);
  ege_Cluster2D::rescale(object2DA, sectionA, tgtWidthA, tgtHeightA);
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::invRescale(const ege_Object2D& object2DA,
                                                 const ets_FloatRect& sectionA, float srcWidthA,
                                                 float srcHeightA) {
  rescaleSource(object2DA, invRescaleSignature);
  const float width = sectionA.vecMax.x - sectionA.vecMin.x;
  const float height = sectionA.vecMax.y - sectionA.vecMin.y;
  // This is the mean of the inverse factors, not the inverse of their mean: for 2 and 4 it is (0.5
  // + 0.25) / 2 = 0.375, so going there and back leaves 3 * 0.375 = 1.125 times the radius. Equal
  // axis factors cancel up to rounding.
  radiusArr *= 0.5f * (width / srcWidthA + height / srcHeightA);
  ege_Cluster2D::invRescale(object2DA, sectionA, srcWidthA, srcHeightA);
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::transform(const ets_VectorMap2D& mapA) {
  // The factor is the square root of the area change: a matrix stretching the axes by 2 and 8 has
  // determinant 16, so radii grow by 4. The shift of an ets_Float2DAlt plays no part, and other
  // map classes leave the radii as they are.
  float k = 1;
  // A reflection keeps the size of a disc, so the determinant counts by its
  // magnitude.
  if (mapA.isKindOf(ets_cid(31))) {
    k = std::sqrt(std::fabs(dynamic_cast<const ets_Float2DAlt&>(mapA).mat.det()));
  } else if (mapA.isKindOf(ets_cid(10))) {
    k = std::sqrt(std::fabs(dynamic_cast<const ets_Float2DMat&>(mapA).det()));
  }
  radiusArr *= k;
  ege_Cluster2D::transform(mapA);
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::append(const ets_Float2DVec& vecA) {
  if (radiusArr.allocatedSizeE == radiusArr.sizeE) radiusArr.exactAllocE = false;
  radiusArr.append(0);
  ege_Cluster2D::append(vecA);
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::append(const ege_Cluster2D& clusterA) {
  const int32 n = sizeE;
  const int32 m = clusterA.size();
  // Both sizes are read first, so they still hold the old values if clusterA is this cluster. The
  // resize has to keep the first n radii, as the loop fills only from n on: two points plus three
  // fill indices 2 to 4. Points from a plain cluster get radius 0.
  radiusArr.size(n + m, true);
  for (int32 i = 0; i < m; ++i) radiusArr[n + i] = isBall(clusterA) ? radiiOf(clusterA)[i] : 0;
  ege_Cluster2D::append(clusterA);
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::copyPoint(int32 indexA, const ege_Cluster2D& clusterA,
                                                int32 srcIndexA) {
  ege_Cluster2D::copyPoint(indexA, clusterA, srcIndexA);
  // A plain cluster has no radius to give, so the point at indexA keeps the one it had.
  if (isBall(clusterA)) radiusArr[indexA] = radiiOf(clusterA)[srcIndexA];
  return *this;
}
