#ifndef VISION_VFR_VFR_FUSED_H_
#define VISION_VFR_VFR_FUSED_H_

// Score-level fusion of several face templates. vfr_FusedConverter runs a
// list of converter modules on one carrier and gathers their cues into one
// vfr_FusedCue; vfr_FusedRelator compares two fused cues, or their exported
// word arrays, member by member with one relator each, and joins the
// member similarities by fixed weights: as a weighted mean that leaves out
// negative (not comparable) similarities, or through a scalar map of the
// weighted similarities.
//
// Exported fused cue (uint32 words): 0 the size in bytes, 1 the class
// number 0x40101E, 2 zero, 3 the member count N, 4 the checksum word that
// makes the wrapping sum of all words 0xFFFFFFFF, then the members'
// exported arrays one after another, each beginning with its own size in
// bytes. Arrays come back from application storage, so the relator checks
// every member's size against the words it was given before it reads it.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_vec.h"
#include "vision/evc/evc_cue.h"

class vfr_FusedConverter : public ebs_ObjectFrame<vfr_FusedConverter, epi_Module> {
 public:
  vfr_FusedConverter() = default;
  vfr_FusedConverter(const vfr_FusedConverter& converterA)
      : ert_RefCounter(), ebs_ObjectFrame(converterA) {
    *this = converterA;
  }
  ~vfr_FusedConverter() override = default;

  using ebs_ObjectFrame::operator=;
  // The module part and a deep copy of the converters.
  virtual vfr_FusedConverter& operator=(const vfr_FusedConverter& converterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { converterListE.collectivate(); }
  void free() override { converterListE.free(); }
  // Each converter runs on what the one before left in the carrier; member
  // i is a copy of the cue converter i left (inside its id cue or plain).
  // The carrier then holds the fused cue in an id cue under the image id.
  void inProcess() const override;

  ebs_ObjectList converterListE;
};

class vfr_FusedCue : public ebs_ObjectFrame<vfr_FusedCue, evc_Cue> {
 public:
  vfr_FusedCue() = default;
  vfr_FusedCue(const vfr_FusedCue& cueA) : ert_RefCounter(), ebs_ObjectFrame(cueA) { *this = cueA; }

  using ebs_ObjectFrame::operator=;
  // A deep copy of the members.
  virtual vfr_FusedCue& operator=(const vfr_FusedCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { cueArrE.collectivate(); }
  void free() override { cueArrE.free(); }

  // 5 header words and the members' words.
  int32 exportSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  using evc_Cue::sim;
  // The plain mean of the member similarities over the members both hold;
  // 0 when they share none.
  float sim(const evc_Cue& cueA) const override;

  int32 size() const { return cueArrE.size(); }
  // Member indexA; throws when it holds no cue.
  const evc_Cue& cue(int32 indexA) const;

  ebs_ObjectArr cueArrE;
};

class vfr_FusedRelator : public ebs_ObjectFrame<vfr_FusedRelator, evc_Relator> {
 public:
  vfr_FusedRelator() = default;
  vfr_FusedRelator(const vfr_FusedRelator& relatorA) : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  // The relators (deep), the weights and the scalar map.
  virtual vfr_FusedRelator& operator=(const vfr_FusedRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A record whose relator and weight counts differ is refused.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { relatorArrE.collectivate(); }
  void free() override;

  using evc_Relator::sim;
  // With a scalar map its value of vec(); else the weighted mean of the
  // non-negative member similarities (0 when none).
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // The same over two exported fused cues.
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  // Weight i times the similarity of the member pair i, negative ones too.
  void vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const override;

  // Relator indexA; throws when it holds no relator.
  const evc_Relator& relator(int32 indexA, const char* signatureA) const;

  ebs_ObjectArr relatorArrE;
  ebs_FloatArr weightArrE;
  // An optional ets_ScalarMap of the weighted similarities.
  ebs_ObjectRef sclMapE;

 private:
  float mapped() const;

  mutable ets_FloatVec workVecE;
};

#endif  // VISION_VFR_VFR_FUSED_H_
