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

// The editor library's NativeRenderer entry |name|, looked up in the loaded
// library (which the JVM keeps loaded); null when it is missing.
template <typename Entry>
Entry EntryOf(const char* name) {
  void* library = dlopen("libeditor_native.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  const std::string symbol =
      std::string("Java_com_corvane_android_apps_brevanor_nativebridge_NativeRenderer_") + name;
  void* entry = dlsym(library, symbol.c_str());
  dlclose(library);
  return reinterpret_cast<Entry>(entry);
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

// The entries below call the editor's entry of the same name on |target|, an
// object of any class.

JNIEXPORT jobject JNICALL Java_editor_EditorLog_initializeEditListOn(JNIEnv* env, jclass,
                                                                     jobject target,
                                                                     jbyteArray bytes,
                                                                     jboolean nde) {
  auto entry = EntryOf<jobject (*)(JNIEnv*, jobject, jbyteArray, jboolean)>("initializeEditList");
  return entry == nullptr ? nullptr : entry(env, target, bytes, nde);
}

JNIEXPORT void JNICALL Java_editor_EditorLog_allocateOn(JNIEnv* env, jclass, jobject target) {
  auto entry = EntryOf<void (*)(JNIEnv*, jobject)>("allocate");
  if (entry != nullptr) entry(env, target);
}

JNIEXPORT void JNICALL Java_editor_EditorLog_disposeOn(JNIEnv* env, jclass, jobject target) {
  auto entry = EntryOf<void (*)(JNIEnv*, jobject)>("dispose");
  if (entry != nullptr) entry(env, target);
}

}  // extern "C"
