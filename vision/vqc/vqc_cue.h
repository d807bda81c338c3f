#ifndef VISION_VQC_VQC_CUE_H_
#define VISION_VQC_VQC_CUE_H_

// The quantized compact template and what protects it.
//
// vqc_Quantizer maps a float feature vector (through an optional vector
// map) and quantizes selected components to b bits each against blocks of
// 2^b - 1 ascending thresholds. vqc_Cue holds the packed values: value k in
// word k / (32 / b), bits b (k mod (32 / b)) upwards, unused bits 0. Its
// export form is
//
//   word 0      size in bytes, 4 (11 + m)
//   word 1      class number 0x423002
//   word 2      export format number 0
//   words 3..9  format id, n, b, pack size, inverse norm (float bits),
//               image stamp, m
//   word 10     complement of the wrapping sum of the other words, so that
//               all words sum to 0xFFFFFFFF
//   then        the m data words
//
// The Hamming functions protect a word array with a parity word stored
// twice, at posIdxA as P and at negIdxA as -P, so the pair adds 0 to the
// word sum. Bit 0 of P makes its parity even, bit 1 is the parity of the
// XOR X of all protected words, bits 2..6 the parities of X under the masks
// 0xAAAAAAAA, 0xCCCCCCCC, 0xF0F0F0F0, 0xFF00FF00, 0xFFFF0000 (the bit
// position), bits 7 + j the parity of the XOR of the words whose index has
// bit j set (the word index). One flipped bit is located and corrected, two
// are detected.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_vec.h"
#include "vision/evc/evc_cue.h"

// The wrapping sum of sizeA words.
uint32 vqc_checksum(const uint32* dataA, int32 sizeA);
// Adjusts word idxA so that the sizeA words sum to 0xFFFFFFFF.
void vqc_checksumSetup(uint32* dataA, int32 sizeA, int32 idxA);
// 1 when an odd number of the word's bits is set, else 0.
uint32 vqc_parity(uint32 wordA);
// The parity word P of the array, the two copy positions left out; throws
// for arrays of 2^25 words or more.
uint32 vqc_hammingParity(const uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA);
// Stores P at posIdxA and -P at negIdxA; returns P.
uint32 vqc_hammingSetup(uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA);
// 0 intact, 1 one flipped bit, 2 not correctable, 3 a position outside the
// array. The repair also corrects the flipped bit and rewrites the copies
// that differ; neither throws.
int32 vqc_hammingTest(const uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA);
int32 vqc_hammingRepair(uint32* dataA, int32 sizeA, int32 posIdxA, int32 negIdxA);

// Export-form layout shared by the cue and its relator.
constexpr int32 vqc_cueHeaderWords = 11;
constexpr uint32 vqc_cueClassNumber = 0x423002;

class vqc_Cue : public ebs_ObjectFrame<vqc_Cue, evc_Cue> {
 public:
  vqc_Cue() = default;
  vqc_Cue(const vqc_Cue& cueA) : ert_RefCounter(), ebs_ObjectFrame(cueA) { *this = cueA; }

  using ebs_ObjectFrame::operator=;
  virtual vqc_Cue& operator=(const vqc_Cue& cueA);
  // Class numbers equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a record whose bits, pack size and word count do not agree.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 formatId() const override { return formatIdE; }
  int32 exportSize() const override { return vqc_cueHeaderWords + dataE.size(); }
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // Takes a whole export form; refuses a header whose layout does not fit
  // its size word before any data word is read.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;

  // bitsA bits per value, sizeA values, all data words 0; the format id,
  // inverse norm and image stamp stay.
  void shape(int32 sizeA, int32 bitsA);
  // Value kA (0 to size - 1); 0 for a position the words do not hold.
  uint32 value(int32 kA) const;

  const uint32* words() const { return reinterpret_cast<const uint32*>(dataE.arrPtrE); }

  int32 sizeE = 0;
  int32 bitsE = 0;
  int32 packSizeE = 0;
  ebs_IntArr dataE;
  int32 formatIdE = 0;
  float invNormE = 1.0f;
  uint32 imageStampE = 0;
};

class vqc_Quantizer : public ebs_Object {
 public:
  vqc_Quantizer() = default;
  vqc_Quantizer(const vqc_Quantizer& quantizerA) : ert_RefCounter(), ebs_Object(quantizerA) {
    *this = quantizerA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vqc_Quantizer& operator=(const vqc_Quantizer& quantizerA);
  // Kind of vqc_Quantizer.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses b outside 1 to 31 and negative indices.
  esm_InStream& read(esm_InStream& inA) override;

  // Quantizes fVecA into cueA: shapes cueA to the model's n values of b
  // bits, then sets every value's level, the number of thresholds of its
  // block at or below the mapped component. An empty mapped vector leaves
  // the zero words.
  virtual void map(const ets_FloatVec& fVecA, vqc_Cue& cueA) const;

  ebs_ObjectRef vecMapE;
  int32 qtmExpE = 0;
  ebs_IntArr idxArrE;
  ebs_FloatArr thrArrE;

 private:
  mutable ets_FloatVec workVecE;
};

#endif  // VISION_VQC_VQC_CUE_H_
