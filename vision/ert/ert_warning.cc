/*
 * Formats warnings into a stack buffer and passes the text to one process-wide function pointer,
 * which is never null.
 */
#include "vision/ert/ert_warning.h"

#include <android/log.h>

#include "vision/ert/ert_format.h"

namespace {

void logWarning(const char* textA) { __android_log_write(ANDROID_LOG_WARN, "vision", textA); }

// Installed once during single-threaded set-up, read by every warning.
ert_WarningFPtr warningOutput = &logWarning;

}  // namespace

void ert_setWarningOutput(ert_WarningFPtr fPtrA) {
  warningOutput = fPtrA != nullptr ? fPtrA : &logWarning;
}

void ert_vwarning(const char* formatA, va_list argsA) {
  char buffer[ert_warningBufferSize];
  va_list args;
  va_copy(args, argsA);
  // On a negative result the buffer is emptied, so the output receives a terminated text rather
  // than uninitialized bytes.
  if (ert_vsnprintf(buffer, sizeof(buffer), formatA, args) < 0) buffer[0] = '\0';
  va_end(args);
  warningOutput(buffer);
}

void ert_warning(const char* formatA, ...) {
  va_list args;
  va_start(args, formatA);
  ert_vwarning(formatA, args);
  va_end(args);
}
