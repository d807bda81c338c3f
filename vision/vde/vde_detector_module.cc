#include "vision/vde/vde_detector_module.h"

#include <algorithm>
#include <cstring>

#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr int32 moduleIndex = 11;
constexpr int32 detectorIndex = 1;
constexpr int32 recordVersion = 102;
constexpr const char* inProcessSignature = "void vde_DetectorModule::inProcess() const";
constexpr const char* outProcessSignature = "void vde_DetectorModule::outProcess() const";
constexpr const char* executeSignature =
    "const void* vde_DetectorModule::execute( const ebs_String& commandA, const void* argPtrA )";

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Labels are padded to 27 characters in text records.
void writeLabel(esm_OutStream& outA, const char* labelA) {
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < 27; ++n) outA.put(' ');
}

}  // namespace

ebs_Object& vde_DetectorModule::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_DetectorModule>(objectA, cid(moduleIndex), true);
}

epi_Module& vde_DetectorModule::operator=(const epi_Module& moduleA) {
  return *this = ebs_convertible<vde_DetectorModule>(moduleA, cid(moduleIndex), true);
}

vde_DetectorModule& vde_DetectorModule::operator=(const vde_DetectorModule& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  detectorRefE.objectPtr = moduleA.detectorRefE.objectPtr;
  sharedDataRefE.objectPtr = moduleA.sharedDataRefE.objectPtr;
  scanRegionE = moduleA.scanRegionE;
  passColorImageE = moduleA.passColorImageE;
  allowRollChangeE = moduleA.allowRollChangeE;
  allowPanChangeE = moduleA.allowPanChangeE;
  allowTiltChangeE = moduleA.allowTiltChangeE;
  allowSensitivityChangeE = moduleA.allowSensitivityChangeE;
  allowMaxObjectsChangeE = moduleA.allowMaxObjectsChangeE;
  handOverSharedData();
  return *this;
}

const ebs_ClassId& vde_DetectorModule::classId() const { return cid(moduleIndex); }

void vde_DetectorModule::handOverSharedData() {
  if (sharedDataRefE.isEmpty() || detectorRefE.isEmpty()) return;
  if (!detectorRefE.objectPtr->isKindOf(cid(detectorIndex))) return;
  dynamic_cast<vde_Detector&>(*detectorRefE.objectPtr).setSharedData(*sharedDataRefE.objectPtr);
}

esm_OutStream& vde_DetectorModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) {
    detectorRefE.write(outA);
    sharedDataRefE.write(outA);
    scanRegionE.write(outA);
    for (bool flag : {passColorImageE, allowRollChangeE, allowPanChangeE, allowTiltChangeE,
                      allowSensitivityChangeE, allowMaxObjectsChangeE}) {
      outA.write(flag);
    }
    return outA;
  }
  writeLabel(outA, "detector =");
  detectorRefE.write(outA);
  outA.put('\n');
  writeLabel(outA, "shared data =");
  sharedDataRefE.write(outA);
  outA.put('\n');
  writeLabel(outA, "scan region =");
  scanRegionE.write(outA);
  outA.put('\n');
  const std::pair<const char*, bool> flags[] = {
      {"pass color image =", passColorImageE},
      {"allow roll change =", allowRollChangeE},
      {"allow pan change =", allowPanChangeE},
      {"allow tilt change =", allowTiltChangeE},
      {"allow sensitivity change =", allowSensitivityChangeE},
      {"allow max objects change =", allowMaxObjectsChangeE}};
  for (const auto& flag : flags) {
    writeLabel(outA, flag.first);
    outA.writeBoolAscii(flag.second);
    outA.put('\n');
  }
  return outA;
}

esm_InStream& vde_DetectorModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_DetectorModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("detector =");
    detectorRefE.read(inA);
    if (ascii ? inA.test("shared data =") : version >= 102) sharedDataRefE.read(inA);
    if (!ascii || inA.test("scan region =")) scanRegionE.read(inA);
    const std::pair<const char*, bool*> flags[] = {
        {"pass color image =", &passColorImageE},
        {"allow roll change =", &allowRollChangeE},
        {"allow pan change =", &allowPanChangeE},
        {"allow tilt change =", &allowTiltChangeE},
        {"allow sensitivity change =", &allowSensitivityChangeE}};
    for (const auto& flag : flags) {
      if (ascii) inA.read(flag.first);
      inA.read(*flag.second);
    }
    if (version > 100) {
      if (ascii) inA.read("allow max objects change =");
      inA.read(allowMaxObjectsChangeE);
    }
    handOverSharedData();
    return inA;
  });
}

const vde_Detector& vde_DetectorModule::detector() const {
  if (detectorRefE.isEmpty()) throw ert_Error("%s:\ndetector is missing", inProcessSignature);
  const ebs_Object& object = *detectorRefE.objectPtr;
  if (!object.isKindOf(cid(detectorIndex))) {
    throw ert_Error("%s:\nincorrect detector attached (%s); must be vde_Detector",
                    inProcessSignature, object.classId().name);
  }
  return dynamic_cast<const vde_Detector&>(object);
}

vde_Detector& vde_DetectorModule::detector() {
  return const_cast<vde_Detector&>(static_cast<const vde_DetectorModule*>(this)->detector());
}

ebs_ObjectPtr vde_moduleImage(ebs_ObjectSet& setA, bool passColorA) {
  const ebs_ObjectRef& luminance = setA.objectRef(epi_MAIN_BYTE_IMAGE);
  if (!passColorA || !setA.contains(epi_MAIN_UV_IMAGE)) return luminance.objectPtr;
  eim_SegmLCByteImage* colour = new eim_SegmLCByteImage;
  colour->unref();  // the pointer below becomes the only owner
  ebs_ObjectPtr image(colour);
  colour->imagePtr(luminance.objectPtr, setA.objectRef(epi_MAIN_UV_IMAGE).objectPtr);
  return image;
}

bool vde_isSearchCommand(const ebs_String& commandA, const vde_SearchCommandRights& rightsA,
                         bool* allowedA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  if (is("set range") || is("set scale range")) {
    *allowedA = true;
  } else if (is("set roll") || is("set roll range")) {
    *allowedA = rightsA.rollE;
  } else if (is("set pan range")) {
    *allowedA = rightsA.panE;
  } else if (is("set tilt range")) {
    *allowedA = rightsA.tiltE;
  } else if (is("set sensitivity")) {
    *allowedA = rightsA.sensitivityE;
  } else {
    return false;
  }
  return true;
}

ets_IntRect vde_regionArgument(const ebs_String& commandA, const void* argPtrA,
                               const char* signatureA) {
  const int32* v = vde_commandArgument<int32>(argPtrA, commandA, signatureA);
  if (v[1] > v[3] || v[0] > v[2]) {
    throw ert_Error("%s:\nInvalid scan region: xMin = %i, yMin = %i, xMax = %i, yMax = %i",
                    signatureA, v[0], v[1], v[2], v[3]);
  }
  return ets_IntRect(v[0], v[1], v[2], v[3]);
}

void vde_putResult(epi_CommonDCR& carrierA, const ebs_ObjectSet& setA, float confA,
                   const ets_FloatRect& boxA, bool approvedA) {
  carrierA.objectSet() = setA;
  carrierA.setConfidence(static_cast<float>((static_cast<double>(confA) + 1.0) * 0.5));
  carrierA.put(epi_TOOLKIT_BOUNDING_BOX, boxA);
  carrierA.setApproved(approvedA);
}

void vde_putPose(epi_CommonDCR& carrierA, float firstA, float secondA, float thirdA) {
  ebs_FloatArr pose;
  pose.size(3);
  pose[0] = firstA;
  pose[1] = secondA;
  pose[2] = thirdA;
  carrierA.put(epi_FACE_POSE_INFO, pose);
}

ebs_ObjectPtr vde_DetectorModule::chooseImage() const {
  return vde_moduleImage(workSetE, passColorImageE);
}

void vde_DetectorModule::inProcess() const {
  const vde_Detector& theDetector = detector();
  workSetE = dcr().objectSet();
  epi_CommonDCR::removeResults(workSetE);
  const ebs_ObjectPtr image = chooseImage();
  theDetector.process(dynamic_cast<const eim_Image&>(*image), scanRegionE, detectionsE);
  orderE = detectionsE.sort(1);
  // Nothing positive: the strongest candidate is still emitted, unapproved.
  if (orderE.size() > 0 && detectionsE[orderE[0]].act < 0) orderE.size(1);
  nextE = 0;
}

void vde_DetectorModule::outProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (nextE >= orderE.size()) {
    carrier.setApproved(false);
    return;
  }
  const vde_Detector& theDetector = detector();
  const vde_DetInfo& d = detectionsE[orderE[nextE]];
  const float w = static_cast<float>(theDetector.patchWidth());
  const float h = static_cast<float>(theDetector.patchHeight());
  const ets_FloatRect box(d.uls.x, d.uls.y, d.uls.x + w * d.uls.z, d.uls.y + h * d.uls.z);

  const ebs_ObjectPtr image = chooseImage();
  ebs_ObjectPtr graphPtr;
  graphPtr.create(theDetector.graphClassId());
  egp_SpatialGraph& graph = dynamic_cast<egp_SpatialGraph&>(*graphPtr);
  float conf = 0;
  if (!theDetector.createGraph(d, dynamic_cast<const eim_Image&>(*image), graph, &conf)) {
    throw ert_Error("%s:\ndetector could not create graph", outProcessSignature);
  }

  vde_putResult(carrier, workSetE, conf, box, d.act > 0);
  vde_putPose(carrier, d.tilt, d.pan, d.roll);
  carrier.put(epi_MAIN_SPATIAL_GRAPH, graph);
  carrier.put(epi_TOOLKIT_GRAPH, graph);
  ++nextE;
}

const void* vde_DetectorModule::execute(const ebs_String& commandA, const void* argPtrA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  if (vde_executeSearchCommand(commandA, argPtrA, executeSignature, rights(),
                               [this]() -> vde_Detector& { return detector(); })) {
    return nullptr;
  }
  if (is("set region")) {
    scanRegionE = vde_regionArgument(commandA, argPtrA, executeSignature);
    return nullptr;
  }
  if (is("set max objects") && allowMaxObjectsChangeE) {
    detector().setMaxObjects(*vde_commandArgument<float>(argPtrA, commandA, executeSignature));
    return nullptr;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vde_DetectorModule::canExecute(const ebs_String& commandA) const {
  bool allowed = false;
  if (vde_isSearchCommand(commandA, rights(), &allowed)) return allowed;
  const char* command = commandA.cStr();
  if (strcmp(command, "set region") == 0) return true;
  if (strcmp(command, "set max objects") == 0) return allowMaxObjectsChangeE;
  return false;
}

vde_SearchCommandRights vde_DetectorModule::rights() const {
  return {allowRollChangeE, allowPanChangeE, allowTiltChangeE, allowSensitivityChangeE};
}
