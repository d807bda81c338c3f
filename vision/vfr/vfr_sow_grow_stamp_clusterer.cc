/*
 * Gives the clusterer its class id from the library's table and hands assignment to the base
 * frame, leaving self-assignment without effect.
 */
#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"

#include "vision/vfr/vfr_library.h"

namespace {

constexpr int32 clustererIndex = 0x38;

}  // namespace

const ebs_ClassId& vfr_SowGrowStampClusterer::classId() const {
  return vfr_classIdArr[clustererIndex];
}

vfr_SowGrowStampClusterer& vfr_SowGrowStampClusterer::operator=(
    const vfr_SowGrowStampClusterer& clustererA) {
  if (this != &clustererA) assignFrame(clustererA);
  return *this;
}
