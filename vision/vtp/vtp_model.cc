/*
 * Ties a triangle mesh to a texture image by keeping, next to the current vertex positions, one
 * reference position per vertex in texture pixels and the pose that belongs to them. Creation
 * crops and downscales an image and moves the mesh into the same pixel frame; the light estimate
 * later reads grey values through the reference positions. The editing overrides run the base mesh
 * operation first and then repeat its effect on the reference array, because both arrays share the
 * vertex numbers.
 */
#include "vision/vtp/vtp_model.h"

#include <cmath>

#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_records.h"
#include "vision/vtp/vtp_scan.h"

namespace {

constexpr int32 modelIndex = 0x05;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid() { return vtp_classIdArr[modelIndex]; }

// The sum and count of the grey values that the triangle covers; false
// when the triangle is degenerate.
template <class Grey>
bool coveredGrey(const ets_Float3DVec& aA, const ets_Float3DVec& bA, const ets_Float3DVec& cA,
                 int32 widthA, int32 heightA, Grey greyA, int64& sumA, int64& countA) {
  // Spans are half-open and clipped to the image, so x1A itself is not read. The totals are added
  // to, not reset, so the caller must start them at zero.
  return vtp_scanTriangle(aA, bA, cA, widthA, heightA, [&](int32 yA, int32 x0A, int32 x1A) {
    for (int32 x = x0A; x < x1A; ++x) {
      sumA += greyA(x, yA);
      ++countA;
    }
  });
}

}  // namespace

ebs_Object& vtp_Model::operator=(const ebs_Object& objectA) {
  // A model is also a mesh, so this test has to come first; the branch below would copy the mesh
  // part alone.
  if (objectA.isKindOf(cid())) return *this = static_cast<const vtp_Model&>(objectA);
  if (objectA.isKindOf(vtp_classIdArr[0x04])) {
    // The qualified call bypasses virtual dispatch, which would lead through the mesh overload
    // back into this method without end. Texture, reference positions and texture pose stay as
    // they were.
    vtp_Mesh::operator=(static_cast<const vtp_Mesh&>(objectA));
    return *this;
  }
  ebs_throwCannotConvert(cid().name, objectA, true);
}

vtp_Mesh& vtp_Model::operator=(const vtp_Mesh& meshA) {
  // Dispatches on the class of the object, so a model passed as a plain mesh reference still
  // brings its texture along.
  operator=(static_cast<const ebs_Object&>(meshA));
  return *this;
}

vtp_Model& vtp_Model::operator=(const vtp_Model& modelA) {
  if (&modelA == this) return *this;
  vtp_Mesh::operator=(static_cast<const vtp_Mesh&>(modelA));
  // The image is cloned, so later changes to one model's texture do not show in the other.
  textureE.objectPtr =
      modelA.textureE.isEmpty() ? ebs_ObjectPtr() : modelA.textureE.objectPtr->clone();
  refArrE = modelA.refArrE;
  texturePrincipalAltE = modelA.texturePrincipalAltE;
  return *this;
}

const ebs_ClassId& vtp_Model::classId() const { return cid(); }

esm_OutStream& vtp_Model::write(esm_OutStream& outA) const {
  vtp_Mesh::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // The binary form has no keys, so this field order must match the one in readModelFields.
  if (outA.ioTypeE != esm_IO_ASCII) {
    textureE.write(outA);
    refArrE.write(outA);
    return texturePrincipalAltE.write(outA);
  }
  outA.write("{\n");
  outA.incIndent();
  outA.write("texture =               ");
  textureE.write(outA);
  outA.put('\n');
  outA.write("ref arr =               ");
  refArrE.write(outA);
  outA.put('\n');
  outA.write("texture principal alt = ");
  texturePrincipalAltE.write(outA);
  outA.put('\n');
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& vtp_Model::read(esm_InStream& inA) {
  // A refused record leaves the model as it was.
  ebs_readKeepingOnFailure<vtp_Model>(*this, [&] { readModelFields(inA); });
  return inA;
}

void vtp_Model::readModelFields(esm_InStream& inA) {
  vtp_Mesh::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  if (inA.ioTypeE != esm_IO_ASCII) {
    textureE.read(inA);
    refArrE.read(inA);
    texturePrincipalAltE.read(inA);
  } else {
    inA.read("{");
    while (!inA.test("}")) {
      bool consumed = false;
      // Tested before "texture", which is a prefix of this key and would otherwise claim it. ASCII
      // fields may come in another order or be absent; an absent one keeps its value.
      if (inA.test("texture principal alt")) {
        inA.read("=");
        texturePrincipalAltE.read(inA);
        consumed = true;
      }
      if (inA.test("texture")) {
        inA.read("=");
        textureE.read(inA);
        consumed = true;
      }
      if (inA.test("ref arr")) {
        inA.read("=");
        refArrE.read(inA);
        consumed = true;
      }
      if (!consumed) inA.parseError("'}' expected");
    }
  }
  // Checked after all fields, since light() indexes refArrE with the vertex numbers of the
  // triangles.
  if (refArrE.size() != vertexCount()) {
    throw ert_Error("%s:\n%i reference positions for %i vertices",
                    "esm_InStream& vtp_Model::read( esm_InStream& inA )", refArrE.size(),
                    vertexCount());
  }
}

void vtp_Model::splitEdge(const ets_Int2DVec& edgeA, const ets_Float3DVec& positionA, int32 idA) {
  vtp_Mesh::splitEdge(edgeA, positionA, idA);
  refArrE.appendDoubling(positionA);
}

void vtp_Model::splitTriangle(int32 triangleA, const ets_Float3DVec& positionA, int32 idA) {
  vtp_Mesh::splitTriangle(triangleA, positionA, idA);
  refArrE.appendDoubling(positionA);
}

bool vtp_Model::extend(const ets_Float2DVec& startA, const ets_Float2DVec& endA, int32 idA) {
  const int32 before = vertexCount();
  const bool added = vtp_Mesh::extend(startA, endA, idA);
  // The mesh can also grow by a triangle between existing vertices; a reference position is due
  // only when a vertex was appended, and that vertex is the last.
  if (added && vertexCount() > before) refArrE.appendDoubling(posArrE[vertexCount() - 1]);
  return added;
}

bool vtp_Model::removeVertex(int32 vertexA) {
  // The base call rejects a bad number before refArrE is indexed with it.
  if (!vtp_Mesh::removeVertex(vertexA)) return false;
  const int32 last = refArrE.size() - 1;
  // Mirrors the renumbering in the mesh: removing vertex 1 of 4 moves entry 3 to place 1 and
  // leaves three entries.
  refArrE[vertexA] = refArrE[last];
  refArrE.size(last, true);
  return true;
}

void vtp_Model::create(const vtp_Mesh& meshA, const eim_Image& textureA, bool cropA,
                       int32 downscaleA) {
  if (downscaleA < 1) {
    throw ert_Error("%s:\ndownscaleA < 1",
                    "void vtp_Model::create( const vtp_Mesh& meshA, const eim_Image& textureA, "
                    "bool cropA, int32 downscaleA )");
  }
  // meshA must be in the pixel coordinates of textureA, as its bounding box selects the crop.
  operator=(static_cast<const ebs_Object&>(meshA));
  ets_IntRect section(0, 0, textureA.width(), textureA.height());
  if (cropA) {
    ets_FloatRect overlap;
    overlap.intersection(boundingBox(), ets_FloatRect(section));
    // The overlap lies beyond the image when the mesh does (an empty mesh's
    // box is inverted); held to the image, it truncates to an empty section
    // at its edge instead of leaving the int32 range.
    const auto inside = [](float vA, int32 limitA) {
      return static_cast<int32>(std::fmin(std::fmax(vA, 0.0f), static_cast<float>(limitA)));
    };
    section = ets_IntRect(
        inside(overlap.vecMin.x, section.vecMax.x), inside(overlap.vecMin.y, section.vecMax.y),
        inside(overlap.vecMax.x, section.vecMax.x), inside(overlap.vecMax.y, section.vecMax.y));
  }
  ebs_ObjectPtr image;
  image.create(textureA.classId());
  vde_DownscaleImageTrafo(section, downscaleA)
      .process(textureA, egp_SpatialGraph(), dynamic_cast<eim_Image&>(*image));
  textureE.objectPtr = image;
  // Follows the image into its cropped, downscaled frame: with a section starting at x = 12 and a
  // factor of 2, a vertex at x = 20 lands at 4. Both calls also update principalAltE, so the pose
  // and positions are copied only afterwards.
  translate(ets_Float3DVec(static_cast<float>(-section.vecMin.x),
                           static_cast<float>(-section.vecMin.y), 0));
  scale(1.0f / static_cast<float>(downscaleA));
  texturePrincipalAltE = principalAltE;
  refArrE = posArrE;
}

const eim_Image* vtp_Model::texture() const {
  // The model keeps ownership of the returned image; the result is null without a texture or when
  // the stored object is no image.
  if (textureE.isEmpty()) return nullptr;
  return dynamic_cast<const eim_Image*>(textureE.objectPtr.get());
}

ets_FloatVec vtp_Model::light(bool relativeA) const {
  constexpr const char* signature = "ets_FloatVec vtp_Model::light() const";
  if (textureE.isEmpty()) throw ert_Error("%s:\nmissing texture", signature);
  const auto* grey = dynamic_cast<const eim_ByteImage*>(textureE.objectPtr.get());
  const auto* colour = dynamic_cast<const eim_RGBByteImage*>(textureE.objectPtr.get());
  if (grey == nullptr && colour == nullptr) throw ert_Error("%s:\ninvalid texture", signature);
  const eim_Image& image = grey != nullptr ? static_cast<const eim_Image&>(*grey) : *colour;
  const int32 w = image.width();
  const int32 h = image.height();

  // Normal equations of a least-squares fit: for each triangle used, mean grey is approximated by
  // x0 * n.x + x1 * n.y + x2 * n.z + x3. Every such triangle counts once, whatever its area.
  double m[4][4] = {};
  double v[4] = {};
  for (int32 t = 0; t < triangleCount(); ++t) {
    ets_Triangle3D reference;
    reference.set(triangleArrE[t], refArrE);
    ets_Float3DVec n = (reference.p2 - reference.p1).cross(reference.p3 - reference.p2);
    const double length = n.norm();
    if (length > 0) n *= static_cast<float>(1.0 / length);
    // Triangles turned away in the texture view are left out. Corners (0,0), (10,0), (0,10) give z
    // = 100 before normalising and stay; the reverse winding gives -100 and is skipped.
    if (n.z < 0) continue;
    int64 sum = 0;
    int64 count = 0;
    const bool covers =
        grey != nullptr ? coveredGrey(
                              reference.p1, reference.p2, reference.p3, w, h,
                              [&](int32 xA, int32 yA) { return grey->pixel(xA, yA); }, sum, count)
                        : coveredGrey(
                              reference.p1, reference.p2, reference.p3, w, h,
                              [&](int32 xA, int32 yA) {
                                const ebs_RGBByte& p = colour->pixel(xA, yA);
                                return vtp_grey(p.rE, p.gE, p.bE);
                              },
                              sum, count);
    if (!covers) continue;
    const double mean = count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
    // The constant 1 carries the direction-independent term. A normal (0, 0, 1) with mean 120 adds
    // 1 to m[2][2], m[2][3], m[3][2] and m[3][3], and 120 to v[2] and v[3].
    const double s[4] = {n.x, n.y, n.z, 1.0};
    for (int32 i = 0; i < 4; ++i) {
      for (int32 j = 0; j < 4; ++j) m[i][j] += s[i] * s[j];
      v[i] += mean * s[i];
    }
  }

  ets_DoubleMat system;
  system.size(4, 4);
  for (int32 i = 0; i < 4; ++i) {
    for (int32 j = 0; j < 4; ++j) system[i][j] = m[i][j];
  }
  // The matrix has full rank only if the normals vary enough; a flat mesh, with one normal
  // throughout, gives rank 1.
  const ets_DoubleMat inverse = system.inverse(nullptr);
  ets_FloatVec x;
  x.size(4);
  for (int32 i = 0; i < 4; ++i) {
    double value = 0;
    for (int32 j = 0; j < 4; ++j) value += inverse[i][j] * v[j];
    x[i] = static_cast<float>(value);
  }
  // Turns the direction back through the mesh's current pose, not the stored texture pose. The
  // constant term x[3] has no direction and stays.
  if (relativeA) {
    ets_Float3DMat pose = principalAltE.mat;
    pose.normalizeDet();
    const ets_Float3DVec direction = pose.inverse().map(ets_Float3DVec(x[0], x[1], x[2]));
    x[0] = direction.x;
    x[1] = direction.y;
    x[2] = direction.z;
  }
  return x;
}
