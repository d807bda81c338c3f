#include "vision/ert/ert_error.h"

#include <cstdio>
#include <cstring>

#include "vision/ert/ert_format.h"

namespace {

// Every thread keeps its own context: errors are raised on several detector
// threads at once, and one shared buffer would be written concurrently.
thread_local char errorContext[ert_errorContextSize] = "";

}  // namespace

void ert_setErrorContext(const char* textA) {
  if (textA == nullptr) textA = "";
  size_t length = strnlen(textA, ert_errorContextSize - 1);
  memcpy(errorContext, textA, length);
  errorContext[length] = '\0';
}

const char* ert_errorContext() { return errorContext; }

ert_Error::ert_Error() : text(new char[1]) { text[0] = '\0'; }

ert_Error::ert_Error(const ert_Error& errorA) : text(nullptr) { copyText(errorA.text); }

ert_Error::ert_Error(const char* formatA, ...) : text(nullptr) {
  va_list args;
  va_start(args, formatA);
  formatMessage(formatA, args);
  va_end(args);
}

ert_Error::~ert_Error() {
  delete[] text;
  ert_setErrorContext("");
}

ert_Error& ert_Error::operator=(const ert_Error& errorA) {
  if (&errorA == this) return *this;
  char* old = text;
  copyText(errorA.text);
  delete[] old;
  return *this;
}

const char* ert_Error::className() const { return "ert_Error"; }

void ert_Error::copyText(const char* textA) {
  size_t length = strlen(textA);
  char* copy = new char[length + 1];
  memcpy(copy, textA, length + 1);
  text = copy;
}

void ert_Error::formatMessage(const char* formatA, va_list argsA) {
  const char* name = className();
  size_t prefix = strlen(name) + 1;
  for (size_t size = 1024;; size *= 2) {
    if (size <= prefix) continue;
    char* buffer = new char[size];
    memcpy(buffer, name, prefix - 1);
    buffer[prefix - 1] = ' ';
    buffer[prefix] = '\0';
    va_list args;
    va_copy(args, argsA);
    int written = ert_vsnprintf(buffer + prefix, size - prefix, formatA, args);
    va_end(args);
    if (written < 0) buffer[prefix] = '\0';  // unusable format: keep the class name
    if (written < 0 || prefix + static_cast<size_t>(written) < size) {
      delete[] text;
      text = buffer;
      break;
    }
    delete[] buffer;
  }
  ert_setErrorContext(text);
}

ert_RangeError::ert_RangeError(const char* formatA, ...) {
  va_list args;
  va_start(args, formatA);
  formatMessage(formatA, args);
  va_end(args);
}

const char* ert_RangeError::className() const { return "ert_RangeError"; }

ert_RangeError& ert_RangeError::operator=(const ert_RangeError& errorA) {
  ert_Error::operator=(errorA);
  return *this;
}

ert_NotImplementedError::ert_NotImplementedError(const char* formatA, ...) {
  va_list args;
  va_start(args, formatA);
  formatMessage(formatA, args);
  va_end(args);
}

const char* ert_NotImplementedError::className() const { return "ert_NotImplementedError"; }

ert_NotImplementedError& ert_NotImplementedError::operator=(const ert_NotImplementedError& errorA) {
  ert_Error::operator=(errorA);
  return *this;
}
