#ifndef VISION_EST_EST_FIELDS_H_
#define VISION_EST_EST_FIELDS_H_

// The field frame of the estimation records: in ascii a label before each
// value and a line break after it, in binary the value alone. Labels are
// written with their padding and read as the reader expects them (after
// skipped white space and comments).

#include "vision/est/est_library.h"

inline bool est_isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
inline bool est_isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

inline void est_writeLabel(esm_OutStream& outA, const char* labelA) {
  if (est_isAscii(outA)) outA.write(labelA);
}

inline void est_readLabel(esm_InStream& inA, const char* labelA) {
  if (est_isAscii(inA)) inA.read(labelA);
}

inline void est_endField(esm_OutStream& outA) {
  if (est_isAscii(outA)) outA.put('\n');
}

// A labelled value the stream writes and reads itself.
template <class T>
void est_writeField(esm_OutStream& outA, const char* labelA, const T& valueA) {
  est_writeLabel(outA, labelA);
  outA.write(valueA);
  est_endField(outA);
}

template <class T>
void est_readField(esm_InStream& inA, const char* labelA, T& valueA) {
  est_readLabel(inA, labelA);
  inA.read(valueA);
}

// A labelled member that writes and reads its own record (an object or an
// object reference).
template <class T>
void est_writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  est_writeLabel(outA, labelA);
  memberA.write(outA);
  est_endField(outA);
}

template <class T>
void est_readMember(esm_InStream& inA, const char* labelA, T& memberA) {
  est_readLabel(inA, labelA);
  memberA.read(inA);
}

// The class record of est class number 0xc000 + indexA.
inline const ebs_ClassId& est_cid(int32 indexA) { return est_classIdArr[indexA]; }

#endif  // VISION_EST_EST_FIELDS_H_
