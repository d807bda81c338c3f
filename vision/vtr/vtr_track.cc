/*
 * Implements the throwing defaults of the track interface and the standard track that follows one
 * object frame by frame. A standard track needs init before process: init hands the detector to
 * the revisor, stores the graph and starts the flow. Each process call then passes the graph
 * through flow, revisor and filter in that order, where the later stages may correct the earlier
 * ones. The stages share the tracked graph, the current and base confidence and the time of the
 * last revision, and inject resets these from outside. Assignment and records deal with the
 * configuration and leave this working state alone.
 */
#include "vision/vtr/vtr_track.h"

#include "vision/egp/egp_graph_fit.h"
#include "vision/vtr/vtr_library.h"
#include "vision/vtr/vtr_tracker_parts.h"

namespace {

// Positions in vtr_classIdArr; they have to agree with the order of that array.
constexpr int32 trackIndex = 12;
constexpr int32 stdTrackIndex = 14;
constexpr int32 recordVersion = 101;
// The longest label, "revision interval =", has 19 characters, so 20 leaves one blank before the
// value.
constexpr size_t labelWidth = 20;

const ebs_ClassId& cid(int32 indexA) { return vtr_classIdArr[indexA]; }

// The class name comes from the object, so a derived class that lacks an operation is named
// itself, while the signature is that of vtr_Track. Being noreturn lets the callers with a result
// end without a return statement.
[[noreturn]] void notImplemented(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nfunction is not implemented in %s", signatureA, objectA.classId().name);
}

}  // namespace

// ---------------------------------------------------------------- vtr_Track

bool vtr_Track::operator==(const ebs_Object& objectA) const { return objectA.isKindOf(classId()); }

const ebs_ClassId& vtr_Track::classId() const { return cid(trackIndex); }

const egp_SpatialGraph& vtr_Track::graph() const {
  notImplemented("const egp_SpatialGraph& vtr_Track::graph() const", *this);
}

float vtr_Track::confidence() const {
  notImplemented("float vtr_Track::confidence() const", *this);
}

int32 vtr_Track::trackId() const { notImplemented("int32 vtr_Track::trackId() const", *this); }

vde_TrackInfo vtr_Track::trackInfo() const {
  notImplemented("vde_TrackInfo vtr_Track::trackInfo() const", *this);
}

void vtr_Track::quality(float) {
  notImplemented("void vtr_Track::quality( float qualityA )", *this);
}

void vtr_Track::smoothness(float) {
  notImplemented("void vtr_Track::smoothness( float smoothnessA )", *this);
}

void vtr_Track::init(vde_Detector*, const eim_Image&, const egp_SpatialGraph&, float, double,
                     int32) {
  notImplemented(
      "void vtr_Track::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA )",
      *this);
}

float vtr_Track::process(const eim_Image&, double) {
  notImplemented("float vtr_Track::process( const eim_Image& imageA, double timeA )", *this);
}

void vtr_Track::inject(const eim_Image&, const egp_SpatialGraph&, float, double) {
  notImplemented(
      "void vtr_Track::inject( const eim_Image& imageA, const egp_SpatialGraph& graphA, float "
      "confidenceA, double timeA )",
      *this);
}

// ---------------------------------------------------------------- vtr_StdTrack

ebs_Object& vtr_StdTrack::operator=(const ebs_Object& objectA) {
  // The conversion throws for an object of another class. Its result has the exact type, which
  // selects the memberwise assignment below instead of calling this one again.
  return *this = ebs_convertible<vtr_StdTrack>(objectA, cid(stdTrackIndex), true);
}

vtr_Track& vtr_StdTrack::operator=(const vtr_Track& trackA) {
  return *this = ebs_convertible<vtr_StdTrack>(trackA, cid(stdTrackIndex), true);
}

// The copy constructor ends here too, so a copied track starts with the initial working state and
// no detector pointer. Assigning to a running track exchanges its parts without starting the new
// flow or handing over the detector; call init before the next process.
vtr_StdTrack& vtr_StdTrack::operator=(const vtr_StdTrack& trackA) {
  if (&trackA == this) return *this;
  revisorE = trackA.revisorE;
  flowE = trackA.flowE;
  filterE = trackA.filterE;
  graphSimThrE = trackA.graphSimThrE;
  revisionIntervalE = trackA.revisionIntervalE;
  qualityE = trackA.qualityE;
  smoothnessE = trackA.smoothnessE;
  return *this;
}

const ebs_ClassId& vtr_StdTrack::classId() const { return cid(stdTrackIndex); }

// The order of the lines is part of the format: read expects the same labels in the same order.
esm_OutStream& vtr_StdTrack::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const std::pair<const char*, const ebs_ObjectRef*> parts[] = {
      {"revisor =", &revisorE}, {"flow =", &flowE}, {"filter =", &filterE}};
  for (const auto& part : parts) {
    vtr_writeLine(outA, part.first, labelWidth, *part.second);
  }
  vtr_writeLine(outA, "graph sim thr =", labelWidth, graphSimThrE);
  vtr_writeLine(outA, "revision interval =", labelWidth, revisionIntervalE);
  vtr_writeLine(outA, "quality =", labelWidth, qualityE);
  vtr_writeLine(outA, "smoothness =", labelWidth, smoothnessE);
  return outA;
}

esm_InStream& vtr_StdTrack::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_StdTrack>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    // Binary 1.00 records carry a second version header.
    if (version < 101 && inA.ioTypeE != esm_IO_ASCII)
      ebs_version(inA, classId(), recordVersion, true);
    const std::pair<const char*, ebs_ObjectRef*> parts[] = {
        {"revisor =", &revisorE}, {"flow =", &flowE}, {"filter =", &filterE}};
    for (const auto& part : parts) {
      vtr_readLine(inA, part.first, *part.second);
    }
    vtr_readLine(inA, "graph sim thr =", graphSimThrE);
    vtr_readLine(inA, "revision interval =", revisionIntervalE);
    vtr_readLine(inA, "quality =", qualityE);
    vtr_readLine(inA, "smoothness =", smoothnessE);
    // Has to come last: the filter is read before the smoothness line, so the value is known only
    // now.
    if (vtr_Filter* filter = vtr_filterOf(filterE)) filter->smoothness(smoothnessE);
    return inA;
  });
}

vde_TrackInfo vtr_StdTrack::trackInfo() const {
  vde_TrackInfo info;
  info.graph = graphE;
  info.id = trackIdE;
  info.conf = confidenceE;
  return info;
}

// Besides the filter this moves the similarity threshold, which process and inject pick anew on
// their next call.
void vtr_StdTrack::smoothness(float smoothnessA) {
  smoothnessE = smoothnessA;
  if (vtr_Filter* filter = vtr_filterOf(filterE)) filter->smoothness(smoothnessA);
}

void vtr_StdTrack::init(vde_Detector* detectorPtrA, const eim_Image& imageA,
                        const egp_SpatialGraph& graphA, float confidenceA, double timeA,
                        int32 idA) {
  static const char* const signature =
      "void vtr_StdTrack::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA )";
  // Both parts are checked before anything is stored, so a failed init leaves the track as it was.
  vtr_Revisor* revisor = vtr_revisorOf(revisorE);
  if (revisor == nullptr) throw ert_Error("%s:\nno revisor\n", signature);
  vtr_Flow* flow = vtr_flowOf(flowE);
  if (flow == nullptr) throw ert_Error("%s:\nno flow", signature);
  revisor->setDetector(detectorPtrA);
  detectorPtrE = detectorPtrA;
  graphE = graphA;
  // Counts the start as a revision: with an interval of 10 and a start at 0, a frame at 11 is the
  // first to be revised for its age.
  lastRevisionTimeE = timeA;
  trackIdE = idA;
  baseConfidenceE = confidenceE = confidenceA;
  flow->init(imageA, graphE);
}

float vtr_StdTrack::process(const eim_Image& imageA, double timeA) {
  static const char* const signature =
      "float vtr_StdTrack::process( const eim_Image& imageA, double timeA )";
  // Catches a track that was never started; the pointer itself is not used here, as the revisor
  // got it in init.
  if (detectorPtrE == nullptr) throw ert_Error("%s:\nno detector pointer set", signature);
  vtr_Revisor* revisor = vtr_revisorOf(revisorE);
  vtr_Flow* flow = vtr_flowOf(flowE);
  if (revisor == nullptr) throw ert_Error("%s:\nno revisor\n", signature);
  if (flow == nullptr) throw ert_Error("%s:\nno flow", signature);
  const float thr = similarityThreshold();
  const float interval = revisionInterval();

  bool lost = false;
  // A track that enters with confidence 0 skips the flow and does not count as newly lost, so it
  // waits for the interval instead of being revised on each frame.
  if (confidenceE > 0.0f) {
    // The flow returns a factor on the confidence of the last start or revision. With base 0.8,
    // factors 0.5 and then 1.0 give 0.4 and then 0.8; multiplying the current value instead would
    // let the losses pile up.
    confidenceE = flow->process(imageA, graphE) * baseConfidenceE;
    lost = confidenceE <= 0.0f;
  }
  if (lost || timeA - lastRevisionTimeE > interval) {
    workE = egp_SpatialGraph();
    const float revised = revisor->process(imageA, graphE, workE);
    // Taken over even when the graph is not: a positive result revives a lost track, and 0 marks
    // it as lost although the flow still followed it.
    baseConfidenceE = confidenceE = revised;
    // The flow is restarted only with a new graph. On equality the tracked graph stays, here as
    // well as in the filter step and in inject.
    if (revised > 0.0f && egp_spatialSim(workE, graphE) < thr) {
      graphE = workE;
      flow->init(imageA, graphE);
    }
    // Also set after a failed revision, so the next attempt waits a full interval: failed at 12
    // with an interval of 10, it is repeated at 22.5 but not at 13.
    lastRevisionTimeE = timeA;
  }

  if (vtr_Filter* filter = vtr_filterOf(filterE)) {
    if (confidenceE > 0.0f) {
      filter->process(confidenceE, timeA, graphE, workE);
      if (egp_spatialSim(workE, graphE) > thr) {
        // The flow is not restarted with the filtered graph. The confidence returned by the filter
        // is not used either.
        graphE = workE;
      } else {
        // A refused result also clears the filter, as does a lost track below.
        filter->reset();
      }
    } else {
      filter->reset();
    }
  }
  return confidenceE;
}

void vtr_StdTrack::inject(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                          float confidenceA, double timeA) {
  static const char* const signature =
      "void vtr_StdTrack::inject( const eim_Image& imageA, const egp_SpatialGraph& graphA, float "
      "confidenceA, double timeA )";
  // Returns before the flow is looked up, so a similar detection changes nothing and needs no
  // flow.
  if (confidenceE >= 0.0f && egp_spatialSim(graphA, graphE) >= similarityThreshold()) return;
  vtr_Flow* flow = vtr_flowOf(flowE);
  if (flow == nullptr) throw ert_Error("%s:\nno flow", signature);
  // The injected graph counts as a fresh revision, which puts off the next one by a full interval.
  lastRevisionTimeE = timeA;
  graphE = graphA;
  baseConfidenceE = confidenceE = confidenceA;
  flow->init(imageA, graphE);
  if (vtr_Filter* filter = vtr_filterOf(filterE)) filter->reset();
}

// Parts that are not attached are skipped, and the filter gets no shared data.
void vtr_StdTrack::setSharedData(const ebs_Object& dataA) {
  if (vtr_Revisor* revisor = vtr_revisorOf(revisorE)) revisor->setSharedData(dataA);
  if (vtr_Flow* flow = vtr_flowOf(flowE)) flow->setSharedData(dataA);
}

void vtr_StdTrack::removeSharedData(const ebs_Object& dataA) {
  if (vtr_Revisor* revisor = vtr_revisorOf(revisorE)) revisor->removeSharedData(dataA);
  if (vtr_Flow* flow = vtr_flowOf(flowE)) flow->removeSharedData(dataA);
}
