#ifndef VISION_ERT_ERT_RUNTIME_H_
#define VISION_ERT_ERT_RUNTIME_H_

// Small run-time services of the error module: its one-shot initialisation
// and the time of day.

#include "vision/ert/ert_types.h"

// One-shot initialisation of the module, run by the stream layer's
// initialisation.
void ert_init();

// Stores the wall-clock time as whole seconds since the epoch and
// microseconds (0..999999), each only through a pointer that is not null.
void ert_getTime(int64* secondsA, uint32* microsecondsA);

#endif  // VISION_ERT_ERT_RUNTIME_H_
