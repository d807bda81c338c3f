/*
 * Turns the stored main and pre features into one variant per roll and scans a scale level with
 * them. The path is read, which checks the references, then process, which runs init and
 * buildVariants if the range or fields changed, then scanRoll per variant, then overlap
 * suppression and roll refinement over the joint result. The variant arrays and initializedE are
 * mutable state shared by these steps: they may only be used while they match the stored
 * references and roll range. The readers at the end let a detector in a record stand for its
 * feature or graph.
 */
#include "vision/vpf/vpf_sat_feature.h"

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_roll_estimator.h"
#include "vision/vpf/vpf_sat_detector.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

// Positions in the shared table vpf_classIdArr. The class id of this feature and the kind tests
// below depend on them, so a change to the order of that table has to be repeated here.
constexpr int32 satFeatureIndex = 14;
constexpr int32 satDetectorIndex = 13;
constexpr int32 rollEstimatorIndex = 15;
constexpr int32 pyramidDetectorIndex = 21;

const char* const readSignature = "esm_InStream& vpf_SatFeature::read( esm_InStream& inA )";

// The element must be set, since it is dereferenced directly. An object that is no vpf_Feature
// makes the cast throw.
const vpf_Feature& featureAt(const ebs_ObjectArr& arrA, int32 indexA) {
  return dynamic_cast<const vpf_Feature&>(*arrA[indexA].objectPtr);
}

// Element indexA of a collection shared, or a clone of it turned by
// quarterTurnsA.
ebs_ObjectPtr variantOf(const ebs_ObjectCollection& collectionA, const vpf_RollVariant& variantA) {
  ebs_ObjectPtr element = collectionA.elementPtr(variantA.element);
  if (variantA.quarterTurns == 0) return element;
  // The turn is applied to a clone because the stored roll step also serves its own unturned roll.
  // Turning it in place would corrupt that variant and later rebuilds.
  ebs_ObjectPtr turned = element->clone();
  vpf_turn(dynamic_cast<vpf_Feature&>(*turned), variantA.quarterTurns);
  return turned;
}

}  // namespace

ebs_Object& vpf_SatFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_SatFeature>(objectA, vpf_classIdArr[satFeatureIndex], true);
}

vpf_Feature& vpf_SatFeature::operator=(const vpf_Feature& featureA) {
  // The cast selects the overload for ebs_Object. Without it the call would resolve to this same
  // function and recurse without end.
  operator=(static_cast<const ebs_Object&>(featureA));
  return *this;
}

vpf_SatFeature& vpf_SatFeature::operator=(const vpf_SatFeature& featureA) {
  if (&featureA == this) return *this;
  preScanStrideE = featureA.preScanStrideE;
  preScanActivityE = featureA.preScanActivityE;
  graphRefE = featureA.graphRefE;
  preFeatureRefE = featureA.preFeatureRefE;
  mainFeatureRefE = featureA.mainFeatureRefE;
  rollEstimatorRefE = featureA.rollEstimatorRefE;
  rollMidE = featureA.rollMidE;
  rollRangeE = featureA.rollRangeE;
  // The variant arrays are not copied. Clearing the flag makes the next init build them from the
  // references just taken over; otherwise a scan would go on with the variants of the former
  // features.
  initializedE = false;
  return *this;
}

const ebs_ClassId& vpf_SatFeature::classId() const { return vpf_classIdArr[satFeatureIndex]; }

esm_OutStream& vpf_SatFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // The fields follow in the order in which read takes them. A new field needs a higher
  // recordVersion and a version test in read, as the roll estimator has.
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "pre scan stride =   ", preScanStrideE);
  vbf_writeField(outA, "pre scan activity = ", preScanActivityE);
  vbf_writeMember(outA, "graph ref =         ", graphRefE);
  vbf_writeMember(outA, "pre feature ref =   ", preFeatureRefE);
  vbf_writeMember(outA, "main feature ref =  ", mainFeatureRefE);
  vbf_writeMember(outA, "roll estimator ref = ", rollEstimatorRefE);
  return outA;
}

esm_InStream& vpf_SatFeature::read(esm_InStream& inA) {
  // The checks run inside the same lambda as the field reads, so a record that parses but fails a
  // check leaves through ebs_readKeepingOnFailure as well.
  return ebs_readKeepingOnFailure<vpf_SatFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = vbf_isAscii(inA);
    vbf_readField(inA, "pre scan stride =", preScanStrideE);
    vbf_readField(inA, "pre scan activity =", preScanActivityE);
    // Ascii references go through the two readers that accept a detector in place of a feature or
    // graph. Binary references are read as they stand.
    if (ascii) {
      inA.read("graph ref =");
      vpf_SatFeature_readGraph(inA, graphRefE);
      inA.read("pre feature ref =");
      vpf_SatFeature_readFeature(inA, preFeatureRefE);
      inA.read("main feature ref =");
      vpf_SatFeature_readFeature(inA, mainFeatureRefE);
    } else {
      graphRefE.read(inA);
      preFeatureRefE.read(inA);
      mainFeatureRefE.read(inA);
    }
    // Records before version 101 end at the main feature, so asking for this field would run into
    // whatever follows in the stream.
    if (version >= 101) vbf_readMember(inA, "roll estimator ref =", rollEstimatorRefE);
    initializedE = false;

    // A stride of 3 without a pre feature is refused here, since the coarse pass would have
    // nothing to evaluate. A stride of 1 needs no pre feature.
    if (preScanStrideE >= 2 && preFeatureRefE.isEmpty()) {
      throw ert_Error("%s:\npreScanStrideE > 1 but no pre feature attached", readSignature);
    }
    const int32 n = vpf_checkFeatureRef(mainFeatureRefE, true, "main feature", readSignature);
    const int32 preN = vpf_checkFeatureRef(preFeatureRefE, n > 0, "pre feature", readSignature);
    // Variants take the pre and main element by the same index, so a shorter pre list would be
    // read past its end: 3 pre steps beside 4 main steps throw, while 5 beside 4 pass.
    if (n > 0 && !preFeatureRefE.isEmpty() && preN < n) {
      throw ert_Error("%s:\npre feature holds %i roll steps, the main feature %i", readSignature,
                      preN, n);
    }
    if (!rollEstimatorRefE.isEmpty() &&
        !rollEstimatorRefE.objectPtr->isKindOf(vpf_classIdArr[rollEstimatorIndex])) {
      throw ert_Error("%s:\nroll estimator ref holds no vpf_RollEstimator (%s)", readSignature,
                      rollEstimatorRefE.objectPtr->classId().name);
    }
    return inA;
  });
}

int32 vpf_SatFeature::patchWidth() const {
  // The first feature stands for the whole collection, so the size used for scanning and overlap
  // suppression is that of the first roll step.
  const vpf_Feature* main = vpf_firstFeature(mainFeatureRefE);
  if (main == nullptr) {
    throw ert_Error("%s:\nmain feature missing", "int32 vpf_SatFeature::patchWidth() const");
  }
  return main->patchWidth();
}

int32 vpf_SatFeature::patchHeight() const {
  const vpf_Feature* main = vpf_firstFeature(mainFeatureRefE);
  if (main == nullptr) {
    throw ert_Error("%s:\nmain feature missing", "int32 vpf_SatFeature::patchHeight() const");
  }
  return main->patchHeight();
}

bool vpf_SatFeature::hasGraph() const {
  return !graphRefE.isEmpty() && graphRefE.objectPtr->isKindOf(egp_SpatialGraph().classId());
}

const egp_SpatialGraph& vpf_SatFeature::graph() const {
  if (!hasGraph()) {
    throw ert_Error("%s:\nno graph available",
                    "const egp_SpatialGraph& vpf_SatFeature::graph() const");
  }
  return dynamic_cast<const egp_SpatialGraph&>(*graphRefE.objectPtr);
}

bool vpf_SatFeature::hasRollFeatures() const {
  return vpf_refCollection(mainFeatureRefE) != nullptr;
}

// A scan feature judges windows through process and a scanner, so evaluating a single patch with
// it throws.
float vpf_SatFeature::activity(const uint8*, int32, float, float) const {
  throw ert_Error("%s:\nfunction is not implemented",
                  "float vpf_SatFeature::activity( const uint8* patchA, int32 imageWidthA, float "
                  "avgA, float invDevA ) const");
}

int32 vpf_SatFeature::rollFeatures() const {
  if (mainFeatureRefE.isEmpty()) {
    throw ert_Error("%s:\nno main feature attached", "int32 vpf_SatFeature::rollFeatures() const");
  }
  const ebs_ObjectCollection* collection = vpf_refCollection(mainFeatureRefE);
  // 0 stands for a single main feature, which has no roll steps. A missing main feature throws
  // instead, so the two cannot be mixed up.
  return collection != nullptr ? collection->size() : 0;
}

void vpf_SatFeature::init() const {
  if (initializedE) return;
  // A refused roll range stays refused: the next scan must not run on the
  // variants of an earlier range.
  if (rollFeatures() == 0 && (rollMidE != 0 || rollRangeE != 0)) {
    throw ert_Error("%s:\nSatFeature is not configured for roll handling",
                    "void vpf_SatFeature::init() const");
  }
  initializedE = true;
  buildVariants();
}

void vpf_SatFeature::buildVariants() const {
  const int32 n = rollFeatures();
  if (n == 0) {
    preVariantArrE.size(1);
    mainVariantArrE.size(1);
    // The pointers are shared, not cloned, so a mirror of the variant is a mirror of the stored
    // feature. A missing pre feature leaves an empty entry, which scanRoll tests for.
    preVariantArrE[0].objectPtr = preFeatureRefE.objectPtr;
    mainVariantArrE[0].objectPtr = mainFeatureRefE.objectPtr;
    variantRollArrE.size(1);
    variantRollArrE[0] = 0;
    return;
  }
  // With n = 2 the stored steps serve the rolls 0 and 45 directly; a roll of 90 uses step 0 again
  // as a turned clone.
  const std::vector<vpf_RollVariant> variants = vpf_rollVariants(n, rollMidE, rollRangeE);
  const int32 count = static_cast<int32>(variants.size());
  variantRollArrE.size(count);
  auto build = [&](const ebs_ObjectRef& refA, ebs_ObjectArr& arrA) {
    arrA.size(0);
    const ebs_ObjectCollection* collection = vpf_refCollection(refA);
    // A reference that holds no collection leaves its array empty. For the pre feature this makes
    // scanRoll fall back to the full scan.
    if (collection == nullptr) return;
    arrA.size(count);
    for (int32 v = 0; v < count; ++v) {
      arrA[v].objectPtr = variantOf(*collection, variants[v]);
      variantRollArrE[v] = variants[v].roll;
    }
  };
  build(preFeatureRefE, preVariantArrE);
  build(mainFeatureRefE, mainVariantArrE);
}

void vpf_SatFeature::scanRoll(int32 variantA, vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA,
                              vde_DetInfo& bestA, float contrastThrA) const {
  static const char* const sig =
      "int32 vpf_SatFeature::process( vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA, "
      "vde_DetInfo& bestA, float rollMidA, float rollRangeA, float overlapThrA, float "
      "contrastThrA ) const";
  const int32 width = patchWidth();
  const int32 height = patchHeight();
  const float roll = variantRollArrE[variantA];
  const vpf_Feature& main = featureAt(mainVariantArrE, variantA);
  // Checked before any window is evaluated: a patch of 3 x 3 in a window of 3 x 2 would read
  // beyond the tables of the window.
  vpf_checkWindow(main, scannerA, sig);
  // The previous variant leaves the scanner at the end of the level, so without the reset later
  // variants would not scan it from the start.
  scannerA.reset();
  // Used by the full and the coarse scan alike, so both accept windows by the same rule. Activity
  // 0 already counts as a detection. The best window is tracked apart from that: -5 replaces a
  // best of -10 without being appended, and of equal activities the first is kept.
  auto evaluate = [&]() {
    const float a = scannerA.activity(main, contrastThrA);
    const vde_DetInfo detection(scannerA.uls(), 0, 1, a, 0, 0, roll);
    if (a >= 0) detArrA.append(detection);
    if (a > bestA.act) bestA = detection;
  };
  // The length is tested before the element, because the pre array may be empty. With a stride of
  // 1 an attached pre feature is not used.
  const bool preScan = preScanStrideE >= 2 && variantA < preVariantArrE.size() &&
                       !preVariantArrE[variantA].isEmpty();
  if (!preScan) {
    // The reset scanner already stands on a window, so it is evaluated before the first step.
    do {
      evaluate();
    } while (scannerA.next(1));
    return;
  }
  const vpf_Feature& pre = featureAt(preVariantArrE, variantA);
  // The pre feature may differ in size from the main one and needs its own check.
  vpf_checkWindow(pre, scannerA, sig);
  vpf_preScanGrid(scannerA, pre, preScanStrideE, width, height, preScanActivityE, contrastThrA,
                  evaluate);
}

int32 vpf_SatFeature::process(vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA, vde_DetInfo& bestA,
                              float rollMidA, float rollRangeA, float overlapThrA,
                              float contrastThrA) const {
  // Only a changed range invalidates the variants, so scanning many scale levels with one range
  // builds them once.
  if (rollMidA != rollMidE || rollRangeA != rollRangeE) {
    rollMidE = rollMidA;
    rollRangeE = rollRangeA;
    initializedE = false;
  }
  init();
  // The detections of an earlier call are dropped, but bestA is kept, so a caller can carry the
  // best window over several scales. Its act must be set before the first call.
  detArrA.size(0);
  for (int32 v = 0; v < mainVariantArrE.size(); ++v) {
    scanRoll(v, scannerA, detArrA, bestA, contrastThrA);
  }
  if (detArrA.size() == 0) return 0;
  // Suppression runs after the loop so that finds of one object under different rolls compete with
  // one another. Refinement comes last and thus handles only the survivors.
  detArrA.suppressOverlaps(patchWidth(), patchHeight(), overlapThrA);
  vpf_refineRolls(scannerA, rollEstimatorRefE, rollFeatures(), detArrA);
  return detArrA.size();
}

void vpf_SatFeature::mirrorX() {
  if (mainFeatureRefE.isEmpty()) throw ert_Error("vpf_SatFeature::mirrorX(): no main feature");
  // Called directly rather than through init, so the variants exist even before a first scan and
  // are fresh whatever initializedE says. The flag itself is not changed.
  buildVariants();
  for (int32 v = 0; v < preVariantArrE.size(); ++v) {
    if (!preVariantArrE[v].isEmpty()) {
      dynamic_cast<vpf_Feature&>(*preVariantArrE[v].objectPtr).mirrorX();
    }
  }
  const float width = static_cast<float>(
      mainVariantArrE.size() > 0 ? featureAt(mainVariantArrE, 0).patchWidth() : patchWidth());
  for (int32 v = 0; v < mainVariantArrE.size(); ++v) {
    dynamic_cast<vpf_Feature&>(*mainVariantArrE[v].objectPtr).mirrorX();
  }
  if (hasGraph()) {
    // graph() gives read access only, so a copy is mirrored and then stored in place of the old
    // graph.
    egp_SpatialGraph mirrored(graph());
    vpf_mirrorGraph(mirrored, width);
    graphRefE = mirrored;
  }
}

void vpf_SatFeature::compactFeatures() {
  vpf_compactFeatureRef(preFeatureRefE);
  vpf_compactFeatureRef(mainFeatureRefE);
}

namespace {

// The detector's feature or graph for a detector read in place of one.
// A pyramid pose detector keeps the record and fields of the detector.
const vpf_SatDetector* detectorOf(const ebs_Object& objectA, bool pyramidA) {
  // The result is null for other objects, which is how the readers tell a detector from the rest.
  const bool detector = objectA.isKindOf(vpf_classIdArr[satDetectorIndex]) ||
                        (pyramidA && objectA.isKindOf(vpf_classIdArr[pyramidDetectorIndex]));
  return detector ? dynamic_cast<const vpf_SatDetector*>(&objectA) : nullptr;
}

}  // namespace

void vpf_readScanFeatureRef(esm_InStream& inA, ebs_ObjectRef& refA, const char* signatureA,
                            bool pyramidDetectorsA) {
  // Read into a local reference first: if the object turns out to be of a wrong kind, the throw
  // below leaves refA as it was.
  ebs_ObjectRef read;
  read.read(inA);
  if (read.isEmpty()) {
    refA = ebs_ObjectRef();
    return;
  }
  const ebs_Object& object = *read.objectPtr;
  if (const vpf_SatDetector* detector = detectorOf(object, pyramidDetectorsA)) {
    refA = detector->featureE;
    return;
  }
  if (const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(&object)) {
    ebs_ObjectPtr arrPtr = vpf_adopt(new ebs_ObjectArr);
    auto& arr = static_cast<ebs_ObjectArr&>(*arrPtr);
    arr.size(collection->size());
    for (int32 i = 0; i < collection->size(); ++i) {
      const ebs_ObjectPtr element = collection->elementPtr(i);
      // An unset element keeps its place as an empty entry, so later elements keep their index.
      // Roll steps depend on this, because the index decides the roll. From feature, unset,
      // detector comes clone, empty, feature of the detector.
      if (!element) continue;
      const vpf_SatDetector* elementDetector = detectorOf(*element, pyramidDetectorsA);
      if (elementDetector != nullptr) {
        arr[i] = elementDetector->featureE;
      } else {
        arr[i].objectPtr = element->clone();
      }
    }
    refA.objectPtr = arrPtr;
    return;
  }
  if (object.isKindOf(vpf_classIdArr[1])) {
    refA.objectPtr = read.objectPtr;
    return;
  }
  // Reached by objects that are neither detector, collection nor feature. The signature comes from
  // the caller, so the message names the reader that was actually used.
  throw ert_Error("%s:\nreading feature object (%s)", signatureA, object.classId().name);
}

void vpf_SatFeature_readFeature(esm_InStream& inA, ebs_ObjectRef& refA) {
  vpf_readScanFeatureRef(
      inA, refA, "void vpf_SatFeature_readFeature( esm_InStream& inA, ebs_ObjectRef& refA )");
}

void vpf_SatFeature_readGraph(esm_InStream& inA, ebs_ObjectRef& refA) {
  ebs_ObjectRef read;
  read.read(inA);
  if (read.isEmpty()) {
    refA = ebs_ObjectRef();
    return;
  }
  const ebs_Object& object = *read.objectPtr;
  // A detector without a reference graph yields an empty reference, and hasGraph then answers
  // false. Unlike the feature reader, this one takes no collections; they end in the error below.
  if (const vpf_SatDetector* detector = detectorOf(object, false)) {
    refA = detector->refGraphE;
    return;
  }
  if (object.isKindOf(egp_SpatialGraph().classId())) {
    refA.objectPtr = read.objectPtr;
    return;
  }
  throw ert_Error("%s:\nreading feature object (%s)",
                  "void vpf_SatFeature_readGraph( esm_InStream& inA, ebs_ObjectRef& refA )",
                  object.classId().name);
}
