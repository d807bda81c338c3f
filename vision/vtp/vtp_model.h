#ifndef VISION_VTP_VTP_MODEL_H_
#define VISION_VTP_VTP_MODEL_H_

// A face mesh with its own texture: a grey or colour image cut out of a
// photograph around the face and reduced in size, the position of every
// vertex in that texture (its reference position) and the pose of the mesh
// when the texture was taken. The geometry may be moved and morphed freely
// afterwards; the reference positions keep pointing into the texture.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_vec.h"
#include "vision/vtp/vtp_mesh.h"

class vtp_Model : public vtp_Mesh {
 public:
  vtp_Model() { texturePrincipalAltE.setIdentity(); }
  vtp_Model(const vtp_Model& modelA) : ert_RefCounter(), vtp_Mesh() { *this = modelA; }

  // A model copies everything; a plain mesh only the mesh fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a record without one reference position per vertex, and
  // leaves the model as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Served by the object assignment, so a model behind a mesh reference
  // brings its texture along.
  vtp_Mesh& operator=(const vtp_Mesh& meshA) override;
  // The editing operations keep one reference position per vertex.
  void splitEdge(const ets_Int2DVec& edgeA, const ets_Float3DVec& positionA, int32 idA) override;
  void splitTriangle(int32 triangleA, const ets_Float3DVec& positionA, int32 idA) override;
  bool extend(const ets_Float2DVec& startA, const ets_Float2DVec& endA, int32 idA) override;
  bool removeVertex(int32 vertexA) override;
  virtual vtp_Model& operator=(const vtp_Model& modelA);

  // Makes this model from meshA lying in textureA's pixel frame: the
  // texture is the image (or, with cropA, the mesh's section of it) reduced
  // by downscaleA, and the mesh follows into the texture's frame.
  void create(const vtp_Mesh& meshA, const eim_Image& textureA, bool cropA, int32 downscaleA);

  // The least-squares light (Lx, Ly, Lz, ambient) that explains the mean
  // texture brightness of every visible reference triangle as
  // L . n + ambient; with relativeA the direction is taken into the mesh's
  // own pose frame.
  ets_FloatVec light(bool relativeA = false) const;

  // The texture as an image; nullptr when empty or not an image.
  const eim_Image* texture() const;

  ebs_ObjectRef textureE;
  ets_Float3DVecArr refArrE;
  ets_Float3DAlt texturePrincipalAltE;

 private:
  // The mesh record, this record and the reference-count check.
  void readModelFields(esm_InStream& inA);
};

// The grey value of an RGB pixel in 16-bit fixed point.
inline uint8 vtp_grey(uint8 rA, uint8 gA, uint8 bA) {
  return static_cast<uint8>((19596u * rA + 38469u * gA + 7471u * bA + 32768u) >> 16);
}

#endif  // VISION_VTP_VTP_MODEL_H_
