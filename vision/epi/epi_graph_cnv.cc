#include "vision/epi/epi_graph_cnv.h"

#include <cmath>

#include "vision/ebs/ebs_carriers.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image_info.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/epi/epi_library.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_small_cues.h"

namespace {

constexpr int32 visualCueIndex = 0x0A;
// The class record of evc_Trafo in the cue library's table.
constexpr int32 evcTrafoIndex = 3;
constexpr int32 posCorIndex = 0x13;
constexpr int32 spcGrpIndex = 0x16;
constexpr int32 posCorVersion = 200;
// 2.01 holds the graphs as file references; 2.00 and older as carried
// content.
constexpr int32 spcGrpVersion = 201;
// 1.02 holds the out cue as a reference, 1.01 by class name, older records
// not at all.
constexpr int32 visualCueVersion = 102;
constexpr int32 labelWidth = 24;
constexpr uint32 allGroups = 0xFFFFFFFFu;
constexpr const char* posCorSignature = "void epi_PosCorCnv::inProcess() const";
constexpr const char* spcGrpSignature = "void epi_SpcGrpCnv::inProcess() const";
constexpr const char* visualCueInitSignature = "void epi_VisualCueCnv::init() const";

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

const char* idName(epi_DCRID idA) { return epi_name(idA); }

const ebs_ClassId& spatialGraphClass() {
  static const egp_SpatialGraph graph;
  return graph.classId();
}

// The carrier entry under idA, held by a counted pointer so that it
// outlives the (re)creation of an output entry under the same id.
ebs_ObjectPtr entry(epi_CommonDCR& dcrA, uint32 idA) {
  dcrA.object(idA);
  return dcrA.objectSet().objectRef(static_cast<int32>(idA)).objectPtr;
}

// The graph behind a file reference, which must be exactly a spatial graph.
const egp_SpatialGraph& referencedGraph(const ebs_ObjectFRef& refA, const char* whatA) {
  const ebs_Object* object = epi_accessibleReference(refA, spcGrpSignature);
  if (object == nullptr) throw ert_Error("%s: cannot access %s", spcGrpSignature, whatA);
  if (object->classId().number != spatialGraphClass().number) {
    throw ert_Error("%s: %s ( type '%s' ) has to be a spatial graph", spcGrpSignature, whatA,
                    object->classId().name);
  }
  return static_cast<const egp_SpatialGraph&>(*object);
}

void frameInfo(eim_ImageInfo& infoA, const egp_SpatialGraph& graphA) {
  infoA.boundingBoxE = graphA.boundingBox(allGroups);
  infoA.boundingPolygonE = graphA.boundingPolygon();
}

}  // namespace

// ---------------------------------------------------------------- epi_PosCorCnv

ebs_Object& epi_PosCorCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_PosCorCnv>(objectA, cid(posCorIndex), " :");
}

epi_PosCorCnv& epi_PosCorCnv::operator=(const epi_PosCorCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  inImageIdE = cnvA.inImageIdE;
  inImageInfoIdE = cnvA.inImageInfoIdE;
  inSpatialGraphIdE = cnvA.inSpatialGraphIdE;
  outImageIdE = cnvA.outImageIdE;
  outImageInfoIdE = cnvA.outImageInfoIdE;
  outSpatialGraphIdE = cnvA.outSpatialGraphIdE;
  return *this;
}

const ebs_ClassId& epi_PosCorCnv::classId() const { return cid(posCorIndex); }

esm_OutStream& epi_PosCorCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), posCorVersion, labelWidth);
  record.field("in image id =", inImageIdE);
  record.field("in image info id =", inImageInfoIdE);
  record.field("in spatial graph id =", inSpatialGraphIdE);
  record.field("out image id =", outImageIdE);
  record.field("out image info id =", outImageInfoIdE);
  record.field("out spatial graph id =", outSpatialGraphIdE);
  record.end();
  return outA;
}

esm_InStream& epi_PosCorCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_PosCorCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), posCorVersion);
    record.field("in image id =", inImageIdE);
    record.field("in image info id =", inImageInfoIdE);
    record.field("in spatial graph id =", inSpatialGraphIdE);
    record.field("out image id =", outImageIdE);
    record.field("out image info id =", outImageInfoIdE);
    record.field("out spatial graph id =", outSpatialGraphIdE);
    return inA;
  });
}

void epi_PosCorCnv::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(inImageIdE)) {
    throw ert_Error("%s: input image '%s' not found in data carrier", posCorSignature,
                    idName(inImageIdE));
  }
  if (!carrier.contains(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", posCorSignature,
                    idName(inImageInfoIdE));
  }
  if (!carrier.contains(inSpatialGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", posCorSignature,
                    idName(inSpatialGraphIdE));
  }
  carrier.image(inImageIdE);
  carrier.imageInfo(inImageInfoIdE);
  carrier.spatialGraph(inSpatialGraphIdE);
  // Copies, since the out entries may replace the in entries.
  const ebs_ObjectPtr imagePtr = entry(carrier, inImageIdE)->clone();
  const ebs_ObjectPtr infoPtr = entry(carrier, inImageInfoIdE)->clone();
  const ebs_ObjectPtr graphPtr = entry(carrier, inSpatialGraphIdE)->clone();
  const auto& inImage = dynamic_cast<const eim_Image&>(*imagePtr);
  const auto& inGraph = dynamic_cast<const egp_SpatialGraph&>(*graphPtr);

  auto& outImage =
      dynamic_cast<eim_ByteImage&>(carrier.set(outImageIdE, eim_ByteImage().classId()));
  auto& outInfo = dynamic_cast<eim_ImageInfo&>(carrier.set(outImageInfoIdE, infoPtr->classId()));
  outInfo = *infoPtr;
  auto& outGraph =
      dynamic_cast<egp_SpatialGraph&>(carrier.set(outSpatialGraphIdE, spatialGraphClass()));

  // The centre of all nodes, and below every node turned with the image,
  // also those in no group; the groups stay the in graph's.
  egp_SpatialGraph everyNode = inGraph;
  egp_selectEveryNode(everyNode);
  const ets_Float3DVec c = everyNode.center(allGroups);
  centerE = ets_Float3DVec(std::floor(c.x + 0.5f), std::floor(c.y + 0.5f), c.z);
  const float a = inGraph.inPlaneAngle();
  const bool inside = centerE.x >= 0 && centerE.x < static_cast<float>(inImage.width()) &&
                      centerE.y >= 0 && centerE.y < static_cast<float>(inImage.height());
  // The bound is the decimal 1e-20, so it is compared in double.
  if (static_cast<double>(std::fabs(a)) >= 1e-20 && inside) {
    const ets_Int2DVec pivot(static_cast<int32>(centerE.x), static_cast<int32>(centerE.y));
    outImage.rotate(inImage, a, pivot);
    outGraph = everyNode;
    outGraph.rotate(centerE, outGraph, allGroups, -static_cast<double>(a));
    egp_copyGroups(inGraph, outGraph);
  } else {
    outImage = inImage;
    outGraph = inGraph;
  }
  frameInfo(outInfo, outGraph);
  outInfo.principalMatE = outGraph.principalMat;
}

// ---------------------------------------------------------------- epi_SpcGrpCnv

ebs_Object& epi_SpcGrpCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_SpcGrpCnv>(objectA, cid(spcGrpIndex), " :");
}

epi_SpcGrpCnv& epi_SpcGrpCnv::operator=(const epi_SpcGrpCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  outputGraphE.ptrE = cnvA.outputGraphE.ptrE;  // name and shared object
  inputRefGraphE.ptrE = cnvA.inputRefGraphE.ptrE;
  inSpatialGraphIdE = cnvA.inSpatialGraphIdE;
  outSpatialGraphIdE = cnvA.outSpatialGraphIdE;
  outImageInfoIdE = cnvA.outImageInfoIdE;
  return *this;
}

const ebs_ClassId& epi_SpcGrpCnv::classId() const { return cid(spcGrpIndex); }

esm_OutStream& epi_SpcGrpCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), spcGrpVersion, labelWidth);
  record.field("in spatial graph id =", inSpatialGraphIdE);
  record.field("out spatial graph id =", outSpatialGraphIdE);
  record.field("out image info id =", outImageInfoIdE);
  record.custom("input reference graph =", [&](esm_OutStream& o) { inputRefGraphE.write(o); });
  record.custom("output graph =", [&](esm_OutStream& o) { outputGraphE.write(o); });
  record.end();
  return outA;
}

esm_InStream& epi_SpcGrpCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_SpcGrpCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), spcGrpVersion);
    record.field("in spatial graph id =", inSpatialGraphIdE);
    record.field("out spatial graph id =", outSpatialGraphIdE);
    record.field("out image info id =", outImageInfoIdE);
    if (record.version() <= 200) {
      record.label("input reference graph");
      ebs_DataCarrier::readContent(inA, inputRefGraphE.ptrE);
      record.label("output graph");
      ebs_DataCarrier::readContent(inA, outputGraphE.ptrE);
    } else {
      record.label("input reference graph =");
      inputRefGraphE.read(inA);
      record.label("output graph =");
      outputGraphE.read(inA);
    }
    return inA;
  });
}

void epi_SpcGrpCnv::collectivate() {
  const char* signature = "void epi_SpcGrpCnv::collectivate()";
  epi_embedReference(inputRefGraphE, signature);
  epi_embedReference(outputGraphE, signature);
  if (inputRefGraphE.ptrE.isLoaded()) inputRefGraphE.ptrE.get()->collectivate();
  if (outputGraphE.ptrE.isLoaded()) outputGraphE.ptrE.get()->collectivate();
}

void epi_SpcGrpCnv::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(inSpatialGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", spcGrpSignature,
                    idName(inSpatialGraphIdE));
  }
  carrier.spatialGraph(inSpatialGraphIdE);
  const ebs_ObjectPtr inPtr = entry(carrier, inSpatialGraphIdE);
  const auto& inGraph = dynamic_cast<const egp_SpatialGraph&>(*inPtr);
  const egp_SpatialGraph& outputGraph = referencedGraph(outputGraphE, "output graph");
  const egp_SpatialGraph& refGraph = referencedGraph(inputRefGraphE, "input reference graph");
  // Taken before the warp: in and out ids may be equal.
  const egp_SpatialGraph detected = inGraph;
  auto& outGraph =
      dynamic_cast<egp_SpatialGraph&>(carrier.set(outSpatialGraphIdE, spatialGraphClass()));
  outGraph.warpSimilar(outputGraph, refGraph, detected, allGroups);
  outGraph.principalMat = detected.principalMat;
  if (carrier.contains(outImageInfoIdE)) frameInfo(carrier.imageInfo(outImageInfoIdE), outGraph);
}

// ---------------------------------------------------------------- epi_VisualCueCnv

ebs_Object& epi_VisualCueCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_VisualCueCnv>(objectA, cid(visualCueIndex), " :");
}

epi_VisualCueCnv& epi_VisualCueCnv::operator=(const epi_VisualCueCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  trafoRefE = cnvA.trafoRefE;
  outCueRefE = cnvA.outCueRefE;
  return *this;
}

const ebs_ClassId& epi_VisualCueCnv::classId() const { return cid(visualCueIndex); }

esm_OutStream& epi_VisualCueCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), visualCueVersion, false);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("trafo ref = ");
  trafoRefE.write(outA);
  if (ascii) outA.write("\nout cue ref = ");
  outCueRefE.write(outA);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& epi_VisualCueCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_VisualCueCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), visualCueVersion, false);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("trafo ref =");
    trafoRefE.read(inA);
    outCueRefE.objectPtr.release();
    if (version >= 102) {
      if (ascii) inA.read("out cue ref =");
      outCueRefE.read(inA);
    } else if (version >= 101) {
      if (ascii) inA.read("out cue name =");
      ebs_String name;
      name.read(inA);
      ebs_ClassId cueClass;
      cueClass = name.cStr();
      outCueRefE.objectPtr.create(cueClass);
    }
    // The work state belongs to the old transform.
    cueImageE.release();
    idCueE.release();
    cueCollectionE.release();
    return inA;
  });
}

void epi_VisualCueCnv::init() const {
  trafoE = nullptr;
  const auto& trafo = static_cast<const evc_Trafo&>(
      static_cast<const ebs_ObjectRef&>(trafoRefE).object(evc_classIdArr[evcTrafoIndex]));
  trafoE = const_cast<evc_Trafo*>(&trafo);
  const ebs_ClassId& imageClass = trafoE->cueImageClassId();
  if (!cueImageE || cueImageE->classId().number != imageClass.number) {
    cueImageE.create(imageClass);
    idCueE.release();
  }
  if (!idCueE) {
    idCueE.create(evc_IdCue().classId());
    cueCollectionE.create(cueImageE->cueArrClassId());
    auto& idCue = dynamic_cast<evc_IdCue&>(*idCueE);
    if (!outCueRefE.isEmpty()) {
      idCue.cueCollectionRefE = *outCueRefE.objectPtr;
    } else {
      idCue.cueCollectionRefE = *cueCollectionE;
    }
  }
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(epi_MAIN_BYTE_IMAGE)) {
    throw ert_Error("%s:main byte image missing in data carrier", visualCueInitSignature);
  }
  if (!carrier.contains(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s:main spatial graph missing in data carrier", visualCueInitSignature);
  }
  if (dynamic_cast<const eim_ByteImage*>(&carrier.image(epi_MAIN_BYTE_IMAGE)) == nullptr) {
    throw ert_Error("%s:main byte image missing in data carrier", visualCueInitSignature);
  }
  byteImageE = entry(carrier, epi_MAIN_BYTE_IMAGE);
  // The positions of all nodes, also of those in no group.
  egp_SpatialGraph everyNode = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  egp_selectEveryNode(everyNode);
  clusterE = everyNode.cluster2D(allGroups);
}

void epi_VisualCueCnv::inProcess() const {
  init();
  trafoE->transform(dynamic_cast<const eim_Image&>(*byteImageE), *cueImageE);
  auto& collection = dynamic_cast<evc_CueCollection&>(*cueCollectionE);
  cueImageE->extractCues(clusterE, collection);
  auto& idCue = dynamic_cast<evc_IdCue&>(*idCueE);
  dynamic_cast<evc_Cue&>(*idCue.cueCollectionRefE.objectPtr) = collection;
  epi_CommonDCR& carrier = dcr();
  idCue.idE = carrier.imageID();
  ebs_Object& stored = carrier.set(epi_MAIN_VISUAL_CUE, idCue.classId());
  stored = idCue;
}
