#include "vision/ert/ert_error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "vision/ert/ert_runtime.h"
#include "vision/ert/ert_warning.h"

namespace {

TEST(ErtErrorTest, TextIsClassNameBlankAndMessage) {
  const char* format = "float ebs_FloatArr::min() const: %s %i %.2f";
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {ert_Error(format, "empty", 7, 0.5).text, "ert_Error"},
      {ert_RangeError(format, "empty", 7, 0.5).text, "ert_RangeError"},
      {ert_NotImplementedError(format, "empty", 7, 0.5).text, "ert_NotImplementedError"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.name + " float ebs_FloatArr::min() const: empty 7 0.50");
  }
  EXPECT_STREQ(ert_Error().text, "");
  EXPECT_STREQ(ert_RangeError("x").className(), "ert_RangeError");
}

TEST(ErtErrorTest, LongMessagesAreKeptWhole) {
  for (size_t length : {1013u, 1014u, 1015u, 3000u, 70000u}) {
    std::string message(length, 'm');
    message.back() = 'z';
    ert_Error error("%s", message.c_str());
    EXPECT_EQ(std::string(error.text), "ert_Error " + message) << length;
  }
}

TEST(ErtErrorTest, CopiesAndAssignmentsOwnTheirText) {
  ert_Error first("first %i", 1);
  ert_Error copy(first);
  EXPECT_STREQ(copy.text, "ert_Error first 1");
  EXPECT_NE(copy.text, first.text);

  // Self-assignment, through a second name so that no compiler warns.
  const ert_Error& self = first;
  first = self;
  EXPECT_STREQ(first.text, "ert_Error first 1");

  ert_RangeError range("range");
  first = range;
  EXPECT_STREQ(first.text, "ert_RangeError range");
  EXPECT_NE(first.text, range.text);

  ert_RangeError other("other");
  range = other;
  EXPECT_STREQ(range.text, "ert_RangeError other");
  ert_Error plain("plain");
  range = plain;  // a text copy whatever the class
  EXPECT_STREQ(range.text, "ert_Error plain");
}

TEST(ErtErrorTest, ThrownByValueCaughtByReference) {
  try {
    throw ert_RangeError("index %i out of [0, %i)", 5, 3);
  } catch (const ert_Error& error) {
    EXPECT_STREQ(error.className(), "ert_RangeError");
    EXPECT_STREQ(error.text, "ert_RangeError index 5 out of [0, 3)");
  }
}

TEST(ErtErrorContextTest, HoldsTheLastErrorCutAt1023AndEmptiesOnDestruction) {
  {
    ert_Error error("%s", std::string(2000, 'c').c_str());
    std::string expected = ("ert_Error " + std::string(2000, 'c')).substr(0, 1023);
    EXPECT_EQ(std::string(ert_errorContext()), expected);
  }
  EXPECT_STREQ(ert_errorContext(), "");

  ert_setErrorContext(std::string(1500, 'k').c_str());
  EXPECT_EQ(std::string(ert_errorContext()), std::string(1023, 'k'));
  ert_setErrorContext(nullptr);
  EXPECT_STREQ(ert_errorContext(), "");
}

TEST(ErtErrorContextTest, EachThreadHasItsOwn) {
  // Two threads format and destroy errors at the same time; each must see
  // exactly its own text in its context while it holds its error.
  auto worker = [](char letter, bool* ok) {
    std::string message(600, letter);
    for (int i = 0; i < 2000; ++i) {
      ert_Error error("%s %i", message.c_str(), i);
      if (std::string(ert_errorContext()) != error.text) *ok = false;
    }
    if (ert_errorContext()[0] != '\0') *ok = false;
  };
  bool okA = true, okB = true;
  ert_Error mine("main thread");
  std::thread a(worker, 'a', &okA);
  std::thread b(worker, 'b', &okB);
  a.join();
  b.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  EXPECT_STREQ(ert_errorContext(), "ert_Error main thread");
}

std::string* capturedWarning = nullptr;
void captureWarning(const char* textA) { *capturedWarning = textA; }

TEST(ErtWarningTest, DeliversAtMost1022Characters) {
  std::string captured;
  capturedWarning = &captured;
  ert_setWarningOutput(&captureWarning);
  ert_warning("void est_KalmanSRIF::timeUpdate( float ) : %s", "repair");
  EXPECT_EQ(captured, "void est_KalmanSRIF::timeUpdate( float ) : repair");
  ert_warning("%s", std::string(1500, 'w').c_str());
  EXPECT_EQ(captured, std::string(1022, 'w'));
  ert_setWarningOutput(nullptr);
}

TEST(ErtWarningTest, DefaultOutputWritesTheLog) {
  ert_setWarningOutput(nullptr);
  testing::internal::CaptureStderr();
  ert_warning("float ebs_FloatArr::min() const: array is %s", "empty");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("W/vision: float ebs_FloatArr::min() const: array is empty"),
            std::string::npos)
      << log;
}

TEST(ErtRuntimeTest, GetTimeStoresOnlyThroughGivenPointers) {
  int64 seconds = -1;
  uint32 micros = 1234567;
  ert_getTime(nullptr, &micros);
  EXPECT_LT(micros, 1000000u);
  ert_getTime(&seconds, nullptr);
  EXPECT_GT(seconds, 1600000000);  // after 2020
  ert_getTime(nullptr, nullptr);
  ert_init();
  ert_init();
}

}  // namespace
