#ifndef VISION_VLF_VLF_TILED_DETECTOR_H_
#define VISION_VLF_VLF_TILED_DETECTOR_H_

// vlf_TiledDetector finds faces with two tracers instead of a feature scan:
// the scan tracer starts at every point of a tile grid over every level of
// an image pyramid and follows it towards a nearby face; the points that
// reach one are clustered per level, each cluster is refined once by the
// local tracer, and the refined points of all levels, phases and
// orientations are clustered again into the detections. Faces rolled by
// about 90, 180 or -90 degrees are found on turned copies of each level
// (the quadrants). When no cluster survives, one detection of activity -1
// at the strongest start point is reported.
//
// The pyramid works in 16.16 fixed point: each phase resamples once by a
// factor of at most 3.5, every further level halves its predecessor by
// 2 x 2 averaging. Images 65536 pixels or more wide or high cannot be
// packed and are refused.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_detector.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_hit.h"
#include "vision/vlf/vlf_tracer.h"

// The pyramid's image operations on 8-bit grey images. Resampling by
// factorA shrinks (above 1) or enlarges the image bilinearly in 16.16 fixed
// point; the source must be narrower and lower than 65536 pixels.
void vlf_tiledResample(const eim_ByteImage& srcA, float factorA, eim_ByteImage& dstA);
// (W >> 1) x (H >> 1), each pixel the rounded mean of its 2 x 2 block; in
// place, so the image keeps its buffer.
void vlf_tiledHalve(eim_ByteImage& imageA);
// quadrantA 1 turns by 90 degrees clockwise, 2 by 180, 3 by 90
// counter-clockwise; 0 copies.
void vlf_tiledTurn(const eim_ByteImage& srcA, int32 quadrantA, eim_ByteImage& dstA);

class vlf_TiledDetector : public vde_Detector {
 public:
  vlf_TiledDetector() = default;
  vlf_TiledDetector(const vlf_TiledDetector& detectorA)
      : ert_RefCounter(), vde_Detector(detectorA) {
    *this = detectorA;
  }

  using vde_Detector::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_Detector& operator=(const vde_Detector& detectorA) override;
  // Every stored field (tracers, operator and shared data cloned); the
  // excluded regions stay. The copied shared data goes to the tracers.
  virtual vlf_TiledDetector& operator=(const vlf_TiledDetector& detectorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the quadrants, both tracers and the sensitivity operator.
  void free() override;

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  // At least one detection; a region of zero or negative area is the whole
  // image. Updates the scan tracer's tiling state and sets the default
  // quadrants on first use.
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  using vde_Detector::process;
  // Stores the range only when a bound moves by more than 0.1.
  bool setDistanceRange(float minDistA, float maxDistA) override;
  // The quadrants that more than 22.5 degrees of the roll range fall into;
  // at least the one holding most of it.
  bool setRollRange(float rollStartA, float rollRangeA) override;
  bool setSensitivity(float sensitivityA) override;
  // Only an ets_IntRect is taken; anything else is refused with false.
  bool appendObject(const ebs_Object& objectA) override;
  bool clearObjects() override;
  // The scan tracer's reference graph placed on the detection.
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;
  using vde_Detector::createGraph;
  void setSharedData(const ebs_Object& dataA) override;
  void removeSharedData(const ebs_Object& dataA) override;

  // The global hit distance: the position difference in units of the two
  // scales plus the log2-scale difference weighted by entry 9 of the first.
  static float globalDev(const vlf_Hit& hit1A, const vlf_Hit& hit2A);

  // Smallest and largest reference distance of a face, in input pixels;
  // a negative maximum means no upper limit.
  float minDistanceE = 10;
  float maxDistanceE = -1;
  // Upright, turned 90 clockwise, 180, 90 counter-clockwise.
  mutable ebs_BoolArr quadrantsE;
  int32 scalesPerOctaveE = 2;
  // Grid spacing of the start points in level pixels.
  vlf_PatchSize tileSizeE;
  // Smallest level image; a negative side means 0.7 times the tile side.
  vlf_PatchSize minImageSizeE{-1, -1};
  // Told the tile grid of every level, so it may keep per-tile state.
  mutable ebs_ObjectRef scanTracerE;
  ebs_ObjectRef localTracerE;
  float sensitivityE = 0;
  vlf_HitLogger localLoggerE;
  vlf_HitLogger globalLoggerE;
  float log2ScaleToDistanceE = 10;
  float stageBaseE = 2;
  // A scan result reaching this stage counts as a hit; -1 disables it.
  int32 minStageE = -1;
  // Maps the sensitivity to the stage offset; empty: offset 0.
  ebs_ObjectRef sensSclOpE;
  int32 patchWidthE = 28;
  int32 patchHeightE = 28;
  // Named objects the tracers share.
  ebs_ObjectRef sharedDataE;
  // Input rectangles in which no start point is traced; not stored.
  std::vector<ets_IntRect> excludedRegionsE;

 private:
  void shareWithTracers();
};

#endif  // VISION_VLF_VLF_TILED_DETECTOR_H_
