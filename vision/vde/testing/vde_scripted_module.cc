#include "vision/vde/testing/vde_scripted_module.h"

#include <cstdio>
#include <cstring>

#include "vision/ebs/ebs_factory.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/testing/vde_scripted_tracking.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr ebs_LibType sampleLibType = 23;
constexpr int32 recordVersion = 100;

const ebs_FactoryEntry factoryTable[] = {
    {0x17001, &ebs_newObject<esa_ScriptedModule>},
    {0x17002, &ebs_newObject<esa_ScriptedLocalDetector>},
    {0x17003, &ebs_newObject<esa_ScriptedGraphOperator>},
    {0x17004, &ebs_newObject<esa_ScriptedLightEstimator>},
    {0x17005, &ebs_newObject<esa_LinearScalarOperator>},
    {0x17006, &ebs_newObject<esa_ScriptedFaceDetector>},
    {0x17007, &ebs_newObject<esa_TrackingModule>},
    {0, nullptr},
};

ebs_Object* create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* esa_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* esa_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, factoryTable, esa_classIdArr, esa_classCount, messages);
}

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

ebs_ClassId esa_classIdArr[esa_classCount] = {
    {0x17000, "esa_NoClass", "esa_NoClass"},
    {0x17001, "esa_ScriptedModule", "epi_Module"},
    {0x17002, "esa_ScriptedLocalDetector", "vde_LocalDetector"},
    {0x17003, "esa_ScriptedGraphOperator", "egp_GraphOperator"},
    {0x17004, "esa_ScriptedLightEstimator", "vde_LightEstimator"},
    {0x17005, "esa_LinearScalarOperator", "ets_ScalarOperator"},
    {0x17006, "esa_ScriptedFaceDetector", "vde_Detector"},
    {0x17007, "esa_TrackingModule", "epi_Module"},
};

std::vector<int32>& esa_runLog() {
  static std::vector<int32> log;
  return log;
}

void esa_init() {
  static bool initialized = false;
  if (initialized) return;
  initialized = true;
  vde_init();
  ebs_registerLib(sampleLibType, esa_classIdArr, esa_classCount, &create);
}

ebs_Object& esa_ScriptedModule::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<esa_ScriptedModule>(objectA, esa_classIdArr[1], true);
}

epi_Module& esa_ScriptedModule::operator=(const epi_Module& moduleA) {
  return *this = ebs_convertible<esa_ScriptedModule>(moduleA, esa_classIdArr[1], true);
}

esa_ScriptedModule& esa_ScriptedModule::operator=(const esa_ScriptedModule& moduleA) {
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  confidenceE = moduleA.confidenceE;
  approveE = moduleA.approveE;
  tagE = moduleA.tagE;
  extraE = moduleA.extraE;
  flowE = moduleA.flowE;
  runsE = moduleA.runsE;
  return *this;
}

const ebs_ClassId& esa_ScriptedModule::classId() const { return esa_classIdArr[1]; }

esm_OutStream& esa_ScriptedModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  const bool ascii = isAscii(outA);
  if (ascii) outA.write("scripted = ");
  outA.write(confidenceE);
  if (ascii) outA.put(' ');
  outA.write(approveE);
  if (ascii) outA.put(' ');
  outA.write(tagE);
  if (ascii) outA.put(' ');
  outA.write(static_cast<int32>(flowE));
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& esa_ScriptedModule::read(esm_InStream& inA) {
  epi_Module::read(inA);
  ebs_version(inA, classId(), recordVersion, false);
  if (isAscii(inA)) inA.read("scripted =");
  int32 flow = 0;
  inA.read(confidenceE);
  inA.read(approveE);
  inA.read(tagE);
  inA.read(flow);
  flowE = static_cast<epi_DataFlowType>(flow);
  return inA;
}

void esa_ScriptedModule::run() const {
  ++runsE;
  esa_runLog().push_back(tagE);
  epi_CommonDCR& carrier = dcr();
  carrier.setConfidence(confidenceE);
  carrier.setApproved(approveE);
  ebs_IntObj tag;
  tag.valueE = tagE;
  carrier.put(epi_IMAGE_ID, tag);
  if (extraE != 0) {
    ebs_IntObj extra;
    extra.valueE = extraE;
    carrier.put(epi_USER1, extra);
  }
}

void esa_ScriptedModule::inProcess() const {
  if (flowE != epi_DATA_SOURCE) run();
}

void esa_ScriptedModule::outProcess() const {
  if (flowE == epi_DATA_SOURCE) run();
}

const void* esa_ScriptedModule::execute(const ebs_String& commandA, const void* argPtrA) {
  if (canExecute(commandA)) return this;
  return epi_Module::execute(commandA, argPtrA);
}

bool esa_ScriptedModule::canExecute(const ebs_String& commandA) const {
  char command[32];
  snprintf(command, sizeof command, "scripted %i", tagE);
  return strcmp(commandA.cStr(), command) == 0;
}
