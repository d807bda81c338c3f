#ifndef VISION_VFR_VFR_FACE_FRAME_H_
#define VISION_VFR_VFR_FACE_FRAME_H_

// What the Gabor-jet creators share: the face moved rigidly into a square
// work image, the reference graph laid onto the face's landmarks, and the
// optional background suppression and histogram equalisation; the plain
// key lines of the creators' records come with vfr_records.h.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/eim/eim_tone_down.h"
#include "vision/esm/esm_stream.h"
#include "vision/vfr/vfr_records.h"

// The class records the creators check their inputs against.
const ebs_ClassId& vfr_byteImageCid();
const ebs_ClassId& vfr_spatialGraphCid();
const ebs_ClassId& vfr_vectorMapCid();

// The reference graph of a creator; an empty or foreign reference throws
// the no-eye-nodes message of signatureA, as a graph without eyes would.
const egp_SpatialGraph& vfr_refGraph(const ebs_ObjectRef& refA, const char* signatureA);

// Throws "<signatureA>:\nimageA must be eim_ByteImage" unless it is one.
void vfr_checkByteImage(const eim_Image& imageA, const char* signatureA);

// vecA replaced by its image under the map of mapRefA, when one is set;
// workA keeps the mapped vector's storage between calls.
void vfr_applyVectorMap(const ebs_ObjectRef& mapRefA, ets_FloatVec& vecA, ets_FloatVec& workA);

// Whether the node's group bits hold bit bitA; every node for bit -1.
inline bool vfr_hasBit(const egp_SpatialNode& nodeA, int32 bitA) {
  if (bitA == -1) return true;
  if (bitA < 0 || bitA > 31) return false;
  return (nodeA.bf.bitsE >> bitA) & 1u;
}

class vfr_FaceFrame {
 public:
  // Normalises the reference graph into the W x W frame, warps imageA into
  // it rigidly (over the landmarks both graphs share), places the
  // reference nodes on the face by a thin-plate-spline fit and applies the
  // requested background suppression and histogram equalisation.
  void build(const eim_Image& imageA, const egp_SpatialGraph& graphA,
             const ebs_ObjectRef& refGraphA, float eyeDistanceA, int32 workWidthA,
             bool backgroundSuppressionA, bool histEqualizationA, const char* signatureA);

  egp_SpatialGraph inGraphE;
  egp_SpatialGraph refGraphE;
  ege_RBFMap2D rbfMapE;
  eim_ByteImage workImageE;
  eim_HistEqualization histEqE;
  eim_ToneDownBckSpp bckSppE;
};

#endif  // VISION_VFR_VFR_FACE_FRAME_H_
