/*
 * Turns a raw face-to-model similarity into the reported one and back, either unchanged or shifted
 * by an amount that depends on the model size. In the log size map, map and inverseMap both take
 * their shift from offset and then choose one of three linear pieces. The fields travel through
 * write and read as one versioned record. The checks in checkConsistency run from write, while map
 * and inverseMap use the fields as they stand.
 */
#include "vision/vmm/vmm_sim_maps.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/vmm/vmm_library.h"

namespace {

// Positions in vmm_classIdArr. They must stay in step with that table, since classId, the
// assignments and operator== all go through it.
constexpr int32 modelSimMapIndex = 1;
constexpr int32 logSizeSimMapIndex = 2;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vmm_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- vmm_ModelSimMap

ebs_Object& vmm_ModelSimMap::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vmm_ModelSimMap>(objectA, cid(modelSimMapIndex), true);
}

bool vmm_ModelSimMap::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(modelSimMapIndex));
}

const ebs_ClassId& vmm_ModelSimMap::classId() const { return cid(modelSimMapIndex); }

double vmm_ModelSimMap::map(double simA, double) const { return simA; }

double vmm_ModelSimMap::inverseMap(double simA, double) const { return simA; }

// ---------------------------------------------------------------- vmm_LogSizeSimMap

ebs_Object& vmm_LogSizeSimMap::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vmm_LogSizeSimMap>(objectA, cid(logSizeSimMapIndex), true);
}

vmm_ModelSimMap& vmm_LogSizeSimMap::operator=(const vmm_ModelSimMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vmm_LogSizeSimMap& vmm_LogSizeSimMap::operator=(const vmm_LogSizeSimMap& mapA) {
  if (&mapA == this) return *this;
  clusterSizeCapE = mapA.clusterSizeCapE;
  aE = mapA.aE;
  bE = mapA.bE;
  tMinE = mapA.tMinE;
  tMaxE = mapA.tMaxE;
  return *this;
}

const ebs_ClassId& vmm_LogSizeSimMap::classId() const { return cid(logSizeSimMapIndex); }

esm_OutStream& vmm_LogSizeSimMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "cluster size cap = ", clusterSizeCapE);
  ebs_writeLabelled(outA, "a =                ", aE);
  ebs_writeLabelled(outA, "b =                ", bE);
  ebs_writeLabelled(outA, "t min =            ", tMinE);
  ebs_writeLabelled(outA, "t max =            ", tMaxE);
  ebs_closeBraces(outA);
  checkConsistency();
  return outA;
}

esm_InStream& vmm_LogSizeSimMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Fields are read into a copy, so an exception part way leaves the five values of this map
  // untouched.
  vmm_LogSizeSimMap map = *this;
  if (ebs_isAsciiStream(inA)) {
    ebs_readBraced(inA,
                   {
                       {"cluster size cap", [&](esm_InStream& s) { s.read(map.clusterSizeCapE); }},
                       {"a", [&](esm_InStream& s) { s.read(map.aE); }},
                       {"b", [&](esm_InStream& s) { s.read(map.bE); }},
                       {"t min", [&](esm_InStream& s) { s.read(map.tMinE); }},
                       {"t max", [&](esm_InStream& s) { s.read(map.tMaxE); }},
                   });
  } else {
    // Values are taken by position here, so the order must be the one write uses.
    inA.read(map.clusterSizeCapE);
    inA.read(map.aE);
    inA.read(map.bE);
    inA.read(map.tMinE);
    inA.read(map.tMaxE);
  }
  *this = map;
  return inA;
}

// The lower clip keeps log10 at 0 or above, even for an empty model. With a = 0, b = 0.1 and cap
// 1000, size 100 gives -0.2 and sizes from 1000 up give -0.3.
double vmm_LogSizeSimMap::offset(double sizeA) const {
  const double n = std::max(std::min(sizeA, static_cast<double>(clusterSizeCapE)), 1.0);
  return static_cast<double>(aE) - static_cast<double>(bE) * std::log10(n);
}

double vmm_LogSizeSimMap::map(double simA, double sizeA) const {
  const double off = offset(sizeA);
  const double tMin = tMinE;
  const double tMax = tMaxE;
  if (simA < tMin) {
    const double f = tMin <= 0.0 ? 1.0 : static_cast<float>(off / tMin + 1.0);
    return simA * f;
  }
  if (simA > tMax) {
    const double g = tMax >= 1.0 ? 0.0 : static_cast<float>(off / (1.0 - tMax));
    return simA * (1.0 - g) + g;
  }
  return simA + off;
}

double vmm_LogSizeSimMap::inverseMap(double simA, double sizeA) const {
  const double off = offset(sizeA);
  const double tMin = tMinE;
  const double tMax = tMaxE;
  // Undoing the shift tells which piece simA came from. With the same numbers 0.8 gives u = 1.0,
  // above t max, so the result is (0.8 + 1) / 2 = 0.9.
  const double u = simA - off;
  if (u < tMin) {
    double f = tMin <= 0.0 ? 1.0 : static_cast<float>(off / tMin + 1.0);
    // Without this an f of 0 would divide by zero and a negative one would flip the sign.
    if (!(f > 0.0)) f = 1.0;
    return simA / f;
  }
  if (u > tMax) {
    const double g = tMax >= 1.0 ? 0.0 : static_cast<float>(off / (1.0 - tMax));
    return g < 1.0 ? (simA - g) / (1.0 - g) : simA - g;
  }
  return u;
}

// The two range rules test the extreme offsets: a, reached at size 1, and a - b log10(cap),
// reached at the cap. The cap is tested first because log10 needs a positive argument.
void vmm_LogSizeSimMap::checkConsistency() const {
  static constexpr const char* signature = "void vmm_LogSizeSimMap::checkConsistency() const";
  if (clusterSizeCapE < 1) throw ert_Error("%s:\nclusterSizeCapE < 1", signature);
  if (bE < 0.0f) throw ert_Error("%s:\nbE < 0", signature);
  if (static_cast<double>(tMaxE) + aE > 1.0) throw ert_Error("%s:\ntMaxE + aE > 1.0", signature);
  if (static_cast<double>(tMinE) + aE - bE * std::log10(static_cast<double>(clusterSizeCapE)) <
      0.0) {
    throw ert_Error("%s:\ntMinE + aE - bE * log10( double( clusterSizeCapE ) ) < 0.0", signature);
  }
}
