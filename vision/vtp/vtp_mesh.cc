/*
 * Stores a triangle mesh as parallel vertex arrays (position, id, mirror vertex) plus triangles
 * that name their corners by vertex number. The editing methods keep the vertex arrays equally
 * long and the corner order of new triangles consistent with their neighbours, because the lookups
 * by point read the facing of a triangle from the z of its normal. Records are checked for these
 * index rules after their fields are read. Moving the mesh also moves the principal alt, and a fit
 * warps the mesh onto a landmark graph by matching ids; the mesh can be turned back into such a
 * graph.
 */
#include "vision/vtp/vtp_mesh.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "vision/ert/ert_numerics.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_records.h"

namespace {

constexpr int32 meshIndex = 0x04;
constexpr int32 recordVersion = 100;

constexpr const char* readSignature = "esm_InStream& vtp_Mesh::read( esm_InStream& inA )";

const ebs_ClassId& cid() { return vtp_classIdArr[meshIndex]; }

bool holds(const ets_Int3DVec& triangleA, int32 vertexA) {
  return triangleA.x == vertexA || triangleA.y == vertexA || triangleA.z == vertexA;
}

// Replaces the first of x, y, z equal to fromA.
void replaceFirst(ets_Int3DVec& triangleA, int32 fromA, int32 toA) {
  if (triangleA.x == fromA) {
    triangleA.x = toA;
  } else if (triangleA.y == fromA) {
    triangleA.y = toA;
  } else if (triangleA.z == fromA) {
    triangleA.z = toA;
  }
}

// A cyclic shift names the same triangle with the same winding: (1,2,3) becomes (2,3,1), never
// (1,3,2).
ets_Int3DVec rotated(const ets_Int3DVec& tA) { return ets_Int3DVec(tA.y, tA.z, tA.x); }

void writeKeyed(esm_OutStream& outA, const char* keyA, const ebs_Object& fieldA) {
  outA.write(keyA);
  fieldA.write(outA);
  outA.put('\n');
}

}  // namespace

ebs_Object& vtp_Mesh::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_Mesh>(objectA, cid(), true);
}

bool vtp_Mesh::operator==(const ebs_Object& objectA) const { return objectA.isKindOf(cid()); }

const ebs_ClassId& vtp_Mesh::classId() const { return cid(); }

vtp_Mesh& vtp_Mesh::operator=(const vtp_Mesh& meshA) {
  if (&meshA == this) return *this;
  posArrE = meshA.posArrE;
  idArrE = meshA.idArrE;
  symMapE = meshA.symMapE;
  triangleArrE = meshA.triangleArrE;
  principalAltE = meshA.principalAltE;
  return *this;
}

esm_OutStream& vtp_Mesh::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // Binary records carry no keys, so this field order must match the binary branch of readFields.
  if (outA.ioTypeE != esm_IO_ASCII) {
    posArrE.write(outA);
    idArrE.write(outA);
    symMapE.write(outA);
    triangleArrE.write(outA);
    return principalAltE.write(outA);
  }
  outA.write("{\n");
  outA.incIndent();
  // The key names must stay the ones readFields tests for; the padding only aligns the text.
  writeKeyed(outA, "pos arr =       ", posArrE);
  writeKeyed(outA, "id arr =        ", idArrE);
  writeKeyed(outA, "sym map =       ", symMapE);
  writeKeyed(outA, "triag arr =     ", triangleArrE);
  writeKeyed(outA, "principal alt = ", principalAltE);
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& vtp_Mesh::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // A refused record leaves the mesh as it was.
  ebs_readKeepingOnFailure<vtp_Mesh>(*this, [&] { readFields(inA); });
  return inA;
}

void vtp_Mesh::readFields(esm_InStream& inA) {
  if (inA.ioTypeE != esm_IO_ASCII) {
    posArrE.read(inA);
    idArrE.read(inA);
    symMapE.read(inA);
    triangleArrE.read(inA);
    principalAltE.read(inA);
  } else {
    inA.read("{");
    // Keyed fields may come in any order, and a field whose key is absent keeps the value it had
    // before. A pass that matches no key is reported as a parse error.
    while (!inA.test("}")) {
      bool consumed = false;
      const struct {
        const char* key;
        ebs_Object* field;
      } fields[] = {{"pos arr", &posArrE},
                    {"id arr", &idArrE},
                    {"sym map", &symMapE},
                    {"triag arr", &triangleArrE},
                    {"principal alt", &principalAltE}};
      for (const auto& field : fields) {
        if (!inA.test(field.key)) continue;
        inA.read("=");
        field.field->read(inA);
        consumed = true;
      }
      if (!consumed) inA.parseError("'}' expected");
    }
  }
  // Runs for both formats. A throw here is what makes read put the old mesh back.
  checkConsistency(readSignature);
}

// Enforces what the other methods index by without checking: one id and one symmetry entry per
// position, symmetry entries of -1 or a vertex number, and triangle corners in 0 to n - 1. It
// doesn't require that mirror entries point back at each other or that ids are unique.
void vtp_Mesh::checkConsistency(const char* signatureA) const {
  const int32 n = posArrE.size();
  if (idArrE.size() != n || symMapE.size() != n) {
    throw ert_Error("%s:\n%i positions, %i ids and %i symmetry entries", signatureA, n,
                    idArrE.size(), symMapE.size());
  }
  for (int32 i = 0; i < n; ++i) {
    const int32 s = symMapE[i];
    if (s < -1 || s >= n) {
      throw ert_Error("%s:\nsymmetry entry %i (%i) is no vertex of %i", signatureA, i, s, n);
    }
  }
  for (int32 t = 0; t < triangleArrE.size(); ++t) {
    const ets_Int3DVec& tri = triangleArrE[t];
    for (const int32 v : {tri.x, tri.y, tri.z}) {
      if (v < 0 || v >= n) {
        throw ert_Error("%s:\ntriangle %i (%i,%i,%i) names no vertex of %i", signatureA, t, tri.x,
                        tri.y, tri.z, n);
      }
    }
  }
}

void vtp_Mesh::free() {
  posArrE.free();
  idArrE.free();
  symMapE.free();
  triangleArrE.free();
}

// Grows the positions alone; the caller must add an id and a symmetry entry too, as appendVertex
// does, or the arrays fall out of step.
int32 vtp_Mesh::appendPosition() {
  posArrE.appendDoubling(ets_Float3DVec());
  return posArrE.size() - 1;
}

int32 vtp_Mesh::appendTriangle() {
  triangleArrE.appendDoubling(ets_Int3DVec());
  return triangleArrE.size() - 1;
}

// The new vertex has no mirror partner and belongs to no triangle until the caller connects it.
int32 vtp_Mesh::appendVertex(const ets_Float3DVec& positionA, int32 idA) {
  const int32 n = appendPosition();
  posArrE[n] = positionA;
  idArrE.appendDoubling(idA);
  symMapE.appendDoubling(-1);
  return n;
}

// Every triangle holding both ends is cut in two at the new vertex, with its winding kept. With
// edge (1,2) and new vertex 7, triangle (1,2,3) becomes (7,2,3) and (1,7,3). If no triangle has
// the edge, the vertex is still added but stays unconnected.
void vtp_Mesh::splitEdge(const ets_Int2DVec& edgeA, const ets_Float3DVec& positionA, int32 idA) {
  const int32 n = appendVertex(positionA, idA);
  // Taken before the loop so that the halves appended below are not visited.
  const int32 count = triangleArrE.size();
  for (int32 t = 0; t < count; ++t) {
    if (!holds(triangleArrE[t], edgeA.x) || !holds(triangleArrE[t], edgeA.y)) continue;
    ets_Int3DVec copy = triangleArrE[t];
    replaceFirst(triangleArrE[t], edgeA.x, n);
    replaceFirst(copy, edgeA.y, n);
    triangleArrE[appendTriangle()] = copy;
  }
}

// Puts the new vertex in place of each corner in turn, which keeps the winding: with new vertex 7,
// (1,2,3) becomes (7,2,3), (1,7,3) and (1,2,7). The first takes over the old slot, so the corners
// are copied out beforehand.
void vtp_Mesh::splitTriangle(int32 triangleA, const ets_Float3DVec& positionA, int32 idA) {
  const int32 n = appendVertex(positionA, idA);
  const ets_Int3DVec t = triangleArrE[triangleA];
  triangleArrE[triangleA] = ets_Int3DVec(n, t.y, t.z);
  triangleArrE[appendTriangle()] = ets_Int3DVec(t.x, n, t.z);
  triangleArrE[appendTriangle()] = ets_Int3DVec(t.x, t.y, n);
}

// Fills the gap with the last vertex, so vertex and triangle numbers held by callers may be stale
// afterwards. An index outside the mesh returns false and changes nothing.
bool vtp_Mesh::removeVertex(int32 vertexA) {
  if (vertexA < 0 || vertexA >= vertexCount()) return false;
  for (int32 t = 0; t < triangleArrE.size();) {
    if (holds(triangleArrE[t], vertexA)) {
      // The last triangle moves into this slot, and t stays put so that it is tested as well.
      triangleArrE[t] = triangleArrE[triangleArrE.size() - 1];
      triangleArrE.size(triangleArrE.size() - 1, true);
    } else {
      ++t;
    }
  }
  // Mirror entries of the removed vertex are cleared so that every entry
  // stays -1 or a vertex number.
  symMapE.replace(vertexA, -1);
  // Of five vertices, removing 1 moves vertex 4 into slot 1, and entries and corners naming 4 then
  // name 1. This must follow the clearing above, which would otherwise wipe out the renumbered
  // entries as well. Removing the last vertex itself makes the move a no-op.
  const int32 last = vertexCount() - 1;
  posArrE[vertexA] = posArrE[last];
  idArrE[vertexA] = idArrE[last];
  symMapE[vertexA] = symMapE[last];
  posArrE.size(last, true);
  idArrE.size(last, true);
  symMapE.size(last, true);
  symMapE.replace(last, vertexA);
  // No remaining triangle holds vertexA at this point, so renumbering cannot give a triangle the
  // same corner twice.
  for (int32 t = 0; t < triangleArrE.size(); ++t) {
    ets_Int3DVec& tri = triangleArrE[t];
    if (tri.x == last) tri.x = vertexA;
    if (tri.y == last) tri.y = vertexA;
    if (tri.z == last) tri.z = vertexA;
  }
  return true;
}

// Measured in 3D. An index equal to the array size is how the id lookup reports a missing id.
float vtp_Mesh::distance(int32 id1A, int32 id2A) const {
  constexpr const char* signature = "float vtp_Mesh::distance( int32 id1A, int32 id2A ) const";
  const int32 i1 = idArrE.index(id1A);
  if (i1 >= idArrE.size()) throw ert_Error("%s:\nid1 (%i) not in mesh", signature, id1A);
  const int32 i2 = idArrE.index(id2A);
  if (i2 >= idArrE.size()) throw ert_Error("%s:\nid2 (%i) not in mesh", signature, id2A);
  return static_cast<float>((posArrE[i1] - posArrE[i2]).norm());
}

// Tells whether two triangles sharing an edge are wound consistently, which is so when they run
// along that edge in opposite directions. (1,2,3) and (2,1,4) give true, (1,2,3) and (1,2,4) give
// false. Triangles without a common edge throw.
bool vtp_Mesh::commonSurface(const ets_Int3DVec& t1A, const ets_Int3DVec& t2A) const {
  auto noCommonEdge = [&]() {
    return ert_Error("%s:\ntriangles (%i,%i,%i) and (%i,%i,%i) have no common edge",
                     "bool vtp_Mesh::commonSurface( const ets_Int3DVec& t1A, const ets_Int3DVec& "
                     "t2A )",
                     t1A.x, t1A.y, t1A.z, t2A.x, t2A.y, t2A.z);
  };
  ets_Int3DVec t1 = t1A;
  ets_Int3DVec t2 = t2A;
  int32 rotations = 0;
  // If the first corner of t1 is shared, some rotation of t2 lines it up; if not, the shared edge
  // is made of the other two corners, and the second can be lined up instead. After three
  // rotations t2 is back where it began and nothing matched.
  while (t1.x != t2.x && t1.y != t2.y) {
    if (rotations == 3) throw noCommonEdge();
    t2 = rotated(t2);
    ++rotations;
  }
  // Here only the second corners agree, so one rotation of both brings the shared vertex to the
  // front.
  while (t1.x != t2.x) {
    t1 = rotated(t1);
    t2 = rotated(t2);
  }
  // With the first corner shared, the other shared vertex in the same position means the same
  // direction along the edge, and in crossed positions the opposite one.
  if (t1.y == t2.y || t1.z == t2.z) return false;
  if (t1.y == t2.z || t1.z == t2.y) return true;
  throw noCommonEdge();
}

// Not normalised: its length is twice the area, and it is zero for a degenerate triangle. The
// corners (0,0), (1,0), (0,1) in the xy plane give z = 1; swapping two of them gives -1.
ets_Float3DVec vtp_Mesh::normal(int32 triangleA) const {
  const ets_Int3DVec& t = triangleArrE[triangleA];
  return (posArrE[t.y] - posArrE[t.x]).cross(posArrE[t.z] - posArrE[t.y]);
}

ets_Triangle3D vtp_Mesh::triangle3D(int32 triangleA) const {
  ets_Triangle3D triangle;
  triangle.set(triangleArrE[triangleA], posArrE);
  return triangle;
}

// Looks along z and skips triangles facing away or seen edge-on. Where several overlap, the lowest
// triangle number wins, whatever their depth.
int32 vtp_Mesh::triangleAt(const ets_Float2DVec& pointA) const {
  for (int32 t = 0; t < triangleArrE.size(); ++t) {
    if (normal(t).z > 0 && triangle3D(t).isInside(pointA)) return t;
  }
  return -1;
}

// Corners are mapped in place, so for a true mirror image the winding comes out reversed. The
// result need not be a triangle of the mesh, and outA is left alone on false.
bool vtp_Mesh::symmetricTriangle(int32 triangleA, ets_Int3DVec& outA) const {
  const ets_Int3DVec& t = triangleArrE[triangleA];
  const ets_Int3DVec mirror(symMapE[t.x], symMapE[t.y], symMapE[t.z]);
  if (mirror.x == -1 || mirror.y == -1 || mirror.z == -1) return false;
  outA = mirror;
  return true;
}

// The direction of the edge does not matter. Scanning from either end lets isBorderEdge compare
// the first and last match.
int32 vtp_Mesh::triangleWithEdge(const ets_Int2DVec& edgeA, bool backwardsA) const {
  const int32 n = triangleArrE.size();
  for (int32 k = 0; k < n; ++k) {
    const int32 t = backwardsA ? n - 1 - k : k;
    if (holds(triangleArrE[t], edgeA.x) && holds(triangleArrE[t], edgeA.y)) return t;
  }
  return -1;
}

// The first and last match coincide only if exactly one triangle has the edge; an edge in no
// triangle is not a border edge.
bool vtp_Mesh::isBorderEdge(const ets_Int2DVec& edgeA) const {
  const int32 first = triangleWithEdge(edgeA, false);
  return first != -1 && first == triangleWithEdge(edgeA, true);
}

// Adds one triangle, in one of two ways. If endA also lies in a triangle, the gap between the two
// is bridged with existing vertices and idA goes unused; otherwise a border edge of the start
// triangle gets a new vertex at endA. Each refusal returns before the first append, so false
// leaves the mesh unchanged.
bool vtp_Mesh::extend(const ets_Float2DVec& startA, const ets_Float2DVec& endA, int32 idA) {
  const int32 t1 = triangleAt(startA);
  if (t1 == -1) return false;
  const int32 t2 = triangleAt(endA);
  const ets_Int3DVec tri1 = triangleArrE[t1];
  if (t2 != -1) {
    // Bridge the gap between two triangles that share one vertex.
    const ets_Int3DVec tri2 = triangleArrE[t2];
    int32 shared = 0;
    int32 c = -1;
    for (const int32 v : {tri1.x, tri1.y, tri1.z}) {
      if (holds(tri2, v)) {
        ++shared;
        c = v;
      }
    }
    // Two shared corners mean the triangles are already neighbours, three the same triangle, and
    // none leaves no corner to bridge at.
    if (shared != 1) return false;
    auto borderPartner = [&](const ets_Int3DVec& triA) {
      int32 found = -1;
      for (const int32 v : {triA.x, triA.y, triA.z}) {
        if (v != c && isBorderEdge(ets_Int2DVec(v, c))) found = v;
      }
      return found;
    };
    const int32 a = borderPartner(tri1);
    const int32 b = borderPartner(tri2);
    if (a == -1 || b == -1 || a == b) return false;
    ets_Int3DVec bridge(c, a, b);
    // The bridge must run against tri1 along their common edge, so its corners are swapped if it
    // doesn't. The next check then refuses the bridge if tri1 and tri2 are wound inconsistently.
    if (!commonSurface(tri1, bridge)) bridge = ets_Int3DVec(c, b, a);
    if (!commonSurface(tri2, bridge)) return false;
    triangleArrE[appendTriangle()] = bridge;
    return true;
  }

  const ets_Triangle3D plane = triangle3D(t1);
  const ets_Float3DVec n = normal(t1);
  if (n.z == 0) return false;
  // Coordinates beyond the int32 range truncate to its limits; the limits
  // are symmetric, so the perpendicular q stays representable.
  const auto trunc = [](float vA) {
    return std::max(ert_truncSat<int32>(vA), -std::numeric_limits<int32>::max());
  };
  const ets_Int2DVec start(trunc(startA.x), trunc(startA.y));
  const ets_Int2DVec d(trunc(endA.x - startA.x), trunc(endA.y - startA.y));
  const ets_Int2DVec q(d.y, -d.x);
  const int32 next = vertexCount();
  const int32 edges[3][2] = {{tri1.x, tri1.y}, {tri1.y, tri1.z}, {tri1.z, tri1.x}};
  // Each candidate runs its edge opposite to tri1, which keeps the surface consistently wound.
  // They already use the number the new vertex will get, so no other vertex may be added before
  // it.
  const ets_Int3DVec added[3] = {ets_Int3DVec(tri1.y, tri1.x, next),
                                 ets_Int3DVec(next, tri1.z, tri1.y),
                                 ets_Int3DVec(tri1.z, next, tri1.x)};
  int32 chosen = -1;
  for (int32 k = 0; k < 3 && chosen == -1; ++k) {
    const ets_Float3DVec& ps = posArrE[edges[k][0]];
    const ets_Float3DVec& pe = posArrE[edges[k][1]];
    const int64 fx = static_cast<int64>(start.x) - trunc(ps.x);
    const int64 fy = static_cast<int64>(start.y) - trunc(ps.y);
    // f / g is where the line through start along d cuts the edge, as a fraction of the way from
    // ps to pe. With start (2,2), d (10,0) and an edge from (8,0) to (8,8), q is (0,-10), f is -20
    // and g is -80: a quarter of the way, at (8,2).
    const float f = static_cast<float>(static_cast<int64>(q.x) * fx + static_cast<int64>(q.y) * fy);
    const float g =
        (pe.x - ps.x) * static_cast<float>(q.x) + (pe.y - ps.y) * static_cast<float>(q.y);
    // Accepts fractions strictly between 0 and 1 without dividing; an edge parallel to d has g = 0
    // and drops out.
    if (f * g > 0 && std::fabs(f) < std::fabs(g) &&
        isBorderEdge(ets_Int2DVec(edges[k][0], edges[k][1]))) {
      chosen = k;
    }
  }
  if (chosen == -1) return false;
  triangleArrE[appendTriangle()] = added[chosen];
  const ets_Float3DVec& p0 = plane.p1;
  // Solves the plane equation of the start triangle for z, so that the new vertex continues its
  // surface. With normal (-1,0,1) through the origin, endA (5,3) gets z = 5.
  const float z = p0.z + ((p0.x - endA.x) * n.x + (p0.y - endA.y) * n.y) / n.z;
  appendVertex(ets_Float3DVec(endA.x, endA.y, z), idA);
  return true;
}

// An empty mesh returns the inverted start box, with its minimum above its maximum. NaN
// coordinates are ignored by fmin and fmax.
ets_FloatRect vtp_Mesh::boundingBox() const {
  constexpr float big = 3.4028235e38f;
  ets_FloatRect box(big, big, -big, -big);
  for (int32 i = 0; i < posArrE.size(); ++i) {
    const ets_Float3DVec& p = posArrE[i];
    box.vecMin.x = std::fmin(box.vecMin.x, p.x);
    box.vecMin.y = std::fmin(box.vecMin.y, p.y);
    box.vecMax.x = std::fmax(box.vecMax.x, p.x);
    box.vecMax.y = std::fmax(box.vecMax.y, p.y);
  }
  return box;
}

// The mean of the vertices, not weighted by area; an empty mesh gives the zero vector.
ets_Float3DVec vtp_Mesh::center() const {
  double x = 0, y = 0, z = 0;
  for (int32 i = 0; i < posArrE.size(); ++i) {
    x += posArrE[i].x;
    y += posArrE[i].y;
    z += posArrE[i].z;
  }
  const double scale = posArrE.size() > 0 ? 1.0 / posArrE.size() : 1.0;
  return ets_Float3DVec(static_cast<float>(x * scale), static_cast<float>(y * scale),
                        static_cast<float>(z * scale));
}

void vtp_Mesh::translate(const ets_Float3DVec& vecA) {
  for (int32 i = 0; i < posArrE.size(); ++i) posArrE[i] += vecA;
  principalAltE.vec += vecA;
}

void vtp_Mesh::transform(const ets_Float3DAlt& altA) {
  for (int32 i = 0; i < posArrE.size(); ++i) posArrE[i] = altA.map(posArrE[i]);
  principalAltE.vec = altA.map(principalAltE.vec);
  // The new matrix goes on the left because it acts after the pose so far; any scaling in it
  // enters the principal matrix too.
  principalAltE.mat = altA.mat * principalAltE.mat;
}

void vtp_Mesh::transform(const ets_Float3DMat& matA, const ets_Float3DVec& centerA) {
  // The offset is chosen so that centerA stays fixed: scaling by 2 about x = 3 gives the offset
  // -3, so 3 maps to 3 and 5 to 7.
  transform(ets_Float3DAlt(matA, centerA - matA.map(centerA)));
}

void vtp_Mesh::scale(const ets_Float3DVec& centerA, float factorA) {
  transform(ets_Float3DMat(factorA, 0, 0, 0, factorA, 0, 0, 0, factorA), centerA);
}

// The positions follow the full map, but the principal alt can only take up its affine part.
void vtp_Mesh::warp(const ege_RBFMap3D& mapA) {
  for (int32 i = 0; i < posArrE.size(); ++i) posArrE[i] = mapA.map(posArrE[i]);
  const ets_Float3DAlt& affine = mapA.altE;
  principalAltE.vec = affine.map(principalAltE.vec);
  principalAltE.mat = affine.mat * principalAltE.mat;
}

// Vertices and nodes are paired by id, and vertices without a partner are carried along by the map
// built from the pairs. The map is returned so that the caller can apply the same warp elsewhere.
ege_RBFMap3D vtp_Mesh::fit(const egp_SpatialGraph& graphA) {
  // The ids and the centre of all nodes, also of those in no group or
  // without the all-nodes bit, so that the index of an id is its node's.
  egp_SpatialGraph everyNode = graphA;
  egp_selectEveryNode(everyNode);
  const ebs_IntArr ids = everyNode.idArr(egp_allNodesBit);
  ege_RBFMap3D map;
  map.rbfTypeE = ege_RBF_LINEAR;
  map.altTypeE = ets_RIGID;
  for (int32 i = 0; i < vertexCount(); ++i) {
    if (idArrE[i] == -1) continue;
    const int32 k = ids.index(idArrE[i]);
    if (k >= ids.size()) continue;
    map.srcClusterE.append(posArrE[i]);
    map.dstClusterE.append(graphA.node(k).pos);
  }
  map.init();
  warp(map);
  // Replaces what warp has just computed: after a fit the pose is the graph's own.
  principalAltE.mat = graphA.principalMat;
  principalAltE.vec = everyNode.center(egp_allNodesBit);
  return map;
}

// Without allA, only vertices with ids of 0 or more become nodes, so node and vertex numbers can
// differ, and no edges are made. With allA, each triangle adds its three sides, so an edge shared
// by two triangles appears twice.
egp_SpatialGraph vtp_Mesh::spatialGraph(bool allA) const {
  egp_SpatialGraph graph;
  for (int32 i = 0; i < vertexCount(); ++i) {
    if (!allA && idArrE[i] < 0) continue;
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = idArrE[i];
    node.pos = posArrE[i];
  }
  if (allA) {
    // Node i is vertex i, so the triangles name the nodes directly.
    graph.setEdgeCount(3 * triangleArrE.size());
    egp_EdgePtrArr& edges = graph.edgeArr();
    for (int32 t = 0; t < triangleArrE.size(); ++t) {
      const ets_Int3DVec& tri = triangleArrE[t];
      const int32 ends[3][2] = {{tri.x, tri.y}, {tri.y, tri.z}, {tri.z, tri.x}};
      for (int32 k = 0; k < 3; ++k) {
        edges[3 * t + k]->index1 = ends[k][0];
        edges[3 * t + k]->index2 = ends[k][1];
      }
    }
    // The end indices were written directly into the edges, so the graph has to rebuild its links
    // from them.
    graph.relinkEdges();
  }
  graph.principalMat = principalAltE.mat;
  return graph;
}
