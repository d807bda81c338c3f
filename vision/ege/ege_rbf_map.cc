#include "vision/ege/ege_rbf_map.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "vision/ege/ege_library.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"
#include "vision/ets/ets_float_mat.h"

namespace {

constexpr int32 map3DIndex = 11;
constexpr int32 map2DIndex = 14;
constexpr int32 recordVersion = 101;

const char* const typeNames[] = {
    "ege_RBF_IDENTITY",
    "ege_RBF_LINEAR",
    "ege_RBF_THIN_PLATE_SPLINE",
    "ege_RBF_GAUSSIAN",
    "ege_RBF_GAUSSIAN_AUTO",
    "ege_RBF_GAUSSIAN_AUTO_LOCAL",
    "ege_RBF_TRANS_FUNC",
    "ege_RBF_ONE_SIDE_CUBIC_SPLINE",
    "ege_RBF_HAIRY",
    "ege_RBF_HAIRY_AUTO",
    "ege_RBF_HAIRY_AUTO_LOCAL",
};

const ebs_ClassId& cid(int32 indexA) { return ege_classIdArr[indexA]; }

bool validType(int32 typeA) {
  return typeA >= ege_RBF_IDENTITY && typeA <= ege_RBF_HAIRY_AUTO_LOCAL;
}

bool isLocal(int32 typeA) {
  return typeA == ege_RBF_GAUSSIAN_AUTO_LOCAL || typeA == ege_RBF_HAIRY_AUTO_LOCAL;
}

float sqrDist(const ets_Float2DVec& aA, const ets_Float2DVec& bA) {
  const float dx = aA.x - bA.x;
  const float dy = aA.y - bA.y;
  return dx * dx + dy * dy;
}

float sqrDist(const ets_Float3DVec& aA, const ets_Float3DVec& bA) {
  const float dx = aA.x - bA.x;
  const float dy = aA.y - bA.y;
  const float dz = aA.z - bA.z;
  return dx * dx + dy * dy + dz * dz;
}

float coordinate(const ets_Float2DVec& pA, int32 cA) { return cA == 0 ? pA.x : pA.y; }

float coordinate(const ets_Float3DVec& pA, int32 cA) {
  return cA == 0 ? pA.x : (cA == 1 ? pA.y : pA.z);
}

// The basis function of type typeA at squared distance d2A; scaleA is the
// centre's own squared scale of the local types.
float basis(int32 typeA, float d2A, float sigmaA, float scaleA) {
  const float r = std::sqrt(d2A);
  switch (typeA) {
    case ege_RBF_LINEAR:
      return r;
    case ege_RBF_THIN_PLATE_SPLINE:
      return r == 0 ? 0.0f : static_cast<float>(d2A * std::log(static_cast<double>(r)));
    case ege_RBF_GAUSSIAN:
    case ege_RBF_GAUSSIAN_AUTO:
      return std::exp(-d2A / (sigmaA * sigmaA));
    case ege_RBF_GAUSSIAN_AUTO_LOCAL:
      return std::exp(-d2A / scaleA);
    case ege_RBF_TRANS_FUNC: {
      const float t = r / sigmaA;
      return r <= sigmaA ? 1 - t * t * (3 - 2 * t) : 0.0f;
    }
    case ege_RBF_ONE_SIDE_CUBIC_SPLINE: {
      const float t = r / sigmaA;
      if (r <= sigmaA / 2) return 1 + 6 * t * t * (t - 1);
      if (r <= sigmaA) return static_cast<float>(2 * std::pow(1.0 - t, 3.0));
      return 0.0f;
    }
    case ege_RBF_HAIRY:
    case ege_RBF_HAIRY_AUTO:
      return std::sqrt(d2A + sigmaA * sigmaA);
    case ege_RBF_HAIRY_AUTO_LOCAL:
      return std::sqrt(d2A + scaleA);
    default:
      return 0.0f;
  }
}

// The symmetric kernel matrix of the source points; sets sigma for the AUTO
// types and the scales for the local ones.
template <class Cluster>
ets_FloatMat kernelMatrix(int32 typeA, const Cluster& srcA, float& sigmaA, ebs_FloatArr& scalesA) {
  const int32 n = srcA.size();
  ets_FloatMat k(n, n);
  float diagonal = 1.0f;
  if (typeA == ege_RBF_GAUSSIAN_AUTO || typeA == ege_RBF_HAIRY_AUTO) {
    float m = FLT_MAX;
    for (int32 i = 1; i < n; ++i) {
      for (int32 j = 0; j < i; ++j) {
        const float d2 = sqrDist(srcA[i], srcA[j]);
        k[i][j] = d2;
        if (d2 < m) m = d2;
      }
    }
    sigmaA = std::sqrt(m);
    for (int32 i = 1; i < n; ++i) {
      for (int32 j = 0; j < i; ++j) {
        const float d2 = k[i][j];
        k[i][j] = typeA == ege_RBF_GAUSSIAN_AUTO ? std::exp(-d2 / m) : std::sqrt(m + d2);
      }
    }
    diagonal = typeA == ege_RBF_GAUSSIAN_AUTO ? 1.0f : sigmaA;
  } else if (isLocal(typeA)) {
    scalesA.size(n);
    scalesA.fill(FLT_MAX);
    for (int32 j = 1; j < n; ++j) {
      const float d2 = sqrDist(srcA[0], srcA[j]);
      if (d2 < scalesA[0]) scalesA[0] = d2;
    }
    for (int32 i = 1; i < n; ++i) {
      for (int32 j = 0; j < i; ++j) {
        const float d2 = sqrDist(srcA[i], srcA[j]);
        if (d2 < scalesA[i]) scalesA[i] = d2;
      }
    }
    for (int32 i = 1; i < n; ++i) {
      for (int32 j = 0; j < i; ++j)
        k[i][j] = basis(typeA, sqrDist(srcA[i], srcA[j]), 0, scalesA[i]);
    }
  } else {
    for (int32 i = 1; i < n; ++i) {
      for (int32 j = 0; j < i; ++j) k[i][j] = basis(typeA, sqrDist(srcA[i], srcA[j]), sigmaA, 0);
    }
    if (typeA == ege_RBF_LINEAR || typeA == ege_RBF_THIN_PLATE_SPLINE) diagonal = 0.0f;
    if (typeA == ege_RBF_HAIRY) diagonal = sigmaA;
  }
  for (int32 i = 0; i < n; ++i) {
    k[i][i] = typeA == ege_RBF_HAIRY_AUTO_LOCAL ? std::sqrt(scalesA[i]) : diagonal;
    for (int32 j = 0; j < i; ++j) k[j][i] = k[i][j];
  }
  return k;
}

// One coefficient array per coordinate: K c = destination - moved source.
template <class Cluster>
void solveCoefficients(const ets_FloatMat& kA, const Cluster& movedA, const Cluster& dstA,
                       ebs_FloatArr* const* coeffsA, int32 dimsA) {
  static const char* const names[] = {"xCoeffs", "yCoeffs", "zCoeffs"};
  const int32 n = movedA.size();
  for (int32 c = 0; c < dimsA; ++c) {
    ets_FloatVec b;
    b.size(n);
    for (int32 i = 0; i < n; ++i) b[i] = coordinate(dstA[i], c) - coordinate(movedA[i], c);
    bool ok = false;
    *coeffsA[c] = kA.solve(b, &ok);
    if (!ok) ert_warning("init: matrix inversion failed for %s.\n", names[c]);
  }
}

// Whether the coefficients (and scales) belong to a source of n points.
bool coefficientsFit(int32 typeA, int32 nA, int32 minPointsA, const ebs_FloatArr& scalesA,
                     std::initializer_list<const ebs_FloatArr*> coeffsA) {
  if (nA <= minPointsA || typeA == ege_RBF_IDENTITY) return true;
  for (const ebs_FloatArr* coeffs : coeffsA) {
    if (coeffs->size() != nA) return false;
  }
  return !isLocal(typeA) || scalesA.size() == nA;
}

template <class T>
void writeType(esm_OutStream& outA, const char* labelA, T typeA) {
  if (outA.ioTypeE != esm_IO_ASCII) {
    const int32 value = typeA;
    outA.writeBlock(&value, 4);
    return;
  }
  outA.write(labelA);
  outA << typeA;
  outA.put('\n');
}

// A binary value is checked as a name read in ascii would be.
template <class T>
void readType(esm_InStream& inA, const char* labelA, T& typeA, int32 maxA, const char* signatureA) {
  if (inA.ioTypeE == esm_IO_ASCII) {
    inA.read(labelA);
    inA >> typeA;
    return;
  }
  int32 value = 0;
  if (inA.readBlock(&value, 4) != 4) inA.parseError("%s: the type is incomplete", signatureA);
  if (value < 1 || value > maxA) inA.parseError("%s: invalid type number %i", signatureA, value);
  typeA = static_cast<T>(value);
}

// The shared record of both maps after the class-id record.
template <class Cluster, class RbfType>
void writeMap(esm_OutStream& outA, const ebs_ClassId& cidA, const Cluster& srcA,
              const Cluster& dstA, RbfType rbfTypeA, ets_AltType altTypeA, float sigmaA) {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) {
    outA.write(cidA.name);
    outA.write(" version = ");
  }
  ebs_Version(recordVersion).write(outA);
  if (ascii) outA.write("\nsrc cluster = ");
  srcA.write(outA);
  if (ascii) outA.write("\ndst cluster = ");
  dstA.write(outA);
  if (ascii) outA.put('\n');
  writeType(outA, "type = ", rbfTypeA);
  writeType(outA, "alt type = ", altTypeA);
  if (ascii) outA.write("sigma = ");
  outA.write(sigmaA);
  if (ascii) outA.put('\n');
}

template <class Cluster>
void readMap(esm_InStream& inA, const ebs_ClassId& cidA, const char* signatureA, Cluster& srcA,
             Cluster& dstA, ege_RBFType& rbfTypeA, ets_AltType& altTypeA, float& sigmaA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) {
    inA.read(cidA.name);
    inA.read("version =");
  }
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(recordVersion).checkNewer(stored, cidA);
  if (ascii) inA.read("src cluster =");
  srcA.read(inA);
  if (ascii) inA.read("dst cluster =");
  dstA.read(inA);
  readType(inA, "type =", rbfTypeA, ege_RBF_HAIRY_AUTO_LOCAL, signatureA);
  readType(inA, "alt type =", altTypeA, ets_RIGID_MIRROR_L2, signatureA);
  if (ascii) inA.read("sigma =");
  inA.read(sigmaA);
}

}  // namespace

// ---------------------------------------------------------------- type names

ebs_String ets_string(ege_RBFType typeA) {
  if (!validType(typeA)) {
    throw ert_Error("ets_string( ege_RBFType ): invalid type number '%i'", static_cast<int>(typeA));
  }
  return typeNames[typeA - 1];
}

ege_RBFType ege_rbfType(ebs_String stringA) {
  for (int32 i = 0; i < 11; ++i) {
    if (stringA == typeNames[i]) return static_cast<ege_RBFType>(i + 1);
  }
  throw ert_Error("ege_RBFType( ebs_String stringA ): invalid string '%s'", stringA.cStr());
}

esm_OutStream& operator<<(esm_OutStream& outA, ege_RBFType typeA) {
  return ets_string(typeA).writeText(outA);
}

esm_InStream& operator>>(esm_InStream& inA, ege_RBFType& typeA) {
  ebs_String word;
  word.readWord(inA);
  typeA = ege_rbfType(word);
  return inA;
}

// ---------------------------------------------------------------- ege_RBFMap2D

ege_RBFMap2D::ege_RBFMap2D() { altE.setIdentity(); }

ege_RBFMap2D::ege_RBFMap2D(const ege_RBFMap2D& mapA) : ert_RefCounter(), ets_VectorMap2D() {
  altE.setIdentity();
  *this = mapA;
}

ebs_Object& ege_RBFMap2D::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ege_RBFMap2D>(objectA, cid(map2DIndex), false);
}

ege_RBFMap2D& ege_RBFMap2D::operator=(const ege_RBFMap2D& mapA) {
  if (&mapA == this) return *this;
  srcClusterE = mapA.srcClusterE;
  dstClusterE = mapA.dstClusterE;
  rbfTypeE = mapA.rbfTypeE;
  altTypeE = mapA.altTypeE;
  sigmaE = mapA.sigmaE;
  initializedE = false;
  return *this;
}

bool ege_RBFMap2D::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().number != classId().number) return false;
  const auto& map = dynamic_cast<const ege_RBFMap2D&>(objectA);
  return rbfTypeE == map.rbfTypeE && altTypeE == map.altTypeE && sigmaE == map.sigmaE &&
         srcClusterE == map.srcClusterE && dstClusterE == map.dstClusterE;
}

const ebs_ClassId& ege_RBFMap2D::classId() const { return cid(map2DIndex); }

esm_OutStream& ege_RBFMap2D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeMap(outA, classId(), srcClusterE, dstClusterE, rbfTypeE, altTypeE, sigmaE);
  return outA;
}

esm_InStream& ege_RBFMap2D::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ege_RBFMap2D>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    initializedE = false;
    readMap(inA, classId(), "esm_InStream& ege_RBFMap2D::read( esm_InStream& inA )", srcClusterE,
            dstClusterE, rbfTypeE, altTypeE, sigmaE);
    return inA;
  });
}

void ege_RBFMap2D::free() {
  srcClusterE.free();
  dstClusterE.free();
  xCoeffsE.free();
  yCoeffsE.free();
}

void ege_RBFMap2D::srcCluster(const ege_Cluster2D& clusterA, bool forceA) {
  if (!forceA && srcClusterE == clusterA) return;
  initializedE = false;
  srcClusterE = clusterA;
}

void ege_RBFMap2D::dstCluster(const ege_Cluster2D& clusterA, bool forceA) {
  if (!forceA && dstClusterE == clusterA) return;
  initializedE = false;
  dstClusterE = clusterA;
}

void ege_RBFMap2D::rbfType(ege_RBFType typeA) {
  if (typeA == rbfTypeE) return;
  initializedE = false;
  rbfTypeE = typeA;
}

void ege_RBFMap2D::altType(ets_AltType typeA) {
  if (typeA == altTypeE) return;
  initializedE = false;
  altTypeE = typeA;
}

bool ege_RBFMap2D::solved() const {
  return initializedE &&
         coefficientsFit(rbfTypeE, srcClusterE.size(), 2, localScalesE, {&xCoeffsE, &yCoeffsE});
}

void ege_RBFMap2D::init() const {
  const int32 n = srcClusterE.size();
  if (dstClusterE.size() != n) {
    throw ert_Error(
        "void ege_RBFMap2D::init() const: source and destination clusters have incompatible size "
        "'%d' '%d'",
        n, dstClusterE.size());
  }
  altE = srcClusterE.alt(dstClusterE, altTypeE);
  if (n > 2) {
    if (!validType(rbfTypeE)) {
      throw ert_Error("estimateRBFTransform: undefined radial basis function type '%d'",
                      static_cast<int>(rbfTypeE));
    }
    if (rbfTypeE != ege_RBF_IDENTITY) {
      const ets_FloatMat k = kernelMatrix(rbfTypeE, srcClusterE, sigmaE, localScalesE);
      ege_Cluster2D moved(srcClusterE);
      moved.transform(altE);
      ebs_FloatArr* const coeffs[] = {&xCoeffsE, &yCoeffsE};
      solveCoefficients(k, moved, dstClusterE, coeffs, 2);
    }
  }
  initializedE = true;
}

const ets_Float2DAlt& ege_RBFMap2D::alt() const {
  if (!solved()) init();
  return altE;
}

const ets_VectorMap2D& ege_RBFMap2D::map(const ets_Float2DVec& inVecA,
                                         ets_Float2DVec& outVecA) const {
  if (!solved()) init();
  const ets_Float2DVec x = inVecA;
  ets_Float2DVec out = altE.map(x);
  const int32 n = srcClusterE.size();
  if (n > 2 && rbfTypeE != ege_RBF_IDENTITY) {
    if (!validType(rbfTypeE)) {
      throw ert_Error("ege_RBFMap2D::project: undefined radial basis function type %d",
                      static_cast<int>(rbfTypeE));
    }
    const bool local = isLocal(rbfTypeE);
    for (int32 i = 0; i < n; ++i) {
      const float phi =
          basis(rbfTypeE, sqrDist(x, srcClusterE[i]), sigmaE, local ? localScalesE[i] : 0.0f);
      out.x = ert_fma(xCoeffsE[i], phi, out.x);
      out.y = ert_fma(yCoeffsE[i], phi, out.y);
    }
  }
  outVecA = out;
  return *this;
}

// ---------------------------------------------------------------- ege_RBFMap3D

ege_RBFMap3D::ege_RBFMap3D() { altE.setIdentity(); }

ege_RBFMap3D::ege_RBFMap3D(const ege_RBFMap3D& mapA) : ert_RefCounter(), ets_VectorMap3D() {
  altE.setIdentity();
  *this = mapA;
}

ebs_Object& ege_RBFMap3D::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ege_RBFMap3D>(objectA, cid(map3DIndex), false);
}

ege_RBFMap3D& ege_RBFMap3D::operator=(const ege_RBFMap3D& mapA) {
  if (&mapA == this) return *this;
  srcClusterE = mapA.srcClusterE;
  dstClusterE = mapA.dstClusterE;
  rbfTypeE = mapA.rbfTypeE;
  altTypeE = mapA.altTypeE;
  sigmaE = mapA.sigmaE;
  init();
  return *this;
}

bool ege_RBFMap3D::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().number != classId().number) return false;
  const auto& map = dynamic_cast<const ege_RBFMap3D&>(objectA);
  return rbfTypeE == map.rbfTypeE && altTypeE == map.altTypeE && sigmaE == map.sigmaE &&
         srcClusterE == map.srcClusterE && dstClusterE == map.dstClusterE;
}

const ebs_ClassId& ege_RBFMap3D::classId() const { return cid(map3DIndex); }

esm_OutStream& ege_RBFMap3D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeMap(outA, classId(), srcClusterE, dstClusterE, rbfTypeE, altTypeE, sigmaE);
  return outA;
}

esm_InStream& ege_RBFMap3D::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ege_RBFMap3D>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readMap(inA, classId(), "esm_InStream& ege_RBFMap3D::read( esm_InStream& inA )", srcClusterE,
            dstClusterE, rbfTypeE, altTypeE, sigmaE);
    return inA;
  });
}

void ege_RBFMap3D::free() {
  srcClusterE.free();
  dstClusterE.free();
  xCoeffsE.free();
  yCoeffsE.free();
  zCoeffsE.free();
}

bool ege_RBFMap3D::solved() const {
  return coefficientsFit(rbfTypeE, srcClusterE.size(), 3, localScalesE,
                         {&xCoeffsE, &yCoeffsE, &zCoeffsE});
}

void ege_RBFMap3D::init() const {
  const int32 n = srcClusterE.size();
  if (dstClusterE.size() != n) {
    throw ert_Error(
        "void ege_RBFMap3D::init() const: source and destination clusters have incompatible size "
        "'%d' '%d'",
        n, dstClusterE.size());
  }
  altE = srcClusterE.alt(dstClusterE, altTypeE);
  if (n <= 3) return;
  if (!validType(rbfTypeE)) {
    throw ert_Error("estimateRBFTransform: undefined radial basis function type '%d'",
                    static_cast<int>(rbfTypeE));
  }
  if (rbfTypeE == ege_RBF_IDENTITY) return;
  const ets_FloatMat k = kernelMatrix(rbfTypeE, srcClusterE, sigmaE, localScalesE);
  ege_Cluster3D moved(srcClusterE);
  moved.transform(altE);
  ebs_FloatArr* const coeffs[] = {&xCoeffsE, &yCoeffsE, &zCoeffsE};
  solveCoefficients(k, moved, dstClusterE, coeffs, 3);
}

const ets_VectorMap3D& ege_RBFMap3D::map(const ets_Float3DVec& inVecA,
                                         ets_Float3DVec& outVecA) const {
  if (!solved()) init();
  const ets_Float3DVec x = inVecA;
  ets_Float3DVec out = altE.map(x);
  const int32 n = srcClusterE.size();
  if (n > 3 && rbfTypeE != ege_RBF_IDENTITY) {
    if (!validType(rbfTypeE)) {
      throw ert_Error("ege_RBFMap3D::map: undefined radial basis function type %d",
                      static_cast<int>(rbfTypeE));
    }
    const bool local = isLocal(rbfTypeE);
    for (int32 i = 0; i < n; ++i) {
      const float phi =
          basis(rbfTypeE, sqrDist(x, srcClusterE[i]), sigmaE, local ? localScalesE[i] : 0.0f);
      out.x = ert_fma(xCoeffsE[i], phi, out.x);
      out.y = ert_fma(yCoeffsE[i], phi, out.y);
      out.z = ert_fma(zCoeffsE[i], phi, out.z);
    }
  }
  outVecA = out;
  return *this;
}

void ege_mapCluster2D(const ets_VectorMap2D& mapA, const ege_Cluster2D& srcA, ege_Cluster2D& dstA) {
  dstA.size(srcA.size());
  for (int32 i = 0; i < srcA.size(); ++i) mapA.map(srcA[i], dstA[i]);
}
