// A refused read leaves its object as it was. The vision record targets read
// a record into an object; the bytes of the input after that record are then
// read into a copy of the object, as a loader reads a record into an object
// that already holds one, and a refusal there must leave the copy's binary
// record byte for byte as the object's.
#ifndef FUZZ_COMMON_REFUSED_READ_H_
#define FUZZ_COMMON_REFUSED_READ_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ert/ert_error.h"
#include "vision/esm/esm_mem_stream.h"

inline std::string fuzz_binaryRecord(const ebs_Object& objectA) {
  esm_OutMemStream out(esm_IO_BINARY);
  objectA.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size()));
}

// Reads restA (sizeA bytes of io type ioTypeA) into a copy of objectA.
// Objects that refuse to be written or copied have no record to compare.
inline void fuzz_checkRefusedReadKeeps(const ebs_Object& objectA, const uint8_t* restA,
                                       size_t sizeA, esm_IOType ioTypeA) {
  std::string before;
  ebs_ObjectPtr into;
  try {
    before = fuzz_binaryRecord(objectA);
    into = objectA.clone();
    if (fuzz_binaryRecord(*into) != before) return;
  } catch (const ert_Error&) {
    return;
  }
  try {
    esm_InMemStream in(restA, static_cast<int64>(sizeA), ioTypeA);
    into->read(in);
    return;
  } catch (const ert_Error&) {
  }
  try {
    if (fuzz_binaryRecord(*into) != before) {
      fuzz_fail("a refused read changed the %s it was read into", objectA.classId().name);
    }
  } catch (const ert_Error& error) {
    fuzz_fail("a refused read left the %s it was read into unwritable: %s", objectA.classId().name,
              error.text);
  }
}

#endif  // FUZZ_COMMON_REFUSED_READ_H_
