#include "vision/vin/vin_records.h"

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

void vin_readKeyed(esm_InStream& inA, const std::vector<vin_KeyedField>& fieldsA) {
  inA.read("{");
  while (!inA.test("}")) {
    bool found = false;
    for (const vin_KeyedField& field : fieldsA) {
      if (!inA.test(field.key)) continue;
      inA.read("=");
      field.read(inA);
      found = true;
    }
    if (!found) inA.parseError("'}' expected");
  }
}
