/*
 * Turns a face image and its landmark graph into a template of one spectral vector per graph node,
 * stored on the carrier as the main visual cue. inProcess drives the run: optional landmarking,
 * two quality gates, the work image, the choice of nodes, then nodeVector for each chosen node,
 * the weights and storeTemplate. Vectors and weights are indexed by slot, while per-node
 * parameters and maps are indexed by the original node, and the order array translates between
 * them. The const methods fill shared working members such as frameE, patchE, mapVecE and vecArrE,
 * so one converter must not process two images at once.
 */
#include "vision/vfh/vfh_converter.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_sort.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfh/vfh_bit_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_siv_cue.h"

namespace {

constexpr int32 converterIndex = 1;
constexpr int32 recordVersion = 108;
constexpr float twoPi = 6.2831855f;
constexpr double pi = 3.14159265358979323846264338327950288;
constexpr const char* inProcessSignature = "void vfh_Converter::inProcess() const";

// A per-node parameter: the default without a reference, one value for all
// nodes, or one value per node.
float nodeParameter(const ebs_ObjectRef& refA, int32 indexA, float defaultA, const char* signatureA,
                    const char* fieldA) {
  // An empty reference is a valid setting and means the default; a reference to any class other
  // than the two below throws.
  if (refA.isEmpty()) return defaultA;
  const ebs_Object& object = *refA.objectPtr;
  if (const auto* value = dynamic_cast<const ebs_FloatObj*>(&object)) return value->valueE;
  if (const auto* values = dynamic_cast<const ebs_FloatArr*>(&object)) {
    // A table shorter than the patch group would be read past its end.
    if (indexA < 0 || indexA >= values->size()) {
      throw ert_Error("%s: %s has no value for node %i (size %i)", signatureA, fieldA, indexA,
                      values->size());
    }
    return (*values)[indexA];
  }
  throw ert_Error("%s: %s is invalid", signatureA, fieldA);
}

// Casts a configured object to a vector map and names the offending field in the error, as the two
// callers in nodeVector differ only in that.
const ets_VectorMap& vectorMap(const ebs_Object& objectA, const char* whatA) {
  const auto* map = dynamic_cast<const ets_VectorMap*>(&objectA);
  if (map == nullptr) {
    throw ert_Error("%s:\n%s holds '%s', not a vector map", inProcessSignature, whatA,
                    objectA.classId().name);
  }
  return *map;
}

void subtractMean(ets_FloatVec& vecA) {
  const int32 n = vecA.size();
  if (n == 0) return;
  // Summed in double, so that the rounding of many float additions does not shift the mean.
  double sum = 0;
  for (int32 i = 0; i < n; ++i) sum += vecA[i];
  const float mean = static_cast<float>(sum / n);
  for (int32 i = 0; i < n; ++i) vecA[i] -= mean;
}

double length(const ets_FloatVec& vecA) {
  double sum = 0;
  for (int32 i = 0; i < vecA.size(); ++i) sum += static_cast<double>(vecA[i]) * vecA[i];
  return std::sqrt(sum);
}

}  // namespace

// ---------------------------------------------------------------- assignment and record

ebs_Object& vfh_Converter::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vfh_Converter>(objectA, classId(), true);
}

vfh_Converter& vfh_Converter::operator=(const vfh_Converter& converterA) {
  if (&converterA == this) return *this;
  // The base part and the settings are copied, but not the working members such as frameE, patchE
  // and vecArrE, which inProcess fills anew for each image.
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  lmRefE = converterA.lmRefE;
  refGraphE = converterA.refGraphE;
  eyeDistanceE = converterA.eyeDistanceE;
  patchWidthE = converterA.patchWidthE;
  patchBitE = converterA.patchBitE;
  warpImageE = converterA.warpImageE;
  fMinE = converterA.fMinE;
  fMaxE = converterA.fMaxE;
  uniMapE = converterA.uniMapE;
  vecMapArrE = converterA.vecMapArrE;
  eerE = converterA.eerE;
  thrE = converterA.thrE;
  regionAnalyzerE = converterA.regionAnalyzerE;
  subDimE = converterA.subDimE;
  cueVectorsE = converterA.cueVectorsE;
  zeroAvgE = converterA.zeroAvgE;
  normalizeE = converterA.normalizeE;
  cueBitsE = converterA.cueBitsE;
  cueFormatIdE = converterA.cueFormatIdE;
  fermiCenterE = converterA.fermiCenterE;
  fermiFactorE = converterA.fermiFactorE;
  minEyeDistanceE = converterA.minEyeDistanceE;
  minConfidenceE = converterA.minConfidenceE;
  createBitVecArrCueE = converterA.createBitVecArrCueE;
  return *this;
}

const ebs_ClassId& vfh_Converter::classId() const { return vfh_classIdArr[converterIndex]; }

esm_OutStream& vfh_Converter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  // The version header tells read which fields follow. A new field needs a higher recordVersion, a
  // default in read and a version test at the same position as its line here.
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "lm ref =          ", lmRefE);
  vfr_writeLine(outA, "ref graph =       ", refGraphE);
  vfr_writeLine(outA, "eye distance =    ", eyeDistanceE);
  vfr_writeLine(outA, "patch width =     ", patchWidthE);
  vfr_writeLine(outA, "patch bit =       ", patchBitE);
  vfr_writeLine(outA, "warp image =      ", warpImageE);
  vfr_writeLine(outA, "f min =           ", fMinE);
  vfr_writeLine(outA, "f max =           ", fMaxE);
  vfr_writeLine(outA, "uni map =         ", uniMapE);
  vfr_writeLine(outA, "vector map arr =  ", vecMapArrE);
  vfr_writeLine(outA, "eer =             ", eerE);
  vfr_writeLine(outA, "thr =             ", thrE);
  vfr_writeLine(outA, "region analyzer = ", regionAnalyzerE);
  vfr_writeLine(outA, "sub dim =         ", subDimE);
  vfr_writeLine(outA, "cue vectors =     ", cueVectorsE);
  vfr_writeLine(outA, "zero avg =        ", zeroAvgE);
  vfr_writeLine(outA, "normalize =       ", normalizeE);
  vfr_writeLine(outA, "cue bits =        ", cueBitsE);
  vfr_writeLine(outA, "cue format id =   ", cueFormatIdE);
  vfr_writeLine(outA, "fermi center =    ", fermiCenterE);
  vfr_writeLine(outA, "fermi factor =    ", fermiFactorE);
  vfr_writeLine(outA, "min eye distance = ", minEyeDistanceE);
  vfr_writeLine(outA, "min confidence =         ", minConfidenceE);
  vfr_writeLine(outA, "create bit vec arr cue = ", createBitVecArrCueE);
  return outA;
}

esm_InStream& vfh_Converter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_Converter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 v = ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "lm ref =", lmRefE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "eye distance =", eyeDistanceE);
    vfr_readLine(inA, "patch width =", patchWidthE);
    vfr_readLine(inA, "patch bit =", patchBitE);
    // Fields an older record lacks take their defaults.
    warpImageE = true;
    uniMapE = ebs_ObjectRef();
    regionAnalyzerE = ebs_ObjectRef();
    subDimE = -1;
    cueVectorsE = -1;
    zeroAvgE = false;
    normalizeE = true;
    fermiCenterE = 0.5f;
    fermiFactorE = 4.0f;
    minEyeDistanceE = -1.0f;
    minConfidenceE = -1.0f;
    createBitVecArrCueE = false;
    // The fields stand in write's order, not in the order of their versions, so the tests are
    // interleaved with the unconditional reads. A record of version 104, for example, has the sub
    // dim and fermi lines but no region analyzer, cue vectors or min eye distance line.
    if (v >= 101) vfr_readLine(inA, "warp image =", warpImageE);
    vfr_readLine(inA, "f min =", fMinE);
    vfr_readLine(inA, "f max =", fMaxE);
    if (v >= 102) vfr_readLine(inA, "uni map =", uniMapE);
    vfr_readLine(inA, "vector map arr =", vecMapArrE);
    vfr_readLine(inA, "eer =", eerE);
    vfr_readLine(inA, "thr =", thrE);
    if (v >= 105) vfr_readLine(inA, "region analyzer =", regionAnalyzerE);
    if (v >= 104) vfr_readLine(inA, "sub dim =", subDimE);
    if (v >= 107) vfr_readLine(inA, "cue vectors =", cueVectorsE);
    if (v >= 103) {
      vfr_readLine(inA, "zero avg =", zeroAvgE);
      vfr_readLine(inA, "normalize =", normalizeE);
    }
    vfr_readLine(inA, "cue bits =", cueBitsE);
    vfr_readLine(inA, "cue format id =", cueFormatIdE);
    if (v >= 104) {
      vfr_readLine(inA, "fermi center =", fermiCenterE);
      vfr_readLine(inA, "fermi factor =", fermiFactorE);
    }
    if (v >= 106) vfr_readLine(inA, "min eye distance =", minEyeDistanceE);
    if (v >= 108) {
      vfr_readLine(inA, "min confidence =", minConfidenceE);
      vfr_readLine(inA, "create bit vec arr cue =", createBitVecArrCueE);
    }
    return inA;
  });
}

// ---------------------------------------------------------------- per-node parameters

float vfh_Converter::fMin(int32 indexA) const {
  return nodeParameter(fMinE, indexA, 0.0f, "float vfh_Converter::fMin( int32 indexA ) const",
                       "fMinE");
}

float vfh_Converter::fMax(int32 indexA) const {
  // The default takes in the whole patch: the farthest coefficient, at the corner, has f = pi *
  // sqrt(2), about 4.44, which is below 2 pi.
  return nodeParameter(fMaxE, indexA, twoPi, "float vfh_Converter::fMax( int32 indexA ) const",
                       "fMaxE");
}

float vfh_Converter::thr(int32 indexA) const {
  return nodeParameter(thrE, indexA, 0.0f, "float vfh_Converter::thr( int32 indexA ) const",
                       "thrE");
}

float vfh_Converter::eer(int32 indexA) const {
  // The default rate 0 makes inProcess give the node the raw weight 1, so without any rates all
  // chosen nodes weigh the same.
  return nodeParameter(eerE, indexA, 0.0f, "float vfh_Converter::eer( int32 indexA ) const",
                       "eerE");
}

// ---------------------------------------------------------------- conversion

void vfh_Converter::nodeVector(const ets_Float2DVec& pointA, int32 indexA,
                               ets_FloatVec& vecA) const {
  // Builds the vector of one node from the spectrum of the patch around it. indexA is the node's
  // index in the graph, not its slot in the template, because the frequency band and the node's
  // map are looked up by it. frameE must have been built and fftE given its width beforehand.
  const int32 p = patchWidthE;
  const int32 h = p / 2;
  // A node far outside the work image cuts a patch of its edge pixels; the
  // bound keeps the corners within int32.
  constexpr int32 far = 1 << 24;
  const int32 cx = std::clamp(ert_roundSat<int32>(pointA.x), -far, far);
  const int32 cy = std::clamp(ert_roundSat<int32>(pointA.y), -far, far);
  // Pixels beyond the work image repeat its edge.
  patchE.copy(frameE.workImageE, ets_IntRect(cx - h, cy - h, cx + h, cy + h));
  // The deviation is normalized on the patch as the circle step leaves it, so the two calls cannot
  // be swapped without changing the vector.
  vfr_softCircleToMean(patchE);
  vfr_normalizeMeanDeviation(patchE);
  spectrumE.size(p, p);
  fftE.forwardTrafo(patchE, spectrumE);

  const float lower = fMin(indexA);
  const float upper = fMax(indexA);
  const float* spectrum = spectrumE.pixels();
  // The vector is a reused slot of vecArrE and the loop appends, so values from an earlier image
  // have to go first.
  vecA.size(0);
  // Only the rows above the centre row are scanned, p * p / 2 coefficients at most, or 128 for p =
  // 16. The centre (h, h), where d would be 0, is not among them.
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < p; ++x) {
      const float dx = static_cast<float>(h - x);
      const float dy = static_cast<float>(h - y);
      const float d = std::sqrt(dx * dx + dy * dy);
      // The distance from the centre becomes an angular frequency: for p = 16, d = 1 gives pi / 8
      // and d = 8 gives pi.
      const float f = static_cast<float>(pi * d / h);
      // The band is half open, so a frequency equal to fMax is left out. Each coefficient is
      // weighted by its distance d, which raises the higher frequencies. The band decides how many
      // values are kept, so nodes with different bands can have vectors of different lengths.
      if (lower <= f && f < upper) vecA.appendDoubling(spectrum[y * p + x] * d);
    }
  }
  if (zeroAvgE) subtractMean(vecA);
  if (normalizeE) vecA.normalize();

  if (!uniMapE.isEmpty()) {
    // The map writes into mapVecE rather than vecA, so its input is not overwritten while it is
    // being read.
    vectorMap(*uniMapE.objectPtr, "uniMapE").map(vecA, mapVecE);
    vecA = mapVecE;
  }
  if (!vecMapArrE.isEmpty()) {
    const auto* maps = dynamic_cast<const ebs_ObjectCollection*>(vecMapArrE.objectPtr.get());
    // The collection needs an entry for every node that is chosen; nodes dropped by cueVectorsE
    // are not looked up.
    if (maps == nullptr || indexA >= maps->size()) {
      throw ert_Error("%s:\nvecMapArrE holds no vector map for node %i", inProcessSignature,
                      indexA);
    }
    vectorMap(maps->elementObject(indexA), "vecMapArrE").map(vecA, mapVecE);
    vecA = mapVecE;
  }
  // Only a subDimE from 0 to below the current size cuts the vector: with 128 values, 40 leaves
  // 40, while 200 or -1 leaves all 128.
  if (subDimE != -1 && subDimE >= 0 && subDimE < vecA.size()) vecA.size(subDimE, true);
  // The maps and the cut can change the length, so the earlier normalization no longer holds here.
  if (normalizeE) vecA.normalize();
}

void vfh_Converter::storeTemplate(const ebs_IntArr& orderA, const ebs_FloatArr& weightsA) const {
  vfr_SivCue cue;
  cue.idE = cueFormatIdE;
  for (int32 j = 0; j < vecArrE.size(); ++j) {
    const ets_FloatVec& vec = vecArrE[j];
    // The bit count selects the storage: 32 keeps the float vector, 1 makes a bit cue, and any
    // other count goes to the compact vector.
    if (cueBitsE == 32) {
      cue.vecArrE.push() = vec;
    } else if (cueBitsE == 1) {
      cue.vecArrE.push() = vfh_BitCue(vec);
    } else {
      cue.vecArrE.push() = ets_CompactVec(vec, cueBitsE);
    }
    // The threshold belongs to the node, hence the lookup through orderA, whereas weightsA already
    // follows the slots.
    cue.thrArrE.append(thr(orderA[j]));
  }
  cue.wgtArrE = weightsA;
  cue.fermiCenterE = fermiCenterE;
  cue.fermiFactorE = fermiFactorE;

  epi_CommonDCR& carrier = dcr();
  evc_IdCue idCue;
  idCue.idE = carrier.imageID();
  // The bit vector form is built from the finished cue, so the thresholds, weights and fermi
  // values have to be set before this point.
  if (createBitVecArrCueE) {
    idCue.cueCollectionRefE = vfh_BitVecArrCue(cue);
  } else {
    idCue.cueCollectionRefE = cue;
  }
  carrier.put(epi_MAIN_VISUAL_CUE, idCue);
}

void vfh_Converter::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (!lmRefE.isEmpty()) {
    const auto* landmarker = dynamic_cast<const epi_Module*>(lmRefE.objectPtr.get());
    if (landmarker == nullptr) {
      throw ert_Error("%s:\nlmRefE holds '%s', not a module", inProcessSignature,
                      lmRefE.objectPtr->classId().name);
    }
    // The landmarker works on the same carrier, so it has to finish before the confidence, graph
    // and image are read from it below.
    landmarker->in(carrier);
    landmarker->out(carrier);
  }

  // A value of -1 switches the gate off, and a confidence equal to the minimum passes. A refused
  // image is not an error: the cue is removed, so that one left on the carrier from before cannot
  // be taken for this image's.
  if (minConfidenceE != -1.0f && carrier.confidence() < minConfidenceE) {
    carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
    return;
  }
  if (minEyeDistanceE != -1.0f &&
      vfr_eyeDistance(carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH)) < minEyeDistanceE) {
    carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
    return;
  }

  const eim_Image& image = carrier.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graph = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // The cast yields null both for an empty reference and for an object of another class, so one
  // test covers the two.
  const auto* refGraph = dynamic_cast<const egp_SpatialGraph*>(refGraphE.objectPtr.get());
  if (refGraph == nullptr) {
    throw ert_Error("%s:\nreference graph has no eye nodes", inProcessSignature);
  }
  // The transform refuses a patch width that is no power of two before any
  // image is sized from it.
  fftE.width(patchWidthE);
  frameE.build(image, graph, *refGraph, eyeDistanceE, patchWidthE, patchBitE, warpImageE,
               inProcessSignature);

  const int32 n = frameE.pointsE.size();
  ebs_IntArr order;
  order.size(n);
  for (int32 i = 0; i < n; ++i) order[i] = i;
  int32 k = n;
  // Selection applies only when fewer vectors are wanted than there are nodes; otherwise all nodes
  // stay in graph order. Any negative count other than -1 leaves no vector at all.
  if (cueVectorsE != -1 && cueVectorsE < n) {
    ebs_FloatArr rates;
    rates.size(n);
    for (int32 i = 0; i < n; ++i) rates[i] = eer(i);
    // Sorts the nodes by ascending rate, so the first k slots hold the lowest ones. Rates 0.2,
    // 0.05 and 0.1 give the order 1, 2, 0, and with k = 2 the nodes 1 and 2 are kept.
    if (n > 1) ebs_heapSortAscend(rates, order, 0, n - 1);
    k = cueVectorsE < 0 ? 0 : cueVectorsE;
  }

  vecArrE.size(k);
  for (int32 j = 0; j < k; ++j) nodeVector(frameE.pointsE[order[j]], order[j], vecArrE[j]);
  // Without normalization per vector, one common factor brings the mean length to 1 and keeps the
  // proportions between nodes. Lengths 2 and 4 give the factor 2 / 6 and become 0.67 and 1.33. If
  // all vectors are zero they stay as they are.
  if (!normalizeE) {
    double sum = 0;
    for (int32 j = 0; j < k; ++j) sum += length(vecArrE[j]);
    if (sum > 0) {
      const float factor = static_cast<float>(k / sum);
      for (int32 j = 0; j < k; ++j) vecArrE[j] *= factor;
    }
  }

  ebs_FloatArr weights;
  weights.size(k);
  double weightSum = 0;
  for (int32 j = 0; j < k; ++j) {
    const double e = eer(order[j]);
    // The lower the rate, the larger the weight: 0.1 gives 0.16 / 0.09 = 1.78, 0.25 gives 0.33 and
    // 0.5 gives 0. A rate of 0 or less takes the weight 1, which avoids the division by zero.
    weights[j] = e > 0 ? static_cast<float>((0.5 - e) * (0.5 - e) / (e * (1.0 - e))) : 1.0f;
    weightSum += weights[j];
  }
  // The reference is kept by the record and by assignment, but a converter that has one throws
  // here, before a template is stored.
  if (!regionAnalyzerE.isEmpty()) {
    throw ert_Error("%s:\nregion analyzer is no int32er supported", inProcessSignature);
  }
  // Weights that sum to 0 (every rate at 1/2) stay 0 rather than turning
  // into NaN.
  if (weightSum != 0) {
    // Scales the weights to a sum of 1: 1.78 and 0.33 become about 0.84 and 0.16.
    for (int32 j = 0; j < k; ++j) weights[j] = static_cast<float>(weights[j] / weightSum);
  }

  storeTemplate(order, weights);
}
