#ifndef VISION_VLF_VLF_CHANNEL_ARR_H_
#define VISION_VLF_VLF_CHANNEL_ARR_H_

// vlf_ChannelArr, the features of one pose turned into the channels that
// cover a roll window: each feature itself and its copies rolled by 90, 180
// and 270 degrees, and for features of a non-zero pan the mirrored copies
// rolled the same way, each only when its roll range meets the window. The
// advanced detector evaluates the channels on patches and receives the
// results of the accepting ones.
//
// The channels, the active list and the work opinion live in the object:
// one thread at a time.

#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/vlf/vlf_feature.h"

class vlf_AdvancedDetector;

class vlf_ChannelArr : public ebs_Object {
 public:
  vlf_ChannelArr() = default;
  vlf_ChannelArr(const vlf_ChannelArr& arrA) : ert_RefCounter(), ebs_Object(arrA) { *this = arrA; }

  // True for any channel array.
  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be a vlf_Feature; the channels are not built.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  // Copies the features only: the channels must be built again with init.
  virtual vlf_ChannelArr& operator=(const vlf_ChannelArr& arrA);

  // Builds the channels of the roll window [rollStartA, rollStartA +
  // rollRangeA] (a range of at least 1 degree) for a patch of the given size.
  void init(float rollStartA, float rollRangeA, int32 patchWidthA, int32 patchHeightA) const;
  // The patch size of the first feature; 0 without features.
  int32 patchWidth() const;
  int32 patchHeight() const;
  // Every channel keeps its stage count minus stagesA active stages.
  void clipStages(int32 stagesA) const;
  // The number of channels accepting the patch, which become the active
  // ones; 0, keeping the active list, when the patch variance is not above
  // minVarianceA.
  int32 evaluate(const vlf_Patch& patchA, float minVarianceA) const;
  // Makes active the channels whose pose an active channel of channelArrA
  // covers, in channel order.
  void activate(const vlf_ChannelArr& channelArrA) const;
  // Evaluate the active channels, or all of them, and hand each result to
  // the detector with the channel's specs and index.
  void recordActive(const vlf_Patch& patchA, const vlf_AdvancedDetector& detectorA) const;
  void recordAll(const vlf_Patch& patchA, const vlf_AdvancedDetector& detectorA) const;

  int32 channels() const { return static_cast<int32>(channelPtrArrE.size()); }
  const vlf_Feature& channel(int32 indexA) const { return *channelPtrArrE[indexA]; }
  int32 activeSize() const { return activeSizeE; }
  int32 activeIndex(int32 iA) const { return activeIdxArrE[iA]; }
  int32 features() const { return featureListE.size(); }
  const vlf_Feature& feature(int32 indexA) const;

  ebs_ObjectList featureListE;

 private:
  void record(const vlf_Patch& patchA, const vlf_AdvancedDetector& detectorA, int32 indexA) const;

  // The rolled and mirrored copies, owned.
  mutable ebs_ObjectList channelListE;
  // The channels in evaluation order, into featureListE or channelListE.
  mutable std::vector<vlf_Feature*> channelPtrArrE;
  mutable ebs_IntArr activeIdxArrE;
  mutable int32 activeSizeE = 0;
  mutable float invAreaE = 0;
  mutable vlf_Opinion opinionE;
};

#endif  // VISION_VLF_VLF_CHANNEL_ARR_H_
