#include "vision/vde/vde_tracker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vde/vde_library.h"
#include "vision/vde/vde_pose.h"

namespace {

constexpr int32 trackerIndex = 0x0D;
constexpr int32 moduleIndex = 0x0E;
constexpr int32 recordVersion = 102;
constexpr const char* inProcessSignature = "void vde_TrackerModule::inProcess() const";
constexpr const char* executeSignature =
    "const void* vde_TrackerModule::execute( const ebs_String& commandA, const void* argPtrA )";

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Labels are padded to 27 characters in text records.
void writeLabel(esm_OutStream& outA, const char* labelA) {
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < 27; ++n) outA.put(' ');
}

}  // namespace

// ---------------------------------------------------------------- vde_Tracker

bool vde_Tracker::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(trackerIndex));
}

ebs_Object& vde_Tracker::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_Tracker>(objectA, cid(trackerIndex), true);
}

const ebs_ClassId& vde_Tracker::classId() const { return cid(trackerIndex); }

bool vde_Tracker::setRegion(const ets_IntRect&) { return false; }
bool vde_Tracker::setDistanceRange(float, float) { return false; }
bool vde_Tracker::setRollRange(float, float) { return false; }
bool vde_Tracker::setPanRange(float, float) { return false; }
bool vde_Tracker::setTiltRange(float, float) { return false; }
bool vde_Tracker::setSensitivity(float) { return false; }
bool vde_Tracker::setSmoothness(float) { return false; }
bool vde_Tracker::setQuality(float) { return false; }
void vde_Tracker::setSharedData(const ebs_Object&) {}
void vde_Tracker::removeSharedData(const ebs_Object&) {}

// ---------------------------------------------------------------- vde_TrackerModule

ebs_Object& vde_TrackerModule::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_TrackerModule>(objectA, cid(moduleIndex), true);
}

epi_Module& vde_TrackerModule::operator=(const epi_Module& moduleA) {
  return *this = ebs_convertible<vde_TrackerModule>(moduleA, cid(moduleIndex), true);
}

vde_TrackerModule& vde_TrackerModule::operator=(const vde_TrackerModule& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  trackerRefE.objectPtr = moduleA.trackerRefE.objectPtr;
  sharedDataRefE.objectPtr = moduleA.sharedDataRefE.objectPtr;
  passColorImageE = moduleA.passColorImageE;
  allowRegionChangeE = moduleA.allowRegionChangeE;
  allowRollChangeE = moduleA.allowRollChangeE;
  allowPanChangeE = moduleA.allowPanChangeE;
  allowTiltChangeE = moduleA.allowTiltChangeE;
  allowSensitivityChangeE = moduleA.allowSensitivityChangeE;
  allowSmoothnessChangeE = moduleA.allowSmoothnessChangeE;
  allowQualityChangeE = moduleA.allowQualityChangeE;
  boxParamE = moduleA.boxParamE;
  handOverSharedData();
  return *this;
}

const ebs_ClassId& vde_TrackerModule::classId() const { return cid(moduleIndex); }

void vde_TrackerModule::handOverSharedData() {
  if (sharedDataRefE.isEmpty() || trackerRefE.isEmpty()) return;
  if (!trackerRefE.objectPtr->isKindOf(cid(trackerIndex))) return;
  dynamic_cast<vde_Tracker&>(*trackerRefE.objectPtr).setSharedData(*sharedDataRefE.objectPtr);
}

esm_OutStream& vde_TrackerModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  const bool flags[] = {passColorImageE,        allowRegionChangeE, allowRollChangeE,
                        allowPanChangeE,        allowTiltChangeE,   allowSensitivityChangeE,
                        allowSmoothnessChangeE, allowQualityChangeE};
  if (!isAscii(outA)) {
    trackerRefE.write(outA);
    sharedDataRefE.write(outA);
    for (const bool flag : flags) outA.write(flag);
    return boxParamE.write(outA);
  }
  writeLabel(outA, "tracker =");
  trackerRefE.write(outA);
  outA.put('\n');
  writeLabel(outA, "shared data =");
  sharedDataRefE.write(outA);
  outA.put('\n');
  const char* labels[] = {
      "pass color image =",        "allow region change =", "allow roll change =",
      "allow pan change =",        "allow tilt change =",   "allow sensitivity change =",
      "allow smoothness change =", "allow quality change ="};
  for (size_t i = 0; i < 8; ++i) {
    writeLabel(outA, labels[i]);
    outA.writeBoolAscii(flags[i]);
    outA.put('\n');
  }
  writeLabel(outA, "box param =");
  boxParamE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_TrackerModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_TrackerModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("tracker =");
    trackerRefE.read(inA);
    if (ascii ? inA.test("shared data =") : version >= 102) sharedDataRefE.read(inA);
    const std::pair<const char*, bool*> flags[] = {
        {"pass color image =", &passColorImageE},
        {"allow region change =", &allowRegionChangeE},
        {"allow roll change =", &allowRollChangeE},
        {"allow pan change =", &allowPanChangeE},
        {"allow tilt change =", &allowTiltChangeE},
        {"allow sensitivity change =", &allowSensitivityChangeE},
        {"allow smoothness change =", &allowSmoothnessChangeE},
        {"allow quality change =", &allowQualityChangeE}};
    for (const auto& flag : flags) {
      if (ascii) inA.read(flag.first);
      inA.read(*flag.second);
    }
    if (ascii) inA.read("box param =");
    boxParamE.read(inA);
    handOverSharedData();
    return inA;
  });
}

const vde_Tracker& vde_TrackerModule::tracker() const {
  if (trackerRefE.isEmpty()) throw ert_Error("%s:\ndetector is missing", inProcessSignature);
  const ebs_Object& object = *trackerRefE.objectPtr;
  if (!object.isKindOf(cid(trackerIndex))) {
    throw ert_Error("%s:\nincorrect tracker attached (%s); must be vde_Tracker", inProcessSignature,
                    object.classId().name);
  }
  return dynamic_cast<const vde_Tracker&>(object);
}

vde_Tracker& vde_TrackerModule::tracker() {
  return const_cast<vde_Tracker&>(static_cast<const vde_TrackerModule*>(this)->tracker());
}

void vde_TrackerModule::inProcess() const {
  const vde_Tracker& theTracker = tracker();
  const epi_CommonDCR& carrier = dcr();
  workSetE = carrier.objectSet();
  epi_CommonDCR::removeResults(workSetE);
  const ebs_ObjectPtr image = vde_moduleImage(workSetE, passColorImageE);
  const double t = carrier.contains(epi_ACQUISITION_TIME) ? carrier.acquisitionTime() : -1.0;
  theTracker.process(dynamic_cast<const eim_Image&>(*image), t, tracksE);
  nextE = 0;
}

void vde_TrackerModule::outProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (nextE >= tracksE.size()) {
    carrier.setApproved(false);
    carrier.setConfidence(0.0f);
    return;
  }
  const vde_TrackInfo& k = tracksE[nextE];
  const ets_FloatRect box = boxParamE.box(k.graph);
  vde_putResult(carrier, workSetE, k.conf, box, k.conf > 0);
  carrier.put(epi_MAIN_SPATIAL_GRAPH, k.graph);
  carrier.put(epi_TOOLKIT_GRAPH, k.graph);
  ebs_IntObj id;
  id.valueE = k.id;
  carrier.put(epi_TRACK_ID, id);
  const ets_Float3DVec angles = vde_poseVec(k.graph.principalMat, vde_EULER_CONVENTION_1);
  vde_putPose(carrier, angles.x, angles.y, angles.z);
  ++nextE;
}

const void* vde_TrackerModule::execute(const ebs_String& commandA, const void* argPtrA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  auto argument = [&]() {
    return *vde_commandArgument<float>(argPtrA, commandA, executeSignature);
  };
  if (vde_executeSearchCommand(commandA, argPtrA, executeSignature, rights(),
                               [this]() -> vde_Tracker& { return tracker(); })) {
    return nullptr;
  }
  if (is("set region") && allowRegionChangeE) {
    tracker().setRegion(vde_regionArgument(commandA, argPtrA, executeSignature));
    return nullptr;
  }
  if (is("set smoothness") && allowSmoothnessChangeE) {
    tracker().setSmoothness(argument());
    return nullptr;
  }
  if (is("set quality") && allowQualityChangeE) {
    tracker().setQuality(argument());
    return nullptr;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vde_TrackerModule::canExecute(const ebs_String& commandA) const {
  bool allowed = false;
  if (vde_isSearchCommand(commandA, rights(), &allowed)) return allowed;
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  if (is("set region")) return allowRegionChangeE;
  if (is("set smoothness")) return allowSmoothnessChangeE;
  if (is("set quality")) return allowQualityChangeE;
  return false;
}

vde_SearchCommandRights vde_TrackerModule::rights() const {
  return {allowRollChangeE, allowPanChangeE, allowTiltChangeE, allowSensitivityChangeE};
}
