// Test-only JNI library of the GL preview tests: drives the NativeRenderer
// field helpers, ScopedBitmapLock and the preview entries from Java. The GL
// context is an EGL pbuffer made on the calling (test) thread.
#include <GLES2/gl2.h>
#include <jni.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/core/gpu_renderer.h"
#include "editor/core/gpu_renderer_entries.h"
#include "editor/core/native_renderer_lookup.h"
#include "editor/core/testing/egl_pbuffer_context.h"
#include "platform/android/log/log_capture.h"

namespace {

using orrimo_editing_mobile::FrameStyle;
using orrimo_editing_mobile::GPURenderer;
using orrimo_editing_mobile::GPURendererSession;
using orrimo_editing_mobile::PipelineParams;
namespace jni = orrimo_editing_mobile_jni;

std::mutex g_log_mutex;
std::string g_log;

void CollectLog(int prio, const char* tag, const char* text, void*) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += std::to_string(prio) + "/" + tag + ": " + text;
}

std::unique_ptr<orrimo_editing_mobile::testing::EglPbufferContext> g_context;

// A session whose colour-and-light table is the identity and that has no pop
// image.
class IdentitySession : public GPURendererSession {
 public:
  bool GetColorLightLUTs(const PipelineParams&, std::unique_ptr<PixelBytes>* result) override {
    auto table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    if (!table->InitFromDimensions(17, 289, 4, 1, 1)) return false;
    for (int y = 0; y < 289; ++y) {
      for (int x = 0; x < 17; ++x) {
        uint8_t* p = table->buffer.host + (y * 17 + x) * 4;
        const int nodes[3] = {x, y % 17, y / 17};
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(16 * nodes[c], 255));
        p[3] = 255;
      }
    }
    *result = std::move(table);
    return true;
  }
  bool GetPopImage(int, std::unique_ptr<PixelBytes>*) override { return false; }
  int32_t analysis_state() const override { return 0; }
};

jstring NewString(JNIEnv* env, const std::string& s) { return env->NewStringUTF(s.c_str()); }

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_gl_GlNative_captureLog(JNIEnv*, jclass, jboolean on) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.clear();
  android_log_set_sink(on ? CollectLog : nullptr, nullptr);
}

JNIEXPORT jstring JNICALL Java_gl_GlNative_takeLog(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  jstring text = NewString(env, g_log);
  g_log.clear();
  return text;
}

JNIEXPORT jlong JNICALL Java_gl_GlNative_editProcessorOf(JNIEnv* env, jclass, jobject renderer) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(jni::GetEditProcessor(env, renderer)));
}

// Writes the four fields through the setters; false when one could not.
JNIEXPORT jboolean JNICALL Java_gl_GlNative_setFields(JNIEnv* env, jclass, jobject renderer,
                                                      jlong processor, jlong list, jboolean valid,
                                                      jboolean nde) {
  bool ok = jni::SetEditProcessor(
      env, renderer,
      reinterpret_cast<orrimo_editing_mobile::EditProcessor*>(static_cast<intptr_t>(processor)));
  ok = jni::SetEditListHandle(env, renderer, list) && ok;
  ok = jni::SetIsEditListValid(env, renderer, valid) && ok;
  ok = jni::SetIsNDEEnabled(env, renderer, nde) && ok;
  return ok;
}

// "<list> <valid> <nde>" through the getters, "-" for a field not found.
JNIEXPORT jstring JNICALL Java_gl_GlNative_readFields(JNIEnv* env, jclass, jobject renderer) {
  jlong list = 0;
  bool valid = false, nde = false;
  std::string text = jni::GetEditListHandle(env, renderer, &list) ? std::to_string(list) : "-";
  text += jni::GetIsEditListValid(env, renderer, &valid) ? (valid ? " true" : " false") : " -";
  text += jni::GetIsNDEEnabled(env, renderer, &nde) ? (nde ? " true" : " false") : " -";
  return NewString(env, text);
}

// "<width>x<height> locks=<n>" while locked, or "none".
JNIEXPORT jstring JNICALL Java_gl_GlNative_lockBitmap(JNIEnv* env, jclass, jobject bitmap) {
  jni::ScopedBitmapLock lock(env, bitmap);
  if (lock.pixels() == nullptr) return NewString(env, "none");
  jclass cls = env->GetObjectClass(bitmap);
  jint count = env->CallIntMethod(bitmap, env->GetMethodID(cls, "lockCount", "()I"));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    count = -1;
  }
  env->DeleteLocalRef(cls);
  return NewString(env, std::to_string(lock.width()) + "x" + std::to_string(lock.height()) +
                            " locks=" + std::to_string(count));
}

// A fresh renderer on a fresh width x height context, then surfaceCreated.
JNIEXPORT jint JNICALL Java_gl_GlNative_surfaceCreated(JNIEnv* env, jclass, jobject context,
                                                       jint width, jint height) {
  g_context.reset();
  g_context = std::make_unique<orrimo_editing_mobile::testing::EglPbufferContext>(width, height);
  GPURenderer::ResetForTesting();
  return jni::PreviewSurfaceCreated(env, context);
}

JNIEXPORT jint JNICALL Java_gl_GlNative_maxTextureSize(JNIEnv*, jclass) {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

// The stored style: margin override, background RGBA, border width, corner
// size, corner width, rule-of-thirds width, fixed-aspect RGB, aspect-ratio
// support, easter-egg size, compatibility mode.
JNIEXPORT jintArray JNICALL Java_gl_GlNative_frameStyle(JNIEnv* env, jclass) {
  const FrameStyle s = GPURenderer::frame_style();
  const jint values[] = {s.margin_override,       s.background_color[0],   s.background_color[1],
                         s.background_color[2],   s.background_color[3],   s.border_width,
                         s.corner_size,           s.corner_width,          s.rule_of_thirds_width,
                         s.fixed_aspect_color[0], s.fixed_aspect_color[1], s.fixed_aspect_color[2],
                         s.aspect_ratio_support,  s.easter_egg_size,       s.compatibility_mode};
  const jsize n = sizeof(values) / sizeof(values[0]);
  jintArray result = env->NewIntArray(n);
  env->SetIntArrayRegion(result, 0, n, values);
  return result;
}

// The session entries without a session: their answers as "<surfaceChanged>
// <loadPopImageTexture> <setGPUInputImage>".
JNIEXPORT jstring JNICALL Java_gl_GlNative_entriesWithoutSession(JNIEnv* env, jclass, jobject image,
                                                                 jobject banner) {
  std::string text = jni::PreviewSurfaceChanged(nullptr, 8, 8) ? "true" : "false";
  text += jni::PreviewLoadPopImageTexture(nullptr) ? " true" : " false";
  text += jni::PreviewSetGPUInputImage(env, nullptr, image, banner, 0.0f) ? " true" : " false";
  return NewString(env, text);
}

// surfaceChanged, setGPUInputImage, drawFrame with a neutral session (identity
// looks loaded), then getScreenShot. Null when a step fails.
JNIEXPORT jobject JNICALL Java_gl_GlNative_drawAndShoot(JNIEnv* env, jclass, jobject image,
                                                        jobject banner, jint width, jint height) {
  static IdentitySession session;
  std::vector<uint8_t> atlas(15 * 34 * 289 * 4, 255);
  GPURenderer::SetLookupTableImage(15 * 34, 289, 15, std::move(atlas));
  if (!jni::PreviewSurfaceChanged(&session, width, height)) return nullptr;
  if (!jni::PreviewSetGPUInputImage(env, &session, image, banner, 0.0f)) return nullptr;
  if (!jni::PreviewDrawFrame()) return nullptr;
  return jni::PreviewGetScreenShot(env);
}

}  // extern "C"
