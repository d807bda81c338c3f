#ifndef VISION_VTP_VTP_TOPOLOGY_H_
#define VISION_VTP_VTP_TOPOLOGY_H_

// The statistical 3D face shape and its 2D evidence. vtp_Topology is a mean
// 3D position per landmark node and, for every unordered pair of nodes, the
// symmetric 3 x 3 precision Q of the difference of their positions; together
// they define the deformation energy
//   E(p) = sum over pairs (i, j) of d^T Q_ij d,  d = (p_i - p_j) - (P_i - P_j),
// which vanishes for the mean shape P and for every translation of it.
// vtp_Detection holds any number of detected image positions per node, each
// with a 2 x 2 precision. vtp_Detector is the interface of the landmark
// detectors that fill a detection. The symmetry helpers pair left and right
// landmark ids so that detectors can also run on the mirrored face.
//
// Node order: position k of every per-node array belongs to the node whose
// id is at k in idArrE. Shapes are 3n floats x, y, z per node. Pairs run
// (1,0), (2,0), (2,1), (3,0), ... and store q0..q5 = xx, xy, xz, yy, yz, zz.
// 3D conventions: x to the right, y downwards.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/ets/ets_vec.h"

class vde_RefDistance;

class vtp_Topology : public ebs_Object {
 public:
  vtp_Topology() = default;
  vtp_Topology(const vtp_Topology& topologyA) : ert_RefCounter(), ebs_Object(topologyA) {
    *this = topologyA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vtp_Topology& operator=(const vtp_Topology& topologyA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 nodeCount() const { return idArrE.size(); }
  // E(pA), summed in double; pA must hold 3n floats.
  float error(const ets_FloatVec& pA) const;
  // The 3n x 3n matrix H of E: -Q_ij in the blocks (i, j) and (j, i), Q_ij
  // added to (i, i) and (j, j).
  void precisionMat(ets_FloatMat& matA) const;
  // H P: Q_ij (P_i - P_j) added at node i and subtracted at node j.
  void precisionVec(ets_FloatVec& vecA) const;
  // The n x n matrix of the isotropic approximation, each pair weighted by
  // the mean of Q_ij's diagonal.
  void isotropicPrecisionMat(ets_FloatMat& matA) const;
  // The three n-vectors of the isotropic approximation, one per axis.
  void isotropicPrecisionVecs(ets_FloatVec& xA, ets_FloatVec& yA, ets_FloatVec& zA) const;
  // Mean positions p -> M p and precisions Q -> M^-T Q M^-1, so that the
  // energy of transformed shapes is kept. A singular M zeroes every Q.
  void transform(const ets_Float3DMat& matA);
  // Scales the mean shape about the origin so that the two reference nodes
  // lie refDistanceA.valueE apart. Throws when a reference node is missing
  // or the two coincide.
  void scale(const vde_RefDistance& refDistanceA);
  // One node per topology node, in order, at the positions of pA.
  egp_SpatialGraph graph(const ets_FloatVec& pA) const;
  egp_SpatialGraph graph() const { return graph(posVecE); }

  ebs_IntArr idArrE;
  ets_FloatVec posVecE;
  ets_FloatVec precVecE;

 private:
  void checkSizes(const char* signatureA) const;
};

class vtp_Detection : public ebs_Object {
 public:
  vtp_Detection() = default;
  vtp_Detection(const vtp_Detection& detectionA) : ert_RefCounter(), ebs_Object(detectionA) {
    *this = detectionA;
  }
  // Empty, then set( idArrA, graphA, stdDevA ).
  vtp_Detection(const ebs_IntArr& idArrA, const egp_SpatialGraph& graphA, float stdDevA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vtp_Detection& operator=(const vtp_Detection& detectionA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Throws unless there is one vector per id, each a whole number of
  // detections (the counters are taken as read); a refused record leaves
  // the detection as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // The ids, one empty vector per id, counters 0.
  void init(const ebs_IntArr& idArrA);
  void clear();
  // Appends the detection (x, y) with precision [[a, b], [b, c]] to the node
  // at indexA (an index into idArrE, not an id).
  void add(int32 indexA, float xA, float yA, float aA, float bA, float cA);
  // The same from a covariance; a covariance of determinant 0 adds nothing.
  void addCovariance(int32 indexA, float xA, float yA, float sxxA, float sxyA, float syyA);
  // Appends the other detection's detections of every node both share.
  void add(const vtp_Detection& detectionA);
  // Drops the detections of the node with id idA.
  void remove(int32 idA);
  // init( idArrA ), then one detection per graph node whose id is in
  // idArrA, of isotropic precision 1 / stdDevA^2 (0 when stdDevA <= 0).
  void set(const ebs_IntArr& idArrA, const egp_SpatialGraph& graphA, float stdDevA);
  // Positions through altA, precisions P -> A^-T P A^-1.
  void transform(const ets_Float2DAlt& altA);
  // x -> widthA - x.
  void mirror(int32 widthA);
  // Every id the map holds becomes its partner id.
  void relabel(const ebs_ObjectISet& mapA);

  // Contributions to the fit's systems: node k at rows 3k, 3k + 1 of the
  // full system and at row k of the isotropic one.
  void addPrecisionMat(ets_FloatMat& matA) const;
  void addPrecisionVec(ets_FloatVec& vecA) const;
  void addIsotropicPrecisionMat(ets_FloatMat& matA) const;
  void isotropicPrecisionVecs(ets_FloatVec& xA, ets_FloatVec& yA) const;

  ebs_IntArr idArrE;
  // Per node 5 floats a detection: x, y, a, b, c.
  ets_FloatVecArr detArrE;
  int32 detectionsE = 0;
  int32 positionsE = 0;

 private:
  // The record and its checks, read into this detection.
  void readChecked(esm_InStream& inA);
};

// The landmark detectors that add 2D detections of a face to a
// vtp_Detection. Concrete detectors also accept an ebs_ObjectSSet of
// settings through their object assignment.
class vtp_Detector : public ebs_Object {
 public:
  vtp_Detector() = default;
  vtp_Detector(const vtp_Detector& detectorA) : ert_RefCounter(), ebs_Object(detectorA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vtp_Detector& operator=(const vtp_Detector&) { return *this; }
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Whether the detector may also run on the mirrored face.
  virtual bool allowMirroring() const { return false; }
  // Adds the detections of the face that graphA marks and returns a score.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                        vtp_Detection& detectionA) const;
};

// The left/right pairing of node ids from a registry of node names: every
// name containing "Left" is paired, both ways, with the name that has
// "Left" and "Right" swapped, when the registry holds it.
ebs_ObjectISet vtp_symmetryMap(const ebs_IntAssoc& nodeRegistryA);
// Every node id the map holds becomes its partner id.
void vtp_relabelGraph(egp_SpatialGraph& graphA, const ebs_ObjectISet& mapA);
// Relabels, then mirrors x -> widthA - x and the principal matrix.
void vtp_mirrorGraph(egp_SpatialGraph& graphA, int32 widthA, const ebs_ObjectISet& mapA);

#endif  // VISION_VTP_VTP_TOPOLOGY_H_
