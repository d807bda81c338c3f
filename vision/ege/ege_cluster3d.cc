/*
 * Gives the 3D point cluster its copying, comparison, records, geometry and drawing, on top of an
 * abstract space object that adds a class check and the first part of the record. The points live
 * in the inherited array as sizeE entries at arrPtrE; assignment, reading and grid set the count
 * before they fill them. Writing and reading mirror each other step by step: base part, version,
 * count, points.
 */
#include "vision/ege/ege_cluster3d.h"

#include <cmath>

#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return ege_classIdArr[indexA]; }

// Rounds to the nearest pixel, halves upwards, then adds the offset: 1.5 gives 2, -0.5 gives 0,
// -2.6 gives -3. The sum is taken in double because in float 0.49999997 + 0.5 would already round
// to 1.
int32 pixel(int32 offsetA, float valueA) {
  return ert_wrapAdd(offsetA, ert_truncSat<int32>(std::floor(static_cast<double>(valueA) + 0.5)));
}

}  // namespace

// ---------------------------------------------------------------- ege_Object3D

ebs_Object& ege_Object3D::operator=(const ebs_Object& objectA) {
  if (!objectA.isKindOf(cid(5))) ebs_throwCannotConvert("ege_Object3D", objectA, false);
  return *this;
}

const ebs_ClassId& ege_Object3D::classId() const { return cid(5); }

esm_OutStream& ege_Object3D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ioTypeE == esm_IO_ASCII) outA.write("ege_Object3D version = ");
  ebs_Version(recordVersion).write(outA);
  if (outA.ioTypeE == esm_IO_ASCII) outA.put('\n');
  return outA;
}

esm_InStream& ege_Object3D::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("ege_Object3D version =");
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, cid(5));
    return inA;
  });
}

void ege_Object3D::paint(egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "ege_Object3D::paint( egr_Graphics&, int32, int32 ): not implemented");
}

void ege_Object3D::paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const {
  paint(graphicsA, offsetA.x, offsetA.y);
}

// ---------------------------------------------------------------- ege_Cluster3D

ege_Cluster3D::ege_Cluster3D(const ege_Cluster3D& clusterA)
    : ert_RefCounter(), ege_Object3D(), PointArr() {
  *this = clusterA;
}

ebs_Object& ege_Cluster3D::operator=(const ebs_Object& objectA) {
  // The test for a 3D cluster comes first and hands over to the typed operator= below; what is
  // left must be a plane cluster, or the assignment is refused before this cluster changes.
  if (objectA.isKindOf(cid(6))) return *this = dynamic_cast<const ege_Cluster3D&>(objectA);
  if (!objectA.isKindOf(cid(2))) ebs_throwCannotConvert("ege_Cluster3D", objectA, false);
  const auto& cluster = dynamic_cast<const ege_Cluster2D&>(objectA);
  size(cluster.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = ets_Float3DVec(cluster[i].x, cluster[i].y, 0);
  return *this;
}

ege_Cluster3D& ege_Cluster3D::operator=(const ege_Cluster3D& clusterA) {
  if (&clusterA == this) return *this;
  size(clusterA.size());
  PointArr::size(clusterA.size());
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = clusterA.arrPtrE[i];
  return *this;
}

bool ege_Cluster3D::operator==(const ebs_Object& objectA) const {
  // The class numbers must agree exactly, so an object of a derived class is unequal even with the
  // same points.
  if (objectA.classId().number != classId().number) return false;
  const auto& cluster = dynamic_cast<const ege_Cluster3D&>(objectA);
  if (cluster.sizeE != sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(arrPtrE[i] == cluster.arrPtrE[i])) return false;
  }
  return true;
}

const ebs_ClassId& ege_Cluster3D::classId() const { return cid(6); }

esm_OutStream& ege_Cluster3D::write(esm_OutStream& outA) const {
  ege_Object3D::write(outA);
  const int32 n = sizeE;
  // Binary has no labels or separators. One point makes 24 bytes after the class id: 4 for the
  // base version, 4 for this version, 4 for the count and 12 for the coordinates.
  if (outA.ioTypeE != esm_IO_ASCII) {
    ebs_Version(recordVersion).write(outA);
    outA.writeBlock(&n, 4);
    for (int32 i = 0; i < n; ++i) arrPtrE[i].write(outA);
    return outA;
  }
  outA.write("version nr. of ege_Cluster3D = ");
  ebs_Version(recordVersion).write(outA);
  outA.put('\n');
  outA.write("size = ");
  outA.write(n);
  outA.put('\n');
  for (int32 i = 0; i < n; ++i) {
    arrPtrE[i].write(outA);
    outA.put('\n');
  }
  return outA;
}

esm_InStream& ege_Cluster3D::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ege_Cluster3D>(*this, [&]() -> esm_InStream& {
    const char* signature = "esm_InStream& ege_Cluster3D::read( esm_InStream& inA )";
    ege_Object3D::read(inA);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("version nr. of ege_Cluster3D =");
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, cid(6));
    // The count is checked before size(n) allocates, so that a damaged one is refused first. A
    // binary point takes 12 bytes, three floats; in text one byte per point serves as the lower
    // bound.
    int32 n = 0;
    if (ascii) {
      inA.read("size = ");
      inA.read(n);
      ebs_checkCount(inA, n, 1, signature);
    } else {
      if (inA._read(&n, 4) != 4) inA.parseError("%s: the point count is incomplete", signature);
      ebs_checkCount(inA, n, 12, signature);
    }
    size(n);
    for (int32 i = 0; i < n; ++i) arrPtrE[i].read(inA);
    return inA;
  });
}

void ege_Cluster3D::free() { PointArr::free(); }

ege_Cluster3D& ege_Cluster3D::size(int32 sizeA) {
  PointArr::size(sizeA);
  return *this;
}

ets_Float3DVec ege_Cluster3D::center() const {
  // Without this return, 1.0 / 0 would be infinite and 0 times infinity would make every
  // coordinate NaN.
  if (sizeE == 0) return ets_Float3DVec();
  float x = 0, y = 0, z = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    x += arrPtrE[i].x;
    y += arrPtrE[i].y;
    z += arrPtrE[i].z;
  }
  const float inverse = static_cast<float>(1.0 / sizeE);
  return ets_Float3DVec(x * inverse, y * inverse, z * inverse);
}

void ege_Cluster3D::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  egr_GraphicsPtr graphics;
  graphics = graphicsA.clone();
  graphics->setColor(0, -1, 0);
  for (int32 i = 0; i < sizeE; ++i) {
    graphics->drawMarker(pixel(xA, arrPtrE[i].x), pixel(yA, arrPtrE[i].y), 2);
  }
}

ege_Cluster3D& ege_Cluster3D::operator+=(const ets_Float3DVec& vecA) {
  // A shift along one axis leaves the other coordinates bit for bit as they are, whereas adding 0
  // would turn -0 into +0. A shift such as (1, 0, 3) takes the last branch.
  if (vecA.y == 0 && vecA.z == 0) {
    if (vecA.x == 0) return *this;
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].x += vecA.x;
  } else if (vecA.x == 0 && vecA.z == 0) {
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].y += vecA.y;
  } else if (vecA.x == 0 && vecA.y == 0) {
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].z += vecA.z;
  } else {
    for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] += vecA;
  }
  return *this;
}

ege_Cluster3D& ege_Cluster3D::scale(const ets_Float3DVec& centerA, float factorA) {
  for (int32 i = 0; i < sizeE; ++i) {
    ets_Float3DVec& p = arrPtrE[i];
    // The difference is rounded to float, then product and sum together are rounded once. With
    // centre 1 and factor 3 the coordinate 3 becomes 2 * 3 + 1 = 7.
    p.x = ert_fma(p.x - centerA.x, factorA, centerA.x);
    p.y = ert_fma(p.y - centerA.y, factorA, centerA.y);
    p.z = ert_fma(p.z - centerA.z, factorA, centerA.z);
  }
  return *this;
}

ege_Cluster3D& ege_Cluster3D::transform(const ets_VectorMap3D& mapA) {
  // Source and result are the same vector, so a map must have read its whole input before it
  // writes the first coordinate.
  for (int32 i = 0; i < sizeE; ++i) mapA.map(arrPtrE[i], arrPtrE[i]);
  return *this;
}

ege_Cluster3D& ege_Cluster3D::append(const ets_Float3DVec& vecA) {
  appendDoubling(vecA);
  return *this;
}

ege_Cluster3D& ege_Cluster3D::append(const ege_Cluster3D& clusterA) {
  appendAll(clusterA);
  return *this;
}

ege_Cluster3D& ege_Cluster3D::grid(int32 nxA, int32 nyA, int32 nzA, float x0A, float y0A, float z0A,
                                   float dxA, float dyA, float dzA) {
  // A zero or negative count on one axis makes the whole grid empty.
  const int64 count =
      nxA > 0 && nyA > 0 && nzA > 0 ? static_cast<int64>(nxA) * nyA * static_cast<int64>(nzA) : 0;
  // The throw comes before free(), so a refused grid leaves the old points in place.
  if (count > INT32_MAX) {
    throw ert_Error(
        "ege_Cluster3D& ege_Cluster3D::grid( int32 nxA, int32 nyA, int32 nzA, float x0A, float "
        "y0A, float z0A, float dxA, float dyA, float dzA ): %i x %i x %i points exceed the "
        "largest cluster",
        nxA, nyA, nzA);
  }
  free();
  size(static_cast<int32>(count));
  // The point of ix, iy, iz lands at index (iz * nyA + iy) * nxA + ix. In a 2 x 1 x 2 grid, ix = 1
  // and iz = 1 give index 3.
  int32 i = 0;
  for (int32 iz = 0; iz < nzA; ++iz) {
    for (int32 iy = 0; iy < nyA; ++iy) {
      for (int32 ix = 0; ix < nxA; ++ix) {
        arrPtrE[i++] = ets_Float3DVec(ert_fma(static_cast<float>(ix), dxA, x0A),
                                      ert_fma(static_cast<float>(iy), dyA, y0A),
                                      ert_fma(static_cast<float>(iz), dzA, z0A));
      }
    }
  }
  return *this;
}

ege_Cluster3D& ege_Cluster3D::grid(int32 nxA, int32 nyA, int32 nzA, float x0A, float y0A, float z0A,
                                   float stepA) {
  return grid(nxA, nyA, nzA, x0A, y0A, z0A, stepA, stepA, stepA);
}

ege_Cluster3D& ege_Cluster3D::copyPoint(int32 indexA, const ege_Cluster3D& clusterA,
                                        int32 srcIndexA) {
  // Neither index is checked; both must lie inside their clusters.
  arrPtrE[indexA] = clusterA.arrPtrE[srcIndexA];
  return *this;
}
