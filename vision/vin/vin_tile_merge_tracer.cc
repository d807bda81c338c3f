#include "vision/vin/vin_tile_merge_tracer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vision/ebs/ebs_string_records.h"
#include "vision/eim/eim_warp.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_vec.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_net_tracer.h"
#include "vision/vin/vin_records.h"
#include "vision/vin/vin_tracer_support.h"

namespace {

constexpr int32 netIndex = 5;
constexpr int32 floatTracerIndex = 34;
constexpr int32 int8TracerIndex = 35;
const ebs_ClassId& cid(int32 indexA) { return vin_classIdArr[indexA]; }

constexpr int32 int8Version = 101;

std::string label(const char* nameA) {
  std::string text = std::string(nameA) + " =";
  if (text.size() < 16) text.resize(16, ' ');
  return text;
}

constexpr const char* floatInitSignature =
    "void vin_TileMergeScanTracer::initTiling( const eim_ByteImage& srcA, int32 x0A, int32 y0A, "
    "int32 xStepA, int32 yStepA, int32 xStepsA, int32 yStepsA )";
constexpr const char* floatEvalSignature =
    "int32 vin_TileMergeScanTracer::evaluate( const eim_ByteImage& imageA, vlf_WayPoint& "
    "wayPointA ) const";
constexpr const char* int8InitSignature =
    "void vin_TileMergeScanInt8Tracer::initTiling( const eim_ByteImage& srcA, int32 x0A, int32 "
    "y0A, int32 xStepA, int32 yStepA, int32 xStepsA, int32 yStepsA )";
constexpr const char* int8EvalSignature =
    "int32 vin_TileMergeScanInt8Tracer::evaluate( const eim_ByteImage& imageA, vlf_WayPoint& "
    "wayPointA ) const";

// The stored members both tracers share, in record order.
struct Fields {
  ebs_ObjectRef& tileNet;
  ebs_ObjectRef& mergeNet;
  ebs_ObjectRef& vecMap;
  ebs_ObjectRef& refGraphRef;
  ebs_ObjectRef& specsRef;
  int32& actIndex;
  float& rejThr;
};

void writeFields(esm_OutStream& outA, const Fields& fieldsA) {
  vin_writeRef(outA, label("tile net").c_str(), fieldsA.tileNet);
  vin_writeRef(outA, label("merge net").c_str(), fieldsA.mergeNet);
  vin_writeRef(outA, label("vec map").c_str(), fieldsA.vecMap);
  vin_writeRef(outA, label("ref graph ref").c_str(), fieldsA.refGraphRef);
  vin_writeRef(outA, label("specs ref").c_str(), fieldsA.specsRef);
  vin_writeField(outA, label("act index").c_str(), fieldsA.actIndex);
  vin_writeField(outA, label("rej thr").c_str(), fieldsA.rejThr);
}

void readBinaryFields(esm_InStream& inA, const Fields& fieldsA) {
  fieldsA.tileNet.read(inA);
  fieldsA.mergeNet.read(inA);
  fieldsA.vecMap.read(inA);
  fieldsA.refGraphRef.read(inA);
  fieldsA.specsRef.read(inA);
  inA.read(fieldsA.actIndex);
  inA.read(fieldsA.rejThr);
}

std::vector<vin_KeyedField> keyedFields(const Fields& f) {
  return {{"tile net", [&f](esm_InStream& in) { f.tileNet.read(in); }},
          {"merge net", [&f](esm_InStream& in) { f.mergeNet.read(in); }},
          {"vec map", [&f](esm_InStream& in) { f.vecMap.read(in); }},
          {"ref graph ref", [&f](esm_InStream& in) { f.refGraphRef.read(in); }},
          {"specs ref", [&f](esm_InStream& in) { f.specsRef.read(in); }},
          {"act index", [&f](esm_InStream& in) { in.read(f.actIndex); }},
          {"rej thr", [&f](esm_InStream& in) { in.read(f.rejThr); }}};
}

template <class Net>
void checkNetRef(const ebs_ObjectRef& refA, const char* memberA, const char* kindA,
                 bool namesAllowedA, const char* classA, const char* signatureA) {
  const ebs_Object* object = refA.objectPtr.get();
  if (object == nullptr || dynamic_cast<const Net*>(object) != nullptr) return;
  if (namesAllowedA && dynamic_cast<const ebs_StringObj*>(object) != nullptr) return;
  throw ert_Error("%s:\n%s: %s holds %s; %s expected", signatureA, classA, memberA,
                  object->classId().name, kindA);
}

void checkFields(const Fields& f, const char* classA, const char* signatureA) {
  vin_checkRefKind<ets_VectorMap>(f.vecMap, "vec map", "ets_VectorMap", classA, signatureA);
  vin_checkRefKind<egp_SpatialGraph>(f.refGraphRef, "ref graph ref", "egp_SpatialGraph", classA,
                                     signatureA);
  vin_checkRefKind<vlf_Specs>(f.specsRef, "specs ref", "vlf_Specs", classA, signatureA);
  if (f.actIndex < -1) {
    throw ert_Error("%s:\n%s: act index %i below -1", signatureA, classA, f.actIndex);
  }
}

// tf = (xStepA, yStepA) and mf = 2·tr.
void checkAreas(const vin_ImageSize& tfA, const vin_ImageSize& trA, const vin_ImageSize& mfA,
                int32 xStepA, int32 yStepA, const char* signatureA) {
  if (tfA.w != xStepA) {
    throw ert_Error("%s: x-tile mismatch( %i vs. %i)\n", signatureA, tfA.w, xStepA);
  }
  if (tfA.h != yStepA) {
    throw ert_Error("%s: y-tile mismatch( %i vs. %i)\n", signatureA, tfA.h, yStepA);
  }
  if (static_cast<int64>(mfA.w) != 2 * static_cast<int64>(trA.w) ||
      static_cast<int64>(mfA.h) != 2 * static_cast<int64>(trA.h)) {
    throw ert_Error("%s: tile-merge area mismatch\n", signatureA);
  }
}

// The size of the tiling map of (xStepsA + 1) x (yStepsA + 1) result
// tiles; a negative count or a map beyond the int32 element range throws.
vin_ImageSize mapSize(const vin_ImageSize& trA, int32 xStepsA, int32 yStepsA,
                      const char* signatureA) {
  const int64 w = static_cast<int64>(trA.w) * (static_cast<int64>(xStepsA) + 1);
  const int64 h = static_cast<int64>(trA.h) * (static_cast<int64>(yStepsA) + 1);
  if (xStepsA < 0 || yStepsA < 0 || trA.w < 0 || trA.h < 0 || w > INT32_MAX || h > INT32_MAX ||
      w * h > INT32_MAX) {
    throw ert_Error("%s:\na grid of %i x %i steps cannot be tiled", signatureA, xStepsA, yStepsA);
  }
  return vin_ImageSize(static_cast<int32>(w), static_cast<int32>(h));
}

// The merge window of the block nearest to the point: its front offset,
// checked to lie inside the tiling map with the merge front area.
vin_Offset blockOffset(const ets_Float2DVec& posA, const vin_Offset& originA,
                       const vin_ImageSize& stepA, const vin_ImageSize& mfA, int32 mapWidthA,
                       int32 mapHeightA, const char* signatureA) {
  const float sw = static_cast<float>(stepA.w), sh = static_cast<float>(stepA.h);
  int32 i = 0, j = 0;
  const bool rounded = vin_roundIndex((posA.x - static_cast<float>(originA.x) - sw) / sw, i) &&
                       vin_roundIndex((posA.y - static_cast<float>(originA.y) - sh) / sh, j);
  const vin_Offset offset(static_cast<int32>(static_cast<int64>(mfA.w / 2) * i),
                          static_cast<int32>(static_cast<int64>(mfA.h / 2) * j));
  const bool representable = rounded && std::abs(static_cast<int64>(mfA.w / 2) * i) < INT32_MAX &&
                             std::abs(static_cast<int64>(mfA.h / 2) * j) < INT32_MAX;
  if (!representable || !vin_contains(mapWidthA, mapHeightA, offset, mfA.w, mfA.h)) {
    throw ert_Error("%s:\nthe way point at (%g, %g) lies outside the tiling grid", signatureA,
                    static_cast<double>(posA.x), static_cast<double>(posA.y));
  }
  return offset;
}

// The result as the output vector, mapped when a map is held, and the
// activity stage; the stage count grows when the status is 0.
int32 finishStage(const ets_FloatVec& outA, ets_FloatVec& mappedA, const ebs_ObjectRef& vecMapA,
                  int32 actIndexA, float rejThrA, vlf_WayPoint& wayPointA, const char* signatureA) {
  const ets_FloatVec* o = &outA;
  if (!vecMapA.isEmpty()) {
    dynamic_cast<const ets_VectorMap&>(*vecMapA.objectPtr).map(outA, mappedA);
    o = &mappedA;
  }
  if (actIndexA >= o->sizeE) {
    throw ert_Error("%s:\noutput index %i beyond the output vector of %i elements", signatureA,
                    actIndexA, o->sizeE);
  }
  if (actIndexA >= 0) vin_addActivity(wayPointA, o->arrPtrE[actIndexA], rejThrA);
  if (wayPointA.statusE == 0) ++wayPointA.stageE;
  return wayPointA.statusE;
}

// The float tile input at (xA, yA): copied inside the image, else warped
// by the pure translation into the byte work image.
void floatTile(const eim_ByteImage& imageA, int32 xA, int32 yA, const vin_ImageSize& tfA,
               eim_ByteImage& workA, vin_Image& tileA) {
  vin_ByteWindow window;
  if (vin_windowInside(imageA, xA, yA, tfA)) {
    window.view(imageA, xA, yA);
  } else {
    const ets_Float2DAlt shift(ets_Float2DMat(1, 0, 0, 1),
                               ets_Float2DVec(-static_cast<float>(xA), -static_cast<float>(yA)));
    eim_filterWarp(workA, imageA, shift, tfA.w, tfA.h, true, 2.0f);
    window.view(workA, 0, 0);
  }
  window.toFloat(tfA, tileA);
}

// The 8-bit tile input at (xA, yA): copied inside the image, else with the
// border pixels replicated; zeros for an image without pixels.
void int8Tile(const eim_ByteImage& imageA, int32 xA, int32 yA, const vin_ImageSize& tfA,
              vin_Int8Image& tileA) {
  if (vin_windowInside(imageA, xA, yA, tfA)) {
    vin_ByteWindow window;
    window.view(imageA, xA, yA);
    window.toInt8(tfA, tileA);
    return;
  }
  tileA.init(tfA.w, tfA.h, 0, -7);
  const int32 w = imageA.widthE, h = imageA.heightE;
  if (w <= 0 || h <= 0) return;
  const bool wholeRows = xA >= 0 && static_cast<int64>(xA) + tfA.w <= w;
  int8* out = tileA.arrPtrE;
  for (int32 r = 0; r < tfA.h; ++r) {
    const int64 y = std::clamp<int64>(static_cast<int64>(yA) + r, 0, h - 1);
    const uint8* row = imageA.pixels() + y * w;
    for (int32 c = 0; c < tfA.w; ++c) {
      const int64 x = wholeRows ? xA + c : std::clamp<int64>(static_cast<int64>(xA) + c, 0, w - 1);
      *out++ = static_cast<int8>(static_cast<int32>(row[x]) - 128);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- vin_TileMergeScanTracer

ebs_Object& vin_TileMergeScanTracer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_TileMergeScanTracer>(objectA, cid(floatTracerIndex), true);
}

vlf_Tracer& vin_TileMergeScanTracer::operator=(const vlf_Tracer& tracerA) {
  return *this = ebs_convertible<vin_TileMergeScanTracer>(tracerA, cid(floatTracerIndex), true);
}

vin_TileMergeScanTracer& vin_TileMergeScanTracer::operator=(
    const vin_TileMergeScanTracer& tracerA) {
  if (&tracerA == this) return *this;
  tileNetE = tracerA.tileNetE;
  mergeNetE = tracerA.mergeNetE;
  vecMapE = tracerA.vecMapE;
  refGraphRefE = tracerA.refGraphRefE;
  specsRefE = tracerA.specsRefE;
  actIndexE = tracerA.actIndexE;
  rejThrE = tracerA.rejThrE;
  return *this;
}

const ebs_ClassId& vin_TileMergeScanTracer::classId() const { return cid(floatTracerIndex); }

esm_OutStream& vin_TileMergeScanTracer::write(esm_OutStream& outA) const {
  auto& self = const_cast<vin_TileMergeScanTracer&>(*this);
  vin_writeOpeningVersion(outA, *this, vin_recordVersion);
  writeFields(outA, {self.tileNetE, self.mergeNetE, self.vecMapE, self.refGraphRefE, self.specsRefE,
                     self.actIndexE, self.rejThrE});
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_TileMergeScanTracer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_TileMergeScanTracer>(*this, [&]() -> esm_InStream& {
    const Fields fields{tileNetE, mergeNetE, vecMapE, refGraphRefE, specsRefE, actIndexE, rejThrE};
    vin_readOpeningVersion(inA, *this, vin_recordVersion);
    if (!vin_isAscii(inA)) {
      readBinaryFields(inA, fields);
    } else {
      vin_readKeyed(inA, keyedFields(fields));
    }
    checkIntegrity();
    return inA;
  });
}

void vin_TileMergeScanTracer::checkIntegrity() const {
  static constexpr const char* signature = "void vin_TileMergeScanTracer::checkIntegrity() const";
  static constexpr const char* name = "vin_TileMergeScanTracer";
  checkNetRef<vin_Net>(tileNetE, "tile net", "vin_Net", false, name, signature);
  checkNetRef<vin_Net>(mergeNetE, "merge net", "vin_Net", false, name, signature);
  auto& self = const_cast<vin_TileMergeScanTracer&>(*this);
  checkFields({self.tileNetE, self.mergeNetE, self.vecMapE, self.refGraphRefE, self.specsRefE,
               self.actIndexE, self.rejThrE},
              name, signature);
}

void vin_TileMergeScanTracer::getRefGraph(egp_SpatialGraph& graphA) const {
  vin_copyRefObject(refGraphRefE, graphA, "%s:\nno ref graph specified",
                    "void vin_TileMergeScanTracer::getRefGraph( egp_SpatialGraph& graphA ) const");
}

void vin_TileMergeScanTracer::getSpecs(vlf_Specs& specsA) const {
  vin_copyRefObject(specsRefE, specsA, "%s:\nno specs specified",
                    "void vin_TileMergeScanTracer::getSpecs( vlf_Specs& specsA ) const");
}

void vin_TileMergeScanTracer::initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A,
                                         int32 xStepA, int32 yStepA, int32 xStepsA, int32 yStepsA) {
  const auto& tileNet = static_cast<const vin_Net&>(tileNetE.object(cid(netIndex)));
  const auto& mergeNet = static_cast<const vin_Net&>(mergeNetE.object(cid(netIndex)));
  const vin_ImageSize tf = tileNet.fArea(), tr = tileNet.rArea();
  checkAreas(tf, tr, mergeNet.fArea(), xStepA, yStepA, floatInitSignature);
  const vin_ImageSize size = mapSize(tr, xStepsA, yStepsA, floatInitSignature);
  tileStepE = tf;
  tilingMapE.init(size.w, size.h, 0.0f);
  tilingOriginE = vin_Offset(x0A, y0A);
  for (int32 j = 0; j <= yStepsA; ++j) {
    for (int32 i = 0; i <= xStepsA; ++i) {
      const int64 x = static_cast<int64>(x0A) + static_cast<int64>(i) * tf.w;
      const int64 y = static_cast<int64>(y0A) + static_cast<int64>(j) * tf.h;
      const int32 cx = static_cast<int32>(std::clamp<int64>(x, INT32_MIN / 2, INT32_MAX / 2));
      const int32 cy = static_cast<int32>(std::clamp<int64>(y, INT32_MIN / 2, INT32_MAX / 2));
      floatTile(srcA, cx, cy, tf, workImageE, tileE);
      tileNet.fwdMap(vin_Offset(), vin_Offset(i * tr.w, j * tr.h), tileE, tilingMapE);
    }
  }
}

int32 vin_TileMergeScanTracer::evaluate(const eim_ByteImage&, vlf_WayPoint& wayPointA) const {
  if (tilingMapE.sizeE == 0) {
    throw ert_Error("%s:\ntiling has not been initialized", floatEvalSignature);
  }
  const auto& mergeNet = static_cast<const vin_Net&>(mergeNetE.object(cid(netIndex)));
  const vin_ImageSize& mf = mergeNet.fArea();
  const vin_Offset offset = blockOffset(wayPointA.posE, tilingOriginE, tileStepE, mf,
                                        tilingMapE.widthE, tilingMapE.heightE, floatEvalSignature);
  vin_Image result(mergeNet.rArea(), 0.0f);
  mergeNet.fwdMap(offset, vin_Offset(), tilingMapE, result);
  ets_FloatVec out, mapped;
  result.copyToVec(out);
  return finishStage(out, mapped, vecMapE, actIndexE, rejThrE, wayPointA, floatEvalSignature);
}

// ---------------------------------------------------------------- vin_TileMergeScanInt8Tracer

ebs_Object& vin_TileMergeScanInt8Tracer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vin_TileMergeScanInt8Tracer>(objectA, cid(int8TracerIndex), true);
}

vlf_Tracer& vin_TileMergeScanInt8Tracer::operator=(const vlf_Tracer& tracerA) {
  return *this = ebs_convertible<vin_TileMergeScanInt8Tracer>(tracerA, cid(int8TracerIndex), true);
}

vin_TileMergeScanInt8Tracer& vin_TileMergeScanInt8Tracer::operator=(
    const vin_TileMergeScanInt8Tracer& tracerA) {
  if (&tracerA == this) return *this;
  tileNetE = tracerA.tileNetE;
  mergeNetE = tracerA.mergeNetE;
  vecMapE = tracerA.vecMapE;
  refGraphRefE = tracerA.refGraphRefE;
  specsRefE = tracerA.specsRefE;
  actIndexE = tracerA.actIndexE;
  rejThrE = tracerA.rejThrE;
  optimizedTilingE = tracerA.optimizedTilingE;
  resolve();
  return *this;
}

const ebs_ClassId& vin_TileMergeScanInt8Tracer::classId() const { return cid(int8TracerIndex); }

void vin_TileMergeScanInt8Tracer::resolve() {
  resolvedTileNetE = dynamic_cast<const vin_Int8Net*>(tileNetE.objectPtr.get());
  resolvedMergeNetE = dynamic_cast<const vin_Int8Net*>(mergeNetE.objectPtr.get());
}

esm_OutStream& vin_TileMergeScanInt8Tracer::write(esm_OutStream& outA) const {
  auto& self = const_cast<vin_TileMergeScanInt8Tracer&>(*this);
  vin_writeOpeningVersion(outA, *this, int8Version);
  writeFields(outA, {self.tileNetE, self.mergeNetE, self.vecMapE, self.refGraphRefE, self.specsRefE,
                     self.actIndexE, self.rejThrE});
  if (vin_isAscii(outA)) outA.write("optimized tiling = ");
  outA.write(optimizedTilingE);
  if (vin_isAscii(outA)) outA.put('\n');
  vin_writeClosing(outA);
  return outA;
}

esm_InStream& vin_TileMergeScanInt8Tracer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vin_TileMergeScanInt8Tracer>(*this, [&]() -> esm_InStream& {
    // Nothing stays resolved into objects the read may release.
    resolvedTileNetE = nullptr;
    resolvedMergeNetE = nullptr;
    const Fields fields{tileNetE, mergeNetE, vecMapE, refGraphRefE, specsRefE, actIndexE, rejThrE};
    const int32 version = vin_readOpeningVersion(inA, *this, int8Version);
    if (!vin_isAscii(inA)) {
      readBinaryFields(inA, fields);
      if (version > 100) inA.read(optimizedTilingE);
    } else {
      std::vector<vin_KeyedField> keyed = keyedFields(fields);
      keyed.push_back(
          {"optimized tiling", [this](esm_InStream& in) { in.read(optimizedTilingE); }});
      vin_readKeyed(inA, keyed);
    }
    checkIntegrity();
    resolve();
    return inA;
  });
}

void vin_TileMergeScanInt8Tracer::checkIntegrity() const {
  static constexpr const char* signature =
      "void vin_TileMergeScanInt8Tracer::checkIntegrity() const";
  static constexpr const char* name = "vin_TileMergeScanInt8Tracer";
  checkNetRef<vin_Int8Net>(tileNetE, "tile net", "vin_Int8Net or ebs_StringObj", true, name,
                           signature);
  checkNetRef<vin_Int8Net>(mergeNetE, "merge net", "vin_Int8Net or ebs_StringObj", true, name,
                           signature);
  auto& self = const_cast<vin_TileMergeScanInt8Tracer&>(*this);
  checkFields({self.tileNetE, self.mergeNetE, self.vecMapE, self.refGraphRefE, self.specsRefE,
               self.actIndexE, self.rejThrE},
              name, signature);
}

void vin_TileMergeScanInt8Tracer::getRefGraph(egp_SpatialGraph& graphA) const {
  vin_copyRefObject(
      refGraphRefE, graphA, "%s:\nno ref graph specified",
      "void vin_TileMergeScanInt8Tracer::getRefGraph( egp_SpatialGraph& graphA ) const");
}

void vin_TileMergeScanInt8Tracer::getSpecs(vlf_Specs& specsA) const {
  vin_copyRefObject(specsRefE, specsA, "%s:\nno specs specified",
                    "void vin_TileMergeScanInt8Tracer::getSpecs( vlf_Specs& specsA ) const");
}

void vin_TileMergeScanInt8Tracer::attachSharedData(const ebs_Object& dataA) {
  if (const auto* net = dynamic_cast<const vin_Int8Net*>(vin_sharedObject(tileNetE, dataA))) {
    resolvedTileNetE = net;
  }
  if (const auto* net = dynamic_cast<const vin_Int8Net*>(vin_sharedObject(mergeNetE, dataA))) {
    resolvedMergeNetE = net;
  }
}

void vin_TileMergeScanInt8Tracer::detachSharedData(const ebs_Object& dataA) {
  const ebs_Object* tile = vin_sharedObject(tileNetE, dataA);
  if (tile != nullptr && tile == resolvedTileNetE) resolvedTileNetE = nullptr;
  const ebs_Object* merge = vin_sharedObject(mergeNetE, dataA);
  if (merge != nullptr && merge == resolvedMergeNetE) resolvedMergeNetE = nullptr;
}

void vin_TileMergeScanInt8Tracer::initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A,
                                             int32 xStepA, int32 yStepA, int32 xStepsA,
                                             int32 yStepsA) {
  if (!optimizedTilingE) return;
  if (resolvedTileNetE == nullptr) throw ert_Error("%s: tile-net missing\n", int8InitSignature);
  if (resolvedMergeNetE == nullptr) throw ert_Error("%s: merge-net missing\n", int8InitSignature);
  const vin_ImageSize tf = resolvedTileNetE->fArea(), tr = resolvedTileNetE->rArea();
  checkAreas(tf, tr, resolvedMergeNetE->fArea(), xStepA, yStepA, int8InitSignature);
  const vin_ImageSize size = mapSize(tr, xStepsA, yStepsA, int8InitSignature);
  tileStepE = tf;
  tilingMapE.init(size.w, size.h, 0, 0);
  tilingOriginE = vin_Offset(x0A, y0A);
  ebs_ObjectStack stack;
  vin_Int8Image tile;
  for (int32 j = 0; j <= yStepsA; ++j) {
    for (int32 i = 0; i <= xStepsA; ++i) {
      const int64 x = static_cast<int64>(x0A) + static_cast<int64>(i) * tf.w;
      const int64 y = static_cast<int64>(y0A) + static_cast<int64>(j) * tf.h;
      const int32 cx = static_cast<int32>(std::clamp<int64>(x, INT32_MIN / 2, INT32_MAX / 2));
      const int32 cy = static_cast<int32>(std::clamp<int64>(y, INT32_MIN / 2, INT32_MAX / 2));
      int8Tile(srcA, cx, cy, tf, tile);
      resolvedTileNetE->fwdMap(vin_Offset(), vin_Offset(i * tr.w, j * tr.h), tile, tilingMapE,
                               stack);
    }
  }
}

void vin_TileMergeScanInt8Tracer::evaluateTiled(vlf_WayPoint& wayPointA,
                                                vin_Int8Image& resultA) const {
  if (tilingMapE.sizeE == 0) {
    throw ert_Error("%s:\ntiling has not been initialized", int8EvalSignature);
  }
  if (resolvedMergeNetE == nullptr) throw ert_Error("%s: merge-net missing\n", int8EvalSignature);
  const vin_ImageSize& mf = resolvedMergeNetE->fArea();
  const vin_Offset offset = blockOffset(wayPointA.posE, tilingOriginE, tileStepE, mf,
                                        tilingMapE.widthE, tilingMapE.heightE, int8EvalSignature);
  resultA.init(resolvedMergeNetE->rArea().w, resolvedMergeNetE->rArea().h, 0, 0);
  resolvedMergeNetE->fwdMap(offset, vin_Offset(), tilingMapE, resultA, wayPointA.stackE);
}

void vin_TileMergeScanInt8Tracer::evaluateOnTheFly(const eim_ByteImage& imageA,
                                                   vlf_WayPoint& wayPointA,
                                                   vin_Int8Image& resultA) const {
  if (resolvedTileNetE == nullptr) throw ert_Error("%s: tile-net missing\n", int8EvalSignature);
  if (resolvedMergeNetE == nullptr) throw ert_Error("%s: merge-net missing\n", int8EvalSignature);
  const vin_ImageSize tf = resolvedTileNetE->fArea(), tr = resolvedTileNetE->rArea();
  const vin_ImageSize mf = resolvedMergeNetE->fArea();
  if (static_cast<int64>(mf.w) != 2 * static_cast<int64>(tr.w) ||
      static_cast<int64>(mf.h) != 2 * static_cast<int64>(tr.h)) {
    throw ert_Error("%s: tile-merge area mismatch\n", int8EvalSignature);
  }
  vin_Int8Image& tile = vin_pushSlot<vin_Int8Image>(wayPointA.stackE, vin_classIdArr[18]);
  vin_Int8Image& mergeInput = vin_pushSlot<vin_Int8Image>(wayPointA.stackE, vin_classIdArr[18]);
  mergeInput.init(mf.w, mf.h, 0, 0);
  resultA.init(resolvedMergeNetE->rArea().w, resolvedMergeNetE->rArea().h, 0, 0);
  int32 px = 0, py = 0;
  if (!vin_roundIndex(wayPointA.posE.x, px) || !vin_roundIndex(wayPointA.posE.y, py)) {
    throw ert_Error("%s:\nthe way point at (%g, %g) lies outside the image", int8EvalSignature,
                    static_cast<double>(wayPointA.posE.x), static_cast<double>(wayPointA.posE.y));
  }
  const int32 x = px - tf.w, y = py - tf.h;
  static constexpr int32 quadrants[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& q : quadrants) {
    int8Tile(imageA, x + q[0] * tf.w, y + q[1] * tf.h, tf, tile);
    resolvedTileNetE->fwdMap(vin_Offset(), vin_Offset(q[0] * tr.w, q[1] * tr.h), tile, mergeInput,
                             wayPointA.stackE);
  }
  resolvedMergeNetE->map(mergeInput, resultA, wayPointA.stackE);
}

int32 vin_TileMergeScanInt8Tracer::evaluate(const eim_ByteImage& imageA,
                                            vlf_WayPoint& wayPointA) const {
  vin_StackScope scope(wayPointA.stackE);
  vin_Int8Image& result = vin_pushSlot<vin_Int8Image>(wayPointA.stackE, vin_classIdArr[18]);
  ets_FloatVec& out = vin_pushSlot<ets_FloatVec>(wayPointA.stackE, ets_FloatVec().classId());
  ets_FloatVec& mapped = vin_pushSlot<ets_FloatVec>(wayPointA.stackE, ets_FloatVec().classId());
  if (optimizedTilingE) {
    evaluateTiled(wayPointA, result);
  } else {
    evaluateOnTheFly(imageA, wayPointA, result);
  }
  result.copyToVec(out);
  return finishStage(out, mapped, vecMapE, actIndexE, rejThrE, wayPointA, int8EvalSignature);
}
