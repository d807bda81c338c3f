/*
 * Checks the log calls end to end by comparing captured standard error, and in the first test also
 * the records a sink collects, with the expected text.
 */
#include <android/log.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/android/log/log_capture.h"

namespace {

struct Record {
  int prio;
  std::string tag;
  std::string text;
};

void Collect(int prio, const char* tag, const char* text, void* context) {
  // Copies both strings, since a formatted text lives in a buffer that is gone once the log call
  // returns.
  static_cast<std::vector<Record>*>(context)->push_back({prio, tag, text});
}

TEST(AndroidLog, WritesBriefFormToStderrAndSink) {
  std::vector<Record> records;
  android_log_set_sink(Collect, &records);
  testing::internal::CaptureStderr();
  __android_log_write(ANDROID_LOG_ERROR, "native", "one\n");
  __android_log_print(ANDROID_LOG_INFO, "halide", "%s=%d", "x", 42);
  std::string err = testing::internal::GetCapturedStderr();
  // Removed ahead of the assertions, because a failing ASSERT leaves the test while the sink would
  // still point at the local vector.
  android_log_set_sink(nullptr, nullptr);

  EXPECT_EQ(err, "E/native: one\nI/halide: x=42\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(records[0].text, "one\n");
  EXPECT_EQ(records[1].tag, "halide");
  EXPECT_EQ(records[1].text, "x=42");
}

TEST(AndroidLog, FormatsTextsLongerThanTheStackBuffer) {
  std::string big(5000, 'a');
  testing::internal::CaptureStderr();
  __android_log_print(ANDROID_LOG_FATAL, "t", "%s", big.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "F/t: " + big + "\n");
}

}  // namespace
