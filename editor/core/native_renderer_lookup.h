// What every NativeRenderer entry shares: the native fields of the Java
// object (the session handle, the pending edit list and two flags), the
// lookup of the object's editing session, and a scope lock of a Java bitmap's
// pixels. Every helper logs its failures (tag "native", error severity),
// clears the Java exception a failed lookup leaves, and answers null or false.
#ifndef EDITOR_CORE_NATIVE_RENDERER_LOOKUP_H_
#define EDITOR_CORE_NATIVE_RENDERER_LOOKUP_H_

#include <android/bitmap.h>
#include <jni.h>

namespace orrimo_editing_mobile {
class EditProcessor;
}  // namespace orrimo_editing_mobile

namespace orrimo_editing_mobile_jni {

// The JNI name of the Java class.
extern const char kNativeRendererClass[];

// The session whose address the object's "editProcessorHandle" holds; null
// when it holds 0 or the field cannot be found. The caller then logs its own
// "<entry>: invalid edit processor handle." and returns its failure value.
orrimo_editing_mobile::EditProcessor* GetEditProcessor(JNIEnv* env, jobject renderer);
// Stores |processor|'s address (0 for null) in "editProcessorHandle".
bool SetEditProcessor(JNIEnv* env, jobject renderer,
                      orrimo_editing_mobile::EditProcessor* processor);

// "editListHandle": the address of a parsed EditList not yet handed to the
// session, 0 when there is none.
bool GetEditListHandle(JNIEnv* env, jobject renderer, jlong* handle);
bool SetEditListHandle(JNIEnv* env, jobject renderer, jlong handle);

// "isEditListValid" and "isNDEEnabled".
bool GetIsEditListValid(JNIEnv* env, jobject renderer, bool* valid);
bool SetIsEditListValid(JNIEnv* env, jobject renderer, bool valid);
bool GetIsNDEEnabled(JNIEnv* env, jobject renderer, bool* enabled);
bool SetIsNDEEnabled(JNIEnv* env, jobject renderer, bool enabled);

// Locks the pixels of an RGBA_8888 Java bitmap for its lifetime. Any other
// format, or a failed lock, leaves pixels() null (and nothing to unlock).
class ScopedBitmapLock {
 public:
  ScopedBitmapLock(JNIEnv* env, jobject bitmap);
  ScopedBitmapLock(const ScopedBitmapLock&) = delete;
  ScopedBitmapLock& operator=(const ScopedBitmapLock&) = delete;
  ~ScopedBitmapLock();

  void* pixels() const { return pixels_; }
  int width() const { return static_cast<int>(info_.width); }
  int height() const { return static_cast<int>(info_.height); }

 private:
  JNIEnv* env_;
  jobject bitmap_;
  void* pixels_ = nullptr;
  AndroidBitmapInfo info_ = {};
};

}  // namespace orrimo_editing_mobile_jni

#endif  // EDITOR_CORE_NATIVE_RENDERER_LOOKUP_H_
