#ifndef VISION_ETS_ETS_COMPACT_VEC_H_
#define VISION_ETS_ETS_COMPACT_VEC_H_

// ets_CompactVec: a float vector quantised to 2 to 16 bits per element and
// packed into 16-bit words, the row form of the compact maps.
//
// The words are a little-endian bit stream: element 0 in the lowest bits of
// word 0, the next above it, an element may straddle two words. Each field
// is a two's-complement integer q; its value is q shifted to the top of a
// 16-bit signed integer, times the backward factor. There are
// floor(size * bits / 16) + 1 words, the bits after the last element zero.
//
// Record: the class-id record, the short version header ("1.00"), then
// "size =       ", "bits =       ", "bwd factor = " and "data arr =   " with
// the words' ebs_ShortArr record, one item per line; binary int32 size,
// int32 bits, float factor and the words' record. A record whose bits or
// word count do not fit its size is refused.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ets/ets_vec.h"

class ets_CompactVec : public ebs_Object {
 public:
  ets_CompactVec() = default;
  ets_CompactVec(const ets_CompactVec& vecA);
  ets_CompactVec(const ets_FloatVec& vecA, int32 bitsA);

  ets_CompactVec& operator=(const ets_CompactVec& vecA);
  // Accepts compact vectors and float vectors (quantised at the current bits).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Equal size, bits, factor (exact) and words.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Frees the words; bits and factor stay.
  void free() override;

  // Quantises vecA to bitsA bits per element: q = round(x qmax / m) with m
  // the largest magnitude and qmax = 2^(bits - 1) - 1.
  void create(const ets_FloatVec& vecA, int32 bitsA);
  // The decoded values.
  void convertTo(ets_FloatVec& vecA) const;
  // The dot product of the decoded values; the sizes must agree.
  float operator*(const ets_CompactVec& vecA) const;
  // The dot product of the decoded values with sizeE floats from valuesA,
  // computed on the packed words.
  float dot(const float* valuesA) const;

  // Field indexA shifted to the top of 16 bits.
  int16 topField(int32 indexA) const;
  // floor(sizeA * bitsA / 16) + 1.
  static int64 wordCount(int32 sizeA, int32 bitsA);

  int32 sizeE = 0;
  int32 bitsE = 8;
  float bwdFactorE = 0;
  ebs_ShortArr dataArrE;
};

#endif  // VISION_ETS_ETS_COMPACT_VEC_H_
