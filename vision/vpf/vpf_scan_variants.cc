/*
 * Helpers for features trained at several rolls and for the references that hold features. Roll
 * variants are first listed as an element plus quarter turns, which vpf_turn() then carries out on
 * a feature. The reference helpers look through a single feature or a collection, and
 * vpf_checkFeatureRef() turns an unsuitable reference into an error that names the caller's
 * signature. Raw feature pointers returned here are borrowed from the reference passed in.
 */
#include "vision/vpf/vpf_scan_variants.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_rect_feature.h"

namespace {

// Positions in vpf_classIdArr; they have to follow the order of that table, because the class
// checks below use them as indices.
constexpr int32 rectFeatureIndex = 9;
constexpr int32 featureIndex = 1;

}  // namespace

std::vector<vpf_RollVariant> vpf_rollVariants(int32 nA, float rollMidA, float rollRangeA) {
  std::vector<vpf_RollVariant> variants;
  // Also keeps the division by nA below away from zero.
  if (nA < 1) return variants;
  const float step = static_cast<float>(90.0 / nA);
  // Both limits lie half a step outside the range. With nA 3, rollMidA 0 and rollRangeA 90 they
  // are -15 and 105, which keeps 0, 30, 60 and 90.
  const float lo = std::fma(step, -0.5f, rollMidA);
  const float hi = std::fma(step, 0.5f, rollMidA + rollRangeA);
  for (int32 k = -2 * nA; k < 2 * nA; ++k) {
    const float roll = static_cast<float>(k) * step;
    if (!(lo < roll && roll < hi)) continue;
    // The offset makes i non-negative, so the division rounds down for negative rolls too. With nA
    // 3, k = -1 gives i = 5, quadrant 1, element 2 and -1 turn: 60 - 90 = -30 degrees.
    const int32 i = k + 2 * nA;
    const int32 quadrant = i / nA;
    variants.push_back({roll, i - quadrant * nA, quadrant - 2});
  }
  return variants;
}

void vpf_turn(vpf_Feature& featureA, int32 quarterTurnsA) {
  // At most one of the two loops runs, and neither does for 0.
  for (int32 t = 0; t < quarterTurnsA; ++t) featureA.rotateRight90();
  for (int32 t = 0; t < -quarterTurnsA; ++t) featureA.rotateLeft90();
}

void vpf_mirrorGraph(egp_SpatialGraph& graphA, float widthA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    egp_SpatialNode& node = graphA.node(i);
    node.pos.x = widthA - node.pos.x;
    // Each node is switched once on its old id, so a swapped id is not swapped back. Mirroring
    // twice restores the graph.
    switch (node.id) {
      case 0:
        node.id = 1;
        break;
      case 1:
        node.id = 0;
        break;
      case 240:
        node.id = 241;
        break;
      case 241:
        node.id = 240;
        break;
      default:
        break;
    }
  }
}

namespace {

bool isRectFeature(const ebs_Object& objectA) {
  return objectA.isKindOf(vpf_classIdArr[rectFeatureIndex]);
}

ebs_ObjectPtr compactOf(const ebs_Object& rectA) {
  ebs_ObjectPtr compact = vpf_adopt(new vpf_CompactRectFeature);
  // The reference cast throws when rectA is another class, so callers test isRectFeature() first.
  static_cast<vpf_CompactRectFeature&>(*compact) = dynamic_cast<const vpf_RectFeature&>(rectA);
  return compact;
}

}  // namespace

void vpf_compactFeatureRef(ebs_ObjectRef& refA) {
  if (refA.isEmpty()) return;
  const ebs_Object& object = *refA.objectPtr;
  if (isRectFeature(object)) {
    // The compact object is complete before the old one is released. After this assignment object
    // may refer to a destroyed feature, hence the return.
    refA.objectPtr = compactOf(object);
    return;
  }
  const bool arrOrList =
      object.isKindOf(ebs_ObjectArr().classId()) || object.isKindOf(ebs_ObjectList().classId());
  if (!arrOrList) return;
  const auto& collection = dynamic_cast<const ebs_ObjectCollection&>(object);
  ebs_ObjectPtr arrPtr = vpf_adopt(new ebs_ObjectArr);
  auto& arr = static_cast<ebs_ObjectArr&>(*arrPtr);
  arr.size(collection.size());
  for (int32 i = 0; i < collection.size(); ++i) {
    ebs_ObjectPtr element = collection.elementPtr(i);
    // Null elements stay null, and a collection inside the collection is passed on without being
    // searched.
    arr[i].objectPtr = element && isRectFeature(*element) ? compactOf(*element) : element;
  }
  // Replaced last, so an error during conversion leaves refA as it was.
  refA.objectPtr = arrPtr;
}

ebs_ObjectPtr vpf_adopt(ebs_Object* objectA) {
  // Expects a newly created, non-null object whose creator still holds a reference.
  objectA->unref();  // the pointer holds the only reference
  return ebs_ObjectPtr(objectA);
}

const vpf_Feature* vpf_refFeature(const ebs_ObjectRef& refA) {
  if (refA.isEmpty() || !refA.objectPtr->isKindOf(vpf_classIdArr[featureIndex])) return nullptr;
  return dynamic_cast<const vpf_Feature*>(refA.objectPtr.get());
}

const ebs_ObjectCollection* vpf_refCollection(const ebs_ObjectRef& refA) {
  return refA.isEmpty() ? nullptr : dynamic_cast<const ebs_ObjectCollection*>(refA.objectPtr.get());
}

const vpf_Feature* vpf_firstFeature(const ebs_ObjectRef& refA) {
  if (const vpf_Feature* feature = vpf_refFeature(refA)) return feature;
  const ebs_ObjectCollection* collection = vpf_refCollection(refA);
  if (collection == nullptr || collection->size() == 0) return nullptr;
  // This local pointer ends with the function, so the result stays valid only while the collection
  // keeps the element.
  const ebs_ObjectPtr element = collection->elementPtr(0);
  if (!element || !element->isKindOf(vpf_classIdArr[featureIndex])) return nullptr;
  return dynamic_cast<const vpf_Feature*>(element.get());
}

int32 vpf_checkFeatureRef(const ebs_ObjectRef& refA, bool collectionsA, const char* whatA,
                          const char* signatureA) {
  if (refA.isEmpty() || vpf_refFeature(refA) != nullptr) return 0;
  // When collectionsA is false, a collection is reported like any other wrong class.
  const ebs_ObjectCollection* collection = collectionsA ? vpf_refCollection(refA) : nullptr;
  if (collection == nullptr) {
    throw ert_Error("%s:\n%s (%s) is no vpf_Feature", signatureA, whatA,
                    refA.objectPtr->classId().name);
  }
  const int32 n = collection->size();
  if (n == 0) throw ert_Error("%s:\n%s is an empty collection", signatureA, whatA);
  for (int32 i = 0; i < n; ++i) {
    const ebs_ObjectPtr element = collection->elementPtr(i);
    if (!element || !element->isKindOf(vpf_classIdArr[featureIndex]) ||
        dynamic_cast<const vpf_Feature*>(element.get()) == nullptr) {
      throw ert_Error("%s:\nelement %i of %s is no vpf_Feature", signatureA, i, whatA);
    }
  }
  return n;
}

void vpf_checkWindow(const vpf_Feature& featureA, const vpf_SatScanner& scannerA,
                     const char* signatureA) {
  // A smaller or equal patch passes.
  if (featureA.patchWidth() > scannerA.patchWidthE ||
      featureA.patchHeight() > scannerA.patchHeightE) {
    throw ert_Error("%s:\nfeature patch %i x %i exceeds the scan window %i x %i", signatureA,
                    featureA.patchWidth(), featureA.patchHeight(), scannerA.patchWidthE,
                    scannerA.patchHeightE);
  }
}
