#ifndef VISION_VCR_VCR_RECORDS_H_
#define VISION_VCR_VCR_RECORDS_H_

// Key lines of the vcr records: keys and line ends appear in ascii only, the
// values in both io types; braced fields read a value of any streamable
// type.

#include "vision/ebs/ebs_braced_record.h"

inline void vcr_writeKey(esm_OutStream& outA, const char* keyA) {
  if (ebs_isAsciiStream(outA)) outA.write(keyA);
}

// Ends the line unless a nested record already did.
inline void vcr_endLine(esm_OutStream& outA) {
  if (ebs_isAsciiStream(outA) && !outA.lineStartE) outA.put('\n');
}

// A number or flag under its key, on a line of its own in ascii.
template <class T>
void vcr_writeValue(esm_OutStream& outA, const char* keyA, T valueA) {
  vcr_writeKey(outA, keyA);
  outA.write(valueA);
  vcr_endLine(outA);
}

template <class T>
ebs_BracedField vcr_valueField(const char* keyA, T& valueA) {
  return {keyA, [&valueA](esm_InStream& inA) { inA.read(valueA); }};
}

#endif  // VISION_VCR_VCR_RECORDS_H_
