#ifndef VISION_VFS_VFS_IMAGE_PROJECTOR_H_
#define VISION_VFS_VFS_IMAGE_PROJECTOR_H_

// vfs_ImageProjector turns a landmarked face image into a feature vector:
// the face is resampled into a widthE x heightE byte image (through the
// radial-basis warp from the reference graph to the face's landmarks when
// normalizeLandmarksE, else through the rigid-mirror transform of the
// landmarks onto the reference graph), its pixels become a float vector with
// the mean removed and unit length, and the vector map maps it.
//
// Record (version 1.02): the class-id record, the bare version, then
// "width =  ", "height = ", "graph =  " (the graph record), "vector map = "
// (the map's record) and "normalize landmarks = ". 1.00 began with an
// "alt =" field holding an ets_FloatAlt record that becomes the vector map
// and had no "vector map" field; 1.00 and 1.01 had no "normalize landmarks"
// field. Sizes outside 1 .. 4096 are refused.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_vec.h"

class vfs_ImageProjector : public ebs_Object {
 public:
  vfs_ImageProjector() = default;
  vfs_ImageProjector(const vfs_ImageProjector& projectorA);
  vfs_ImageProjector& operator=(const vfs_ImageProjector& projectorA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any image projector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The face image with its landmark graph in, the feature vector out.
  void project(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
               ets_FloatVec& outVecA) const;

  ebs_ObjectRef vectorMapE;
  int32 widthE = 64;
  int32 heightE = 64;
  egp_SpatialGraph graphE;
  bool normalizeLandmarksE = true;
};

#endif  // VISION_VFS_VFS_IMAGE_PROJECTOR_H_
