#include "vision/vgc/vgc_gabor_features.h"

#include <algorithm>
#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vpf/vpf_feature.h"

namespace {

constexpr int32 gaborFeatureIndex = 3;
constexpr int32 logLossFeatureIndex = 4;
constexpr int32 gaborRecordVersion = 101;
constexpr int32 logLossRecordVersion = 100;
constexpr uint32 allNodes = 0xFFFFFFFFu;

// The fixed Gabor bank of the grid feature.
constexpr double gridMaximum = 1.4;
constexpr double gridFactor = 0.8333;
constexpr double gridSigma = 4.63;
constexpr double gridPrecision = 6.0;

// Bounds on sizes read from a record, checked before anything is allocated
// for them: kernel banks in use hold a few dozen kernels, jet patches a few
// dozen pixels a side and work images a few hundred.
constexpr int64 maxKernels = 65536;
constexpr int32 maxPatchSide = 4096;
constexpr int32 maxWorkSize = 1024;

constexpr const char* gaborPrepareSignature = "void vgc_GaborGenderFeature::prepare() const";
constexpr const char* gaborValueSignature =
    "float vgc_GaborGenderFeature::value( const eim_ByteImage& imageA, const egp_SpatialGraph& "
    "graphA ) const";
constexpr const char* logLossPrepareSignature = "void vgc_LogLossGaborFeature::prepare() const";

}  // namespace

float vgc_squash(float activityA) {
  const double x = 0.01 * static_cast<double>(activityA);
  if (x <= 0) {
    const double e = std::exp(x);
    return static_cast<float>((e - 1.0) / (e + 1.0));
  }
  const double e = std::exp(-x);
  return static_cast<float>((1.0 - e) / (1.0 + e));
}

void vgc_fillJetPatch(const ebs_AbsPhase* jetsA, int32 levelsA, int32 orientationsA, int32 nA,
                      int32 tA, int32 patchWidthA, uint8* patchA) {
  const int64 jetSize = static_cast<int64>(levelsA) * orientationsA;
  for (int32 o = 0; o < orientationsA; ++o) {
    for (int32 l = 0; l < levelsA; ++l) {
      const int64 response = l + static_cast<int64>(o) * levelsA;
      for (int32 y = 0; y < tA; ++y) {
        uint8* row =
            patchA + (static_cast<int64>(o) * tA + y) * patchWidthA + static_cast<int64>(l) * tA;
        for (int32 x = 0; x < tA; ++x) {
          const int64 point = x + static_cast<int64>(y) * nA;
          const float m = jetsA[point * jetSize + response].absE * 255.0f;
          // Truncation toward zero; negative or NaN magnitudes do not occur.
          row[x] = m >= 255.0f ? uint8{255} : m > 0.0f ? static_cast<uint8>(m) : uint8{0};
        }
      }
    }
  }
}

// ---------------------------------------------------------------- vgc_GaborGenderFeature

vgc_GaborGenderFeature& vgc_GaborGenderFeature::operator=(const vgc_GaborGenderFeature& featureA) {
  if (&featureA == this) return *this;
  featureArrE = featureA.featureArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  refGraphE = featureA.refGraphE;
  levelsE = featureA.levelsE;
  orientationsE = featureA.orientationsE;
  preparedE = false;
  return *this;
}

const ebs_ClassId& vgc_GaborGenderFeature::classId() const {
  return vgc_classIdArr[gaborFeatureIndex];
}

esm_OutStream& vgc_GaborGenderFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), gaborRecordVersion, true);
  vfr_writeLine(outA, "feature arr = ", featureArrE);
  vfr_writeLine(outA, "patch width = ", patchWidthE);
  vfr_writeLine(outA, "patch height = ", patchHeightE);
  vfr_writeLine(outA, "ref graph = ", refGraphE);
  vfr_writeLine(outA, "levels = ", levelsE);
  vfr_writeLine(outA, "orientations = ", orientationsE);
  return outA;
}

esm_InStream& vgc_GaborGenderFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vgc_GaborGenderFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    preparedE = false;
    ebs_version(inA, classId(), gaborRecordVersion, true);
    vfr_readLine(inA, "feature arr =", featureArrE);
    vfr_readLine(inA, "patch width =", patchWidthE);
    vfr_readLine(inA, "patch height =", patchHeightE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "levels = ", levelsE);
    vfr_readLine(inA, "orientations = ", orientationsE);
    prepare();
    return inA;
  });
}

void vgc_GaborGenderFeature::prepare() const {
  if (preparedE) return;
  const int32 levels = levelsE;
  const int32 orientations = orientationsE;
  if (levels < 1 || orientations < 1 || static_cast<int64>(levels) * orientations > maxKernels ||
      patchWidthE < 1 || patchHeightE < 1 || patchWidthE > maxPatchSide ||
      patchHeightE > maxPatchSide) {
    throw ert_Error("%s:\n%i levels of %i orientations in a %i x %i jet patch are out of range",
                    gaborPrepareSignature, levels, orientations, patchWidthE, patchHeightE);
  }
  // g grid points per side, at least one and no denser than the pixels.
  const int32 g = patchWidthE / levels;
  if (g < 1 || g > workSizeE) {
    throw ert_Error("%s:\n%i grid points per side do not fit a %i pixel work image",
                    gaborPrepareSignature, g, workSizeE);
  }
  const int32 step = workSizeE / g;
  const int32 n = workSizeE / step;
  const int32 t = patchWidthE / orientations;
  // Tile (l, o) covers columns [l t, (l + 1) t) and rows [o t, (o + 1) t);
  // its pixel (x, y) reads the jet at grid point x + y n of the g x g.
  if (static_cast<int64>(levels) * t > patchWidthE ||
      static_cast<int64>(orientations) * t > patchHeightE) {
    throw ert_Error(
        "%s:\ntiles of %i pixels for %i levels and %i orientations leave the %i x %i "
        "jet patch",
        gaborPrepareSignature, t, levels, orientations, patchWidthE, patchHeightE);
  }
  if (t > n || (t > 0 && static_cast<int64>(t - 1) * (n + 1) >= static_cast<int64>(g) * g)) {
    throw ert_Error("%s:\ntiles of %i pixels read past the %i x %i grid points",
                    gaborPrepareSignature, t, g, g);
  }

  jetPatchE.size(patchWidthE * patchHeightE);
  std::fill(jetPatchE.arrPtrE, jetPatchE.arrPtrE + jetPatchE.size(), uint8{0});
  if (workImageE.widthE != workSizeE || workImageE.heightE != workSizeE) {
    workImageE.size(workSizeE, workSizeE);
  }
  // The grid follows the current patch width and levels.
  gridStepE = step;
  gridE.size(g * g);
  for (int32 j = 0; j < g; ++j) {
    for (int32 i = 0; i < g; ++i) {
      gridE[i + j * g] = ets_Float2DVec(static_cast<float>(step / 2 + i * step),
                                        static_cast<float>(step / 2 + j * step));
    }
  }
  gaborParamE.init(levels, orientations, gridMaximum, gridFactor, gridSigma, gridPrecision);
  preparedE = true;
}

float vgc_GaborGenderFeature::value(const eim_ByteImage& imageA,
                                    const egp_SpatialGraph& graphA) const {
  prepare();
  const int32 n = workSizeE / gridStepE;
  const int32 t = patchWidthE / orientationsE;

  // The centroid and the scaling take every node, also one in no group; the
  // fit pairs by the reference's own groups.
  workRefGraphE = refGraphE;
  egp_selectEveryNode(workRefGraphE);
  const ets_Float3DVec centroid = workRefGraphE.center(allNodes);
  workRefGraphE.translate(ets_Float3DVec(-centroid.x, -centroid.y, -centroid.z));
  workRefGraphE.scale(workRefGraphE.center(allNodes), allNodes,
                      static_cast<float>(workSizeE) / static_cast<float>(patchWidthE));
  const float half = static_cast<float>(workSizeE / 2);
  workRefGraphE.translate(ets_Float3DVec(half, half, 0.0f));
  egp_copyGroups(refGraphE, workRefGraphE);

  const ets_Float2DAlt alt = egp_alt2D(graphA, workRefGraphE, ets_LINEAR);
  workImageE.warp(imageA, alt, workSizeE, workSizeE);
  cueImageE.init(workImageE, gaborParamE);
  cueImageE.extractCues(gridE, jetArrE);

  vgc_fillJetPatch(jetArrE.dataE.arrPtrE, levelsE, orientationsE, n, t, patchWidthE,
                   jetPatchE.arrPtrE);
  // The collection does not check its indices.
  if (featureArrE.size() < 1) throw ert_Error("%s:\nmissing feature", gaborValueSignature);
  const vpf_Feature& feature = vpf_featureOf(featureArrE, 0, gaborValueSignature);
  // The feature reads its own window of the patch.
  if (feature.patchWidth() > patchWidthE || feature.patchHeight() > patchHeightE) {
    throw ert_Error("%s:\npatch feature of %i x %i does not fit the %i x %i jet patch",
                    gaborValueSignature, feature.patchWidth(), feature.patchHeight(), patchWidthE,
                    patchHeightE);
  }
  return vgc_squash(feature.activity(jetPatchE.arrPtrE, patchWidthE));
}

// ---------------------------------------------------------------- vgc_LogLossGaborFeature

vgc_LogLossGaborFeature& vgc_LogLossGaborFeature::operator=(
    const vgc_LogLossGaborFeature& featureA) {
  if (&featureA == this) return *this;
  featureDimensionE = featureA.featureDimensionE;
  featureIndicesE = featureA.featureIndicesE;
  featureWeightsE = featureA.featureWeightsE;
  gaborLocationsE = featureA.gaborLocationsE;
  refGraphE = featureA.refGraphE;
  levelsE = featureA.levelsE;
  orientationsE = featureA.orientationsE;
  maximumE = featureA.maximumE;
  factorE = featureA.factorE;
  sigmaE = featureA.sigmaE;
  precisionE = featureA.precisionE;
  workSizeE = featureA.workSizeE;
  scoreAdjustFactorE = featureA.scoreAdjustFactorE;
  preparedE = false;
  return *this;
}

const ebs_ClassId& vgc_LogLossGaborFeature::classId() const {
  return vgc_classIdArr[logLossFeatureIndex];
}

esm_OutStream& vgc_LogLossGaborFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), logLossRecordVersion, true);
  vfr_writeLine(outA, "feature dimension = ", featureDimensionE);
  vfr_writeLine(outA, "feature indices = ", featureIndicesE);
  vfr_writeLine(outA, "feature weights = ", featureWeightsE);
  vfr_writeLine(outA, "gabor locations = ", gaborLocationsE);
  vfr_writeLine(outA, "ref graph = ", refGraphE);
  vfr_writeLine(outA, "levels = ", levelsE);
  vfr_writeLine(outA, "orientations = ", orientationsE);
  vfr_writeLine(outA, "maximum = ", maximumE);
  vfr_writeLine(outA, "factor = ", factorE);
  vfr_writeLine(outA, "sigma = ", sigmaE);
  vfr_writeLine(outA, "precision = ", precisionE);
  vfr_writeLine(outA, "work size = ", workSizeE);
  vfr_writeLine(outA, "score adjust factor = ", scoreAdjustFactorE);
  return outA;
}

esm_InStream& vgc_LogLossGaborFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vgc_LogLossGaborFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    preparedE = false;
    ebs_version(inA, classId(), logLossRecordVersion, true);
    vfr_readLine(inA, "feature dimension =", featureDimensionE);
    vfr_readLine(inA, "feature indices =", featureIndicesE);
    vfr_readLine(inA, "feature weights =", featureWeightsE);
    vfr_readLine(inA, "gabor locations =", gaborLocationsE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "levels =", levelsE);
    vfr_readLine(inA, "orientations =", orientationsE);
    vfr_readLine(inA, "maximum = ", maximumE);
    vfr_readLine(inA, "factor = ", factorE);
    vfr_readLine(inA, "sigma = ", sigmaE);
    vfr_readLine(inA, "precision = ", precisionE);
    vfr_readLine(inA, "work size =", workSizeE);
    vfr_readLine(inA, "score adjust factor =", scoreAdjustFactorE);
    prepare();
    return inA;
  });
}

void vgc_LogLossGaborFeature::prepare() const {
  if (preparedE) return;
  if (levelsE < 0 || orientationsE < 0 ||
      static_cast<int64>(levelsE) * orientationsE > maxKernels) {
    throw ert_Error("%s:\n%i levels of %i orientations are out of range", logLossPrepareSignature,
                    levelsE, orientationsE);
  }
  if (workSizeE < 1 || workSizeE > maxWorkSize) {
    throw ert_Error("%s:\nwork size %i outside 1 .. %i", logLossPrepareSignature, workSizeE,
                    maxWorkSize);
  }
  if (workImageE.widthE != workSizeE || workImageE.heightE != workSizeE) {
    workImageE.size(workSizeE, workSizeE);
  }
  gaborParamE.init(levelsE, orientationsE, maximumE, factorE, sigmaE, precisionE);
  const int64 dimension =
      static_cast<int64>(levelsE) * orientationsE * static_cast<int64>(gaborLocationsE.size());
  if (dimension != featureDimensionE) {
    throw ert_Error("%s:\nvgc_LogLossGaborFeature:: parameters dimension do not match\n",
                    logLossPrepareSignature);
  }
  if (featureIndicesE.size() != featureWeightsE.size()) {
    throw ert_Error(
        "%s:\nvgc_LogLossGaborFeature:: featureIndicesE.size() != "
        "featureWeightsE.size() \n",
        logLossPrepareSignature);
  }
  for (int32 k = 0; k < featureIndicesE.size(); ++k) {
    const ets_Int2DVec& pair = featureIndicesE[k];
    if (pair.x < 0 || pair.x >= dimension || pair.y < -1 || pair.y >= dimension) {
      throw ert_Error("%s:\nvgc_LogLossGaborFeature:: featureIndicesE contains invalid index\n",
                      logLossPrepareSignature);
    }
  }
  preparedE = true;
}

float vgc_LogLossGaborFeature::value(const eim_ByteImage& imageA,
                                     const egp_SpatialGraph& graphA) const {
  prepare();
  const ets_Float2DAlt alt = egp_alt2D(graphA, refGraphE, ets_LINEAR);
  workImageE.warp(imageA, alt, workSizeE, workSizeE);
  cueImageE.init(workImageE, gaborParamE);
  cueImageE.extractCues(gaborLocationsE, jetArrE);

  const ebs_AbsPhase* jets = jetArrE.dataE.arrPtrE;
  float s = 0.0f;
  for (int32 k = 0; k < featureIndicesE.size(); ++k) {
    const ets_Int2DVec& pair = featureIndicesE[k];
    const float m1 = jets[pair.x].absE;
    const float m2 = pair.y == -1 ? 1.0f : jets[pair.y].absE;
    s = std::fmaf(m1 * featureWeightsE[k], m2, s);
  }
  return s * scoreAdjustFactorE;
}
