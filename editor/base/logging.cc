/*
 * Gathers a record's text in a stream from construction on and writes it out when the record ends,
 * to the Android log first and then to standard error, so that a fatal record is out before
 * abort() runs.
 */
#include "editor/base/logging.h"

#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// The characters after the last '/', or the whole path when it holds none.
const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

}  // namespace

LogMessage::LogMessage(const char* file, int32_t line, const char* tag, int32_t severity)
    : tag_(tag), severity_(severity), line_(line) {
  stream_ << BaseName(file) << ":" << line_ << " ";
}

LogMessage::~LogMessage() {
  Flush();
  if (severity_ == log_severity::FATAL) abort();
}

void LogMessage::Flush() {
  std::string text = stream_.str();
  text += "\n";
  // Clamping comes before the shift: severity -9 becomes -2 and gives priority 2 (verbose), while
  // 7 becomes 3 and gives priority 7 (fatal).
  int priority = std::clamp(severity_, -2, 3) + 4;
  __android_log_write(priority, tag_, text.c_str());

  std::string line = tag_;
  line += " : ";
  line += text;
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);

  if (severity_ == log_severity::FATAL) {
    __android_log_write(ANDROID_LOG_FATAL, tag_, "terminating.\n");
  }
}

FatalLogMessage::FatalLogMessage(const char* file, int32_t line, const char* tag)
    : LogMessage(file, line, tag, log_severity::FATAL) {}

FatalLogMessage::~FatalLogMessage() {
  Flush();
  abort();
}
