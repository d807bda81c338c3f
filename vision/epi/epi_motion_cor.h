#ifndef VISION_EPI_EPI_MOTION_COR_H_
#define VISION_EPI_EPI_MOTION_COR_H_

// epi_MotionCor wraps a tracking module for image sequences. Before the
// tracking module runs on a frame, every node of the carrier's graph moves
// by its momentum, the damped motion it made in the previous frame (scaled
// by the ratio of the frame intervals when time stamps are used); after the
// tracking module has refined the graph, the new motions become the momenta
// of the next frame, optionally replaced by one least-squares affine motion
// field. Frame 1 records the time, frame 2 measures the first momenta, and
// from frame 3 on they are applied. The per-sequence state is an
// epi_MotionCorState, a storable class of its own. The tracking module may
// be a file named by the record, loaded under the confined rules of record
// files; an object there that is not a module is refused.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_value_types.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_vec_arr.h"

class epi_MotionCorState : public ebs_Object {
 public:
  epi_MotionCorState() = default;
  epi_MotionCorState(const epi_MotionCorState& stateA) : ert_RefCounter(), ebs_Object(stateA) {
    *this = stateA;
  }

  virtual epi_MotionCorState& operator=(const epi_MotionCorState& stateA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any epi_MotionCorState.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Rebuilds the previous positions from the incoming graph.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  int32 seqCountE = 0;
  double timeE = 0;
  double timeQE = 0;
  double timeRE = 0;
  egp_SpatialGraph inGraphE;
  ets_Float3DVecArr momentumArrE;
  ets_Float3DVecArr prevPosArrE;
};

class epi_MotionCor : public epi_Module {
 public:
  epi_MotionCor() { reset(); }
  epi_MotionCor(const epi_MotionCor& corA) : ert_RefCounter(), epi_Module(corA) {
    *this = corA;
    reset();
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The module base and the parameters; the state stays.
  epi_MotionCor& operator=(const epi_MotionCor& corA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 2.03: before 2.03 a discarded correction mode, up to
  // 2.00 no collective motion, before 2.02 the module as carried content.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override;
  // Starts a sequence: count and times 0.
  void reset() override;
  void inProcess() const override;

  epi_DCRID inImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID outImageInfoIdE = epi_MAIN_IMAGE_INFO;
  epi_DCRID inGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  epi_DCRID outGraphIdE = epi_MAIN_SPATIAL_GRAPH;
  ebs_BitField selectGroupMaskE = 0xFFFFFFFFu;
  float factorE = 0.9f;
  bool useTimeStampsE = false;
  bool estimateCollectiveMotionE = false;
  ebs_ObjectFRef processModuleE;

  mutable epi_MotionCorState stateE;

 private:
  egp_SpatialGraph& initDCR() const;
  void applyMomenta(egp_SpatialGraph& graphA) const;
  void updateMomenta(const egp_SpatialGraph& graphA) const;
  void estimateCollectiveMotion() const;
  void updateImageInfo(const egp_SpatialGraph& graphA) const;
  const epi_Module& processModule() const;
};

#endif  // VISION_EPI_EPI_MOTION_COR_H_
