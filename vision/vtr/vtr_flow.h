#ifndef VISION_VTR_VTR_FLOW_H_
#define VISION_VTR_VTR_FLOW_H_

// A flow follows a face graph from one frame to the next: init takes the
// graph on a frame, each later process moves it into the next frame and
// returns a confidence factor. Both are const; the configuration stays and
// only the working state changes.

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"

class vtr_Flow : public ebs_Object {
 public:
  vtr_Flow() = default;
  vtr_Flow(const vtr_Flow& flowA) : ert_RefCounter(), ebs_Object(flowA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vtr_Flow& operator=(const vtr_Flow&) { return *this; }
  // inGraphA on imageA becomes the graph later frames are mapped from.
  virtual void init(const eim_Image& imageA, const egp_SpatialGraph& inGraphA) const = 0;
  // The graph followed into imageA; returns the confidence factor.
  virtual float process(const eim_Image& imageA, egp_SpatialGraph& outGraphA) const = 0;
  virtual void setSharedData(const ebs_Object&) {}
  virtual void removeSharedData(const ebs_Object&) {}
};

#endif  // VISION_VTR_VTR_FLOW_H_
