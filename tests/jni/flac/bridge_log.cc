// Test-only JNI helper: collects the records written through the log stand-in
// so that JUnit tests can assert on the lines a native library logs.
#include <jni.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/android/log/log_capture.h"

namespace {

// Keeps each log record as its own string in g_lines, guarded by g_mutex, until drain() moves them
// out as a Java String array. start() empties the list before installing the sink, while stop()
// only removes the sink, so earlier lines can still be drained afterwards.
std::mutex g_mutex;
std::vector<std::string> g_lines;

void Collect(int prio, const char* tag, const char* text, void*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back(std::to_string(prio) + "/" + tag + ": " + text);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_pravello_tondrel_BridgeLog_start(JNIEnv*, jclass) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
  }
  android_log_set_sink(Collect, nullptr);
}

JNIEXPORT void JNICALL Java_pravello_tondrel_BridgeLog_stop(JNIEnv*, jclass) {
  android_log_set_sink(nullptr, nullptr);
}

JNIEXPORT jobjectArray JNICALL Java_pravello_tondrel_BridgeLog_drain(JNIEnv* env, jclass) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Takes the whole list at once, so the JNI calls below run without the mutex.
    lines.swap(g_lines);
  }
  jclass string_class = env->FindClass("java/lang/String");
  if (string_class == nullptr) return nullptr;
  jobjectArray result =
      env->NewObjectArray(static_cast<jsize>(lines.size()), string_class, nullptr);
  for (size_t i = 0; result != nullptr && i < lines.size(); ++i) {
    jstring line = env->NewStringUTF(lines[i].c_str());
    if (line == nullptr) return nullptr;
    env->SetObjectArrayElement(result, static_cast<jsize>(i), line);
    // Frees the reference on each pass; otherwise local references would pile up with the number
    // of lines.
    env->DeleteLocalRef(line);
  }
  return result;
}

}  // extern "C"
