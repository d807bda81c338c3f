#ifndef VISION_EGC_EGC_COMPACT_JETS_H_
#define VISION_EGC_EGC_COMPACT_JETS_H_

// Abs-phase jet arrays in integer form, for face templates that are kept as
// plain uint32 arrays and compared without floating point.
//
// egc_APhCompactCueArr holds every coefficient as two int16 values: the
// magnitude of the normalised jet times 16384 (1.0 = 16384) and the raw
// 16-bit phase. egc_APhReducedCueArr packs the same pairs into codes of
// abs bits + phs bits bits (magnitude low, phase above) written as one
// little-endian bit stream: the first code starts at bit 0 of word 0, codes
// straddle word boundaries, the last word is padded with zero bits.
//
// Exports: compact, word 0 the total word count, word 1 the class number,
// word 2 the version (100), words 3..10 block size, cues, levels,
// directions and the four float parameters, word 11 the number of int16
// values, the values from word 12, two per word, the first in the low half.
// Reduced, word 0 the total, 1 the class, 2 the version, 3 abs bits (low
// half) and phs bits (high half), 4 levels (low) and directions (high),
// 5..8 maximum, factor, sigma, precision, 9 cues, 10 the data word count,
// the packed words from word 11. Templates come back from storage, so the
// imports check every size and bit width before anything is allocated.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/evc/evc_cue.h"

class egc_APhReducedCueArr;

class egc_APhCompactCueArr : public evc_CueCollection {
 public:
  egc_APhCompactCueArr() = default;
  egc_APhCompactCueArr(const egc_APhCompactCueArr& arrA);

  using evc_CueCollection::operator=;
  // Own class, then egc_APhHomCueArr (quantised), then egc_APhReducedCueArr
  // (unpacked).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  virtual egc_APhCompactCueArr& operator=(const egc_APhCompactCueArr& arrA);
  egc_APhCompactCueArr& operator=(const egc_APhHomCueArr& arrA);
  egc_APhCompactCueArr& operator=(const egc_APhReducedCueArr& arrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 exportSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;

  int32 size() const override { return cuesE; }
  // The jets exist only in integer form: refused.
  const evc_Cue& cue(int32 indexA) const override;

  // Takes the parameters of gaborParamA and sizes the data to cuesA jets of
  // zeros.
  void init(int32 cuesA, const egc_GaborParam& gaborParamA);
  // Normalises a copy of the abs-phase jet cueA and quantises it into jet
  // indexA.
  void cue(int32 indexA, const evc_Cue& cueA);

  // Levels, directions and the four scalars of a parameter set; a set given
  // as kernel arrays is read back from its wave vectors.
  void takeParam(const egc_GaborParam& gaborParamA);

  int32 blockSizeE = 0;
  int32 cuesE = 0;
  int32 levelsE = 0;
  int32 directionsE = 0;
  float maximumE = 0;
  float factorE = 0;
  float sigmaE = 0;
  float precisionE = 0;
  // Jet j's coefficient i: magnitude at 2 (j block size + i), phase after it.
  ebs_ShortArr dataE;
  egc_APhCue workCueE;
};

class egc_APhReducedCueArr : public evc_CueCollection {
 public:
  egc_APhReducedCueArr() = default;
  egc_APhReducedCueArr(const egc_APhReducedCueArr& arrA);

  using evc_CueCollection::operator=;
  // Own class, then egc_APhHomCueArr (through a compact array), then
  // egc_APhCompactCueArr (packed).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  virtual egc_APhReducedCueArr& operator=(const egc_APhReducedCueArr& arrA);
  // Packs with the current abs bits and phs bits.
  egc_APhReducedCueArr& operator=(const egc_APhCompactCueArr& aphCompactCueArrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 exportSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;

  int32 size() const override { return cuesE; }
  const evc_Cue& cue(int32 indexA) const override;

  // Unpacks into int16 magnitude/phase pairs; arrA must hold 2 x cues x
  // levels x directions values.
  void extractCues(int16* arrA, int32 arrSizeA) const;
  void extractCues(ebs_ShortArr& arrA) const;

  uint16 absBitsE = 14;
  uint16 phsBitsE = 16;
  uint16 levelsE = 0;
  uint16 directionsE = 0;
  float maximumE = 0;
  float factorE = 0;
  float sigmaE = 0;
  float precisionE = 0;
  int32 cuesE = 0;
  ebs_IntArr dataE;
  egc_APhCue workCueE;
};

// The packed words of countA coefficients of absBitsA + phsBitsA bits.
int64 egc_reducedWordCount(int64 countA, int32 absBitsA, int32 phsBitsA);

// Unpacks countA codes from the srcSizeA words at srcA (words beyond them
// read as 0) into int16 magnitude/phase pairs at dstA, which must hold
// 2 countA values. The bit widths must lie in [1, 14] and [1, 16].
void egc_APhReducedCueArr_extractCues(const uint32* srcA, int32 srcSizeA, int32 absBitsA,
                                      int32 phsBitsA, int32 countA, int16* dstA, int32 dstArrSizeA);

#endif  // VISION_EGC_EGC_COMPACT_JETS_H_
