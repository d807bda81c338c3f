#include "vision/vin/vin_records.h"

#include <cctype>
#include <cstring>

void vin_writeOpening(esm_OutStream& outA, const ebs_Object& objectA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), vin_recordVersion, true);
  if (!vin_isAscii(outA)) return;
  outA.write("{\n");
  outA.incIndent();
}

void vin_writeClosing(esm_OutStream& outA) {
  if (!vin_isAscii(outA)) return;
  outA.decIndent();
  outA.write("}\n");
}

void vin_readOpening(esm_InStream& inA, ebs_Object& objectA) {
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), vin_recordVersion, true);
}

void vin_writeField(esm_OutStream& outA, const char* labelA, int32 valueA) {
  if (!vin_isAscii(outA)) {
    outA.write(valueA);
    return;
  }
  outA.write(labelA);
  outA.write(valueA);
  outA.put('\n');
}

void vin_writeField(esm_OutStream& outA, const char* labelA, float valueA) {
  if (!vin_isAscii(outA)) {
    outA.write(valueA);
    return;
  }
  outA.write(labelA);
  outA.write(valueA);
  outA.put('\n');
}

void vin_writeVec(esm_OutStream& outA, const char* labelA, const ets_Int2DVec& vecA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  vecA.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
}

void vin_writeNested(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  objectA.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
}

namespace {

// Whether keyA follows as a whole word: a key that is only the beginning of
// a longer one ("step" of "steps") is left unread.
bool testKey(esm_InStream& inA, const char* keyA) {
  if (!inA.test(keyA)) return false;
  const uint8 next = inA.eof() ? 0 : inA.peek();
  if (!std::isalnum(next) && next != '_') return true;
  for (size_t i = strlen(keyA); i > 0; --i) inA.putBack(static_cast<uint8>(keyA[i - 1]));
  return false;
}

}  // namespace

void vin_readKeyed(esm_InStream& inA, const std::vector<vin_KeyedField>& fieldsA) {
  inA.read("{");
  while (!inA.test("}")) {
    bool found = false;
    for (const vin_KeyedField& field : fieldsA) {
      if (!testKey(inA, field.key)) continue;
      inA.read("=");
      field.read(inA);
      found = true;
    }
    if (!found) inA.parseError("'}' expected");
  }
}
