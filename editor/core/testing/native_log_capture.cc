/*
 * Installs a static callback as the log sink while the object lives and turns each "native" record
 * into one string that tests can query. The callback finds its object through the context pointer
 * given at registration. It appends under the same mutex the queries take, so a record may arrive
 * on one thread while a test reads on another.
 */
#include "editor/core/testing/native_log_capture.h"

#include <string.h>

#include "platform/android/log/log_capture.h"

namespace orrimo_editing_mobile {
namespace testing {

NativeLogCapture::NativeLogCapture() { android_log_set_sink(&NativeLogCapture::Sink, this); }

NativeLogCapture::~NativeLogCapture() { android_log_set_sink(nullptr, nullptr); }

void NativeLogCapture::Sink(int prio, const char* tag, const char* text, void* context) {
  if (strcmp(tag, "native") != 0) return;
  auto* self = static_cast<NativeLogCapture*>(context);
  std::string line(text);
  // Records start with "<file>:<line> "; keep the text after it.
  size_t space = line.find(' ');
  // "a.cc:12 took 3 s" has a colon before its first space and becomes "took 3 s"; text without one
  // stays whole.
  if (space != std::string::npos && line.rfind(':', space) != std::string::npos) {
    line.erase(0, space + 1);
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(std::to_string(prio) + "/" + line);
}

std::vector<std::string> NativeLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool NativeLogCapture::Contains(const std::string& part) const { return Count(part) > 0; }

int NativeLogCapture::Count(const std::string& part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const std::string& line : lines_) count += line.find(part) != std::string::npos;
  return count;
}

void NativeLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace testing
}  // namespace orrimo_editing_mobile
