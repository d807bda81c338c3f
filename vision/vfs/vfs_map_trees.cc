#include "vision/vfs/vfs_map_trees.h"

#include <vector>

#include "vision/ets/ets_library.h"
#include "vision/vfs/vfs_records.h"

namespace {

constexpr int32 kernelMapIndex = 4;
constexpr int32 localMapArrIndex = 6;
constexpr int32 splitMapIndex = 8;
constexpr int32 biMapIndex = 9;
constexpr int32 vectorMapIndex = 35;  // of the maths library's table
constexpr int32 scalarRelationIndex = 41;
constexpr int32 scalarMapIndex = 45;
constexpr int32 version = 100;

const ebs_ClassId& vectorMapCid() { return ets_cid(vectorMapIndex); }

const ets_VectorMap* optionalMap(const ebs_ObjectRef& refA, const char* signatureA,
                                 const char* whatA) {
  return vfs_held<ets_VectorMap>(refA, vectorMapCid(), signatureA, whatA);
}

// inA mapped by mapA, or inA itself when there is no map.
ets_FloatVec mappedOrSame(const ets_VectorMap* mapA, const ets_FloatVec& inA) {
  if (mapA == nullptr) return inA;
  ets_FloatVec out;
  mapA->map(inA, out);
  return out;
}

// The values [offsetA, offsetA + sizeA) of inA, which the caller has checked
// to lie inside it.
ets_FloatVec block(const ets_FloatVec& inA, int64 offsetA, int64 sizeA) {
  ets_FloatVec b;
  b.size(static_cast<int32>(sizeA));
  for (int64 i = 0; i < sizeA; ++i) b[static_cast<int32>(i)] = inA[static_cast<int32>(offsetA + i)];
  return b;
}

// Appends partA to outA.
void append(ets_FloatVec& outA, const ets_FloatVec& partA) {
  const int32 n = outA.size();
  outA.size(n + partA.size(), true);
  for (int32 i = 0; i < partA.size(); ++i) outA[n + i] = partA[i];
}

}  // namespace

// ---------------------------------------------------------------- vfs_KernelMap

vfs_KernelMap::vfs_KernelMap(const vfs_KernelMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_KernelMap& vfs_KernelMap::operator=(const vfs_KernelMap& mapA) {
  if (&mapA == this) return *this;
  vecArrE = mapA.vecArrE;
  kernelArrE = mapA.kernelArrE;
  mapArrE = mapA.mapArrE;
  sphericE = mapA.sphericE;
  additiveE = mapA.additiveE;
  mainPreMapE = mapA.mainPreMapE;
  weightPreMapE = mapA.weightPreMapE;
  fixedMapE = mapA.fixedMapE;
  fixedWeightE = mapA.fixedWeightE;
  bypassWeightE = mapA.bypassWeightE;
  return *this;
}

const ebs_ClassId& vfs_KernelMap::classId() const { return vfs_cid(kernelMapIndex); }

void vfs_KernelMap::free() {
  vecArrE.free();
  kernelArrE.free();
  mapArrE.free();
}

esm_OutStream& vfs_KernelMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "vec arr =    ", vecArrE);
  est_writeMember(outA, "kernel arr = ", kernelArrE);
  est_writeMember(outA, "map arr = ", mapArrE);
  est_writeField(outA, "spheric = ", sphericE);
  est_writeField(outA, "additive = ", additiveE);
  est_writeMember(outA, "main pre map =   ", mainPreMapE);
  est_writeMember(outA, "weight pre map = ", weightPreMapE);
  est_writeMember(outA, "fixed map =      ", fixedMapE);
  est_writeField(outA, "fixed weight =   ", fixedWeightE);
  est_writeField(outA, "bypass weight = ", bypassWeightE);
  return outA;
}

esm_InStream& vfs_KernelMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_KernelMap m;
  est_readMember(inA, "vec arr =", m.vecArrE);
  est_readMember(inA, "kernel arr =", m.kernelArrE);
  est_readMember(inA, "map arr =", m.mapArrE);
  est_readField(inA, "spheric =", m.sphericE);
  est_readField(inA, "additive =", m.additiveE);
  est_readMember(inA, "main pre map =", m.mainPreMapE);
  est_readMember(inA, "weight pre map =", m.weightPreMapE);
  est_readMember(inA, "fixed map =", m.fixedMapE);
  est_readField(inA, "fixed weight =", m.fixedWeightE);
  est_readField(inA, "bypass weight =", m.bypassWeightE);
  *this = m;
  return inA;
}

const ets_VectorMap& vfs_KernelMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const char* const signature =
      "const ets_VectorMap& vfs_KernelMap::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const";
  const int32 k = mapArrE.size();
  if (k > 0 && kernelArrE.size() == 0) throw ert_Error("%s:\nno kernel for %i maps", signature, k);
  if (vecArrE.size() < k) {
    throw ert_Error("%s:\n%i reference vectors for %i maps", signature, vecArrE.size(), k);
  }
  const ets_FloatVec w =
      mappedOrSame(optionalMap(weightPreMapE, signature, "weightPreMapE"), inVecA);
  std::vector<float> weights(static_cast<size_t>(k));
  float sum = 0;
  for (int32 i = 0; i < k; ++i) {
    const int32 ki = i < kernelArrE.size() ? i : kernelArrE.size() - 1;
    const ets_ScalarRelation* kernel = vfs_element<ets_ScalarRelation>(
        kernelArrE, ki, ets_cid(scalarRelationIndex), signature, "kernelArrE");
    if (kernel == nullptr) throw ert_Error("%s:\nkernelArrE[ %i ] is empty", signature, ki);
    weights[i] = kernel->relation(w, vecArrE[i]);
    sum += weights[i];
  }
  const ets_VectorMap* fixed = optionalMap(fixedMapE, signature, "fixedMapE");
  if (fixed != nullptr) sum += fixedWeightE;
  sum += bypassWeightE;
  const float norm = sum > 0 ? static_cast<float>(1.0 / static_cast<double>(sum)) : 0.0f;

  const ets_FloatVec m = mappedOrSame(optionalMap(mainPreMapE, signature, "mainPreMapE"), inVecA);
  ets_FloatVec y;
  bool first = true;
  auto addPart = [&](ets_FloatVec partA, float factorA, bool normalizeA) {
    if (normalizeA) partA.normalize();
    partA *= factorA;
    if (!additiveE) {
      append(y, partA);
    } else if (first) {
      y = partA;
    } else {
      if (partA.size() != y.size()) {
        throw ert_Error("%s:\npart of %i values added to %i", signature, partA.size(), y.size());
      }
      y += partA;
    }
    first = false;
  };
  for (int32 i = 0; i < k; ++i) {
    const ets_VectorMap* part =
        vfs_element<ets_VectorMap>(mapArrE, i, vectorMapCid(), signature, "mapArrE");
    if (part == nullptr) throw ert_Error("%s:\nmapArrE[ %i ] is empty", signature, i);
    ets_FloatVec p;
    part->map(m, p);
    addPart(p, norm * weights[i], sphericE);
  }
  if (fixed != nullptr) {
    ets_FloatVec p;
    fixed->map(m, p);
    addPart(p, norm * fixedWeightE, sphericE);
  }
  if (bypassWeightE > 0) addPart(m, norm * bypassWeightE, false);
  if (sphericE) y.normalize();
  outVecA = y;
  return *this;
}

// ---------------------------------------------------------------- vfs_LocalMapArr

vfs_LocalMapArr::vfs_LocalMapArr(const vfs_LocalMapArr& mapA)
    : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_LocalMapArr& vfs_LocalMapArr::operator=(const vfs_LocalMapArr& mapA) {
  if (&mapA == this) return *this;
  sizeArrE = mapA.sizeArrE;
  mapArrE = mapA.mapArrE;
  outSizeE = mapA.outSizeE;
  return *this;
}

const ebs_ClassId& vfs_LocalMapArr::classId() const { return vfs_cid(localMapArrIndex); }

void vfs_LocalMapArr::free() {
  sizeArrE.free();
  mapArrE.free();
}

esm_OutStream& vfs_LocalMapArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "size arr = ", sizeArrE);
  est_writeMember(outA, "map arr =  ", mapArrE);
  return outA;
}

esm_InStream& vfs_LocalMapArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_LocalMapArr m;
  est_readMember(inA, "size arr =", m.sizeArrE);
  est_readMember(inA, "map arr =", m.mapArrE);
  *this = m;
  return inA;
}

const ets_VectorMap& vfs_LocalMapArr::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const char* const signature =
      "const ets_VectorMap& vfs_LocalMapArr::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const";
  int64 sum = 0;
  bool negative = false;
  for (int32 j = 0; j < sizeArrE.size(); ++j) {
    sum += sizeArrE[j];
    negative = negative || sizeArrE[j] < 0;
  }
  const int32 n = inVecA.size();
  // A negative size could add up to the input's size and still read past it.
  if (sum != n || negative) {
    throw ert_Error("%s:\n input vector size (%i) differs from local size sum (%i)", signature, n,
                    static_cast<int32>(sum));
  }
  ets_FloatVec y;
  int64 offset = 0;
  for (int32 j = 0; j < sizeArrE.size(); ++j) {
    const ets_VectorMap* m =
        j < mapArrE.size()
            ? vfs_element<ets_VectorMap>(mapArrE, j, vectorMapCid(), signature, "mapArrE")
            : nullptr;
    if (m != nullptr) {
      ets_FloatVec part;
      m->map(block(inVecA, offset, sizeArrE[j]), part);
      append(y, part);
    }
    offset += sizeArrE[j];
  }
  outSizeE = y.size();
  outVecA = y;
  return *this;
}

// ---------------------------------------------------------------- vfs_SplitMap

vfs_SplitMap::vfs_SplitMap(const vfs_SplitMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_SplitMap& vfs_SplitMap::operator=(const vfs_SplitMap& mapA) {
  if (&mapA == this) return *this;
  offs1E = mapA.offs1E;
  size1E = mapA.size1E;
  offs2E = mapA.offs2E;
  size2E = mapA.size2E;
  map1E = mapA.map1E;
  map2E = mapA.map2E;
  outSizeE = mapA.outSizeE;
  return *this;
}

const ebs_ClassId& vfs_SplitMap::classId() const { return vfs_cid(splitMapIndex); }

esm_OutStream& vfs_SplitMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeField(outA, "offs 1 = ", offs1E);
  est_writeField(outA, "size 1 = ", size1E);
  est_writeField(outA, "offs 2 = ", offs2E);
  est_writeField(outA, "size 2 = ", size2E);
  est_writeMember(outA, "map 1 = ", map1E);
  est_writeMember(outA, "map 2 = ", map2E);
  return outA;
}

esm_InStream& vfs_SplitMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_SplitMap m;
  est_readField(inA, "offs 1 =", m.offs1E);
  est_readField(inA, "size 1 =", m.size1E);
  est_readField(inA, "offs 2 =", m.offs2E);
  est_readField(inA, "size 2 =", m.size2E);
  est_readMember(inA, "map 1 =", m.map1E);
  est_readMember(inA, "map 2 =", m.map2E);
  *this = m;
  return inA;
}

const ets_VectorMap& vfs_SplitMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const char* const signature =
      "const ets_VectorMap& vfs_SplitMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA "
      ") const";
  const int64 end1 = int64{offs1E} + size1E;
  const int64 end2 = int64{offs2E} + size2E;
  // Negative offsets or sizes would read before the input.
  if ((end1 > end2 ? end1 : end2) > inVecA.size() || offs1E < 0 || size1E < 0 || offs2E < 0 ||
      size2E < 0) {
    throw ert_Error("%s:\ninput vector size too small", signature);
  }
  ets_FloatVec y;
  if (const ets_VectorMap* m = optionalMap(map1E, signature, "map1E")) {
    ets_FloatVec part;
    m->map(block(inVecA, offs1E, size1E), part);
    append(y, part);
  }
  if (const ets_VectorMap* m = optionalMap(map2E, signature, "map2E")) {
    ets_FloatVec part;
    m->map(block(inVecA, offs2E, size2E), part);
    append(y, part);
  }
  outSizeE = y.size();
  outVecA = y;
  return *this;
}

// ---------------------------------------------------------------- vfs_BiMap

vfs_BiMap::vfs_BiMap(const vfs_BiMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
  *this = mapA;
}

vfs_BiMap& vfs_BiMap::operator=(const vfs_BiMap& mapA) {
  if (&mapA == this) return *this;
  scalarMapE = mapA.scalarMapE;
  mapQE = mapA.mapQE;
  mapRE = mapA.mapRE;
  weightPreMapE = mapA.weightPreMapE;
  mainPreMapE = mapA.mainPreMapE;
  return *this;
}

const ebs_ClassId& vfs_BiMap::classId() const { return vfs_cid(biMapIndex); }

void vfs_BiMap::free() {
  scalarMapE.objectPtr.release();
  mapQE.objectPtr.release();
  mapRE.objectPtr.release();
}

esm_OutStream& vfs_BiMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "scalar map = ", scalarMapE);
  est_writeMember(outA, "map Q =      ", mapQE);
  est_writeMember(outA, "map R =      ", mapRE);
  est_writeMember(outA, "weight pre map = ", weightPreMapE);
  est_writeMember(outA, "main pre map =   ", mainPreMapE);
  return outA;
}

esm_InStream& vfs_BiMap::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), version, true);
  vfs_BiMap m;
  est_readMember(inA, "scalar map =", m.scalarMapE);
  est_readMember(inA, "map Q =", m.mapQE);
  est_readMember(inA, "map R =", m.mapRE);
  est_readMember(inA, "weight pre map =", m.weightPreMapE);
  est_readMember(inA, "main pre map =", m.mainPreMapE);
  *this = m;
  return inA;
}

const ets_VectorMap& vfs_BiMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const char* const signature =
      "const ets_VectorMap& vfs_BiMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const";
  auto kindOf = [](const ebs_ObjectRef& refA, const ebs_ClassId& cidA) {
    return !refA.isEmpty() && refA.objectPtr->isKindOf(cidA);
  };
  if (!kindOf(scalarMapE, ets_cid(scalarMapIndex))) {
    throw ert_Error("%s:\nMissing or incorrect scalar map", signature);
  }
  if (!kindOf(mapQE, vectorMapCid())) {
    throw ert_Error("%s:\nMissing or incorrect vector map 1", signature);
  }
  if (!kindOf(mapRE, vectorMapCid())) {
    throw ert_Error("%s:\nMissing or incorrect vector map 2", signature);
  }
  const auto& scalarMap = dynamic_cast<const ets_ScalarMap&>(*scalarMapE.objectPtr);
  const auto& mapQ = dynamic_cast<const ets_VectorMap&>(*mapQE.objectPtr);
  const auto& mapR = dynamic_cast<const ets_VectorMap&>(*mapRE.objectPtr);
  const float a =
      scalarMap.map(mappedOrSame(optionalMap(weightPreMapE, signature, "weightPreMapE"), inVecA));
  const ets_FloatVec m = mappedOrSame(optionalMap(mainPreMapE, signature, "mainPreMapE"), inVecA);
  ets_FloatVec q, r;
  mapQ.map(m, q);
  mapR.map(m, r);
  if (q.size() != r.size()) {
    throw ert_Error("%s:\nvector map 1 gives %i values, vector map 2 %i", signature, q.size(),
                    r.size());
  }
  ets_FloatVec y;
  y.size(q.size());
  for (int32 i = 0; i < q.size(); ++i) y[i] = a * q[i] + (1 - a) * r[i];
  outVecA = y;
  return *this;
}
