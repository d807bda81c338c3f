#ifndef VISION_VDE_VDE_DETECTOR_H_
#define VISION_VDE_VDE_DETECTOR_H_

// vde_Detector, the interface of every whole-image object detector: it scans
// an image region and reports detection records, and it turns a detection
// into a landmark graph placed on the image. The two region forms of process
// call each other, as do setRange and setDistanceRange: a detector overrides
// at least one of each pair. process empties the record list and fills one
// record per detection; the region (0, 0, 0, 0) is the whole image. The
// range setters take a start and a width in degrees. createGraph rotates the
// reference graph about the window centre by the pose matrix of the
// detection, scales it by the window scale, moves it to the window corner and
// gives it the pose matrix as its principal matrix.

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"

class vde_Detector : public ebs_Object {
 public:
  vde_Detector() = default;
  vde_Detector(const vde_Detector& detectorA) : ert_RefCounter(), ebs_Object(detectorA) {}

  // The kind-of test of this class.
  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual vde_Detector& operator=(const vde_Detector&) { return *this; }
  // The window at scale 1, in pixels.
  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  virtual const egp_SpatialGraph& refGraph() const;
  virtual egp_SpatialGraph& refGraph();
  virtual void createHeatMap(const eim_Image& inImageA, eim_Image& outImageA) const;
  virtual int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                        vde_DetInfoArr& infoArrA) const;
  virtual int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                        vde_DetInfoArr& infoArrA) const;
  virtual int32 process(const eim_ByteImage& imageA, vde_DetInfoArr& infoArrA) const;
  // The size range of the objects searched for, in the detector's own
  // distance of two reference nodes.
  virtual void setRange(float minDistA, float maxDistA);
  virtual bool setDistanceRange(float minDistA, float maxDistA);
  // The setters below answer whether the detector supports them.
  virtual bool setRollRange(float minA, float widthA);
  virtual bool setPanRange(float minA, float widthA);
  virtual bool setTiltRange(float minA, float widthA);
  virtual bool setSensitivity(float sensitivityA);
  virtual bool setMaxObjects(float maxObjectsA);
  virtual bool appendObject(const ebs_Object& objectA);
  virtual bool clearObjects();
  virtual const ebs_ClassId& graphClassId() const;
  virtual bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const;
  // The two-argument form; on success the activity goes to *confPtrA.
  virtual bool createGraph(const vde_DetInfo& infoA, const eim_Image& imageA,
                           egp_SpatialGraph& graphA, float* confPtrA) const;
  virtual void setSharedData(const ebs_Object& dataA);
  virtual void removeSharedData(const ebs_Object& dataA);
};

#endif  // VISION_VDE_VDE_DETECTOR_H_
