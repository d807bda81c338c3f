#include "vision/vfs/vfs_scalar_maps.h"

#include <math.h>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ets/ets_library.h"
#include "vision/vfs/vfs_records.h"

namespace {

constexpr int32 kernelScalarMapIndex = 10;
constexpr int32 cascadeMapIndex = 13;
constexpr int32 hist2DScalarMapIndex = 16;
constexpr int32 scalarRelationIndex = 41;  // of the maths library's table
constexpr int32 scalarMapIndex = 45;
constexpr int32 version = 100;

// The dot product of the projection with the first values of vecA; a
// projection longer than the vector is refused.
float project(const ets_FloatVec& projectionA, const ets_FloatVec& vecA, const char* nameA) {
  if (projectionA.size() > vecA.size()) {
    throw ert_Error("%s:\n%s holds %i values, the input %i",
                    "float vfs_Hist2DScalarMap::map( const ets_FloatVec& vecA ) const", nameA,
                    projectionA.size(), vecA.size());
  }
  return ebs_dotProduct(projectionA.arrPtrE, vecA.arrPtrE, projectionA.size());
}

// A value that is not a number counts as 0.
float clamp01(float vA) { return vA > 0 ? (vA < 1 ? vA : 1) : 0; }

}  // namespace

// ---------------------------------------------------------------- vfs_KernelScalarMap

vfs_KernelScalarMap::vfs_KernelScalarMap(const vfs_KernelScalarMap& mapA)
    : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_KernelScalarMap& vfs_KernelScalarMap::operator=(const vfs_KernelScalarMap& mapA) {
  if (&mapA == this) return *this;
  kernelE = mapA.kernelE;
  vecE = mapA.vecE;
  return *this;
}

const ebs_ClassId& vfs_KernelScalarMap::classId() const { return vfs_cid(kernelScalarMapIndex); }

esm_OutStream& vfs_KernelScalarMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "kernel = ", kernelE);
  est_writeMember(outA, "vec =    ", vecE);
  return outA;
}

esm_InStream& vfs_KernelScalarMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_KernelScalarMap m;
  est_readMember(inA, "kernel =", m.kernelE);
  est_readMember(inA, "vec =", m.vecE);
  *this = m;
  return inA;
}

float vfs_KernelScalarMap::map(const ets_FloatVec& vecA) const {
  const auto& kernel = vfs_required<ets_ScalarRelation>(
      kernelE, ets_cid(scalarRelationIndex),
      "float vfs_KernelScalarMap::map( const ets_FloatVec& vecA ) const", "kernelE");
  return kernel.relation(vecA, vecE);
}

// ---------------------------------------------------------------- vfs_CascadeMap

vfs_CascadeMap::vfs_CascadeMap(const vfs_CascadeMap& mapA)
    : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_CascadeMap& vfs_CascadeMap::operator=(const vfs_CascadeMap& mapA) {
  if (&mapA == this) return *this;
  mapArrE = mapA.mapArrE;
  thrArrE = mapA.thrArrE;
  return *this;
}

const ebs_ClassId& vfs_CascadeMap::classId() const { return vfs_cid(cascadeMapIndex); }

esm_OutStream& vfs_CascadeMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "map arr = ", mapArrE);
  est_writeMember(outA, "thr arr = ", thrArrE);
  return outA;
}

esm_InStream& vfs_CascadeMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_CascadeMap m;
  est_readMember(inA, "map arr =", m.mapArrE);
  est_readMember(inA, "thr arr =", m.thrArrE);
  *this = m;
  return inA;
}

float vfs_CascadeMap::map(const ets_FloatVec& vecA) const {
  const char* const signature = "float vfs_CascadeMap::map( const ets_FloatVec& vecA ) const";
  const int32 k = mapArrE.size();
  if (k == 0) return 1.0f;
  if (thrArrE.size() < k) {
    throw ert_Error("%s:\n%i thresholds for %i maps", signature, thrArrE.size(), k);
  }
  float a = 0;
  for (int32 i = 0; i < k; ++i) {
    const ets_ScalarMap* stage =
        vfs_element<ets_ScalarMap>(mapArrE, i, ets_cid(scalarMapIndex), signature, "mapArrE");
    if (stage == nullptr) throw ert_Error("%s:\nmapArrE[ %i ] is empty", signature, i);
    const float d = (stage->map(vecA) - thrArrE[i]) * 0.5f;
    if (d < 0) return (a - static_cast<float>(k)) / static_cast<float>(k);
    a += d;
  }
  return a / static_cast<float>(k);
}

// ---------------------------------------------------------------- vfs_Hist2DScalarMap

vfs_Hist2DScalarMap::vfs_Hist2DScalarMap(const vfs_Hist2DScalarMap& mapA)
    : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_Hist2DScalarMap& vfs_Hist2DScalarMap::operator=(const vfs_Hist2DScalarMap& mapA) {
  if (&mapA == this) return *this;
  vxE = mapA.vxE;
  vyE = mapA.vyE;
  txE = mapA.txE;
  tyE = mapA.tyE;
  confImageE = mapA.confImageE;
  return *this;
}

const ebs_ClassId& vfs_Hist2DScalarMap::classId() const { return vfs_cid(hist2DScalarMapIndex); }

esm_OutStream& vfs_Hist2DScalarMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "vx =         ", vxE);
  est_writeMember(outA, "vy =         ", vyE);
  est_writeField(outA, "tx =         ", txE);
  est_writeField(outA, "ty =         ", tyE);
  est_writeMember(outA, "conf image = ", confImageE);
  return outA;
}

esm_InStream& vfs_Hist2DScalarMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_Hist2DScalarMap m;
  est_readMember(inA, "vx =", m.vxE);
  est_readMember(inA, "vy =", m.vyE);
  est_readField(inA, "tx =", m.txE);
  est_readField(inA, "ty =", m.tyE);
  // An empty histogram (the default state) reads back; map refuses it.
  est_readMember(inA, "conf image =", m.confImageE);
  *this = m;
  return inA;
}

float vfs_Hist2DScalarMap::map(const ets_FloatVec& vecA) const {
  const int32 w = confImageE.width();
  const int32 h = confImageE.height();
  if (w <= 0 || h <= 0) {
    throw ert_Error("%s:\nempty confidence histogram",
                    "float vfs_Hist2DScalarMap::map( const ets_FloatVec& vecA ) const");
  }
  const float a = clamp01((project(vxE, vecA, "vxE") - txE + 1) * 0.5f);
  const float b = clamp01((project(vyE, vecA, "vyE") - tyE + 1) * 0.5f);
  const int32 column = static_cast<int32>(nearbyintf(a * static_cast<float>(w - 1)));
  const int32 row = static_cast<int32>(nearbyintf(b * static_cast<float>(h - 1)));
  return static_cast<float>(confImageE.pixel(column, row)) * 0.00390625f;
}
