#include "vision/egc/egc_train_records.h"

#include "vision/egc/egc_library.h"
#include "vision/enn/enn_library.h"

namespace {

constexpr int32 integratorIndex = 29;
constexpr int32 trainDataIndex = 30;
constexpr int32 graphTrainIndex = 31;
constexpr int32 version = 100;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }

// A type value: its name in text, its number in binary.
template <class T>
void writeType(esm_OutStream& outA, const char* labelA, T valueA) {
  if (isAscii(outA)) {
    outA.write(labelA);
    outA << valueA;
    outA.put('\n');
  } else {
    outA.write(static_cast<int32>(valueA));
  }
}

template <class T>
T readType(esm_InStream& inA, const char* labelA, int32 lastA, const char* signatureA) {
  if (isAscii(inA)) {
    inA.read(labelA);
    T value;
    inA >> value;
    return value;
  }
  int32 number = 0;
  inA.read(number);
  if (number < 1 || number > lastA)
    inA.parseError("%s: invalid type number %i", signatureA, number);
  return static_cast<T>(number);
}

template <class T>
void writeValue(esm_OutStream& outA, const char* labelA, T valueA) {
  if (isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (isAscii(outA)) outA.put('\n');
}

template <class T>
void readValue(esm_InStream& inA, const char* labelA, T& valueA) {
  if (isAscii(inA)) inA.read(labelA);
  inA.read(valueA);
}

void writeRecord(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA) {
  if (isAscii(outA)) outA.write(labelA);
  objectA.write(outA);
  if (isAscii(outA)) outA.put('\n');
}

void readRecord(esm_InStream& inA, const char* labelA, ebs_Object& objectA) {
  if (isAscii(inA)) inA.read(labelA);
  objectA.read(inA);
}

}  // namespace

// ---------------------------------------------------------------- egc_NetIntegrator

ebs_Object& egc_NetIntegrator::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(integratorIndex))) {
    return *this = dynamic_cast<const egc_NetIntegrator&>(objectA);
  }
  if (dynamic_cast<const enn_Net*>(&objectA) != nullptr) {
    netRefE = objectA;
    return *this;
  }
  ebs_throwCannotConvert(cid(integratorIndex).name, objectA, true);
}

egc_NetIntegrator& egc_NetIntegrator::operator=(const egc_NetIntegrator& integratorA) {
  if (&integratorA != this) netRefE = integratorA.netRefE;
  return *this;
}

evc_Integrator& egc_NetIntegrator::operator=(const evc_Integrator& integratorA) {
  *this = static_cast<const ebs_Object&>(integratorA);
  return *this;
}

bool egc_NetIntegrator::operator==(const ebs_Object& objectA) const {
  return objectA.classId().number == classId().number;
}

const ebs_ClassId& egc_NetIntegrator::classId() const { return cid(integratorIndex); }

esm_OutStream& egc_NetIntegrator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, false);
  if (isAscii(outA)) outA.write("net ref = ");
  netRefE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& egc_NetIntegrator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_NetIntegrator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, false);
    if (isAscii(inA)) inA.read("net ref =");
    ebs_ObjectRef net;
    net.read(inA);
    if (!net.isEmpty() && dynamic_cast<const enn_Net*>(net.objectPtr.get()) == nullptr) {
      inA.parseError("esm_InStream& egc_NetIntegrator::read( esm_InStream& inA ): '%s' is no net",
                     net.classId().name);
    }
    netRefE = net;
    return inA;
  });
}

void egc_NetIntegrator::free() { netRefE.objectPtr = ebs_ObjectPtr(); }

float egc_NetIntegrator::integrate(const ebs_FloatArr& simArrA) const {
  const auto* net = dynamic_cast<const enn_Net*>(netRefE.objectPtr.get());
  if (net == nullptr) {
    throw ert_Error(
        "float egc_NetIntegrator::integrate( const ebs_FloatArr& simArrA ) const: the integrator "
        "has no net");
  }
  return net->activity(simArrA);
}

// ---------------------------------------------------------------- egc_TrainDataParam

ebs_Object& egc_TrainDataParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_TrainDataParam>(objectA, cid(trainDataIndex), true);
}

egc_TrainDataParam& egc_TrainDataParam::operator=(const egc_TrainDataParam& paramA) {
  if (&paramA == this) return *this;
  imageWidthE = paramA.imageWidthE;
  imageHeightE = paramA.imageHeightE;
  gtAltTypeE = paramA.gtAltTypeE;
  pgAltTypeE = paramA.pgAltTypeE;
  pgRbfTypeE = paramA.pgRbfTypeE;
  scaleFactorE = paramA.scaleFactorE;
  gaborParamE = paramA.gaborParamE;
  return *this;
}

bool egc_TrainDataParam::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(classId())) return false;
  const auto& p = dynamic_cast<const egc_TrainDataParam&>(objectA);
  return p.imageWidthE == imageWidthE && p.imageHeightE == imageHeightE &&
         p.gtAltTypeE == gtAltTypeE && p.pgAltTypeE == pgAltTypeE && p.pgRbfTypeE == pgRbfTypeE &&
         p.scaleFactorE == scaleFactorE && p.gaborParamE == gaborParamE;
}

const ebs_ClassId& egc_TrainDataParam::classId() const { return cid(trainDataIndex); }

esm_OutStream& egc_TrainDataParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, false);
  writeValue(outA, "image width =  ", imageWidthE);
  writeValue(outA, "image height = ", imageHeightE);
  writeType(outA, "gt alt type =  ", gtAltTypeE);
  writeType(outA, "pg alt type =  ", pgAltTypeE);
  writeType(outA, "pg rbf type =  ", pgRbfTypeE);
  writeValue(outA, "scale factor = ", scaleFactorE);
  writeRecord(outA, "gabor param =  ", gaborParamE);
  return outA;
}

esm_InStream& egc_TrainDataParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_TrainDataParam>(*this, [&]() -> esm_InStream& {
    static const char* const signature =
        "esm_InStream& egc_TrainDataParam::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, false);
    readValue(inA, "image width =", imageWidthE);
    readValue(inA, "image height =", imageHeightE);
    gtAltTypeE = readType<ets_AltType>(inA, "gt alt type =", ets_RIGID_MIRROR_L2, signature);
    pgAltTypeE = readType<ets_AltType>(inA, "pg alt type =", ets_RIGID_MIRROR_L2, signature);
    pgRbfTypeE = readType<ege_RBFType>(inA, "pg rbf type =", ege_RBF_HAIRY_AUTO_LOCAL, signature);
    readValue(inA, "scale factor =", scaleFactorE);
    readRecord(inA, "gabor param =", gaborParamE);
    return inA;
  });
}

// ---------------------------------------------------------------- egc_NetGraphTrainParam

ebs_Object& egc_NetGraphTrainParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<egc_NetGraphTrainParam>(objectA, cid(graphTrainIndex), true);
}

egc_NetGraphTrainParam& egc_NetGraphTrainParam::operator=(const egc_NetGraphTrainParam& paramA) {
  if (&paramA == this) return *this;
  trainDataParamE = paramA.trainDataParamE;
  activitySchemeE = paramA.activitySchemeE;
  trainParamE = paramA.trainParamE;
  learnParamE = paramA.learnParamE;
  rawNodeNetE = paramA.rawNodeNetE;
  return *this;
}

evc_GraphTrainParam& egc_NetGraphTrainParam::operator=(const evc_GraphTrainParam& paramA) {
  *this = static_cast<const ebs_Object&>(paramA);
  return *this;
}

bool egc_NetGraphTrainParam::operator==(const ebs_Object& objectA) const {
  if (!evc_GraphTrainParam::operator==(objectA)) return false;
  const auto* p = dynamic_cast<const egc_NetGraphTrainParam*>(&objectA);
  return p != nullptr && trainDataParamE == p->trainDataParamE &&
         activitySchemeE == p->activitySchemeE && trainParamE == p->trainParamE &&
         learnParamE == p->learnParamE && rawNodeNetE == p->rawNodeNetE;
}

const ebs_ClassId& egc_NetGraphTrainParam::classId() const { return cid(graphTrainIndex); }

esm_OutStream& egc_NetGraphTrainParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, false);
  writeRecord(outA, "train data param = ", trainDataParamE);
  writeRecord(outA, "activity scheme =  ", activitySchemeE);
  writeRecord(outA, "train param =      ", trainParamE);
  writeRecord(outA, "learn param =      ", learnParamE);
  writeRecord(outA, "raw node net =     ", rawNodeNetE);
  return outA;
}

esm_InStream& egc_NetGraphTrainParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_NetGraphTrainParam>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, false);
    readRecord(inA, "train data param =", trainDataParamE);
    readRecord(inA, "activity scheme =", activitySchemeE);
    readRecord(inA, "train param =", trainParamE);
    readRecord(inA, "learn param =", learnParamE);
    readRecord(inA, "raw node net =", rawNodeNetE);
    return inA;
  });
}
