/*
 * Turns the face in a carrier into a cue, and holds the cue mapper helpers, the configuration
 * record and the template id command that go with it. inProcess() drives the run: landmarker,
 * alignment of a copy of the reference graph with the input graph, warp into the work image,
 * optional equalisation, projector values, jets, and last the cue written into the carrier. Each
 * step leaves its result in mutable work members that later steps read, so the order is fixed and
 * one object can serve one run at a time. The configuration fields are left unchanged by a run.
 */
#include "vision/vfr/vfr_converter.h"

#include <algorithm>
#include <cstring>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfs/vfs_image_projector.h"

namespace {

// Position of this class's id in vfr_classIdArr, which classId() returns.
constexpr int32 converterIndex = 0x15;
constexpr int32 recordVersion = 109;
// A group mask with all 32 bits set.
constexpr uint32 allGroups = 0xFFFFFFFFu;
// The work image is W x W and its Gabor transform holds every kernel's
// response; a width read from a record is bounded before anything is
// allocated for it.
constexpr int32 maxWorkWidth = 1024;
// Passed down to the helpers as signatureA, so that an error raised in a shared helper names the
// converter method that was running.
constexpr const char* inProcessSignature = "void vfr_Converter::inProcess() const";
constexpr const char* cscSignature =
    "ebs_ObjectRef vfr_Converter::createCscCue( const ebs_ObjectCollection& mapArrA, const "
    "ets_FloatVec& vecA ) const";
constexpr const char* cpsSignature =
    "ebs_ObjectRef vfr_Converter::createCpsCue( const ebs_ObjectCollection& mapArrA, const "
    "ets_FloatVec& vecA ) const";

// The cue mapper's keys.
constexpr int32 mapKey = 1;
constexpr int32 fermiCenterKey = 2;
constexpr int32 fermiFactorKey = 3;
constexpr int32 formatBitsKey = 4;
constexpr int32 compoundKey = 8;
// Looked up only when key 8 is present, to pick the signature that the error names.
constexpr int32 compoundKindKey = 9;

// The class id of T, taken from one default-constructed object that is built on first use and
// lives until the program ends. T must therefore be default constructible.
template <class T>
const ebs_ClassId& cidOf() {
  static const T object;
  return object.classId();
}

// The entry under keyA as a T; another class throws, so that a mapper made
// by hand fails with a message rather than a bad cast.
template <class T>
const T& entry(const ebs_ObjectSet& setA, int32 keyA, const char* signatureA) {
  const ebs_Object& object = setA.elementObject(keyA);
  // dynamic_cast runs only after isKindOf() has agreed, and a null from either test ends in the
  // error below.
  const T* typed = object.isKindOf(cidOf<T>()) ? dynamic_cast<const T*>(&object) : nullptr;
  if (typed == nullptr) {
    throw ert_Error("%s:\ncue mapper entry %i is a '%s', not a '%s'", signatureA, keyA,
                    object.classId().name, cidOf<T>().name);
  }
  return *typed;
}

// The vector's first countA values, when countA is not -1 (fewer values
// stay as they are).
void keepLeading(ets_FloatVec& vecA, int32 countA) {
  // The clamp keeps the new size within 0 and the present size. With 10 values, a count of 4
  // leaves 4, a count of 20 leaves all 10, and a count of -2 gives max(0, min(10, -2)) = 0.
  if (countA != -1) vecA.size(std::max(0, std::min(vecA.size(), countA)), true);
}

}  // namespace

// The result points into the object held by mapperRefA and is valid only as long as that reference
// keeps it.
const ebs_ObjectSet* vfr_cueMapper(const ebs_ObjectRef& mapperRefA, const char* signatureA) {
  if (mapperRefA.isEmpty()) return nullptr;
  const ebs_Object& mapper = *mapperRefA.objectPtr;
  if (!mapper.isKindOf(cidOf<ebs_ObjectSet>())) {
    throw ert_Error("%s:\nWrong cue mapper", signatureA);
  }
  return &dynamic_cast<const ebs_ObjectSet&>(mapper);
}

// Works in place on vecA. Keys are optional: without key 1 the vector stays as it is, and without
// key 2 or 3 the cue keeps the Fermi value it came with. If a later map has the wrong class, the
// maps before it have already changed vecA.
void vfr_applyCueMapper(const ebs_ObjectSet& mapperA, ets_FloatVec& vecA, ets_FloatVec& workA,
                        evc_FloatCue& cueA, const char* signatureA) {
  if (mapperA.contains(mapKey)) {
    const ebs_Object& object = mapperA.elementObject(mapKey);
    const auto* maps = dynamic_cast<const ebs_ObjectCollection*>(&object);
    if (maps == nullptr) {
      throw ert_Error("%s:\ncue mapper entry 1 is a '%s', not a collection of vector maps",
                      signatureA, object.classId().name);
    }
    for (int32 i = 0; i < maps->size(); ++i) {
      const auto* map = dynamic_cast<const ets_VectorMap*>(&maps->elementObject(i));
      if (map == nullptr) {
        throw ert_Error("%s:\nelement %i of the cue mapper's maps is not a vector map", signatureA,
                        i);
      }
      // Input and output are separate vectors, and the copy back makes each map start from the
      // result of the one before. The length may change from map to map.
      map->map(vecA, workA);
      vecA = workA;
    }
  }
  if (mapperA.contains(fermiCenterKey)) {
    cueA.fermiCenterE = entry<ebs_FloatObj>(mapperA, fermiCenterKey, signatureA).valueE;
  }
  if (mapperA.contains(fermiFactorKey)) {
    cueA.fermiFactorE = entry<ebs_FloatObj>(mapperA, fermiFactorKey, signatureA).valueE;
  }
}

int32 vfr_cueMapperFormatBits(const ebs_ObjectSet& mapperA, const char* signatureA) {
  if (!mapperA.contains(formatBitsKey)) return 0;
  return entry<ebs_IntObj>(mapperA, formatBitsKey, signatureA).valueE;
}

evc_IdCue& vfr_freshIdCue(epi_CommonDCR& carrierA) {
  const int32 id = carrierA.imageID();
  auto& idCue = dynamic_cast<evc_IdCue&>(carrierA.set(epi_MAIN_VISUAL_CUE, cidOf<evc_IdCue>()));
  // The entry may hold a cue from before, so the id is set anew and the old cue let go. Should
  // building the new cue throw, the carrier is left with the id and no cue.
  idCue.idE = id;
  idCue.cueCollectionRefE.objectPtr.release();
  return idCue;
}

void vfr_runLandmarker(const ebs_ObjectRef& lmRefA, epi_CommonDCR& carrierA,
                       const char* signatureA) {
  if (lmRefA.isEmpty()) return;
  const ebs_Object& object = *lmRefA.objectPtr;
  const auto* landmarker =
      object.isKindOf(cidOf<epi_Module>()) ? dynamic_cast<const epi_Module*>(&object) : nullptr;
  if (landmarker == nullptr) {
    throw ert_Error("%s:\nlm ref holds a '%s', not a module", signatureA, object.classId().name);
  }
  landmarker->in(carrierA);
  // This assignment replaces the carrier's content, so references into the carrier are to be taken
  // after this call, as inProcess() does.
  carrierA = landmarker->out();
}

bool vfr_isTemplateIdCommand(const ebs_String& commandA) {
  // The match is exact, including case and spaces.
  return strcmp(commandA.cStr(), "get template id") == 0;
}

ebs_ObjectPtr vfr_intAnswer(int32 valueA) {
  ebs_ObjectPtr answer(new ebs_IntObj(valueA));
  answer->unref();
  return answer;
}

// ---------------------------------------------------------------- vfr_Converter

vfr_Converter& vfr_Converter::operator=(const vfr_Converter& converterA) {
  if (&converterA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  lmRefE = converterA.lmRefE;
  refGraphE = converterA.refGraphE;
  scaleFactorE = converterA.scaleFactorE;
  workWidthE = converterA.workWidthE;
  histEqualizationE = converterA.histEqualizationE;
  gaborParamE = converterA.gaborParamE;
  createAbsFloatCueE = converterA.createAbsFloatCueE;
  createCplFloatCueE = converterA.createCplFloatCueE;
  subSpaceDimE = converterA.subSpaceDimE;
  cueBitsE = converterA.cueBitsE;
  cueFormatIdOverlayE = converterA.cueFormatIdOverlayE;
  cueMapperRefE = converterA.cueMapperRefE;
  centerGraphE = converterA.centerGraphE;
  imageProjectorRefE = converterA.imageProjectorRefE;
  ipjSubDimE = converterA.ipjSubDimE;
  return *this;
}

const ebs_ClassId& vfr_Converter::classId() const { return vfr_classIdArr[converterIndex]; }

// The order of the lines is part of the format, since read() takes them in the same sequence.
esm_OutStream& vfr_Converter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "lm ref =            ", lmRefE);
  vfr_writeLine(outA, "ref graph =         ", refGraphE);
  vfr_writeLine(outA, "scale factor =      ", scaleFactorE);
  vfr_writeLine(outA, "work width =        ", workWidthE);
  vfr_writeLine(outA, "hist equalization = ", histEqualizationE);
  vfr_writeLine(outA, "gabor param =       ", gaborParamE);
  vfr_writeLine(outA, "create abs float cue = ", createAbsFloatCueE);
  vfr_writeLine(outA, "create cpl float cue = ", createCplFloatCueE);
  vfr_writeLine(outA, "sub space dim = ", subSpaceDimE);
  vfr_writeLine(outA, "cue bits = ", cueBitsE);
  vfr_writeLine(outA, "cue format id overlay = ", cueFormatIdOverlayE);
  vfr_writeLine(outA, "cue mapper ref = ", cueMapperRefE);
  vfr_writeLine(outA, "center graph = ", centerGraphE);
  vfr_writeLine(outA, "image projector ref = ", imageProjectorRefE);
  vfr_writeLine(outA, "ipj sub dim = ", ipjSubDimE);
  return outA;
}

esm_InStream& vfr_Converter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_Converter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    // The gates follow the position in the record, not the version number: cue bits (104) and the
    // overlay (105) come before the mapper (103). A version 103 record thus goes from sub space
    // dim straight to the mapper. Lines without a gate are expected in every version accepted.
    if (version >= 108) vfr_readLine(inA, "lm ref =", lmRefE);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "scale factor =", scaleFactorE);
    vfr_readLine(inA, "work width =", workWidthE);
    vfr_readLine(inA, "hist equalization =", histEqualizationE);
    vfr_readLine(inA, "gabor param =", gaborParamE);
    if (version >= 101) {
      vfr_readLine(inA, "create abs float cue =", createAbsFloatCueE);
      vfr_readLine(inA, "create cpl float cue =", createCplFloatCueE);
    }
    if (version >= 102) vfr_readLine(inA, "sub space dim =", subSpaceDimE);
    if (version >= 104) vfr_readLine(inA, "cue bits =", cueBitsE);
    if (version >= 105) vfr_readLine(inA, "cue format id overlay =", cueFormatIdOverlayE);
    if (version >= 103) vfr_readLine(inA, "cue mapper ref =", cueMapperRefE);
    if (version >= 106) vfr_readLine(inA, "center graph =", centerGraphE);
    if (version >= 107) vfr_readLine(inA, "image projector ref =", imageProjectorRefE);
    if (version >= 109) vfr_readLine(inA, "ipj sub dim =", ipjSubDimE);
    return inA;
  });
}

void vfr_Converter::collectivate() {
  if (!refGraphE.isEmpty()) refGraphE.objectPtr->collectivate();
  if (!cueMapperRefE.isEmpty()) cueMapperRefE.objectPtr->collectivate();
}

int32 vfr_Converter::templateId() const {
  int32 id = cueFormatIdOverlayE;
  // A held object that is not an object set is passed over here, whereas inProcess() throws for it
  // when it makes the magnitude cue. With an overlay of 0x100 and a key 4 value of 5 the id is
  // 0x105, the same value mappedCue() stamps on its cue.
  if (!cueMapperRefE.isEmpty() && cueMapperRefE.objectPtr->isKindOf(cidOf<ebs_ObjectSet>())) {
    id |= vfr_cueMapperFormatBits(dynamic_cast<const ebs_ObjectSet&>(*cueMapperRefE.objectPtr),
                                  "int32 vfr_Converter::templateId() const");
  }
  return id;
}

ebs_ObjectPtr vfr_Converter::execute(const ebs_String& commandA, const ebs_ObjectList& argListA) {
  if (vfr_isTemplateIdCommand(commandA)) return vfr_intAnswer(templateId());
  return epi_Module::execute(commandA, argListA);
}

const void* vfr_Converter::execute(const ebs_String& commandA, const void* argPtrA) {
  if (vfr_isTemplateIdCommand(commandA)) {
    // The caller gets an address, so the value must outlive the call. It sits in a member, and the
    // next such command on this object overwrites it.
    templateIdE = templateId();
    return &templateIdE;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vfr_Converter::canExecute(const ebs_String& commandA) const {
  return vfr_isTemplateIdCommand(commandA) || epi_Module::canExecute(commandA);
}

// Reads workImageE and refWorkGraphE, so it must run after the warp, the equalisation and the
// final move of the nodes in inProcess().
void vfr_Converter::projectorVector(ets_FloatVec& vecA) const {
  vecA.size(0);
  if (imageProjectorRefE.isEmpty()) return;
  const ebs_Object& held = *imageProjectorRefE.objectPtr;
  const auto project = [this](const ebs_Object& objectA, ets_FloatVec& outA) {
    const auto* projector = objectA.isKindOf(cidOf<vfs_ImageProjector>())
                                ? dynamic_cast<const vfs_ImageProjector*>(&objectA)
                                : nullptr;
    if (projector == nullptr) {
      throw ert_Error("%s:\nimage projector collection holds a '%s'", inProcessSignature,
                      objectA.classId().name);
    }
    projector->project(workImageE, refWorkGraphE, outA);
    // Each part is scaled by itself before joining, so every projector has equal weight: two parts
    // of unit length join to a vector of length sqrt(2).
    outA.normalize();
  };
  if (held.isKindOf(cidOf<vfs_ImageProjector>())) {
    project(held, vecA);
  } else if (const auto* projectors = dynamic_cast<const ebs_ObjectCollection*>(&held)) {
    for (int32 i = 0; i < projectors->size(); ++i) {
      project(projectors->elementObject(i), partE);
      const int32 start = vecA.size();
      // The old size is noted first because it is where the new part starts, and arrPtrE is read
      // again after the growth because resizing may move the storage.
      vecA.size(start + partE.size(), true);
      std::copy(partE.arrPtrE, partE.arrPtrE + partE.size(), vecA.arrPtrE + start);
    }
  }
  // The cut applies to the joined vector, so a small limit can drop the later projectors entirely.
  keepLeading(vecA, ipjSubDimE);
}

void vfr_Converter::mappedCue(const ebs_ObjectSet& mapperA, ets_FloatVec& vecA,
                              evc_IdCue& idCueA) const {
  if (mapperA.contains(compoundKey)) {
    // Both kinds end in the same error; a value of 2 under key 9 only changes which signature it
    // names.
    const bool csc = mapperA.contains(compoundKindKey) &&
                     entry<ebs_IntObj>(mapperA, compoundKindKey, inProcessSignature).valueE == 2;
    throw ert_Error("%s:\nfunction is no longer supported", csc ? cscSignature : cpsSignature);
  }
  evc_FloatCue floatCue;
  vfr_applyCueMapper(mapperA, vecA, mapVecE, floatCue, inProcessSignature);
  // The cut comes after the maps and before the scaling, so the stored vector has unit length over
  // the values that remain.
  keepLeading(vecA, subSpaceDimE);
  vecA.normalize();
  floatCue.formatIdE = cueFormatIdOverlayE | vfr_cueMapperFormatBits(mapperA, inProcessSignature);
  floatCue.vecE = vecA;
  // A setting of 32 stores the float cue itself. Other values go to the compact cue, which is
  // built from the finished float cue, so the Fermi values, format id and vector must be set
  // before create().
  if (cueBitsE == 32) {
    idCueA.cueCollectionRefE = floatCue;
    return;
  }
  evc_CompactCue compact;
  compact.create(floatCue, cueBitsE);
  idCueA.cueCollectionRefE = compact;
}

void vfr_Converter::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  vfr_runLandmarker(lmRefE, carrier, inProcessSignature);

  // Fetched only now because the landmarker may have replaced the carrier's content.
  const eim_Image& image = carrier.image(epi_MAIN_BYTE_IMAGE);
  // A work copy: its nodes are moved below, while the carrier's graph keeps its positions and
  // later gives the groups back.
  inGraphE = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  if (workWidthE < 1 || workWidthE > maxWorkWidth) {
    throw ert_Error("%s:\nwork width %i outside 1 .. %i", inProcessSignature, workWidthE,
                    maxWorkWidth);
  }
  if (refGraphE.isEmpty()) throw ert_Error("%s:\nno reference graph", inProcessSignature);
  const auto& ref = dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(vfr_spatialGraphCid()));
  // Copied afresh on each run, so scaling and moving never add up in the configured graph.
  refWorkGraphE = ref;

  // Every node is scaled, moved, mapped and boxed, also one in no group,
  // about the centre of all nodes; the fits pair by the graphs' own groups.
  egp_selectEveryNode(refWorkGraphE);
  refWorkGraphE.scale(refWorkGraphE.center(allGroups), allGroups, scaleFactorE);
  if (centerGraphE) {
    // Puts the centre of all nodes in the middle of the work image and at depth 0. For a width of
    // 128 and a centre of (60, 70, 3) the shift is (4, -6, -3), giving (64, 64, 0).
    const float half = static_cast<float>(workWidthE >> 1);
    const ets_Float3DVec c = refWorkGraphE.center(allGroups);
    refWorkGraphE.translate(ets_Float3DVec(half - c.x, half - c.y, -c.z), allGroups);
  }
  // Selecting every node overwrote the groups, and the fit on the next line needs the original
  // ones to pair nodes.
  egp_copyGroups(ref, refWorkGraphE);

  const ets_Float2DAlt alt = egp_alt2D(inGraphE, refWorkGraphE, ets_RIGID_L2);
  // The same transform is used for the image and, below, for the input nodes, so both end up in
  // work image coordinates.
  workImageE.warp(image, alt, workWidthE, workWidthE);
  egp_selectEveryNode(inGraphE);
  inGraphE.mapXY(alt, allGroups);
  egp_copyGroups(carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH), inGraphE);
  // The rigid fit leaves differences between this face and the reference. This second map takes
  // reference positions to the input nodes, so that after mapXY() the sampling points follow the
  // actual face, including reference nodes without a partner.
  egp_rbfMap2D(refWorkGraphE, inGraphE, rbfMapE, ets_RIGID_L2, ege_RBF_THIN_PLATE_SPLINE);
  egp_selectEveryNode(refWorkGraphE);
  refWorkGraphE.mapXY(rbfMapE, allGroups);
  // Must be taken while every node is still selected, before the groups are restored on the next
  // line.
  const ets_FloatRect box = refWorkGraphE.boundingBox(allGroups);
  egp_copyGroups(ref, refWorkGraphE);

  // Writes back into the work image, so both the projectors and the jets see equalised pixels.
  if (histEqualizationE) histEqE.equalize(workImageE, ets_IntRect(box), workImageE);

  projectorVector(projectionE);
  cueImageE.init(workImageE, gaborParamE);
  pointsE.size(0);
  // The points keep the node order, which fixes the order of the jets and so the layout of the
  // cue. Depth is dropped.
  for (int32 i = 0; i < refWorkGraphE.nodeCount(); ++i) {
    const ets_Float3DVec& p = refWorkGraphE.node(i).pos;
    pointsE.append(ets_Float2DVec(p.x, p.y));
  }
  cueImageE.extractCues(pointsE, jetArrE);
  // Coefficients over all jets: 30 nodes with 40 coefficients each give 1200.
  const int32 n = jetArrE.size() * jetArrE.cueSize();
  const ebs_AbsPhase* jets = jetArrE.dataE.arrPtrE;

  evc_IdCue& idCue = vfr_freshIdCue(carrier);
  // Tested first, so it wins when both create flags are set. Projector values enter the cue in
  // this branch only.
  if (createAbsFloatCueE) {
    // The magnitudes, then the projector values.
    vecE.size(n + projectionE.size());
    for (int32 i = 0; i < n; ++i) vecE[i] = jets[i].absE;
    std::copy(projectionE.arrPtrE, projectionE.arrPtrE + projectionE.size(), vecE.arrPtrE + n);
    // Scales jets and projector values together, which keeps their relative weight. mappedCue()
    // scales again, since maps and the cut change the length.
    vecE.normalize();
    const ebs_ObjectSet* mapper = vfr_cueMapper(cueMapperRefE, inProcessSignature);
    if (mapper != nullptr) {
      mappedCue(*mapper, vecE, idCue);
      return;
    }
    evc_FloatCue floatCue;
    floatCue.vecE = vecE;
    idCue.cueCollectionRefE = floatCue;
  } else if (createCplFloatCueE) {
    evc_FloatCue floatCue;
    floatCue.vecE.size(2 * n);
    for (int32 i = 0; i < n; ++i) {
      // Each coefficient takes two neighbouring places, real part first: two coefficients fill 0
      // to 3 as real, imaginary, real, imaginary.
      const ebs_Complex c(jets[i]);
      floatCue.vecE[2 * i] = c.realE;
      floatCue.vecE[2 * i + 1] = c.imagE;
    }
    floatCue.vecE.normalize();
    idCue.cueCollectionRefE = floatCue;
  } else {
    // The jets are stored as extracted, without the scaling to unit length that the float cues
    // get.
    idCue.cueCollectionRefE = jetArrE;
  }
}
