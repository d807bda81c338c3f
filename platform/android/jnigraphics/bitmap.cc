// libjnigraphics stand-in. A Java android.graphics.Bitmap stand-in keeps its
// size, row length, configuration and a direct byte buffer of pixels in
// fields; these calls read them through JNI. Locks are counted in the bitmap
// under its monitor, which its Java methods synchronise on as well.
#include <android/bitmap.h>

namespace {

// The JNI ids of the stand-in's fields, looked up for one call.
struct BitmapFields {
  jfieldID width;
  jfieldID height;
  jfieldID row_bytes;
  jfieldID config;
  jfieldID pixels;
  jfieldID lock_count;
};

// Deletes a local reference at the end of a scope.
class LocalRef {
 public:
  LocalRef(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  jobject get() const { return ref_; }

 private:
  JNIEnv* env_;
  jobject ref_;
};

// Checks that |jbitmap| is a Bitmap and finds its fields. On failure returns
// the result code; a JNI exception stays pending.
int FindFields(JNIEnv* env, jobject jbitmap, BitmapFields* fields) {
  if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  LocalRef bitmap_class(env, env->FindClass("android/graphics/Bitmap"));
  if (bitmap_class.get() == nullptr) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  jclass cls = static_cast<jclass>(bitmap_class.get());
  if (!env->IsInstanceOf(jbitmap, cls)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  struct Field {
    jfieldID BitmapFields::*id;
    const char* name;
    const char* signature;
  };
  static const Field kFields[] = {
      {&BitmapFields::width, "mWidth", "I"},
      {&BitmapFields::height, "mHeight", "I"},
      {&BitmapFields::row_bytes, "mRowBytes", "I"},
      {&BitmapFields::config, "mConfig", "Landroid/graphics/Bitmap$Config;"},
      {&BitmapFields::pixels, "mPixels", "Ljava/nio/ByteBuffer;"},
      {&BitmapFields::lock_count, "mLockCount", "I"},
  };
  for (const Field& field : kFields) {
    fields->*field.id = env->GetFieldID(cls, field.name, field.signature);
    if (fields->*field.id == nullptr) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  }
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int ReadFormat(JNIEnv* env, jobject jbitmap, const BitmapFields& fields, int32_t* format) {
  LocalRef config(env, env->GetObjectField(jbitmap, fields.config));
  if (config.get() == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  LocalRef config_class(env, env->GetObjectClass(config.get()));
  jfieldID native_format =
      env->GetFieldID(static_cast<jclass>(config_class.get()), "nativeFormat", "I");
  if (native_format == nullptr) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  *format = env->GetIntField(config.get(), native_format);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

// Holds the bitmap's monitor for a scope.
class Monitor {
 public:
  Monitor(JNIEnv* env, jobject object) : env_(env), object_(object) {
    entered_ = env_->MonitorEnter(object_) == JNI_OK;
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  ~Monitor() {
    if (entered_) env_->MonitorExit(object_);
  }
  bool entered() const { return entered_; }

 private:
  JNIEnv* env_;
  jobject object_;
  bool entered_;
};

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info) {
  if (info == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  BitmapFields fields;
  int result = FindFields(env, jbitmap, &fields);
  if (result != ANDROID_BITMAP_RESULT_SUCCESS) return result;
  int32_t format = ANDROID_BITMAP_FORMAT_NONE;
  result = ReadFormat(env, jbitmap, fields, &format);
  if (result != ANDROID_BITMAP_RESULT_SUCCESS) return result;
  info->width = static_cast<uint32_t>(env->GetIntField(jbitmap, fields.width));
  info->height = static_cast<uint32_t>(env->GetIntField(jbitmap, fields.height));
  info->stride = static_cast<uint32_t>(env->GetIntField(jbitmap, fields.row_bytes));
  info->format = format;
  info->flags = ANDROID_BITMAP_FLAGS_ALPHA_PREMUL;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addrPtr) {
  BitmapFields fields;
  int result = FindFields(env, jbitmap, &fields);
  if (result != ANDROID_BITMAP_RESULT_SUCCESS) return result;
  Monitor monitor(env, jbitmap);
  if (!monitor.entered()) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  // A recycled bitmap has no pixels left to lock.
  LocalRef pixels(env, env->GetObjectField(jbitmap, fields.pixels));
  void* address = pixels.get() ? env->GetDirectBufferAddress(pixels.get()) : nullptr;
  if (address == nullptr) return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  env->SetIntField(jbitmap, fields.lock_count, env->GetIntField(jbitmap, fields.lock_count) + 1);
  if (addrPtr != nullptr) *addrPtr = address;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap) {
  BitmapFields fields;
  int result = FindFields(env, jbitmap, &fields);
  if (result != ANDROID_BITMAP_RESULT_SUCCESS) return result;
  Monitor monitor(env, jbitmap);
  if (!monitor.entered()) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  jint count = env->GetIntField(jbitmap, fields.lock_count);
  if (count <= 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  env->SetIntField(jbitmap, fields.lock_count, count - 1);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
