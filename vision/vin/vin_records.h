#ifndef VISION_VIN_VIN_RECORDS_H_
#define VISION_VIN_VIN_RECORDS_H_

// The record frame every vin class shares: the class-id record, the bare
// version line (version 100) and, in ascii, the fields between "{" and "}"
// lines, read keyed: in any order, any subset, each as its label, "=" and
// the value.

#include <functional>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ets/ets_fixed_vec.h"

constexpr int32 vin_recordVersion = 100;

inline bool vin_isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
inline bool vin_isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// The class-id record and the version line; in ascii also "{" and one more
// indentation level.
void vin_writeOpening(esm_OutStream& outA, const ebs_Object& objectA);
// In ascii the closing "}" line.
void vin_writeClosing(esm_OutStream& outA);
// Reads the class-id record and the version line; versions above 100 throw.
void vin_readOpening(esm_InStream& inA, ebs_Object& objectA);

// Ascii "<label><value>" and a line feed, labelA carrying its own padding;
// binary the value alone.
void vin_writeField(esm_OutStream& outA, const char* labelA, int32 valueA);

void vin_writeField(esm_OutStream& outA, const char* labelA, float valueA);
// A vector field: ascii "<label>( x, y )" and a line feed.
void vin_writeVec(esm_OutStream& outA, const char* labelA, const ets_Int2DVec& vecA);
// A nested record after its label, then one extra line feed.
void vin_writeNested(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA);

// A field of a keyed record: its label and the reader of its value.
using vin_KeyedField = ebs_BracedField;

// Reads "{", then passes over the keys in the given order until "}"; each
// key found as a whole word is followed by "=" and its value. A pass that consumes nothing
// raises "'}' expected".
void vin_readKeyed(esm_InStream& inA, const std::vector<vin_KeyedField>& fieldsA);

#endif  // VISION_VIN_VIN_RECORDS_H_
