#include "vision/vin/vin_net_tracer.h"

#include <cmath>
#include <string>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/eim/eim_warp.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_vec.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_records.h"
#include "vision/vin/vin_tracer_support.h"

namespace {

constexpr int32 netTracerIndex = 32;
constexpr int32 sequenceIndex = 33;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

constexpr int32 sequenceVersion = 101;

// Ascii labels: the name and " =" padded with blanks to widthA characters.
std::string label(const char* nameA, size_t widthA) {
  std::string text = std::string(nameA) + " =";
  if (text.size() < widthA) text.resize(widthA, ' ');
  return text;
}
std::string tracerLabel(const char* nameA) { return label(nameA, 17); }
std::string sequenceLabel(const char* nameA) { return label(nameA, 16); }

}  // namespace

const ebs_Object* vin_sharedObject(const ebs_ObjectRef& nameRefA, const ebs_Object& dataA) {
  const auto* name = dynamic_cast<const ebs_StringObj*>(nameRefA.objectPtr.get());
  const auto* set = dynamic_cast<const ebs_ObjectSSet*>(&dataA);
  if (name == nullptr || set == nullptr) return nullptr;
  if (set->index(name->valueE) < 0) return nullptr;
  return set->objectRef(name->valueE).objectPtr.get();
}

// ---------------------------------------------------------------- vin_NetTracer

ebs_Object& vin_NetTracer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_NetTracer>(objectA, cid(netTracerIndex), true);
}

vlf_Tracer& vin_NetTracer::operator=(const vlf_Tracer& tracerA) {
  return *this = ebs_convertible<vin_NetTracer>(tracerA, cid(netTracerIndex), true);
}

vin_NetTracer& vin_NetTracer::operator=(const vin_NetTracer& tracerA) {
  if (&tracerA == this) return *this;
  warpInputE = tracerA.warpInputE;
  netE = tracerA.netE;
  vecMapE = tracerA.vecMapE;
  refGraphRefE = tracerA.refGraphRefE;
  specsRefE = tracerA.specsRefE;
  actIndexE = tracerA.actIndexE;
  xIndexE = tracerA.xIndexE;
  yIndexE = tracerA.yIndexE;
  lScaleIndexE = tracerA.lScaleIndexE;
  rollIndexE = tracerA.rollIndexE;
  tiltIndexE = tracerA.tiltIndexE;
  panIndexE = tracerA.panIndexE;
  rejThrE = tracerA.rejThrE;
  transLimitE = tracerA.transLimitE;
  lScaleLimitE = tracerA.lScaleLimitE;
  rollLimitE = tracerA.rollLimitE;
  cosRollIndexE = tracerA.cosRollIndexE;
  cosRollLimitE = tracerA.cosRollLimitE;
  resolve();
  return *this;
}

const ebs_ClassId& vin_NetTracer::classId() const { return cid(netTracerIndex); }

void vin_NetTracer::resolve() {
  const ebs_Object* net = netE.objectPtr.get();
  resolvedNetE = dynamic_cast<const ebs_StringObj*>(net) != nullptr ? nullptr : net;
}

void vin_NetTracer::free() {
  netE.objectPtr.release();
  resolvedNetE = nullptr;
}

esm_OutStream& vin_NetTracer::write(esm_OutStream& outA) const {
  vin_writeOpeningVersion(outA, *this, vin_recordVersion);
  const bool ascii = vin_isAscii(outA);
  if (ascii) outA.write(tracerLabel("warp input").c_str());
  outA.write(warpInputE);
  if (ascii) outA.put('\n');
  vin_writeRef(outA, tracerLabel("net").c_str(), netE);
  vin_writeRef(outA, tracerLabel("vec map").c_str(), vecMapE);
  vin_writeRef(outA, tracerLabel("ref graph ref").c_str(), refGraphRefE);
  vin_writeRef(outA, tracerLabel("specs ref").c_str(), specsRefE);
  vin_writeField(outA, tracerLabel("act index").c_str(), actIndexE);
  vin_writeField(outA, tracerLabel("x index").c_str(), xIndexE);
  vin_writeField(outA, tracerLabel("y index").c_str(), yIndexE);
  vin_writeField(outA, tracerLabel("l scale index").c_str(), lScaleIndexE);
  vin_writeField(outA, tracerLabel("roll index").c_str(), rollIndexE);
  vin_writeField(outA, tracerLabel("tilt index").c_str(), tiltIndexE);
  vin_writeField(outA, tracerLabel("pan index").c_str(), panIndexE);
  vin_writeField(outA, tracerLabel("rej thr").c_str(), rejThrE);
  vin_writeField(outA, tracerLabel("trans limit").c_str(), transLimitE);
  vin_writeField(outA, tracerLabel("l scale limit").c_str(), lScaleLimitE);
  vin_writeField(outA, tracerLabel("roll limit").c_str(), rollLimitE);
  vin_writeField(outA, tracerLabel("cos roll index").c_str(), cosRollIndexE);
  vin_writeField(outA, tracerLabel("cos roll limit").c_str(), cosRollLimitE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_NetTracer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_NetTracer>(*this, [&]() -> esm_InStream& {
    // Until the record is read completely nothing is resolved, so that a
    // failed read leaves no pointer into released objects.
    resolvedNetE = nullptr;
    vin_readOpeningVersion(inA, *this, vin_recordVersion);
    if (!vin_isAscii(inA)) {
      inA.read(warpInputE);
      netE.read(inA);
      vecMapE.read(inA);
      refGraphRefE.read(inA);
      specsRefE.read(inA);
      for (int32* index :
           {&actIndexE, &xIndexE, &yIndexE, &lScaleIndexE, &rollIndexE, &tiltIndexE, &panIndexE}) {
        inA.read(*index);
      }
      inA.read(rejThrE);
      inA.read(transLimitE);
      inA.read(lScaleLimitE);
      inA.read(rollLimitE);
      inA.read(cosRollIndexE);
      inA.read(cosRollLimitE);
    } else {
      vin_readKeyed(inA,
                    {{"warp input", [this](esm_InStream& in) { in.read(warpInputE); }},
                     {"net", [this](esm_InStream& in) { netE.read(in); }},
                     {"vec map", [this](esm_InStream& in) { vecMapE.read(in); }},
                     {"ref graph ref", [this](esm_InStream& in) { refGraphRefE.read(in); }},
                     {"specs ref", [this](esm_InStream& in) { specsRefE.read(in); }},
                     {"act index", [this](esm_InStream& in) { in.read(actIndexE); }},
                     {"x index", [this](esm_InStream& in) { in.read(xIndexE); }},
                     {"y index", [this](esm_InStream& in) { in.read(yIndexE); }},
                     {"l scale index", [this](esm_InStream& in) { in.read(lScaleIndexE); }},
                     {"roll index", [this](esm_InStream& in) { in.read(rollIndexE); }},
                     {"tilt index", [this](esm_InStream& in) { in.read(tiltIndexE); }},
                     {"pan index", [this](esm_InStream& in) { in.read(panIndexE); }},
                     {"rej thr", [this](esm_InStream& in) { in.read(rejThrE); }},
                     {"trans limit", [this](esm_InStream& in) { in.read(transLimitE); }},
                     {"l scale limit", [this](esm_InStream& in) { in.read(lScaleLimitE); }},
                     {"roll limit", [this](esm_InStream& in) { in.read(rollLimitE); }},
                     {"cos roll index", [this](esm_InStream& in) { in.read(cosRollIndexE); }},
                     {"cos roll limit", [this](esm_InStream& in) { in.read(cosRollLimitE); }}});
    }
    validate("esm_InStream& vin_NetTracer::read( esm_InStream& inA )");
    resolve();
    return inA;
  });
}

void vin_NetTracer::checkIntegrity() const {
  validate("void vin_NetTracer::checkIntegrity() const");
}

void vin_NetTracer::validate(const char* signatureA) const {
  const ebs_Object* net = netE.objectPtr.get();
  if (net != nullptr && dynamic_cast<const vin_Net*>(net) == nullptr &&
      dynamic_cast<const vin_Int8Net*>(net) == nullptr &&
      dynamic_cast<const ebs_StringObj*>(net) == nullptr) {
    throw ert_Error(
        "%s:\nvin_NetTracer: net holds %s; vin_Net, vin_Int8Net or ebs_StringObj expected",
        signatureA, net->classId().name);
  }
  vin_checkRefKind<ets_VectorMap>(vecMapE, "vec map", "ets_VectorMap", "vin_NetTracer", signatureA);
  vin_checkRefKind<egp_SpatialGraph>(refGraphRefE, "ref graph ref", "egp_SpatialGraph",
                                     "vin_NetTracer", signatureA);
  vin_checkRefKind<vlf_Specs>(specsRefE, "specs ref", "vlf_Specs", "vin_NetTracer", signatureA);
  const int32 indices[] = {actIndexE,  xIndexE,    yIndexE,   lScaleIndexE,
                           rollIndexE, tiltIndexE, panIndexE, cosRollIndexE};
  for (int32 index : indices) {
    if (index < -1) {
      throw ert_Error("%s:\nvin_NetTracer: output index %i below -1", signatureA, index);
    }
  }
}

void vin_NetTracer::getRefGraph(egp_SpatialGraph& graphA) const {
  vin_copyRefObject(refGraphRefE, graphA, "%s:\nno ref graph specified",
                    "void vin_NetTracer::getRefGraph( egp_SpatialGraph& graphA ) const");
}

void vin_NetTracer::getSpecs(vlf_Specs& specsA) const {
  vin_copyRefObject(specsRefE, specsA, "%s:\nno specs specified",
                    "void vin_NetTracer::getSpecs( vlf_Specs& specsA ) const");
}

vlf_PatchSize vin_NetTracer::sampleSize() const {
  if (netE.isEmpty()) {
    throw ert_Error("%s:\nno network specified", "vlf_PatchSize vin_NetTracer::sampleSize() const");
  }
  if (const auto* net = dynamic_cast<const vin_Net*>(resolvedNetE)) {
    return vlf_PatchSize(net->fArea().w, net->fArea().h);
  }
  if (const auto* net = dynamic_cast<const vin_Int8Net*>(resolvedNetE)) {
    return vlf_PatchSize(net->fArea().w, net->fArea().h);
  }
  return vlf_PatchSize(0, 0);
}

void vin_NetTracer::specs(const vlf_Specs& specsA) { specsRefE = specsA; }

void vin_NetTracer::refGraph(const egp_SpatialGraph& graphA) { refGraphRefE = graphA; }

void vin_NetTracer::attachSharedData(const ebs_Object& dataA) {
  if (const ebs_Object* shared = vin_sharedObject(netE, dataA)) resolvedNetE = shared;
}

void vin_NetTracer::detachSharedData(const ebs_Object& dataA) {
  const ebs_Object* shared = vin_sharedObject(netE, dataA);
  if (shared != nullptr && shared == resolvedNetE) resolvedNetE = nullptr;
}

void vin_NetTracer::inputWindow(const eim_ByteImage& imageA, const vlf_WayPoint& wayPointA,
                                const vin_ImageSize& areaA, eim_ByteImage& windowA) const {
  const double w = areaA.w, h = areaA.h;
  const ets_Float2DVec p = wayPointA.posE;
  ets_Float2DMat m(1, 0, 0, 1);
  if (warpInputE) {
    const double angle = -static_cast<double>(wayPointA.rollE) * M_PI / 180.0;
    const double s = std::pow(10.0, -static_cast<double>(wayPointA.lScaleE));
    const float c = static_cast<float>(std::cos(angle) * s);
    const float sn = static_cast<float>(std::sin(angle) * s);
    m = ets_Float2DMat(c, -sn, sn, c);
  }
  const ets_Float2DVec mp = m.map(p);
  const ets_Float2DVec t(static_cast<float>(w * 0.5) - mp.x, static_cast<float>(h * 0.5) - mp.y);
  eim_filterWarp(windowA, imageA, ets_Float2DAlt(m, t), areaA.w, areaA.h, true, 2.0f);
}

int32 vin_NetTracer::evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const {
  static constexpr const char* signature =
      "int32 vin_NetTracer::evaluate( const eim_ByteImage& imageA, vlf_WayPoint& wayPointA ) const";
  if (resolvedNetE == nullptr) throw ert_Error("%s:\nmissing network", signature);
  const auto* floatNet = dynamic_cast<const vin_Net*>(resolvedNetE);
  const auto* int8Net = dynamic_cast<const vin_Int8Net*>(resolvedNetE);
  if (floatNet == nullptr && int8Net == nullptr) {
    throw ert_Error("%s:\ninvalid network", signature);
  }
  vin_StackScope scope(wayPointA.stackE);
  ets_FloatVec& out = vin_pushSlot<ets_FloatVec>(wayPointA.stackE, ets_FloatVec().classId());

  const vin_ImageSize& area = floatNet != nullptr ? floatNet->fArea() : int8Net->fArea();
  int32 x0 = 0, y0 = 0;
  const bool placed = vin_windowCorner(wayPointA.posE, area, x0, y0);
  vin_ByteWindow window;
  if (!warpInputE && placed && vin_windowInside(imageA, x0, y0, area)) {
    window.view(imageA, x0, y0);
  } else {
    eim_ByteImage& warped =
        vin_pushSlot<eim_ByteImage>(wayPointA.stackE, eim_ByteImage().classId());
    inputWindow(imageA, wayPointA, area, warped);
    window.view(warped, 0, 0);
  }

  if (floatNet != nullptr) {
    vin_Image& input = vin_pushSlot<vin_Image>(wayPointA.stackE, vin_classIdArr[3]);
    vin_Image& result = vin_pushSlot<vin_Image>(wayPointA.stackE, vin_classIdArr[3]);
    window.toFloat(area, input);
    result.init(floatNet->rArea().w, floatNet->rArea().h, 0.0f);
    floatNet->map(input, result);
    result.copyToVec(out);
  } else {
    vin_Int8Image& input = vin_pushSlot<vin_Int8Image>(wayPointA.stackE, vin_classIdArr[18]);
    vin_Int8Image& result = vin_pushSlot<vin_Int8Image>(wayPointA.stackE, vin_classIdArr[18]);
    window.toInt8(area, input);
    result.init(int8Net->rArea().w, int8Net->rArea().h, 0, 0);
    int8Net->map(input, result, wayPointA.stackE);
    result.copyToVec(out);
  }
  const ets_FloatVec* o = &out;
  if (!vecMapE.isEmpty()) {
    ets_FloatVec& mapped = vin_pushSlot<ets_FloatVec>(wayPointA.stackE, ets_FloatVec().classId());
    dynamic_cast<const ets_VectorMap&>(*vecMapE.objectPtr).map(out, mapped);
    o = &mapped;
  }
  const int32 n = o->sizeE;
  for (int32 index : {actIndexE, xIndexE, yIndexE, lScaleIndexE, rollIndexE, tiltIndexE, panIndexE,
                      cosRollIndexE}) {
    if (index >= n) {
      throw ert_Error("%s:\noutput index %i beyond the output vector of %i elements", signature,
                      index, n);
    }
  }
  const float* v = o->arrPtrE;

  if (actIndexE >= 0) vin_addActivity(wayPointA, v[actIndexE], rejThrE);
  if (xIndexE >= 0 && yIndexE >= 0) {
    const float dx = v[xIndexE], dy = v[yIndexE];
    wayPointA.posE.x += dx;
    wayPointA.posE.y += dy;
    if (transLimitE >= 0 && dx * dx + dy * dy > transLimitE * transLimitE) wayPointA.statusE = -1;
  }
  const auto takeValue = [&](int32 indexA, float& valueA, float limitA) {
    if (indexA < 0) return;
    const float value = v[indexA];
    valueA = warpInputE ? valueA + value : value;
    if (limitA >= 0 && std::fabs(value) > limitA) wayPointA.statusE = -1;
  };
  takeValue(lScaleIndexE, wayPointA.lScaleE, lScaleLimitE);
  takeValue(rollIndexE, wayPointA.rollE, rollLimitE);
  if (tiltIndexE >= 0) wayPointA.tiltE = v[tiltIndexE];
  if (panIndexE >= 0) wayPointA.panE = v[panIndexE];
  if (cosRollIndexE >= 0 && cosRollLimitE >= 0 && v[cosRollIndexE] < cosRollLimitE) {
    wayPointA.statusE = -1;
  }
  if (wayPointA.statusE == 0) ++wayPointA.stageE;
  return wayPointA.statusE;
}

// ---------------------------------------------------------------- vin_TracerSequence

ebs_Object& vin_TracerSequence::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_TracerSequence>(objectA, cid(sequenceIndex), true);
}

vlf_Tracer& vin_TracerSequence::operator=(const vlf_Tracer& tracerA) {
  return *this = ebs_convertible<vin_TracerSequence>(tracerA, cid(sequenceIndex), true);
}

vin_TracerSequence& vin_TracerSequence::operator=(const vin_TracerSequence& sequenceA) {
  if (&sequenceA == this) return *this;
  unlinkShared();
  tracerArrE = sequenceA.tracerArrE;
  refGraphRefE = sequenceA.refGraphRefE;
  specsRefE = sequenceA.specsRefE;
  sampleSizeE = sequenceA.sampleSizeE;
  sharedDataE = sequenceA.sharedDataE;
  linkShared();
  return *this;
}

const ebs_ClassId& vin_TracerSequence::classId() const { return cid(sequenceIndex); }

void vin_TracerSequence::free() {
  unlinkShared();
  tracerArrE.free();
  refGraphRefE.objectPtr.release();
  specsRefE.objectPtr.release();
}

const vlf_Tracer& vin_TracerSequence::tracer(int32 indexA) const {
  return dynamic_cast<const vlf_Tracer&>(tracerArrE.elementObject(indexA));
}

vlf_Tracer& vin_TracerSequence::tracer(int32 indexA) {
  return dynamic_cast<vlf_Tracer&>(tracerArrE.elementObject(indexA));
}

void vin_TracerSequence::linkShared() {
  if (!sharedDataE.isEmpty()) attachSharedData(*sharedDataE.objectPtr);
}

void vin_TracerSequence::unlinkShared() {
  if (!sharedDataE.isEmpty()) detachSharedData(*sharedDataE.objectPtr);
}

esm_OutStream& vin_TracerSequence::write(esm_OutStream& outA) const {
  vin_writeOpeningVersion(outA, *this, sequenceVersion);
  vin_writeNested(outA, sequenceLabel("tracer arr").c_str(), tracerArrE);
  vin_writeRef(outA, sequenceLabel("ref graph ref").c_str(), refGraphRefE);
  vin_writeRef(outA, sequenceLabel("specs ref").c_str(), specsRefE);
  vin_writeNested(outA, sequenceLabel("sample size").c_str(), sampleSizeE);
  vin_writeRef(outA, sequenceLabel("shared data").c_str(), sharedDataE);
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_TracerSequence::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_TracerSequence>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vin_TracerSequence::read( esm_InStream& inA )";
    // The tracers let go of the shared networks before either is replaced;
    // a failed read leaves no tracer pointing into released data.
    unlinkShared();
    tracerArrE.free();
    const int32 version = vin_readOpeningVersion(inA, *this, sequenceVersion);
    if (!vin_isAscii(inA)) {
      tracerArrE.read(inA);
      refGraphRefE.read(inA);
      specsRefE.read(inA);
      sampleSizeE.read(inA);
      if (version > 100) sharedDataE.read(inA);
    } else {
      vin_readKeyed(inA, {{"tracer arr", [this](esm_InStream& in) { tracerArrE.read(in); }},
                          {"ref graph ref", [this](esm_InStream& in) { refGraphRefE.read(in); }},
                          {"specs ref", [this](esm_InStream& in) { specsRefE.read(in); }},
                          {"sample size", [this](esm_InStream& in) { sampleSizeE.read(in); }},
                          {"shared data", [this](esm_InStream& in) { sharedDataE.read(in); }}});
    }
    try {
      validate(signature);
    } catch (...) {
      tracerArrE.free();
      throw;
    }
    linkShared();
    return inA;
  });
}

void vin_TracerSequence::checkIntegrity() const {
  validate("void vin_TracerSequence::checkIntegrity() const");
}

void vin_TracerSequence::validate(const char* signatureA) const {
  for (int32 i = 0; i < tracerArrE.size(); ++i) {
    const ebs_Object* element = tracerArrE.elementPtr(i).get();
    if (dynamic_cast<const vlf_Tracer*>(element) == nullptr) {
      throw ert_Error("%s:\nvin_TracerSequence: tracer %i is %s, not a vlf_Tracer", signatureA, i,
                      element == nullptr ? "empty" : element->classId().name);
    }
  }
  vin_checkRefKind<egp_SpatialGraph>(refGraphRefE, "ref graph ref", "egp_SpatialGraph",
                                     "vin_TracerSequence", signatureA);
  vin_checkRefKind<vlf_Specs>(specsRefE, "specs ref", "vlf_Specs", "vin_TracerSequence",
                              signatureA);
  vin_checkRefKind<ebs_ObjectSSet>(sharedDataE, "shared data", "ebs_ObjectSSet",
                                   "vin_TracerSequence", signatureA);
}

void vin_TracerSequence::getRefGraph(egp_SpatialGraph& graphA) const {
  vin_copyRefObject(refGraphRefE, graphA, "%s:\nno ref graph specified",
                    "void vin_TracerSequence::getRefGraph( egp_SpatialGraph& graphA ) const");
}

void vin_TracerSequence::getSpecs(vlf_Specs& specsA) const {
  vin_copyRefObject(specsRefE, specsA, "%s:\nno specs specified",
                    "void vin_TracerSequence::getSpecs( vlf_Specs& specsA ) const");
}

int32 vin_TracerSequence::evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const {
  for (int32 i = 0; i < tracerArrE.size(); ++i) {
    if (tracer(i).evaluate(imageA, wayPointA) != 0) break;
  }
  return wayPointA.statusE;
}

void vin_TracerSequence::initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 xStepA,
                                    int32 yStepA, int32 xStepsA, int32 yStepsA) {
  for (int32 i = 0; i < tracerArrE.size(); ++i) {
    tracer(i).initTiling(srcA, x0A, y0A, xStepA, yStepA, xStepsA, yStepsA);
  }
}

void vin_TracerSequence::attachSharedData(const ebs_Object& dataA) {
  for (int32 i = 0; i < tracerArrE.size(); ++i) tracer(i).attachSharedData(dataA);
}

void vin_TracerSequence::detachSharedData(const ebs_Object& dataA) {
  for (int32 i = 0; i < tracerArrE.size(); ++i) tracer(i).detachSharedData(dataA);
}
