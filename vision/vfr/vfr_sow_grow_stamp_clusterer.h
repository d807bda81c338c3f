#ifndef VISION_VFR_VFR_SOW_GROW_STAMP_CLUSTERER_H_
#define VISION_VFR_VFR_SOW_GROW_STAMP_CLUSTERER_H_

// The sow-grow clusterer for cues that carry the stamp of the picture they
// were found in (the relator's imageStamp, 0 for none): two faces of one
// picture cannot be one person, so they never end in one cluster unless
// they are near-duplicates (similarity above max sim thr). Batching, id
// numbering, the representative subset and the record are those of
// vfr_SowGrowClusterer.

#include "vision/vfr/vfr_sow_grow_clusterer.h"

class vfr_SowGrowStampClusterer
    : public vfr_SowGrowClustererFrame<vfr_SowGrowStampClusterer, true> {
 public:
  static constexpr const char* nameS = "vfr_SowGrowStampClusterer";

  vfr_SowGrowStampClusterer() = default;
  vfr_SowGrowStampClusterer(const vfr_SowGrowStampClusterer& clustererA)
      : ert_RefCounter(), vfr_SowGrowClustererFrame(clustererA) {
    *this = clustererA;
  }
  ~vfr_SowGrowStampClusterer() override = default;

  using vfr_SowGrowClustererFrame::operator=;
  const ebs_ClassId& classId() const override;

  virtual vfr_SowGrowStampClusterer& operator=(const vfr_SowGrowStampClusterer& clustererA);
};

#endif  // VISION_VFR_VFR_SOW_GROW_STAMP_CLUSTERER_H_
