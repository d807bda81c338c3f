/*
 * Opens input streams, finds the working directory and tests file access, using system calls
 * beneath the library's strings and arrays.
 */
#include "vision/esm/esm_file.h"

#include <errno.h>
#include <unistd.h>

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_file_stream.h"

ert_TmplPtr<esm_InStream> esm_openInStream(const ert_String& fileA, esm_IOType ioTypeA) {
  esm_InFStream* stream = new esm_InFStream(fileA, ioTypeA);
  // Gives up the creating reference, so the returned pointer holds the only one.
  stream->unref();
  return ert_TmplPtr<esm_InStream>(stream);
}

ert_String esm_currentDir() {
  ert_String dir;
  return esm_currentDir(dir);
}

ert_String& esm_currentDir(ert_String& dirA) {
  ert_TmplArr<char> buffer;
  for (int32 size = 32;; size *= 2) {
    buffer.size(size);
    if (getcwd(buffer.arrPtrE, static_cast<size_t>(size)) != nullptr) {
      dirA = buffer.arrPtrE;
      return dirA;
    }
    // ERANGE means the buffer was too small, so the size doubles from 32; other errors end the
    // search at once.
    if (errno != ERANGE || size > (1 << 24)) break;
  }
  ert_warning("ert_String esm_currentDir(): cannot determine current directory");
  dirA = "";
  return dirA;
}

bool esm_exists(const char* fileA, int32 modeA) {
  ert_String name;
  for (const char* c = fileA != nullptr ? fileA : ""; *c != '\0'; ++c)
    name += *c == '\\' ? '/' : *c;
  return access(name, modeA) == 0;
}
