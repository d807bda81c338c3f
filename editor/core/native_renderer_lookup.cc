/*
 * Reads and writes the native state kept in fields of a Java renderer object, and holds a bitmap's
 * pixels locked for a scope. The named accessors go through four typed helpers, which resolve the
 * field by name on each call through RendererField, so no field id is cached. Native addresses
 * travel as Java longs; storing or reading one neither creates nor frees what it points to.
 * ScopedBitmapLock stands apart: its constructor checks and locks, its destructor unlocks only
 * what was locked.
 */
#include "editor/core/native_renderer_lookup.h"

#include <stdint.h>

#include "editor/base/logging.h"

namespace orrimo_editing_mobile_jni {
namespace {

// The field |name| of |signature| on the renderer's class; 0 after logging
// "Could not get renderer <name> field id" when it is missing.
jfieldID RendererField(JNIEnv* env, jobject renderer, const char* name, const char* signature) {
  // A null renderer skips GetObjectClass, which must not be given null, and takes the same error
  // path as a missing class.
  jclass cls = renderer != nullptr ? env->GetObjectClass(renderer) : nullptr;
  if (cls == nullptr) {
    LOG(ERROR) << "Could not get renderer object class";
    return nullptr;
  }
  jfieldID field = env->GetFieldID(cls, name, signature);
  // The field id stays usable without this local reference; dropping it keeps repeated lookups
  // within one native call from filling the local reference table.
  env->DeleteLocalRef(cls);
  if (field == nullptr) {
    // A failed GetFieldID leaves a Java exception pending, and most JNI calls are illegal until it
    // is cleared.
    if (env->ExceptionCheck()) env->ExceptionClear();
    LOG(ERROR) << "Could not get renderer " << name << " field id";
  }
  return field;
}

bool GetBoolean(JNIEnv* env, jobject renderer, const char* name, bool* value) {
  jfieldID field = RendererField(env, renderer, name, "Z");
  if (field == nullptr) return false;
  *value = env->GetBooleanField(renderer, field) == JNI_TRUE;
  return true;
}

bool SetBoolean(JNIEnv* env, jobject renderer, const char* name, bool value) {
  jfieldID field = RendererField(env, renderer, name, "Z");
  if (field == nullptr) return false;
  env->SetBooleanField(renderer, field, value ? JNI_TRUE : JNI_FALSE);
  return true;
}

// On false |value| keeps what the caller put there.
bool GetLong(JNIEnv* env, jobject renderer, const char* name, jlong* value) {
  jfieldID field = RendererField(env, renderer, name, "J");
  if (field == nullptr) return false;
  *value = env->GetLongField(renderer, field);
  return true;
}

bool SetLong(JNIEnv* env, jobject renderer, const char* name, jlong value) {
  jfieldID field = RendererField(env, renderer, name, "J");
  if (field == nullptr) return false;
  env->SetLongField(renderer, field, value);
  return true;
}

}  // namespace

const char kNativeRendererClass[] = "com/corvane/android/apps/brevanor/nativebridge/NativeRenderer";

orrimo_editing_mobile::EditProcessor* GetEditProcessor(JNIEnv* env, jobject renderer) {
  jlong handle = 0;
  if (!GetLong(env, renderer, "editProcessorHandle", &handle)) return nullptr;
  // Going through intptr_t narrows the 64-bit jlong to pointer width on 32-bit devices.
  return reinterpret_cast<orrimo_editing_mobile::EditProcessor*>(static_cast<intptr_t>(handle));
}

bool SetEditProcessor(JNIEnv* env, jobject renderer,
                      orrimo_editing_mobile::EditProcessor* processor) {
  return SetLong(env, renderer, "editProcessorHandle",
                 static_cast<jlong>(reinterpret_cast<intptr_t>(processor)));
}

bool GetEditListHandle(JNIEnv* env, jobject renderer, jlong* handle) {
  return GetLong(env, renderer, "editListHandle", handle);
}

bool SetEditListHandle(JNIEnv* env, jobject renderer, jlong handle) {
  return SetLong(env, renderer, "editListHandle", handle);
}

bool GetIsEditListValid(JNIEnv* env, jobject renderer, bool* valid) {
  return GetBoolean(env, renderer, "isEditListValid", valid);
}

bool SetIsEditListValid(JNIEnv* env, jobject renderer, bool valid) {
  return SetBoolean(env, renderer, "isEditListValid", valid);
}

bool GetIsNDEEnabled(JNIEnv* env, jobject renderer, bool* enabled) {
  return GetBoolean(env, renderer, "isNDEEnabled", enabled);
}

bool SetIsNDEEnabled(JNIEnv* env, jobject renderer, bool enabled) {
  return SetBoolean(env, renderer, "isNDEEnabled", enabled);
}

// Keeps |env| and |bitmap| as given, with no global reference, so the object must be destroyed on
// the same thread while the bitmap reference is still valid.
ScopedBitmapLock::ScopedBitmapLock(JNIEnv* env, jobject bitmap) : env_(env), bitmap_(bitmap) {
  if (AndroidBitmap_getInfo(env, bitmap, &info_) != ANDROID_BITMAP_RESULT_SUCCESS) {
    LOG(ERROR) << "ScopedBitmapLock: AndroidBitmap_getInfo failed.";
    return;
  }
  // Checked before locking, so this return leaves nothing to unlock; width() and height() still
  // report the rejected bitmap's size, so callers must test pixels().
  if (info_.format != ANDROID_BITMAP_FORMAT_RGBA_8888) {
    LOG(ERROR) << "ScopedBitmapLock: Wrong bitmap format.";
    return;
  }
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS ||
      pixels == nullptr) {
    LOG(ERROR) << "ScopedBitmapLock: AndroidBitmap_lockPixels failed.";
    return;
  }
  pixels_ = pixels;
}

ScopedBitmapLock::~ScopedBitmapLock() {
  if (pixels_ == nullptr) return;
  if (AndroidBitmap_unlockPixels(env_, bitmap_) != ANDROID_BITMAP_RESULT_SUCCESS) {
    LOG(ERROR) << "ScopedBitmapLock: AndroidBitmap_unlockPixels failed.";
  }
}

}  // namespace orrimo_editing_mobile_jni
