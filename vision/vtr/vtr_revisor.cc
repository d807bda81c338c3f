/*
 * Looks for a known graph again with a lent detector, and stores the settings for that scan as
 * well as a small minimum and maximum pair. The scan narrows the detector to the size, roll and
 * pan of the given graph, runs it on the box around it and makes the strongest hit the new graph.
 * The detector has to be set before process(), which leaves the detector's ranges changed and the
 * hits in the mutable detectionsE. Writing and reading keep one field order, with labels in text
 * and without them in binary.
 */
#include "vision/vtr/vtr_revisor.h"

#include <cmath>
#include <cstring>

#include "vision/vde/vde_pose.h"
#include "vision/vtr/vtr_library.h"

namespace {

// Positions in vtr_classIdArr, where position 10 holds number 0x42900A; they have to change
// together with that table.
constexpr int32 revisorIndex = 9;
constexpr int32 scanRevisorIndex = 10;
constexpr int32 rangeIndex = 11;
constexpr int32 scanRevisorVersion = 101;
constexpr int32 rangeVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vtr_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

void writeLabel(esm_OutStream& outA, const char* labelA, size_t widthA) {
  outA.write(labelA);
  // Pads but never cuts: "region =" has 8 characters and gets 7 blanks at width 15, while a label
  // of 15 or more would touch its value.
  for (size_t n = strlen(labelA); n < widthA; ++n) outA.put(' ');
}

}  // namespace

const ebs_ClassId& vtr_Revisor::classId() const { return cid(revisorIndex); }

// ---------------------------------------------------------------- scan revisor

ebs_Object& vtr_ScanRevisor::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_ScanRevisor>(objectA, cid(scanRevisorIndex), true);
}

vtr_Revisor& vtr_ScanRevisor::operator=(const vtr_Revisor& revisorA) {
  return *this = ebs_convertible<vtr_ScanRevisor>(revisorA, cid(scanRevisorIndex), true);
}

vtr_ScanRevisor& vtr_ScanRevisor::operator=(const vtr_ScanRevisor& revisorA) {
  // A new parameter belongs here as well as in write() and read(). The copy constructor also runs
  // through this, so a copied revisor starts without a detector.
  regionE = revisorA.regionE;
  refDistanceE = revisorA.refDistanceE;
  sizeRatioE = revisorA.sizeRatioE;
  rollRangeE = revisorA.rollRangeE;
  panRangeE = revisorA.panRangeE;
  sensitivityE = revisorA.sensitivityE;
  return *this;
}

const ebs_ClassId& vtr_ScanRevisor::classId() const { return cid(scanRevisorIndex); }

esm_OutStream& vtr_ScanRevisor::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), scanRevisorVersion, true);
  if (!isAscii(outA)) {
    regionE.write(outA);
    refDistanceE.write(outA);
    outA.write(sizeRatioE);
    outA.write(rollRangeE);
    outA.write(panRangeE);
    outA.write(sensitivityE);
    return outA;
  }
  writeLabel(outA, "region =", 15);
  regionE.write(outA);
  outA.put('\n');
  writeLabel(outA, "ref distance =", 15);
  refDistanceE.write(outA);
  outA.put('\n');
  const struct {
    const char* label;
    float value;
  } lines[] = {{"size ratio =", sizeRatioE},
               {"roll range =", rollRangeE},
               {"pan range =", panRangeE},
               {"sensitivity =", sensitivityE}};
  for (const auto& line : lines) {
    writeLabel(outA, line.label, 15);
    outA.write(line.value);
    outA.put('\n');
  }
  return outA;
}

esm_InStream& vtr_ScanRevisor::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_ScanRevisor>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    // Binary records carry no labels, so the version alone tells whether the bytes after the
    // region are a reference distance or already the size ratio.
    const int32 version = ebs_version(inA, classId(), scanRevisorVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("region =");
    regionE.read(inA);
    // 1.00 records have no reference distance; it keeps its value.
    if (version >= 101) {
      if (ascii) inA.read("ref distance =");
      refDistanceE.read(inA);
    }
    if (ascii) inA.read("size ratio =");
    inA.read(sizeRatioE);
    if (ascii) inA.read("roll range =");
    inA.read(rollRangeE);
    if (ascii) inA.read("pan range =");
    inA.read(panRangeE);
    if (ascii) inA.read("sensitivity =");
    inA.read(sensitivityE);
    return inA;
  });
}

float vtr_ScanRevisor::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                               egp_SpatialGraph& outGraphA) const {
  static const char* const signature =
      "float vtr_ScanRevisor::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "inGraphA, egp_SpatialGraph& outGraphA ) const";
  // The three checks come before the first call on the detector, so a throw from them leaves its
  // ranges as they were.
  if (detectorPtrE == nullptr) throw ert_Error("%s:\nno detector specified", signature);
  // The negated test refuses NaN as well as zero and negative ratios.
  if (!(sizeRatioE > 0.0f))
    throw ert_Error("%s:\nsize ratio %g is not positive", signature,
                    static_cast<double>(sizeRatioE));
  const ets_IntRect rect(regionE.box(inGraphA));
  const float distance = refDistanceE.distance(inGraphA);
  if (distance < 0.0f)
    throw ert_Error("%s:\nreference distance nodes %i and %i are not in the graph", signature,
                    refDistanceE.id1E, refDistanceE.id2E);
  // The ratio is that of the largest to the smallest distance: distance 50 and ratio 4 give 50 / 2
  // = 25 up to 50 * 2 = 100.
  const float root = std::sqrt(sizeRatioE);
  detectorPtrE->setDistanceRange(distance / root, distance * root);
  const ets_Float3DVec angles = vde_poseVec(inGraphA.principalMat, vde_EULER_CONVENTION_1);
  // The window is passed as start and width: roll 10 with range 30 starts at 10 - 15 = -5.
  detectorPtrE->setRollRange(angles.z - rollRangeE / 2.0f, rollRangeE);
  detectorPtrE->setPanRange(angles.y - panRangeE / 2.0f, panRangeE);
  detectorPtrE->process(imageA, rect, detectionsE);
  // The empty result has to be handled before element 0 is read.
  if (detectionsE.size() == 0) return 0.0f;
  if (detectionsE[0].act < 0.0f) return -1.0f;
  int32 best = 0;
  // Strictly greater, so the earliest of equally strong detections wins.
  for (int32 i = 1; i < detectionsE.size(); ++i)
    if (detectionsE[i].act > detectionsE[best].act) best = i;
  // The image form: detectors that refine their graph on the image do it
  // there, and yield the confidence of the refined graph.
  float confidence = 0.0f;
  if (!detectorPtrE->createGraph(detectionsE[best], imageA, outGraphA, &confidence)) return -1.0f;
  return confidence;
}

// ---------------------------------------------------------------- range

vtr_Range& vtr_Range::operator=(const vtr_Range& rangeA) {
  minE = rangeA.minE;
  maxE = rangeA.maxE;
  return *this;
}

ebs_Object& vtr_Range::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_Range>(objectA, cid(rangeIndex), true);
}

const ebs_ClassId& vtr_Range::classId() const { return cid(rangeIndex); }

esm_OutStream& vtr_Range::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), rangeVersion, true);
  if (!isAscii(outA)) {
    outA.write(minE);
    return outA.write(maxE);
  }
  outA.write("min = ");
  outA.write(minE);
  outA.write("\nmax = ");
  outA.write(maxE);
  outA.put('\n');
  return outA;
}

esm_InStream& vtr_Range::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_Range>(*this, [&]() -> esm_InStream& {
    const bool ascii = isAscii(inA);
    // The short form has no record header, so it is tried before ebs_Object::read() and returns
    // without reaching it. A binary stream is not tested for the bracket.
    if (ascii && inA.test("[")) {
      inA.read(minE);
      inA.read(",");
      inA.read(maxE);
      inA.read("]");
      return inA;
    }
    ebs_Object::read(inA);
    ebs_version(inA, classId(), rangeVersion, true);
    if (ascii) inA.read("min =");
    inA.read(minE);
    if (ascii) inA.read("max =");
    inA.read(maxE);
    return inA;
  });
}
