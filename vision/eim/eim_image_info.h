#ifndef VISION_EIM_EIM_IMAGE_INFO_H_
#define VISION_EIM_EIM_IMAGE_INFO_H_

// eim_ImageInfo, the description of an acquired image: its ids, bounding
// box and polygon, camera, tag, principal matrix, acquisition time,
// confidence and the two preprocessing flags.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_time.h"
#include "vision/eim/eim_camera.h"
#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_shapes.h"

class eim_ImageInfo : public ebs_Object {
 public:
  eim_ImageInfo();
  eim_ImageInfo(const eim_ImageInfo& infoA);
  ~eim_ImageInfo() override = default;

  eim_ImageInfo& operator=(const eim_ImageInfo& infoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Times exactly, geometry and numbers within the relative tolerance.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  // A text record refuses a tag holding CR or LF: the reader takes the
  // tag's line only, so the rest would be read as the following fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the tag and the polygon.
  void free() override;
  virtual int32 infoKind() const { return 106; }

  int32 idE = 0;
  int32 sequenceNumberE = -1;
  int32 sequenceCounterE = 0;
  int32 imageNumberE = 0;
  ets_FloatRect boundingBoxE;
  ets_FloatPolygon boundingPolygonE;
  eim_Camera cameraE;
  ebs_String imageTagE;
  ets_Float3DMat principalMatE;
  ebs_Time acquisitionTimeE;
  double confidenceE = 0.0;
  bool backgroundSuppressionE = false;
  bool histogramEqualizationE = false;
};

#endif  // VISION_EIM_EIM_IMAGE_INFO_H_
