#ifndef VISION_VFR_VFR_RECORDS_H_
#define VISION_VFR_VFR_RECORDS_H_

// The plain key lines of the vfr module records: in ascii mode every field
// stands on a line of its own after its key (written with the padding the
// record has always had, read back without it, in order); in binary mode
// the fields follow each other without keys.

#include "vision/esm/esm_stream.h"

class vfr_RecordWriter {
 public:
  explicit vfr_RecordWriter(esm_OutStream& outA) : outE(outA) {}

  // The key of a field that writes itself; end() closes its line.
  void key(const char* keyA) {
    if (ascii()) outE.write(keyA);
  }
  void end() {
    if (ascii()) outE.put('\n');
  }
  template <class T>
  void field(const char* keyA, const T& valueA) {
    key(keyA);
    outE.write(valueA);
    end();
  }

 private:
  bool ascii() const { return outE.ioTypeE == esm_IO_ASCII; }

  esm_OutStream& outE;
};

class vfr_RecordReader {
 public:
  explicit vfr_RecordReader(esm_InStream& inA) : inE(inA) {}

  // The key of a field that reads itself.
  void key(const char* keyA) {
    if (inE.ioTypeE == esm_IO_ASCII) inE.read(keyA);
  }
  template <class T>
  void field(const char* keyA, T& valueA) {
    key(keyA);
    inE.read(valueA);
  }

 private:
  esm_InStream& inE;
};

#endif  // VISION_VFR_VFR_RECORDS_H_
