#ifndef VISION_VFR_VFR_RECORDS_H_
#define VISION_VFR_VFR_RECORDS_H_

// The plain key lines of the vfr module records: in ascii mode every field
// stands on a line of its own after its key (written with the padding the
// record has always had, read back without it, in order); in binary mode
// the fields follow each other without keys.

#include <type_traits>

#include "vision/esm/esm_stream.h"

// The key before a field, in ascii only.
inline void vfr_writeKey(esm_OutStream& outA, const char* keyA) {
  if (outA.ioTypeE == esm_IO_ASCII) outA.write(keyA);
}

// The line end after a field, in ascii only.
inline void vfr_newLine(esm_OutStream& outA) {
  if (outA.ioTypeE == esm_IO_ASCII) outA.put('\n');
}

// As vfr_newLine, unless the field's own record already ended the line.
inline void vfr_endLine(esm_OutStream& outA) {
  if (outA.ioTypeE == esm_IO_ASCII && !outA.lineStartE) outA.put('\n');
}

// Reads back the key written by vfr_writeKey, in ascii only.
inline void vfr_readKey(esm_InStream& inA, const char* keyA) {
  if (inA.ioTypeE == esm_IO_ASCII) inA.read(keyA);
}

// One keyed field on its own line: numbers and flags through the stream,
// objects through their own records (which may end the line themselves).
template <class T>
void vfr_writeLine(esm_OutStream& outA, const char* keyA, const T& valueA) {
  vfr_writeKey(outA, keyA);
  if constexpr (std::is_arithmetic_v<T>) {
    outA.write(valueA);
  } else {
    valueA.write(outA);
  }
  vfr_endLine(outA);
}

// Reads back a field written by vfr_writeLine.
template <class T>
void vfr_readLine(esm_InStream& inA, const char* keyA, T& valueA) {
  vfr_readKey(inA, keyA);
  if constexpr (std::is_arithmetic_v<T>) {
    inA.read(valueA);
  } else {
    valueA.read(inA);
  }
}

class vfr_RecordWriter {
 public:
  explicit vfr_RecordWriter(esm_OutStream& outA) : outE(outA) {}

  // The key of a field that writes itself; end() closes its line.
  void key(const char* keyA) { vfr_writeKey(outE, keyA); }
  void end() { vfr_newLine(outE); }
  template <class T>
  void field(const char* keyA, const T& valueA) {
    key(keyA);
    outE.write(valueA);
    end();
  }

 private:
  esm_OutStream& outE;
};

class vfr_RecordReader {
 public:
  explicit vfr_RecordReader(esm_InStream& inA) : inE(inA) {}

  // The key of a field that reads itself.
  void key(const char* keyA) { vfr_readKey(inE, keyA); }
  template <class T>
  void field(const char* keyA, T& valueA) {
    key(keyA);
    inE.read(valueA);
  }

 private:
  esm_InStream& inE;
};

#endif  // VISION_VFR_VFR_RECORDS_H_
