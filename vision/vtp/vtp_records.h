#ifndef VISION_VTP_VTP_RECORDS_H_
#define VISION_VTP_VTP_RECORDS_H_

// The record frame the vtp classes share: the class-id record, the bare
// version line (version 100), then the object system's braced frame: in
// ascii the fields between a "{" and a "}" line, one labelled field a line,
// read back keyed (in any order, each optional); binary the values alone,
// in the order written.

#include <functional>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_object.h"

constexpr int32 vtp_recordVersion = 100;

inline bool vtp_isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
inline bool vtp_isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// The class-id record, the version line and in ascii "{" with one more
// indentation level.
void vtp_writeOpening(esm_OutStream& outA, const ebs_Object& objectA);
// In ascii one indentation level less and the "}" line.
void vtp_writeClosing(esm_OutStream& outA);
// Ascii the label (carrying its padding), the value and a line feed; binary
// the value alone.
void vtp_writeField(esm_OutStream& outA, const char* labelA,
                    const std::function<void(esm_OutStream&)>& writeA);

using vtp_Field = ebs_BracedField;

// Reads the class-id record and the version line (versions above 100
// throw), then the fields: binary in the given order, ascii keyed between
// "{" and "}", where a pass that consumes nothing raises "'}' expected".
void vtp_readRecord(esm_InStream& inA, ebs_Object& objectA, const std::vector<vtp_Field>& fieldsA);

#endif  // VISION_VTP_VTP_RECORDS_H_
