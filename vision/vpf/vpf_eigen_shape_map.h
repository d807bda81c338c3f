#ifndef VISION_VPF_VPF_EIGEN_SHAPE_MAP_H_
#define VISION_VPF_VPF_EIGEN_SHAPE_MAP_H_

// vpf_EigenShapeMap, the spatial map that regularises a landmark graph with
// a point-distribution model: the input is aligned rigidly (mirroring
// allowed) to the reference graph, the reference nodes follow the aligned
// input through a radial-basis warp, the resulting shape is projected onto
// the leading eigen-shapes and the projection goes back into the input's
// frame. The output has the reference graph's structure, so reference
// nodes the input lacks are filled in.
//
// Record (version 1.00): the reference graph, the mean shape (2N values
// x0, y0, x1, y1, ... in the reference graph's node order), the eigen
// matrix (K rows of 2N values) and the number of eigen-shapes kept (0 or
// less keeps all). Reading refuses a mean or eigen matrix whose sizes do
// not fit the reference graph.
//
// Threads: map re-initialises the map's own warp; one map serves one thread
// at a time.

#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_vec.h"

class vpf_EigenShapeMap : public egp_SpatialMap {
 public:
  static constexpr int32 recordVersion = 100;

  vpf_EigenShapeMap() = default;
  vpf_EigenShapeMap(const vpf_EigenShapeMap& mapA) : ert_RefCounter(), egp_SpatialMap(mapA) {
    *this = mapA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using egp_SpatialMap::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using egp_SpatialMap::map;
  // outGraphA := the regularised shape of inGraphA; outGraphA may be
  // inGraphA. Size mismatches and too few shared nodes throw before
  // outGraphA is written.
  void map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const override;
  // The four stored fields.
  virtual vpf_EigenShapeMap& operator=(const vpf_EigenShapeMap& mapA);

  egp_SpatialGraph refGraphE;
  ets_FloatVec avgE;
  ets_FloatMat eigenMatE;
  int32 subDimE = -1;

 private:
  mutable ege_RBFMap2D rbfMapE;
};

#endif  // VISION_VPF_VPF_EIGEN_SHAPE_MAP_H_
