#include "vision/vop/vop_vec_maps.h"

#include <cmath>
#include <limits>

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vop/vop_library.h"

namespace {

constexpr int32 chnIndex = 1;
constexpr int32 subIndex = 2;
constexpr int32 cubIndex = 3;
constexpr int32 squIndex = 4;
constexpr int32 prlIndex = 7;
constexpr int32 prjIndex = 8;
constexpr int32 l2NormIndex = 9;
constexpr int32 pairAvgIndex = 10;
constexpr int32 addIndex = 11;
constexpr int32 scaleIndex = 12;
constexpr int32 identityIndex = 13;
constexpr int32 fd2AbsIndex = 14;
constexpr int32 objectArrIndex = 22;  // of the object system's table
constexpr int32 recordVersion = 100;

// "const ets_VectorMap& <class>::map( ... ) const" of the running class.
ebs_String mapSignature(const ebs_Object& mapA) {
  return ebs_format(
      "const ets_VectorMap& %s::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const",
      mapA.classId().name);
}

ebs_String readSignature(const ebs_Object& objectA) {
  return ebs_format("esm_InStream& %s::read( esm_InStream& inA )", objectA.classId().name);
}

// The record of a map without fields: the bare version header.
void writeHeader(esm_OutStream& outA, const ebs_Object& mapA) {
  mapA.ebs_Object::write(outA);
  ebs_version(outA, mapA.classId(), recordVersion, true);
}

void readHeader(esm_InStream& inA, ebs_Object& mapA) {
  mapA.ebs_Object::read(inA);
  ebs_version(inA, mapA.classId(), recordVersion, true);
}

const ets_VectorMap& mapAt(const ebs_ObjectArr& arrA, int32 iA, const char* signatureA) {
  return vop_vecMapAt(arrA, iA, signatureA);
}

void checkMaps(const ebs_ObjectArr& arrA, const char* signatureA) {
  for (int32 i = 0; i < arrA.size(); ++i) mapAt(arrA, i, signatureA);
}

void writeMapArr(esm_OutStream& outA, const ebs_Object& mapA, const ebs_ObjectArr& arrA) {
  writeHeader(outA, mapA);
  vbf_writeMember(outA, "vec map arr = ", arrA);
}

// The labelled array, or in ascii the older open list of map records up to
// "end_of_list", which the array then shares.
void readMapArr(esm_InStream& inA, ebs_Object& mapA, ebs_ObjectArr& arrA) {
  readHeader(inA, mapA);
  ebs_ObjectArr arr;
  if (!vbf_isAscii(inA) || inA.test("vec map arr =")) {
    arr.read(inA);
  } else {
    // Every record consumes input, so the list ends with the data at the latest.
    while (!inA.test("end_of_list")) {
      ebs_ObjectPtr object;
      object.load(inA);
      arr.push().objectPtr = object;
    }
  }
  checkMaps(arr, readSignature(mapA).cStr());
  arrA = arr;
}

// The largest vector the expansions build.
constexpr int64 maxSize = std::numeric_limits<int32>::max();

void checkExpansion(int64 sizeA, int32 nA, const ebs_Object& mapA) {
  if (sizeA > maxSize) {
    throw ert_Error("%s:\nan input of %i values expands beyond the largest vector",
                    mapSignature(mapA).cStr(), nA);
  }
}

// Basis vector iA of a sub-space object, decoded from a compact matrix row
// over the matrix width.
void basisVector(const ebs_Object& subSpaceA, int32 iA, ets_FloatVec& vecA) {
  if (const auto* mat = dynamic_cast<const ets_FloatMat*>(&subSpaceA)) {
    vecA = (*mat)[iA];
    return;
  }
  const auto& compact = dynamic_cast<const ets_CompactMat&>(subSpaceA);
  ets_FloatVec span;
  compact.row(iA).convertTo(span);
  vecA.size(compact.widthE);
  for (int32 j = 0; j < vecA.size(); ++j) vecA[j] = 0.0f;
  const int32 offs = compact.offsArrE[iA];
  for (int32 j = 0; j < span.size(); ++j) vecA[offs + j] = span[j];
}

// b . x over b's length, fused.
float fusedDot(const ets_FloatVec& bA, const ets_FloatVec& xA) {
  float sum = 0.0f;
  for (int32 j = 0; j < bA.size(); ++j) sum = ert_fma(bA[j], xA[j], sum);
  return sum;
}

}  // namespace

const ets_VectorMap& vop_vecMapAt(const ebs_ObjectArr& arrA, int32 indexA, const char* signatureA) {
  const ebs_Object* object = arrA[indexA].objectPtr.get();
  const auto* map = object != nullptr ? dynamic_cast<const ets_VectorMap*>(object) : nullptr;
  if (map == nullptr) {
    throw ert_Error("%s:\nvec map arr element %i is no vector map (%s)", signatureA, indexA,
                    object != nullptr ? object->classId().name : "NULL");
  }
  return *map;
}

ebs_String vop_mapSignature(const ebs_Object& mapA) { return mapSignature(mapA); }

// ---------------------------------------------------------------- vop_AddVecMap

vop_AddVecMap& vop_AddVecMap::operator=(const vop_AddVecMap& mapA) {
  if (&mapA != this) vecE = mapA.vecE;
  return *this;
}

const ebs_ClassId& vop_AddVecMap::classId() const { return vop_classIdArr[addIndex]; }

esm_OutStream& vop_AddVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  vbf_writeMember(outA, "vec = ", vecE);
  return outA;
}

esm_InStream& vop_AddVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_AddVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    vbf_readMember(inA, "vec =", vecE);
    return inA;
  });
}

const ets_VectorMap& vop_AddVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  ets_FloatVec out(inVecA);
  out += vecE;
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- vop_ScaleVecMap

vop_ScaleVecMap& vop_ScaleVecMap::operator=(const vop_ScaleVecMap& mapA) {
  factorE = mapA.factorE;
  return *this;
}

const ebs_ClassId& vop_ScaleVecMap::classId() const { return vop_classIdArr[scaleIndex]; }

esm_OutStream& vop_ScaleVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  vbf_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vop_ScaleVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_ScaleVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    vbf_readField(inA, "factor =", factorE);
    return inA;
  });
}

const ets_VectorMap& vop_ScaleVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  outVecA = inVecA * factorE;
  return *this;
}

// ---------------------------------------------------------------- vop_L2NormVecMap

const ebs_ClassId& vop_L2NormVecMap::classId() const { return vop_classIdArr[l2NormIndex]; }

esm_OutStream& vop_L2NormVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  return outA;
}

esm_InStream& vop_L2NormVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_L2NormVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    return inA;
  });
}

const ets_VectorMap& vop_L2NormVecMap::map(const ets_FloatVec& inVecA,
                                           ets_FloatVec& outVecA) const {
  double sum = 0.0;
  for (int32 i = 0; i < inVecA.size(); ++i) sum += inVecA[i] * inVecA[i];
  const double root = std::sqrt(sum);
  outVecA = inVecA;
  if (root > 1e-30) outVecA *= static_cast<float>(1.0 / root);
  return *this;
}

// ---------------------------------------------------------------- vop_IdentityVecMap

const ebs_ClassId& vop_IdentityVecMap::classId() const { return vop_classIdArr[identityIndex]; }

esm_OutStream& vop_IdentityVecMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return outA;
}

esm_InStream& vop_IdentityVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_IdentityVecMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return inA;
  });
}

const ets_VectorMap& vop_IdentityVecMap::map(const ets_FloatVec& inVecA,
                                             ets_FloatVec& outVecA) const {
  outVecA = inVecA;
  return *this;
}

// ---------------------------------------------------------------- vop_SquVecMap

const ebs_ClassId& vop_SquVecMap::classId() const { return vop_classIdArr[squIndex]; }

esm_OutStream& vop_SquVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  return outA;
}

esm_InStream& vop_SquVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_SquVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    return inA;
  });
}

const ets_VectorMap& vop_SquVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const int64 n = inVecA.size();
  checkExpansion((n + 1) * (n + 2) / 2, inVecA.size(), *this);
  ets_FloatVec out;
  out.size(static_cast<int32>((n + 1) * (n + 2) / 2));
  int32 k = 0;
  out[k++] = 1.0f;
  for (int32 i = 0; i < n; ++i) {
    out[k++] = inVecA[i];
    for (int32 j = i; j < n; ++j) out[k++] = inVecA[i] * inVecA[j];
  }
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- vop_CubVecMap

const ebs_ClassId& vop_CubVecMap::classId() const { return vop_classIdArr[cubIndex]; }

esm_OutStream& vop_CubVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  return outA;
}

esm_InStream& vop_CubVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_CubVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    return inA;
  });
}

const ets_VectorMap& vop_CubVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const int64 n = inVecA.size();
  const int64 size = 1 + n + n * (n + 1) / 2 + n * (n + 1) * (n + 2) / 6;
  checkExpansion(size, inVecA.size(), *this);
  ets_FloatVec out;
  out.size(static_cast<int32>(size));
  int32 k = 0;
  out[k++] = 1.0f;
  for (int32 i = 0; i < n; ++i) {
    out[k++] = inVecA[i];
    for (int32 j = i; j < n; ++j) {
      const float p = inVecA[i] * inVecA[j];
      out[k++] = p;
      for (int32 l = j; l < n; ++l) out[k++] = p * inVecA[l];
    }
  }
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- vop_SubVecMap

vop_SubVecMap& vop_SubVecMap::operator=(const vop_SubVecMap& mapA) {
  offsE = mapA.offsE;
  sizeE = mapA.sizeE;
  return *this;
}

const ebs_ClassId& vop_SubVecMap::classId() const { return vop_classIdArr[subIndex]; }

esm_OutStream& vop_SubVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  vbf_writeField(outA, "offs = ", offsE);
  vbf_writeField(outA, "size = ", sizeE);
  return outA;
}

esm_InStream& vop_SubVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_SubVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    vbf_readField(inA, "offs =", offsE);
    vbf_readField(inA, "size =", sizeE);
    return inA;
  });
}

const ets_VectorMap& vop_SubVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const int64 n = inVecA.size();
  int64 start = offsE;
  int64 count = sizeE == -1 ? n - offsE : sizeE;
  if (clampsE) {
    start = std::min<int64>(std::max<int64>(offsE, 0), n);
    count = std::min<int64>(n - start, sizeE == -1 ? n : std::max<int32>(sizeE, 0));
  } else if (offsE < 0 || count < 0) {
    throw ert_Error("%s:\nnegative offs(%i) or size(%lli)", mapSignature(*this).cStr(), offsE,
                    static_cast<long long>(count));
  } else if (start + count > n) {
    throw ert_Error("%s:\noffs(%i) + size(%i) > inVecA.size()(%i)", mapSignature(*this).cStr(),
                    offsE, static_cast<int32>(count), inVecA.size());
  }
  outVecA = inVecA.subVec(static_cast<int32>(count), static_cast<int32>(start));
  return *this;
}

// ---------------------------------------------------------------- vop_PairAvgVecMap

vop_PairAvgVecMap& vop_PairAvgVecMap::operator=(const vop_PairAvgVecMap& mapA) {
  offsE = mapA.offsE;
  phsAvgE = mapA.phsAvgE;
  return *this;
}

const ebs_ClassId& vop_PairAvgVecMap::classId() const { return vop_classIdArr[pairAvgIndex]; }

esm_OutStream& vop_PairAvgVecMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "offs = ", offsE);
  vbf_writeField(outA, "phs avg = ", phsAvgE);
  return outA;
}

esm_InStream& vop_PairAvgVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_PairAvgVecMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "offs =", offsE);
    if (version >= 101) vbf_readField(inA, "phs avg =", phsAvgE);
    return inA;
  });
}

const ets_VectorMap& vop_PairAvgVecMap::map(const ets_FloatVec& inVecA,
                                            ets_FloatVec& outVecA) const {
  if (offsE == 0) throw ert_Error("%s:\noffsE == 0", mapSignature(*this).cStr());
  const int32 n = inVecA.size();
  const int32 o = offsE == -1 ? n / 2 : offsE;
  // Pairs are read in blocks of 2o values; an offset below half the input
  // needs whole blocks, or the last pairs would reach past the end.
  if (o < 0 || (o < n / 2 && n % (2 * o) != 0)) {
    throw ert_Error("%s:\noffs(%i) does not divide inVecA.size()(%i) into pairs",
                    mapSignature(*this).cStr(), o, n);
  }
  const int32 count = o > n / 2 ? n - o : n / 2;
  ets_FloatVec out;
  out.size(count);
  for (int32 k = 0; k < count; ++k) {
    const int32 a = (k / o) * 2 * o + k % o;
    const float xa = inVecA[a];
    const float xb = inVecA[a + o];
    if (!phsAvgE) {
      out[k] = (xa + xb) * 0.5f;
      continue;
    }
    const float m = (xa + xb) * 0.5f;
    if (std::fabs(xb - xa) > vop_pi) {
      out[k] = m < 0 ? m + vop_pi : m - vop_pi;
    } else {
      out[k] = m;
    }
  }
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- vop_PrjVecMap

vop_PrjVecMap& vop_PrjVecMap::operator=(const vop_PrjVecMap& mapA) {
  if (&mapA == this) return *this;
  subSpaceE = mapA.subSpaceE;
  intoSubSpaceE = mapA.intoSubSpaceE;
  adjVecE = mapA.adjVecE;
  return *this;
}

const ebs_ClassId& vop_PrjVecMap::classId() const { return vop_classIdArr[prjIndex]; }

esm_OutStream& vop_PrjVecMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "sub space =      ", subSpaceE);
  vbf_writeField(outA, "into sub space = ", intoSubSpaceE);
  vbf_writeMember(outA, "adj vec =        ", adjVecE);
  return outA;
}

esm_InStream& vop_PrjVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_PrjVecMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    ebs_ObjectRef subSpace;
    bool into = true;
    ets_FloatVec adjVec;
    vbf_readMember(inA, "sub space =", subSpace);
    vbf_readField(inA, "into sub space =", into);
    vbf_readMember(inA, "adj vec =", adjVec);
    if (version < 101) {
      int32 subSpaceDim = -1;
      vbf_readField(inA, "sub space dim =", subSpaceDim);
      if (subSpaceDim != -1) {
        throw ert_Error("%s:subSpaceDim != -1 no longer supported", readSignature(*this).cStr());
      }
    }
    subSpaceE = subSpace;
    intoSubSpaceE = into;
    adjVecE = adjVec;
    return inA;
  });
}

const ets_VectorMap& vop_PrjVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  int32 k = 0;
  if (!subSpaceE.isEmpty()) {
    const ebs_Object& subSpace = *subSpaceE.objectPtr;
    if (const auto* mat = dynamic_cast<const ets_FloatMat*>(&subSpace)) {
      k = mat->height();
    } else if (const auto* compact = dynamic_cast<const ets_CompactMat*>(&subSpace)) {
      compact->checkRows(mapSignature(*this).cStr());
      k = compact->heightE;
    } else {
      throw ert_Error("%s:\ninvalid sub-space object '%s'", mapSignature(*this).cStr(),
                      subSpace.classId().name);
    }
  }
  ets_FloatVec out;
  if (intoSubSpaceE) out.size(k);
  if (!intoSubSpaceE) out = inVecA;
  ets_FloatVec b;
  for (int32 i = 0; i < k; ++i) {
    basisVector(*subSpaceE.objectPtr, i, b);
    if (b.size() > inVecA.size()) {
      throw ert_Error("%s:\nbasis vector %i holds %i values, inVecA %i", mapSignature(*this).cStr(),
                      i, b.size(), inVecA.size());
    }
    const float c = fusedDot(b, inVecA);
    if (intoSubSpaceE) {
      out[i] = c;
    } else {
      for (int32 j = 0; j < b.size(); ++j) out[j] = ert_fma(-c, b[j], out[j]);
    }
  }
  out += adjVecE;
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- vop_VecMapArrChnVecMap

vop_VecMapArrChnVecMap& vop_VecMapArrChnVecMap::operator=(const vop_VecMapArrChnVecMap& mapA) {
  if (&mapA != this) vecMapArrE = mapA.vecMapArrE;
  return *this;
}

ebs_Object& vop_VecMapArrChnVecMap::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(classId())) return vop_VecMapFrame::operator=(objectA);
  if (objectA.isKindOf(ebs_classIdArr[objectArrIndex])) {
    const auto& arr = dynamic_cast<const ebs_ObjectArr&>(objectA);
    checkMaps(arr, "ebs_Object& vop_VecMapArrChnVecMap::operator=( const ebs_Object& objectA )");
    vecMapArrE = arr;
    return *this;
  }
  ebs_throwCannotConvert(classId().name, objectA, true);
}

const ebs_ClassId& vop_VecMapArrChnVecMap::classId() const { return vop_classIdArr[chnIndex]; }

esm_OutStream& vop_VecMapArrChnVecMap::write(esm_OutStream& outA) const {
  writeMapArr(outA, *this, vecMapArrE);
  return outA;
}

esm_InStream& vop_VecMapArrChnVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_VecMapArrChnVecMap>(*this, [&]() -> esm_InStream& {
    readMapArr(inA, *this, vecMapArrE);
    return inA;
  });
}

const ets_VectorMap& vop_VecMapArrChnVecMap::map(const ets_FloatVec& inVecA,
                                                 ets_FloatVec& outVecA) const {
  const ebs_String signature = mapSignature(*this);
  const int32 n = vecMapArrE.size();
  if (n == 0) {
    outVecA = inVecA;
  } else if (n == 1) {
    mapAt(vecMapArrE, 0, signature.cStr()).map(inVecA, outVecA);
  } else {
    ets_FloatVec t;
    mapAt(vecMapArrE, 0, signature.cStr()).map(inVecA, t);
    for (int32 i = 1; i < n - 1; ++i) t = mapAt(vecMapArrE, i, signature.cStr()).map(t);
    mapAt(vecMapArrE, n - 1, signature.cStr()).map(t, outVecA);
  }
  return *this;
}

// ---------------------------------------------------------------- vop_VecMapPrlArrVecMap

vop_VecMapPrlArrVecMap& vop_VecMapPrlArrVecMap::operator=(const vop_VecMapPrlArrVecMap& mapA) {
  if (&mapA != this) vecMapArrE = mapA.vecMapArrE;
  return *this;
}

const ebs_ClassId& vop_VecMapPrlArrVecMap::classId() const { return vop_classIdArr[prlIndex]; }

esm_OutStream& vop_VecMapPrlArrVecMap::write(esm_OutStream& outA) const {
  writeMapArr(outA, *this, vecMapArrE);
  return outA;
}

esm_InStream& vop_VecMapPrlArrVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_VecMapPrlArrVecMap>(*this, [&]() -> esm_InStream& {
    readMapArr(inA, *this, vecMapArrE);
    return inA;
  });
}

const ets_VectorMap& vop_VecMapPrlArrVecMap::map(const ets_FloatVec& inVecA,
                                                 ets_FloatVec& outVecA) const {
  const ebs_String signature = mapSignature(*this);
  ets_FloatVec out;
  for (int32 i = 0; i < vecMapArrE.size(); ++i) {
    out.appendAll(mapAt(vecMapArrE, i, signature.cStr()).map(inVecA));
  }
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- vop_Fd2AbsVecMap

vop_Fd2AbsVecMap& vop_Fd2AbsVecMap::operator=(const vop_Fd2AbsVecMap& mapA) {
  widthE = mapA.widthE;
  fMinE = mapA.fMinE;
  fMaxE = mapA.fMaxE;
  return *this;
}

const ebs_ClassId& vop_Fd2AbsVecMap::classId() const { return vop_classIdArr[fd2AbsIndex]; }

esm_OutStream& vop_Fd2AbsVecMap::write(esm_OutStream& outA) const {
  writeHeader(outA, *this);
  if (!vbf_isAscii(outA) || widthE != -1) vbf_writeField(outA, "width = ", widthE);
  vbf_writeField(outA, "f min = ", fMinE);
  vbf_writeField(outA, "f max = ", fMaxE);
  return outA;
}

esm_InStream& vop_Fd2AbsVecMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vop_Fd2AbsVecMap>(*this, [&]() -> esm_InStream& {
    readHeader(inA, *this);
    int32 width = -1;
    if (!vbf_isAscii(inA) || inA.test("width =")) inA.read(width);
    float fMin = 0.0f;
    float fMax = 0.0f;
    vbf_readField(inA, "f min =", fMin);
    vbf_readField(inA, "f max =", fMax);
    widthE = width;
    fMinE = fMin;
    fMaxE = fMax;
    return inA;
  });
}

const ets_VectorMap& vop_Fd2AbsVecMap::map(const ets_FloatVec& inVecA,
                                           ets_FloatVec& outVecA) const {
  const int32 n = inVecA.size();
  int32 w = widthE;
  int32 h = 0;
  if (widthE == -1) {
    w = h = static_cast<int32>(std::lround(std::sqrt(static_cast<double>(n))));
  } else if (widthE != 0) {
    h = n / widthE;
  }
  // The transform takes square images of a power-of-two side of at least 8.
  if (w < 8 || w != h || (w & (w - 1)) != 0 || static_cast<int64>(w) * h != n) {
    throw ert_Error("%s:\ninVecA.size() (%i) is no w x w image with w a power of 2 of at least 8",
                    mapSignature(*this).cStr(), n);
  }
  imageE.size(w, h);
  float* pixels = imageE.pixels();
  double sum = 0.0;
  for (int32 i = 0; i < n; ++i) {
    pixels[i] = inVecA[i];
    sum += pixels[i];
  }

  // Soft circular window towards the mean.
  const double mean = static_cast<float>(sum / n);
  const int32 cx = w / 2;
  const int32 cy = h / 2;
  const int32 r0 = cx - w / 8;
  const double s = 8.0 / cx;
  for (int32 r = 0; r < h; ++r) {
    for (int32 c = 0; c < w; ++c) {
      const float dx = static_cast<float>(cx - c);
      const float dy = static_cast<float>(cy - r);
      const float d = std::sqrt(dx * dx + dy * dy);
      const float g = static_cast<float>(1.0 / (std::exp((d - r0) * s) + 1.0));
      float& p = pixels[r * w + c];
      const float gp = g * p;
      p = static_cast<float>(mean * (1.0 - g) + gp);
    }
  }

  fftE.width(w);
  fftE.forwardTrafo(imageE, spectrumE);

  const float lower = static_cast<float>(static_cast<double>(fMinE) / vop_pi * cx);
  const float upper = static_cast<float>(static_cast<double>(fMaxE) / vop_pi * cx);
  const float* spectrum = spectrumE.pixels();
  resultE.size(0);
  for (int32 r = 0; r < cy; ++r) {
    for (int32 c = 0; c < w; ++c) {
      const float dx = static_cast<float>(cx - c);
      const float dy = static_cast<float>(cy - r);
      const float d = std::sqrt(dx * dx + dy * dy);
      if (lower <= d && d < upper) resultE.appendDoubling(spectrum[r * w + c] * d);
    }
  }
  double dot = 0.0;
  for (int32 i = 0; i < resultE.size(); ++i) dot += resultE[i] * resultE[i];
  if (dot > 0) resultE *= static_cast<float>(1.0 / std::sqrt(dot));
  outVecA = resultE;
  return *this;
}
