#ifndef VISION_VIN_VIN_TRACER_SUPPORT_H_
#define VISION_VIN_VIN_TRACER_SUPPORT_H_

// Helpers the network tracers share: typed slots of the way point's stack,
// the byte window a network reads, the activity step, reference checks and
// the record pieces of versioned tracer records.

#include <cmath>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_records.h"
#include "vision/vlf/vlf_tracer.h"

// The next slot of stackA, holding a T (created by class id classIdA).
template <class T>
T& vin_pushSlot(ebs_ObjectStack& stackA, const ebs_ClassId& classIdA) {
  return dynamic_cast<T&>(stackA.push(classIdA));
}

// Whether the areaA window at (xA, yA) lies inside the image.
inline bool vin_windowInside(const eim_ByteImage& imageA, int32 xA, int32 yA,
                             const vin_ImageSize& areaA) {
  return xA >= 0 && yA >= 0 && static_cast<int64>(xA) + areaA.w <= imageA.widthE &&
         static_cast<int64>(yA) + areaA.h <= imageA.heightE;
}

// The top-left corner of the areaA window centred on posA, rounded to the
// nearest integer (ties to even); false when it is not representable (a
// position far outside or not a number), the window then lies outside.
inline bool vin_windowCorner(const ets_Float2DVec& posA, const vin_ImageSize& areaA, int32& xA,
                             int32& yA) {
  const double x = std::nearbyint(static_cast<double>(posA.x) - areaA.w * 0.5);
  const double y = std::nearbyint(static_cast<double>(posA.y) - areaA.h * 0.5);
  if (!(std::fabs(x) < 1e9) || !(std::fabs(y) < 1e9)) return false;
  xA = static_cast<int32>(x);
  yA = static_cast<int32>(y);
  return true;
}

// The nearest integer to valueA (ties to even), when it is representable.
inline bool vin_roundIndex(float valueA, int32& indexA) {
  const float r = std::nearbyint(valueA);
  if (!(std::fabs(r) < 1e9f)) return false;
  indexA = static_cast<int32>(r);
  return true;
}

// Rows of bytes strideE apart, the window a network input is built from.
struct vin_ByteWindow {
  const uint8* baseE = nullptr;
  int64 strideE = 0;

  void view(const eim_ByteImage& imageA, int32 xA, int32 yA) {
    strideE = imageA.widthE;
    baseE = imageA.pixels() + static_cast<int64>(yA) * strideE + xA;
  }
  // (pixel - 128)·0.0078 per element.
  void toFloat(const vin_ImageSize& areaA, vin_Image& tensorA) const {
    tensorA.size(areaA.w, areaA.h);
    float* out = tensorA.arrPtrE;
    for (int32 y = 0; y < areaA.h; ++y) {
      const uint8* row = baseE + y * strideE;
      for (int32 x = 0; x < areaA.w; ++x) {
        *out++ = static_cast<float>(static_cast<int32>(row[x]) - 128) * 0.0078f;
      }
    }
  }
  // pixel - 128 at exponent -7.
  void toInt8(const vin_ImageSize& areaA, vin_Int8Image& tensorA) const {
    tensorA.init(areaA.w, areaA.h, 0, -7);
    int8* out = tensorA.arrPtrE;
    for (int32 y = 0; y < areaA.h; ++y) {
      const uint8* row = baseE + y * strideE;
      for (int32 x = 0; x < areaA.w; ++x)
        *out++ = static_cast<int8>(static_cast<int32>(row[x]) - 128);
    }
  }
};

// The activity step of a tracer stage: the increment is added, the point
// passes when the sum exceeds the threshold, and the confidence grows by
// margin + 1 for a pass and by 1 / (1 - margin) otherwise.
inline void vin_addActivity(vlf_WayPoint& wayPointA, float incrementA, float rejThrA) {
  const float s = wayPointA.activityE + incrementA;
  const float m = s - rejThrA;
  wayPointA.activityE = s;
  const bool passed = m > 0;
  wayPointA.statusE = passed ? 0 : -1;
  const double add = passed ? static_cast<double>(m) + 1.0 : 1.0 / (1.0 - static_cast<double>(m));
  wayPointA.confidenceE += static_cast<float>(add);
}

// Throws when refA holds an object that is not a T.
template <class T>
void vin_checkRefKind(const ebs_ObjectRef& refA, const char* memberA, const char* kindA,
                      const char* classA, const char* signatureA) {
  const ebs_Object* object = refA.objectPtr.get();
  if (object != nullptr && dynamic_cast<const T*>(object) == nullptr) {
    throw ert_Error("%s:\n%s: %s holds %s; %s expected", signatureA, classA, memberA,
                    object->classId().name, kindA);
  }
}

// Copies the referenced object into targetA through targetA's object
// assignment; an empty reference throws messageA with signatureA.
inline void vin_copyRefObject(const ebs_ObjectRef& refA, ebs_Object& targetA, const char* messageA,
                              const char* signatureA) {
  if (refA.isEmpty()) throw ert_Error(messageA, signatureA);
  targetA = *refA.objectPtr;
}

// A reference after its label, then a line feed in ascii.
inline void vin_writeRef(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  refA.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
}

// The record opening with its own version number.
inline void vin_writeOpeningVersion(esm_OutStream& outA, const ebs_Object& objectA,
                                    int32 versionA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), versionA, true);
  if (!vin_isAscii(outA)) return;
  outA.write("{\n");
  outA.incIndent();
}

// Reads the opening; returns the stored version, which may not exceed
// versionA.
inline int32 vin_readOpeningVersion(esm_InStream& inA, ebs_Object& objectA, int32 versionA) {
  objectA.ebs_Object::read(inA);
  return ebs_version(inA, objectA.classId(), versionA, true);
}

#endif  // VISION_VIN_VIN_TRACER_SUPPORT_H_
