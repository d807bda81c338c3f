/*
 * Carries a record of render settings between C++ and a Java object over JNI, and gives it
 * defaults and comparisons. Two tables drive both directions: kNamedFields pairs a Java name and
 * type with a byte offset, and PipelineParamsExtraFloatFields does so for the run of floats that
 * starts at exposure. ReadFields and WriteFields walk them in the same order and stop at the first
 * failed lookup, since FindField then leaves an exception pending. ReadPipelineParams and
 * NewJavaPipelineParams wrap these walks and release the class reference only after a complete
 * one.
 */
#include "editor/core/pipeline_params.h"

#include <math.h>
#include <string.h>

#include "editor/base/logging.h"
#include "editor/core/face_utils.h"

namespace orrimo_editing_mobile {

namespace {

// Shared by the class, constructor, object and field failures, so the log line alone does not tell
// which step failed.
constexpr char kPendingExceptionMessage[] =
    "Java exception occurred, but is not immediately handled.";

enum class JavaType { kFloat, kBoolean, kInt };

// The type must match the C++ member at the offset, because ReadFields and WriteFields copy raw
// bytes there without any check.
struct NamedField {
  const char* name;
  JavaType type;
  size_t offset;
};

// One token gives both the Java name and the C++ offset, so renaming a struct member also changes
// the Java field that is looked up. For lightStrength it yields the string "lightStrength",
// JavaType::kFloat and the member's offset.
#define PIPELINE_PARAMS_FIELD(field, type) \
  { #field, JavaType::type, offsetof(PipelineParams, field) }

// The Java fields outside the fine adjustments, in the order they cross:
// rows 1 to 22, the margins, then the easter-egg sprite.
constexpr NamedField kNamedFields[] = {
    PIPELINE_PARAMS_FIELD(lightStrength, kFloat),
    PIPELINE_PARAMS_FIELD(colorStrength, kFloat),
    PIPELINE_PARAMS_FIELD(popStrength, kFloat),
    PIPELINE_PARAMS_FIELD(vignetteStrength, kFloat),
    PIPELINE_PARAMS_FIELD(vignetteCenterX, kFloat),
    PIPELINE_PARAMS_FIELD(vignetteCenterY, kFloat),
    PIPELINE_PARAMS_FIELD(applyCrop, kBoolean),
    PIPELINE_PARAMS_FIELD(rotateAngle, kFloat),
    PIPELINE_PARAMS_FIELD(straightenAngle, kFloat),
    PIPELINE_PARAMS_FIELD(cropLeft, kFloat),
    PIPELINE_PARAMS_FIELD(cropTop, kFloat),
    PIPELINE_PARAMS_FIELD(cropRight, kFloat),
    PIPELINE_PARAMS_FIELD(cropBottom, kFloat),
    PIPELINE_PARAMS_FIELD(look, kInt),
    PIPELINE_PARAMS_FIELD(lookIntensity, kFloat),
    PIPELINE_PARAMS_FIELD(zoomScale, kFloat),
    PIPELINE_PARAMS_FIELD(zoomCenterX, kFloat),
    PIPELINE_PARAMS_FIELD(zoomCenterY, kFloat),
    PIPELINE_PARAMS_FIELD(ruleOfThirdsOpacity, kFloat),
    PIPELINE_PARAMS_FIELD(ruleOfThirdsCount, kInt),
    PIPELINE_PARAMS_FIELD(bannerOpacity, kFloat),
    PIPELINE_PARAMS_FIELD(cropAngle, kFloat),
    PIPELINE_PARAMS_FIELD(marginLeft, kFloat),
    PIPELINE_PARAMS_FIELD(marginTop, kFloat),
    PIPELINE_PARAMS_FIELD(marginRight, kFloat),
    PIPELINE_PARAMS_FIELD(marginBottom, kFloat),
    PIPELINE_PARAMS_FIELD(easterEggShow, kBoolean),
    PIPELINE_PARAMS_FIELD(easterEggX, kFloat),
    PIPELINE_PARAMS_FIELD(easterEggY, kFloat),
    PIPELINE_PARAMS_FIELD(easterEggAngle, kFloat),
    PIPELINE_PARAMS_FIELD(easterEggFrame, kInt),
};

#undef PIPELINE_PARAMS_FIELD

// These are JNI type descriptors; boolean is Z because B already stands for byte.
const char* Signature(JavaType type) {
  switch (type) {
    case JavaType::kFloat:
      return "F";
    case JavaType::kBoolean:
      return "Z";
    case JavaType::kInt:
      return "I";
  }
  // The switch covers all three enumerators, so this line only serves a value outside the enum.
  return "F";
}

// The field's ID, or null after logging when the class lacks it (the
// NoSuchFieldError stays pending and no further JNI call may follow).
jfieldID FindField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  // The lookup matches name and signature together, so a Java field with the right name but
  // another type fails as well.
  jfieldID id = env->GetFieldID(cls, name, signature);
  if (id == nullptr || env->ExceptionCheck()) {
    LOG(ERROR) << kPendingExceptionMessage;
    return nullptr;
  }
  return id;
}

// The cast to a byte pointer makes the offset count bytes; added to a PipelineParams pointer it
// would count whole records.
uint8_t* FieldAddress(PipelineParams* params, size_t offset) {
  return reinterpret_cast<uint8_t*>(params) + offset;
}

// Reads every field of the two tables in order; false at the first missing one.
bool ReadFields(JNIEnv* env, jobject object, jclass cls, PipelineParams* params) {
  for (const NamedField& field : kNamedFields) {
    jfieldID id = FindField(env, cls, field.name, Signature(field.type));
    if (id == nullptr) return false;
    uint8_t* address = FieldAddress(params, field.offset);
    switch (field.type) {
      case JavaType::kFloat: {
        float value = env->GetFloatField(object, id);
        memcpy(address, &value, sizeof(value));
        break;
      }
      case JavaType::kBoolean: {
        // Comparing with JNI_FALSE turns the jboolean into a C++ bool first, so the bytes copied
        // into the record are a valid true or false.
        bool value = env->GetBooleanField(object, id) != JNI_FALSE;
        memcpy(address, &value, sizeof(value));
        break;
      }
      case JavaType::kInt: {
        int32_t value = env->GetIntField(object, id);
        memcpy(address, &value, sizeof(value));
        break;
      }
    }
  }
  // All these rows are floats, hence the fixed signature; ExtraFloatField turns the row number
  // into the member's address.
  for (int row = 0; row < kPipelineParamsExtraFloatFieldCount; ++row) {
    jfieldID id = FindField(env, cls, PipelineParamsExtraFloatFields[row].java_name, "F");
    if (id == nullptr) return false;
    *ExtraFloatField(params, row) = env->GetFloatField(object, id);
  }
  return true;
}

// The mirror of ReadFields. On false, the fields before the missing one have already been set in
// the Java object.
bool WriteFields(JNIEnv* env, jobject object, jclass cls, const PipelineParams& params) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&params);
  for (const NamedField& field : kNamedFields) {
    jfieldID id = FindField(env, cls, field.name, Signature(field.type));
    if (id == nullptr) return false;
    const uint8_t* address = base + field.offset;
    switch (field.type) {
      case JavaType::kFloat: {
        float value;
        memcpy(&value, address, sizeof(value));
        env->SetFloatField(object, id, value);
        break;
      }
      case JavaType::kBoolean: {
        bool value;
        memcpy(&value, address, sizeof(value));
        env->SetBooleanField(object, id, value ? JNI_TRUE : JNI_FALSE);
        break;
      }
      case JavaType::kInt: {
        int32_t value;
        memcpy(&value, address, sizeof(value));
        env->SetIntField(object, id, value);
        break;
      }
    }
  }
  for (int row = 0; row < kPipelineParamsExtraFloatFieldCount; ++row) {
    jfieldID id = FindField(env, cls, PipelineParamsExtraFloatFields[row].java_name, "F");
    if (id == nullptr) return false;
    env->SetFloatField(object, id, *ExtraFloatField(&params, row));
  }
  return true;
}

}  // namespace

// From the first to the last of twelve four-byte floats is 11 * 4 = 44 bytes, the last offset in
// the table below. A member added in between stops the build, but two swapped inner members would
// pass here.
static_assert(offsetof(PipelineParams, saturationDeepBlue) - offsetof(PipelineParams, exposure) ==
                  (kPipelineParamsExtraFloatFieldCount - 1) * sizeof(float),
              "the fine adjustments must form one block of floats");

// Offsets count from exposure, not from the start of the record, and the row order is also the
// order of the JNI reads and writes.
const PipelineParamsExtraFloatField
    PipelineParamsExtraFloatFields[kPipelineParamsExtraFloatFieldCount] = {
        {0, "exposure"},    {4, "brightness"},          {8, "contrast"},
        {12, "highlights"}, {16, "midtones"},           {20, "shadows"},
        {24, "blackPoint"}, {28, "saturation"},         {32, "temperature"},
        {36, "tint"},       {40, "saturationSkinTone"}, {44, "saturationDeepBlue"},
};

// FindClass takes the name with slashes, not dots.
const char kJavaPipelineParamsClass[] = "com/corvane/android/apps/brevanor/renderer/PipelineParams";

// The memset must come first, or it would wipe the defaults. A new member starts at zero unless it
// is given a value here.
PipelineParams::PipelineParams() {
  // Zeroes the padding too, then sets the defaults that are not zero.
  memset(static_cast<void*>(this), 0, sizeof(*this));
  vignetteCenterX = 0.5f;
  vignetteCenterY = 0.5f;
  applyCrop = true;
  cropRight = 1.0f;
  cropBottom = 1.0f;
  lookIntensity = 0.5f;
  zoomScale = 1.0f;
  zoomCenterX = 0.5f;
  zoomCenterY = 0.5f;
  ruleOfThirdsCount = 3;
  straightenCropRight = 1.0f;
  straightenCropBottom = 1.0f;
}

// The row is not checked and must lie in 0 to 11. Row 3, for example, has offset 12 and so gives
// the address of highlights.
float* ExtraFloatField(PipelineParams* params, int row) {
  return reinterpret_cast<float*>(FieldAddress(
      params, offsetof(PipelineParams, exposure) + PipelineParamsExtraFloatFields[row].offset));
}

// Borrows the address computation of the overload above; nothing is written, and the result is
// const again.
const float* ExtraFloatField(const PipelineParams* params, int row) {
  return ExtraFloatField(const_cast<PipelineParams*>(params), row);
}

PipelineParams ReadPipelineParams(JNIEnv* env, jobject java_params) {
  PipelineParams params;
  if (java_params == nullptr) return params;
  // The class comes from the object itself, so kJavaPipelineParamsClass plays no part in reading.
  jclass cls = env->GetObjectClass(java_params);
  // With an exception pending no further JNI call is made; the class
  // reference then goes when the native frame returns to Java.
  if (ReadFields(env, java_params, cls, &params)) env->DeleteLocalRef(cls);
  return params;
}

jobject NewJavaPipelineParams(JNIEnv* env, const PipelineParams& params) {
  jclass cls = env->FindClass(kJavaPipelineParamsClass);
  if (cls == nullptr || env->ExceptionCheck()) {
    LOG(ERROR) << kPendingExceptionMessage;
    return nullptr;
  }
  jmethodID constructor = env->GetMethodID(cls, "<init>", "()V");
  if (constructor == nullptr || env->ExceptionCheck()) {
    LOG(ERROR) << kPendingExceptionMessage;
    return nullptr;
  }
  // This runs the Java constructor, which may itself throw, so the exception check is needed
  // besides the null check.
  jobject object = env->NewObject(cls, constructor);
  if (object == nullptr || env->ExceptionCheck()) {
    LOG(ERROR) << kPendingExceptionMessage;
    return nullptr;
  }
  // The result only decides whether the class reference is released here. A non-null object is
  // therefore no proof that every field was set; the caller has to look for a pending exception.
  if (WriteFields(env, object, cls, params)) env->DeleteLocalRef(cls);
  return object;
}

// The tolerance applies to each value alone, so the relation is not transitive: lightStrength
// values 0, 0.0009 and 0.0018 match their neighbours, but the first and last differ.
bool LutParamsEqual(const PipelineParams& a, const PipelineParams& b) {
  if (!ApproximatelyEqual(a.lightStrength, b.lightStrength)) return false;
  if (!ApproximatelyEqual(a.colorStrength, b.colorStrength)) return false;
  for (int row = 0; row < kPipelineParamsExtraFloatFieldCount; ++row) {
    if (!ApproximatelyEqual(*ExtraFloatField(&a, row), *ExtraFloatField(&b, row))) return false;
  }
  return true;
}

// With target 1, 0.995 is about 0.005 away and becomes 1, while 0.5 stays. A NaN fails the
// comparison and is returned unchanged.
float SnapTo(float value, float target) { return fabsf(value - target) < 0.01f ? target : value; }

}  // namespace orrimo_editing_mobile
