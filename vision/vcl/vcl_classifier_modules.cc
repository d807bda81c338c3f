#include "vision/vcl/vcl_classifier_modules.h"

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/eim/eim_image.h"
#include "vision/ert/ert_error.h"
#include "vision/vcl/vcl_attributes.h"
#include "vision/vcl/vcl_classifiers.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 binModuleIndex = 2;
constexpr int32 multiModuleIndex = 4;
constexpr int32 recordVersion = 100;
// Results of older modules that a multi-class module replaces; the id has
// no name among the current carrier ids.
constexpr uint32 oldClassResultId = 526;

constexpr const char* binExecuteSignature =
    "const void* vcl_BinClassifierModule::execute( const ebs_String& commandA, const void* "
    "argPtrA )";
constexpr const char* multiExecuteSignature =
    "const void* vcl_MultiClassifierModule::execute( const ebs_String& commandA, const void* "
    "argPtrA )";

const ebs_ClassId& intAssocClass() {
  static const ebs_IntAssoc assoc;
  return assoc.classId();
}

const ebs_ClassId& objectSetClass() {
  static const ebs_ObjectSet set;
  return set.classId();
}

void collectivateHeld(const ebs_ObjectRef& refA) {
  if (!refA.isEmpty()) refA.objectPtr->collectivate();
}

void releaseHeld(const ebs_ObjectRef& refA) {
  if (!refA.isEmpty()) refA.objectPtr->releaseWork();
}

// The face of the module's carrier, as the classifiers take it.
struct Face {
  ebs_ObjectPtr imagePtr;
  ebs_ObjectPtr graphPtr;

  eim_Image& image() const { return dynamic_cast<eim_Image&>(*imagePtr); }
  const egp_SpatialGraph& graph() const { return dynamic_cast<const egp_SpatialGraph&>(*graphPtr); }
};

Face faceOf(epi_CommonDCR& dcrA, bool colorImagePreferredA) {
  Face face;
  vcl_getImageGraph(dcrA, face.imagePtr, face.graphPtr, colorImagePreferredA);
  return face;
}

const char* const emptyAnswer = "";

}  // namespace

// ---------------------------------------------------------------- vcl_BinClassifierModule

vcl_BinClassifierModule& vcl_BinClassifierModule::operator=(
    const vcl_BinClassifierModule& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  classifierE = moduleA.classifierE;
  passColorImageE = moduleA.passColorImageE;
  return *this;
}

const ebs_ClassId& vcl_BinClassifierModule::classId() const {
  return vcl_classIdArr[binModuleIndex];
}

esm_OutStream& vcl_BinClassifierModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "classifier =       ", classifierE);
  vfr_writeLine(outA, "pass color image = ", passColorImageE);
  return outA;
}

esm_InStream& vcl_BinClassifierModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcl_BinClassifierModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    ebs_ObjectRef classifier;
    vfr_readLine(inA, "classifier =", classifier);
    bool passColorImage = passColorImageE;
    if (inA.ioTypeE != esm_IO_ASCII || inA.test("pass color image =")) inA.read(passColorImage);
    classifierE = classifier;
    passColorImageE = passColorImage;
    return inA;
  });
}

void vcl_BinClassifierModule::collectivate() { collectivateHeld(classifierE); }

void vcl_BinClassifierModule::releaseWork() { releaseHeld(classifierE); }

void vcl_BinClassifierModule::inProcess() const {
  constexpr const char* signature = "void vcl_BinClassifierModule::inProcess() const";
  if (classifierE.isEmpty()) throw ert_Error("%s:\nclassifier is missing", signature);
  const auto* classifier = dynamic_cast<const vcl_BinClassifier*>(classifierE.objectPtr.get());
  if (classifier == nullptr) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_BinClassifier", signature,
                    classifierE.objectPtr->classId().name);
  }
  epi_CommonDCR& carrier = dcr();
  const Face face = faceOf(carrier, passColorImageE);
  const float score = classifier->process(face.image(), face.graph());
  carrier.setConfidence(score);
  const char* tag = classifier->classTag();
  if (tag != nullptr && tag[0] != '\0') vcl_setAttribute(carrier, tag, score);
}

const void* vcl_BinClassifierModule::execute(const ebs_String& commandA, const void* argPtrA) {
  if (commandA == "get class tag") {
    if (argPtrA != nullptr && *static_cast<const int32*>(argPtrA) != 0) {
      throw ert_Error("%s:\nindex out of range", binExecuteSignature);
    }
    const auto* classifier =
        classifierE.isEmpty() ? nullptr
                              : dynamic_cast<const vcl_BinClassifier*>(classifierE.objectPtr.get());
    return classifier != nullptr ? classifier->classTag() : emptyAnswer;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vcl_BinClassifierModule::canExecute(const ebs_String& commandA) const {
  return commandA == "get class tag" || epi_Module::canExecute(commandA);
}

// ---------------------------------------------------------------- vcl_MultiClassifierModule

vcl_MultiClassifierModule& vcl_MultiClassifierModule::operator=(
    const vcl_MultiClassifierModule& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  classifierE = moduleA.classifierE;
  classTypeAssocE = moduleA.classTypeAssocE;
  passColorImageE = moduleA.passColorImageE;
  classValueDcrIdE = moduleA.classValueDcrIdE;
  return *this;
}

const ebs_ClassId& vcl_MultiClassifierModule::classId() const {
  return vcl_classIdArr[multiModuleIndex];
}

esm_OutStream& vcl_MultiClassifierModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "classifier =       ", classifierE);
  vfr_writeLine(outA, "class type assoc = ", classTypeAssocE);
  vfr_writeLine(outA, "pass color image = ", passColorImageE);
  vfr_writeLine(outA, "class value dcr id = ", classValueDcrIdE);
  return outA;
}

esm_InStream& vcl_MultiClassifierModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcl_MultiClassifierModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    ebs_ObjectRef classifier;
    ebs_ObjectRef classTypeAssoc;
    bool passColorImage = false;
    int32 classValueDcrId = classValueDcrIdE;
    vfr_readLine(inA, "classifier =", classifier);
    vfr_readLine(inA, "class type assoc =", classTypeAssoc);
    vfr_readLine(inA, "pass color image =", passColorImage);
    if (inA.ioTypeE != esm_IO_ASCII) {
      inA.read(classValueDcrId);
    } else if (inA.test("class value dcr id =")) {
      // A number, or the quoted name of a carrier id.
      if (inA.peek("\"")) {
        ebs_String name;
        name.read(inA);
        classValueDcrId = static_cast<int32>(epi_dcrId(name.cStr()));
      } else {
        inA.read(classValueDcrId);
      }
    }
    classifierE = classifier;
    classTypeAssocE = classTypeAssoc;
    passColorImageE = passColorImage;
    classValueDcrIdE = classValueDcrId;
    return inA;
  });
}

void vcl_MultiClassifierModule::collectivate() { collectivateHeld(classifierE); }

void vcl_MultiClassifierModule::releaseWork() { releaseHeld(classifierE); }

int32 vcl_MultiClassifierModule::classType(int32 classIdxA) const {
  if (classTypeAssocE.isEmpty()) return classTypeBase + classIdxA;
  const auto* classifier =
      classifierE.isEmpty() ? nullptr
                            : dynamic_cast<const vcl_MultiClassifier*>(classifierE.objectPtr.get());
  const int32 last = classifier != nullptr ? classifier->classes() - 1 : -1;
  if (classIdxA < 0 || classIdxA > last) {
    throw ert_Error("%s:\nindex (%i) out of range [0,%i]",
                    "int32 vcl_MultiClassifierModule::classType( int32 classIdxA ) const",
                    classIdxA, last);
  }
  const auto& assoc = dynamic_cast<const ebs_IntAssoc&>(classTypeAssocE.object(intAssocClass()));
  int32 type = 0;
  if (assoc.find(ebs_String(classifier->classTag(classIdxA)), type)) return type;
  return classTypeBase + classIdxA;
}

void vcl_MultiClassifierModule::inProcess() const {
  constexpr const char* signature = "void vcl_MultiClassifierModule::inProcess() const";
  if (classifierE.isEmpty()) throw ert_Error("%s:\ndetector is missing", signature);
  const auto* classifier = dynamic_cast<const vcl_MultiClassifier*>(classifierE.objectPtr.get());
  if (classifier == nullptr) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_MultiClassifier",
                    signature, classifierE.objectPtr->classId().name);
  }
  epi_CommonDCR& carrier = dcr();
  const Face face = faceOf(carrier, passColorImageE);
  ebs_FloatArr values;
  int32 index = -1;
  float value = vcl_MultiClassifier::noValue;
  const float confidence = classifier->process(face.image(), face.graph(), values, &index, &value);

  ebs_ObjectSet& entries = carrier.objectSet();
  entries.remove(static_cast<int32>(epi_CLASS_VALUE));
  entries.remove(static_cast<int32>(epi_CLASS_TYPE));
  entries.remove(static_cast<int32>(oldClassResultId));
  if (value != vcl_MultiClassifier::noValue) {
    carrier.put(epi_CLASS_VALUE, ebs_FloatObj(value));
    if (classValueDcrIdE >= 0) {
      carrier.put(static_cast<uint32>(classValueDcrIdE), ebs_FloatObj(value));
    }
  }
  if (index != -1) carrier.put(epi_CLASS_TYPE, ebs_IntObj(classType(index)));
  auto& classInfo = dynamic_cast<ebs_ObjectSet&>(carrier.set(epi_CLASS_INFO, objectSetClass()));
  for (int32 i = 0; i < values.size(); ++i) classInfo.set(classType(i), ebs_FloatObj(values[i]));
  carrier.setConfidence(confidence);
}

const void* vcl_MultiClassifierModule::execute(const ebs_String& commandA, const void* argPtrA) {
  const bool classCount = commandA == "get number of classes";
  const bool classTagCommand = commandA == "get class tag";
  const bool classTypeCommand = commandA == "get class type";
  if (!classCount && !classTagCommand && !classTypeCommand) {
    return epi_Module::execute(commandA, argPtrA);
  }
  if (classifierE.isEmpty()) return classCount ? nullptr : emptyAnswer;
  const auto* classifier = dynamic_cast<const vcl_MultiClassifier*>(classifierE.objectPtr.get());
  if (classifier == nullptr) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_MultiClassifier",
                    multiExecuteSignature, classifierE.objectPtr->classId().name);
  }
  if (classCount) {
    resultE = classifier->classes();
    return &resultE;
  }
  if (argPtrA == nullptr) throw ert_Error("%s:\nclass index is missing", multiExecuteSignature);
  const int32 index = *static_cast<const int32*>(argPtrA);
  if (classTypeCommand) {
    resultE = classType(index);
    return &resultE;
  }
  // The classifier's tags are read by index, so the index is checked first.
  const int32 last = classifier->classes() - 1;
  if (index < 0 || index > last) {
    throw ert_Error("%s:\nindex (%i) out of range [0,%i]", multiExecuteSignature, index, last);
  }
  return classifier->classTag(index);
}

bool vcl_MultiClassifierModule::canExecute(const ebs_String& commandA) const {
  return commandA == "get number of classes" || commandA == "get class tag" ||
         commandA == "get class type" || epi_Module::canExecute(commandA);
}
