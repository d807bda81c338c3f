#ifndef VISION_VGC_VGC_GENDER_FEATURE_H_
#define VISION_VGC_VGC_GENDER_FEATURE_H_

// What the gender classifier module asks of each of its features: one
// number for a face, given as the main byte image and its landmark graph.
// The features keep work buffers between calls, so value() changes the
// object: one feature serves one thread at a time.

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"

class vgc_GenderFeature : public ebs_Object {
 public:
  vgc_GenderFeature() = default;
  vgc_GenderFeature(const vgc_GenderFeature& featureA) : ert_RefCounter(), ebs_Object(featureA) {}

  virtual vgc_GenderFeature& operator=(const vgc_GenderFeature&) { return *this; }
  using ebs_Object::operator=;
  // The feature's value for the face in imageA at the landmarks of graphA.
  virtual float value(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const = 0;
};

// (1 - e^-x) / (1 + e^-x) with x = 0.01 activityA, in double precision
// (as (e^x - 1) / (e^x + 1) for x <= 0, so that neither form overflows):
// tanh(0.005 activityA), the squashing of both patch-feature scores.
float vgc_squash(float activityA);

#endif  // VISION_VGC_VGC_GENDER_FEATURE_H_
