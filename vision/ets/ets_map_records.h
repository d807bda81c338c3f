#ifndef VISION_ETS_ETS_MAP_RECORDS_H_
#define VISION_ETS_ETS_MAP_RECORDS_H_

// The record bodies shared by the linear and affine maps of any dimension,
// after the class-id record: the short version header ("1.00"), then
//   affine maps: "mat = " and "vec = " with the complete records;
//   row maps:    "width =    ", "height =   ", "vec arr =  " and
//                "offs arr = " with the rows' and the offsets' records;
// one item per line in ascii, the values alone in binary. Reading takes the
// labels without their trailing blanks.

#include "vision/ebs/ebs_arrays.h"

void ets_writeAltBody(esm_OutStream& outA, const ebs_Object& matA, const ebs_Object& vecA);
void ets_readAltBody(esm_InStream& inA, const ebs_ClassId& cidA, ebs_Object& matA,
                     ebs_Object& vecA);

void ets_writeRowsBody(esm_OutStream& outA, int32 widthA, int32 heightA, const ebs_Object& rowsA,
                       const ebs_IntArr& offsA);
void ets_readRowsBody(esm_InStream& inA, const ebs_ClassId& cidA, int32& widthA, int32& heightA,
                      ebs_Object& rowsA, ebs_IntArr& offsA);

// Throws ert_Error naming signatureA unless there are heightA >= 0 rows and
// offsets and every span [offset, offset + spanSizeA(i)) lies in [0, widthA],
// so that applying the map never reads outside its input.
template <class SpanSize>
void ets_checkSpans(const char* signatureA, int32 widthA, int32 heightA, int32 rowCountA,
                    const ebs_IntArr& offsA, SpanSize spanSizeA) {
  if (widthA < 0 || heightA < 0 || rowCountA != heightA || offsA.size() != heightA) {
    throw ert_Error("%s: width %i, height %i, %i rows and %i offsets do not agree", signatureA,
                    widthA, heightA, rowCountA, offsA.size());
  }
  for (int32 i = 0; i < heightA; ++i) {
    const int64 offset = offsA[i];
    const int64 end = offset + spanSizeA(i);
    if (offset < 0 || end > widthA) {
      throw ert_Error("%s: row %i spans [%lli, %lli), outside the width %i", signatureA, i,
                      static_cast<long long>(offset), static_cast<long long>(end), widthA);
    }
  }
}

#endif  // VISION_ETS_ETS_MAP_RECORDS_H_
