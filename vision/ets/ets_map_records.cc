/*
 * Writes and reads the common record bodies of affine maps and row maps. Each body starts with a
 * version header, followed by labelled items in ascii or the bare values in binary. Binary has no
 * labels to detect a mix-up, so each reader must take the items in exactly the order its writer
 * puts them.
 */
#include "vision/ets/ets_map_records.h"

namespace {

constexpr int32 version = 100;

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

void ets_writeAltBody(esm_OutStream& outA, const ebs_Object& matA, const ebs_Object& vecA) {
  ebs_version(outA, matA.classId(), version, true);
  if (!isAscii(outA)) {
    matA.write(outA);
    vecA.write(outA);
    return;
  }
  outA.write("mat = ");
  matA.write(outA);
  outA.write("\nvec = ");
  vecA.write(outA);
  outA.write("\n");
}

void ets_readAltBody(esm_InStream& inA, const ebs_ClassId& cidA, ebs_Object& matA,
                     ebs_Object& vecA) {
  ebs_version(inA, cidA, version, true);
  // Given without the blank that the writer puts after the equals sign.
  if (isAscii(inA)) inA.read("mat =");
  matA.read(inA);
  if (isAscii(inA)) inA.read("vec =");
  vecA.read(inA);
}

void ets_writeRowsBody(esm_OutStream& outA, int32 widthA, int32 heightA, const ebs_Object& rowsA,
                       const ebs_IntArr& offsA) {
  ebs_version(outA, rowsA.classId(), version, true);
  if (!isAscii(outA)) {
    outA.write(widthA);
    outA.write(heightA);
    rowsA.write(outA);
    offsA.write(outA);
    return;
  }
  outA.write("width =    ");
  outA.write(widthA);
  outA.write("\nheight =   ");
  outA.write(heightA);
  outA.write("\nvec arr =  ");
  rowsA.write(outA);
  outA.write("\noffs arr = ");
  offsA.write(outA);
  outA.write("\n");
}

// Fills the arguments one after the other and does not compare them; ets_checkSpans tests whether
// width, height, rows and offsets agree.
void ets_readRowsBody(esm_InStream& inA, const ebs_ClassId& cidA, int32& widthA, int32& heightA,
                      ebs_Object& rowsA, ebs_IntArr& offsA) {
  ebs_version(inA, cidA, version, true);
  if (isAscii(inA)) inA.read("width =");
  inA.read(widthA);
  if (isAscii(inA)) inA.read("height =");
  inA.read(heightA);
  if (isAscii(inA)) inA.read("vec arr =");
  rowsA.read(inA);
  if (isAscii(inA)) inA.read("offs arr =");
  offsA.read(inA);
}
