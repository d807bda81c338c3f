// Test-only JNI library of the editor's end-to-end tests: collects the log
// records of the native side for the Java test to read, and makes the GL
// context the preview entries draw into.
#include <dlfcn.h>
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>

#include "editor/core/testing/egl_pbuffer_context.h"

#include "platform/android/log/log_capture.h"

namespace {

std::mutex g_log_mutex;
std::string g_log;
std::unique_ptr<orrimo_editing_mobile::testing::EglPbufferContext> g_context;

void CollectLog(int prio, const char* tag, const char* text, void*) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += std::to_string(prio) + "/" + tag + ": " + text;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_editor_EditorLog_capture(JNIEnv*, jclass, jboolean on) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.clear();
  android_log_set_sink(on ? CollectLog : nullptr, nullptr);
}

JNIEXPORT jstring JNICALL Java_editor_EditorLog_take(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  jstring text = env->NewStringUTF(g_log.c_str());
  g_log.clear();
  return text;
}

// A fresh width x height GL context, current on the calling thread.
JNIEXPORT void JNICALL Java_editor_EditorLog_makeGlContext(JNIEnv*, jclass, jint width,
                                                           jint height) {
  g_context.reset();
  g_context = std::make_unique<orrimo_editing_mobile::testing::EglPbufferContext>(width, height);
}

// The editor library's initializeEditList entry, looked up in the loaded
// library, called on an object of any class.
JNIEXPORT jobject JNICALL Java_editor_EditorLog_initializeEditListOn(JNIEnv* env, jclass,
                                                                     jobject target,
                                                                     jbyteArray bytes,
                                                                     jboolean nde) {
  using Entry = jobject (*)(JNIEnv*, jobject, jbyteArray, jboolean);
  void* library = dlopen("libeditor_native.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  auto entry = reinterpret_cast<Entry>(dlsym(
      library,
      "Java_com_corvane_android_apps_brevanor_nativebridge_NativeRenderer_initializeEditList"));
  jobject result = entry == nullptr ? nullptr : entry(env, target, bytes, nde);
  dlclose(library);
  return result;
}

}  // extern "C"
