#ifndef VISION_VLF_VLF_FEATURE_H_
#define VISION_VLF_VLF_FEATURE_H_

// vlf_Feature, the interface of every staged cascade feature of the
// face-finding library, and the small values it passes around: the opinion
// an evaluation accumulates, the pose range a feature was trained for and
// its patch size; with the helpers that pair left and right landmark ids
// and the text commands that reconfigure a feature.
//
// The virtual slot order of vlf_Feature is fixed here once; the network
// features derive from it. An evaluation returns 0 when the patch passed
// every active stage, -1 when it was rejected and 1 when a feature accepted
// it early.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vlf/vlf_patch.h"

class vlf_Opinion : public ebs_Object {
 public:
  vlf_Opinion() = default;
  vlf_Opinion(const vlf_Opinion& opinionA) : ert_RefCounter(), ebs_Object(opinionA) {
    *this = opinionA;
  }

  virtual vlf_Opinion& operator=(const vlf_Opinion& opinionA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // n + 0.5 + 0.5 tanh(0.0005 confidence), n the stages examined when the
  // status is above 0 and the stages passed otherwise.
  double score() const;
  // The state before an evaluation: activity, stages and confidence 0,
  // status -1.
  void reset();

  float activityE = 0;
  // Stages passed and stages examined, accumulated.
  uint32 stageE = 0;
  uint32 stagesE = 0;
  // 0 accepted, -1 rejected, 1 accepted before the last stage.
  int32 statusE = 0;
  // For every passed stage, the activity's margin above its threshold.
  float confidenceE = 0;
  // Carried for the detectors; the features never change it.
  int32 hitE = 1;
};

// The pose range a feature covers, in degrees: each value plus or minus its
// deviation.
class vlf_Specs : public ebs_Object {
 public:
  vlf_Specs() = default;
  vlf_Specs(const vlf_Specs& specsA) : ert_RefCounter(), ebs_Object(specsA) { *this = specsA; }

  virtual vlf_Specs& operator=(const vlf_Specs& specsA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A record of version 1.00 ends after the scale deviation; the reference
  // distance then stays.
  esm_InStream& read(esm_InStream& inA) override;

  // Adds angleA to the roll, wrapped into [-180, 180].
  void roll(float angleA);
  // 0: left-right mirror, 90: top-bottom mirror.
  void mirror(float angleA);
  // Degrees shared by the roll range and [rollStartA, rollStartA + rollRangeA];
  // negative when they do not meet.
  float rollOverlap(float rollStartA, float rollRangeA) const;
  bool covers(float tiltA, float panA, float rollA, float toleranceA) const;

  float tiltE = 0;
  float panE = 0;
  float rollE = 0;
  float tiltDevE = 0;
  float panDevE = 0;
  float rollDevE = 0;
  // Translation tolerance in pixels: twice it, rounded down, is the scan step.
  float transDevE = 0;
  float scaleDevE = -1;
  vde_RefDistance refDistanceE;
};

class vlf_PatchSize : public ebs_Object {
 public:
  vlf_PatchSize() = default;
  vlf_PatchSize(int32 widthA, int32 heightA) : widthE(widthA), heightE(heightA) {}
  vlf_PatchSize(const vlf_PatchSize& sizeA) : ert_RefCounter(), ebs_Object(sizeA) { *this = sizeA; }

  virtual vlf_PatchSize& operator=(const vlf_PatchSize& sizeA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii also takes the short form "( width, height )" without header.
  esm_InStream& read(esm_InStream& inA) override;

  int32 widthE = 0;
  int32 heightE = 0;
};

class vlf_Feature : public ebs_Object {
 public:
  vlf_Feature() = default;
  vlf_Feature(const vlf_Feature& featureA) : ert_RefCounter(), ebs_Object(featureA) {}

  using ebs_Object::operator=;
  // True for any vlf_Feature; contents are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Forwards to the assignment from ebs_Object.
  virtual vlf_Feature& operator=(const vlf_Feature& featureA);
  // The largest integer not above twice the specs' translation deviation.
  virtual int32 scanStep() const;
  virtual int32 atoms() const;
  virtual int32 stages() const;
  virtual int32 activeStages() const;
  virtual float fpr(int32 stagesA) const;
  virtual const vlf_Specs& specs() const;
  virtual int32 patchWidth() const;
  virtual int32 patchHeight() const;
  virtual void specs(const vlf_Specs& specsA);
  virtual void activeStages(int32 stagesA);
  virtual void resetActiveStages();
  virtual void checkIntegrity() const;
  // The summed activation of the active stages, without rejection.
  virtual float activity(const vlf_Patch& patchA) const = 0;
  // Adds to the opinion's activity, stages and confidence; sets its status.
  virtual int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const = 0;
  // With a freshly constructed opinion.
  virtual int32 evaluate(const vlf_Patch& patchA) const;
  // The forms given the patch's inverse standard deviation; by default it is
  // ignored.
  virtual int32 evaluate(const vlf_Patch& patchA, float normA) const;
  virtual int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA, float normA) const;
  // Turns the feature in its patch by a multiple of 90 degrees.
  virtual void roll(float angleA) = 0;
  // 0: left-right mirror, 90: top-bottom mirror.
  virtual void mirror(float angleA) = 0;
};

// The id of the mirror twin of node idA in a registry of node names: "Left"
// and "Right" swapped in its name; idA itself when the name holds neither or
// the twin is not registered.
int32 vlf_mirrorId(const ebs_IntAssoc& assocA, int32 idA);
// (left id, right id) pairs of every registered "Left" name whose twin is
// registered too.
ebs_IntArr vlf_leftRightIdMap(const ebs_IntAssoc& assocA);
// Applies the ';'-terminated sub-commands of commandA in order: "mirror
// hor", "mirror ver", "roll <deg>", "active stages = all|<n>", "clip stages
// = <n>", "specs pan|tilt|roll = <deg>".
void vlf_configure(vlf_Feature& featureA, const ebs_String& commandA);

#endif  // VISION_VLF_VLF_FEATURE_H_
