// Test helper: collects the text of every record logged with the tag
// "native" while alive, one line per record.
#ifndef EDITOR_CORE_TESTING_NATIVE_LOG_CAPTURE_H_
#define EDITOR_CORE_TESTING_NATIVE_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

namespace orrimo_editing_mobile {
namespace testing {

class NativeLogCapture {
 public:
  NativeLogCapture();
  ~NativeLogCapture();
  NativeLogCapture(const NativeLogCapture&) = delete;
  NativeLogCapture& operator=(const NativeLogCapture&) = delete;

  // Each record as "<priority>/<text without its file:line prefix>".
  std::vector<std::string> Lines() const;
  // True when some record's text contains |part|.
  bool Contains(const std::string& part) const;
  // The number of records whose text contains |part|.
  int Count(const std::string& part) const;
  void Clear();

 private:
  static void Sink(int prio, const char* tag, const char* text, void* context);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testing
}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_TESTING_NATIVE_LOG_CAPTURE_H_
