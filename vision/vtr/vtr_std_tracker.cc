/*
 * Tracks one object through a sequence of frames, with a detector, a revisor, a flow and a filter
 * that work on one shared graph. A frame passes through following, revising and detecting, and a
 * step that loses the object sets the confidence to 0 or less, which calls in the next. What
 * remains is handed to the flow for the next frame, smoothed and reported. The state lives in
 * mutable members that the const process() changes, so calls on one tracker must not overlap and
 * frames have to come in order.
 */
#include "vision/vtr/vtr_std_tracker.h"

#include "vision/egp/egp_graph_fit.h"
#include "vision/vtr/vtr_library.h"

namespace {

constexpr int32 stdTrackerIndex = 3;
constexpr int32 recordVersion = 100;
// The longest label written here, "detection interval =", has 20 characters and so keeps 2 blanks
// before its value.
constexpr size_t labelWidth = 22;

const ebs_ClassId& cid(int32 indexA) { return vtr_classIdArr[indexA]; }

const char* const processSignature =
    "int32 vtr_StdTracker::process( const eim_Image& imageA, double timeStampA, "
    "vde_TrackInfoArr& infoArrA ) const";

}  // namespace

ebs_Object& vtr_StdTracker::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_StdTracker>(objectA, cid(stdTrackerIndex), true);
}

vde_Tracker& vtr_StdTracker::operator=(const vde_Tracker& trackerA) {
  return *this = ebs_convertible<vtr_StdTracker>(trackerA, cid(stdTrackerIndex), true);
}

vtr_StdTracker& vtr_StdTracker::operator=(const vtr_StdTracker& trackerA) {
  if (&trackerA == this) return *this;
  detectorE = trackerA.detectorE;
  revisorE = trackerA.revisorE;
  flowE = trackerA.flowE;
  filterE = trackerA.filterE;
  graphSimThrE = trackerA.graphSimThrE;
  detectionIntervalE = trackerA.detectionIntervalE;
  revisionIntervalE = trackerA.revisionIntervalE;
  settingsE = trackerA.settingsE;
  return *this;
}

bool vtr_StdTracker::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& vtr_StdTracker::classId() const { return cid(stdTrackerIndex); }

esm_OutStream& vtr_StdTracker::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // The order of this table is the order in the record, so the tables in read() have to match it.
  const std::pair<const char*, const ebs_ObjectRef*> parts[] = {{"detector =", &detectorE},
                                                                {"revisor =", &revisorE},
                                                                {"flow =", &flowE},
                                                                {"filter =", &filterE}};
  for (const auto& part : parts) {
    vtr_writeLine(outA, part.first, labelWidth, *part.second);
  }
  const std::pair<const char*, const vtr_Range*> ranges[] = {
      {"graph sim thr =", &graphSimThrE},
      {"detection interval =", &detectionIntervalE},
      {"revision interval =", &revisionIntervalE}};
  for (const auto& range : ranges) {
    vtr_writeLine(outA, range.first, labelWidth, *range.second);
  }
  settingsE.writeRegion(outA, labelWidth);
  settingsE.write(outA, labelWidth);
  return outA;
}

esm_InStream& vtr_StdTracker::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_StdTracker>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const std::pair<const char*, ebs_ObjectRef*> parts[] = {{"detector =", &detectorE},
                                                            {"revisor =", &revisorE},
                                                            {"flow =", &flowE},
                                                            {"filter =", &filterE}};
    for (const auto& part : parts) {
      vtr_readLine(inA, part.first, *part.second);
    }
    const std::pair<const char*, vtr_Range*> ranges[] = {
        {"graph sim thr =", &graphSimThrE},
        {"detection interval =", &detectionIntervalE},
        {"revision interval =", &revisionIntervalE}};
    for (const auto& range : ranges) {
      vtr_readLine(inA, range.first, *range.second);
    }
    settingsE.readRegion(inA);
    settingsE.read(inA);
    // The filter is read before the settings, so it can be given the smoothness only here.
    if (vtr_Filter* filter = vtr_filterOf(filterE)) filter->smoothness(settingsE.smoothnessE);
    return inA;
  });
}

void vtr_StdTracker::reset() {
  clockE = 0.0;
  lastDetectionTimeE = vtr_never;
  lastRevisionTimeE = vtr_never;
  // Any value of 0 or less makes the next process() run the detector, whatever the interval says.
  confidenceE = -1.0;
  if (vtr_Filter* filter = vtr_filterOf(filterE)) filter->reset();
}

int32 vtr_StdTracker::process(const eim_Image& imageA, double timeStampA,
                              vde_TrackInfoArr& infoArrA) const {
  vde_Detector* detector = vtr_detectorOf(detectorE, processSignature);
  if (detector == nullptr) return 0;
  // Has to come before the clock moves on, because reset() puts it back to 0. The cast is needed
  // since reset() is not const.
  if (settingsE.startsNewSequence(clockE, timeStampA)) const_cast<vtr_StdTracker*>(this)->reset();
  clockE = settingsE.nextClock(clockE, timeStampA);

  const float thr = similarityThreshold();
  // Decided before the flow changes the confidence; a loss within this frame is caught by the
  // second test further down. With interval 2 and the last detection at 10, time 12 is not yet due
  // and 12.5 is.
  const bool detectionDue = confidenceE <= 0.0 || clockE - lastDetectionTimeE > detectionInterval();
  vtr_Flow* flow = vtr_flowOf(flowE);
  vtr_Filter* filter = vtr_filterOf(filterE);

  // Follow, then revise when the flow lost the object or the revision is
  // due.
  bool revise = clockE - lastRevisionTimeE > revisionInterval();
  if (confidenceE > 0.0) {
    if (flow != nullptr) confidenceE = flow->process(imageA, graphE);
    // Without a flow nothing carries the graph to the new frame, so a tracked object is revised in
    // each one.
    if (flow == nullptr || confidenceE <= 0.0) revise = true;
  }
  if (revise) {
    vtr_Revisor* revisor = vtr_revisorOf(revisorE);
    if (revisor == nullptr || graphE.nodeCount() == 0) {
      // Forces the detector to run below, so without a revisor a due revision becomes a full
      // detection.
      confidenceE = -1.0;
    } else {
      if (revisor->needsDetector()) revisor->setDetector(detector);
      workE = egp_SpatialGraph();
      confidenceE = revisor->process(imageA, graphE, workE);
      // A similar result only renews the confidence and the followed graph stays, which avoids
      // small jumps. At threshold 0.9, similarity 0.95 keeps it and 0.8 replaces it.
      if (egp_spatialSim(workE, graphE) < thr) graphE = workE;
    }
    lastRevisionTimeE = clockE;
  }

  if (detectionDue || confidenceE <= 0.0) {
    // Has to be saved before detect() overwrites the confidence. A lost object takes the new graph
    // without comparison, as the old one no longer counts.
    const bool lost = confidenceE <= 0.0;
    if (filter != nullptr) filter->reset();
    workE = egp_SpatialGraph();
    confidenceE = detect(*detector, imageA, workE);
    if (lost || egp_spatialSim(workE, graphE) < thr) {
      graphE = workE;
      // A fresh graph counts as a revision too, so the revision interval starts over.
      lastRevisionTimeE = clockE;
    }
    lastDetectionTimeE = clockE;
  }

  // The next frame is followed from this one.
  if (confidenceE > 0.0 && flow != nullptr) flow->init(imageA, graphE);

  if (confidenceE <= 0.0) {
    if (filter != nullptr) filter->reset();
    confidenceE = 0.0;
    infoArrA.size(0);
    return 0;
  }
  if (filter != nullptr) {
    filter->process(static_cast<float>(confidenceE), clockE, graphE, workE);
    // A smoothed graph that strays too far from the measured one is dropped: the measured one is
    // reported and the filter starts afresh.
    if (egp_spatialSim(workE, graphE) > thr) {
      graphE = workE;
    } else {
      filter->reset();
    }
  }
  infoArrA.size(1);
  infoArrA[0].graph = graphE;
  infoArrA[0].id = 0;
  infoArrA[0].conf = static_cast<float>(confidenceE);
  return infoArrA.size();
}

float vtr_StdTracker::detect(vde_Detector& detectorA, const eim_Image& imageA,
                             egp_SpatialGraph& outGraphA) const {
  // The same detector is lent to the revisor, and vtr_ScanRevisor changes its distance, roll and
  // pan ranges, so the settings are handed over on each call.
  settingsE.handTo(detectorA);
  detectorA.process(imageA, settingsE.regionE, detectionsE);
  // Failure is 0 here and may be -1 from a revisor; process() treats both as lost.
  if (detectionsE.size() == 0 || detectionsE[0].act < 0.0f) return 0.0f;
  int32 best = 0;
  for (int32 i = 1; i < detectionsE.size(); ++i)
    if (detectionsE[i].act > detectionsE[best].act) best = i;
  float confidence = 0.0f;
  if (!detectorA.createGraph(detectionsE[best], imageA, outGraphA, &confidence)) return 0.0f;
  return confidence;
}

bool vtr_StdTracker::setSmoothness(float smoothnessA) {
  settingsE.setSmoothness(smoothnessA, "bool vtr_StdTracker::setSmoothness( float smoothnessA )");
  vtr_Filter* filter = vtr_filterOf(filterE);
  // False does not mean the value was ignored: it is stored and still moves the similarity
  // threshold. With a range of 0.5 to 0.9, smoothness 0.25 gives 0.8.
  if (filter == nullptr) return false;
  filter->smoothness(smoothnessA);
  return true;
}

bool vtr_StdTracker::setQuality(float qualityA) {
  // Higher quality shortens both intervals: with a range of 0.5 to 2.5, quality 0.75 gives 2.5 - 2
  // * 0.75 = 1.
  settingsE.setQuality(qualityA, "bool vtr_StdTracker::setQuality( float qualityA )");
  return true;
}
