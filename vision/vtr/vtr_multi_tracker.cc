/*
 * Follows several objects by combining cheap per-frame tracking with occasional detection.
 * process() advances the clock, lets each track follow its object, runs detectionPass() when a
 * track is lost or the interval is over, and then thins out duplicates before it reports.
 * detectionPass() is where tracks are restarted, dropped and created, all as copies of the
 * prototype in trackE. process() is const, so the clock, the tracks, the last detections and the
 * id counter are mutable members shared by these steps. The setters change the settings and the
 * prototype, so they reach only tracks made afterwards.
 */
#include "vision/vtr/vtr_multi_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/egp/egp_graph_fit.h"
#include "vision/vde/vde_landmarker_module.h"
#include "vision/vde/vde_library.h"
#include "vision/vtr/vtr_library.h"

namespace {

constexpr int32 trackIndex = 12;
constexpr int32 multiTrackerIndex = 13;
// Indexes vde_classIdArr, unlike the two indices above, which go into vtr_classIdArr.
constexpr int32 boxParamIndex = 0x0C;
constexpr int32 recordVersion = 100;
constexpr size_t labelWidth = 30;

const ebs_ClassId& cid(int32 indexA) { return vtr_classIdArr[indexA]; }

const char* const processSignature =
    "int32 vtr_MultiTracker::process( const eim_Image& imageA, double timeStampA, "
    "vde_TrackInfoArr& infoArrA ) const";

// Uses x and y only. An empty graph would divide by zero, so the caller must rule it out first.
ets_Float2DVec centroid(const egp_SpatialGraph& graphA) {
  double x = 0.0, y = 0.0;
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    x += graphA.node(i).pos.x;
    y += graphA.node(i).pos.y;
  }
  const double n = graphA.nodeCount();
  return ets_Float2DVec(static_cast<float>(x / n), static_cast<float>(y / n));
}

double squaredDistance(const ets_Float3DVec& aA, const ets_Float2DVec& bA) {
  const double dx = aA.x - bA.x, dy = aA.y - bA.y;
  return dx * dx + dy * dy;
}

}  // namespace

// Nodes correspond by index, and position counts as well as shape. A square of side 10 has spread
// sqrt(50) = 7.07; against the same square shifted by (3, 4) d is 5, which gives 7.07 / 12.07 =
// 0.59.
float vtr_plainSim(const egp_SpatialGraph& g1A, const egp_SpatialGraph& g2A) {
  const int32 n = g1A.nodeCount();
  if (g2A.nodeCount() != n)
    throw ert_Error("%s:\ngraphs differ in size",
                    "float vtr_plainSim( const egp_SpatialGraph& g1A, const egp_SpatialGraph& "
                    "g2A )");
  if (n == 0) return 0.0f;
  const ets_Float2DVec c1 = centroid(g1A), c2 = centroid(g2A);
  double s1 = 0.0, s2 = 0.0, s12 = 0.0;
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec& p1 = g1A.node(i).pos;
    const ets_Float3DVec& p2 = g2A.node(i).pos;
    s1 += squaredDistance(p1, c1);
    s2 += squaredDistance(p2, c2);
    s12 += squaredDistance(p1, ets_Float2DVec(p2.x, p2.y));
  }
  const double m = std::min(std::sqrt(s1 / n), std::sqrt(s2 / n));
  const double d = std::sqrt(s12 / n);
  // Both terms are 0 when all nodes of both graphs lie on one point. The result is then 0 rather
  // than 1, even for identical graphs; the negated test also catches NaN.
  if (!(m + d > 0.0)) return 0.0f;
  return static_cast<float>(m / (m + d));
}

ebs_Object& vtr_MultiTracker::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_MultiTracker>(objectA, cid(multiTrackerIndex), true);
}

vde_Tracker& vtr_MultiTracker::operator=(const vde_Tracker& trackerA) {
  return *this = ebs_convertible<vtr_MultiTracker>(trackerA, cid(multiTrackerIndex), true);
}

vtr_MultiTracker& vtr_MultiTracker::operator=(const vtr_MultiTracker& trackerA) {
  if (&trackerA == this) return *this;
  detectorE = trackerA.detectorE;
  trackE = trackerA.trackE;
  blindRegionE = trackerA.blindRegionE;
  matchGraphSimThrE = trackerA.matchGraphSimThrE;
  identityGraphSimThrE = trackerA.identityGraphSimThrE;
  detectionIntervalE = trackerA.detectionIntervalE;
  settingsE = trackerA.settingsE;
  return *this;
}

bool vtr_MultiTracker::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(classId());
}

const ebs_ClassId& vtr_MultiTracker::classId() const { return cid(multiTrackerIndex); }

// The order of the lines is the record format and must stay in step with read(). The region has
// its own call because it stands between the interval and the blind region, apart from the other
// settings.
esm_OutStream& vtr_MultiTracker::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vtr_writeLine(outA, "detector =", labelWidth, detectorE);
  vtr_writeLine(outA, "track =", labelWidth, trackE);
  vtr_writeLine(outA, "match graph sim thr =", labelWidth, matchGraphSimThrE);
  vtr_writeLine(outA, "identity graph sim thr =", labelWidth, identityGraphSimThrE);
  vtr_writeLine(outA, "detection interval =", labelWidth, detectionIntervalE);
  settingsE.writeRegion(outA, labelWidth);
  vtr_writeLine(outA, "blind region =", labelWidth, blindRegionE);
  settingsE.write(outA, labelWidth);
  return outA;
}

esm_InStream& vtr_MultiTracker::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_MultiTracker>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vtr_readLine(inA, "detector =", detectorE);
    vtr_readLine(inA, "track =", trackE);
    vtr_readLine(inA, "match graph sim thr =", matchGraphSimThrE);
    vtr_readLine(inA, "identity graph sim thr =", identityGraphSimThrE);
    vtr_readLine(inA, "detection interval =", detectionIntervalE);
    settingsE.readRegion(inA);
    vtr_readLine(inA, "blind region =", blindRegionE);
    settingsE.read(inA);
    // The prototype was read before the settings, with control values of its own. They are
    // replaced here so that prototype and tracker agree, as they do after setQuality() and
    // setSmoothness().
    if (vtr_Track* track = prototype()) {
      track->quality(settingsE.qualityE);
      track->smoothness(settingsE.smoothnessE);
    }
    return inA;
  });
}

// Returns null when no track is attached. The pointer is borrowed; trackE keeps the object.
vtr_Track* vtr_MultiTracker::prototype() const {
  if (trackE.isEmpty()) return nullptr;
  trackE.object(cid(trackIndex));  // throws for an object of another class
  return dynamic_cast<vtr_Track*>(trackE.objectPtr.get());
}

// Settings, prototype and the shared set survive a reset. process() also calls this when a new
// sequence starts.
void vtr_MultiTracker::reset() {
  clockE = 0.0;
  lastDetectionTimeE = vtr_never;
  tracksE.clear();
  nextTrackIdE = 0;
}

int32 vtr_MultiTracker::process(const eim_Image& imageA, double timeStampA,
                                vde_TrackInfoArr& infoArrA) const {
  vde_Detector* detector = vtr_detectorOf(detectorE, processSignature);
  if (detector == nullptr) return 0;
  // reset() is not const but changes only mutable members. It has to come before the next line,
  // which derives the new clock from clockE.
  if (settingsE.startsNewSequence(clockE, timeStampA)) const_cast<vtr_MultiTracker*>(this)->reset();
  clockE = settingsE.nextClock(clockE, timeStampA);

  // Decided before the tracks run. The comparison is strict: with an interval of 10 and the last
  // pass at 0, a clock of 10 is not yet due.
  const bool detectionDue = tracksE.empty() || clockE - lastDetectionTimeE > detectionInterval();
  int32 lostCount = 0;
  // Lost tracks are counted rather than ending the loop, so the remaining tracks still follow this
  // frame. A lost track is not removed here; the detection pass decides on it.
  for (int32 i = 0; i < trackCount(); ++i)
    if (track(i).process(imageA, timeStampA) <= 0.0f) ++lostCount;
  if (lostCount > 0 || detectionDue) detectionPass(*detector, imageA, timeStampA);
  // Runs on every frame, as tracks can also drift onto each other between detection passes.
  removeDuplicates();

  if (!tracksE.empty()) {
    infoArrA.size(trackCount());
    for (int32 i = 0; i < trackCount(); ++i) infoArrA[i] = track(i).trackInfo();
    return infoArrA.size();
  }
  // Without tracks, every raw detection of the last run.
  infoArrA.size(detectionsE.size());
  // Tracks are missing here only if this frame's pass found nothing usable, because each usable
  // detection restarts or starts a track. The entries are therefore the ones the pass ignored,
  // such as a list whose first activation is negative.
  for (int32 i = 0; i < detectionsE.size(); ++i) {
    vde_TrackInfo& info = infoArrA[i];
    float confidence = 0.0f;
    // The caller's array may still hold a graph from an earlier frame.
    info.graph = egp_SpatialGraph();
    if (!detector->createGraph(detectionsE[i], imageA, info.graph, &confidence)) confidence = 0.0f;
    info.id = -1;
    info.conf = confidence;
  }
  return infoArrA.size();
}

void vtr_MultiTracker::detectionPass(vde_Detector& detectorA, const eim_Image& imageA,
                                     double timeStampA) const {
  // Any pass restarts the interval, including one forced by a lost track.
  lastDetectionTimeE = clockE;
  settingsE.handTo(detectorA);

  // Confident tracks are hidden from the detector when it keeps a list of
  // areas to skip.
  bool blind = false;
  if (!blindRegionE.isEmpty()) {
    const auto& box =
        dynamic_cast<const vde_BoxParam&>(blindRegionE.object(vde_classIdArr[boxParamIndex]));
    // Empties the list and at the same time tells, by its result, whether the detector keeps one.
    blind = detectorA.clearObjects();
    if (blind) {
      for (int32 i = 0; i < trackCount(); ++i) {
        if (track(i).confidence() > 0.0f)
          detectorA.appendObject(ets_IntRect(box.box(track(i).graph())));
      }
    }
  }
  detectorA.process(imageA, settingsE.regionE, detectionsE);
  // The boxes apply to this pass only and must not stay behind in the detector.
  detectorA.clearObjects();
  // A negative activation in the first entry voids the whole list: activations -0.5 and 0.3 give
  // nDet = 0, although the second is positive.
  const int32 nDet = detectionsE.size() == 0 || detectionsE[0].act < 0.0f ? 0 : detectionsE.size();

  std::vector<egp_SpatialGraph> graphs(static_cast<size_t>(nDet));
  std::vector<float> confidences(static_cast<size_t>(nDet), 0.0f);
  for (int32 d = 0; d < nDet; ++d) {
    const size_t k = static_cast<size_t>(d);
    // A detection whose graph fails stays in the assignment, with confidence 0.
    if (!detectorA.createGraph(detectionsE[d], imageA, graphs[k], &confidences[k]))
      confidences[k] = 0.0f;
  }

  // Greedy assignment, the most similar pair first.
  const size_t tracks = tracksE.size();
  std::vector<bool> detectionTaken(static_cast<size_t>(nDet), false);
  std::vector<bool> trackTaken(tracks, false);
  if (tracks > 0 && nDet > 0) {
    // One row per detection and one column per track, so the pair (d, t) is at d * tracks + t.
    std::vector<float> sim(static_cast<size_t>(nDet) * tracks);
    for (size_t d = 0; d < static_cast<size_t>(nDet); ++d)
      for (size_t t = 0; t < tracks; ++t)
        sim[d * tracks + t] = egp_spatialSim(graphs[d], track(static_cast<int32>(t)).graph());
    for (;;) {
      // Rows in order, the first maximum of a row; a later row wins only
      // with a larger value.
      size_t bestD = 0, bestT = 0;
      float best = -1.0f;
      for (size_t d = 0; d < static_cast<size_t>(nDet); ++d) {
        size_t rowT = 0;
        for (size_t t = 1; t < tracks; ++t)
          if (sim[d * tracks + t] > sim[d * tracks + rowT]) rowT = t;
        if (sim[d * tracks + rowT] > best) {
          best = sim[d * tracks + rowT];
          bestD = d;
          bestT = rowT;
        }
      }
      // A value equal to the threshold still matches. The test for a positive value ends the loop
      // even with a threshold of 0, since used rows and columns are set to 0.
      if (!(best > 0.0f) || best < matchGraphSimThrE) break;
      track(static_cast<int32>(bestT))
          .inject(imageA, graphs[bestD], confidences[bestD], timeStampA);
      detectionTaken[bestD] = true;
      trackTaken[bestT] = true;
      // Clearing the row and the column keeps each detection and each track to one match. The loop
      // thus makes at most min(nDet, tracks) assignments.
      for (size_t t = 0; t < tracks; ++t) sim[bestD * tracks + t] = 0.0f;
      for (size_t d = 0; d < static_cast<size_t>(nDet); ++d) sim[d * tracks + bestT] = 0.0f;
    }
  }

  // Tracks without a detection go, unless the detector may not have seen
  // them.
  std::vector<ebs_ObjectPtr> kept;
  for (size_t t = 0; t < tracks; ++t) {
    if (trackTaken[t] || (blind && track(static_cast<int32>(t)).confidence() >= 0.0f))
      kept.push_back(tracksE[t]);
  }
  tracksE.swap(kept);

  for (int32 d = 0; d < nDet; ++d) {
    const size_t k = static_cast<size_t>(d);
    if (detectionTaken[k]) continue;
    const vtr_Track* proto = prototype();
    // Checked only when a detection needs a new track, so a tracker without a prototype gets this
    // far as long as nothing usable is detected.
    if (proto == nullptr) throw ert_Error("%s:\nno track attached", processSignature);
    ebs_ObjectPtr copy = proto->clone();
    vtr_Track& newTrack = dynamic_cast<vtr_Track&>(*copy);
    newTrack.init(&detectorA, imageA, graphs[k], confidences[k], timeStampA, nextTrackIdE);
    // The counter starts again at 0 when it would overflow.
    nextTrackIdE = nextTrackIdE == std::numeric_limits<int32>::max() ? 0 : nextTrackIdE + 1;
    if (sharedSetE != nullptr) newTrack.setSharedData(*sharedSetE);
    // New tracks go behind the kept ones. removeDuplicates() relies on this order to tell the
    // older track from the younger.
    tracksE.push_back(copy);
  }
}

// Compares each pair with vtr_plainSim(), not with the similarity used for assignment, and so
// throws when two tracks have different node counts.
void vtr_MultiTracker::removeDuplicates() const {
  for (size_t i = 0; i < tracksE.size(); ++i) {
    for (size_t j = i + 1; j < tracksE.size();) {
      if (vtr_plainSim(track(static_cast<int32>(i)).graph(), track(static_cast<int32>(j)).graph()) >
          identityGraphSimThrE) {
        // j stays where it is, because the next track has moved into its place.
        tracksE.erase(tracksE.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
}

// A value out of range throws in the settings, before the prototype is touched.
bool vtr_MultiTracker::setSmoothness(float smoothnessA) {
  settingsE.setSmoothness(smoothnessA, "bool vtr_MultiTracker::setSmoothness( float smoothnessA )");
  if (vtr_Track* track = prototype()) track->smoothness(smoothnessA);
  return false;
}

bool vtr_MultiTracker::setQuality(float qualityA) {
  settingsE.setQuality(qualityA, "bool vtr_MultiTracker::setQuality( float qualityA )");
  if (vtr_Track* track = prototype()) track->quality(qualityA);
  return true;
}

void vtr_MultiTracker::setSharedData(const ebs_Object& dataA) {
  // The cast gives null for an empty reference, so a missing detector is skipped.
  if (auto* detector = dynamic_cast<vde_Detector*>(detectorE.objectPtr.get()))
    detector->setSharedData(dataA);
  if (vtr_Track* track = prototype()) track->setSharedData(dataA);
  // Only the address is kept: dataA must outlive its use here or be taken back with
  // removeSharedData().
  sharedSetE = &dataA;
}

void vtr_MultiTracker::removeSharedData(const ebs_Object& dataA) {
  if (auto* detector = dynamic_cast<vde_Detector*>(detectorE.objectPtr.get()))
    detector->removeSharedData(dataA);
  if (vtr_Track* track = prototype()) track->removeSharedData(dataA);
  // Removing some other set leaves the current one in place for new tracks.
  if (sharedSetE == &dataA) sharedSetE = nullptr;
}
