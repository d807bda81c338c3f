#ifndef VISION_ERT_ERT_WARNING_H_
#define VISION_ERT_ERT_WARNING_H_

// Non-fatal conditions (statistics of an empty array, an old file format, an
// automatic repair) are reported as warnings through one process-wide output
// and never interrupt the computation.

#include <cstdarg>

#include "vision/ert/ert_error.h"

typedef void (*ert_WarningFPtr)(const char* textA);

// Formats the warning, keeping at most 1022 characters, and hands it to the
// warning output. Never throws.
void ert_warning(const char* formatA, ...) ERT_PRINTF(1, 2);
void ert_vwarning(const char* formatA, va_list argsA);

// Installs the warning output; null restores the default, which writes the
// text to the Android log with the tag "vision".
void ert_setWarningOutput(ert_WarningFPtr fPtrA);

// Size of the warning buffer, terminator included.
constexpr int32 ert_warningBufferSize = 1023;

#endif  // VISION_ERT_ERT_WARNING_H_
