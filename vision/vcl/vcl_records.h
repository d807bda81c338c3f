#ifndef VISION_VCL_VCL_RECORDS_H_
#define VISION_VCL_VCL_RECORDS_H_

// The members of the braced vcl records: in ascii a labelled line each
// (a member whose record ends its own line gets no blank line after it),
// read back keyed; in binary the member's record alone.

#include "vision/ebs/ebs_braced_record.h"
#include "vision/vfr/vfr_records.h"

template <class T>
ebs_BracedField vcl_memberField(const char* keyA, T& memberA) {
  return {keyA, [&memberA](esm_InStream& inA) { memberA.read(inA); }};
}

template <class T>
void vcl_writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  vfr_writeLine(outA, labelA, memberA);
}

#endif  // VISION_VCL_VCL_RECORDS_H_
