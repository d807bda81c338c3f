#include "vision/vtp/vtp_records.h"

#include <cctype>
#include <cstring>

void vtp_writeOpening(esm_OutStream& outA, const ebs_Object& objectA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), vtp_recordVersion, true);
  if (!vtp_isAscii(outA)) return;
  outA.write("{\n");
  outA.incIndent();
}

void vtp_writeClosing(esm_OutStream& outA) {
  if (!vtp_isAscii(outA)) return;
  outA.decIndent();
  outA.write("}\n");
}

void vtp_writeField(esm_OutStream& outA, const char* labelA,
                    const std::function<void(esm_OutStream&)>& writeA) {
  if (!vtp_isAscii(outA)) {
    writeA(outA);
    return;
  }
  outA.write(labelA);
  writeA(outA);
  outA.put('\n');
}

namespace {

// Whether keyA follows as a whole word; a key that only begins a longer
// word is put back.
bool testKey(esm_InStream& inA, const char* keyA) {
  if (!inA.test(keyA)) return false;
  const uint8 next = inA.eof() ? 0 : inA.peek();
  if (!std::isalnum(next) && next != '_') return true;
  for (size_t i = strlen(keyA); i > 0; --i) inA.putBack(static_cast<uint8>(keyA[i - 1]));
  return false;
}

}  // namespace

void vtp_readRecord(esm_InStream& inA, ebs_Object& objectA, const std::vector<vtp_Field>& fieldsA) {
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), vtp_recordVersion, true);
  if (!vtp_isAscii(inA)) {
    for (const vtp_Field& field : fieldsA) field.read(inA);
    return;
  }
  inA.read("{");
  while (!inA.test("}")) {
    bool found = false;
    for (const vtp_Field& field : fieldsA) {
      if (!testKey(inA, field.key)) continue;
      inA.read("=");
      field.read(inA);
      found = true;
    }
    if (!found) inA.parseError("'}' expected");
  }
}
