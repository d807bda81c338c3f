#ifndef VISION_VFH_VFH_TWIN_H_
#define VISION_VFH_VFH_TWIN_H_

// Twin templates: two templates of one face made by two converters, and the
// relators that combine their similarities. The first similarity decides
// alone when it lies below or above the uncertain band; inside the band the
// second similarity is mixed in. The result is mapped piecewise linearly
// onto four output anchors. A twin template exports as
//
//   word 0      size in bytes
//   word 1      class number 0x415014
//   then        the first template's exported array, or one word 0
//   then        the second template's exported array, or one word 0
//   last        the complement of the wrapping sum of all words before it
//
// so that all words of the array sum to 0xFFFFFFFF, as each embedded array
// does on its own.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_small_cues.h"

// The band parameters shared by the twin relators, in record order.
struct vfh_TwinBand {
  float ls1BoundE = 0.0f;
  float us1BoundE = 0.0f;
  float ls2BoundE = 0.0f;
  float us2BoundE = 0.0f;
  float ls1ThrE = 0.0f;
  float us1ThrE = 0.0f;
  float minSimE = 0.0f;
  float lthSimE = 0.0f;
  float uthSimE = 0.0f;
  float maxSimE = 0.0f;
  float wgt1E = 0.0f;
  float wgt2E = 0.0f;

  // True when s1A lies in the uncertain band, both thresholds included.
  bool uncertain(float s1A) const { return s1A >= ls1ThrE && s1A <= us1ThrE; }
  // The mapped similarity; s2A is used only when hasS2A.
  float map(float s1A, bool hasS2A, float s2A) const;
};

class vfh_TwinCue : public ebs_ObjectFrame<vfh_TwinCue, evc_Cue> {
 public:
  vfh_TwinCue() = default;
  vfh_TwinCue(const vfh_TwinCue& cueA) : ert_RefCounter(), ebs_ObjectFrame(cueA) { *this = cueA; }

  using ebs_ObjectFrame::operator=;
  virtual vfh_TwinCue& operator=(const vfh_TwinCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // 3 + both sizes, an empty half counting one word.
  int32 exportSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;

  using evc_Cue::sim;
  // The mean of both halves' similarities when this cue has a second half,
  // else the first halves' similarity.
  float sim(const evc_Cue& cueA) const override;

  const evc_Cue* cue1() const;
  const evc_Cue* cue2() const;

  ebs_ObjectRef cue1RefE;
  ebs_ObjectRef cue2RefE;
};

// Runs two converter modules one after the other on its carrier and puts
// their templates, as one twin template, under the visual cue entry. A face
// the first converter gives no template to gets none; one the second gives
// none to gets a twin without second half.
class vfh_TwinConverter : public ebs_ObjectFrame<vfh_TwinConverter, epi_Module> {
 public:
  vfh_TwinConverter() = default;
  vfh_TwinConverter(const vfh_TwinConverter& converterA)
      : ert_RefCounter(), ebs_ObjectFrame(converterA) {
    *this = converterA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_TwinConverter& operator=(const vfh_TwinConverter& converterA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Refuses to run unless both converter references are set.
  void inProcess() const override;

  ebs_ObjectRef cnv1RefE;
  ebs_ObjectRef cnv2RefE;
};

class vfh_TwinRelator : public ebs_ObjectFrame<vfh_TwinRelator, evc_Relator> {
 public:
  vfh_TwinRelator() = default;
  vfh_TwinRelator(const vfh_TwinRelator& relatorA) : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_TwinRelator& operator=(const vfh_TwinRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // Two exported twin templates; the second halves are located through the
  // first half's size word and refused when that points past either array.
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;

  ebs_ObjectRef rel1RefE;
  ebs_ObjectRef rel2RefE;
  vfh_TwinBand bandE;
};

// Compares one template with every element of a collection: the first
// relator (a relator, or an array relator filling the whole array) gives the
// first similarities, optionally normalised; inside the uncertain band the
// second relator's similarity is mixed in where it is not negative; the
// mapped array is optionally normalised again.
class vfh_TwinArrRelator : public ebs_ObjectFrame<vfh_TwinArrRelator, evc_ArrRelator> {
 public:
  vfh_TwinArrRelator() = default;
  vfh_TwinArrRelator(const vfh_TwinArrRelator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_TwinArrRelator& operator=(const vfh_TwinArrRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
           ebs_FloatArr& simArrA) const override;

  ebs_ObjectRef rel1RefE;
  ebs_ObjectRef simNormer1RefE;
  ebs_ObjectRef rel2RefE;
  ebs_ObjectRef simNormer2RefE;
  vfh_TwinBand bandE;
};

// Compares only the first halves of two twin templates.
class vfh_TwinCue1Relator : public ebs_ObjectFrame<vfh_TwinCue1Relator, evc_Relator> {
 public:
  vfh_TwinCue1Relator() = default;
  vfh_TwinCue1Relator(const vfh_TwinCue1Relator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_TwinCue1Relator& operator=(const vfh_TwinCue1Relator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  ebs_ObjectRef relatorE;
};

// Compares only the second halves; -1 when either twin has none.
class vfh_TwinCue2Relator : public ebs_ObjectFrame<vfh_TwinCue2Relator, evc_Relator> {
 public:
  vfh_TwinCue2Relator() = default;
  vfh_TwinCue2Relator(const vfh_TwinCue2Relator& relatorA)
      : ert_RefCounter(), ebs_ObjectFrame(relatorA) {
    *this = relatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfh_TwinCue2Relator& operator=(const vfh_TwinCue2Relator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  ebs_ObjectRef relatorE;
};

#endif  // VISION_VFH_VFH_TWIN_H_
