#include "vision/vfr/vfr_gabor_creators.h"

#include <cmath>
#include <utility>

#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_library.h"

namespace {

constexpr int32 gaborIndex = 34;
constexpr int32 gradPhaseIndex = 55;
constexpr int32 gaborVersion = 104;
constexpr int32 gradPhaseVersion = 102;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double phaseUnit = twoPi / 65536.0;

constexpr const char* gaborSignature =
    "void vfr_GaborFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr const char* gradPhaseSignature =
    "void vfr_GradPhaseFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";

float radians(uint16 phaseA) {
  return static_cast<float>(static_cast<double>(static_cast<int16>(phaseA)) * phaseUnit);
}

// The x-y positions of the sampled nodes, in node order.
void sampledPoints(const egp_SpatialGraph& graphA, int32 filterBitA, ege_Cluster2D& pointsA) {
  pointsA.size(0);
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    const egp_SpatialNode& node = graphA.node(i);
    if (vfr_hasBit(node, filterBitA)) pointsA.append(ets_Float2DVec(node.pos.x, node.pos.y));
  }
}

// Exchanges direction j with D - j in every level of one jet and negates
// the phase of direction 0.
void mirrorJet(ebs_AbsPhase* jetA, int32 levelsA, int32 directionsA) {
  for (int32 l = 0; l < levelsA; ++l) {
    ebs_AbsPhase* level = jetA + l * directionsA;
    for (int32 j = 1; j < directionsA - j; ++j) std::swap(level[j], level[directionsA - j]);
    level[0].phaseE.valueE = static_cast<uint16>(-level[0].phaseE.valueE);
  }
}

}  // namespace

// ---------------------------------------------------------------- Gabor creator

vfr_GaborFeatureVectorCreator& vfr_GaborFeatureVectorCreator::operator=(
    const vfr_GaborFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  gaborParamE = creatorA.gaborParamE;
  refGraphE = creatorA.refGraphE;
  filterBitE = creatorA.filterBitE;
  mirrorBitE = creatorA.mirrorBitE;
  eyeDistanceE = creatorA.eyeDistanceE;
  workWidthE = creatorA.workWidthE;
  backgroundSuppressionE = creatorA.backgroundSuppressionE;
  histEqualizationE = creatorA.histEqualizationE;
  cmplVecDataTypeE = creatorA.cmplVecDataTypeE;
  vectorMapE = creatorA.vectorMapE;
  normalizeVectorE = creatorA.normalizeVectorE;
  return *this;
}

const ebs_ClassId& vfr_GaborFeatureVectorCreator::classId() const {
  return vfr_classIdArr[gaborIndex];
}

esm_OutStream& vfr_GaborFeatureVectorCreator::write(esm_OutStream& outA) const {
  vfr_FeatureVectorCreator::write(outA);
  ebs_version(outA, classId(), gaborVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "gabor param =           ", gaborParamE);
  vfr_writeLine(outA, "ref graph =             ", refGraphE);
  vfr_writeLine(outA, "filter bit =            ", filterBitE);
  vfr_writeLine(outA, "mirror bit =            ", mirrorBitE);
  vfr_writeLine(outA, "eye distance =          ", eyeDistanceE);
  vfr_writeLine(outA, "work width =            ", workWidthE);
  vfr_writeLine(outA, "background suppression = ", backgroundSuppressionE);
  vfr_writeLine(outA, "hist equalization =     ", histEqualizationE);
  vfr_writeKey(outA, "cmpl vec data type =    ");
  outA << cmplVecDataTypeE;
  vfr_endLine(outA);
  vfr_writeLine(outA, "normalize vector =      ", normalizeVectorE);
  vfr_writeLine(outA, "vector map =            ", vectorMapE);
  return outA;
}

esm_InStream& vfr_GaborFeatureVectorCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_GaborFeatureVectorCreator>(*this, [&]() -> esm_InStream& {
    vfr_FeatureVectorCreator::read(inA);
    const int32 version = ebs_version(inA, classId(), gaborVersion, true);
    vfr_readLine(inA, "gabor param =", gaborParamE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    if (version >= 102) {
      vfr_readLine(inA, "filter bit =", filterBitE);
    }
    if (version >= 103) {
      vfr_readLine(inA, "mirror bit =", mirrorBitE);
    }
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "work width =", workWidthE);
    if (version >= 104) {
      vfr_readLine(inA, "background suppression =", backgroundSuppressionE);
    }
    vfr_readLine(inA, "hist equalization =", histEqualizationE);
    if (version >= 101) {
      vfr_readKey(inA, "cmpl vec data type =");
      inA >> cmplVecDataTypeE;
      // A binary value without a name is refused here, as an unknown name is.
      vfr_name(cmplVecDataTypeE);
    }
    vfr_readLine(inA, "normalize vector =", normalizeVectorE);
    vfr_readLine(inA, "vector map =", vectorMapE);
    return inA;
  });
}

float vfr_GaborFeatureVectorCreator::process(const eim_Image& imageA,
                                             const egp_SpatialGraph& graphA,
                                             ets_FloatVec& vecA) const {
  frameE.build(imageA, graphA, refGraphE, eyeDistanceE, workWidthE, backgroundSuppressionE,
               histEqualizationE, gaborSignature);
  cueImageE.init(frameE.workImageE, gaborParamE);
  sampledPoints(frameE.refGraphE, filterBitE, pointsE);
  cueImageE.extractCues(pointsE, jetArrE);

  const int32 jetSize = jetArrE.cueSize();
  if (mirrorBitE != -1) {
    if (!gaborParamE.parametricE) {
      throw ert_Error("%s:\nif cue mirroring is enabled, gabor param need to be compact",
                      gaborSignature);
    }
    int32 k = 0;
    for (int32 i = 0; i < frameE.refGraphE.nodeCount(); ++i) {
      const egp_SpatialNode& node = frameE.refGraphE.node(i);
      if (!vfr_hasBit(node, filterBitE)) continue;
      if (vfr_hasBit(node, mirrorBitE)) {
        mirrorJet(jetArrE.dataE.arrPtrE + static_cast<int64>(k) * jetSize, gaborParamE.levelsE,
                  gaborParamE.directionsE);
      }
      ++k;
    }
  }

  const int32 n = jetArrE.size() * jetSize;
  const ebs_AbsPhase* jets = jetArrE.dataE.arrPtrE;
  switch (cmplVecDataTypeE) {
    case vfr_ABS_ONLY:
      vecA.size(n);
      for (int32 i = 0; i < n; ++i) vecA[i] = jets[i].absE;
      break;
    case vfr_PHS_ONLY:
      vecA.size(n);
      for (int32 i = 0; i < n; ++i) vecA[i] = radians(jets[i].phaseE.valueE);
      break;
    case vfr_ABS_PHS_CONCAT:
      vecA.size(2 * n);
      for (int32 i = 0; i < n; ++i) {
        vecA[i] = jets[i].absE;
        vecA[n + i] = radians(jets[i].phaseE.valueE);
      }
      break;
    case vfr_ABS_PHS_INTERL:
      vecA.size(2 * n);
      for (int32 i = 0; i < n; ++i) {
        vecA[2 * i] = jets[i].absE;
        vecA[2 * i + 1] = radians(jets[i].phaseE.valueE);
      }
      break;
    default: {
      // vfr_name throws its own unhandled-value error for a value without a
      // name, so that message names the number.
      throw ert_Error("%s:\ninvalid vector data type '%s'", gaborSignature,
                      vfr_name(cmplVecDataTypeE));
    }
  }
  if (normalizeVectorE) vecA.normalize();
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return 1.0f;
}

// ---------------------------------------------------------------- gradient-phase creator

vfr_GradPhaseFeatureVectorCreator& vfr_GradPhaseFeatureVectorCreator::operator=(
    const vfr_GradPhaseFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  gaborParamE = creatorA.gaborParamE;
  refGraphE = creatorA.refGraphE;
  filterBitE = creatorA.filterBitE;
  mirrorBitE = creatorA.mirrorBitE;
  eyeDistanceE = creatorA.eyeDistanceE;
  workWidthE = creatorA.workWidthE;
  backgroundSuppressionE = creatorA.backgroundSuppressionE;
  histEqualizationE = creatorA.histEqualizationE;
  radiusE = creatorA.radiusE;
  displacementsE = creatorA.displacementsE;
  trianglesE = creatorA.trianglesE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

const ebs_ClassId& vfr_GradPhaseFeatureVectorCreator::classId() const {
  return vfr_classIdArr[gradPhaseIndex];
}

esm_OutStream& vfr_GradPhaseFeatureVectorCreator::write(esm_OutStream& outA) const {
  vfr_FeatureVectorCreator::write(outA);
  ebs_version(outA, classId(), gradPhaseVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "gabor param =            ", gaborParamE);
  vfr_writeLine(outA, "ref graph =              ", refGraphE);
  vfr_writeLine(outA, "filter bit =             ", filterBitE);
  vfr_writeLine(outA, "mirror bit =             ", mirrorBitE);
  vfr_writeLine(outA, "eye distance =           ", eyeDistanceE);
  vfr_writeLine(outA, "work width =             ", workWidthE);
  vfr_writeLine(outA, "background suppression = ", backgroundSuppressionE);
  vfr_writeLine(outA, "hist equalization =      ", histEqualizationE);
  vfr_writeLine(outA, "radius =                 ", radiusE);
  vfr_writeLine(outA, "displacements =          ", displacementsE);
  vfr_writeLine(outA, "triangles =              ", trianglesE);
  vfr_writeLine(outA, "vector map =             ", vectorMapE);
  return outA;
}

esm_InStream& vfr_GradPhaseFeatureVectorCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_GradPhaseFeatureVectorCreator>(*this, [&]() -> esm_InStream& {
    vfr_FeatureVectorCreator::read(inA);
    const int32 version = ebs_version(inA, classId(), gradPhaseVersion, true);
    vfr_readLine(inA, "gabor param =", gaborParamE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "filter bit =", filterBitE);
    vfr_readLine(inA, "mirror bit =", mirrorBitE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "work width =", workWidthE);
    if (version >= 102) {
      vfr_readLine(inA, "background suppression =", backgroundSuppressionE);
    }
    vfr_readLine(inA, "hist equalization =", histEqualizationE);
    vfr_readLine(inA, "radius =", radiusE);
    vfr_readLine(inA, "displacements =", displacementsE);
    if (version >= 101) {
      vfr_readLine(inA, "triangles =", trianglesE);
    }
    vfr_readLine(inA, "vector map =", vectorMapE);
    return inA;
  });
}

float vfr_GradPhaseFeatureVectorCreator::phaseDelta(uint16 fromA, uint16 toA, int32 waveA) {
  const uint16 delta =
      static_cast<uint16>(static_cast<uint32>(toA) - static_cast<uint32>(waveA) - fromA);
  return radians(delta);
}

float vfr_GradPhaseFeatureVectorCreator::process(const eim_Image& imageA,
                                                 const egp_SpatialGraph& graphA,
                                                 ets_FloatVec& vecA) const {
  frameE.build(imageA, graphA, refGraphE, eyeDistanceE, workWidthE, backgroundSuppressionE,
               histEqualizationE, gradPhaseSignature);
  const egp_SpatialGraph& ref = frameE.refGraphE;
  int32 sampled = 0;
  for (int32 i = 0; i < ref.nodeCount(); ++i) sampled += vfr_hasBit(ref.node(i), filterBitE);
  // A negative count of displacements makes no ring.
  const int32 p = displacementsE > 0 ? displacementsE : 0;
  // Kernel and displacement counts come from the record: the vector size is
  // checked before anything is sized from it.
  const int64 values = int64{trianglesE ? 2 : 1} * gaborParamE.size() * p * sampled;
  if (values > INT32_MAX) {
    throw ert_Error("%s:\n%lld values for %i nodes are too many", gradPhaseSignature,
                    static_cast<long long>(values), sampled);
  }
  vecA.size(static_cast<int32>(values));
  for (int32 i = 0; i < vecA.size(); ++i) vecA[i] = 0.0f;
  if (!gaborParamE.parametricE) {
    throw ert_Error(
        "%s:\ngabor parameters must be specified in compact form (levels, "
        "directions, ...)",
        gradPhaseSignature);
  }
  const int32 levels = gaborParamE.levelsE;
  const int32 d = gaborParamE.directionsE;
  const int32 perLevel = (trianglesE ? 2 : 1) * d * p;
  for (int32 l = 0; l < levels && p > 0; ++l) {
    const double maximum = static_cast<double>(gaborParamE.maximumE) *
                           std::pow(static_cast<double>(gaborParamE.factorE), l);
    levelParamE.init(1, d, maximum, 1.0, gaborParamE.sigmaE, gaborParamE.precisionE);
    const float k = levelParamE.maximumE;
    const float dist = static_cast<float>(twoPi / k) * radiusE;
    cueImageE.init(frameE.workImageE, levelParamE);
    int32 n = 0;
    for (int32 node = 0; node < ref.nodeCount(); ++node) {
      const egp_SpatialNode& current = ref.node(node);
      if (!vfr_hasBit(current, filterBitE)) continue;
      const bool mirrored = mirrorBitE != -1 && vfr_hasBit(current, mirrorBitE);
      pointsE.size(0);
      const ets_Float2DVec center(current.pos.x, current.pos.y);
      pointsE.append(center);
      for (int32 i = 1; i <= p; ++i) {
        const float a = static_cast<float>(static_cast<double>(i - 1) * twoPi / p);
        const float dx = std::cos(a) * dist;
        pointsE.append(
            ets_Float2DVec(center.x + (mirrored ? -dx : dx), center.y + std::sin(a) * dist));
      }
      cueImageE.extractCues(pointsE, jetArrE);
      const ebs_AbsPhase* jets = jetArrE.dataE.arrPtrE;
      const int32 jetSize = jetArrE.cueSize();
      float* out = vecA.arrPtrE + static_cast<int64>(l + n * levels) * perLevel;
      int32 pos = 0;
      // The D values of point i against point q.
      auto store = [&](int32 iA, int32 qA) {
        const float dX = pointsE[iA].x - pointsE[qA].x;
        const float dY = -(pointsE[iA].y - pointsE[qA].y);
        for (int32 j = 0; j < d; ++j) {
          const int32 src = mirrored && j >= 1 ? d - j : j;
          const ets_Float2DVec& kv = levelParamE.kArrE[src];
          const int32 wave =
              static_cast<int32>(std::lround((kv.x * dX + kv.y * dY) * 65536.0 / twoPi));
          float v = phaseDelta(jets[qA * jetSize + src].phaseE.valueE,
                               jets[iA * jetSize + src].phaseE.valueE, wave);
          if (j == 0 && mirrored) v = -v;
          out[pos++] = v;
        }
      };
      for (int32 i = 1; i <= p; ++i) {
        store(i, 0);
        if (trianglesE) store(i, i >= 2 ? i - 1 : p);
      }
      ++n;
    }
  }
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return 1.0f;
}
