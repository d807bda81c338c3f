// Test-only JNI library of the editor's end-to-end tests: collects the log
// records of the native side for the Java test to read, and makes the GL
// context the preview entries draw into.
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

}  // extern "C"
