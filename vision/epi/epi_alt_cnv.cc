#include "vision/epi/epi_alt_cnv.h"

#include "vision/ege/ege_cluster2d.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/epi/epi_library.h"

namespace {

constexpr int32 altCnvIndex = 0x1D;
constexpr int32 recordVersion = 100;
constexpr const char* processSignature = "void epi_AltCnv::inProcess() const";

const ebs_ClassId& cid() { return epi_classIdArr[altCnvIndex]; }

const char* idName(int32 idA) { return epi_name(static_cast<epi_DCRID>(idA)); }

// The nodes of graphA in the groups, with their ids and positions.
egp_SpatialGraph groupSubGraph(const egp_SpatialGraph& graphA, ebs_BitField groupA) {
  egp_SpatialGraph sub;
  sub.subGraph(graphA, graphA.groupIndexArr(groupA), egp_NODE_INDEX, nullptr);
  return sub;
}

// The rectangle of an image info (its box) or an image (its frame); false
// for other objects.
bool frameOf(const ebs_Object& objectA, ets_FloatRect& rectA) {
  if (const auto* info = dynamic_cast<const eim_ImageInfo*>(&objectA)) {
    rectA = info->boundingBoxE;
    return true;
  }
  if (const auto* image = dynamic_cast<const eim_Image*>(&objectA)) {
    rectA = ets_FloatRect(image->rect());
    return true;
  }
  return false;
}

// B after A.
ets_Float3DAlt after(const ets_Float3DAlt& bA, const ets_Float3DAlt& aA) {
  return ets_Float3DAlt(bA.mat * aA.mat, bA.map(aA.vec));
}

}  // namespace

ebs_Object& epi_AltCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_AltCnv>(objectA, cid(), ":");
}

epi_AltCnv& epi_AltCnv::operator=(const epi_AltCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  srcRefObjIdE = cnvA.srcRefObjIdE;
  dstRefObjRefE.ptrE = cnvA.dstRefObjRefE.ptrE;  // name and shared object
  groupBFE = cnvA.groupBFE;
  altTypeE = cnvA.altTypeE;
  preAltRefE = cnvA.preAltRefE;
  postAltRefE = cnvA.postAltRefE;
  effAltIdE = cnvA.effAltIdE;
  srcIdArrE = cnvA.srcIdArrE;
  dstIdArrE = cnvA.dstIdArrE;
  widthE = cnvA.widthE;
  heightE = cnvA.heightE;
  return *this;
}

const ebs_ClassId& epi_AltCnv::classId() const { return cid(); }

void epi_AltCnv::addTransform(uint32 srcIdA, uint32 dstIdA) {
  const int32 n = srcIdArrE.size();
  srcIdArrE.size(n + 1, true);
  dstIdArrE.size(n + 1, true);
  srcIdArrE[n] = static_cast<int32>(srcIdA);
  dstIdArrE[n] = static_cast<int32>(dstIdA);
}

esm_OutStream& epi_AltCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, 21);
  record.field("src ref obj id =", srcRefObjIdE);
  record.custom("dst ref obj ref =", [&](esm_OutStream& o) { dstRefObjRefE.write(o); });
  record.field("group bf =", groupBFE);
  // The alt type by name in text, as an int32 in binary.
  record.custom("alt type =", [&](esm_OutStream& o) {
    if (record.ascii()) {
      o << altTypeE;
    } else {
      o.write(static_cast<int32>(altTypeE));
    }
  });
  record.custom("pre alt ref =", [&](esm_OutStream& o) { preAltRefE.write(o); });
  record.custom("post alt ref =", [&](esm_OutStream& o) { postAltRefE.write(o); });
  record.field("eff alt id =", effAltIdE);
  if (record.ascii()) {
    record.line("transform following objects:");
    const int32 n = std::min(srcIdArrE.size(), dstIdArrE.size());
    for (int32 i = 0; i < n; ++i) {
      record.line(ebs_format("%s to %s", idName(srcIdArrE[i]), idName(dstIdArrE[i])).cStr());
    }
    record.line("end_of_list");
  } else {
    srcIdArrE.write(outA);
    dstIdArrE.write(outA);
  }
  record.width(18);
  record.field("width =", widthE);
  record.field("height =", heightE);
  record.end();
  return outA;
}

esm_InStream& epi_AltCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_AltCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    // Read into a fresh converter: a refused record leaves these fields as
    // they were.
    epi_AltCnv r;
    record.field("src ref obj id =", r.srcRefObjIdE);
    record.label("dst ref obj ref =");
    r.dstRefObjRefE.read(inA);
    record.field("group bf =", r.groupBFE);
    record.label("alt type =");
    if (record.ascii()) {
      inA >> r.altTypeE;
    } else {
      int32 type = 0;
      inA.read(type);
      ets_string(static_cast<ets_AltType>(type));  // refuses a type outside the enumeration
      r.altTypeE = static_cast<ets_AltType>(type);
    }
    record.label("pre alt ref =");
    r.preAltRefE.read(inA);
    record.label("post alt ref =");
    r.postAltRefE.read(inA);
    record.field("eff alt id =", r.effAltIdE);
    if (record.ascii()) {
      inA.read("transform following objects:");
      while (!inA.test("end_of_list")) {
        if (inA.eof()) inA.parseError("%s: 'end_of_list' expected", "epi_AltCnv::read");
        epi_DCRID src, dst;
        inA >> src;
        inA.read("to");
        inA >> dst;
        r.addTransform(src, dst);
      }
    } else {
      r.srcIdArrE.read(inA);
      r.dstIdArrE.read(inA);
      if (r.srcIdArrE.size() != r.dstIdArrE.size()) {
        inA.parseError("epi_AltCnv::read: %i source ids but %i destination ids", r.srcIdArrE.size(),
                       r.dstIdArrE.size());
      }
      for (int32 i = 0; i < r.srcIdArrE.size(); ++i) {
        idName(r.srcIdArrE[i]);  // refuses ids outside the enumeration
        idName(r.dstIdArrE[i]);
      }
    }
    record.field("width =", r.widthE);
    record.field("height =", r.heightE);
    srcRefObjIdE = r.srcRefObjIdE;
    dstRefObjRefE.ptrE = r.dstRefObjRefE.ptrE;
    groupBFE = r.groupBFE;
    altTypeE = r.altTypeE;
    preAltRefE.objectPtr = r.preAltRefE.objectPtr;
    postAltRefE.objectPtr = r.postAltRefE.objectPtr;
    effAltIdE = r.effAltIdE;
    srcIdArrE = r.srcIdArrE;
    dstIdArrE = r.dstIdArrE;
    widthE = r.widthE;
    heightE = r.heightE;
    return inA;
  });
}

void epi_AltCnv::collectivate() {
  epi_embedReference(dstRefObjRefE, "void epi_AltCnv::collectivate()");
  if (!preAltRefE.isEmpty()) preAltRefE.objectPtr->collectivate();
  if (!postAltRefE.isEmpty()) postAltRefE.objectPtr->collectivate();
}

void epi_AltCnv::free() {
  dstRefObjRefE.ptrE.clear();
  preAltRefE.objectPtr.release();
  postAltRefE.objectPtr.release();
  srcIdArrE.size(0);
  dstIdArrE.size(0);
}

ets_Float3DAlt epi_AltCnv::fit() const {
  ets_Float3DAlt identity;
  identity.setIdentity();
  const epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(srcRefObjIdE) || !dstRefObjRefE.ptrE.isSet()) return identity;
  const ebs_Object& s = carrier.object(srcRefObjIdE);
  const ebs_Object* r = epi_loadReference(dstRefObjRefE, processSignature);
  if (r == nullptr) return identity;
  const auto* sCluster = dynamic_cast<const ege_Cluster2D*>(&s);
  const auto* sGraph = dynamic_cast<const egp_SpatialGraph*>(&s);
  ets_FloatRect sRect;
  const bool sFramed = frameOf(s, sRect);
  const auto incomparable = [&]() {
    return ert_Error(
        "inProcess(): srcRefObjIdE '%s' refers to object '%s' which is not comparable "
        "to object of dstRefObjRefE '%s'",
        epi_name(srcRefObjIdE), s.classId().name, r->classId().name);
  };
  ets_Float2DAlt a;
  if (const auto* rect = dynamic_cast<const ets_FloatRect*>(r)) {
    if (!sFramed && sCluster != nullptr) {
      sRect = sCluster->boundingBox();
    } else if (!sFramed && sGraph != nullptr) {
      sRect = sGraph->boundingBox(groupBFE.bitsE);
    } else if (!sFramed) {
      throw incomparable();
    }
    a = sRect.alt(*rect, altTypeE);
  } else if (const auto* rGraph = dynamic_cast<const egp_SpatialGraph*>(r)) {
    const egp_SpatialGraph target = groupSubGraph(*rGraph, groupBFE);
    if (sFramed) {
      a = sRect.alt(target.boundingBox(0xFFFFFFFFu), altTypeE);
    } else if (sCluster != nullptr) {
      a = sCluster->alt(target.cluster2D(0xFFFFFFFFu), altTypeE);
    } else if (sGraph != nullptr) {
      a = egp_alt2D(groupSubGraph(*sGraph, groupBFE), target, altTypeE);
    } else {
      throw incomparable();
    }
  } else if (const auto* rCluster = dynamic_cast<const ege_Cluster2D*>(r)) {
    const ege_Cluster2D target(*rCluster);
    if (sFramed) {
      a = sRect.alt(target.boundingBox(), altTypeE);
    } else if (sCluster != nullptr) {
      a = sCluster->alt(target, altTypeE);
    } else if (sGraph != nullptr) {
      a = groupSubGraph(*sGraph, groupBFE).cluster2D(0xFFFFFFFFu).alt(target, altTypeE);
    } else {
      throw incomparable();
    }
  } else {
    throw ert_Error("inProcess(): dstRefObjRefE references unhandled object '%s'",
                    r->classId().name);
  }
  return ets_Float3DAlt(a);
}

void epi_AltCnv::inProcess() const {
  ets_Float3DAlt a = fit();
  if (!preAltRefE.isEmpty()) a = after(a, ets_Float3DAlt(*preAltRefE.objectPtr));
  if (!postAltRefE.isEmpty()) a = after(ets_Float3DAlt(*postAltRefE.objectPtr), a);
  epi_CommonDCR& carrier = dcr();
  if (effAltIdE != epi_UNUSED) carrier.put(effAltIdE, a);

  const ets_Float2DAlt a2 = a.float2DAlt();
  const egp_SpatialGraph* lastGraph = nullptr;
  eim_ImageInfo* lastInfo = nullptr;
  const int32 n = std::min(srcIdArrE.size(), dstIdArrE.size());
  for (int32 i = 0; i < n; ++i) {
    const uint32 s = static_cast<uint32>(srcIdArrE[i]);
    const uint32 d = static_cast<uint32>(dstIdArrE[i]);
    if (!carrier.contains(s)) continue;
    carrier.object(s);
    // A copy of the source when the destination replaces it.
    ebs_ObjectPtr source = carrier.objectSet().objectRef(static_cast<int32>(s)).objectPtr;
    if (s == d) source = source->clone();
    const ebs_Object& o = *source;
    ebs_Object& target = carrier.set(d, o.classId());
    if (const auto* image = dynamic_cast<const eim_Image*>(&o)) {
      dynamic_cast<eim_Image&>(target).warp(*image, a2, widthE, heightE);
    } else if (dynamic_cast<const egp_SpatialGraph*>(&o) != nullptr) {
      auto& graph = dynamic_cast<egp_SpatialGraph&>(target);
      graph = o;
      graph.transformInPlace(a, 0xFFFFFFFFu);
      lastGraph = &graph;
    } else if (dynamic_cast<const ege_Cluster2D*>(&o) != nullptr) {
      auto& cluster = dynamic_cast<ege_Cluster2D&>(target);
      cluster = o;
      cluster.transform(a2);
    } else if (dynamic_cast<const eim_ImageInfo*>(&o) != nullptr) {
      auto& info = dynamic_cast<eim_ImageInfo&>(target);
      info = o;
      info.boundingBoxE.vecMin = a2.map(info.boundingBoxE.vecMin);
      info.boundingBoxE.vecMax = a2.map(info.boundingBoxE.vecMax);
      for (int32 k = 0; k < info.boundingPolygonE.size(); ++k) {
        info.boundingPolygonE[k] = a2.map(info.boundingPolygonE[k]);
      }
      lastInfo = &info;
    } else {
      throw ert_Error("inProcess(): object of id '%s' is '%s' and cannot be converted",
                      idName(srcIdArrE[i]), o.classId().name);
    }
  }
  if (lastGraph != nullptr && lastInfo != nullptr) {
    // The box over all nodes, also those in no group, as the polygon is.
    egp_SpatialGraph everyNode = *lastGraph;
    egp_selectEveryNode(everyNode);
    lastInfo->boundingBoxE = everyNode.boundingBox(0xFFFFFFFFu);
    lastInfo->boundingPolygonE = lastGraph->boundingPolygon();
  }
}
