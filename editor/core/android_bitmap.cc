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
    if (ref != nullptr && env_->GetObjectRefType(ref) == JNILocalRefType) refs_.push_back(ref);
    return ref;
  }

 private:
  JNIEnv* env_;
  std::vector<jobject> refs_;
};

// Clears a pending Java exception; always null, for the failure paths.
jobject ClearPendingException(JNIEnv* env, ScopedLocalRefs* refs) {
  if (refs->Add(env->ExceptionOccurred()) != nullptr) env->ExceptionClear();
  return nullptr;
}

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
  buffer.host = static_cast<uint8_t*>(pixels);
  buffer.elem_size = 1;
  buffer.extent[0] = static_cast<int32_t>(info.width);
  buffer.extent[1] = static_cast<int32_t>(info.height);
  buffer.extent[2] = channels;
  env_ = env;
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

  jclass config_class = refs.Add(env->FindClass("android/graphics/Bitmap$Config"));
  if (config_class == nullptr) return ClearPendingException(env, &refs);
  jmethodID value_of = env->GetStaticMethodID(
      config_class, "valueOf", "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;");
  if (value_of == nullptr) return ClearPendingException(env, &refs);
  jstring config_name = refs.Add(env->NewStringUTF("ARGB_8888"));
  if (config_name == nullptr) return ClearPendingException(env, &refs);
  jobject config = refs.Add(env->CallStaticObjectMethod(config_class, value_of, config_name));
  if (config == nullptr) return ClearPendingException(env, &refs);

  jclass bitmap_class = refs.Add(env->FindClass("android/graphics/Bitmap"));
  if (bitmap_class == nullptr) return ClearPendingException(env, &refs);
  jmethodID create_bitmap =
      env->GetStaticMethodID(bitmap_class, "createBitmap",
                             "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
  if (create_bitmap == nullptr) return ClearPendingException(env, &refs);
  jobject bitmap = env->CallStaticObjectMethod(bitmap_class, create_bitmap, source.extent[0],
                                               source.extent[1], config);
  if (bitmap == nullptr) return ClearPendingException(env, &refs);

  // Pixels that cannot be reached are not written, and no half-made bitmap is
  // handed out.
  AndroidBitmapInfo info;
  void* pixels = nullptr;
  if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS ||
      info.format != ANDROID_BITMAP_FORMAT_RGBA_8888 ||
      AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) {
    env->DeleteLocalRef(bitmap);
    return ClearPendingException(env, &refs);
  }

  buffer_t view;
  memset(&view, 0, sizeof(view));
  view.host = static_cast<uint8_t*>(pixels);
  view.extent[0] = static_cast<int32_t>(info.width);
  view.extent[1] = static_cast<int32_t>(info.height);
  view.extent[2] = 4;
  view.stride[0] = 4;
  view.stride[1] = static_cast<int32_t>(info.stride);
  view.stride[2] = 1;
  view.elem_size = 1;
  CopyBufferContents(&source, &view);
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
