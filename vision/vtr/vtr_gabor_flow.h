#ifndef VISION_VTR_VTR_GABOR_FLOW_H_
#define VISION_VTR_VTR_GABOR_FLOW_H_

// vtr_GaborFlow follows a face by Gabor phase jets. init warps the face into
// a square work window normalised by the frontal model graph and takes jets
// at the init cluster's points; each process moves the points by iterated
// jet displacement, fits the window's motion, folds it back into the window
// transform (so the points stay near their normalised places) and maps the
// graph given to init onto the new frame. Its result is the mean similarity
// of the first frame's jets to the jets at the points' new places, plus the
// confidence offset. The jets come from the space-domain phase cue image of
// the work window only, so no whole-window transform is computed per frame.
// All work objects are members reused from frame to frame.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_alt.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vtr/vtr_flow.h"

class vtr_GaborFlow : public vtr_Flow {
 public:
  vtr_GaborFlow() = default;
  vtr_GaborFlow(const vtr_GaborFlow& flowA) : ert_RefCounter(), vtr_Flow(flowA) { *this = flowA; }

  using vtr_Flow::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_Flow& operator=(const vtr_Flow& flowA) override;
  // The configuration (the ref graph deeply); the working state stays.
  virtual vtr_GaborFlow& operator=(const vtr_GaborFlow& flowA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also reads 1.00 records (ref distance as its value only, no track type).
  esm_InStream& read(esm_InStream& inA) override;

  // imageA: an eim_ByteImage or an eim_SegmLCByteImage (its luminance).
  void init(const eim_Image& imageA, const egp_SpatialGraph& inGraphA) const override;
  float process(const eim_Image& imageA, egp_SpatialGraph& outGraphA) const override;

  egc_GaborParam gaborParamE;
  // The frontal model graph, an egp_SpatialGraph.
  ebs_ObjectRef refGraphE;
  // The distance (value) the model's nodes id1 and id2 get in the window.
  vde_RefDistance refDistanceE;
  int32 workWidthE = 0;
  int32 yOffsE = 0;
  // Work-window points where jets are taken.
  ege_Cluster2D initClusterE;
  int32 dispIterationsE = 0;
  float simThrE = 0.0f;
  float confOffsetE = 0.0f;
  ets_AltType trackTypeE = ets_LINEAR;

  // Working state.
  mutable eim_ByteImage workImageE;
  mutable ebs_ByteArr warpBufferE;
  mutable egc_APhSpcCueImg cueImageE;
  // Image coordinates to work-window coordinates.
  mutable ets_Float2DAlt initAltE;
  mutable ets_Float2DAlt currentAltE;
  mutable egp_SpatialGraph initGraphE;
  mutable std::vector<egc_APhCue> initJetsE;
  mutable std::vector<egc_APhCue> refJetsE;
  mutable ege_Cluster2D pointsE;
  mutable ege_Cluster2D fromE;
  mutable ege_Cluster2D toE;

 private:
  // Scratch of process: where every point went, and whether it was found.
  mutable ege_Cluster2D movedE;
  mutable std::vector<bool> foundFlagsE;

  void prepare(const eim_Image& imageA, const char* signatureA) const;
  void takeJets(std::vector<egc_APhCue>& jetsA) const;
};

#endif  // VISION_VTR_VTR_GABOR_FLOW_H_
