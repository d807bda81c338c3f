/*
 * Scans an image region at several scales with channels made from configurable features. process
 * first calls init, which applies the instruction rows to the named features and sorts the results
 * into prescan and main channels. A coarse grid is then tested with the prescan channels, and the
 * main channels run around each position that passes; the raw hits are merged at the end. Setters,
 * read and assignment clear initializedE when the channels have to be built again. The scan writes
 * to mutable members, so one object serves one scan at a time.
 */
#include "vision/vlf/vlf_channel_detector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "vision/ebs/ebs_string_records.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 featureIndex = 1;
constexpr int32 channelDetectorIndex = 13;
constexpr int32 angleMapIndex = 14;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

const char* const processSignature =
    "int32 vlf_ChannelDetector::process( const eim_ByteImage& imageA, const ets_IntRect& regionA, "
    "vde_DetInfoArr& infoArrA ) const";
const char* const initSignature = "void vlf_ChannelDetector::init() const";

std::string withoutBlanks(const ebs_String& stringA) {
  std::string out;
  for (const char* c = stringA.cStr(); *c != '\0'; ++c) {
    // Only spaces and tabs go, so "reference ;" compares equal to "reference;" in setUpChannels.
    if (*c != ' ' && *c != '\t') out.push_back(*c);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- object

ebs_Object& vlf_ChannelDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_ChannelDetector>(objectA, cid(channelDetectorIndex), true);
}

const ebs_ClassId& vlf_ChannelDetector::classId() const { return cid(channelDetectorIndex); }

vlf_ChannelDetector& vlf_ChannelDetector::operator=(const vlf_ChannelDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  minDefaultScaleE = detectorA.minDefaultScaleE;
  maxDefaultScaleE = detectorA.maxDefaultScaleE;
  defaultHitLimitE = detectorA.defaultHitLimitE;
  defaultClippedStagesE = detectorA.defaultClippedStagesE;
  minVarianceE = detectorA.minVarianceE;
  scaleStepE = detectorA.scaleStepE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  borderSofteningE = detectorA.borderSofteningE;
  useBorderInEffMaxScaleE = detectorA.useBorderInEffMaxScaleE;
  sectionHeightE = detectorA.sectionHeightE;
  overlapThrE = detectorA.overlapThrE;
  outlierRollDevE = detectorA.outlierRollDevE;
  outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  outlierCenterDevE = detectorA.outlierCenterDevE;
  rollRefinementE = detectorA.rollRefinementE;
  refGraphE = detectorA.refGraphE;
  // The assignment above takes over the reference; the clone then gives this detector its own
  // graph, so that changes through refGraph() stay on one side. The two angle maps below are
  // treated the same way.
  if (!refGraphE.isEmpty()) refGraphE.objectPtr = detectorA.refGraphE.objectPtr->clone();
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  featureListE.assign(detectorA.featureListE, 0);
  channelInstructionsE.assign(detectorA.channelInstructionsE, 0);
  panMapE = detectorA.panMapE;
  if (!panMapE.isEmpty()) panMapE.objectPtr = detectorA.panMapE.objectPtr->clone();
  tiltMapE = detectorA.tiltMapE;
  if (!tiltMapE.isEmpty()) tiltMapE.objectPtr = detectorA.tiltMapE.objectPtr->clone();
  // These are the working values, copied as they stand. A negative one still means not set and is
  // replaced by its default in setUpChannels.
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  hitLimitE = detectorA.hitLimitE;
  clippedStagesE = detectorA.clippedStagesE;
  // The channels point into this object's own features and copies, so they cannot be taken from
  // the other detector. The next init builds them.
  initializedE = false;
  preChannelsE.clear();
  mainChannelsE.clear();
  channelCopiesE.free();
  return *this;
}

// The fields have no index in the stream, so their order must match read. A new field needs a
// higher recordVersion and a version test at the same place in read.
esm_OutStream& vlf_ChannelDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = vbf_isAscii(outA);
  vbf_writeMember(outA, "patch size =             ", patchSizeE);
  vbf_writeField(outA, "min default scale =      ", minDefaultScaleE);
  vbf_writeField(outA, "max default scale =      ", maxDefaultScaleE);
  vbf_writeField(outA, "default hit limit =      ", defaultHitLimitE);
  if (ascii) vbf_writeField(outA, "default clipped stages = ", defaultClippedStagesE);
  vbf_writeField(outA, "min variance =           ", minVarianceE);
  vbf_writeField(outA, "scale step =             ", scaleStepE);
  vbf_writeField(outA, "border width =           ", borderWidthE);
  vbf_writeField(outA, "border height =          ", borderHeightE);
  vbf_writeField(outA, "border softening =       ", borderSofteningE);
  vbf_writeField(outA, "use border in eff max scale = ", useBorderInEffMaxScaleE);
  vbf_writeField(outA, "section height =         ", sectionHeightE);
  vbf_writeField(outA, "overlap thr =            ", overlapThrE);
  vbf_writeField(outA, "outlier roll dev =       ", outlierRollDevE);
  vbf_writeField(outA, "outlier log scale dev =  ", outlierLogScaleDevE);
  vbf_writeField(outA, "outlier center dev =     ", outlierCenterDevE);
  vbf_writeField(outA, "roll refinement =        ", rollRefinementE);
  vbf_writeMember(outA, "ref graph =              ", refGraphE);
  vbf_writeField(outA, "ref id 1 =               ", refId1E);
  vbf_writeField(outA, "ref id 2 =               ", refId2E);
  vbf_writeMember(outA, "feature list =           ", featureListE);
  vbf_writeMember(outA, "channel instructions =   ", channelInstructionsE);
  // The binary form keeps the clipped stages behind the tables.
  if (!ascii) vbf_writeField(outA, "", defaultClippedStagesE);
  vbf_writeMember(outA, "pan map =  ", panMapE);
  vbf_writeMember(outA, "tilt map = ", tiltMapE);
  return outA;
}

esm_InStream& vlf_ChannelDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_ChannelDetector>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_ChannelDetector::read( esm_InStream& inA )";
    // The channels belong to the fields about to be replaced, also when the
    // record is refused part way.
    initializedE = false;
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = vbf_isAscii(inA);
    vbf_readMember(inA, "patch size =", patchSizeE);
    vbf_readField(inA, "min default scale =", minDefaultScaleE);
    vbf_readField(inA, "max default scale =", maxDefaultScaleE);
    vbf_readField(inA, "default hit limit =", defaultHitLimitE);
    if (ascii) vbf_readField(inA, "default clipped stages =", defaultClippedStagesE);
    vbf_readField(inA, "min variance =", minVarianceE);
    vbf_readField(inA, "scale step =", scaleStepE);
    vbf_readField(inA, "border width =", borderWidthE);
    vbf_readField(inA, "border height =", borderHeightE);
    // Fields that came with later versions are read only from records that hold them. A record of
    // version 101 has the border softening but neither roll refinement nor section height; one of
    // version 102 lacks only the section height.
    if (version > 100) {
      vbf_readField(inA, "border softening =", borderSofteningE);
      vbf_readField(inA, "use border in eff max scale =", useBorderInEffMaxScaleE);
    }
    if (version > 102) vbf_readField(inA, "section height =", sectionHeightE);
    vbf_readField(inA, "overlap thr =", overlapThrE);
    vbf_readField(inA, "outlier roll dev =", outlierRollDevE);
    vbf_readField(inA, "outlier log scale dev =", outlierLogScaleDevE);
    vbf_readField(inA, "outlier center dev =", outlierCenterDevE);
    // Older records held the centre deviation in units of half the patch width.
    if (version <= 101) outlierCenterDevE *= 0.5f;
    if (version > 101) vbf_readField(inA, "roll refinement =", rollRefinementE);
    vbf_readMember(inA, "ref graph =", refGraphE);
    vbf_readField(inA, "ref id 1 =", refId1E);
    vbf_readField(inA, "ref id 2 =", refId2E);
    // The text form may hold the features as a hand-written table instead of a list object. Both
    // branches fill featureListE, so the checks below apply to either.
    if (ascii && inA.test("feature table:")) {
      readFeatureTable(inA, signature);
    } else {
      vbf_readMember(inA, "feature list =", featureListE);
    }
    if (ascii && inA.test("channel table:")) {
      readChannelTable(inA);
    } else {
      vbf_readMember(inA, "channel instructions =", channelInstructionsE);
    }
    // The binary form has this value behind the two tables, where write puts it.
    if (!ascii) inA.read(defaultClippedStagesE);
    // In text the maps may be missing. The label is only peeked at, because vbf_readMember reads
    // it again.
    if (!ascii || inA.peek("pan map =")) vbf_readMember(inA, "pan map =", panMapE);
    if (!ascii || inA.peek("tilt map =")) vbf_readMember(inA, "tilt map =", tiltMapE);
    // Every feature row: a name and any number of features; every channel
    // row: strings.
    for (int32 i = 0; i < featureListE.size(); ++i) {
      const ebs_Object& row = featureListE.elementObject(i);
      const ebs_ObjectList* list = dynamic_cast<const ebs_ObjectList*>(&row);
      // setUpChannels casts rows, names and features without a check and relies on these tests. A
      // row with just a name passes and yields no channels.
      if (list == nullptr || list->size() < 1 ||
          dynamic_cast<const ebs_StringObj*>(&list->elementObject(0)) == nullptr) {
        throw ert_Error("%s:\ninvalid feature row %i", signature, i);
      }
      for (int32 j = 1; j < list->size(); ++j) {
        const ebs_Object& element = list->elementObject(j);
        if (!element.isKindOf(cid(featureIndex)) ||
            dynamic_cast<const vlf_Feature*>(&element) == nullptr) {
          throw ert_Error("%s:\ninvalid feature (%s)", signature, element.classId().name);
        }
      }
    }
    for (int32 i = 0; i < channelInstructionsE.size(); ++i) {
      const ebs_StringListObj* row =
          dynamic_cast<const ebs_StringListObj*>(&channelInstructionsE.elementObject(i));
      // Element 0 is the name of a feature row, so an empty row could not be resolved. A name
      // without instructions is valid but gives no channel.
      if (row == nullptr || row->valueE.size() < 1) {
        throw ert_Error("%s:\ninvalid channel row %i", signature, i);
      }
    }
    if (!panMapE.isEmpty() && !panMapE.objectPtr->isKindOf(cid(angleMapIndex))) {
      throw ert_Error("%s:\ninvalid pan map (%s)", signature, panMapE.objectPtr->classId().name);
    }
    if (!tiltMapE.isEmpty() && !tiltMapE.objectPtr->isKindOf(cid(angleMapIndex))) {
      throw ert_Error("%s:\ninvalid tilt map (%s)", signature, tiltMapE.objectPtr->classId().name);
    }
    initializedE = false;
    return inA;
  });
}

// Rows `name = ( feature [change: "instructions"] [,] ... )` until
// "end_of_table", each appended as a feature row.
void vlf_ChannelDetector::readFeatureTable(esm_InStream& inA, const char* signatureA) {
  while (!inA.test("end_of_table")) {
    ebs_String name;
    name.read(inA);
    inA.read("=");
    inA.read("(");
    auto* row = new ebs_ObjectList;
    // The creation reference is given up so that rowPtr alone keeps the row; if a later entry is
    // refused, the throw then releases it.
    row->unref();
    ebs_ObjectPtr rowPtr(row);
    ebs_ObjectRef& nameRef = row->append();
    auto* nameObj = new ebs_StringObj(name);
    nameObj->unref();
    nameRef.objectPtr = ebs_ObjectPtr(nameObj);
    while (!inA.test(")")) {
      ebs_ObjectPtr feature;
      feature.load(inA);
      // The pointer can be empty after loading, so it is tested first; the cast in the change
      // branch depends on all three tests.
      if (!feature || !feature->isKindOf(cid(featureIndex)) ||
          dynamic_cast<vlf_Feature*>(feature.get()) == nullptr) {
        throw ert_Error("%s:\ninvalid feature (%s)", signatureA,
                        feature ? feature->classId().name : "NULL");
      }
      if (inA.test("change:")) {
        ebs_String change;
        change.read(inA);
        // The change alters the stored feature itself, so every channel later made from it
        // inherits the change. Channel instructions, in contrast, work on copies.
        vlf_configure(static_cast<vlf_Feature&>(*feature), change);
      }
      row->append().objectPtr = feature;
      // The result is ignored, which makes the comma between features optional.
      inA.test(",");
    }
    featureListE.append().objectPtr = rowPtr;
  }
}

// Rows `name : ( "instruction" [,] ... )` until "end_of_table", each
// appended as a channel row.
void vlf_ChannelDetector::readChannelTable(esm_InStream& inA) {
  while (!inA.test("end_of_table")) {
    auto* row = new ebs_StringListObj;
    row->unref();
    ebs_ObjectPtr rowPtr(row);
    ebs_String name;
    name.read(inA);
    // The name goes in as element 0, which is why the instructions count from 1 in setUpChannels.
    row->valueE.append(name);
    inA.read(":");
    inA.read("(");
    while (!inA.test(")")) {
      ebs_String instruction;
      instruction.read(inA);
      row->valueE.append(instruction);
      inA.test(",");
    }
    channelInstructionsE.append().objectPtr = rowPtr;
  }
}

const egp_SpatialGraph& vlf_ChannelDetector::refGraph() const {
  return static_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
}

egp_SpatialGraph& vlf_ChannelDetector::refGraph() {
  return static_cast<egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
}

// ---------------------------------------------------------------- setters

void vlf_ChannelDetector::setRange(float minDistA, float maxDistA) {
  static constexpr const char* signature =
      "void vlf_ChannelDetector::setRange( float minDistA, float maxDistA )";
  // An empty graph takes the value -1 and so ends in the same error as nodes whose distance cannot
  // be found.
  const float d = refGraphE.isEmpty() ? -1 : vbf_refDistance(refGraph(), refId1E, refId2E);
  if (d < 0) {
    throw ert_Error("%s:\nCould not determine reference distance in reference graph", signature);
  }
  // The scales are distances over d.
  if (d == 0) throw ert_Error("%s:\nreference nodes coincide", signature);
  const float a = minDistA / d, b = maxDistA / d;
  // The lower scale never falls below 0.2. With d = 50, distances of 100 and 400 give scales 2 and
  // 8, while a minimum distance of 5 gives 0.1 and is raised to 0.2.
  const float minScale = std::max(std::min(a, b), 0.2f);
  // Unchanged scales keep the channels, which saves a new set-up before the next scan.
  if (minScale == minScaleE && b == maxScaleE) return;
  minScaleE = minScale;
  maxScaleE = b;
  initializedE = false;
}

bool vlf_ChannelDetector::setRollRange(float rollStartA, float rollRangeA) {
  if (rollStartA == rollStartE && rollRangeA == rollRangeE) return true;
  rollStartE = rollStartA;
  rollRangeE = rollRangeA;
  // The roll window decides which channels exist, so a new one calls for a new set-up.
  initializedE = false;
  return true;
}

bool vlf_ChannelDetector::setSensitivity(float sensitivityA) {
  const int32 n = static_cast<int32>(std::lround(sensitivityA));
  // One number drives two controls. Values from 1 up clip that many stages at hit limit 1: 3 gives
  // limit 1 and 3 clipped stages. Values below 1 clip nothing and raise the limit: 0 gives limit
  // 1, -2 gives limit 3. Halves round away from zero, so 2.5 counts as 3.
  const int32 hitLimit = n < 1 ? 1 - n : 1;
  const int32 clipped = n >= 0 ? n : 0;
  if (hitLimit == hitLimitE && clipped == clippedStagesE) return true;
  hitLimitE = hitLimit;
  clippedStagesE = clipped;
  initializedE = false;
  return true;
}

bool vlf_ChannelDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  vlf_placeGraph(refGraph(), infoA, patchWidth(), patchHeight(), graphA);
  return true;
}

// ---------------------------------------------------------------- init

void vlf_ChannelDetector::init() const {
  // process calls this before every scan, so the set-up runs only after something has cleared the
  // flag.
  if (initializedE) return;
  initializedE = true;
  // A refused set-up leaves the detector uninitialised, so that the next
  // call refuses it again instead of scanning with what was built so far.
  try {
    setUpChannels();
  } catch (...) {
    initializedE = false;
    throw;
  }
}

void vlf_ChannelDetector::setUpChannels() const {
  // Negative means not set. The default is stored in the working value, so a default changed later
  // has no effect on a value already filled in.
  if (minScaleE < 0) minScaleE = minDefaultScaleE;
  if (maxScaleE < 0) maxScaleE = maxDefaultScaleE;
  if (hitLimitE < 0) hitLimitE = defaultHitLimitE;
  if (clippedStagesE < 0) clippedStagesE = defaultClippedStagesE;
  invAreaE =
      static_cast<float>(1.0 / static_cast<double>(ert_wrapMul(patchWidth(), patchHeight())));
  // The pointer lists are emptied before the copies they refer to are released.
  preChannelsE.clear();
  mainChannelsE.clear();
  channelCopiesE.free();
  for (int32 c = 0; c < channelInstructionsE.size(); ++c) {
    const ebs_StringList& row =
        static_cast<const ebs_StringListObj&>(channelInstructionsE.elementObject(c)).valueE;
    ebs_StringList& strings = const_cast<ebs_StringList&>(row);
    const ebs_String name = strings[0];
    ebs_ObjectList* features = nullptr;
    // The search stops at the first row of that name, so a later row with the same name is not
    // reached.
    for (int32 i = 0; i < featureListE.size() && features == nullptr; ++i) {
      ebs_ObjectList& candidate =
          static_cast<ebs_ObjectList&>(const_cast<ebs_ObjectList&>(featureListE).elementObject(i));
      if (static_cast<const ebs_StringObj&>(candidate.elementObject(0)).valueE == name) {
        features = &candidate;
      }
    }
    if (features == nullptr) {
      throw ert_Error("%s:\ncould not find feature of name '%s'", initSignature, name.cStr());
    }
    for (int32 j = 1; j < features->size(); ++j) {
      vlf_Feature& feature = static_cast<vlf_Feature&>(features->elementObject(j));
      // The last feature of a row makes main channels and the ones before it make prescan
      // channels. A row with one feature therefore adds no prescan; with two, the first prescans
      // for the second.
      const bool isMain = j == features->size() - 1;
      // A "reference;" channel is the list feature itself, and the clipping below changes it.
      // Without the reset each new set-up would clip again: 20 stages, then 17, then 14.
      feature.resetActiveStages();
      vlf_Feature* current = &feature;
      // The instructions form a chain: each starts from the result of the one before, even if that
      // result missed the roll window. Two instructions that each turned by 90 degrees would give
      // channels at 90 and 180.
      for (int32 k = 1; k < strings.size(); ++k) {
        const std::string instruction = withoutBlanks(strings[k]);
        if (instruction != "reference;") {
          ebs_ObjectRef& ref = channelCopiesE.append();
          // channelCopiesE owns the copy; the channel lists hold plain pointers, so the copies
          // must live as long as those lists.
          ref.objectPtr = current->clone();
          current = static_cast<vlf_Feature*>(ref.objectPtr.get());
          vlf_configure(*current, ebs_String(instruction.c_str()));
        }
        // Compared in double: the float nearest to -0.01 lies above it and is taken.
        if (static_cast<double>(current->specs().rollOverlap(rollStartE, rollRangeE)) > -0.01) {
          (isMain ? mainChannelsE : preChannelsE).push_back(current);
        }
      }
    }
  }
  // Prescan result i decides whether main channel i runs, so the two lists must pair up one to
  // one. Without prescan channels there is nothing to pair.
  if (!preChannelsE.empty() && preChannelsE.size() != mainChannelsE.size()) {
    throw ert_Error("%s:\nnumbers of prescan features and main features differ", initSignature);
  }
  if (clippedStagesE > 0) {
    for (vlf_Feature* channel : mainChannelsE) {
      // Only main channels are clipped; the prescan channels keep the active stages they have.
      channel->activeStages(channel->activeStages() - clippedStagesE);
    }
  }
  prescanResultE.size(static_cast<int32>(mainChannelsE.size()));
  // A result of -1 marks a channel as rejected, so none would run before a prescan or a fill has
  // written its results.
  prescanResultE.fill(-1);
  // The scan places the detector's patch; a channel reading a larger one
  // would run past the integral images at the last positions.
  for (const auto* channels : {&preChannelsE, &mainChannelsE}) {
    for (size_t i = 0; i < channels->size(); ++i) {
      const vlf_Feature& channel = *(*channels)[i];
      if (channel.patchWidth() > patchWidth() || channel.patchHeight() > patchHeight()) {
        initializedE = false;
        throw ert_Error("%s:\n%s channel %i has a patch of %i x %i, larger than %i x %i",
                        initSignature, channels == &mainChannelsE ? "main" : "prescan",
                        static_cast<int32>(i), channel.patchWidth(), channel.patchHeight(),
                        patchWidth(), patchHeight());
      }
    }
  }
  // A scan whose scale or position would never advance is refused here.
  if (!(scaleStepE > 1) || !std::isfinite(scaleStepE)) {
    initializedE = false;
    throw ert_Error("%s:\nscale step (%g) must be above 1", initSignature,
                    static_cast<double>(scaleStepE));
  }
  // This is the channel from which process takes its scan step, so the check covers the step that
  // is really used.
  const vlf_Feature* first = !preChannelsE.empty()    ? preChannelsE[0]
                             : !mainChannelsE.empty() ? mainChannelsE[0]
                                                      : nullptr;
  if (first != nullptr && first->scanStep() < 1) {
    initializedE = false;
    throw ert_Error("%s:\nscan step (%i) must be at least 1", initSignature, first->scanStep());
  }
}

// ---------------------------------------------------------------- scan

int32 vlf_ChannelDetector::prescan(const vlf_Patch& patchA) const {
  const uint32* s = patchA.sumPtrE;
  const uint32* q = patchA.sqSumPtrE;
  const int64 below = static_cast<int64>(patchA.heightE) * patchA.intWidthE;
  const int32 w = patchA.widthE;
  const float sum = static_cast<float>(s[below + w] - s[below] - s[w] + s[0]);
  const float sq = static_cast<float>(q[below + w] - q[below] - q[w] + q[0]);
  const float mean = invAreaE * sum;
  const float meanSq = mean * mean;
  // With an area of 400, a sum of 40000 and a square sum of 4040000, the mean is 100, the variance
  // 10100 - 10000 = 100 and the norm 0.1.
  const float variance = invAreaE * sq - meanSq;
  // prescanResultE keeps the values of an earlier position here. The caller must skip the position
  // on -1, as process does.
  if (variance <= minVarianceE) return -1;
  const float norm = static_cast<float>(1.0 / std::sqrt(static_cast<double>(variance)));
  int32 result = -1;
  const int32 n = static_cast<int32>(preChannelsE.size());
  // The loop does not stop at the first acceptance, because each main channel needs the result of
  // its own prescan channel.
  for (int32 i = 0; i < n; ++i) {
    const int32 r = preChannelsE[i]->evaluate(patchA, norm);
    prescanResultE[i] = r;
    result = std::max(result, r);
  }
  return result;
}

void vlf_ChannelDetector::evaluatePosition(const vlf_Patch& patchA, int32 xA, int32 yA) const {
  const int32 n = static_cast<int32>(mainChannelsE.size());
  const float scale = scanE.scale();
  for (int32 i = 0; i < n; ++i) {
    if (prescanResultE[i] == -1) continue;
    // The opinion is shared by all channels and positions, so its fields are put back before each
    // evaluation.
    opinionE.activityE = 0;
    opinionE.stageE = 0;
    opinionE.stagesE = 0;
    opinionE.statusE = -1;
    opinionE.confidenceE = 0;
    const vlf_Feature& channel = *mainChannelsE[i];
    const int32 result = channel.evaluate(patchA, opinionE);
    const bool accepted = result != -1;
    // A rejected channel is still followed up when its confidence beats the best so far. bestE
    // thus holds the strongest response even if nothing is accepted, while rawHitsE takes accepted
    // ones only.
    if (!accepted && !(opinionE.confidenceE > scanE.bestE.act)) continue;
    const vlf_Specs& specs = channel.specs();
    // Positions in the work image include the border, which is taken off before scaling back. With
    // x = 30, a border of 10 and scale 2 the result is 40. The channel index i goes along so that
    // merge can find the channel again.
    const vde_DetInfo info(ets_Float3DVec(static_cast<float>(xA - borderWidthE) * scale,
                                          static_cast<float>(yA - borderHeightE) * scale, scale),
                           i, opinionE.hitE, opinionE.confidenceE, specs.tiltE, specs.panE,
                           specs.rollE);
    if (accepted) scanE.rawHitsE.append(info);
    if (opinionE.confidenceE > scanE.bestE.act) scanE.bestE = info;
  }
}

int32 vlf_ChannelDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                   vde_DetInfoArr& infoArrA) const {
  init();
  infoArrA.size(0);
  const ets_IntRect region = vlf_clipScanRegion(imageA, regionA);
  scanE.rawHitsE.size(0);
  scanE.bestE = vde_DetInfo();
  // The lowest float lets the first real confidence become the best.
  scanE.bestE.act = -FLT_MAX;
  if (mainChannelsE.empty()) throw ert_Error("%s:\nno active channels", processSignature);
  // There is at least one main channel by now, and init accepts only an empty or an equally long
  // prescan list, so equal sizes mean that a prescan exists.
  const bool usePrescan = preChannelsE.size() == mainChannelsE.size();
  const vlf_ScanParams params =
      vlf_scanParams(*this, minScaleE, maxScaleE, hitLimitE, "vlf_ChannelDetector");
  scanE.prepareScan(imageA, region, params);
  const int32 step = usePrescan ? preChannelsE[0]->scanStep() : mainChannelsE[0]->scanStep();
  // The main channels search h pixels to each side of a grid point. Step 5 gives h = 2 and points
  // 2, 7, 12, whose neighbourhoods 0 to 4 and 5 to 9 join without a gap. Step 1 gives h = 0.
  const int32 h = step / 2;
  const int32 pw = patchWidth(), ph = patchHeight();
  vlf_Patch patch;
  do {
    const int32 ww = scanE.workWidth(), wh = scanE.workHeight();
    // In a do-while loop continue goes to the condition, so a scale whose work image is too small
    // still moves on to the next one.
    if (ww - pw <= 0 || wh - ph <= 0) continue;
    // The bound leaves room for the refinement. With wh = 100, ph = 20 and h = 2, y ends at 78 at
    // the latest, yy reaches 80 and the patch covers rows 80 to 99.
    for (int32 y = h; y <= wh - ph - h; y += step) {
      // The section has to be ready before a patch is placed and must cover all refined rows. With
      // y = 2, h = 2 and ph = 20 it is the 24 rows from 0 to 23.
      scanE.updateIntImageSection(y - h, ph + 2 * h);
      for (int32 x = h; x <= ww - pw - h; x += step) {
        if (!usePrescan) {
          // Any value but -1 lets a main channel run, so 0 opens all of them. Without a prescan
          // only the grid points are tested, with no search around them.
          prescanResultE.fill(0);
          scanE.placePatch(patch, x, y);
          evaluatePosition(patch, x, y);
          continue;
        }
        scanE.placePatch(patch, x, y);
        if (prescan(patch) == -1) continue;
        // The prescan results of the grid point hold for its whole neighbourhood; evaluatePosition
        // leaves out the channels rejected there.
        for (int32 yy = y - h; yy <= y + h; ++yy) {
          for (int32 xx = x - h; xx <= x + h; ++xx) {
            scanE.placePatch(patch, xx, yy);
            evaluatePosition(patch, xx, yy);
          }
        }
      }
    }
  } while (scanE.nextScale());
  scanE.merge(
      imageA, region,
      [this](int32 gdxA) -> const vlf_Feature& {
        // The index is clamped into the list: with 5 channels, -1 gives 0 and 7 gives 4. The list
        // must not be empty, as size() - 1 would wrap; the throw above sees to that.
        return *mainChannelsE[std::min<size_t>(static_cast<size_t>(std::max(gdxA, 0)),
                                               mainChannelsE.size() - 1)];
      },
      infoArrA);
  return scanE.finishDetections(panMapE, tiltMapE, infoArrA);
}
