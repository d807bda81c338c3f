#ifndef VISION_VFR_VFR_LIVE_CHECK_MODULE_H_
#define VISION_VFR_VFR_LIVE_CHECK_MODULE_H_

// vfr_LiveCheckModule estimates whether a face followed over a sequence of
// frames is live. Each frame it samples Gabor jets at the reference
// landmarks laid onto the face in a normalised work patch, maps the unit
// feature vector through two analyzers and keeps the last N mapped vectors
// of each. Once N frames are in, the liveness is the logistic function of
// the difference of the two sequences' dispersions,
//   1 / (1 + exp(-(d0 - d1) * fermi factor)),
// and 0 before; it becomes the carrier's confidence. The approval bit is
// left as it is.
//
// Record (after the epi_Module record): "1.01" on its own line, then the
// plain key lines "ref graph =", "scale factor =", "work width =",
// "hist equalization =", "gabor param =", "analyzer ref =", "buf size ="
// and, from 1.01, "fermi factor ="; binary the same order without keys.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/ets/ets_vec.h"

class vfr_LiveCheckModule : public ebs_ObjectFrame<vfr_LiveCheckModule, epi_Module> {
 public:
  vfr_LiveCheckModule() = default;
  vfr_LiveCheckModule(const vfr_LiveCheckModule& moduleA)
      : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vfr_LiveCheckModule() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a buffer size below 2; restarts the sequence and sizes the
  // ring buffers again on the next frame.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // One frame: the liveness of the sequence so far into the carrier's
  // confidence. Throws when the image or the graph is missing, the
  // reference graph is empty, the work width lies outside 1 .. 4096, the
  // buffer size is below 2 or the analyzer set lacks id 0 or 1.
  void inProcess() const override;
  // Restarts the sequence: the next N - 1 frames give 0 again.
  void reset() override;
  // "reset" runs reset() and answers null; other commands go to the base.
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& argListA) override;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;
  // The module part and every configuration field, both references cloned;
  // refuses a buffer size below 2 and restarts the sequence.
  virtual vfr_LiveCheckModule& operator=(const vfr_LiveCheckModule& moduleA);

  // Configuration.
  ebs_ObjectRef refGraphE;
  float scaleFactorE = 1.0f;
  int32 workWidthE = 128;
  bool histEqualizationE = true;
  egc_GaborParam gaborParamE;
  // An ebs_ObjectSet holding the two ets_VectorMap analyzers under the ids
  // 0 and 1; without it every frame gives 0.
  ebs_ObjectRef analyzerRefE;
  // Frames N kept per analyzer, at least 2.
  int32 bufSizeE = 10;
  float fermiFactorE = 500.0f;

 private:
  // Work members.
  mutable bool buffersReadyE = false;
  mutable egp_SpatialGraph faceGraphE;
  mutable egp_SpatialGraph refWorkGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workPatchE;
  mutable eim_HistEqualization histEqE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr cueArrE;
  mutable ets_FloatVec featureVecE;
  mutable ets_FloatVecArr ringBufferE[2];
  mutable int32 frameCounterE = 0;
};

#endif  // VISION_VFR_VFR_LIVE_CHECK_MODULE_H_
