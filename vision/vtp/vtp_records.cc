/*
 * Writes and reads the frame shared by the vtp records. A caller puts its vtp_writeField calls
 * between vtp_writeOpening and vtp_writeClosing, and vtp_readRecord takes the same steps in the
 * same order.
 */
#include "vision/vtp/vtp_records.h"

void vtp_writeOpening(esm_OutStream& outA, const ebs_Object& objectA) {
  // The qualified name bypasses virtual dispatch, so the base part is written and not the whole
  // object.
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), vtp_recordVersion, true);
  ebs_openBraces(outA);
}

void vtp_writeClosing(esm_OutStream& outA) { ebs_closeBraces(outA); }

void vtp_writeField(esm_OutStream& outA, const char* labelA,
                    const std::function<void(esm_OutStream&)>& writeA) {
  ebs_writeLabelled(outA, labelA, writeA);
}

void vtp_readRecord(esm_InStream& inA, ebs_Object& objectA, const std::vector<vtp_Field>& fieldsA) {
  objectA.ebs_Object::read(inA);
  ebs_version(inA, objectA.classId(), vtp_recordVersion, true);
  if (!ebs_isAsciiStream(inA)) {
    for (const vtp_Field& field : fieldsA) field.read(inA);
    return;
  }
  ebs_readBraced(inA, fieldsA);
}
