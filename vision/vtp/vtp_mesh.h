#ifndef VISION_VTP_VTP_MESH_H_
#define VISION_VTP_VTP_MESH_H_

// A triangulated 3D face surface: vertex positions, the landmark id and the
// mirror vertex of every vertex, the triangles and the surface's pose.
// Coordinates are image-like: x to the right, y downwards, smaller z nearer
// the viewer; a triangle (a, b, c) faces the viewer when the z of
// (p(b) - p(a)) x (p(c) - p(b)) is positive.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_vec_arr.h"

class vtp_Mesh : public ebs_Object {
 public:
  vtp_Mesh() { principalAltE.setIdentity(); }
  vtp_Mesh(const vtp_Mesh& meshA) : ert_RefCounter(), ebs_Object(meshA) { *this = meshA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Whether objectA is a mesh; the contents are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses a record whose per-vertex arrays differ in length or whose
  // triangles or mirror entries name no vertex, and leaves the mesh as it was.
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the vertices and triangles; the pose stays.
  void free() override;

  virtual vtp_Mesh& operator=(const vtp_Mesh& meshA);
  // Appends vertex n at positionA and splits every triangle holding edge
  // (u, v) in two: n replaces u in the triangle and v in its copy.
  virtual void splitEdge(const ets_Int2DVec& edgeA, const ets_Float3DVec& positionA, int32 idA);
  // Appends vertex n and splits triangle triangleA into three around it.
  virtual void splitTriangle(int32 triangleA, const ets_Float3DVec& positionA, int32 idA);
  // Grows the mesh at its border from startA towards endA; true when a
  // triangle was added.
  virtual bool extend(const ets_Float2DVec& startA, const ets_Float2DVec& endA, int32 idA);
  // Deletes the vertex and its triangles; the last vertex takes its number.
  virtual bool removeVertex(int32 vertexA);

  int32 vertexCount() const { return posArrE.size(); }
  int32 triangleCount() const { return triangleArrE.size(); }

  // The distance between the first vertices with the two ids.
  float distance(int32 id1A, int32 id2A) const;
  // Whether two triangles with a common edge wind it in opposite
  // directions (one consistently oriented surface).
  bool commonSurface(const ets_Int3DVec& t1A, const ets_Int3DVec& t2A) const;
  // The unnormalised normal (p(b) - p(a)) x (p(c) - p(b)).
  ets_Float3DVec normal(int32 triangleA) const;
  ets_Triangle3D triangle3D(int32 triangleA) const;
  // The first front-facing triangle holding the point in x/y, or -1.
  int32 triangleAt(const ets_Float2DVec& pointA) const;
  // The mirror triangle; false, outA unchanged, when a vertex has no mirror.
  bool symmetricTriangle(int32 triangleA, ets_Int3DVec& outA) const;
  bool isBorderEdge(const ets_Int2DVec& edgeA) const;
  // The first triangle holding both vertices, scanning from the front or
  // (backwardsA) from the back; -1 when none.
  int32 triangleWithEdge(const ets_Int2DVec& edgeA, bool backwardsA) const;
  // The x/y extent; inverted for an empty mesh.
  ets_FloatRect boundingBox() const;
  ets_Float3DVec center() const;
  void translate(const ets_Float3DVec& vecA);
  // Maps every vertex and composes the pose with altA.
  void transform(const ets_Float3DAlt& altA);
  void transform(const ets_Float3DMat& matA, const ets_Float3DVec& centerA = ets_Float3DVec());
  void scale(const ets_Float3DVec& centerA, float factorA);
  void scale(float factorA) { scale(ets_Float3DVec(), factorA); }
  // Maps every vertex through the radial-basis map and composes the pose
  // with the map's affine part.
  void warp(const ege_RBFMap3D& mapA);
  // Warps the mesh onto the graph's nodes of the same ids (a linear
  // radial-basis map over a rigid part); the pose becomes the graph's
  // principal matrix about the centre of its nodes. Returns the map.
  ege_RBFMap3D fit(const egp_SpatialGraph& graphA);
  // One node per vertex with a non-negative id, in vertex order, at its
  // position and with its id, and no edges; with allA one node per vertex
  // and the three edges of every triangle (a, b), (b, c), (c, a), an edge of
  // two triangles twice. The principal matrix is the pose's.
  egp_SpatialGraph spatialGraph(bool allA = false) const;
  // Grow by one element (capacity doubling) and return the new index.
  int32 appendPosition();
  int32 appendTriangle();

  ets_Float3DVecArr posArrE;
  ebs_IntArr idArrE;
  ebs_IntArr symMapE;
  ets_Int3DVecArr triangleArrE;
  ets_Float3DAlt principalAltE;

 protected:
  // Appends a vertex with no mirror; returns its number.
  int32 appendVertex(const ets_Float3DVec& positionA, int32 idA);
  // Throws unless the arrays and the triangles fit together.
  void checkConsistency(const char* signatureA) const;
  // The five fields of a record and their consistency check.
  void readFields(esm_InStream& inA);
};

#endif  // VISION_VTP_VTP_MESH_H_
