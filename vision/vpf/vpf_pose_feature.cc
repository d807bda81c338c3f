/*
 * Evaluates trained features over a scanner's positions and turns them into pose-labelled
 * detections. A pyramid feature pairs one or more main features with a pose, graph and weight
 * each, plus an optional pre feature that thins the scan; its init checks the pairing and builds
 * the channel arrays that scan reads. A pose feature holds a list of pyramid features, expands
 * them into roll variants for the requested roll range, scans each variant into one detection
 * array, then suppresses overlaps and refines rolls. Both classes cache derived state behind
 * initializedE, so code that changes the source members must clear that flag and let init run
 * again. Graph ids belong before the first process call, because turned variants are separate
 * objects.
 */
#include "vision/vpf/vpf_pose_feature.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_roll_estimator.h"
#include "vision/vpf/vpf_sat_feature.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

// Positions in vpf_classIdArr. Class ids, conversions and kind checks in both classes go through
// them, so they have to follow any change in the order of that table.
constexpr int32 pyramidIndex = 19;
constexpr int32 poseIndex = 20;
constexpr int32 rollEstimatorIndex = 15;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

const char* const pyramidInitSignature = "void vpf_PyramidSatFeature::init() const";
const char* const pyramidMirrorSignature = "float vpf_PyramidSatFeature::mirrorX() ";
const char* const emptyListMessage = "%s\n:empty pyramidFeatureList\n";
const char* const notPyramidMessage = "%s\n:only vpf_PyramidSatFeature is supported\n";

// The cast to a reference throws std::bad_cast when the object is not a vpf_Feature, so a wrong
// type cannot slip through as a null pointer.
vpf_Feature& featureAt(const ebs_ObjectArr& arrA, int32 indexA) {
  return dynamic_cast<vpf_Feature&>(*arrA[indexA].objectPtr);
}

// The quarter turns that bring a mirrored feature back to the roll of its
// pose: 2 x roll / 90 truncated toward zero, taken modulo a full turn.
int32 turnsOfRoll(float rollA) {
  // A roll of 45 gives 1 turn, 30 gives 0 (0.67 truncated), -90 gives -2 and 225 gives 5, which
  // the modulo reduces to 1. The sign survives, so the result lies between -3 and 3.
  const double turns = std::trunc(2.0 * static_cast<double>(rollA) / 90.0);
  // Infinity and NaN have no integer value, so they count as no turn. For finite rolls the modulo
  // comes before the cast, which keeps huge values within int32.
  if (!std::isfinite(turns)) return 0;
  return static_cast<int32>(std::fmod(turns, 4.0));
}

// The feature of a reference that mirrorX turns; anything else is refused.
vpf_Feature& mirrorable(ebs_ObjectPtr& ptrA) {
  // A null pointer, an object of another kind and a failed cast all end in the same nullptr and so
  // in the same error.
  auto* feature = ptrA && ptrA->isKindOf(cid(1)) ? dynamic_cast<vpf_Feature*>(ptrA.get()) : nullptr;
  if (feature == nullptr)
    throw ert_Error(" %s, non rectangle feature detected ", pyramidMirrorSignature);
  return *feature;
}

// The returned reference does not keep the graph alive; it is valid only while the graph exists,
// normally as long as the list holds it.
egp_SpatialGraph& graphAt(const ebs_ObjectList& listA, int32 indexA) {
  return dynamic_cast<egp_SpatialGraph&>(*listA.elementPtr(indexA));
}

}  // namespace

// ---------------------------------------------------------------- vpf_PyramidSatFeature

ebs_Object& vpf_PyramidSatFeature::operator=(const ebs_Object& objectA) {
  // The conversion yields this class's own type, so the assignment resolves to the member-wise
  // overload below instead of calling itself.
  return *this = ebs_convertible<vpf_PyramidSatFeature>(objectA, cid(pyramidIndex), true);
}

vpf_Feature& vpf_PyramidSatFeature::operator=(const vpf_Feature& featureA) {
  operator=(static_cast<const ebs_Object&>(featureA));
  return *this;
}

vpf_PyramidSatFeature& vpf_PyramidSatFeature::operator=(const vpf_PyramidSatFeature& featureA) {
  if (&featureA == this) return *this;
  preScanStrideE = featureA.preScanStrideE;
  preScanActivityE = featureA.preScanActivityE;
  preFeatureRefE = featureA.preFeatureRefE;
  mainFeatureRefE = featureA.mainFeatureRefE;
  mainPoseListE = featureA.mainPoseListE;
  mainGraphListE = featureA.mainGraphListE;
  mainWeightArrE = featureA.mainWeightArrE;
  rollE = featureA.rollE;
  preChannelArrE = featureA.preChannelArrE;
  mainChannelArrE = featureA.mainChannelArrE;
  graphIdArrE = featureA.graphIdArrE;
  // Channels, roll and graph ids were copied as they stand. Clearing the flag makes the next init
  // rebuild the channels from this object's own references.
  initializedE = false;
  return *this;
}

const ebs_ClassId& vpf_PyramidSatFeature::classId() const { return cid(pyramidIndex); }

// The roll, the channels and the graph ids are not part of the record. Channels are rebuilt by
// init after reading, while roll and ids have to be set again by setRoll or the owning pose
// feature and by setGraphId.
esm_OutStream& vpf_PyramidSatFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "pre scan stride =   ", preScanStrideE);
  vbf_writeField(outA, "pre scan activity = ", preScanActivityE);
  vbf_writeMember(outA, "pre feature ref =   ", preFeatureRefE);
  vbf_writeMember(outA, "main feature ref =  ", mainFeatureRefE);
  vbf_writeMember(outA, "main pose list =    ", mainPoseListE);
  vbf_writeMember(outA, "main graph list =   ", mainGraphListE);
  vbf_writeMember(outA, "main weight arr =   ", mainWeightArrE);
  return outA;
}

esm_InStream& vpf_PyramidSatFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_PyramidSatFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "pre scan stride =", preScanStrideE);
    vbf_readField(inA, "pre scan activity =", preScanActivityE);
    // The ascii form carries a label before each reference and sends the reference through the
    // scan feature reader. The binary form has no labels and reads the references directly.
    if (vbf_isAscii(inA)) {
      inA.read("pre feature ref =");
      vpf_PyramidSatFeature_readFeature(inA, preFeatureRefE);
      inA.read("main feature ref =");
      vpf_PyramidSatFeature_readFeature(inA, mainFeatureRefE);
    } else {
      preFeatureRefE.read(inA);
      mainFeatureRefE.read(inA);
    }
    vbf_readMember(inA, "main pose list =", mainPoseListE);
    vbf_readMember(inA, "main graph list =", mainGraphListE);
    // Records below version 102 have no weights. init fills in 1 for every main feature whenever
    // the number of weights does not match.
    if (version >= 102) vbf_readMember(inA, "main weight arr =", mainWeightArrE);
    // A stride of 2 or more makes scan depend on the pre feature, so a record with stride 2 and no
    // pre feature is refused, while stride 1 or 0 without one is accepted.
    if (preScanStrideE >= 2 && preFeatureRefE.isEmpty()) {
      throw ert_Error("%s:\npreScanStrideE > 1 but no pre feature attached",
                      "esm_InStream& vpf_PyramidSatFeature::read( esm_InStream& inA )");
    }
    initializedE = false;
    // A record without features, poses or graphs (the created state) has no
    // channel to build; init refuses it when a scan asks for channels.
    if (preFeatureRefE.isEmpty() && mainFeatureRefE.isEmpty() && mainPoseListE.size() == 0 &&
        mainGraphListE.size() == 0) {
      return inA;
    }
    // Running init inside the callback makes a record with mismatched features, poses or graphs
    // fail as a read, not later during a scan.
    init();
    return inA;
  });
}

int32 vpf_PyramidSatFeature::patchWidth() const {
  // The first main feature speaks for all of them. The size is taken from the reference and not
  // from the channels, so it is available before init has run.
  const vpf_Feature* main = vpf_firstFeature(mainFeatureRefE);
  if (main == nullptr) {
    throw ert_Error("%s:\nmain feature missing", "int32 vpf_PyramidSatFeature::patchWidth() const");
  }
  return main->patchWidth();
}

int32 vpf_PyramidSatFeature::patchHeight() const {
  const vpf_Feature* main = vpf_firstFeature(mainFeatureRefE);
  if (main == nullptr) {
    throw ert_Error("%s:\nmain feature missing",
                    "int32 vpf_PyramidSatFeature::patchHeight() const");
  }
  return main->patchHeight();
}

bool vpf_PyramidSatFeature::hasRollFeatures() const {
  // Tells a collection from a single feature, whatever the collection's size: an empty collection
  // also answers true.
  return vpf_refCollection(mainFeatureRefE) != nullptr;
}

float vpf_PyramidSatFeature::activity(const uint8*, int32, float, float) const {
  throw ert_Error("%s:\nfunction is not implemented",
                  "float vpf_PyramidSatFeature::activity( const uint8* patchA, int32 imageWidthA, "
                  "float avgA, float invDevA ) const");
}

// Const because it only fills caches, yet it may also replace mainWeightArrE. The flag is set
// last, so after a failed check the next call runs every check again.
void vpf_PyramidSatFeature::init() const {
  if (initializedE) return;
  // Channels are usable, and init done, only when every check passed.
  preChannelArrE.size(0);
  // Emptied before the checks and filled after them. If a check throws, no main channel remains
  // and scan returns at once, even if the pre channel has already been set.
  mainChannelArrE.size(0);
  if (!preFeatureRefE.isEmpty()) {
    if (vpf_refCollection(preFeatureRefE) != nullptr) {
      throw ert_Error("%s:\n there can only be one pre feature in \n", pyramidInitSignature);
    }
    vpf_checkFeatureRef(preFeatureRefE, false, "pre feature", pyramidInitSignature);
    preChannelArrE.size(1);
    // The channel points at the same object as the reference, so turning a feature through its
    // channel also turns the referenced feature. The main channels below share their objects in
    // the same way.
    preChannelArrE[0].objectPtr = preFeatureRefE.objectPtr;
  }
  if (mainFeatureRefE.isEmpty()) {
    throw ert_Error("%s:\n no main feature attached\n", pyramidInitSignature);
  }
  const ebs_ObjectCollection* collection = vpf_refCollection(mainFeatureRefE);
  // An empty collection skips the feature check. It passes as long as the pose and graph lists are
  // empty too, and results in zero channels.
  if (collection != nullptr && collection->size() > 0) {
    vpf_checkFeatureRef(mainFeatureRefE, true, "main feature", pyramidInitSignature);
  } else if (collection == nullptr) {
    vpf_checkFeatureRef(mainFeatureRefE, false, "main feature", pyramidInitSignature);
  }
  // A single feature counts as a set of one. A collection of 3 therefore needs exactly 3 poses and
  // 3 graphs, matched by index.
  const int32 n = collection != nullptr ? collection->size() : 1;
  if (mainPoseListE.size() != n || mainGraphListE.size() != n) {
    throw ert_Error("%s:\n mismatch in main feature size with pose and/or graph \n",
                    pyramidInitSignature);
  }
  // setGraphId and mirrorX cast these entries straight to egp_SpatialGraph, so a null or foreign
  // entry is reported here with its index.
  for (int32 i = 0; i < n; ++i) {
    const ebs_ObjectPtr graph = mainGraphListE.elementPtr(i);
    if (!graph || !graph->isKindOf(egp_SpatialGraph().classId())) {
      throw ert_Error("%s:\nmain graph %i is no egp_SpatialGraph", pyramidInitSignature, i);
    }
  }
  // A wrong number of weights is not an error: with 3 features and 2 weights, both given weights
  // are dropped and all three become 1.
  if (mainWeightArrE.size() != n) {
    mainWeightArrE.size(n);
    mainWeightArrE.fill(1.0f);
  }
  mainChannelArrE.size(n);
  for (int32 i = 0; i < n; ++i) {
    mainChannelArrE[i].objectPtr =
        collection != nullptr ? collection->elementPtr(i) : mainFeatureRefE.objectPtr;
  }
  initializedE = true;
}

// Turns only channels that already exist; before init there are none and just rollE changes. The
// roll is not derived from the turns, so the caller must pass a pair that belongs together.
void vpf_PyramidSatFeature::setRoll(int32 quarterTurnsA, float rollA) {
  for (int32 i = 0; i < preChannelArrE.size(); ++i)
    vpf_turn(featureAt(preChannelArrE, i), quarterTurnsA);
  for (int32 i = 0; i < mainChannelArrE.size(); ++i) {
    vpf_turn(featureAt(mainChannelArrE, i), quarterTurnsA);
  }
  rollE = rollA;
}

void vpf_PyramidSatFeature::setGraphId(ebs_ObjectList& graphListA) {
  const int32 n = mainChannelArrE.size();
  graphIdArrE.size(n);
  for (int32 i = 0; i < n; ++i) {
    // The id is the list size before the append and thus the index the graph is about to get. With
    // 4 graphs in the list, two channels receive ids 4 and 5, and scan stamps them on the
    // detections.
    graphIdArrE[i] = graphListA.size();
    graphListA.append() = graphAt(mainGraphListE, i);
  }
}

// Works on the channels as they stand and does not call init. Without main channels it returns
// with detArrA and bestA untouched. Detections are appended, so clearing the array is up to the
// caller.
void vpf_PyramidSatFeature::scan(vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA,
                                 vde_DetInfo& bestA, float contrastThrA) const {
  static const char* const sig =
      "void vpf_PyramidSatFeature::scan( vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA, "
      "vde_DetInfo& bestA, float contrastThrA ) const";
  const int32 channels = mainChannelArrE.size();
  if (channels == 0) return;
  // Every main window is checked against the scanner before the first position is evaluated, so a
  // misfit is reported before any detection is added.
  for (int32 j = 0; j < channels; ++j)
    vpf_checkWindow(featureAt(mainChannelArrE, j), scannerA, sig);
  const int32 width = patchWidth();
  const int32 height = patchHeight();
  scannerA.reset();
  // Evaluates all main channels at the scanner's current position. Whoever calls it must have
  // moved the scanner there first, since both the activity and the detection's place are taken
  // from it.
  auto evaluate = [&](float rollA) {
    for (int32 j = 0; j < channels; ++j) {
      const float a = scannerA.activity(featureAt(mainChannelArrE, j), contrastThrA);
      const float weight = j < mainWeightArrE.size() ? mainWeightArrE[j] : 1.0f;
      const ets_Float3DVec& pose = mainPoseListE[j];
      // Without a preceding setGraphId the detections carry graph id 0.
      const int32 graphId = j < graphIdArrE.size() ? graphIdArrE[j] : 0;
      const vde_DetInfo detection(scannerA.uls(), graphId, 1, weight * a, pose.x, pose.y, rollA);
      // The test uses the unweighted activity, and the weight only scales the stored value:
      // activity 0.5 with weight 2 is stored as 1. An activity of exactly 0 is kept.
      if (a >= 0) detArrA.append(detection);
      if (a > bestA.act) bestA = detection;
    }
  };
  // Without a usable pre scan every position is evaluated. The loop tests at its end because reset
  // already stands on the first position, which a leading next would skip.
  if (preScanStrideE < 2 || preChannelArrE.size() == 0) {
    do {
      evaluate(rollE);
    } while (scannerA.next(1));
    return;
  }
  // One wrap by a full turn: 270 becomes -90 and -200 becomes 160, while 180 and -180 stay as they
  // are.
  float roll = rollE;
  if (roll > 180) roll -= 360;
  if (roll < -180) roll += 360;
  const vpf_Feature& pre = featureAt(preChannelArrE, 0);
  vpf_checkWindow(pre, scannerA, sig);
  // The grid scan gets the main patch size besides the pre feature, and calls back for the main
  // channels at the positions it selects.
  vpf_preScanGrid(scannerA, pre, preScanStrideE, width, height, preScanActivityE, contrastThrA,
                  [&]() { evaluate(roll); });
}

void vpf_PyramidSatFeature::compactFeatures() {
  vpf_compactFeatureRef(preFeatureRefE);
  vpf_compactFeatureRef(mainFeatureRefE);
  // Compacting works on the references and may replace the objects behind them. The channels are
  // rebuilt so that they point at what the references hold now.
  initializedE = false;
  init();
}

void vpf_PyramidSatFeature::mirrorX() {
  preChannelArrE.size(0);
  mainChannelArrE.size(0);
  // The one pre feature serves all poses, so it follows the roll of the first pose. Mirroring
  // leaves z unchanged, and without poses the roll counts as 0.
  const float poseRoll0 = mainPoseListE.size() > 0 ? mainPoseListE[0].z : 0.0f;
  if (!preFeatureRefE.isEmpty()) {
    vpf_Feature& pre = mirrorable(preFeatureRefE.objectPtr);
    pre.mirrorX();
    vpf_turn(pre, turnsOfRoll(poseRoll0));
  }
  if (mainFeatureRefE.isEmpty()) {
    initializedE = false;
    init();
    return;
  }
  auto mirrorChannel = [&](ebs_ObjectPtr& featureA, int32 indexA) {
    vpf_Feature& feature = mirrorable(featureA);
    feature.mirrorX();
    // A feature beyond the pose list is mirrored but not turned, and its graph is left alone. The
    // closing init then refuses the object because the sizes do not match.
    if (indexA >= mainPoseListE.size()) return;
    ets_Float3DVec& pose = mainPoseListE[indexA];
    // Only y changes sign; x and z stay. The turn below uses the unchanged z, so a pose with z =
    // 45 turns its mirrored feature by one quarter.
    pose.y = -pose.y;
    vpf_turn(feature, turnsOfRoll(pose.z));
    if (indexA < mainGraphListE.size()) {
      vpf_mirrorGraph(graphAt(mainGraphListE, indexA), static_cast<float>(patchWidth()));
    }
  };
  if (ebs_ObjectCollection* collection =
          const_cast<ebs_ObjectCollection*>(vpf_refCollection(mainFeatureRefE))) {
    for (int32 i = 0; i < collection->size(); ++i) {
      // The local pointer shares its object with the collection, so the element is mirrored in
      // place and need not be stored back.
      ebs_ObjectPtr element = collection->elementPtr(i);
      mirrorChannel(element, i);
    }
  } else {
    mirrorChannel(mainFeatureRefE.objectPtr, 0);
  }
  initializedE = false;
  init();
}

void vpf_PyramidSatFeature_readFeature(esm_InStream& inA, ebs_ObjectRef& refA) {
  vpf_readScanFeatureRef(
      inA, refA, "void vpf_PyramidSatFeature_readFeature( esm_InStream& inA, ebs_ObjectRef& refA )",
      true);
}

// ---------------------------------------------------------------- vpf_PoseFeature

ebs_Object& vpf_PoseFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_PoseFeature>(objectA, cid(poseIndex), true);
}

vpf_Feature& vpf_PoseFeature::operator=(const vpf_Feature& featureA) {
  operator=(static_cast<const ebs_Object&>(featureA));
  return *this;
}

vpf_PoseFeature& vpf_PoseFeature::operator=(const vpf_PoseFeature& featureA) {
  if (&featureA == this) return *this;
  pyramidFeatureListE = featureA.pyramidFeatureListE;
  rollEstimatorRefE = featureA.rollEstimatorRefE;
  refId1E = featureA.refId1E;
  refId2E = featureA.refId2E;
  refGraphE = featureA.refGraphE;
  hitLimitE = featureA.hitLimitE;
  mirrorXFlagE = featureA.mirrorXFlagE;
  refDistanceScaleFactorE = featureA.refDistanceScaleFactorE;
  rollMidE = featureA.rollMidE;
  rollRangeE = featureA.rollRangeE;
  // The variants are not copied. They are rebuilt from the copied list at the next init.
  initializedE = false;
  return *this;
}

const ebs_ClassId& vpf_PoseFeature::classId() const { return cid(poseIndex); }

// The roll middle and range are left out, since process receives them with each call.
esm_OutStream& vpf_PoseFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "pyramid feature list = ", pyramidFeatureListE);
  vbf_writeMember(outA, "roll estimator ref = ", rollEstimatorRefE);
  vbf_writeField(outA, "ref id 1 = ", refId1E);
  vbf_writeField(outA, "ref id 2 = ", refId2E);
  vbf_writeMember(outA, "ref graph = ", refGraphE);
  vbf_writeField(outA, "hit limit = ", hitLimitE);
  vbf_writeField(outA, "mirror X flag = ", mirrorXFlagE);
  vbf_writeField(outA, "ref distance scale factor = ", refDistanceScaleFactorE);
  return outA;
}

esm_InStream& vpf_PoseFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_PoseFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "pyramid feature list =", pyramidFeatureListE);
    vbf_readMember(inA, "roll estimator ref =", rollEstimatorRefE);
    vbf_readField(inA, "ref id 1 =", refId1E);
    vbf_readField(inA, "ref id 2 =", refId2E);
    vbf_readMember(inA, "ref graph =", refGraphE);
    vbf_readField(inA, "hit limit =", hitLimitE);
    // Older records have neither field, and the two members then keep the values they had before.
    if (version >= 102) {
      vbf_readField(inA, "mirror X flag =", mirrorXFlagE);
      vbf_readField(inA, "ref distance scale factor =", refDistanceScaleFactorE);
    }
    initializedE = false;
    // An empty estimator reference is allowed, but an object of another class is refused here. The
    // pyramid list is not checked until init or a method that goes through its elements.
    if (!rollEstimatorRefE.isEmpty() &&
        !rollEstimatorRefE.objectPtr->isKindOf(cid(rollEstimatorIndex))) {
      throw ert_Error("%s:\nroll estimator ref holds no vpf_RollEstimator (%s)",
                      "esm_InStream& vpf_PoseFeature::read( esm_InStream& inA )",
                      rollEstimatorRefE.objectPtr->classId().name);
    }
    return inA;
  });
}

// Returns a modifiable element from a const method, which lets the const init and setGraphId
// update the pyramid features. The reference stays valid only while the list holds the element.
vpf_PyramidSatFeature& vpf_PoseFeature::element(int32 indexA, const char* signatureA) const {
  const ebs_ObjectPtr object = pyramidFeatureListE.elementPtr(indexA);
  auto* feature = object && object->isKindOf(cid(pyramidIndex))
                      ? dynamic_cast<vpf_PyramidSatFeature*>(object.get())
                      : nullptr;
  if (feature == nullptr) throw ert_Error(notPyramidMessage, signatureA);
  return *feature;
}

int32 vpf_PoseFeature::patchWidth() const {
  static const char* const sig = "int32 vpf_PoseFeature::patchWidth() const";
  if (pyramidFeatureListE.size() == 0) throw ert_Error(emptyListMessage, sig);
  return element(0, sig).patchWidth();
}

int32 vpf_PoseFeature::patchHeight() const {
  static const char* const sig = "int32 vpf_PoseFeature::patchHeight() const";
  if (pyramidFeatureListE.size() == 0) throw ert_Error(emptyListMessage, sig);
  return element(0, sig).patchHeight();
}

bool vpf_PoseFeature::hasRollFeatures() const { return pyramidFeatureListE.size() > 0; }

float vpf_PoseFeature::activity(const uint8*, int32, float, float) const {
  throw ert_Error("%s:\nfunction is not implemented",
                  "float vpf_PoseFeature::activity( const uint8* patchA, int32 imageWidthA, float "
                  "avgA, float invDevA ) const");
}

void vpf_PoseFeature::init() const {
  static const char* const sig = "void vpf_PoseFeature::init() const";
  if (initializedE) return;
  // A list that cannot be scanned stays refused on every scan.
  variantArrE.size(0);
  const int32 n = pyramidFeatureListE.size();
  if (n == 0) throw ert_Error(emptyListMessage, sig);
  for (int32 j = 0; j < n; ++j) element(j, sig);
  initializedE = true;
  const std::vector<vpf_RollVariant> variants = vpf_rollVariants(n, rollMidE, rollRangeE);
  variantArrE.size(static_cast<int32>(variants.size()));
  for (size_t v = 0; v < variants.size(); ++v) {
    vpf_PyramidSatFeature& source = element(variants[v].element, sig);
    ebs_ObjectRef& variant = variantArrE[static_cast<int32>(v)];
    // A variant without a turn uses the list element itself and only sets its roll. A turned
    // variant needs its own object, because setRoll changes features and the element must stay
    // available unturned.
    if (variants[v].quarterTurns == 0) {
      variant.objectPtr = pyramidFeatureListE.elementPtr(variants[v].element);
      source.rollE = variants[v].roll;
      source.initializedE = false;
      continue;
    }
    ebs_ObjectPtr copy = vpf_adopt(new vpf_PyramidSatFeature(source));
    static_cast<vpf_PyramidSatFeature&>(*copy).setRoll(variants[v].quarterTurns, variants[v].roll);
    variant.objectPtr = copy;
  }
}

int32 vpf_PoseFeature::process(vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA,
                               vde_DetInfo& bestA, float rollMidA, float rollRangeA,
                               float overlapThrA, float contrastThrA) const {
  // The variants depend on both roll values, so a change in either one rebuilds them. Repeated
  // calls with equal values reuse the cached variants.
  if (rollMidA != rollMidE || rollRangeA != rollRangeE) {
    rollMidE = rollMidA;
    rollRangeE = rollRangeA;
    initializedE = false;
  }
  init();
  // The detections start afresh on each call, but bestA does not: it is replaced only by a better
  // one, so the caller chooses its starting activity and may carry it across calls.
  detArrA.size(0);
  for (int32 v = 0; v < variantArrE.size(); ++v) {
    static_cast<const vpf_PyramidSatFeature&>(*variantArrE[v].objectPtr)
        .scan(scannerA, detArrA, bestA, contrastThrA);
  }
  // bestA can have changed even when 0 is returned: starting from activity -1, a result of -0.5
  // replaces it but is too low for the array.
  if (detArrA.size() == 0) return 0;
  // Suppression comes first, so that rolls are refined only for the surviving detections. bestA
  // takes part in neither step and keeps the roll from the scan.
  detArrA.suppressOverlapsPerPose(patchWidth(), patchHeight(), overlapThrA);
  vpf_refineRolls(scannerA, rollEstimatorRefE, pyramidFeatureListE.size(), detArrA);
  return detArrA.size();
}

void vpf_PoseFeature::setGraphId(ebs_ObjectList& graphListA) const {
  static const char* const sig =
      "void vpf_PoseFeature::setGraphId( ebs_ObjectList &graphListA ) const";
  if (pyramidFeatureListE.size() == 0) throw ert_Error(emptyListMessage, sig);
  // Ids go to the list elements. Turned variants that already exist are separate objects and do
  // not see them, so call this before process builds the variants.
  for (int32 j = 0; j < pyramidFeatureListE.size(); ++j) element(j, sig).setGraphId(graphListA);
}

int32 vpf_PoseFeature::compactFeatures() const {
  if (pyramidFeatureListE.size() == 0) {
    throw ert_Error(emptyListMessage, "int32 vpf_PoseFeature::compactFeatures() const");
  }
  int32 count = 0;
  for (int32 j = 0; j < pyramidFeatureListE.size(); ++j) {
    const ebs_ObjectPtr object = pyramidFeatureListE.elementPtr(j);
    auto* feature = object && object->isKindOf(cid(pyramidIndex))
                        ? dynamic_cast<vpf_PyramidSatFeature*>(object.get())
                        : nullptr;
    // Elements of another kind are skipped here, not refused as in element(). A list of three with
    // one such element returns 2.
    if (feature == nullptr) continue;
    feature->compactFeatures();
    ++count;
  }
  return count;
}

void vpf_PoseFeature::mirrorX() {
  static const char* const sig = "void vpf_PoseFeature::mirrorX()";
  for (int32 j = 0; j < pyramidFeatureListE.size(); ++j) element(j, sig).mirrorX();
  // The pairs (0, 45) and (1, 45) swap into each other, so mirroring twice restores them; other
  // pairs stay. The else is needed, as a second independent test would turn the fresh 1 back into
  // 0.
  if (refId1E == 0 && refId2E == 45) {
    refId1E = 1;
  } else if (refId1E == 1 && refId2E == 45) {
    refId1E = 0;
  }
  vpf_mirrorGraph(refGraphE, static_cast<float>(patchWidth()));
  mirrorXFlagE = false;
  // Turned variants were copied from the unmirrored elements, so they have to be built again from
  // the mirrored list.
  initializedE = false;
  init();
}
