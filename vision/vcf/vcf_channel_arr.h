#ifndef VISION_VCF_VCF_CHANNEL_ARR_H_
#define VISION_VCF_VCF_CHANNEL_ARR_H_

// vcf_ChannelArr, the set of cascade features the precision detector runs
// at patch positions. A model stores only the features; init expands them
// into channels: every feature whose roll range meets the detector's roll
// window, its copies rolled by 90, 180 and 270 degrees and, for a feature
// turned sideways (pan not 0), its mirror image with its rolled copies,
// each only when it meets the window. During a scan the array keeps the
// list of channels active at the current patch.

#include "vision/ebs/ebs_collections.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vcf/vcf_feature.h"

class vcf_PrecisionDetector;

class vcf_ChannelArr : public ebs_Object {
 public:
  vcf_ChannelArr() = default;
  vcf_ChannelArr(const vcf_ChannelArr& arrA) : ert_RefCounter(), ebs_Object(arrA) { *this = arrA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be a vcf_Feature.
  esm_InStream& read(esm_InStream& inA) override;
  // Copies the feature list only.
  virtual vcf_ChannelArr& operator=(const vcf_ChannelArr& arrA);

  // Builds the channels for the roll window [rollStartA, rollStartA +
  // rollRangeA]; every feature must have the first one's patch size.
  void init(float rollStartA, float rollRangeA, int32 patchWidthA, int32 patchHeightA) const;
  int32 patchWidth() const;
  int32 patchHeight() const;
  int32 channelCount() const { return channelsE.size(); }
  const vcf_Feature& channel(int32 indexA) const { return *channelsE[indexA]; }
  int32 activeCount() const { return activeCountE; }
  const ebs_IntArr& activeList() const { return activeListE; }

  // Makes the channels accepting the patch active; returns their count, or
  // 0 for a patch whose luma variance is not above minVarianceA.
  int32 activate(const vcf_Patch& patchA, float minVarianceA) const;
  // Makes active every channel whose pose matches that of an active channel
  // of preA.
  void activateMatching(const vcf_ChannelArr& preA) const;
  // Evaluates the active channels, or all, and hands each result to the
  // detector's hit collector.
  void evaluateActive(const vcf_Patch& patchA, const vcf_PrecisionDetector& detectorA) const;
  void evaluateAll(const vcf_Patch& patchA, const vcf_PrecisionDetector& detectorA) const;
  // Every channel runs stagesA stages fewer.
  void reduceStages(int32 stagesA) const;

  // The loaded features; the only stored field.
  ebs_ObjectList featureListE;

 private:
  void addChannel(vcf_Feature& featureA) const;
  vcf_Feature& addDerived(const vcf_Feature& featureA) const;

  mutable ebs_ObjectList derivedE;
  mutable ert_TmplArr<vcf_Feature*> channelsE;
  mutable ebs_IntArr activeListE;
  mutable int32 activeCountE = 0;
  mutable float invAreaE = 0;
  mutable vcf_Opinion workOpinionE;
};

#endif  // VISION_VCF_VCF_CHANNEL_ARR_H_
