#ifndef VISION_VDE_VDE_ESTIMATORS_H_
#define VISION_VDE_VDE_ESTIMATORS_H_

// What the landmarker and the trackers derive from a refined landmark graph:
// the head pose (vde_PoseEstimator; vde_LinearPoseEstimator fits a 3D
// reference graph rigidly onto the landmarks), the lighting
// (vde_LightEstimator), a surface graph (vde_SurfaceEstimator;
// vde_StdSurfaceEstimator turns a template graph into the face's pose), the
// distance of two reference nodes (vde_RefDistance) and the merge of two
// graphs of one face (vde_StdGraphMerger).

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_vec.h"

class vde_PoseEstimator : public ebs_Object {
 public:
  vde_PoseEstimator() = default;
  vde_PoseEstimator(const vde_PoseEstimator& estimatorA)
      : ert_RefCounter(), ebs_Object(estimatorA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vde_PoseEstimator& operator=(const vde_PoseEstimator&) { return *this; }
  // An estimator that works on the graph alone overrides this form; one
  // that needs the image overrides the byte-image form. Callers use the
  // image form.
  virtual void process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const;
  virtual void process(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                       ets_Float3DMat& outPoseMatA) const;
  virtual void process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                       ets_Float3DMat& outPoseMatA) const;
};

class vde_LinearPoseEstimator : public vde_PoseEstimator {
 public:
  vde_LinearPoseEstimator() = default;
  vde_LinearPoseEstimator(const vde_LinearPoseEstimator& estimatorA)
      : ert_RefCounter(), vde_PoseEstimator(estimatorA) {
    *this = estimatorA;
  }

  using vde_PoseEstimator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_PoseEstimator& operator=(const vde_PoseEstimator& estimatorA) override;
  // Shares the reference graph.
  virtual vde_LinearPoseEstimator& operator=(const vde_LinearPoseEstimator& estimatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using vde_PoseEstimator::process;
  // The rotation of the rigid fit of the reference graph onto the
  // landmarks, with the scale (the first row's length) divided out.
  void process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const override;

  // An egp_SpatialGraph of the 3D reference positions.
  ebs_ObjectRef refGraphE;
};

class vde_LightEstimator : public ebs_Object {
 public:
  vde_LightEstimator() = default;
  vde_LightEstimator(const vde_LightEstimator& estimatorA)
      : ert_RefCounter(), ebs_Object(estimatorA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vde_LightEstimator& operator=(const vde_LightEstimator&) { return *this; }
  // The estimated lighting parameters.
  virtual ets_FloatVec process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const = 0;
};

class vde_SurfaceEstimator : public ebs_Object {
 public:
  vde_SurfaceEstimator() = default;
  vde_SurfaceEstimator(const vde_SurfaceEstimator& estimatorA)
      : ert_RefCounter(), ebs_Object(estimatorA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vde_SurfaceEstimator& operator=(const vde_SurfaceEstimator&) { return *this; }
  egp_SpatialGraph process(const egp_SpatialGraph& graphA) const;
  egp_SpatialGraph process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const;
  virtual void process(const egp_SpatialGraph& graphA, egp_SpatialGraph& surfaceA) const;
  virtual void process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                       egp_SpatialGraph& surfaceA) const;
};

class vde_StdSurfaceEstimator : public vde_SurfaceEstimator {
 public:
  vde_StdSurfaceEstimator() = default;
  vde_StdSurfaceEstimator(const vde_StdSurfaceEstimator& estimatorA)
      : ert_RefCounter(), vde_SurfaceEstimator(estimatorA) {
    *this = estimatorA;
  }

  using vde_SurfaceEstimator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_SurfaceEstimator& operator=(const vde_SurfaceEstimator& estimatorA) override;
  // Shares the template.
  virtual vde_StdSurfaceEstimator& operator=(const vde_StdSurfaceEstimator& estimatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using vde_SurfaceEstimator::process;
  // The template turned by graphA's principal matrix about the origin.
  void process(const egp_SpatialGraph& graphA, egp_SpatialGraph& surfaceA) const override;

  // The template surface, an egp_SpatialGraph.
  ebs_ObjectRef graphE;
};

class vde_RefDistance : public ebs_Object {
 public:
  vde_RefDistance() = default;
  vde_RefDistance(const vde_RefDistance& distanceA) : ert_RefCounter(), ebs_Object(distanceA) {
    *this = distanceA;
  }
  vde_RefDistance(int32 id1A, int32 id2A, float valueA) : id1E(id1A), id2E(id2A), valueE(valueA) {}

  virtual vde_RefDistance& operator=(const vde_RefDistance& distanceA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void set(int32 id1A, int32 id2A, float valueA) {
    id1E = id1A;
    id2E = id2A;
    valueE = valueA;
  }
  // The 3D distance of the nodes id1 and id2; -1.0 when either is missing.
  float distance(const egp_SpatialGraph& graphA) const;

  int32 id1E = 0;
  int32 id2E = 1;
  float valueE = 0.0f;
};

class vde_StdGraphMerger : public egp_GraphMerger {
 public:
  vde_StdGraphMerger() = default;
  vde_StdGraphMerger(const vde_StdGraphMerger& mergerA)
      : ert_RefCounter(), egp_GraphMerger(mergerA) {
    *this = mergerA;
  }

  using egp_GraphMerger::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_GraphMerger& operator=(const egp_GraphMerger& mergerA) override;
  virtual vde_StdGraphMerger& operator=(const vde_StdGraphMerger& mergerA);
  // Equality is the graph merger's kind test; the settings are not compared.
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using egp_GraphMerger::merge;
  // Matched nodes blended by the node balance, the matrices by the mat
  // balance; unmatched nodes as the two flags say. Ids and positions only.
  void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
             egp_SpatialGraph& outA) override;

  bool useUnmatched1E = true;
  bool useUnmatched2E = false;
  float matBalanceE = 0.0f;
  float nodeBalanceE = 0.5f;
};

#endif  // VISION_VDE_VDE_ESTIMATORS_H_
