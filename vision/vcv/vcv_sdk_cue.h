#ifndef VISION_VCV_VCV_SDK_CUE_H_
#define VISION_VCV_VCV_SDK_CUE_H_

// Templates of outside implementations and scored cues.
//
// vcv_SdkCue holds a template in its exported form, an array of 32-bit
// words (native byte order, sizes in bytes) with one of two headers:
//   normal:  [total size, 0x42E008, template id, body size, checksum, body...]
//   compact: [total size, template id, checksum, body...]
// The body is padded with zero bytes to whole words; the checksum word makes
// the wrapping sum of all words 0xFFFFFFFF. The cue either owns its words or
// points to words someone else keeps alive (create( ..., false )); copies
// always own theirs. Comparison goes through relators (vcv_sdk_relators.h).
//
// vcv_ScoredCue pairs any cue with a score; a relator compares the cues
// inside the wrappers.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_cue.h"

// The class number that word 1 of a normal header holds.
constexpr uint32 vcv_sdkCueClassNumber = 0x42E008;
// Header words of the two forms.
constexpr int32 vcv_normalHeaderWords = 5;
constexpr int32 vcv_compactHeaderWords = 3;

class vcv_SdkCue : public evc_Cue {
 public:
  vcv_SdkCue() = default;
  vcv_SdkCue(const vcv_SdkCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }
  // Any object, converted as the object assignment does.
  explicit vcv_SdkCue(const ebs_Object& objectA) : ert_RefCounter(), evc_Cue() { *this = objectA; }

  // An SDK cue by the typed assignment, an evc_ExtCue's words copied with
  // the checksum test, any other cue through its exported words; anything
  // else is refused.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Owning source words are copied as they are; foreign words go through
  // create( ..., true ), checksum tested.
  virtual vcv_SdkCue& operator=(const vcv_SdkCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // No checksum test; a size word larger than the words read is refused.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Word 3 of the template in use (the body size of a normal header, the
  // first body word of a compact one); -1 without template.
  int32 formatId() const override;
  // Word 0 / 4 of the template in use; 0 without template.
  int32 exportSize() const override;
  // exportSize() words into arrA, or -1 (nothing written) when arrA is
  // shorter.
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // Takes word 0 / 4 words of arrA into the own data and returns their
  // number; -1 when arrA is shorter. Word 0 must be a whole number of words
  // and hold at least the header (compact 12 bytes, normal 20), else the
  // words are refused and the cue keeps what it had. No checksum test.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;

  // Adopts the template at dataPtrA: with copyA false the cue points to
  // those words (the caller keeps them alive), with copyA true the words
  // must pass the checksum test and a sound size word and are copied.
  void create(const void* dataPtrA, bool copyA);
  // Owns a copy of wordsA as they are (no checksum test); a size word
  // larger than the words is refused and the cue keeps what it had.
  void own(const ebs_IntArr& wordsA);

  // The words in use; null without template.
  const uint32* templatePtr() const { return templatePtrE; }
  // Whether the words in use are the cue's own.
  bool ownsTemplate() const;

  // The stored words.
  ebs_IntArr dataE;

 private:
  // Points the template at the own data (null when it is empty).
  void useOwnData();

  const uint32* templatePtrE = nullptr;
};

class vcv_ScoredCue : public evc_Cue {
 public:
  vcv_ScoredCue() = default;
  vcv_ScoredCue(const vcv_ScoredCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Clones the inner cue, copies the score.
  virtual vcv_ScoredCue& operator=(const vcv_ScoredCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  float score() const override { return scoreE; }
  void score(float scoreA) override { scoreE = scoreA; }
  using evc_Cue::sim;
  // The relator's similarity of the inner cue and cueA's inner cue (cueA
  // itself when it is no scored cue).
  float sim(const evc_Cue& cueA, const evc_Relator& relatorA) const override;

  ebs_ObjectRef cueRefE;
  float scoreE = 0.0f;
};

#endif  // VISION_VCV_VCV_SDK_CUE_H_
