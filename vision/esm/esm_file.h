#ifndef VISION_ESM_ESM_FILE_H_
#define VISION_ESM_ESM_FILE_H_

// File helpers of the stream layer.

#include "vision/ert/ert_ref_counter.h"
#include "vision/ert/ert_tmpl_string.h"
#include "vision/esm/esm_stream.h"

// A new file input stream opened on fileA, held by the returned pointer only.
ert_TmplPtr<esm_InStream> esm_openInStream(const ert_String& fileA, esm_IOType ioTypeA);

// The working directory; empty, with a warning, when it cannot be found.
ert_String esm_currentDir();
ert_String& esm_currentDir(ert_String& dirA);

// Whether the file passes the access test modeA (4 = readable); backslashes
// in the name count as '/'.
bool esm_exists(const char* fileA, int32 modeA);

#endif  // VISION_ESM_ESM_FILE_H_
