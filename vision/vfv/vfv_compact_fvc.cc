/*
 * Turns a face image and its landmark graph into one vector of weighted Gabor jets. process() fits
 * the normalised reference to the landmarks, derives a pixel box from the cues' positions and
 * radii, and has cutOut() fill cutImageE and move a copy of the landmarks into the cut's
 * coordinates. The fit is then repeated there, so that sampling works wholly in cut pixels. The
 * steps hand their results on through the mutable work members, so their order matters.
 */
#include "vision/vfv/vfv_compact_fvc.h"

#include <algorithm>
#include <cmath>

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfv/vfv_library.h"

namespace {

// Row of this class in vfv_classIdArr; a row inserted before it there must move this index too.
constexpr int32 compactFvcIndex = 6;
constexpr int32 recordVersion = 101;
constexpr uint32 allGroups = 0xFFFFFFFFu;
constexpr float floatMax = 3.4028235e38f;
// The widest cut-out the warps and images of the library take; a model or
// landmark graph asking for more is refused instead of allocated.
constexpr int32 maxBoxSide = 32768;

constexpr const char* processSignature =
    "float vfv_CompactFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";

}  // namespace

// The copy constructor comes through here as well, so a new stored field has to be added here
// besides write() and read(). Work members can be left out because process() rebuilds them.
vfv_CompactFvc& vfv_CompactFvc::operator=(const vfv_CompactFvc& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  scaleMarginE = creatorA.scaleMarginE;
  cueModelE = creatorA.cueModelE;
  symmetricE = creatorA.symmetricE;
  histEqualizationE = creatorA.histEqualizationE;
  maxDepthAngleE = creatorA.maxDepthAngleE;
  weightInfluenceE = creatorA.weightInfluenceE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

const ebs_ClassId& vfv_CompactFvc::classId() const { return vfv_classIdArr[compactFvcIndex]; }

esm_OutStream& vfv_CompactFvc::write(esm_OutStream& outA) const {
  vfv_CueModelFvc::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "ref graph =         ", refGraphE);
  vfr_writeLine(outA, "eye distance =      ", eyeDistanceE);
  vfr_writeLine(outA, "scale margin =      ", scaleMarginE);
  vfr_writeLine(outA, "cue model =         ", cueModelE);
  vfr_writeLine(outA, "symmetric =         ", symmetricE);
  vfr_writeLine(outA, "hist equalization = ", histEqualizationE);
  vfr_writeLine(outA, "max depth angle =   ", maxDepthAngleE);
  vfr_writeLine(outA, "weight influence =  ", weightInfluenceE);
  vfr_writeLine(outA, "vector map =        ", vectorMapE);
  return outA;
}

// Takes the lines in the order write() puts them out; the two must change together.
esm_InStream& vfv_CompactFvc::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfv_CompactFvc>(*this, [&]() -> esm_InStream& {
    vfv_CueModelFvc::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "scale margin =", scaleMarginE);
    vfr_readLine(inA, "cue model =", cueModelE);
    vfr_readLine(inA, "symmetric =", symmetricE);
    vfr_readLine(inA, "hist equalization =", histEqualizationE);
    vfr_readLine(inA, "max depth angle =", maxDepthAngleE);
    // A version 100 record has no such line, so the member keeps the value it had.
    if (version >= 101) vfr_readLine(inA, "weight influence =", weightInfluenceE);
    vfr_readLine(inA, "vector map =", vectorMapE);
    return inA;
  });
}

int32 vfv_CompactFvc::cueBlockSize(int32 indexA) const {
  const vfv_CueModel& model =
      checkedCueModel(cueModelE, "int32 vfv_CompactFvc::cueBlockSize( int32 indexA ) const");
  // Saturated like the cue sizes themselves.
  const int64 size = static_cast<int64>(model.cueSize(indexA)) * (symmetricE ? 2 : 1);
  return static_cast<int32>(std::min<int64>(size, 2147483647));
}

int32 vfv_CompactFvc::downsamplingFactor(float scaleA, float scaleMarginA) {
  return ert_roundSat<int32>(std::max(scaleA - scaleMarginA, 1.0f));
}

void vfv_CompactFvc::cutOut(const eim_ByteImage& imageA, const ets_IntRect& boxA, int32 factorA,
                            egp_SpatialGraph& graphA) const {
  if (factorA == 1) {
    // The section copy repeats the image's edge pixels where the box
    // reaches beyond it.
    cutImageE.copy(imageA, boxA);
    graphA.translateXY(
        ets_Float2DVec(static_cast<float>(-boxA.vecMin.x), static_cast<float>(-boxA.vecMin.y)),
        allGroups);
    return;
  }
  // Block means need real pixels, so here the box is clipped instead of padded, and blocks start
  // at the clipped corner.
  const int32 x0 = std::max(boxA.vecMin.x, 0);
  const int32 y0 = std::max(boxA.vecMin.y, 0);
  const int32 x1 = std::min(boxA.vecMax.x, imageA.width());
  const int32 y1 = std::min(boxA.vecMax.y, imageA.height());
  // Integer division drops an incomplete last block: 100 pixels at factor 3 give 33 blocks and
  // leave one column out.
  const int32 width = std::max(x1 - x0, 0) / factorA;
  const int32 height = std::max(y1 - y0, 0) / factorA;
  cutImageE.size(width, height);
  const float scale = 1.0f / static_cast<float>(static_cast<int64>(factorA) * factorA);
  // Each block row is first summed down its columns, then every factorA neighbouring sums are
  // joined into one output pixel.
  colSumE.size(width * factorA);
  for (int32 y = 0; y < height; ++y) {
    for (int32 c = 0; c < colSumE.size(); ++c) colSumE[c] = 0;
    for (int32 j = 0; j < factorA; ++j) {
      const uint8* row = &imageA.pixel(x0, y0 + factorA * y + j);
      for (int32 c = 0; c < colSumE.size(); ++c) colSumE[c] += row[c];
    }
    for (int32 x = 0; x < width; ++x) {
      // Wider than int32 for huge factors; equal to the int32 sum otherwise.
      int64 sum = 0;
      for (int32 i = 0; i < factorA; ++i) sum += colSumE[factorA * x + i];
      cutImageE.pixel(x, y) = static_cast<uint8>(
          std::min<int64>(ert_roundSat<int64>(static_cast<float>(sum) * scale), 255));
    }
  }
  // The offset is in full-size pixels, so it must come off before the scaling: x = 70 with x0 = 10
  // and factor 3 lands at 20.
  graphA.translate(ets_Float3DVec(static_cast<float>(-x0), static_cast<float>(-y0), 0.0f),
                   allGroups);
  graphA.scale(ets_Float3DVec(0.0f, 0.0f, 0.0f), allGroups, 1.0f / static_cast<float>(factorA));
}

float vfv_CompactFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                              ets_FloatVec& vecA) const {
  vfr_checkByteImage(imageA, processSignature);
  const vfv_CueModel& cueModel = checkedCueModel(cueModelE, processSignature);
  const eim_ByteImage& image = dynamic_cast<const eim_ByteImage&>(imageA);
  gaborE.init();
  vfv_SymCueModel symModel;
  // Hands over the pointer itself, so the mirrored view works on the held cue model.
  symModel.baseModelE.objectPtr = cueModelE.objectPtr;
  const vfv_CueModel& model = symmetricE ? static_cast<const vfv_CueModel&>(symModel) : cueModel;
  const int32 n = model.size();

  // Rebuilt on every call, since the transform further down overwrites workGraphE.
  normalizeReference(vfr_refGraph(refGraphE, processSignature), eyeDistanceE, processSignature,
                     workGraphE);
  const ets_Float3DAlt alt = egp_rigidAlt(workGraphE, graphA, egp_EVERY_NODE);
  const ets_Float2DMat block(alt.mat(0, 0), alt.mat(0, 1), alt.mat(1, 0), alt.mat(1, 1));
  // The determinant of a plane rotation scaled by s is s squared, so 9 gives scale 3. The floor of
  // 0.01 keeps the scale at 0.1 or more, even for a zero or negative determinant.
  const float scale = std::sqrt(std::max(block.det(), 0.01f));

  // Without cues the vector stays empty but still passes through the vector map.
  vecA.size(0);
  if (n > 0) {
    // The box every cue's coarsest kernel window reaches.
    float minX = floatMax, minY = floatMax, maxX = -floatMax, maxY = -floatMax;
    for (int32 i = 0; i < n; ++i) {
      model.cueInfo(i, infoE);
      const float r = infoE.effRadius() * scale;
      const ets_Float3DVec q = alt.map(infoE.positionE);
      minX = std::min(minX, q.x - r);
      minY = std::min(minY, q.y - r);
      maxX = std::max(maxX, q.x + r);
      maxY = std::max(maxY, q.y + r);
    }
    // Rounding outwards keeps whole kernel windows inside: 10.2 to 19.4 becomes 10 to 20.
    const ets_IntRect box(
        ert_roundSat<int32>(std::floor(minX)), ert_roundSat<int32>(std::floor(minY)),
        ert_roundSat<int32>(std::ceil(maxX)), ert_roundSat<int32>(std::ceil(maxY)));
    const int32 factor = downsamplingFactor(scale, scaleMarginE);
    // Saturated corners can lie further apart than an int32 can hold.
    const int64 boxWidth = static_cast<int64>(box.vecMax.x) - box.vecMin.x;
    const int64 boxHeight = static_cast<int64>(box.vecMax.y) - box.vecMin.y;
    // Only factor 1 allocates the box at its full size; larger factors clip it to the image first.
    if (factor == 1 && !(boxWidth <= maxBoxSide && boxHeight <= maxBoxSide)) {
      throw ert_Error("%s:\ncue box too large", processSignature);
    }
    cutGraphE = graphA;
    egp_selectEveryNode(cutGraphE);
    cutOut(image, box, factor, cutGraphE);

    // This fit must precede the transform, while workGraphE is still in reference coordinates. Its
    // scale is what the downsampling left over: a face of scale 3 cut with factor 3 has about 1
    // here.
    const ets_Float3DAlt cutAlt = egp_rigidAlt(workGraphE, cutGraphE, egp_EVERY_NODE);
    workGraphE.transformInPlace(cutAlt, allGroups);
    egp_rbfMap2D(workGraphE, cutGraphE, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE,
                 egp_EVERY_NODE);
    // Runs on the cut alone, so pixels outside it have no influence on the histogram.
    if (histEqualizationE) histEqE.equalize(cutImageE, cutImageE);

    const float cosMax = static_cast<float>(std::cos(maxDepthAngleE * M_PI / 180.0));
    vecA.size(model.vecSize());
    int32 pos = 0;
    for (int32 i = 0; i < n; ++i) {
      model.cueInfo(i, infoE);
      infoE.getAbsGaborJet(cutImageE, gaborE, jetE, cutAlt, rbfMapE);
      double q = 0;
      for (int32 j = 0; j < jetE.size(); ++j) q += static_cast<double>(jetE[j]) * jetE[j];
      // An all-zero jet stays zero instead of being divided by zero.
      if (q > 0) jetE *= static_cast<float>(1 / std::sqrt(q));
      const float nz = cutAlt.mat.map(infoE.surfaceE).normalized().z;
      // A surface facing the camera has nz = -1. The weight is the excess over the limit's cosine,
      // so at a limit of 60 degrees even a frontal cue gets only 1 - 0.5 = 0.5.
      const float w = std::max(-nz - cosMax, 0.0f);
      // Blends between no weighting (influence 0) and full weighting (1): w = 0.5 at influence 0.5
      // gives 0.5 + 0.25 = 0.75.
      jetE *= (1 - weightInfluenceE) + w * weightInfluenceE;
      // Bounds the copy by the space left, so a jet longer than vecSize() foresaw cannot write
      // past the end.
      const int32 count = std::min(jetE.size(), vecA.size() - pos);
      std::copy(jetE.arrPtrE, jetE.arrPtrE + count, vecA.arrPtrE + pos);
      pos += count;
    }
  }
  vfr_applyVectorMap(vectorMapE, vecA, mapVecE);
  return 1.0f;
}
