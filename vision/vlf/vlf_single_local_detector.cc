/*
 * Finds one weighted mean position and scale for a patch feature in an image and lays a graph
 * there. process checks the held objects, lets the transform fill trafoImageE, then calls setScale
 * per level, which halves that image in place, resamples it into scaledImageE and rebuilds the sum
 * tables the patch reads. Halving cannot be undone, so scales are visited in rising order, and
 * halvingsE starts at 0 whenever trafoImageE is refilled. This mutable work state is shared by
 * calls of the const process, so one detector serves one call at a time. Copies and records carry
 * the settings alone.
 */
#include "vision/vlf/vlf_single_local_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 detectorIndex = 23;
constexpr int32 recordVersion = 100;
constexpr uint32 allNodes = 0xFFFFFFFFu;
// The largest side a scaled work image may have.
constexpr uint64 maxSide = 32768;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// The tests compare error texts with this string character for character, spacing included.
constexpr const char* processSignature =
    "float vlf_SingleLocalDetector::process( const eim_Image& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";

// Label and newline go to ASCII streams only; the binary branch of read expects the bare
// reference.
void writeRef(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  refA.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

// The clockwise ring of the 8 neighbours from the top-left.
constexpr int32 ringDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// Paired by index with ringDx: entry 0 is (-1, -1), entry 3 is (1, 0), entry 7 is (-1, 0).
constexpr int32 ringDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

}  // namespace

ebs_Object& vlf_SingleLocalDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_SingleLocalDetector>(objectA, cid(detectorIndex), true);
}

vde_LocalDetector& vlf_SingleLocalDetector::operator=(const vde_LocalDetector& detectorA) {
  return *this = ebs_convertible<vlf_SingleLocalDetector>(detectorA, cid(detectorIndex), true);
}

// The copy constructor, both base-class assignments and read all end here, so a new setting must
// be added to this list or it is lost in all of them. The work state is left out because process
// rebuilds it.
vlf_SingleLocalDetector& vlf_SingleLocalDetector::operator=(
    const vlf_SingleLocalDetector& detectorA) {
  if (&detectorA == this) return *this;
  imageTrafoE = detectorA.imageTrafoE;
  featureE = detectorA.featureE;
  stageBaseE = detectorA.stageBaseE;
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  scaleStepE = detectorA.scaleStepE;
  strideE = detectorA.strideE;
  denseStageDropE = detectorA.denseStageDropE;
  refGraphE = detectorA.refGraphE;
  confMapE = detectorA.confMapE;
  graphMergerE = detectorA.graphMergerE;
  return *this;
}

const ebs_ClassId& vlf_SingleLocalDetector::classId() const { return cid(detectorIndex); }

esm_OutStream& vlf_SingleLocalDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  writeRef(outA, "image trafo = ", imageTrafoE);
  writeRef(outA, "feature =     ", featureE);
  vcf_writeField(outA, "stage base =  ", stageBaseE);
  vcf_writeField(outA, "min scale =   ", minScaleE);
  vcf_writeField(outA, "max scale =   ", maxScaleE);
  vcf_writeField(outA, "scale step =  ", scaleStepE);
  vcf_writeField(outA, "stride =      ", strideE);
  vcf_writeField(outA, "dense stage drop = ", denseStageDropE);
  writeRef(outA, "ref graph =    ", refGraphE);
  // Binary records have no labels, so this order is the format: the merger stands before the
  // confidence map here and in both branches of read.
  writeRef(outA, "graph merger = ", graphMergerE);
  writeRef(outA, "conf map =     ", confMapE);
  return outA;
}

esm_InStream& vlf_SingleLocalDetector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh detector, so that a refused record leaves this one as
  // it was.
  vlf_SingleLocalDetector r;
  if (!vcf_isAscii(inA)) {
    r.imageTrafoE.read(inA);
    r.featureE.read(inA);
    inA.read(r.stageBaseE);
    inA.read(r.minScaleE);
    inA.read(r.maxScaleE);
    inA.read(r.scaleStepE);
    inA.read(r.strideE);
    inA.read(r.denseStageDropE);
    r.refGraphE.read(inA);
    r.graphMergerE.read(inA);
    r.confMapE.read(inA);
  } else {
    inA.read("image trafo =");
    r.imageTrafoE.read(inA);
    inA.read("feature =");
    r.featureE.read(inA);
    vcf_readField(inA, "stage base =", r.stageBaseE);
    vcf_readField(inA, "min scale =", r.minScaleE);
    vcf_readField(inA, "max scale =", r.maxScaleE);
    vcf_readField(inA, "scale step =", r.scaleStepE);
    vcf_readField(inA, "stride =", r.strideE);
    // An ASCII record without this line keeps the default of -1 from the fresh detector; the
    // binary form has no such option.
    if (inA.test("dense stage drop =")) inA.read(r.denseStageDropE);
    inA.read("ref graph =");
    r.refGraphE.read(inA);
    if (inA.test("graph merger =")) r.graphMergerE.read(inA);
    inA.read("conf map =");
    r.confMapE.read(inA);
  }
  *this = r;
  return inA;
}

// An odd last row or column is dropped: 5 x 4 becomes 2 x 2. scaledImageE serves as scratch space,
// so its former content is lost.
void vlf_SingleLocalDetector::halve() const {
  const int32 w = trafoImageE.width() >> 1, h = trafoImageE.height() >> 1;
  const int32 stride = trafoImageE.width();
  scaledImageE.size(w, h);
  const uint8* src = trafoImageE.pixels();
  uint8* dst = scaledImageE.pixels();
  for (int32 y = 0; y < h; ++y) {
    const uint8* top = src + static_cast<int64>(2 * y) * stride;
    const uint8* bottom = top + stride;
    for (int32 x = 0; x < w; ++x) {
      dst[static_cast<int64>(y) * w + x] = static_cast<uint8>(
          (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
    }
  }
  // Resized only now, since the loop above still reads the old pixels through src.
  trafoImageE.size(w, h);
  if (w > 0 && h > 0) {
    std::memcpy(trafoImageE.pixels(), dst, static_cast<size_t>(w) * static_cast<size_t>(h));
  }
  ++halvingsE;
}

void vlf_SingleLocalDetector::resample() const {
  // The part of the scale that halving has not yet covered: scale 3 after one halving leaves 1.5,
  // a step t of 98304.
  const float factor = scaleE * std::ldexp(1.0f, -halvingsE);
  const float step = factor * 65536.0f;
  const uint64 t = step >= 4294967295.0f ? 4294967295u : static_cast<uint64>(step);
  const uint64 sw = static_cast<uint64>(trafoImageE.width());
  const uint64 sh = static_cast<uint64>(trafoImageE.height());
  // Keeps n * t strictly below the side in 16.16, so that sample positions stay inside the source.
  // A side of 64 at t = 65536 divides exactly to 64 and is cut to 63; a side of 5 at factor 1.7
  // gives 2 and stays. A step that truncates to 0 gives an empty image instead of a division by
  // zero.
  auto targetSize = [t](uint64 sideA) -> uint64 {
    if (t == 0) return 0;
    uint64 n = (sideA << 16) / t;
    if (n * t >= (sideA << 16) && n > 0) --n;
    return n;
  };
  const uint64 w = targetSize(sw), h = targetSize(sh);
  if (w > maxSide || h > maxSide) {
    throw ert_Error("%s:\nscale %g makes a %llu x %llu work image, above 32768 per side",
                    "void vlf_SingleLocalDetector::resample() const", static_cast<double>(scaleE),
                    static_cast<unsigned long long>(w), static_cast<unsigned long long>(h));
  }
  scaledImageE.size(static_cast<int32>(w), static_cast<int32>(h));
  if (w == 0 || h == 0) return;
  rowBufE.size(static_cast<int32>(sw));
  int16* row = rowBufE.arrPtrE;
  const uint8* src = trafoImageE.pixels();
  uint8* dst = scaledImageE.pixels();
  for (uint64 r = 0; r < h; ++r) {
    const uint64 y0 = (r * t) >> 16, fy = (r * t) & 0xFFFF;
    const uint64 y1 = std::min(y0 + 1, sh - 1);
    const uint8* a = src + y0 * sw;
    const uint8* b = src + y1 * sw;
    for (uint64 x = 0; x < sw; ++x) {
      // The shift by 10 leaves 6 fraction bits, so the largest value, 255 * 64 = 16320, fits in
      // int16. The shift by 22 below removes those 6 bits and the 16 of the horizontal weight,
      // truncating.
      row[x] = static_cast<int16>(((65536 - fy) * a[x] + fy * b[x]) >> 10);
    }
    uint8* out = dst + r * w;
    for (uint64 c = 0; c < w; ++c) {
      const uint64 x0 = (c * t) >> 16, fx = (c * t) & 0xFFFF;
      const uint64 x1 = std::min(x0 + 1, sw - 1);
      out[c] = static_cast<uint8>(
          (static_cast<uint64>(row[x0]) * (65536 - fx) + static_cast<uint64>(row[x1]) * fx) >> 22);
    }
  }
}

// Halving first keeps the remaining step at 2 or less, so the two neighbours read per axis leave
// no source pixel between samples unread. For sigma 3 one halving is enough, as 3 is not above 4.
void vlf_SingleLocalDetector::setScale(float sigmaA) const {
  while (sigmaA > std::ldexp(1.0f, halvingsE + 1)) halve();
  scaleE = sigmaA;
  resample();
  vlf_computeIntegralImages(scaledImageE, sumImageE, sqSumImageE);
}

float vlf_SingleLocalDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                       egp_SpatialGraph& outGraphA) const {
  // The cast gives null for an empty reference as well as for a wrong type, so one test covers
  // both. The optional map and merger below are tested for emptiness first.
  const vde_ImageTrafo* trafo = dynamic_cast<const vde_ImageTrafo*>(imageTrafoE.objectPtr.get());
  if (trafo == nullptr) throw ert_Error("%s:\nmissing or invalid image trafo", processSignature);
  const vlf_Feature* feature = dynamic_cast<const vlf_Feature*>(featureE.objectPtr.get());
  if (feature == nullptr) throw ert_Error("%s:\nmissing or invalid feature", processSignature);
  const ets_ScalarOperator* confMap = nullptr;
  if (!confMapE.isEmpty()) {
    confMap = dynamic_cast<const ets_ScalarOperator*>(confMapE.objectPtr.get());
    if (confMap == nullptr) throw ert_Error("%s:\ninvalid confidence map", processSignature);
  }
  const egp_Graph* refGraph = dynamic_cast<const egp_Graph*>(refGraphE.objectPtr.get());
  if (refGraph == nullptr)
    throw ert_Error("%s:\nrefGraphE missing or no egp_Graph", processSignature);
  egp_GraphMerger* merger = nullptr;
  if (!graphMergerE.isEmpty()) {
    merger = dynamic_cast<egp_GraphMerger*>(graphMergerE.objectPtr.get());
    if (merger == nullptr)
      throw ert_Error("%s:\ngraphMergerE is no egp_GraphMerger", processSignature);
  }
  // Without a scan the stride, step and minimum are not checked, and the graph is placed at scale
  // 1 with confidence 0.
  const bool scans = minScaleE < maxScaleE;
  // Otherwise the scan would not advance.
  if (scans && strideE < 1)
    throw ert_Error("%s:\nstrideE (%i) is below 1", processSignature, strideE);
  // Written as a negated comparison so that NaN is refused too. A step of 1 or less would never
  // reach maxScaleE.
  if (scans && !(scaleStepE > 1.0f)) {
    throw ert_Error("%s:\nscaleStepE (%g) is not above 1", processSignature,
                    static_cast<double>(scaleStepE));
  }
  if (scans && !(minScaleE > 0.0f)) {
    throw ert_Error("%s:\nminScaleE (%g) is not above 0", processSignature,
                    static_cast<double>(minScaleE));
  }

  // A negative patch would be scanned past the image's right and lower edges.
  const int32 pw = feature->patchWidth(), ph = feature->patchHeight();
  if (pw < 0 || ph < 0)
    throw ert_Error("%s:\nfeature patch %i x %i is negative", processSignature, pw, ph);

  egp_SpatialGraph trafoGraph;
  trafo->process(imageA, inGraphA, trafoImageE, trafoGraph);
  // Leads from the transformed image back to the input image: eyes 30 apart there and 40 apart in
  // the input give a factor of 4/3.
  const ets_Float2DAlt a = egp_alt2D(trafoGraph, inGraphA, ets_RIGID, egp_EVERY_NODE);
  scaleE = 1.0f;
  halvingsE = 0;

  const int32 k = feature->activeStages();
  // Half a stride is both the first position and the margin at the far edges. Stride 2 gives 1,
  // just the room the neighbour ring needs; stride 1 gives 0.
  const int32 s = strideE, h = strideE >> 1;
  double d = 0, l = 0, px = 0, py = 0;
  int64 n = 0;
  vlf_Patch patch;
  vlf_Opinion opinion;
  for (float sigma = minScaleE; sigma < maxScaleE; sigma *= scaleStepE) {
    setScale(sigma);
    // The last positions, in 64 bits: a patch and a half stride near the
    // int32 range leave none.
    const int64 lastY = int64{scaledImageE.height()} - ph - h;
    // Inclusive: a width of 63 with a patch of 9 and no margin ends at 54, which makes 55
    // positions.
    const int64 lastX = int64{scaledImageE.width()} - pw - h;
    patch.init(scaledImageE, sumImageE, sqSumImageE, pw, ph);
    double levelWeight = 0, levelX = 0, levelY = 0;
    auto evaluateAt = [&](int32 xA, int32 yA) {
      patch.moveTo(xA, yA);
      opinion.reset();
      feature->evaluate(patch, opinion);
      const int32 drop = k - static_cast<int32>(opinion.stageE);
      // Each active stage not passed multiplies the weight by stageBaseE: at 0.25, two missing
      // stages leave 1/16. At 0 only patches with no missing stage count, since pow(0, 0) is 1.
      const double weight = opinion.confidenceE * std::pow(static_cast<double>(stageBaseE), drop);
      levelWeight += weight;
      // The patch centre taken back to scale 1: x = 20 with a patch of 9 at sigma 2 gives 24.5 * 2
      // = 49.
      levelX += weight * (xA + pw * 0.5) * sigma;
      levelY += weight * (yA + ph * 0.5) * sigma;
      // Ring patches count as well, and one reached from two scan positions counts twice, in the
      // weights and here alike.
      ++n;
      return drop;
    };
    for (int64 y = h; y <= lastY; y += s) {
      for (int64 x = h; x <= lastX; x += s) {
        // Every scanned position lies inside the scaled image, below 32768.
        const int32 px32 = static_cast<int32>(x), py32 = static_cast<int32>(y);
        const int32 drop = evaluateAt(px32, py32);
        if (h <= 0 || drop > denseStageDropE) continue;
        for (int32 i = 0; i < 8; ++i) evaluateAt(px32 + ringDx[i], py32 + ringDy[i]);
      }
    }
    d += levelWeight;
    px += levelX;
    py += levelY;
    // Averaging logarithms gives the geometric mean: equal weights at scales 1 and 2 yield about
    // 1.414.
    l += std::log(static_cast<double>(sigma)) * levelWeight;
  }

  // With nothing scanned the sums are 0, so this 1 leads to exp(0) = 1 as the scale and 0 as the
  // mean position.
  const double q = d > 0 ? 1 / d : 1;
  const float scale = static_cast<float>(std::exp(l * q));
  egp_SpatialGraph placed = dynamic_cast<const egp_SpatialGraph*>(refGraph) != nullptr
                                ? egp_SpatialGraph(dynamic_cast<const egp_SpatialGraph&>(*refGraph))
                                : egp_SpatialGraph(*refGraph);
  // Every node is placed, a node in no group included, and keeps its group
  // field.
  const egp_SpatialGraph unplaced(placed);
  egp_selectEveryNode(placed);
  placed.scale(ets_Float3DVec(0, 0, 0), allNodes, scale);
  // Must follow the scaling, as it subtracts the scaled half patch. With patch 9, scale 2 and mean
  // 49 the shift is 40, and a reference point at 4.5 lands on 9 + 40 = 49.
  placed.translate(ets_Float3DVec(static_cast<float>(px * q) - scale * pw * 0.5f,
                                  static_cast<float>(py * q) - scale * ph * 0.5f, 0),
                   allNodes);
  for (int32 i = 0; i < placed.nodeCount(); ++i) {
    ets_Float3DVec& pos = placed.node(i).pos;
    const ets_Float2DVec xy = a.map(ets_Float2DVec(pos.x, pos.y));
    pos.x = xy.x;
    pos.y = xy.y;
  }
  // Puts back the group fields that the selection above changed, before the merger or the caller
  // sees the graph.
  egp_copyGroups(unplaced, placed);
  if (merger != nullptr) {
    egp_SpatialGraph merged;
    merger->merge(inGraphA, placed, merged);
    outGraphA = merged;
  } else {
    outGraphA = placed;
  }
  float confidence = static_cast<float>(n > 0 ? d / static_cast<double>(n) : d);
  if (confMap != nullptr) confidence = confMap->map(confidence);
  return confidence;
}
