// liblog stand-in: each record becomes one line in logcat's brief form,
// "<P>/<tag>: <text>", on standard error.
#include <android/log.h>

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/android/log/log_capture.h"

namespace {

pthread_mutex_t g_sink_mutex = PTHREAD_MUTEX_INITIALIZER;
// Changed and read together with g_sink_context under g_sink_mutex, so a record never reaches one
// sink with another's context.
android_log_sink_fn g_sink = nullptr;
void* g_sink_context = nullptr;

char PriorityLetter(int prio) {
  // Indexed by priority: 0 and 1 both give '?', 6 gives 'E'.
  static const char kLetters[] = "??VDIWEFS";
  if (prio < 0 || prio > ANDROID_LOG_SILENT) return '?';
  return kLetters[prio];
}

}  // namespace

extern "C" void android_log_set_sink(android_log_sink_fn sink, void* context) {
  pthread_mutex_lock(&g_sink_mutex);
  g_sink = sink;
  g_sink_context = context;
  pthread_mutex_unlock(&g_sink_mutex);
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  std::string line;
  line += PriorityLetter(prio);
  line += '/';
  line += tag;
  line += ": ";
  line += text;
  // A text that brings its own newline gets no second one; the sink below still receives the text
  // as passed, without prefix or added newline.
  if (line.empty() || line.back() != '\n') line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);

  pthread_mutex_lock(&g_sink_mutex);
  // Runs with the mutex held, so a sink must not log or call android_log_set_sink itself: it would
  // wait for its own lock.
  if (g_sink != nullptr) g_sink(prio, tag, text, g_sink_context);
  pthread_mutex_unlock(&g_sink_mutex);
  return 1;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  char small[1024];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it works on a copy and leaves ap for the
  // second pass.
  va_copy(copy, ap);
  int needed = vsnprintf(small, sizeof(small), fmt, copy);
  va_end(copy);
  if (needed < 0) return needed;
  // The count excludes the terminator: 1023 characters still fit, 1024 take the heap path.
  if (static_cast<size_t>(needed) < sizeof(small)) return __android_log_write(prio, tag, small);
  std::string large(static_cast<size_t>(needed) + 1, '\0');
  vsnprintf(&large[0], large.size(), fmt, ap);
  large.resize(static_cast<size_t>(needed));
  return __android_log_write(prio, tag, large.c_str());
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return result;
}
