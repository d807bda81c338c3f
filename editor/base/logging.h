// The editor's logging facility. One LogMessage is one record: it starts with
// "<file>:<line> ", takes whatever the reporting site streams into it and, when
// it ends, goes to the Android log and to standard error. A fatal record ends
// the process with abort() once it has been written.
//
//   LOG(ERROR) << "InitFromDimensions failed";
//   CHECK(num_threads > 0) << "more text";
#ifndef EDITOR_BASE_LOGGING_H_
#define EDITOR_BASE_LOGGING_H_

#include <stdint.h>

#include <sstream>
#include <string>

// Severities of a record; the Android priority is the severity plus 4.
namespace log_severity {
constexpr int32_t INFO = 0;
constexpr int32_t WARNING = 1;
constexpr int32_t ERROR = 2;
constexpr int32_t FATAL = 3;
}  // namespace log_severity

// One log record, made on the stack of the reporting site for one statement.
class LogMessage {
 public:
  // |file| is the site's source path (only its base name is kept), |tag| the
  // Android log tag ("native" everywhere in the editor).
  LogMessage(const char* file, int32_t line, const char* tag, int32_t severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  // Writes the record; aborts when the severity is fatal.
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 protected:
  // Writes the record to the Android log and to standard error.
  void Flush();

 private:
  const char* tag_;
  int32_t severity_;
  int32_t line_;
  std::ostringstream stream_;
};

// A record of fatal severity whose end always aborts (before the base class's
// end could run).
class FatalLogMessage : public LogMessage {
 public:
  FatalLogMessage(const char* file, int32_t line, const char* tag);
  [[noreturn]] ~FatalLogMessage();
};

namespace logging_internal {

// Turns a streamed record into a void expression, so that CHECK can be used as
// a statement inside a conditional operator.
struct Voidify {
  void operator&(std::ostream&) {}
};

}  // namespace logging_internal

#define EDITOR_LOG_INFO LogMessage(__FILE__, __LINE__, "native", log_severity::INFO).stream()
#define EDITOR_LOG_WARNING LogMessage(__FILE__, __LINE__, "native", log_severity::WARNING).stream()
#define EDITOR_LOG_ERROR LogMessage(__FILE__, __LINE__, "native", log_severity::ERROR).stream()
#define EDITOR_LOG_FATAL FatalLogMessage(__FILE__, __LINE__, "native").stream()

// LOG(INFO|WARNING|ERROR|FATAL) << ...: a record with the tag "native".
#define LOG(severity) EDITOR_LOG_##severity

// CHECK(condition) << ...: when the condition fails, a fatal record
// "Check failed: <condition as written> " followed by any streamed text. A
// condition that holds costs only its test.
#define CHECK(condition)                                                                       \
  (condition)                                                                                  \
      ? static_cast<void>(0)                                                                   \
      : ::logging_internal::Voidify() & FatalLogMessage(__FILE__, __LINE__, "native").stream() \
                                            << "Check failed: " #condition " "

#endif  // EDITOR_BASE_LOGGING_H_
