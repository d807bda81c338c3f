#ifndef VISION_VOP_VOP_IMAGE_OPS_H_
#define VISION_VOP_VOP_IMAGE_OPS_H_

// The operators of the library that work on images and landmark graphs:
//
// vop_Fourier32ImgVecMap turns a 32 x 32 byte image into the band-limited
// Fourier magnitudes of its windowed pixels, with a 16-bit fixed-point
// transform (integer twiddles, 32-bit intermediates) whose results stored
// templates depend on bit for bit. Band limits are radians per pixel; an
// upper limit above pi is taken as pi, since the band then reaches past the
// conjugate half of the spectrum.
//
// vop_EigenShapeMap is the cascade library's eigen-shape map under this
// library's class number.
//
// vop_InsertNodesGraphOp sets nodes of a spatial graph to weighted sums of
// other nodes' positions, appending the nodes the graph lacks; source ids
// the graph does not hold add nothing.
//
// Records (all version 1.00, bare header): the Fourier map "f min = ",
// "f max = " and "normalize = " (the last optional when reading); the
// eigen-shape map as in the cascade library; the node operator in braces,
// "node param = " and its ebs_ObjectISet record.
//
// Threads: the Fourier map builds its tables on first use and overwrites
// its work image on every call; one instance serves one thread at a time.
// The other two keep no state between calls.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/eim/eim_image.h"
#include "vision/eim/eim_short_image.h"
#include "vision/vpf/vpf_eigen_shape_map.h"

class vop_Fourier32ImgVecMap : public eim_ImageVecMap {
 public:
  vop_Fourier32ImgVecMap() = default;
  vop_Fourier32ImgVecMap(const vop_Fourier32ImgVecMap& mapA)
      : ert_RefCounter(), eim_ImageVecMap(mapA) {
    *this = mapA;
  }

  // The three stored fields; the tables are built again on the next map.
  vop_Fourier32ImgVecMap& operator=(const vop_Fourier32ImgVecMap& mapA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_ImageVecMap& operator=(const eim_ImageVecMap& mapA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_ImageVecMap::map;
  // imageA must be a 32 x 32 eim_ByteImage.
  void map(const eim_Image& imageA, ets_FloatVec& vecA) const override;

  float fMinE = 0.0f;
  float fMaxE = 0.0f;
  bool normalizeE = true;

 private:
  void prepare() const;

  mutable eim_ShortImage windowImageE;
  mutable ebs_ShortArr binOffsetArrE;
  mutable ebs_IntArr binWeightArrE;
  mutable eim_ShortImage workImageE;
  mutable int32 minRowE = 0;
  mutable int32 maxRowE = 0;
  mutable bool preparedE = false;
};

// 32 complex 16-bit values (re, im interleaved) in place: the forward DFT
// divided by 32, centred (position p holds frequency (p + 16) mod 32).
void vop_fft32(int16* dataA);

class vop_EigenShapeMap : public vpf_EigenShapeMap {
 public:
  vop_EigenShapeMap() = default;
  vop_EigenShapeMap(const vop_EigenShapeMap& mapA) : ert_RefCounter(), vpf_EigenShapeMap(mapA) {}
  vop_EigenShapeMap& operator=(const vop_EigenShapeMap& mapA) {
    vpf_EigenShapeMap::operator=(mapA);
    return *this;
  }
  using vpf_EigenShapeMap::operator=;
  const ebs_ClassId& classId() const override;
};

class vop_InsertNodesGraphOp : public egp_GraphOperator {
 public:
  vop_InsertNodesGraphOp() = default;
  vop_InsertNodesGraphOp(const vop_InsertNodesGraphOp& opA)
      : ert_RefCounter(), egp_GraphOperator(opA) {
    *this = opA;
  }

  vop_InsertNodesGraphOp& operator=(const vop_InsertNodesGraphOp& opA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_GraphOperator& operator=(const egp_GraphOperator& opA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using egp_GraphOperator::operate;
  // Entries in set order; later entries see the nodes earlier ones set. An
  // entry whose element is no ebs_ObjectISet throws, leaving the nodes
  // already set.
  void operate(egp_SpatialGraph& graphA) override;

  // Node id -> (source node id -> weight).
  ebs_ObjectISet nodeParamE;
};

#endif  // VISION_VOP_VOP_IMAGE_OPS_H_
