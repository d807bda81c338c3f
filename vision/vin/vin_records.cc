/*
 * Frames records by passing the work to the ebs stream helpers: the opening comes first, then the
 * fields, then the closing, and reading follows the same order through the keyed reader.
 */
#include "vision/vin/vin_records.h"

void vin_writeOpening(esm_OutStream& outA, const ebs_Object& objectA) {
  // The qualified call bypasses virtual dispatch; a virtual one would re-enter the write that
  // called this function and recurse without end.
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), vin_recordVersion, true);
  ebs_openBraces(outA);
}

void vin_writeClosing(esm_OutStream& outA) { ebs_closeBraces(outA); }

void vin_readOpening(esm_InStream& inA, ebs_Object& objectA) {
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), vin_recordVersion, true);
}

void vin_writeField(esm_OutStream& outA, const char* labelA, int32 valueA) {
  ebs_writeLabelled(outA, labelA, valueA);
}

void vin_writeField(esm_OutStream& outA, const char* labelA, float valueA) {
  ebs_writeLabelled(outA, labelA, valueA);
}

void vin_writeVec(esm_OutStream& outA, const char* labelA, const ets_Int2DVec& vecA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  vecA.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
}

void vin_writeNested(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA) {
  if (vin_isAscii(outA)) outA.write(labelA);
  // Virtual here, so the nested object writes its own frame.
  objectA.write(outA);
  if (vin_isAscii(outA)) outA.put('\n');
}

void vin_readKeyed(esm_InStream& inA, const std::vector<vin_KeyedField>& fieldsA) {
  ebs_readBraced(inA, fieldsA);
}
