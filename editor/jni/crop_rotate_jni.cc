// The crop and rotate entries of NativeRenderer: they work on the params the
// Java side passes and on the preview renderer's sizes, use no editing
// session and return new Java objects; the arguments are never modified.
#include <jni.h>

#include "editor/base/logging.h"
#include "editor/core/crop_geometry.h"
#include "editor/core/crop_gestures.h"
#include "editor/core/gpu_renderer.h"
#include "editor/core/pipeline_params.h"
#include "editor/jni/crop_screen_geometry.h"

using orrimo_editing_mobile::GPURenderer;
using orrimo_editing_mobile::PipelineParams;
namespace screen = orrimo_editing_mobile::crop_screen;

namespace {

const char kCropToolbarClass[] = "com/corvane/android/apps/brevanor/fragments/CropToolbarFragment";

CropRect CropOf(const PipelineParams& p) {
  return {p.cropLeft, p.cropTop, p.cropRight, p.cropBottom};
}

// Writes only the four crop edges. The entries below rely on this when they hand back a copy of
// the params with a new crop.
void SetCrop(const CropRect& c, PipelineParams* p) {
  p->cropLeft = c.left;
  p->cropTop = c.top;
  p->cropRight = c.right;
  p->cropBottom = c.bottom;
}

// The zeros remain when the renderer writes no size, so callers then work with a 0 x 0 picture.
void ImageSize(float* width, float* height) {
  int w = 0, h = 0;
  GPURenderer::GetImageSize(&w, &h);
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
}

// The params of a Java object; a marshalling failure leaves its exception
// pending for the caller, as every params read does.
PipelineParams Read(JNIEnv* env, jobject params) {
  return orrimo_editing_mobile::ReadPipelineParams(env, params);
}

// No Java object may be made while an exception is pending, so this returns null and lets the
// exception reach Java. Entries that do only native maths between Read and this call can therefore
// leave the check to it.
jobject NewParams(JNIEnv* env, const PipelineParams& params) {
  if (env->ExceptionCheck()) return nullptr;
  return orrimo_editing_mobile::NewJavaPipelineParams(env, params);
}

// A failed lookup returns null with its exception still pending, so Java sees the exception and
// not the null.
jobject NewRectF(JNIEnv* env, float left, float top, float right, float bottom) {
  jclass cls = env->FindClass("android/graphics/RectF");
  jmethodID init = cls == nullptr ? nullptr : env->GetMethodID(cls, "<init>", "(FFFF)V");
  if (init == nullptr) return nullptr;
  return env->NewObject(cls, init, left, top, right, bottom);
}

// Fills a RectF that the caller already holds, for the entries that return void. A null |out| is
// only logged; a failed method lookup also leaves its exception pending.
void SetRectF(JNIEnv* env, jobject out, const CropRect& c) {
  jclass cls = out == nullptr ? nullptr : env->GetObjectClass(out);
  jmethodID set = cls == nullptr ? nullptr : env->GetMethodID(cls, "set", "(FFFF)V");
  if (set == nullptr) {
    LOG(ERROR) << "Could not find RectF.set";
    return;
  }
  env->CallVoidMethod(out, set, c.left, c.top, c.right, c.bottom);
}

// Reads the Java flag anew on each call, so a change on the Java side counts from the next move
// on. When the class or the field cannot be found, the feature is taken as off.
bool AspectRatioSupport(JNIEnv* env) {
  jclass cls = env->FindClass(kCropToolbarClass);
  jfieldID field =
      cls == nullptr ? nullptr : env->GetStaticFieldID(cls, "IS_ASPECT_RATIO_SUPPORT_ENABLED", "Z");
  if (field == nullptr) {
    // Cleared so that the move can go on without the flag; left pending, it would make NewParams
    // return null.
    env->ExceptionClear();
    LOG(ERROR) << "Could not read CropToolbarFragment.IS_ASPECT_RATIO_SUPPORT_ENABLED";
    return false;
  }
  return env->GetStaticBooleanField(cls, field) == JNI_TRUE;
}

}  // namespace

// Builds the exported name by which the JVM looks up a native method of NativeRenderer. Renaming
// the Java class, its package or a method without changing this breaks the link at the first call,
// not at build time.
#define NATIVE_RENDERER(type, name) \
  JNIEXPORT type JNICALL Java_com_corvane_android_apps_brevanor_nativebridge_NativeRenderer_##name

extern "C" {

NATIVE_RENDERER(jobject, getImageScreenRect)(JNIEnv* env, jobject, jobject java_params) {
  const PipelineParams p = Read(env, java_params);
  if (env->ExceptionCheck()) return nullptr;
  float x = 0, y = 0, w = 0, h = 0;
  // Whatever a failed call left in the outputs is dropped, so Java gets an empty rectangle at the
  // origin.
  if (!GPURenderer::GetImageScreenRect(p, &x, &y, &w, &h)) x = y = w = h = 0;
  // The renderer gives a corner and a size, RectF wants edges: x = 10 and w = 100 make right =
  // 110.
  return NewRectF(env, x, y, x + w, y + h);
}

NATIVE_RENDERER(jboolean, isCropWidthConstrained)
(JNIEnv* env, jobject, jobject java_params, jfloat left, jfloat top, jfloat right, jfloat bottom) {
  const PipelineParams p = Read(env, java_params);
  // Java does not get to see this value: the pending exception is thrown as soon as the method
  // returns.
  if (env->ExceptionCheck()) return JNI_FALSE;
  return screen::IsCropWidthConstrained(p, left, top, right, bottom) ? JNI_TRUE : JNI_FALSE;
}

NATIVE_RENDERER(jobject, zoomCenterForMove)(JNIEnv* env, jobject, jobject java_params) {
  PipelineParams p = Read(env, java_params);
  float x, y;
  // x and y are set only when ZoomCenterForMove succeeds, so they are read only then; otherwise
  // the params go back with their old centre.
  if (!env->ExceptionCheck() && screen::ZoomCenterForMove(p, &x, &y)) {
    p.zoomCenterX = x;
    p.zoomCenterY = y;
  }
  return NewParams(env, p);
}

NATIVE_RENDERER(jobject, getUserFriendlyCropCoordinates)
(JNIEnv* env, jobject, jobject java_params) {
  const PipelineParams p = Read(env, java_params);
  if (env->ExceptionCheck()) return nullptr;
  float w, h;
  ImageSize(&w, &h);
  // The straighten angle comes before the rotate angle here, but after it in FollowCrop and the
  // Magic functions; mixing them up would still compile.
  const CropRect c =
      GetUserFriendlyCropCoordinates(CropOf(p), p.straightenAngle, p.rotateAngle, w, h);
  return NewRectF(env, c.left, c.top, c.right, c.bottom);
}

// |flag| is a yes or no sent as a float: anything but 0 counts as yes. The new crop goes into
// |out|.
NATIVE_RENDERER(void, changeToDesiredCropRect)
(JNIEnv* env, jobject, jobject out, jfloat rotate_angle, jfloat straighten_angle, jfloat flag,
 jfloat ratio, jfloat left, jfloat top, jfloat right, jfloat bottom) {
  float w, h;
  ImageSize(&w, &h);
  const float aspect = h > 0.0f ? w / h : 0.0f;  // no picture yet: the crop stays
  const CropRect c = ChangeToDesiredCropRect(flag != 0.0f, {left, top, right, bottom}, aspect,
                                             rotate_angle, straighten_angle, ratio);
  SetRectF(env, out, c);
}

// Java sends the ratio and the angle before the two rectangles, while the crop function takes the
// rectangles first. All ten values are floats, so one in the wrong place would still compile.
NATIVE_RENDERER(void, resizeCropRectWithForcedAspectRatio)
(JNIEnv* env, jobject, jobject out, jfloat ratio, jfloat straighten_angle, jfloat previous_left,
 jfloat previous_top, jfloat previous_right, jfloat previous_bottom, jfloat requested_left,
 jfloat requested_top, jfloat requested_right, jfloat requested_bottom) {
  float w, h;
  ImageSize(&w, &h);
  const CropRect c = ResizeCropRectWithForcedAspectRatio(
      w, h, {previous_left, previous_top, previous_right, previous_bottom},
      {requested_left, requested_top, requested_right, requested_bottom}, ratio, 0.0f,
      straighten_angle);
  SetRectF(env, out, c);
}

// Refits the crop from the params' straighten angle to |new_straighten_angle|. Only the crop
// changes in the returned params; straightenAngle keeps its old value, so storing the new one is
// left to the caller.
NATIVE_RENDERER(jobject, followCrop)
(JNIEnv* env, jobject, jobject java_params, jfloat new_straighten_angle) {
  PipelineParams p = Read(env, java_params);
  float w, h;
  ImageSize(&w, &h);
  CropRect c = CropOf(p);
  FollowCrop(w, h, &c, p.rotateAngle, p.straightenAngle, new_straighten_angle);
  SetCrop(c, &p);
  return NewParams(env, p);
}

// The picture size comes from the caller here, not from the renderer. |java_previous| gives only
// its straighten angle; all else in the result starts from |java_current|.
NATIVE_RENDERER(jobject, fitAndRotateRect)
(JNIEnv* env, jobject, jobject java_previous, jobject java_current, jfloat width, jfloat height) {
  const PipelineParams previous = Read(env, java_previous);
  // The second Read makes JNI calls, which are not allowed while the first one's exception is
  // pending.
  if (env->ExceptionCheck()) return nullptr;
  PipelineParams current = Read(env, java_current);
  SetCrop(FitAndRotateRect(CropOf(current), width, height, previous.straightenAngle,
                           current.straightenAngle),
          &current);
  return NewParams(env, current);
}

NATIVE_RENDERER(jobject, magicMove)
(JNIEnv* env, jobject, jobject java_params, jint edge_mask, jboolean snap, jfloat bounds_scale,
 jfloat forced_ratio, jfloat left, jfloat top, jfloat right, jfloat bottom) {
  PipelineParams p = Read(env, java_params);
  // This check cannot be left to NewParams: AspectRatioSupport makes JNI calls, and its
  // ExceptionClear could wipe out the exception of the failed read.
  if (env->ExceptionCheck()) return nullptr;
  const bool aspect_ratio_support = AspectRatioSupport(env);
  float w, h;
  ImageSize(&w, &h);
  // The requested crop comes in separately while the params still hold their own; MagicMove gets
  // both and changes |c| in place.
  CropRect c = {left, top, right, bottom};
  MagicMove(w, h, edge_mask, snap == JNI_TRUE, aspect_ratio_support, &c, p.rotateAngle,
            p.straightenAngle, p.zoomScale, bounds_scale, forced_ratio, CropOf(p));
  SetCrop(c, &p);
  return NewParams(env, p);
}

// Takes the requested crop as magicMove does but reads no Java flag, so NewParams alone can deal
// with a failed read.
NATIVE_RENDERER(jobject, magicPinch)
(JNIEnv* env, jobject, jobject java_params, jfloat bounds_scale, jfloat left, jfloat top,
 jfloat right, jfloat bottom) {
  PipelineParams p = Read(env, java_params);
  float w, h;
  ImageSize(&w, &h);
  CropRect c = {left, top, right, bottom};
  MagicPinch(w, h, &c, p.rotateAngle, p.straightenAngle, bounds_scale, CropOf(p));
  SetCrop(c, &p);
  return NewParams(env, p);
}

NATIVE_RENDERER(jobject, magicStraighten)
(JNIEnv* env, jobject, jobject java_params, jfloat angle_change, jfloat forced_ratio) {
  PipelineParams p = Read(env, java_params);
  float w, h;
  ImageSize(&w, &h);
  CropRect c = CropOf(p);
  // The params already hold the angle after the change, so the one before it is found by
  // subtraction: 0.3 with a change of 0.1 means going from 0.2 to 0.3.
  MagicStraighten(w, h, &c, p.rotateAngle, p.straightenAngle - angle_change, p.straightenAngle,
                  forced_ratio);
  SetCrop(c, &p);
  return NewParams(env, p);
}

NATIVE_RENDERER(jobject, computeEndPipelineParamsForResetRotateAnimation)
(JNIEnv* env, jobject, jobject java_start, jboolean clockwise, jobject java_end,
 jfloat target_angle) {
  const PipelineParams start = Read(env, java_start);
  if (env->ExceptionCheck()) return nullptr;
  PipelineParams end = Read(env, java_end);
  if (env->ExceptionCheck()) return nullptr;
  // |end| stays as read when |target_angle| equals the start's rotate angle; otherwise the start's
  // params replace it before the crop is turned and the zoom fitted.
  screen::ComputeEndPipelineParamsForResetRotateAnimation(start, clockwise == JNI_TRUE, &end,
                                                          target_angle);
  return NewParams(env, end);
}

// The result is the pair that computeRotationAnimationPipelineParams takes as |java_factors|.
// Equal rotate angles give {1, 1}, and a screen rectangle that cannot be had gives {0, 0}.
NATIVE_RENDERER(jfloatArray, computeSmoothFactorForResetRotateAnimation)
(JNIEnv* env, jobject, jobject java_start, jobject java_end) {
  const PipelineParams start = Read(env, java_start);
  if (env->ExceptionCheck()) return nullptr;
  const PipelineParams end = Read(env, java_end);
  if (env->ExceptionCheck()) return nullptr;
  float factors[2] = {0.0f, 0.0f};
  if (!screen::ComputeSmoothFactorForResetRotateAnimation(start, end, &factors[0], &factors[1])) {
    factors[0] = factors[1] = 0.0f;
  }
  jfloatArray result = env->NewFloatArray(2);
  if (result == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  env->SetFloatArrayRegion(result, 0, 2, factors);
  return result;
}

NATIVE_RENDERER(jobject, computeRotationAnimationPipelineParams)
(JNIEnv* env, jobject, jobject java_first, jobject java_second, jfloatArray java_factors,
 jobject java_base, jfloat progress) {
  // The copy below fills exactly two floats, so any other length is refused first, with null and
  // no exception.
  if (java_factors == nullptr || env->GetArrayLength(java_factors) != 2) return nullptr;
  float factors[2];
  env->GetFloatArrayRegion(java_factors, 0, 2, factors);
  const PipelineParams first = Read(env, java_first);
  if (env->ExceptionCheck()) return nullptr;
  const PipelineParams second = Read(env, java_second);
  if (env->ExceptionCheck()) return nullptr;
  // The base supplies what the animation does not set, such as the zoom centre; the crop, the zoom
  // scale and the straighten, rotate and crop angles are overwritten.
  PipelineParams result = Read(env, java_base);
  if (env->ExceptionCheck()) return nullptr;
  screen::ComputeRotationAnimationPipelineParams(first, second, &result, progress, factors[0],
                                                 factors[1]);
  return NewParams(env, result);
}

}  // extern "C"
