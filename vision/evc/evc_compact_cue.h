#ifndef VISION_EVC_EVC_COMPACT_CUE_H_
#define VISION_EVC_EVC_COMPACT_CUE_H_

// Compact cues: a float cue quantised to 2 to 16 bits per value, packed into
// a bit stream of uint16 words and compared by a fixed-point correlation;
// their relator with three similarity maps; and the template-level
// functions. A compact template (exportSize() words) holds the size in
// bytes, 0x15010, the export format 0, the format id, the Fermi centre and
// factor times 65536, the inverse norm times 2^32, size, bits, the checksum
// word and the packed data. Templates come back from application storage,
// so every reader checks the header words against the words it was given
// before it touches the data.

#include "vision/ebs/ebs_arrays.h"
#include "vision/evc/evc_cue.h"

enum evc_SimMapType : int32 {
  evc_SM_RAW_SIM = 0,
  evc_SM_STD_FERMI_SIM = 1,
  evc_SM_SOFT_FERMI_SIM = 2,
};

const char* evc_name(evc_SimMapType typeA);
evc_SimMapType evc_simMapType(const char* nameA);

class evc_CompactCue : public evc_Cue {
 public:
  evc_CompactCue() = default;
  evc_CompactCue(const evc_CompactCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual evc_CompactCue& operator=(const evc_CompactCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { dataArrE.free(); }

  int32 formatId() const override { return formatIdE; }
  int32 exportSize() const override { return ((sizeE * bitsE) >> 5) + 11; }
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;
  using evc_Cue::sim;
  float sim(const evc_Cue& cueA) const override;

  // Quantises cueA to bitsA bits per value.
  void create(const evc_FloatCue& cueA, int32 bitsA);
  // The raw similarity: approximately the dot product of the float vectors
  // the two cues were made from.
  float rawSim(const evc_Cue& cueA, const char* signatureA) const;

  // sum over i of (a_i b_i + 2048) >> 12, each value placed in the top bits
  // of a 16-bit word.
  static int32 rawCorrl(const uint16* data1A, uint32 size1A, uint32 bits1A, const uint16* data2A,
                        uint32 size2A, uint32 bits2A);
  // The similarity of two compact templates under mapA, without objects.
  static float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
                   evc_SimMapType mapA);

  int32 formatIdE = 0;
  float fermiCenterE = 0.0f;
  float fermiFactorE = 20.0f;
  int32 sizeE = 0;
  int32 bitsE = 16;
  float invNormE = 1.0f;
  ebs_ShortArr dataArrE;
};

class evc_CompactCueRelator : public evc_Relator {
 public:
  evc_CompactCueRelator() = default;
  evc_CompactCueRelator(const evc_CompactCueRelator& relatorA)
      : ert_RefCounter(), evc_Relator(relatorA) {
    *this = relatorA;
  }

  using evc_Relator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  virtual evc_CompactCueRelator& operator=(const evc_CompactCueRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;

  evc_SimMapType simMapE = evc_SM_STD_FERMI_SIM;
};

// Whether the wrapping sum of the template's words is 0xFFFFFFFF; false for
// a null pointer and for more than 65535 words.
bool evc_templateChecksum(const uint32* templatePtrA);
// The template similarity of the base relator: compact templates directly,
// array templates by their best element.
float evc_sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA);

#endif  // VISION_EVC_EVC_COMPACT_CUE_H_
