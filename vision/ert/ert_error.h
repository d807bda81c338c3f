#ifndef VISION_ERT_ERT_ERROR_H_
#define VISION_ERT_ERT_ERROR_H_

// The exception every vision function throws. Its text is the error class's
// name, one blank and a printf-formatted message that, by convention, begins
// with the full signature of the function that detected the failure.
// Errors are thrown by value and caught by reference.

#include <cstdarg>

#include "vision/ert/ert_types.h"

#define ERT_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

class ert_Error {
 public:
  ert_Error();
  ert_Error(const ert_Error& errorA);
  explicit ert_Error(const char* formatA, ...) ERT_PRINTF(2, 3);

  // Frees the text and empties this thread's error context.
  virtual ~ert_Error();

  virtual ert_Error& operator=(const ert_Error& errorA);
  virtual const char* className() const;

  // Replaces the text by className(), a blank and the formatted message, kept
  // whole however long, and copies the result into the error context.
  void formatMessage(const char* formatA, va_list argsA);

  // Owned, zero-terminated, never null.
  char* text;

 private:
  void copyText(const char* textA);
};

// Index and range violations.
class ert_RangeError : public ert_Error {
 public:
  ert_RangeError() = default;
  ert_RangeError(const ert_RangeError& errorA) = default;
  explicit ert_RangeError(const char* formatA, ...) ERT_PRINTF(2, 3);

  using ert_Error::operator=;
  const char* className() const override;
  virtual ert_RangeError& operator=(const ert_RangeError& errorA);
};

// Operations a class does not provide.
class ert_NotImplementedError : public ert_Error {
 public:
  ert_NotImplementedError() = default;
  ert_NotImplementedError(const ert_NotImplementedError& errorA) = default;
  explicit ert_NotImplementedError(const char* formatA, ...) ERT_PRINTF(2, 3);

  using ert_Error::operator=;
  const char* className() const override;
  virtual ert_NotImplementedError& operator=(const ert_NotImplementedError& errorA);
};

// Size of the error context buffer, terminator included.
constexpr int32 ert_errorContextSize = 1024;

// Copies at most 1023 characters of textA (null counts as empty) into this
// thread's error context.
void ert_setErrorContext(const char* textA);

// The text of the most recently formatted error on this thread, or the empty
// text once an error object has been destroyed.
const char* ert_errorContext();

#endif  // VISION_ERT_ERT_ERROR_H_
