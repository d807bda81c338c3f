// Collects the records logged under the tag "native" (the editor's own
// records) while alive, one string per record with its priority.
#ifndef EDITOR_PIPELINES_TESTING_NATIVE_LOG_CAPTURE_H_
#define EDITOR_PIPELINES_TESTING_NATIVE_LOG_CAPTURE_H_

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/android/log/log_capture.h"

namespace editor {
namespace pipelines {
namespace testing {

class NativeLogCapture {
 public:
  struct Record {
    int priority;
    std::string text;
  };

  NativeLogCapture() { android_log_set_sink(&NativeLogCapture::Sink, this); }
  ~NativeLogCapture() { android_log_set_sink(nullptr, nullptr); }
  NativeLogCapture(const NativeLogCapture&) = delete;
  NativeLogCapture& operator=(const NativeLogCapture&) = delete;

  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  static void Sink(int priority, const char* tag, const char* text, void* context) {
    if (strcmp(tag, "native") != 0) return;
    auto* self = static_cast<NativeLogCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->records_.push_back({priority, text});
  }

  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_NATIVE_LOG_CAPTURE_H_
