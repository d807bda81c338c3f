/*
 * Builds one line of text, logs it at fatal priority and ends the process.
 */
#include "editor/pipelines/pipeline_check.h"

#include <android/log.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace editor {
namespace pipelines {

void FailCheck(const char* file, int line, const char* condition) {
  const char* slash = strrchr(file, '/');
  std::string text = slash != nullptr ? slash + 1 : file;
  text += ':';
  text += std::to_string(line);
  text += " Check failed: ";
  text += condition;
  text += " \n";
  __android_log_write(ANDROID_LOG_FATAL, "native", text.c_str());
  // Writing a fatal record does not stop the process; this call keeps the [[noreturn]] promise.
  abort();
}

}  // namespace pipelines
}  // namespace editor
