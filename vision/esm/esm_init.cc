/*
 * Guards the start-up calls with a file-local flag that is set before they run, so a nested or
 * repeated call returns at once.
 */
#include "vision/esm/esm_init.h"

#include "vision/ert/ert_runtime.h"
#include "vision/esm/esm_stream_ref.h"

namespace {

bool initialized = false;

}  // namespace

void esm_init() {
  if (initialized) return;
  initialized = true;
  ert_init();
  esm_initStdStreams();
}
