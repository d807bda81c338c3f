#ifndef VISION_VQC_VQC_RELATORS_H_
#define VISION_VQC_VQC_RELATORS_H_

// The relators of quantized templates and the protected template.
//
// Both relators take their weights (id 0, ebs_FloatArr), quantum exponent b
// (id 1, ebs_IntObj) and optional delta term (id 2, ebs_FloatObj) from the
// parameter set in dataE and prepare them once in init: every weight is
// raised to unbiasExpE and rescaled to the old mean; with p = 32 / b values
// a word, D = weights / p data words are compared and the first
// I = D (1 - groupFractionE) of them keep one weight per value, the rest
// one weight per word (the mean of its values' weights). The 4-bit
// similarity sums (2a - 15)(2b - 15) w over the nibbles in integers per
// word, checks the running sum against one threshold after each stage
// (stage s ends at word D >> (T - s)) and scales the sum by 0.25; other b
// sum (a - c)(b - c) w with c = 2^(b-1) - 0.5.
//
// vqc_AdvancedCue is a 4-bit template kept as its own protected word
// array of N = values / 8 + 11 words:
//
//   word 0      size in bytes, 4 N
//   word 1      class number 0x423010
//   word 2      checksum word: all N words sum to 0xFFFFFFFF
//   word 3      format id
//   words 4, 5  Hamming parity word P and -P
//   word 6      score x 2^28, rounded, signed
//   word 7      number of values, a multiple of 8
//   word 8      inverse norm (float bits)
//   words 9, 10 0
//   then        the data words
//
// Reading templates: every form that knows its buffer's size stays inside
// it; unaligned words are read with memcpy.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_cue.h"
#include "vision/vqc/vqc_cue.h"

constexpr uint32 vqc_advancedCueClassNumber = 0x423010;

class vqc_AdvancedCue : public evc_Cue {
 public:
  vqc_AdvancedCue() = default;
  vqc_AdvancedCue(const vqc_AdvancedCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }
  // Any object, through the object assignment.
  explicit vqc_AdvancedCue(const ebs_Object& objectA) { *this = objectA; }

  using evc_Cue::operator=;
  // A protected template is copied; a 4-bit vqc_Cue is converted (format
  // id, inverse norm and data words; no image stamp, score -1) and
  // protected.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual vqc_AdvancedCue& operator=(const vqc_AdvancedCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Takes the words as they stand; the template is not checked.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { dataE.free(); }

  int32 formatId() const override;
  float score() const override;
  // Writes word 6 only; setupProtection() afterwards brings the checksum
  // and parity words up to date.
  void score(float scoreA) override;
  int32 exportSize() const override { return dataE.size(); }
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // The first word 0 / 4 words, kept only when they pass checkConsistency.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;

  // A fresh template of cueSizeA values (a multiple of 8), all zero but the
  // size words, the class number and the score -1.
  void alloc(int32 cueSizeA);
  // Checksum at word 2, then the parity pair at words 4 and 5.
  void setupProtection();
  // Throws the first problem found: empty, parity, checksum, size words.
  void checkConsistency() const;

  int32 size() const { return dataE.size(); }
  const uint32* words() const { return reinterpret_cast<const uint32*>(dataE.arrPtrE); }
  uint32* words() { return reinterpret_cast<uint32*>(dataE.arrPtrE); }

  ebs_IntArr dataE;
};

// The fields, the prepared weights and the similarity both relators share.
class vqc_RelatorBase : public evc_Relator {
 public:
  vqc_RelatorBase() = default;
  vqc_RelatorBase(const vqc_RelatorBase& relatorA);

  int32 cueFormatId() const override { return cueFormatIdE; }

  // Prepares the weights from the parameter set; runs once until the next
  // read or assignment.
  void init();
  bool initialized() const { return initializedE; }
  int32 quantumExp() const { return bitsE; }
  // D, the data words compared, and I, those with one weight per value.
  int32 dataWords() const { return dataWordsE; }
  int32 individualWords() const { return individualWordsE; }
  const ebs_FloatArr& weights() const { return weightArrE; }

  // The weighted correlation of D data words of each side, delta included;
  // stagesPassedA (when given) receives the number of stage checks passed.
  float rawSimWords(const uint32* data1A, const uint32* data2A,
                    int32* stagesPassedA = nullptr) const;

  ebs_ObjectRef dataE;
  ebs_FloatArr trmThrArrE;
  float unbiasExpE = 0.0f;
  float groupFractionE = 0.0f;
  bool applyInternalDeltaE = false;
  float simFactorE = 0.0f;
  float simDeltaE = 0.0f;
  bool logisticMapE = false;
  int32 cueFormatIdE = -1;

 protected:
  void copyShared(const vqc_RelatorBase& relatorA);
  virtual const char* initSignature() const = 0;
  virtual bool needsFourBits() const = 0;
  // The final map of a raw similarity with the two inverse norms.
  double affine(float rawA, float invNorm1A, float invNorm2A) const;
  // The sized consistency test; ownClassA is the template class number,
  // checkBitsA adds the quantum exponent test (vqc_Cue arrays).
  bool consistency(const void* templatePtrA, int64 bytesA, bool trustedA, ebs_String* reportPtrA,
                   uint32 ownClassA, bool checkBitsA) const;
  // Array similarity; diagnoseA names a damaged template through the
  // consistency report.
  virtual float arraySim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
                         bool diagnoseA) const = 0;

  bool initializedE = false;
  int32 bitsE = 0;
  int32 packSizeE = 0;
  int32 dataWordsE = 0;
  int32 individualWordsE = 0;
  float internalDeltaE = 0.0f;
  ebs_FloatArr weightArrE;
};

class vqc_Relator : public vqc_RelatorBase {
 public:
  vqc_Relator() = default;
  vqc_Relator(const vqc_Relator& relatorA) : ert_RefCounter(), vqc_RelatorBase(relatorA) {
    *this = relatorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Copies every field, then init.
  virtual vqc_Relator& operator=(const vqc_Relator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  uint32 imageStamp(const evc_Cue& cueA) const override;
  uint32 imageStamp(const uint32* arr1A, int32 arr1SizeA) const override;
  // The interface's slot: word 0 is trusted as the buffer size only when it
  // is a template size (128 to 32768 bytes, a multiple of 4).
  bool isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const override;
  bool isConsistent(const void* templatePtrA, int32 sizeInBytesA, ebs_String* reportPtrA) const;

  // The raw similarity of two cues; throws before init.
  float rawSim(const vqc_Cue& cue1A, const vqc_Cue& cue2A) const;

  float imageStampFactorE = 1.0f;
  float imageStampThrE = 0.98f;

 protected:
  const char* initSignature() const override { return "void vqc_Relator::init()"; }
  bool needsFourBits() const override { return false; }
  float arraySim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
                 bool diagnoseA) const override;
};

class vqc_AdvancedRelator : public vqc_RelatorBase {
 public:
  vqc_AdvancedRelator() = default;
  vqc_AdvancedRelator(const vqc_AdvancedRelator& relatorA)
      : ert_RefCounter(), vqc_RelatorBase(relatorA) {
    *this = relatorA;
  }

  // Copies a vqc_AdvancedRelator and converts a vqc_Relator (the fields
  // both hold), then init.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  virtual vqc_AdvancedRelator& operator=(const vqc_AdvancedRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  using evc_Relator::repair;
  // 4: size not a multiple of 4, 5: fewer than 11 words, 6: more than
  // 100000 words, 7: not a protected template; else the Hamming repair's
  // result over the words with the parity pair at words 4 and 5.
  int32 repair(void* templatePtrA, int32 sizeInBytesA) const override;
  bool isConsistent(const void* templatePtrA, ebs_String* reportPtrA) const override;
  bool isConsistent(const void* templatePtrA, int32 sizeInBytesA, ebs_String* reportPtrA) const;

  // The raw similarity of two protected templates.
  float rawSim(const vqc_AdvancedCue& cue1A, const vqc_AdvancedCue& cue2A) const;

 protected:
  const char* initSignature() const override { return "void vqc_AdvancedRelator::init()"; }
  bool needsFourBits() const override { return true; }
  float arraySim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
                 bool diagnoseA) const override;
};

#endif  // VISION_VQC_VQC_RELATORS_H_
