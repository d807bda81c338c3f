#include "vision/vcl/vcl_attributes.h"

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_pre_cue.h"
#include "vision/vop/vop_scalar_ops.h"

namespace {

constexpr const char* getImageGraphSignature =
    "void vcl_getImageGraph( epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, ebs_ObjectPtr& "
    "graphPtrA, bool colorImagePreferredA )";
constexpr const char* getAllAttributesSignature =
    "void vcl_getAllAttributes( const epi_CommonDCR& dcrA, ebs_ObjectSSet& outSetA, "
    "vde_EulerConvention conventionA )";
constexpr const char* attrVecSignature =
    "ets_FloatVec vcl_attrVec( const ebs_ObjectSSet& attrSetA, const ebs_ObjectCollection& "
    "selectionA )";

template <class T>
const ebs_ClassId& classOf() {
  static const T object;
  return object.classId();
}

ebs_ObjectPtr entryPtr(const epi_CommonDCR& dcrA, uint32 idA) {
  return dcrA.objectSet().objectRef(static_cast<int32>(idA)).objectPtr;
}

// A new object of class T held by ptrA alone.
template <class T>
T& newHeld(ebs_ObjectPtr& ptrA) {
  T* object = new T();
  ptrA = ebs_ObjectPtr(object);
  object->unref();  // the pointer holds the only reference
  return *object;
}

// Whether the set holds an object under the key (a key left empty counts
// as absent).
bool holdsObject(const ebs_ObjectSSet& setA, const ebs_String& keyA) {
  return setA.index(keyA) >= 0 && !setA.objectRef(keyA).isEmpty();
}

}  // namespace

void vcl_getImageGraph(epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, ebs_ObjectPtr& graphPtrA,
                       bool colorImagePreferredA) {
  if (dcrA.contains(epi_MAIN_BYTE_IMAGE) && dcrA.contains(epi_MAIN_SPATIAL_GRAPH)) {
    const ebs_ObjectPtr byteImagePtr = entryPtr(dcrA, epi_MAIN_BYTE_IMAGE);
    if (colorImagePreferredA && dcrA.contains(epi_MAIN_UV_IMAGE)) {
      newHeld<eim_SegmLCByteImage>(imagePtrA).imagePtr(byteImagePtr,
                                                       entryPtr(dcrA, epi_MAIN_UV_IMAGE));
    } else {
      imagePtrA = byteImagePtr;
    }
    graphPtrA = entryPtr(dcrA, epi_MAIN_SPATIAL_GRAPH);
    return;
  }
  if (dcrA.contains(epi_PRE_CUE)) {
    const ebs_Object& entry = dcrA.object(epi_PRE_CUE);
    const auto* preCuePtr = dynamic_cast<const evc_PreCue*>(&entry);
    if (preCuePtr == nullptr) {
      throw ert_Error("%s:\nepi_PRE_CUE holds '%s', not a pre-cue", getImageGraphSignature,
                      entry.classId().name);
    }
    const evc_PreCue& preCue = *preCuePtr;
    if (colorImagePreferredA && preCue.hasUVByteImage()) {
      preCue.getSegmLCByteImage(newHeld<eim_SegmLCByteImage>(imagePtrA));
    } else {
      preCue.getByteImage(newHeld<eim_ByteImage>(imagePtrA));
    }
    preCue.getGraph(newHeld<egp_SpatialGraph>(graphPtrA));
    return;
  }
  throw ert_Error(
      "%s:\nData carrier does not contain the required input data for this module.\nExpected is "
      "either an Image+Graph from preceding Landmarker Module or a Pretemplate.\n",
      getImageGraphSignature);
}

void vcl_getAllAttributes(const epi_CommonDCR& dcrA, ebs_ObjectSSet& outSetA,
                          vde_EulerConvention conventionA) {
  outSetA.free();
  if (dcrA.contains(epi_MAIN_SPATIAL_GRAPH)) {
    const egp_SpatialGraph& graph = dcrA.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    const ets_Float3DVec pose = vde_poseVec(graph.principalMat, conventionA);
    vcl_setAttribute(outSetA, "tilt", pose.x);
    vcl_setAttribute(outSetA, "pan", pose.y);
    vcl_setAttribute(outSetA, "roll", pose.z);
    const int32 left = graph.nodeIndex(0);
    const int32 right = graph.nodeIndex(1);
    if (left >= 0 && right >= 0) {
      const ets_Float3DVec d = graph.node(left).pos - graph.node(right).pos;
      vcl_setAttribute(outSetA, "eye-dist", static_cast<float>(d.norm()));
    }
  }
  if (dcrA.contains(epi_LIGHT_INFO)) {
    ets_FloatVec light;
    light = dcrA.object(epi_LIGHT_INFO);
    if (light.size() < 4) {
      throw ert_Error("%s:\ninvalid light vector", getAllAttributesSignature);
    }
    vcl_setAttribute(outSetA, "light-x", light[0]);
    vcl_setAttribute(outSetA, "light-y", light[1]);
    vcl_setAttribute(outSetA, "light-z", light[2]);
    vcl_setAttribute(outSetA, "light-a", light[3]);
  }
  if (dcrA.contains(epi_AGE)) {
    ebs_FloatObj age;
    age = dcrA.object(epi_AGE);
    vcl_setAttribute(outSetA, "age", age.valueE);
  }
  if (dcrA.contains(epi_ATTRIBUTES)) {
    outSetA.assign(ebs_convertible<ebs_ObjectSSet>(dcrA.object(epi_ATTRIBUTES),
                                                   classOf<ebs_ObjectSSet>(), true));
  }
}

ets_FloatVec vcl_attrVec(const ebs_ObjectSSet& attrSetA, const ebs_ObjectCollection& selectionA) {
  const ebs_String typeKey("type");
  const ebs_String mapKey("map");
  const ebs_String defaultKey("default");
  const int32 n = selectionA.size();
  ets_FloatVec vec;
  vec.size(n);
  for (int32 i = 0; i < n; ++i) vec[i] = 0.0f;
  for (int32 i = 0; i < n; ++i) {
    const ebs_ObjectPtr element = selectionA.elementPtr(i);
    const auto* entry = dynamic_cast<const ebs_ObjectSSet*>(element.get());
    if (entry == nullptr) {
      throw ert_Error("%s:\nselection '%i' must be ebs_ObjectSSet", attrVecSignature, i);
    }
    const ebs_String& name = entry->toString(typeKey);
    if (!holdsObject(attrSetA, name)) {
      if (!holdsObject(*entry, defaultKey)) {
        throw ert_Error(
            "%s:\nSelection '%i': Required attribute '%s' not found.\nThere is pobably a missing "
            "module in the preceding pipeline.\n",
            attrVecSignature, i, name.cStr());
      }
      vec[i] = entry->toFloat(defaultKey);
      continue;
    }
    const float value = attrSetA.toFloat(name);
    if (!holdsObject(*entry, mapKey)) {
      vec[i] = value;
      continue;
    }
    const ebs_Object& map = *entry->objectRef(mapKey).objectPtr;
    if (const auto* op = dynamic_cast<const ets_ScalarOperator*>(&map)) {
      vec[i] = op->map(value);
    } else if (dynamic_cast<const ebs_StringObj*>(&map) != nullptr) {
      vec[i] = vop_ScriptSclOp(map).map(value);
    } else {
      throw ert_Error("%s:\nSelection '%i' (%s): 'map' contains invalid operator (%s)",
                      attrVecSignature, i, name.cStr(), map.classId().name);
    }
  }
  return vec;
}

void vcl_setAttribute(ebs_ObjectSSet& setA, const ebs_String& nameA, float valueA) {
  auto& value = dynamic_cast<ebs_FloatObj&>(setA.object(nameA, classOf<ebs_FloatObj>()));
  value.valueE = valueA;
}

void vcl_setAttribute(epi_CommonDCR& dcrA, const ebs_String& nameA, float valueA) {
  auto& set = dynamic_cast<ebs_ObjectSSet&>(dcrA.set(epi_ATTRIBUTES, classOf<ebs_ObjectSSet>()));
  vcl_setAttribute(set, nameA, valueA);
}
