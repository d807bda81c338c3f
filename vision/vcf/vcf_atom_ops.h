#ifndef VISION_VCF_VCF_ATOM_OPS_H_
#define VISION_VCF_VCF_ATOM_OPS_H_

// What the rect, quad and wave features do alike to their atom arrays:
// quarter turns and mirrors of the patch, the angle dispatch of roll and
// mirror with its error texts, and the atom run and labelled objects of
// their records, and vcf_AtomFeature, the base holding the fields all three
// declare alike. The atom operations take the patch side they need plus the
// feature's own extra arguments (the wave grid size), passed through.

#include <algorithm>
#include <utility>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vcf/vcf_feature.h"
#include "vision/vcf/vcf_records.h"

// Turns every atom and the patch a quarter to the right (rightA) or left,
// swapping the patch sides and rolling the specs with them.
template <class Atoms, class... Extra>
void vcf_turnAtoms(Atoms& atomsA, int32& patchWidthA, int32& patchHeightA, vcf_Specs& specsA,
                   bool rightA, Extra... extraA) {
  for (int32 i = 0; i < atomsA.size(); ++i) {
    if (rightA) {
      atomsA[i].rotateRight(patchHeightA, extraA...);
    } else {
      atomsA[i].rotateLeft(patchWidthA, extraA...);
    }
  }
  std::swap(patchWidthA, patchHeightA);
  specsA.roll(rightA ? 90.0f : -90.0f);
}

// Rolls by angleA, a multiple of 90 within -270 .. 270, as quarter turns
// turnA(right); any other angle raises an error naming signatureA.
template <class Turn>
void vcf_rollQuarters(float angleA, const char* signatureA, Turn turnA) {
  if (angleA == 0) return;
  if (angleA == 90 || angleA == -270) {
    turnA(true);
  } else if (angleA == -90 || angleA == 270) {
    turnA(false);
  } else if (angleA == 180 || angleA == -180) {
    turnA(true);
    turnA(true);
  } else {
    throw ert_Error("%s:\nangleA must be multiple of 90 within range -270, ..., 270", signatureA);
  }
}

// Mirrors every atom and the specs about the vertical axis (angleA 0) or
// the horizontal one (angleA 90); any other angle raises an error naming
// signatureA.
template <class Atoms, class... Extra>
void vcf_mirrorAtoms(Atoms& atomsA, int32 patchWidthA, int32 patchHeightA, vcf_Specs& specsA,
                     float angleA, const char* signatureA, Extra... extraA) {
  if (angleA == 0) {
    for (int32 i = 0; i < atomsA.size(); ++i) atomsA[i].mirrorX(patchWidthA, extraA...);
    specsA.mirror();
  } else if (angleA == 90) {
    for (int32 i = 0; i < atomsA.size(); ++i) atomsA[i].mirrorY(patchHeightA, extraA...);
    specsA.mirrorVertical();
  } else {
    throw ert_Error("%s:\nonly angle values 0, 90 are allowed", signatureA);
  }
}

// The atoms one after the other, each on a line of its own in ascii.
template <class Atoms>
void vcf_writeAtoms(esm_OutStream& outA, const Atoms& atomsA) {
  for (int32 i = 0; i < atomsA.size(); ++i) {
    atomsA[i].write(outA);
    if (vcf_isAscii(outA)) outA.put('\n');
  }
}

// An object field of a record: in ascii after its label.
inline void vcf_readObjectField(esm_InStream& inA, const char* labelA, ebs_Object& objectA) {
  if (vcf_isAscii(inA)) inA.read(labelA);
  objectA.read(inA);
}

// The fields and accessors the rect, quad and wave features share: the
// patch, the minimum variance, the stages with their rejection thresholds
// and false-positive rates, the specs and the atoms in stage order.
template <class Atom>
class vcf_AtomFeature : public vcf_Feature {
 public:
  vcf_AtomFeature() = default;
  vcf_AtomFeature(const vcf_AtomFeature& featureA) : ert_RefCounter(), vcf_Feature(featureA) {}

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  int32 atoms() const override { return atomArrE.size(); }
  int32 stages() const override { return stageSizeArrE.size(); }
  int32 activeStages() const override { return activeStagesE; }
  const vcf_Specs& specs() const override { return specsE; }
  void specs(const vcf_Specs& specsA) override { specsE = specsA; }
  void activeStages(int32 stagesA) override { activeStagesE = std::min(stagesA, stages()); }
  void resetActiveStages() override { activeStagesE = stages(); }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float minVarianceE = 0;
  ebs_ShortArr stageSizeArrE;
  ebs_FloatArr rejThrArrE;
  ebs_FloatArr fprArrE;
  vcf_Specs specsE;
  int32 activeStagesE = 0;
  // In stage order.
  ert_TmplArr<Atom> atomArrE;

 protected:
  // Copies the shared fields of featureA.
  void assignAtomFields(const vcf_AtomFeature& featureA) {
    patchWidthE = featureA.patchWidthE;
    patchHeightE = featureA.patchHeightE;
    minVarianceE = featureA.minVarianceE;
    stageSizeArrE = featureA.stageSizeArrE;
    rejThrArrE = featureA.rejThrArrE;
    fprArrE = featureA.fprArrE;
    specsE = featureA.specsE;
    activeStagesE = featureA.activeStagesE;
    atomArrE.size(featureA.atomArrE.size());
    std::copy(featureA.atomArrE.arrPtrE, featureA.atomArrE.arrPtrE + featureA.atomArrE.size(),
              atomArrE.arrPtrE);
  }
};

#endif  // VISION_VCF_VCF_ATOM_OPS_H_
