// The base library's text-to-number conversion.
#ifndef EDITOR_BASE_STR_TO_INT32_H_
#define EDITOR_BASE_STR_TO_INT32_H_

#include <stdint.h>

// Converts |text| like strtol(text, end, base) and clamps the result to int32.
// A value outside int32 gives INT32_MIN or INT32_MAX with errno set to ERANGE;
// otherwise the caller's errno is left as it was, unless the conversion itself
// reported an error.
int32_t StrToInt32(const char* text, char** end, int base);

#endif  // EDITOR_BASE_STR_TO_INT32_H_
