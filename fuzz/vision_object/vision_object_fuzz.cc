// Vision object records read from memory through the object factory, in the
// ascii and the binary form (the first byte picks the form), as a holder
// field reads them: any class of any library, "NULL", or a quoted name of a
// file that holds the object. Names resolve along VXT_PATH only, which this
// target points at a directory of its own holding one small record. Every
// object read is written in both forms (the text form up to a bound) and its
// binary record read again. The bytes after the first record are read into
// a copy of the object, and a refusal must leave it unchanged.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/common/bounded_text_stream.h"
#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/refused_read.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vision_libraries.h"

namespace {

void Quiet(const char*) {}

// The directory VXT_PATH names: one record, "m.txt".
void MakeRecordDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/vision_object_fuzz.XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr) fuzz_fail("no directory for the named records");
  const std::string file = dir + "/m.txt";
  FILE* f = fopen(file.c_str(), "w");
  if (f == nullptr) fuzz_fail("cannot write %s", file.c_str());
  fputs("ebs_FloatArr size = 2 ( 1, 2.5 )", f);
  fclose(f);
  setenv("VXT_PATH", dir.c_str(), 1);
}

esm_IOType FormOf(uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return esm_IO_ASCII;
    case 1:
      return esm_IO_BINARY;
    default:
      return esm_IO_DETECT;
  }
}

bool IsMapConsistencyError(const ert_Error& errorA) {
  return strstr(errorA.text, "void vmm_LogSizeSimMap::checkConsistency() const:") != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeRecordDirectory();
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ebs_ObjectRef ref;
  int64 consumed = 0;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1), FormOf(data[0]));
    ref.read(in);
    consumed = in.tellg();
  } catch (const ert_Error&) {
    return 0;
  }
  if (ref.isEmpty()) return 0;
  fuzz_checkRefusedReadKeeps(*ref.objectPtr, data + 1 + consumed, size - 1 - consumed,
                             FormOf(data[0]));

  std::string binary;
  try {
    esm_OutMemStream out(esm_IO_BINARY);
    ref.write(out);
    binary.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size()));
  } catch (const ert_Error& error) {
    // An object read from a record can always be written in binary, except
    // a size-corrected model similarity map whose fields are inconsistent:
    // it writes its whole record and then refuses the fields.
    if (!IsMapConsistencyError(error)) {
      fuzz_fail("writing a read object failed: %s", error.text);
    }
  }
  try {
    BoundedTextStream ascii;
    ref.write(ascii);
  } catch (const TextLimitReached&) {
  } catch (const ert_Error& error) {
    // A binary record may carry a text with a line break, which a text
    // record refuses to store (it would read back as further fields); any
    // other refusal is a finding.
    if (strstr(error.text, "which a text record cannot store") == nullptr &&
        !IsMapConsistencyError(error)) {
      fuzz_fail("writing a read object failed: %s", error.text);
    }
  }
  // The written record is read again, as a stored model is; texts holding
  // bytes a text line cannot carry do not come back the same, so a refusal
  // here is no finding.
  try {
    ebs_ObjectRef again;
    esm_InMemStream in(binary.data(), static_cast<int64>(binary.size()), esm_IO_BINARY);
    again.read(in);
  } catch (const ert_Error&) {
  }
  return 0;
}
