/*
 * Checks what records write by capturing both of their destinations: a sink collects the log
 * entries while gtest holds back standard error. The record tests log while a LogCapture lives,
 * call Stop() to end the capture, then compare the collected entries with the expected text and
 * priority. The last test shows that a passing CHECK writes nothing.
 */
#include "editor/base/logging.h"

#include <android/log.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/android/log/log_capture.h"

namespace {

struct Entry {
  int prio;
  std::string tag;
  std::string text;
};

// Collects the Android log entries and the standard-error output of a scope.
class LogCapture {
 public:
  // The sink holds a raw pointer to this object, so it has to be removed before the object ends;
  // the destructor does that when a test has not called Stop() itself.
  LogCapture() {
    android_log_set_sink(&LogCapture::Collect, this);
    testing::internal::CaptureStderr();
  }
  ~LogCapture() { Stop(); }

  // Only the first call ends the gtest capture and removes the sink. Later calls, the destructor's
  // included, just return the stored text.
  std::string Stop() {
    if (!stopped_) {
      stderr_ = testing::internal::GetCapturedStderr();
      android_log_set_sink(nullptr, nullptr);
      stopped_ = true;
    }
    return stderr_;
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // Static so that it can be passed as a plain function; |self| is the pointer registered with the
  // sink. Both strings are copied into the entry.
  static void Collect(int prio, const char* tag, const char* text, void* self) {
    static_cast<LogCapture*>(self)->entries_.push_back({prio, tag, text});
  }

  std::vector<Entry> entries_;
  std::string stderr_;
  bool stopped_ = false;
};

TEST(LogMessage, PrefixIsBaseNameLineAndSpace) {
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"editor/core/pixel_bytes.cc", "pixel_bytes.cc:12 \n"},
      {"/abs/dir/x.cc", "x.cc:12 \n"},
      {"plain.cc", "plain.cc:12 \n"},
      {"dir/", ":12 \n"},
      {"", ":12 \n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the entry count at this case's single record.
    LogCapture capture;
    { LogMessage(c.path, 12, "native", log_severity::ERROR); }
    capture.Stop();
    ASSERT_EQ(capture.entries().size(), 1u) << c.path;
    EXPECT_EQ(capture.entries()[0].text, c.text) << c.path;
  }
}

TEST(LogMessage, ErrorGoesOnceToTheLogAndOnceToStderr) {
  LogCapture capture;
  LogMessage("a/b.cc", 7, "native", log_severity::ERROR).stream()
      << "value " << 42 << " ratio " << 0.5 << " " << std::string("end");
  std::string err = capture.Stop();

  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(capture.entries()[0].tag, "native");
  EXPECT_EQ(capture.entries()[0].text, "b.cc:7 value 42 ratio 0.5 end\n");
  // The log stand-in's own line, then the record's copy after "native : ".
  EXPECT_EQ(err,
            "E/native: b.cc:7 value 42 ratio 0.5 end\nnative : b.cc:7 value 42 ratio 0.5 end\n");
}

TEST(LogMessage, SeverityMapsToClampedPriority) {
  struct Case {
    int32_t severity;
    int prio;
  } cases[] = {
      {-9, ANDROID_LOG_VERBOSE},
      {-2, ANDROID_LOG_VERBOSE},
      {-1, ANDROID_LOG_DEBUG},
      {0, ANDROID_LOG_INFO},
      {1, ANDROID_LOG_WARN},
      {2, ANDROID_LOG_ERROR},
      // Clamped to the fatal priority but not fatal: only exactly 3 ends the process.
      {7, ANDROID_LOG_FATAL},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    { LogMessage("f.cc", 1, "native", c.severity).stream() << "x"; }
    capture.Stop();
    ASSERT_EQ(capture.entries().size(), 1u) << c.severity;
    EXPECT_EQ(capture.entries()[0].prio, c.prio) << c.severity;
  }
}

TEST(LogMacros, UseTheSiteAndTagNative) {
  LogCapture capture;
  // The LOG(INFO) statement must stay directly below this line, or the line number in the expected
  // prefix no longer matches.
  const int line = __LINE__ + 1;
  LOG(INFO) << "info";
  LOG(WARNING) << "warning";
  LOG(ERROR) << "error";
  capture.Stop();
  ASSERT_EQ(capture.entries().size(), 3u);
  const std::string prefix = "logging_test.cc:" + std::to_string(line);
  EXPECT_EQ(capture.entries()[0].text, prefix + " info\n");
  EXPECT_EQ(capture.entries()[0].prio, ANDROID_LOG_INFO);
  EXPECT_EQ(capture.entries()[1].prio, ANDROID_LOG_WARN);
  EXPECT_EQ(capture.entries()[2].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(capture.entries()[2].tag, "native");
}

int g_evaluations = 0;
int Evaluate() { return ++g_evaluations; }

TEST(Check, HoldingConditionMakesNoRecordAndFormatsNothing) {
  LogCapture capture;
  g_evaluations = 0;
  // The streamed text sits in the branch taken on failure, so the second Evaluate() never runs and
  // the count stays at 1.
  CHECK(Evaluate() == 1) << "not formatted " << Evaluate();
  EXPECT_EQ(g_evaluations, 1);
  EXPECT_TRUE(capture.entries().empty());
}

}  // namespace
