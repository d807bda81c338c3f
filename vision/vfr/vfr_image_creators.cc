#include "vision/vfr/vfr_image_creators.h"

#include <algorithm>
#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vfr/vfr_library.h"

namespace {

constexpr int32 directIndex = 35;
constexpr int32 highResIndex = 37;
constexpr int32 directVersion = 101;
constexpr int32 highResVersion = 102;
constexpr uint32 allGroups = 0xFFFFFFFFu;
constexpr double pi = 3.14159265358979323846264338327950288;

constexpr const char* directSignature =
    "void vfr_DirectFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* highResSignature =
    "void vfr_HighResFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";

// Rounds to the nearest integer, held as a 16-bit value.
int32 round16(float vA) { return static_cast<int16>(std::lround(vA)); }

void subtractMean(ets_FloatVec& vecA) {
  const int32 n = vecA.size();
  if (n == 0) return;
  double sum = 0;
  for (int32 i = 0; i < n; ++i) sum += vecA[i];
  const float mean = static_cast<float>(sum / n);
  for (int32 i = 0; i < n; ++i) vecA[i] -= mean;
}

}  // namespace

// ---------------------------------------------------------------- direct creator

vfr_DirectFeatureVectorCreator& vfr_DirectFeatureVectorCreator::operator=(
    const vfr_DirectFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  imageWidthE = creatorA.imageWidthE;
  normalizeLandmarksE = creatorA.normalizeLandmarksE;
  separateSymmetricHalvesE = creatorA.separateSymmetricHalvesE;
  vectorMapE = creatorA.vectorMapE;
  normalizeVectorE = creatorA.normalizeVectorE;
  return *this;
}

const ebs_ClassId& vfr_DirectFeatureVectorCreator::classId() const {
  return vfr_classIdArr[directIndex];
}

esm_OutStream& vfr_DirectFeatureVectorCreator::write(esm_OutStream& outA) const {
  vfr_FeatureVectorCreator::write(outA);
  ebs_version(outA, classId(), directVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "ref graph =           ", refGraphE);
  vfr_writeLine(outA, "eye distance =        ", eyeDistanceE);
  vfr_writeLine(outA, "image width =         ", imageWidthE);
  vfr_writeLine(outA, "normalize landmarks = ", normalizeLandmarksE);
  vfr_writeLine(outA, "separate symmetric halves = ", separateSymmetricHalvesE);
  vfr_writeLine(outA, "normalize vector = ", normalizeVectorE);
  vfr_writeLine(outA, "vector map =      ", vectorMapE);
  return outA;
}

esm_InStream& vfr_DirectFeatureVectorCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_DirectFeatureVectorCreator>(*this, [&]() -> esm_InStream& {
    vfr_FeatureVectorCreator::read(inA);
    const int32 version = ebs_version(inA, classId(), directVersion, true);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "image width =", imageWidthE);
    vfr_readLine(inA, "normalize landmarks =", normalizeLandmarksE);
    if (version >= 101) {
      vfr_readLine(inA, "separate symmetric halves =", separateSymmetricHalvesE);
    }
    vfr_readLine(inA, "normalize vector =", normalizeVectorE);
    vfr_readLine(inA, "vector map =", vectorMapE);
    return inA;
  });
}

float vfr_DirectFeatureVectorCreator::process(const eim_Image& imageA,
                                              const egp_SpatialGraph& graphA,
                                              ets_FloatVec& vecA) const {
  vfr_checkByteImage(imageA, directSignature);
  normalizeRefGraph(vfr_refGraph(refGraphE, directSignature), eyeDistanceE, imageWidthE,
                    directSignature, workGraphE);
  const int32 w = imageWidthE;
  if (normalizeLandmarksE) {
    egp_rbfMap2D(workGraphE, graphA, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE);
    workImageE.warpInverse(imageA, rbfMapE, w, w);
  } else {
    workImageE.warp(imageA, egp_alt2D(graphA, workGraphE, ets_RIGID_L2), w, w);
  }
  const int32 width = workImageE.widthE;
  const int32 height = workImageE.heightE;
  vecA.size(width * height);
  if (separateSymmetricHalvesE && width % 2 != 0) {
    throw ert_Error("%s:\nwidth of working image (imageWidthE) must be even", directSignature);
  }
  const uint8* pixels = workImageE.pixels();
  if (separateSymmetricHalvesE) {
    const int32 half = width / 2;
    int32 k = 0;
    for (int32 y = 0; y < height; ++y) {
      for (int32 x = 0; x < half; ++x) vecA[k++] = pixels[y * width + x];
    }
    for (int32 y = 0; y < height; ++y) {
      for (int32 x = width - 1; x >= half; --x) vecA[k++] = pixels[y * width + x];
    }
  } else {
    for (int32 i = 0; i < width * height; ++i) vecA[i] = pixels[i];
  }
  subtractMean(vecA);
  if (normalizeVectorE) vecA.normalize();
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return 1.0f;
}

// ---------------------------------------------------------------- high-resolution creator

vfr_HighResFeatureVectorCreator& vfr_HighResFeatureVectorCreator::operator=(
    const vfr_HighResFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  patchWidthE = creatorA.patchWidthE;
  patchBitE = creatorA.patchBitE;
  warpImageE = creatorA.warpImageE;
  fMinE = creatorA.fMinE;
  fMaxE = creatorA.fMaxE;
  vectorMapE = creatorA.vectorMapE;
  normalizeVectorE = creatorA.normalizeVectorE;
  frqProfileVecE = creatorA.frqProfileVecE;
  confFermiFactorE = creatorA.confFermiFactorE;
  return *this;
}

const ebs_ClassId& vfr_HighResFeatureVectorCreator::classId() const {
  return vfr_classIdArr[highResIndex];
}

esm_OutStream& vfr_HighResFeatureVectorCreator::write(esm_OutStream& outA) const {
  vfr_FeatureVectorCreator::write(outA);
  ebs_version(outA, classId(), highResVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "ref graph =    ", refGraphE);
  vfr_writeLine(outA, "eye distance = ", eyeDistanceE);
  vfr_writeLine(outA, "patch width =  ", patchWidthE);
  vfr_writeLine(outA, "patch bit =    ", patchBitE);
  vfr_writeLine(outA, "warp image =   ", warpImageE);
  vfr_writeLine(outA, "f min =        ", fMinE);
  vfr_writeLine(outA, "f max =        ", fMaxE);
  vfr_writeLine(outA, "normalize vector = ", normalizeVectorE);
  vfr_writeLine(outA, "vector map =       ", vectorMapE);
  vfr_writeLine(outA, "frq profile vec =   ", frqProfileVecE);
  vfr_writeLine(outA, "conf fermi factor = ", confFermiFactorE);
  return outA;
}

esm_InStream& vfr_HighResFeatureVectorCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_HighResFeatureVectorCreator>(*this, [&]() -> esm_InStream& {
    vfr_FeatureVectorCreator::read(inA);
    const int32 version = ebs_version(inA, classId(), highResVersion, true);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "patch width =", patchWidthE);
    vfr_readLine(inA, "patch bit =", patchBitE);
    if (version >= 102) {
      vfr_readLine(inA, "warp image =", warpImageE);
    }
    vfr_readLine(inA, "f min =", fMinE);
    vfr_readLine(inA, "f max =", fMaxE);
    vfr_readLine(inA, "normalize vector =", normalizeVectorE);
    vfr_readLine(inA, "vector map =", vectorMapE);
    if (version >= 101) {
      vfr_readLine(inA, "frq profile vec =", frqProfileVecE);
      vfr_readLine(inA, "conf fermi factor =", confFermiFactorE);
    }
    return inA;
  });
}

void vfr_HighResFeatureVectorCreator::ring(int32 patchWidthA, float fMinA, float fMaxA,
                                           float& rMinA, float& rMaxA, int32& sizeA) {
  const int32 h = patchWidthA >> 1;
  rMinA = static_cast<float>(static_cast<double>(fMinA) / pi * h);
  rMaxA = static_cast<float>(static_cast<double>(fMaxA) / pi * h);
  sizeA = 0;
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < patchWidthA; ++x) {
      const float dx = static_cast<float>(h - x);
      const float dy = static_cast<float>(h - y);
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r >= rMinA && r < rMaxA) ++sizeA;
    }
  }
}

const ets_FloatVec& vfr_HighResFeatureVectorCreator::patchVector(eim_FloatImage& patchA) const {
  const int32 p = patchWidthE;
  const int32 h = p >> 1;
  float rMin = 0, rMax = 0;
  int32 ringSize = 0;
  ring(p, fMinE, fMaxE, rMin, rMax, ringSize);
  const int32 k = frqProfileVecE.size();
  if (k > 0 && binSumE.size() != k) {
    binSumE.size(k);
    binCountE.size(k);
    for (int32 i = 0; i < k; ++i) {
      binSumE[i] = 0.0f;
      binCountE[i] = 0;
    }
  }
  vfr_softCircleToMean(patchA);
  vfr_normalizeMeanDeviation(patchA);
  fftE.width(p);
  spectrumE.size(p, p);
  fftE.forwardTrafo(patchA, spectrumE);
  const float* spectrum = spectrumE.pixels();
  patchVecE.size(ringSize);
  patchVecE.size(0);
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < p; ++x) {
      const float dx = static_cast<float>(h - x);
      const float dy = static_cast<float>(h - y);
      const float radius = std::sqrt(dx * dx + dy * dy);
      const float v = radius * spectrum[y * p + x];
      if (radius >= rMin && radius < rMax) patchVecE.append(v);
      if (k > 0) {
        const int32 bin =
            std::min(round16(radius * static_cast<float>(k) / static_cast<float>(h)), k - 1);
        if (bin >= 0) {
          binSumE[bin] += v;
          binCountE[bin] += 1;
        }
      }
    }
  }
  patchVecE.normalize();
  return patchVecE;
}

float vfr_HighResFeatureVectorCreator::process(const eim_Image& imageA,
                                               const egp_SpatialGraph& graphA,
                                               ets_FloatVec& vecA) const {
  vfr_checkByteImage(imageA, highResSignature);
  // The FFT refuses a patch width that is no power of 2 before any buffer
  // is sized from it.
  fftE.width(patchWidthE);
  const egp_SpatialGraph& ref = vfr_refGraph(refGraphE, highResSignature);
  workGraphE = ref;
  const float d = vfr_eyeDistance(workGraphE);
  if (d == -1.0f) throw ert_Error("%s:\nreference graph has no eye nodes", highResSignature);
  // Every node is scaled, moved and mapped, also one in no group, about the
  // centre of all nodes; the patch bit and the fits take the reference's own
  // groups.
  egp_selectEveryNode(workGraphE);
  workGraphE.scale(workGraphE.center(allGroups), allGroups, eyeDistanceE / d);
  egp_copyGroups(ref, workGraphE);

  const int32 p = patchWidthE;
  const int32 h = p >> 1;
  int32 nodes = 0;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32 i = 0; i < workGraphE.nodeCount(); ++i) {
    const egp_SpatialNode& node = workGraphE.node(i);
    if (!vfr_hasBit(node, patchBitE)) continue;
    if (nodes == 0) {
      minX = maxX = node.pos.x;
      minY = maxY = node.pos.y;
    }
    minX = std::min(minX, node.pos.x);
    maxX = std::max(maxX, node.pos.x);
    minY = std::min(minY, node.pos.y);
    maxY = std::max(maxY, node.pos.y);
    ++nodes;
  }
  // The box comes from the record's reference graph and eye distance; a
  // work image beyond the int32 range is refused before any size is taken.
  const int64 wideX = int64{ert_truncSat<int32>(maxX - minX)} + p;
  const int64 wideY = int64{ert_truncSat<int32>(maxY - minY)} + p;
  if (wideX + (p >> 1) > INT32_MAX || wideY + (p >> 1) > INT32_MAX) {
    throw ert_Error("%s:\nwork image of %lld x %lld pixels is too large", highResSignature,
                    static_cast<long long>(wideX), static_cast<long long>(wideY));
  }
  const int32 wx = static_cast<int32>(wideX);
  const int32 wy = static_cast<int32>(wideY);

  egp_selectEveryNode(workGraphE);
  if (warpImageE) {
    const ets_Float3DVec c = workGraphE.center(allGroups);
    workGraphE.translate(
        ets_Float3DVec(static_cast<float>(wx >> 1) - c.x, static_cast<float>(wy >> 1) - c.y, -c.z),
        allGroups);
    egp_copyGroups(ref, workGraphE);
    egp_rbfMap2D(workGraphE, graphA, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE);
    workImageE.warpInverse(imageA, rbfMapE, wx, wy);
  } else {
    const float c = static_cast<float>(p + (p >> 1)) * 0.5f;
    workGraphE.translate(ets_Float3DVec(c - minX, c - minY, 0.0f), allGroups);
    egp_copyGroups(ref, workGraphE);
    const ets_Float2DAlt alt = egp_alt2D(graphA, workGraphE, ets_RIGID_L2);
    const int32 side = wx + (p >> 1);
    workImageE.warp(imageA, alt, side, side);
    landmarksE = graphA;
    egp_selectEveryNode(landmarksE);
    landmarksE.mapXY(alt, allGroups);
    egp_copyGroups(graphA, landmarksE);
    egp_rbfMap2D(workGraphE, landmarksE, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE);
    egp_selectEveryNode(workGraphE);
    workGraphE.mapXY(rbfMapE, allGroups);
    egp_copyGroups(ref, workGraphE);
  }

  float rMin = 0, rMax = 0;
  int32 r = 0;
  ring(p, fMinE, fMaxE, rMin, rMax, r);
  vecA.size(nodes * r);
  const int32 k = frqProfileVecE.size();
  if (k > 0) {
    binSumE.size(k);
    binCountE.size(k);
    for (int32 i = 0; i < k; ++i) {
      binSumE[i] = 0.0f;
      binCountE[i] = 0;
    }
  }

  patchE.size(p, p);
  const int32 imageW = workImageE.widthE;
  const int32 imageH = workImageE.heightE;
  const uint8* pixels = workImageE.pixels();
  int32 filled = 0;
  for (int32 i = 0; i < workGraphE.nodeCount(); ++i) {
    const egp_SpatialNode& node = workGraphE.node(i);
    if (!vfr_hasBit(node, patchBitE)) continue;
    const int32 x0 = round16(node.pos.x) - h;
    const int32 y0 = round16(node.pos.y) - h;
    // Pixels beyond the work image repeat its border.
    float* patch = patchE.pixels();
    for (int32 y = 0; y < p; ++y) {
      const int32 sy = std::clamp(y0 + y, 0, std::max(imageH - 1, 0));
      for (int32 x = 0; x < p; ++x) {
        const int32 sx = std::clamp(x0 + x, 0, std::max(imageW - 1, 0));
        patch[y * p + x] = imageW > 0 && imageH > 0 ? pixels[sy * imageW + sx] : 0.0f;
      }
    }
    patchVector(patchE);
    if (filled + patchVecE.size() > vecA.size()) {
      throw ert_Error("%s:\nvector size error", highResSignature);
    }
    for (int32 j = 0; j < patchVecE.size(); ++j) vecA[filled + j] = patchVecE[j];
    filled += patchVecE.size();
  }
  if (filled != vecA.size()) throw ert_Error("%s:\nvector size error", highResSignature);

  float confidence = 1.0f;
  if (k > 0) {
    patchVecE.size(k);
    for (int32 i = 0; i < k; ++i) {
      patchVecE[i] = binCountE[i] > 0 ? binSumE[i] / static_cast<float>(binCountE[i]) : 0.0f;
    }
    patchVecE.normalize();
    float dot = 0, norm = 0;
    for (int32 i = 0; i < k; ++i) {
      dot += patchVecE[i] * frqProfileVecE[i];
      norm += frqProfileVecE[i] * frqProfileVecE[i];
    }
    const float c = norm > 0 ? dot / std::sqrt(norm) : 0.0f;
    confidence = static_cast<float>(
        1.0 / (1.0 + std::exp(-static_cast<double>(c) * static_cast<double>(confFermiFactorE))));
  }
  if (normalizeVectorE) vecA.normalize();
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return confidence;
}
