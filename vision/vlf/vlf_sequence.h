#ifndef VISION_VLF_VLF_SEQUENCE_H_
#define VISION_VLF_VLF_SEQUENCE_H_

// Features made of features, behind the same vlf_Feature interface:
// vlf_Sequence chains features into one opinion and stops at the first that
// does not accept; vlf_Branch adds one feature's activity to the running
// activity and continues in its positive or negative subtree; vlf_Tree holds
// the root of such a decision structure with the pose it stands for.
//
// The work opinions live in the objects, so each composite serves one thread
// at a time.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/vlf/vlf_feature.h"

class vlf_Sequence : public vlf_Feature {
 public:
  vlf_Sequence() = default;
  vlf_Sequence(const vlf_Sequence& sequenceA) : ert_RefCounter(), vlf_Feature(sequenceA) {
    *this = sequenceA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be a vlf_Feature whose patch fits within the first
  // one's, the window the sequence is scanned with.
  esm_InStream& read(esm_InStream& inA) override;

  int32 scanStep() const override;
  int32 atoms() const override;
  int32 stages() const override;
  int32 activeStages() const override;
  const vlf_Specs& specs() const override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  void specs(const vlf_Specs& specsA) override;
  // The leading elements covering stagesA stages become active, the last of
  // them cut to the stages left.
  void activeStages(int32 stagesA) override;
  void resetActiveStages() override;
  void checkIntegrity() const override;
  float activity(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  int32 evaluate(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, float normA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA, float normA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vlf_Sequence& operator=(const vlf_Sequence& sequenceA);

  const vlf_Feature& element(int32 indexA) const;
  vlf_Feature& element(int32 indexA);

  // The chained features, owned.
  ebs_ObjectArr arrE;
  // Leading elements that are evaluated; -1 all.
  int32 activeSizeE = 0;

 private:
  mutable vlf_Opinion opinionE;
};

class vlf_Tree : public vlf_Feature {
 public:
  vlf_Tree() = default;
  vlf_Tree(const vlf_Tree& treeA) : ert_RefCounter(), vlf_Feature(treeA) { *this = treeA; }

  using vlf_Feature::activeStages;
  using vlf_Feature::evaluate;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The root, when present, must be a vlf_Feature.
  esm_InStream& read(esm_InStream& inA) override;

  int32 scanStep() const override;
  int32 activeStages() const override { return -1; }
  const vlf_Specs& specs() const override { return specsE; }
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  // The root's; a tree without root throws.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  float activity(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  int32 evaluate(const vlf_Patch& patchA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vlf_Tree& operator=(const vlf_Tree& treeA);

  ebs_ObjectRef rootE;
  vlf_Specs specsE;

 private:
  mutable vlf_Opinion opinionE;
};

class vlf_Branch : public vlf_Feature {
 public:
  vlf_Branch() = default;
  vlf_Branch(const vlf_Branch& branchA) : ert_RefCounter(), vlf_Feature(branchA) {
    *this = branchA;
  }

  using vlf_Feature::evaluate;
  using vlf_Feature::specs;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Each present reference must hold a vlf_Feature; the subtrees' patches
  // must fit within the eval feature's, the window the branch is scanned
  // with.
  esm_InStream& read(esm_InStream& inA) override;

  // The eval feature's; a branch without one throws.
  int32 scanStep() const override;
  const vlf_Specs& specs() const override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  // The activity accumulated along the path taken.
  float activity(const vlf_Patch& patchA) const override;
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vlf_Branch& operator=(const vlf_Branch& branchA);

  // The feature whose activity decides.
  ebs_ObjectRef evalE;
  float thrE = 0;
  // Followed when the running activity is at least the threshold, and below it.
  ebs_ObjectRef posE;
  ebs_ObjectRef negE;
};

#endif  // VISION_VLF_VLF_SEQUENCE_H_
