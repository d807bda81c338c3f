#ifndef VISION_VFH_VFH_BIT_CUES_H_
#define VISION_VFH_VFH_BIT_CUES_H_

// The binary form of the spectral face template. A bit vector of n bits
// fills ceil(n / 32) words, element 32 w + j in bit j of word w. vfh_BitCue
// is one node's feature vector reduced to its signs; vfh_BitVecArrCue packs
// the node bit cues of one template with their weights and the template's
// logistic mapping, and exports itself as a flat word array that
// vfh_BitVecArrCueRelator compares in place:
//
//   word 0      size in bytes, 4 (nodes + data words + 9)
//   word 1      class number 0x41501D
//   word 2      format id 0
//   words 3..5  nodes, bits per node, words per node
//   word 6      fermi centre x 2^16, signed
//   word 7      fermi factor x 2^16, unsigned
//   then        one weight x 2^30 (signed) per node, the data words
//   last        the complement of the wrapping sum of all words before it
//
// Scaled values are truncated toward zero; export refuses a value its word
// cannot hold, a negative factor among them.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/evc/evc_cue.h"

class vfr_SivCue;

// The share of equal bits of two bit vectors of bitsA bits, (n - d) / n,
// where d counts the differing bits of all ceil(n / 32) words, bits past n
// in the last word included; 0 for no bits.
float vfh_bitSim(const uint32* aA, const uint32* bA, int32 bitsA);

class vfh_BitCue : public evc_Cue {
 public:
  vfh_BitCue() = default;
  vfh_BitCue(const vfh_BitCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }
  // An empty cue given objectA by the object assignment.
  explicit vfh_BitCue(const ebs_Object& objectA) { *this = objectA; }

  using evc_Cue::operator=;
  // From a bit cue a copy; from any float array its sign bits (bit i set
  // when element i is above 0).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual vfh_BitCue& operator=(const vfh_BitCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a record whose word count is not ceil(size / 32).
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using evc_Cue::sim;
  // vfh_bitSim over the smaller bit count of the two cues.
  float sim(const evc_Cue& cueA) const override;

  const uint32* words() const { return reinterpret_cast<const uint32*>(bitArrE.arrPtrE); }

  int32 sizeE = 0;
  ebs_IntArr bitArrE;
};

class vfh_BitVecArrCue : public evc_Cue {
 public:
  vfh_BitVecArrCue() = default;
  vfh_BitVecArrCue(const vfh_BitVecArrCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }
  // Packs sivCueA's bit cues.
  explicit vfh_BitVecArrCue(const vfr_SivCue& sivCueA);

  using evc_Cue::operator=;
  // From a vfh_BitVecArrCue a copy, from a vfr_SivCue of bit cues their
  // packing; a refused object leaves the cue as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual vfh_BitVecArrCue& operator=(const vfh_BitVecArrCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses negative counts and fewer weights or data words than the counts
  // ask for.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  int32 exportSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;

  using evc_Cue::sim;
  // vfh_fastFermi((sum_i w_i bitSim_i - centre) x factor) with this cue's
  // weights and mapping, over the nodes both cues hold.
  float sim(const evc_Cue& cueA) const override;

  int32 sizeE = 0;
  int32 subSizeE = 0;
  int32 blockSizeE = 0;
  float fermiCenterE = 0.0f;
  float fermiFactorE = 0.0f;
  ebs_FloatArr wgtArrE;
  ebs_IntArr dataE;

 private:
  void pack(const vfr_SivCue& sivCueA);
};

class vfh_BitVecArrCueRelator : public ebs_ObjectFrame<vfh_BitVecArrCueRelator, evc_Relator> {
 public:
  vfh_BitVecArrCueRelator() = default;
  vfh_BitVecArrCueRelator(const vfh_BitVecArrCueRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {}

  using ebs_ObjectFrame::operator=;
  virtual vfh_BitVecArrCueRelator& operator=(const vfh_BitVecArrCueRelator&) { return *this; }
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  // Two exported templates of equal layout and mapping, compared in place;
  // a template shorter than its own layout is refused before any of its
  // words past the header is read.
  float sim(const uint32* arr1A, int32 size1A, const uint32* arr2A, int32 size2A) const override;
};

#endif  // VISION_VFH_VFH_BIT_CUES_H_
