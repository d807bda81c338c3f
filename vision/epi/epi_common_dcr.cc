#include "vision/epi/epi_common_dcr.h"

#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/egp/egp_library.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/epi/epi_library.h"
#include "vision/ets/ets_library.h"
#include "vision/evc/evc_small_cues.h"

namespace {

const ebs_ClassId& carrierCid() { return epi_classIdArr[2]; }
const ebs_ClassId& floatObjCid() { return ebs_classIdArr[25]; }
const ebs_ClassId& intObjCid() { return ebs_classIdArr[26]; }
const ebs_ClassId& stringObjCid() { return ebs_classIdArr[27]; }
const ebs_ClassId& doubleObjCid() { return ebs_classIdArr[31]; }
const ebs_ClassId& graphCid() { return egp_classIdArr[4]; }
const ebs_ClassId& spatialGraphCid() { return egp_classIdArr[14]; }
const ebs_ClassId& byteImageCid() { return eim_classIdArr[5]; }
const ebs_ClassId& imageCid() { return eim_classIdArr[12]; }
const ebs_ClassId& imageInfoCid() { return eim_classIdArr[13]; }
const ebs_ClassId& rgbImageCid() { return eim_classIdArr[19]; }
const ebs_ClassId& segmImageCid() { return eim_classIdArr[21]; }
const ebs_ClassId& floatRectCid() { return ets_classIdArr[19]; }

ebs_ObjectSetPtr newSet() {
  ebs_ObjectSet* set = new ebs_ObjectSet;
  set->unref();
  return ebs_ObjectSetPtr(set);
}

// The object under idA when it is kind of cidA, else null.
template <class T>
T* find(const ebs_ObjectSet& setA, uint32 idA, const ebs_ClassId& cidA) {
  const int32 id = static_cast<int32>(idA);
  if (!setA.contains(id)) return nullptr;
  ebs_Object* object = setA.objectRef(id).objectPtr.get();
  if (object == nullptr || !object->isKindOf(cidA)) return nullptr;
  return dynamic_cast<T*>(object);
}

// objectA as a T when it is kind of cidA, else the accessor's error.
template <class T>
T& checked(const ebs_Object& objectA, const ebs_ClassId& cidA, const char* messageA) {
  T* object =
      objectA.isKindOf(cidA) ? dynamic_cast<T*>(const_cast<ebs_Object*>(&objectA)) : nullptr;
  if (object == nullptr) throw ert_Error(messageA, objectA.classId().name);
  return *object;
}

}  // namespace

// ---------------------------------------------------------------- construction

epi_CommonDCR::epi_CommonDCR() : objectSetPtr(newSet()) { statusE.bitsE = currentIdBit; }

epi_CommonDCR::epi_CommonDCR(const epi_CommonDCR& carrierA)
    : ert_RefCounter(), ebs_DataCarrier(carrierA), objectSetPtr(carrierA.objectSetPtr) {}

epi_CommonDCR& epi_CommonDCR::operator=(const epi_CommonDCR& carrierA) {
  objectSetPtr = carrierA.objectSetPtr;
  statusE = carrierA.statusE;
  return *this;
}

ebs_DataCarrier& epi_CommonDCR::operator=(const ebs_DataCarrier& dataCarrierA) {
  const epi_CommonDCR* carrier = dataCarrierA.isKindOf(carrierCid())
                                     ? dynamic_cast<const epi_CommonDCR*>(&dataCarrierA)
                                     : nullptr;
  if (carrier == nullptr) {
    throw ert_Error(
        "ebs_DataCarrier& epi_CommonDCR::operator=( const ebs_DataCarrier& dataCarrierA ): cannot "
        "convert class '%s&' into '%s&'",
        dataCarrierA.classId().name, carrierCid().name);
  }
  return *this = *carrier;
}

ebs_Object& epi_CommonDCR::operator=(const ebs_Object& objectA) {
  return copy(ebs_convertible<epi_CommonDCR>(objectA, carrierCid(), true));
}

ebs_Object& epi_CommonDCR::copy(const ebs_Object& objectA) {
  const epi_CommonDCR* source =
      objectA.isKindOf(carrierCid()) ? dynamic_cast<const epi_CommonDCR*>(&objectA) : nullptr;
  if (source == nullptr) {
    throw ert_Error(
        "ebs_Object& epi_CommonDCR::copy( const ebs_Object& objectA ): cannot copy object '%s'",
        objectA.classId().name);
  }
  statusE = source->statusE;
  // Held here, so that the source set lives on when this carrier (possibly
  // the source itself) lets go of it.
  const ebs_ObjectSetPtr from = source->objectSetPtr;
  if (objectSetPtr.get() == from.get()) objectSetPtr = newSet();
  for (int32 i = 0; i < from->size(); ++i) {
    const int32 id = from->idArrE[i];
    if (epi_isTemporaryDcrId(static_cast<uint32>(id))) continue;
    const ebs_Object* object = from->objectRef(id).objectPtr.get();
    if (object == nullptr) {
      objectSetPtr->set(id).objectPtr.release();
      continue;
    }
    objectSetPtr->object(id, object->classId()).copy(*object);
  }
  return *this;
}

void epi_CommonDCR::free() {
  objectSetPtr = newSet();
  setApproved(false);
}

const ebs_ClassId& epi_CommonDCR::classId() const { return carrierCid(); }

// ---------------------------------------------------------------- record

esm_OutStream& epi_CommonDCR::write(esm_OutStream& outA) const {
  ebs_DataCarrier::write(outA);
  ebs_ObjectSet stored;
  stored = *objectSetPtr;
  epi_removeTemporaryEntries(stored);
  return stored.write(outA);
}

esm_InStream& epi_CommonDCR::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_CommonDCR>(*this, [&]() -> esm_InStream& {
    // The record is read into a carrier of its own, which this one takes over
    // only when the whole record was read: a refused record changes nothing.
    epi_CommonDCR back;
    back.ebs_DataCarrier::read(inA);
    ebs_ObjectSetPtr set = newSet();
    set->read(inA);
    if ((back.statusE.bitsE & currentIdBit) == 0) {
      // Text records of old carriers keep the ids they were written with.
      if (inA.ioTypeE != esm_IO_ASCII) epi_convertOldDcrIds(*set);
      back.statusE.bitsE |= currentIdBit;
    }
    back.objectSetPtr = set;
    if (back.contains(epi_MAIN_IMAGE_INFO)) {
      back.setImageID(back.imageID());
      const int32 number = back.imageNr();
      back.imageInfo(epi_MAIN_IMAGE_INFO).imageNumberE = number;
      const ebs_String tag = back.imageTag();
      back.setImageTag(tag);
    }
    if (back.contains(epi_MAIN_SPATIAL_GRAPH)) {
      const egp_SpatialGraph& graph = back.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
      const ets_FloatRect box = graph.boundingBox(ebs_BitField(0xFFFFFFFFu));
      back.put(epi_TOOLKIT_GRAPH, graph);
      back.put(epi_TOOLKIT_BOUNDING_BOX, box);
    }
    statusE = back.statusE;
    objectSetPtr = back.objectSetPtr;
    return inA;
  });
}

// ---------------------------------------------------------------- entries

const ebs_Object& epi_CommonDCR::object(uint32 dcrIdA) const {
  return objectSetPtr->objectRef(static_cast<int32>(dcrIdA)).object(ebs_classIdArr[11]);
}

ebs_Object& epi_CommonDCR::object(uint32 dcrIdA) {
  return objectSetPtr->objectRef(static_cast<int32>(dcrIdA)).object(ebs_classIdArr[11]);
}

ebs_Object& epi_CommonDCR::set(uint32 dcrIDA, ebs_ClassId pidA) {
  if (dcrIDA == epi_UNUSED) {
    throw ert_Error(
        "ebs_Object& epi_CommonDCR::set( uint32 dcrIDA, ebs_ClassId pidA ): attempt to set drc id "
        "epi_UNUSED");
  }
  ebs_ObjectRef& ref = objectSetPtr->set(static_cast<int32>(dcrIDA));
  if (!ref.objectPtr || ref.objectPtr->classId().number != pidA.number) ref.objectPtr.create(pidA);
  return *ref.objectPtr;
}

ebs_ObjectRef& epi_CommonDCR::set(uint32 dcrIdA) {
  if (dcrIdA == epi_UNUSED) {
    throw ert_Error(
        "ebs_ObjectRef& epi_CommonDCR::set( uint32 dcrIdA ): attempt to set drc id epi_UNUSED");
  }
  return objectSetPtr->set(static_cast<int32>(dcrIdA));
}

ebs_Object& epi_CommonDCR::put(uint32 dcrIdA, const ebs_Object& objectA) {
  ebs_Object& entry = set(dcrIdA, objectA.classId());
  entry = objectA;
  return entry;
}

eim_Image& epi_CommonDCR::image(uint32 dcrIDA) {
  return checked<eim_Image>(
      object(dcrIDA), imageCid(),
      "eim_Image& epi_CommonDCR::image( uint32 dcrIDA ): inproper object pid '%s' does not match");
}

egp_Graph& epi_CommonDCR::graph(uint32 dcrIDA) {
  return checked<egp_Graph>(
      object(dcrIDA), graphCid(),
      "egp_Graph& epi_CommonDCR::graph( uint32 dcrIDA ): inproper object pid '%s' does not match");
}

egp_SpatialGraph& epi_CommonDCR::spatialGraph(uint32 dcrIDA) {
  return checked<egp_SpatialGraph>(object(dcrIDA), spatialGraphCid(),
                                   "egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 dcrIDA "
                                   "): inproper object pid '%s' does not match");
}

const egp_SpatialGraph& epi_CommonDCR::spatialGraph(uint32 dcrIDA) const {
  return checked<egp_SpatialGraph>(object(dcrIDA), spatialGraphCid(),
                                   "const egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 "
                                   "dcrIDA ) const: inproper object pid '%s' does not match");
}

eim_ImageInfo& epi_CommonDCR::imageInfo(uint32 dcrIDA) {
  return checked<eim_ImageInfo>(object(dcrIDA), imageInfoCid(),
                                "eim_ImageInfo& epi_CommonDCR::imageInfo( uint32 dcrIDA ): "
                                "inproper object pid '%s' does not match");
}

const eim_ImageInfo& epi_CommonDCR::imageInfo(uint32 dcrIDA) const {
  return checked<eim_ImageInfo>(object(dcrIDA), imageInfoCid(),
                                "const eim_ImageInfo& epi_CommonDCR::imageInfo( uint32 dcrIDA ) "
                                "const: inproper object pid '%s' does not match");
}

// ---------------------------------------------------------------- values

int32 epi_CommonDCR::trackID() const {
  if (const auto* id = find<ebs_IntObj>(*objectSetPtr, epi_TRACK_ID, intObjCid()))
    return id->valueE;
  throw ert_Error("int32 epi_CommonDCR::trackID() const: no track id information found");
}

int32 epi_CommonDCR::imageID() const {
  if (const auto* id = find<ebs_IntObj>(*objectSetPtr, epi_IMAGE_ID, intObjCid()))
    return id->valueE;
  if (const auto* info = find<eim_ImageInfo>(*objectSetPtr, epi_MAIN_IMAGE_INFO, imageInfoCid())) {
    return info->idE;
  }
  throw ert_Error("int32 epi_CommonDCR::imageID() const: no image id information found");
}

int32 epi_CommonDCR::imageNr() const {
  if (const auto* info = find<eim_ImageInfo>(*objectSetPtr, epi_MAIN_IMAGE_INFO, imageInfoCid())) {
    return info->imageNumberE;
  }
  throw ert_Error("int32 epi_CommonDCR::imageNr() const: no image info available");
}

const ebs_String& epi_CommonDCR::imageTag() const {
  if (const auto* tag = find<ebs_StringObj>(*objectSetPtr, epi_IMAGE_TAG, stringObjCid())) {
    return tag->valueE;
  }
  if (const auto* info = find<eim_ImageInfo>(*objectSetPtr, epi_MAIN_IMAGE_INFO, imageInfoCid())) {
    return info->imageTagE;
  }
  throw ert_Error(
      "const ebs_String& epi_CommonDCR::imageTag() const: no image tag information availabe");
}

const ets_FloatRect& epi_CommonDCR::boundingBox() const {
  if (const auto* box =
          find<ets_FloatRect>(*objectSetPtr, epi_TOOLKIT_BOUNDING_BOX, floatRectCid())) {
    return *box;
  }
  throw ert_Error(
      "const ets_FloatRect& epi_CommonDCR::boundingBox() const: no bounding box available");
}

float epi_CommonDCR::confidence() const {
  if (const auto* c = find<ebs_FloatObj>(*objectSetPtr, epi_CONFIDENCE, floatObjCid())) {
    return c->valueE;
  }
  if (const auto* info = find<eim_ImageInfo>(*objectSetPtr, epi_MAIN_IMAGE_INFO, imageInfoCid())) {
    return static_cast<float>(info->confidenceE);
  }
  throw ert_Error(
      "float epi_CommonDCR::confidence() const: no image info or confidence object available");
}

double epi_CommonDCR::acquisitionTime() const {
  if (const auto* t = find<ebs_DoubleObj>(*objectSetPtr, epi_ACQUISITION_TIME, doubleObjCid())) {
    return t->valueE;
  }
  if (const auto* info = find<eim_ImageInfo>(*objectSetPtr, epi_MAIN_IMAGE_INFO, imageInfoCid())) {
    return info->acquisitionTimeE.secondsE;
  }
  throw ert_Error(
      "double epi_CommonDCR::acquisitionTime() const: no image info or acquisition time object "
      "available");
}

void epi_CommonDCR::setImageID(int32 idA) {
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, imageInfoCid())).idE = idA;
  static_cast<ebs_IntObj&>(set(epi_IMAGE_ID, intObjCid())).valueE = idA;
  // The recognition template of the image carries the image id too.
  if (contains(epi_MAIN_VISUAL_CUE)) {
    evc_IdCue* cue = dynamic_cast<evc_IdCue*>(
        objectSetPtr->objectRef(static_cast<int32>(epi_MAIN_VISUAL_CUE)).objectPtr.get());
    if (cue != nullptr) cue->idE = idA;
  }
}

void epi_CommonDCR::setConfidence(float confidenceA) {
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, imageInfoCid())).confidenceE = confidenceA;
  static_cast<ebs_FloatObj&>(set(epi_CONFIDENCE, floatObjCid())).valueE = confidenceA;
}

void epi_CommonDCR::setAcquisitionTime(double timeA) {
  static_cast<ebs_DoubleObj&>(set(epi_ACQUISITION_TIME, doubleObjCid())).valueE = timeA;
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, imageInfoCid())).acquisitionTimeE =
      ebs_Time(timeA);
}

void epi_CommonDCR::setImageTag(const ebs_String& tagA) {
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, imageInfoCid())).imageTagE = tagA;
  static_cast<ebs_StringObj&>(set(epi_IMAGE_TAG, stringObjCid())).valueE = tagA;
}

void epi_CommonDCR::removeResults(ebs_ObjectSet& setA) {
  static constexpr uint32 results[] = {
      epi_MAIN_SPATIAL_GRAPH, epi_TOOLKIT_GRAPH, epi_POSE_INFO,
      epi_CLASS_INFO,         epi_PRE_CUE,       epi_MAIN_VISUAL_CUE,
      epi_CLASS_TYPE,         epi_CLASS_VALUE,   epi_AGE,
      epi_LIGHT_INFO,         epi_LM_ID,         epi_ATTRIBUTES,
      epi_SURFACE_GRAPH};
  for (uint32 id : results) setA.remove(static_cast<int32>(id));
}

// ---------------------------------------------------------------- sets

void epi_removeTemporaryEntries(ebs_ObjectSet& setA) {
  ebs_IntArr temporary;
  temporary.size(setA.size());
  int32 count = 0;
  for (int32 i = 0; i < setA.size(); ++i) {
    if (epi_isTemporaryDcrId(static_cast<uint32>(setA.idArrE[i]))) {
      temporary[count++] = setA.idArrE[i];
    }
  }
  for (int32 i = 0; i < count; ++i) setA.remove(temporary[i]);
}

void epi_convertOldDcrIds(ebs_ObjectSet& setA) {
  ebs_ObjectSet old;
  old = setA;
  const ebs_IntArr ids(setA.idArrE);
  setA.free();
  for (int32 i = 0; i < ids.size(); ++i) {
    const epi_DCRID id = epi_dcrId(static_cast<epi_OldDCRID>(static_cast<uint32>(ids[i])));
    setA.add(static_cast<int32>(id)).objectPtr = old.objectRef(ids[i]).objectPtr;
  }
}

// ---------------------------------------------------------------- images

epi_CommonDCR& operator>>(const eim_ImagePtr& imagePtrA, epi_CommonDCR& commonDCRA) {
  eim_Image* image = imagePtrA.get();
  eim_ImagePtr converted;
  if (image != nullptr && image->isKindOf(rgbImageCid())) {
    converted = new eim_SegmLCByteImage(*image);
    converted->unref();
    image = converted.get();
  }
  if (image != nullptr && image->isKindOf(byteImageCid())) {
    commonDCRA.set(epi_MAIN_BYTE_IMAGE).objectPtr = image;
    commonDCRA.objectSet().remove(static_cast<int32>(epi_MAIN_UV_IMAGE));
  } else if (image != nullptr && image->isKindOf(segmImageCid())) {
    eim_SegmLCByteImage& segmented = dynamic_cast<eim_SegmLCByteImage&>(*image);
    commonDCRA.set(epi_MAIN_BYTE_IMAGE).objectPtr = &segmented.yImage();
    commonDCRA.set(epi_MAIN_UV_IMAGE).objectPtr = &segmented.uvImage();
  } else {
    throw ert_Error(
        "epi_CommonDCR& operator>>( const eim_ImagePtr& imagePtrA, epi_CommonDCR& commonDCRA ): "
        "cannot assign '%s' to data carrier",
        image != nullptr ? image->classId().name : "NULL");
  }
  commonDCRA.set(epi_IMAGE_TAG, stringObjCid());
  commonDCRA.set(epi_IMAGE_ID, intObjCid());
  commonDCRA.setApproved(true);
  return commonDCRA;
}

epi_CommonDCR& operator>>(const eim_Image& imageA, epi_CommonDCR& commonDCRA) {
  eim_ImagePtr copy;
  if (imageA.isKindOf(byteImageCid()) || imageA.isKindOf(segmImageCid())) {
    copy.create(imageA.classId());
  } else if (imageA.isKindOf(rgbImageCid())) {
    copy.create(segmImageCid());
  } else {
    throw ert_Error(
        "epi_CommonDCR& operator>>( const eim_Image& imageA, epi_CommonDCR& commonDCRA ): "
        "unhandled image type '%s'",
        imageA.classId().name);
  }
  *copy = imageA;
  return copy >> commonDCRA;
}
