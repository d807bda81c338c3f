#ifndef VISION_ERT_ERT_FORMAT_H_
#define VISION_ERT_ERT_FORMAT_H_

// printf-style formatting that is independent of the process locale: numbers
// are always written with a '.' decimal point, whatever LC_NUMERIC says, so
// that stored records read back everywhere.

#include <cstdarg>
#include <cstddef>

// vsnprintf in the "C" locale.
int ert_vsnprintf(char* bufA, size_t sizeA, const char* formatA, va_list argsA);
int ert_snprintf(char* bufA, size_t sizeA, const char* formatA, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // VISION_ERT_ERT_FORMAT_H_
