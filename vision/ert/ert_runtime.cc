/*
 * Sets a file-local flag on initialisation and reads the wall clock with gettimeofday, which can
 * jump when the system time is changed.
 */
#include "vision/ert/ert_runtime.h"

#include <sys/time.h>

namespace {

bool initialized = false;

}  // namespace

void ert_init() { initialized = true; }

void ert_getTime(int64* secondsA, uint32* microsecondsA) {
  timeval now;
  gettimeofday(&now, nullptr);
  if (secondsA != nullptr) *secondsA = now.tv_sec;
  if (microsecondsA != nullptr) *microsecondsA = static_cast<uint32>(now.tv_usec);
}
