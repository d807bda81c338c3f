#ifndef VISION_EBS_EBS_TEST_STREAMS_H_
#define VISION_EBS_EBS_TEST_STREAMS_H_

// Test helpers: records written to memory, read back from bytes, error
// texts and a capture of the warning output.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"

// The bytes that writeA produces on a memory stream of io type ioTypeA.
inline std::string ebs_written(esm_IOType ioTypeA,
                               const std::function<void(esm_OutStream&)>& writeA) {
  esm_OutMemStream out(ioTypeA);
  writeA(out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size()));
}

template <class T>
std::string ebs_record(esm_IOType ioTypeA, const T& objectA) {
  return ebs_written(ioTypeA, [&](esm_OutStream& outA) { objectA.write(outA); });
}

// Reads bytesA into objectA; returns the read position afterwards.
template <class T>
int64 ebs_readRecord(esm_IOType ioTypeA, const std::string& bytesA, T& objectA) {
  esm_InMemStream in(bytesA.data(), static_cast<int64>(bytesA.size()), ioTypeA);
  objectA.read(in);
  return in.tellg();
}

// Reads objectA's ascii and binary records back through the factory, as a
// holder field reads them: "" when the class and the records come back, else
// what went wrong (the error thrown, or which record differs).
inline std::string ebs_recordRoundTripFault(const ebs_Object& objectA) {
  try {
    const std::string ascii = ebs_record(esm_IO_ASCII, objectA);
    const std::string binary = ebs_record(esm_IO_BINARY, objectA);
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      const char* name = type == esm_IO_ASCII ? "ascii" : "binary";
      const std::string& bytes = type == esm_IO_ASCII ? ascii : binary;
      ebs_ObjectRef copy;
      esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
      copy.read(in);
      if (copy.isEmpty()) return std::string(name) + " record read back as no object";
      if (std::strcmp(copy.objectPtr->classId().name, objectA.classId().name) != 0) {
        return std::string(name) + " record read back as " + copy.objectPtr->classId().name;
      }
      if (ebs_record(esm_IO_ASCII, *copy.objectPtr) != ascii) {
        return std::string(name) + " copy writes another ascii record";
      }
      // Ascii numbers are shorter than the values, so only the binary copy
      // gives the binary record back bit for bit.
      if (type == esm_IO_BINARY && ebs_record(esm_IO_BINARY, *copy.objectPtr) != binary) {
        return "binary copy writes another binary record";
      }
    }
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

inline void ebs_expectRecordRoundTrip(const ebs_Object& objectA) {
  SCOPED_TRACE(objectA.classId().name);
  EXPECT_EQ(ebs_recordRoundTripFault(objectA), "");
}

// The text of the ert_Error that actionA throws, or "" when it throws none.
inline std::string ebs_errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

// Every warning while the capture lives.
class WarningCapture {
 public:
  WarningCapture() {
    texts().clear();
    ert_setWarningOutput([](const char* textA) { texts().push_back(textA); });
  }
  ~WarningCapture() { ert_setWarningOutput(nullptr); }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> captured;
    return captured;
  }
};

class EbsTest : public testing::Test {
 protected:
  void SetUp() override { ebs_init(); }
};

// Little-endian images of values, built independently of the streams.
inline std::string le32(uint32 valueA) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((valueA >> (8 * i)) & 0xff);
  return bytes;
}
inline std::string le16(uint16 valueA) {
  return std::string{static_cast<char>(valueA & 0xff), static_cast<char>(valueA >> 8)};
}
// The current binary class-id record of class number numberA.
inline std::string binaryClassId(uint32 numberA) { return std::string("\0\3", 2) + le32(numberA); }

#endif  // VISION_EBS_EBS_TEST_STREAMS_H_
