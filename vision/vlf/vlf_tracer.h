#ifndef VISION_VLF_VLF_TRACER_H_
#define VISION_VLF_VLF_TRACER_H_

// Tracers follow a start point of a byte image to the face it belongs to.
// vlf_WayPoint is the state of one traced point, vlf_Tracer the interface
// every concrete tracer meets, and vlf_TracerRevisor re-locates a tracked
// face with a tracer run on a patch cut out around the face's last graph.
//
// The tracer contract: evaluate() starts at the way point's position (set
// by reset), moves it to where it locates the face, updates activity,
// stage, status and confidence, sets l scale (log10 of the face scale
// relative to the tracer's sample), roll, tilt and pan, and returns the
// status: 0 accepted, negative rejected. Confidence grows by 1 + d for a
// passed stage of margin d and by 1 / (1 - d) for a failed one, so
// confidence minus stage is the accumulated margin that callers use as a
// score. Scratch objects pushed on the way point's stack are popped again.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vtr/vtr_revisor.h"

class vlf_WayPoint : public ebs_Object {
 public:
  vlf_WayPoint() = default;
  // The stack is not copied.
  vlf_WayPoint(const vlf_WayPoint& pointA) : ert_RefCounter(), ebs_Object(pointA) {
    *this = pointA;
  }

  // The position and the eight values; the stack stays.
  virtual vlf_WayPoint& operator=(const vlf_WayPoint& pointA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Starts a new trace at posA: activity, stage, status and confidence
  // become 0; l scale and the angles keep their values. Refused while the
  // stack holds objects.
  void reset(const ets_Float2DVec& posA);

  ets_Float2DVec posE;
  float activityE = 0;
  // Stages passed so far.
  int32 stageE = 0;
  // 0 while the tracer accepts the point, negative once it rejected it.
  int32 statusE = 0;
  float confidenceE = 0;
  float lScaleE = 0;
  // Degrees.
  float rollE = 0;
  float tiltE = 0;
  float panE = 0;
  // Scratch objects of a tracer's evaluation; not stored, not copied.
  ebs_ObjectStack stackE;
};

class vlf_Tracer : public ebs_Object {
 public:
  vlf_Tracer() = default;
  vlf_Tracer(const vlf_Tracer& tracerA) : ert_RefCounter(), ebs_Object(tracerA) {}

  // Accepts any vlf_Tracer.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vlf_Tracer& operator=(const vlf_Tracer&) { return *this; }
  // The reference landmark graph in sample pixels, relative to the traced
  // point; the base throws "Function is not available".
  virtual void getRefGraph(egp_SpatialGraph& graphA) const;
  // The specs of the tracer's sample; callers read its reference distance.
  virtual void getSpecs(vlf_Specs& specsA) const;
  // Width and height of the patch the tracer expects.
  virtual vlf_PatchSize sampleSize() const;
  virtual void specs(const vlf_Specs& specsA);
  virtual void refGraph(const egp_SpatialGraph& graphA);
  virtual int32 evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const = 0;
  // The next evaluations on srcA start at the points of the tile grid of
  // origin (x0A, y0A), steps xStepA x yStepA and xStepsA x yStepsA tiles;
  // tracers that do not tile ignore it.
  virtual void initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 xStepA,
                          int32 yStepA, int32 xStepsA, int32 yStepsA);
  // A shared object set from which the tracer takes the objects it names,
  // and the same set again to drop them.
  virtual void attachSharedData(const ebs_Object& dataA);
  virtual void detachSharedData(const ebs_Object& dataA);
};

class vlf_TracerRevisor : public vtr_Revisor {
 public:
  vlf_TracerRevisor() = default;
  vlf_TracerRevisor(const vlf_TracerRevisor& revisorA) : ert_RefCounter(), vtr_Revisor(revisorA) {
    *this = revisorA;
  }

  using vtr_Revisor::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_Revisor& operator=(const vtr_Revisor& revisorA) override;
  // Clones both tracers and copies the minimum stage.
  virtual vlf_TracerRevisor& operator=(const vlf_TracerRevisor& revisorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Cuts a patch of the main tracer's sample size out of the byte image,
  // rigidly fitted so that inGraphA lands on the tracer's reference graph
  // turned by the input's out-of-plane pose, and traces its centre. Returns
  // c / (c + 1) with c the main tracer's confidence minus stage, and the
  // reference graph placed back on the image, when the trace is accepted;
  // else -1 with outGraphA unchanged.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  // To the main, then the post tracer, each when set.
  void setSharedData(const ebs_Object& dataA) override { attachSharedData(dataA); }
  void removeSharedData(const ebs_Object& dataA) override { detachSharedData(dataA); }
  void attachSharedData(const ebs_Object& dataA);
  void detachSharedData(const ebs_Object& dataA);

  // Re-locates the face.
  ebs_ObjectRef mainTracerE;
  // Optional, run after an accepted main result.
  ebs_ObjectRef postTracerE;
  // A result reaching this stage counts as accepted; -1 disables the test.
  int32 minStageE = -1;
};

#endif  // VISION_VLF_VLF_TRACER_H_
