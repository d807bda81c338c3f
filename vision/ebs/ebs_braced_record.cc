/*
 * Puts labelled values into a brace frame and reads them back by key. Writers check the stream
 * type themselves, so callers use the same calls for ascii and binary. The readers do not check
 * it: they expect braces and keys, and binary values must be read by the caller.
 */
#include "vision/ebs/ebs_braced_record.h"

#include <cctype>
#include <cstring>

namespace {

template <class T>
void writeValue(esm_OutStream& outA, const char* labelA, T valueA) {
  if (!ebs_isAsciiStream(outA)) {
    outA.write(valueA);
    return;
  }
  outA.write(labelA);
  outA.write(valueA);
  outA.put('\n');
}

}  // namespace

void ebs_openBraces(esm_OutStream& outA) {
  if (!ebs_isAsciiStream(outA)) return;
  outA.write("{\n");
  outA.incIndent();
}

void ebs_closeBraces(esm_OutStream& outA) {
  if (!ebs_isAsciiStream(outA)) return;
  outA.decIndent();
  outA.write("}\n");
}

void ebs_writeLabelled(esm_OutStream& outA, const char* labelA, int32 valueA) {
  writeValue(outA, labelA, valueA);
}

void ebs_writeLabelled(esm_OutStream& outA, const char* labelA, float valueA) {
  writeValue(outA, labelA, valueA);
}

void ebs_writeLabelled(esm_OutStream& outA, const char* labelA, bool valueA) {
  writeValue(outA, labelA, valueA);
}

void ebs_writeLabelled(esm_OutStream& outA, const char* labelA,
                       const std::function<void(esm_OutStream&)>& writeA) {
  if (!ebs_isAsciiStream(outA)) {
    writeA(outA);
    return;
  }
  outA.write(labelA);
  writeA(outA);
  outA.put('\n');
}

bool ebs_testKey(esm_InStream& inA, const char* keyA) {
  if (!inA.test(keyA)) return false;
  // At the end of input 0 stands in for the next character, so a key there counts as a whole word.
  const uint8 next = inA.eof() ? 0 : inA.peek();
  if (!std::isalnum(next) && next != '_') return true;
  // Characters go back last one first, so that they are read again in their original order.
  for (size_t i = strlen(keyA); i > 0; --i) inA.putBack(static_cast<uint8>(keyA[i - 1]));
  return false;
}

void ebs_readBraced(esm_InStream& inA, const std::vector<ebs_BracedField>& fieldsA) {
  inA.read("{");
  ebs_readBracedFields(inA, fieldsA);
}

void ebs_readBracedFields(esm_InStream& inA, const std::vector<ebs_BracedField>& fieldsA) {
  while (!inA.test("}")) {
    bool found = false;
    for (const ebs_BracedField& field : fieldsA) {
      if (!ebs_testKey(inA, field.key)) continue;
      inA.read("=");
      field.read(inA);
      found = true;
    }
    // Without this error an unknown key would keep the loop running for ever, as nothing is
    // consumed.
    if (!found) inA.parseError("'}' expected");
  }
}
