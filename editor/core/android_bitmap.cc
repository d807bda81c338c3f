/*
 * Moves pixels between Java bitmaps and buffer_t images through JNI and the Android bitmap API.
 * The view class locks an existing bitmap and exposes its memory without copying, holding the lock
 * until its destructor runs. CreateAndroidBitmap goes the other way: it builds a bitmap through
 * Java calls, locks it, copies the source in and unlocks it. After each Java call that can throw,
 * pending exceptions are cleared before further JNI work.
 */
#include "editor/core/android_bitmap.h"

#include <android/bitmap.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <vector>

#include "editor/base/logging.h"
#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_mobile_jni_util {

namespace {

// Local references of one call, released in the order they were added.
class ScopedLocalRefs {
 public:
  explicit ScopedLocalRefs(JNIEnv* env) : env_(env) {}
  ScopedLocalRefs(const ScopedLocalRefs&) = delete;
  ScopedLocalRefs& operator=(const ScopedLocalRefs&) = delete;
  ~ScopedLocalRefs() {
    for (jobject ref : refs_) env_->DeleteLocalRef(ref);
  }

  // Keeps |ref| when it is a local reference; returns it.
  template <typename T>
  T Add(T ref) {
    // DeleteLocalRef may be given local references only, so null and other kinds pass through
    // without being recorded.
    if (ref != nullptr && env_->GetObjectRefType(ref) == JNILocalRefType) refs_.push_back(ref);
    return ref;
  }

 private:
  JNIEnv* env_;
  std::vector<jobject> refs_;
};

// Clears a pending Java exception; true when there was one.
bool ClearPendingException(JNIEnv* env) {
  // Few JNI calls are allowed while an exception is pending. ExceptionOccurred itself returns a
  // local reference, which has to be deleted as well.
  jthrowable exception = env->ExceptionOccurred();
  if (exception == nullptr) return false;
  env->ExceptionClear();
  env->DeleteLocalRef(exception);
  return true;
}

// Keeps the reference that a JNI call made; false when the call failed (its
// exception is cleared).
template <typename T>
bool Made(JNIEnv* env, ScopedLocalRefs* refs, T ref) {
  // The exception is cleared before Add, because Add calls GetObjectRefType, which must not run
  // with one pending.
  const bool thrown = ClearPendingException(env);
  refs->Add(ref);
  return !thrown && ref != nullptr;
}

bool Found(JNIEnv* env, jmethodID method) { return !ClearPendingException(env) && method; }

}  // namespace

PixelBytesAndroidBitmap::PixelBytesAndroidBitmap(JNIEnv* env, jobject bitmap) {
  memset(&buffer, 0, sizeof(buffer));
  AndroidBitmapInfo info;
  if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return;

  int32_t channels = 0;
  switch (info.format) {
    case ANDROID_BITMAP_FORMAT_RGBA_8888:
      channels = 4;
      break;
    case ANDROID_BITMAP_FORMAT_A_8:
      channels = 1;
      break;
    default:
      LOG(ERROR) << "Unsupported image format.";
      return;
  }
  const uint64_t row_bytes = uint64_t{info.width} * channels;
  // Padded rows are refused: an RGBA bitmap 100 wide must have a stride of 400. The limits also
  // keep the casts to int32_t below from overflowing.
  if (info.stride != row_bytes || row_bytes > std::numeric_limits<int32_t>::max() ||
      info.height > std::numeric_limits<int32_t>::max()) {
    LOG(ERROR) << "Unsupported image layout.";
    return;
  }

  buffer.stride[0] = channels;
  buffer.stride[1] = static_cast<int32_t>(row_bytes);
  buffer.stride[2] = 1;
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) {
    pixels = nullptr;
  }
  // The destructor reads host to decide whether to unlock, so users of the view must not change
  // it. After a failed lock it is null while the extents are still set.
  buffer.host = static_cast<uint8_t*>(pixels);
  buffer.elem_size = 1;
  buffer.extent[0] = static_cast<int32_t>(info.width);
  buffer.extent[1] = static_cast<int32_t>(info.height);
  buffer.extent[2] = channels;
  env_ = env;
  // The view's own global reference keeps the bitmap reachable for the unlock, whatever happens to
  // the caller's reference.
  bitmap_ = env->NewGlobalRef(bitmap);
}

PixelBytesAndroidBitmap::~PixelBytesAndroidBitmap() {
  if (bitmap_ == nullptr) return;
  // Only a lock that succeeded is undone.
  if (buffer.host != nullptr) AndroidBitmap_unlockPixels(env_, bitmap_);
  env_->DeleteGlobalRef(bitmap_);
}

jobject CreateAndroidBitmap(JNIEnv* env, const buffer_t& source) {
  if (source.host == nullptr || source.elem_size != 1) return nullptr;
  ScopedLocalRefs refs(env);

  jclass config_class = env->FindClass("android/graphics/Bitmap$Config");
  if (!Made(env, &refs, config_class)) return nullptr;
  jmethodID value_of = env->GetStaticMethodID(
      config_class, "valueOf", "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;");
  if (!Found(env, value_of)) return nullptr;
  jstring config_name = env->NewStringUTF("ARGB_8888");
  if (!Made(env, &refs, config_name)) return nullptr;
  jobject config = env->CallStaticObjectMethod(config_class, value_of, config_name);
  if (!Made(env, &refs, config)) return nullptr;

  jclass bitmap_class = env->FindClass("android/graphics/Bitmap");
  if (!Made(env, &refs, bitmap_class)) return nullptr;
  jmethodID create_bitmap =
      env->GetStaticMethodID(bitmap_class, "createBitmap",
                             "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
  if (!Found(env, create_bitmap)) return nullptr;
  // The new bitmap is not added to refs, since it is returned to the caller; each failure path
  // below deletes it by hand.
  jobject bitmap = env->CallStaticObjectMethod(bitmap_class, create_bitmap, source.extent[0],
                                               source.extent[1], config);
  // A failed createBitmap (out of memory, a bad size) leaves no exception behind.
  if (ClearPendingException(env) || bitmap == nullptr) {
    if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
    return nullptr;
  }

  // Pixels that cannot be reached are not written, and no half-made bitmap is
  // handed out.
  AndroidBitmapInfo info;
  void* pixels = nullptr;
  // Locking comes last, so when any of these tests fails there is no lock to undo.
  if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS ||
      info.format != ANDROID_BITMAP_FORMAT_RGBA_8888 ||
      AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) {
    ClearPendingException(env);
    env->DeleteLocalRef(bitmap);
    return nullptr;
  }

  buffer_t view;
  memset(&view, 0, sizeof(view));
  view.host = static_cast<uint8_t*>(pixels);
  view.extent[0] = static_cast<int32_t>(info.width);
  view.extent[1] = static_cast<int32_t>(info.height);
  view.extent[2] = 4;
  view.stride[0] = 4;
  // The row step comes from the bitmap itself, so padded rows work here, unlike in the view class.
  view.stride[1] = static_cast<int32_t>(info.stride);
  view.stride[2] = 1;
  view.elem_size = 1;
  CopyBufferContents(&source, &view);
  // Three channels supply no alpha, so byte 3 of each pixel is filled in; for x = 2 that is row
  // byte 11.
  if (source.extent[2] == 3) {
    for (int32_t y = 0; y < view.extent[1]; ++y) {
      uint8_t* row = view.host + int64_t{y} * view.stride[1];
      for (int32_t x = 0; x < view.extent[0]; ++x) row[4 * x + 3] = 255;
    }
  }
  AndroidBitmap_unlockPixels(env, bitmap);
  return bitmap;
}

}  // namespace orrimo_editing_mobile_jni_util
