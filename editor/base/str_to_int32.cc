/*
 * Converts in 64 bits with strtoll, then clamps to int32, with errno separating range errors from
 * plain values.
 */
#include "editor/base/str_to_int32.h"

#include <errno.h>
#include <stdlib.h>

#include <limits>

int32_t StrToInt32(const char* text, char** end, int base) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const int saved_errno = errno;
  // strtoll leaves errno alone on success, so only a cleared errno shows whether this call failed.
  errno = 0;
  const int64_t value = strtoll(text, end, base);
  if (errno == ERANGE && value == std::numeric_limits<int64_t>::min()) return kMin;
  if (errno == ERANGE && value == std::numeric_limits<int64_t>::max()) return kMax;
  if (errno == 0 && value < kMin) {
    errno = ERANGE;
    return kMin;
  }
  if (errno == 0 && value > kMax) {
    errno = ERANGE;
    return kMax;
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<int32_t>(value);
}
