/*
 * Carries the preview's Java calls over to the process-wide GPURenderer and turns its results into
 * jboolean, jint or bitmap values. When the surface is created, the frame style is gathered from
 * the application's resources and stored first, because the shader programs are built with the
 * stored style's flags. Style lookups go through JNI reflection, where a failed step clears its
 * Java exception and leaves the default in place, so one missing resource doesn't stop the others.
 * Loading a picture locks the banner and then the photo, one after the other, and reports success
 * only when both were accepted.
 */
#include "editor/core/gpu_renderer_entries.h"

#include <GLES2/gl2.h>
#include <stdint.h>

#include <memory>

#include "editor/base/logging.h"
#include "editor/core/android_bitmap.h"
#include "editor/core/native_renderer_lookup.h"

namespace orrimo_editing_mobile_jni {
namespace {

using orrimo_editing_mobile::FrameStyle;
using orrimo_editing_mobile::GPURenderer;
using orrimo_editing_mobile::GPURendererSession;

// The dollar sign and slashes are the binary form FindClass needs for a nested class. The fields
// of these two classes hold resource ids, not sizes or colours; Read turns an id into its value.
constexpr char kDimenClass[] = "com/corvane/android/apps/brevanor/fragments/R$dimen";
constexpr char kColorClass[] = "com/corvane/android/apps/brevanor/fragments/R$color";
constexpr char kCropToolbarClass[] =
    "com/corvane/android/apps/brevanor/fragments/CropToolbarFragment";
constexpr char kBuildVersionClass[] = "android/os/Build$VERSION";

// Clears a pending Java exception; true when there was one.
bool ClearException(JNIEnv* env) {
  // JNI forbids most calls while an exception is pending, so this has to run after a lookup or
  // call that can throw and before the next JNI call.
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// The static field |name| of |signature| on |cls|, or null after logging.
jfieldID StaticField(JNIEnv* env, jclass cls, const char* class_name, const char* name,
                     const char* signature) {
  // A null class is accepted, so callers may pass on a failed lookup. GetStaticFieldID throws when
  // the field is absent, which is why the exception is cleared before logging.
  jfieldID field = cls != nullptr ? env->GetStaticFieldID(cls, name, signature) : nullptr;
  if (field == nullptr) {
    ClearException(env);
    LOG(ERROR) << "surfaceCreated: cannot find " << class_name << "." << name;
  }
  return field;
}

// Reads the application's resources through getResources().
class ResourceReader {
 public:
  // The constructor can't report failure. Whatever it fails to find stays null, and Read checks
  // for that before using it.
  ResourceReader(JNIEnv* env, jobject context) : env_(env) {
    jclass context_class = context != nullptr ? env->GetObjectClass(context) : nullptr;
    jmethodID get_resources =
        context_class != nullptr
            ? env->GetMethodID(context_class, "getResources", "()Landroid/content/res/Resources;")
            : nullptr;
    if (get_resources != nullptr) resources_ = env->CallObjectMethod(context, get_resources);
    // ClearException stands first so that it runs even when the result is null. After a throw the
    // returned reference has no meaning, so it is dropped instead of being deleted later.
    if (ClearException(env) || resources_ == nullptr) {
      resources_ = nullptr;
      LOG(ERROR) << "surfaceCreated: cannot get the application's resources";
    }
    if (context_class != nullptr) env->DeleteLocalRef(context_class);
    ClearException(env);
    if (resources_ != nullptr) {
      jclass resources_class = env->GetObjectClass(resources_);
      // Method ids are not references. They stay valid while the class is loaded, and the object
      // held in resources_ keeps it loaded, so the local class reference can go at once.
      get_dimension_ = env->GetMethodID(resources_class, "getDimensionPixelSize", "(I)I");
      ClearException(env);
      get_color_ = env->GetMethodID(resources_class, "getColor", "(I)I");
      ClearException(env);
      env->DeleteLocalRef(resources_class);
    }
    dimen_ = FindClass(kDimenClass);
    color_ = FindClass(kColorClass);
  }

  // The reader owns three local references. They are released through the env they were made with,
  // so the object must stay on its creating thread.
  ~ResourceReader() {
    if (resources_ != nullptr) env_->DeleteLocalRef(resources_);
    if (dimen_ != nullptr) env_->DeleteLocalRef(dimen_);
    if (color_ != nullptr) env_->DeleteLocalRef(color_);
  }

  bool Dimension(const char* name, int32_t* value) {
    return Read(dimen_, kDimenClass, get_dimension_, name, value);
  }
  bool Color(const char* name, int32_t* value) {
    return Read(color_, kColorClass, get_color_, name, value);
  }

 private:
  jclass FindClass(const char* name) {
    jclass cls = env_->FindClass(name);
    if (cls == nullptr) {
      ClearException(env_);
      LOG(ERROR) << "surfaceCreated: cannot find " << name;
    }
    return cls;
  }

  bool Read(jclass ids, const char* class_name, jmethodID getter, const char* name,
            int32_t* value) {
    if (resources_ == nullptr || getter == nullptr || ids == nullptr) return false;
    jfieldID field = StaticField(env_, ids, class_name, name, "I");
    if (field == nullptr) return false;
    // Two steps: the static field gives the resource id, then the getter asks the Resources object
    // for the value behind that id.
    const jint id = env_->GetStaticIntField(ids, field);
    const jint result = env_->CallIntMethod(resources_, getter, id);
    // The result of a call that threw is undefined, so the caller's value is written only after
    // this check and otherwise keeps its default.
    if (ClearException(env_)) {
      LOG(ERROR) << "surfaceCreated: cannot read the resource " << name;
      return false;
    }
    *value = result;
    return true;
  }

  JNIEnv* env_;
  jobject resources_ = nullptr;
  jmethodID get_dimension_ = nullptr;
  jmethodID get_color_ = nullptr;
  jclass dimen_ = nullptr;
  jclass color_ = nullptr;
};

bool StaticBoolean(JNIEnv* env, const char* class_name, const char* name, bool* value) {
  jclass cls = env->FindClass(class_name);
  if (cls == nullptr) {
    ClearException(env);
    LOG(ERROR) << "surfaceCreated: cannot find " << class_name;
    return false;
  }
  jfieldID field = StaticField(env, cls, class_name, name, "Z");
  // The output is written only when the field exists, so the caller's starting value survives a
  // failed lookup.
  if (field != nullptr) *value = env->GetStaticBooleanField(cls, field) == JNI_TRUE;
  env->DeleteLocalRef(cls);
  return field != nullptr;
}

bool StaticInt(JNIEnv* env, const char* class_name, const char* name, int32_t* value) {
  jclass cls = env->FindClass(class_name);
  if (cls == nullptr) {
    ClearException(env);
    LOG(ERROR) << "surfaceCreated: cannot find " << class_name;
    return false;
  }
  jfieldID field = StaticField(env, cls, class_name, name, "I");
  if (field != nullptr) *value = env->GetStaticIntField(cls, field);
  env->DeleteLocalRef(cls);
  return field != nullptr;
}

}  // namespace

FrameStyle ReadFrameStyle(JNIEnv* env, jobject context) {
  FrameStyle style;
  // A negative override leaves the margins of the params in force. The struct's own default of 0
  // would replace all four with 0.
  style.margin_override = -1;
  ResourceReader resources(env, context);

  int32_t color = 0;
  if (resources.Color("vqx_main_background", &color)) {
    // Android packs a colour as alpha, red, green, blue from the top byte down. For example
    // 0x80FF4020 is stored as 255, 64, 32 with alpha 128. The unsigned type keeps the sign bit out
    // of the shifts.
    const uint32_t argb = static_cast<uint32_t>(color);
    style.background_color[0] = static_cast<uint8_t>(argb >> 16);
    style.background_color[1] = static_cast<uint8_t>(argb >> 8);
    style.background_color[2] = static_cast<uint8_t>(argb);
    style.background_color[3] = static_cast<uint8_t>(argb >> 24);
  }
  if (resources.Color("vqx_crop_fixed_aspect_ratio", &color)) {
    const uint32_t argb = static_cast<uint32_t>(color);
    style.fixed_aspect_color[0] = static_cast<uint8_t>(argb >> 16);
    style.fixed_aspect_color[1] = static_cast<uint8_t>(argb >> 8);
    style.fixed_aspect_color[2] = static_cast<uint8_t>(argb);
  }
  // This must be read before the dimensions, since it picks their names. If it can't be read it
  // stays false and the names ending in _old are used.
  StaticBoolean(env, kCropToolbarClass, "IS_ASPECT_RATIO_SUPPORT_ENABLED",
                &style.aspect_ratio_support);
  const bool support = style.aspect_ratio_support;
  resources.Dimension(
      support ? "vqx_crop_rectangle_border_width" : "vqx_crop_rectangle_border_width_old",
      &style.border_width);
  resources.Dimension(
      support ? "vqx_crop_rectangle_corner_size" : "vqx_crop_rectangle_corner_size_old",
      &style.corner_size);
  if (support) resources.Dimension("vqx_crop_frame_corner_width", &style.corner_width);
  resources.Dimension("vqx_crop_rectangle_rule_of_thirds_width", &style.rule_of_thirds_width);
  resources.Dimension("vqx_easter_egg_size", &style.easter_egg_size);
  int32_t sdk = 0;
  // The comparison is made only after a successful read. Otherwise the initial 0 would count as
  // below 16 and switch compatibility mode on.
  if (StaticInt(env, kBuildVersionClass, "SDK_INT", &sdk)) style.compatibility_mode = sdk < 16;
  return style;
}

jint PreviewSurfaceCreated(JNIEnv* env, jobject context) {
  GPURenderer::SetFrameStyle(ReadFrameStyle(env, context));
  if (!GPURenderer::BuildPrograms()) LOG(ERROR) << "surfaceCreated failed.";
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  return max_size;
}

jboolean PreviewSurfaceChanged(GPURendererSession* session, jint width, jint height) {
  if (session == nullptr) {
    LOG(ERROR) << "surfaceChanged: invalid edit processor handle.";
    return JNI_FALSE;
  }
  return GPURenderer::SurfaceChanged(session, width, height) ? JNI_TRUE : JNI_FALSE;
}

jboolean PreviewDrawFrame() { return GPURenderer::DrawFrame() ? JNI_TRUE : JNI_FALSE; }

jboolean PreviewLoadLookupTable() {
  return GPURenderer::SetLookupTableTexture() ? JNI_TRUE : JNI_FALSE;
}

jboolean PreviewLoadPopImageTexture(GPURendererSession* session) {
  if (session == nullptr) {
    LOG(ERROR) << "loadPopImageTexture: invalid edit processor handle.";
    return JNI_FALSE;
  }
  return GPURenderer::SetPopImageTexture(session) ? JNI_TRUE : JNI_FALSE;
}

jboolean PreviewSetGPUInputImage(JNIEnv* env, GPURendererSession* session, jobject image,
                                 jobject banner, jfloat forced_aspect_ratio) {
  if (session == nullptr) {
    LOG(ERROR) << "setGPUInputImage: invalid edit processor handle.";
    return JNI_FALSE;
  }
  // The ratio is stored before either bitmap is looked at, so it takes effect even when both fail
  // to load.
  GPURenderer::SetForcedAspectRatio(forced_aspect_ratio);
  // A failed banner doesn't stop the photo from loading. A false result can therefore mean that
  // one of the two is already in place.
  bool banner_ok = false;
  {
    // The block ends the lock's life before the photo is locked, so the two bitmaps are not held
    // together.
    ScopedBitmapLock lock(env, banner);
    if (lock.pixels() == nullptr) {
      LOG(ERROR) << "setGPUInputImage: nullptr banner data.";
    } else if (!GPURenderer::SetBanner(static_cast<const uint8_t*>(lock.pixels()), lock.width(),
                                       lock.height())) {
      LOG(ERROR) << "setGPUInputImage: SetBanner failed.";
    } else {
      banner_ok = true;
    }
  }
  bool image_ok = false;
  {
    ScopedBitmapLock lock(env, image);
    if (lock.pixels() == nullptr) {
      LOG(ERROR) << "setGPUInputImage: nullptr bitmap data.";
    } else if (!GPURenderer::SetTexture(session, static_cast<const uint8_t*>(lock.pixels()),
                                        lock.width(), lock.height())) {
      LOG(ERROR) << "setGPUInputImage: SetTexture failed.";
    } else {
      image_ok = true;
    }
  }
  return banner_ok && image_ok ? JNI_TRUE : JNI_FALSE;
}

jobject PreviewGetScreenShot(JNIEnv* env) {
  std::unique_ptr<::PixelBytes> shot;
  if (!GPURenderer::GetScreenShot(&shot)) {
    LOG(ERROR) << "GetScreenShot failed.";
    return nullptr;
  }
  // The pixels belong to shot, which lives until this function returns and so outlasts the
  // bitmap's creation.
  return orrimo_editing_mobile_jni_util::CreateAndroidBitmap(env, shot->buffer);
}

void PreviewSetForcedAspectRatio(jfloat ratio) { GPURenderer::SetForcedAspectRatio(ratio); }

void PreviewMarkProcessorInitialized(jboolean initialized) {
  // Only the exact value JNI_TRUE counts as initialized; any other jboolean value is taken as
  // false.
  GPURenderer::SetProcessorInitialized(initialized == JNI_TRUE);
}

}  // namespace orrimo_editing_mobile_jni
