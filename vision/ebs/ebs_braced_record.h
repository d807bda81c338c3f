#ifndef VISION_EBS_EBS_BRACED_RECORD_H_
#define VISION_EBS_EBS_BRACED_RECORD_H_

// The braced record frame that several libraries' records share: in ascii
// the fields stand between a "{" and a "}" line, one labelled field a line,
// and are read keyed, in any order and any subset; binary holds the values
// alone, in the order written.

#include <functional>
#include <vector>

#include "vision/ebs/ebs_object.h"

inline bool ebs_isAsciiStream(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
inline bool ebs_isAsciiStream(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Ascii "{" and a line feed, one indentation level more; binary nothing.
void ebs_openBraces(esm_OutStream& outA);
// Ascii one indentation level less, "}" and a line feed.
void ebs_closeBraces(esm_OutStream& outA);

// Ascii "<label><value>" and a line feed, labelA carrying its padding;
// binary the value alone.
void ebs_writeLabelled(esm_OutStream& outA, const char* labelA, int32 valueA);
void ebs_writeLabelled(esm_OutStream& outA, const char* labelA, float valueA);
void ebs_writeLabelled(esm_OutStream& outA, const char* labelA, bool valueA);
// writeA writes the value (a nested record); ascii adds a line feed.
void ebs_writeLabelled(esm_OutStream& outA, const char* labelA,
                       const std::function<void(esm_OutStream&)>& writeA);

struct ebs_BracedField {
  const char* key;
  std::function<void(esm_InStream&)> read;
};

// Reads "{", then passes over the keys in the given order until "}"; each
// key found as a whole word is followed by "=" and its value. A pass that
// consumes nothing raises the parse error "'}' expected".
void ebs_readBraced(esm_InStream& inA, const std::vector<ebs_BracedField>& fieldsA);
// The same after the "{", for records whose ascii form has other readings
// that begin with it.
void ebs_readBracedFields(esm_InStream& inA, const std::vector<ebs_BracedField>& fieldsA);

// Whether keyA follows (after blanks and comments) as a whole word, which
// is then consumed; a key that only begins a longer word is left unread.
bool ebs_testKey(esm_InStream& inA, const char* keyA);

#endif  // VISION_EBS_EBS_BRACED_RECORD_H_
