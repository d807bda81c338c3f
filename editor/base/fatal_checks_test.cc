// Every fatal path of the base library, as death tests: each must write its
// record to the Android log and to standard error, then "terminating.", then
// abort.
#include <signal.h>

#include <string>

#include "editor/base/callback.h"
#include "editor/base/logging.h"
#include "editor/base/mutex.h"
#include "editor/base/rwmutex.h"
#include "editor/base/thread_pool.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using testing::HasSubstr;
using testing::KilledBySignal;

// The standard-error output of a fatal record |text|: the log stand-in's line,
// the record's own copy, then the stand-in's line for the second entry.
std::string FatalOutput(const std::string& text) {
  return "F/native: " + text + "\nnative : " + text + "\nF/native: terminating.\n";
}

std::string At(const char* file, int line, const std::string& text) {
  return std::string(file) + ":" + std::to_string(line) + " " + text;
}

class FatalTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalTest, FatalRecordWritesTwoEntriesAndAborts) {
  EXPECT_EXIT(LogMessage("x/y/z.cc", 5, "native", log_severity::FATAL).stream() << "boom",
              KilledBySignal(SIGABRT), HasSubstr(FatalOutput("z.cc:5 boom")));
  EXPECT_EXIT(FatalLogMessage("z.cc", 6, "native").stream() << "gone", KilledBySignal(SIGABRT),
              HasSubstr(FatalOutput("z.cc:6 gone")));
  EXPECT_EXIT({ FatalLogMessage("z.cc", 8, "native"); }, KilledBySignal(SIGABRT),
              HasSubstr(FatalOutput("z.cc:8 ")));
  const int line = __LINE__ + 1;
  EXPECT_EXIT(LOG(FATAL) << "macro", KilledBySignal(SIGABRT),
              HasSubstr(FatalOutput(At("fatal_checks_test.cc", line, "macro"))));
}

// Failing checks on lines of their own, so that the tests know the lines.
const int kFirstCheckLine = __LINE__ + 1;
void FailWithText() { CHECK(1 + 1 == 3) << "extra " << 7; }
const int kSecondCheckLine = __LINE__ + 1;
void FailPlain(int num_threads) { CHECK(num_threads > 0); }

TEST_F(FatalTest, FailedCheckQuotesTheConditionThenTheStreamedText) {
  EXPECT_EXIT(FailWithText(), KilledBySignal(SIGABRT),
              HasSubstr(FatalOutput(At("fatal_checks_test.cc", kFirstCheckLine,
                                       "Check failed: 1 + 1 == 3 extra 7"))));
  EXPECT_EXIT(FailPlain(-1), KilledBySignal(SIGABRT),
              HasSubstr(FatalOutput(
                  At("fatal_checks_test.cc", kSecondCheckLine, "Check failed: num_threads > 0 "))));
}

// The platform reports these as failures (busy, or a deadlock it detects).
TEST_F(FatalTest, FailingLockCallsNameTheCall) {
  EXPECT_EXIT(
      {
        Mutex mu;
        mu.Lock();
      },
      KilledBySignal(SIGABRT),
      HasSubstr("Check failed: pthread_mutex_destroy(&mutex_) == kNoError \n"));
  EXPECT_EXIT(
      {
        RWMutex mu;
        mu.WriterLock();
        mu.WriterLock();
      },
      KilledBySignal(SIGABRT),
      HasSubstr("Check failed: pthread_rwlock_wrlock(&mutex_) == kNoError \n"));
  EXPECT_EXIT(
      {
        RWMutex mu;
        ScopedWriterLock writer(&mu);
        ScopedReaderLock reader(&mu);
      },
      KilledBySignal(SIGABRT),
      HasSubstr("Check failed: pthread_rwlock_rdlock(&mutex_) == kNoError \n"));
}

TEST_F(FatalTest, NegativeThreadCount) {
  EXPECT_EXIT(ThreadPool pool(-1), KilledBySignal(SIGABRT),
              HasSubstr(" Check failed: num_threads > 0 \nnative : thread_pool.cc:"));
}

struct Target {
  void Touch(int) {}
};

TEST_F(FatalTest, OneShotCallbackIsNotRepeatable) {
  Target target;
  Closure* closure = NewCallback(&target, &Target::Touch, 1);
  EXPECT_FALSE(closure->AllowsRepeatedRun());
  EXPECT_EXIT(closure->AssertRepeatable(), KilledBySignal(SIGABRT),
              HasSubstr("A Closure made with NewCallback() is not a repeatable callback!\n"
                        "native : callback.h:"));
  closure->Run();
}

}  // namespace
