// Test-only JNI library of the editor core's JUnit tests: drives the
// PipelineParams crossings from Java and hands back what native code saw.
#include <jni.h>
#include <string.h>

#include <mutex>
#include <string>

#include "editor/core/pipeline_params.h"
#include "platform/android/log/log_capture.h"

using orrimo_editing_mobile::NewJavaPipelineParams;
using orrimo_editing_mobile::PipelineParams;
using orrimo_editing_mobile::ReadPipelineParams;

namespace {

// Java tests call the exported functions here in two groups that share g_mutex. One group installs
// CollectLog as the log sink, gathers records in g_log and hands them over through takeLog. The
// other converts Java params objects to PipelineParams and back, and flattens records into 48
// doubles for Java to compare. Capturing has to be switched on before the native call whose
// records are wanted, and read() has to run before lastRead(), which otherwise describes a
// default-constructed record.
std::mutex g_mutex;
std::string g_log;
PipelineParams g_last_read;

// Appends without a separator: records 4/T with text "a" and 5/T with text "b" give "4/T: a5/T:
// b". It takes g_mutex, which is not recursive, so nothing may log on a thread that already holds
// that mutex.
void CollectLog(int prio, const char* tag, const char* text, void*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log += std::to_string(prio) + "/" + tag + ": " + text;
}

// All 48 fields in record order, booleans as 0 or 1.
void Describe(const PipelineParams& p, jdouble* out) {
  // The position in this list is the contract with Java: index 0 is lightStrength, 13 is look, 47
  // is saturationDeepBlue. The casts are explicit because brace initialization rejects an implicit
  // integer-to-double conversion of a variable.
  const double values[] = {
      p.lightStrength,
      p.colorStrength,
      p.popStrength,
      p.vignetteStrength,
      p.vignetteCenterX,
      p.vignetteCenterY,
      p.applyCrop ? 1.0 : 0.0,
      p.rotateAngle,
      p.straightenAngle,
      p.cropLeft,
      p.cropTop,
      p.cropRight,
      p.cropBottom,
      static_cast<double>(p.look),
      p.lookIntensity,
      p.zoomScale,
      p.zoomCenterX,
      p.zoomCenterY,
      p.ruleOfThirdsOpacity,
      static_cast<double>(p.ruleOfThirdsCount),
      p.bannerOpacity,
      p.cropAngle,
      p.easterEggShow ? 1.0 : 0.0,
      p.easterEggX,
      p.easterEggY,
      p.easterEggAngle,
      static_cast<double>(p.easterEggFrame),
      p.hasStraightenCrop ? 1.0 : 0.0,
      p.straightenCropLeft,
      p.straightenCropTop,
      p.straightenCropRight,
      p.straightenCropBottom,
      p.marginLeft,
      p.marginTop,
      p.marginRight,
      p.marginBottom,
      p.exposure,
      p.brightness,
      p.contrast,
      p.highlights,
      p.midtones,
      p.shadows,
      p.blackPoint,
      p.saturation,
      p.temperature,
      p.tint,
      p.saturationSkinTone,
      p.saturationDeepBlue,
  };
  // Callers pass arrays of exactly 48 elements, so a longer list would make the copy below run
  // past them. The check covers the count only; swapped fields still compile.
  static_assert(sizeof(values) / sizeof(values[0]) == 48, "one value per field");
  memcpy(out, values, sizeof(values));
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_editorcore_EditorCoreNative_captureLog(JNIEnv*, jclass, jboolean on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Runs for both values of |on|, so switching capture off also discards records that were not
  // taken yet.
  g_log.clear();
  android_log_set_sink(on ? CollectLog : nullptr, nullptr);
}

JNIEXPORT jstring JNICALL Java_editorcore_EditorCoreNative_takeLog(JNIEnv* env, jclass) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Swapping empties g_log in the same locked step that reads it, so no record is lost or
    // returned twice, and the Java string is built after the mutex is released.
    text.swap(g_log);
  }
  return env->NewStringUTF(text.c_str());
}

// ReadPipelineParams, then NewJavaPipelineParams of the record.
JNIEXPORT jobject JNICALL Java_editorcore_EditorCoreNative_roundTrip(JNIEnv* env, jclass,
                                                                     jobject params) {
  PipelineParams record = ReadPipelineParams(env, params);
  // JNI forbids most calls while an exception is pending, so the second conversion must not start.
  // Java sees the exception instead of the null.
  if (env->ExceptionCheck()) return nullptr;
  return NewJavaPipelineParams(env, record);
}

// ReadPipelineParams only; the record is kept for lastRead(). A pending
// exception reaches Java when this returns.
JNIEXPORT void JNICALL Java_editorcore_EditorCoreNative_read(JNIEnv* env, jclass, jobject params) {
  PipelineParams record = ReadPipelineParams(env, params);
  // Locked only after the conversion, so a record logged by ReadPipelineParams can still enter
  // CollectLog without deadlock.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last_read = record;
}

JNIEXPORT jdoubleArray JNICALL Java_editorcore_EditorCoreNative_lastRead(JNIEnv* env, jclass) {
  jdouble values[48];
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Describe(g_last_read, values);
  }
  jdoubleArray result = env->NewDoubleArray(48);
  // A failed allocation returns null with OutOfMemoryError pending, and the region copy must not
  // run then.
  if (result != nullptr) env->SetDoubleArrayRegion(result, 0, 48, values);
  return result;
}

JNIEXPORT jdoubleArray JNICALL Java_editorcore_EditorCoreNative_defaults(JNIEnv* env, jclass) {
  jdouble values[48];
  Describe(PipelineParams(), values);
  jdoubleArray result = env->NewDoubleArray(48);
  if (result != nullptr) env->SetDoubleArrayRegion(result, 0, 48, values);
  return result;
}

// A default record through Java and back equals the default record byte for byte.
JNIEXPORT jboolean JNICALL Java_editorcore_EditorCoreNative_defaultRecordSurvivesJava(JNIEnv* env,
                                                                                      jclass) {
  const PipelineParams defaults;
  jobject object = NewJavaPipelineParams(env, defaults);
  if (object == nullptr) return JNI_FALSE;
  PipelineParams back = ReadPipelineParams(env, object);
  env->DeleteLocalRef(object);
  // Compares bytes and not values, so a field that left as 0.0 and came back as -0.0 would count
  // as a change.
  return memcmp(&back, &defaults, sizeof(defaults)) == 0 ? JNI_TRUE : JNI_FALSE;
}

// A Look made the way native code makes one, through its constructor signature.
JNIEXPORT jobject JNICALL Java_editorcore_EditorCoreNative_newLook(JNIEnv* env, jclass,
                                                                   jobject bitmap, jstring name,
                                                                   jint color, jint first_id,
                                                                   jint second_id) {
  jclass cls = env->FindClass("com/corvane/android/apps/brevanor/renderer/Look");
  if (cls == nullptr) return nullptr;
  // The III at the end stands for color, first_id and second_id. If the Java constructor's
  // parameters change, the lookup yields null and NoSuchMethodError reaches the test.
  jmethodID constructor =
      env->GetMethodID(cls, "<init>", "(Landroid/graphics/Bitmap;Ljava/lang/String;III)V");
  if (constructor == nullptr) return nullptr;
  return env->NewObject(cls, constructor, bitmap, name, color, first_id, second_id);
}

}  // extern "C"
