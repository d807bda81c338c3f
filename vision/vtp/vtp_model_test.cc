// The textured model: making it from an image, the editing operations that
// keep the reference positions, the least-squares light against a
// synthesised texture, the record and its refusal of short arrays.

#include "vision/vtp/vtp_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_test_geometry.h"

namespace {

// SetUp runs before each test in the same process, so vtp_init has to tolerate being called again
// and again.
class VtpModelTest : public testing::Test {
 protected:
  void SetUp() override { vtp_init(); }
};

// The tests compare the whole error text, so this string has to match the signature in the message
// character for character, blanks inside the parentheses included.
constexpr const char* createSignature =
    "void vtp_Model::create( const vtp_Mesh& meshA, const eim_Image& textureA, bool cropA, int32 "
    "downscaleA )";

TEST_F(VtpModelTest, CreateCropsAndScales) {
  const vtp_Mesh mesh = vtp_testMesh({{10, 20, 0}, {110, 60, 8}, {60, 100, 2}}, {{0, 1, 2}});
  eim_ByteImage image(200, 150, false);
  // Grey values rise by 1 per column and 3 per row, so a crop that is off by one pixel in x or in
  // y changes the block mean checked below.
  for (int32 y = 0; y < 150; ++y) {
    for (int32 x = 0; x < 200; ++x) image.pixel(x, y) = static_cast<uint8>((x + 3 * y) & 0xff);
  }
  vtp_Model model;
  EXPECT_EQ(ebs_errorText([&] { model.create(mesh, image, true, 0); }),
            "ert_Error " + std::string(createSignature) + ":\ndownscaleA < 1");
  // A refused create leaves the model empty, which requires downscaleA to be checked before any
  // member is changed.
  EXPECT_EQ(model.vertexCount(), 0);

  // The mesh spans x 10 to 110 and y 20 to 100, so the cropped section is 100 by 80 pixels and
  // halves to a 50 by 40 texture. Vertex 1 at (110, 60, 8) loses the corner (10, 20) and is halved
  // to (50, 20, 4); depth is scaled too, so the shape keeps its proportions.
  model.create(mesh, image, true, 2);
  const ets_Float3DVec& p = model.posArrE[1];
  const ets_Float3DVec& r = model.refArrE[1];
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 20);
  EXPECT_EQ(p.z, 4);
  EXPECT_EQ(r.x, 50);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.z, 4);
  const eim_Image* texture = model.texture();
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->width(), 50);
  ASSERT_EQ(texture->height(), 40);
  // Texture pixel (0, 0) is the mean of the block at image (10, 20).
  const auto& grey = static_cast<const eim_ByteImage&>(*texture);
  const int sum =
      image.pixel(10, 20) + image.pixel(11, 20) + image.pixel(10, 21) + image.pixel(11, 21);
  // The block holds 70, 71, 73 and 74, which add up to 288; adding 2 before the division by 4
  // rounds to nearest and gives 72.
  EXPECT_EQ(grey.pixel(0, 0), (sum + 2) / 4);
  // The stored pose follows the same move as the vertices: x becomes x / 2 - 10 / 2, hence the
  // offset -5 and the factor 0.5.
  EXPECT_FLOAT_EQ(model.texturePrincipalAltE.vec.x, -5);
  EXPECT_FLOAT_EQ(model.texturePrincipalAltE.mat(2, 2), 0.5f);

  // Without crop the texture is the whole image.
  vtp_Model whole;
  whole.create(mesh, image, false, 1);
  EXPECT_EQ(whole.texture()->width(), 200);
  EXPECT_EQ(whole.posArrE[1].x, 110);
}

// A crop that the mesh leaves wholly outside the image (or an empty mesh,
// whose bounding box is inverted) is an empty section at the image's edge;
// the positions move by that section's corner.
TEST_F(VtpModelTest, CropOutsideTheImageIsAnEmptySectionAtItsEdge) {
  eim_ByteImage image(20, 10, false);
  image.fill(7);
  // The coordinates near 3e9 exceed the int32 range, so the bounding box has to be limited to the
  // image before it is turned into pixel indices. The first mesh ends up with the section corner
  // (20, 2), the second with (0, 10).
  const struct {
    const char* what;
    vtp_Mesh mesh;
    float x, y;  // expected position of vertex 0
  } cases[] = {
      {"far right", vtp_testMesh({{3e9f, 2, 0}, {3.1e9f, 2, 0}, {3e9f, 8, 0}}, {{0, 1, 2}}),
       3e9f - 20.0f, 0.0f},
      {"far left and below",
       vtp_testMesh({{-3e9f, 4e9f, 0}, {-2e9f, 4e9f, 0}, {-3e9f, 5e9f, 0}}, {{0, 1, 2}}), -3e9f,
       4e9f - 10.0f},
      {"empty", vtp_Mesh(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vtp_Model model;
    model.create(c.mesh, image, true, 1);
    ASSERT_NE(model.texture(), nullptr);
    // The empty mesh has no vertex 0 to compare; for it the test is that create returns and still
    // sets a texture.
    if (model.vertexCount() == 0) continue;
    EXPECT_FLOAT_EQ(model.posArrE[0].x, c.x);
    EXPECT_FLOAT_EQ(model.posArrE[0].y, c.y);
  }
}

TEST_F(VtpModelTest, EditingKeepsReferencePositions) {
  vtp_Model model;
  static_cast<vtp_Mesh&>(model) =
      vtp_testMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{0, 1, 2}, {2, 1, 3}});
  // Assigning a plain mesh brings no reference positions, so they are filled in by hand, one per
  // vertex, before the edits have to keep them in step.
  for (int32 i = 0; i < 4; ++i) model.refArrE.appendDoubling(model.posArrE[i]);
  model.splitEdge({1, 2}, {5, 5, 1}, 3);
  model.splitTriangle(0, {2, 2, 0}, 4);
  ASSERT_EQ(model.refArrE.size(), 6);
  // Both ends of the split edge have z = 0, so interpolating between them would give 0; the 1
  // shows that the new reference position follows the given position off the edge.
  EXPECT_EQ(model.refArrE[4].z, 1);
  ASSERT_TRUE(model.removeVertex(0));
  ASSERT_EQ(model.refArrE.size(), 5);
  // The last vertex, placed at (2, 2, 0) by splitTriangle, has moved into the freed slot 0.
  // Closing the gap by shifting would have put x = 10 there. The reference positions must be moved
  // just as the mesh moves its vertices.
  EXPECT_EQ(model.refArrE[0].x, 2);
  EXPECT_EQ(model.refArrE.size(), model.vertexCount());
}

// A frustum whose reference positions equal its vertices, as if the texture had been taken with
// the mesh in place. The texture itself is left for the caller to set.
vtp_Model frustum() {
  vtp_Model model;
  static_cast<vtp_Mesh&>(model) = vtp_testFrustum();
  model.refArrE = model.posArrE;
  return model;
}

ets_Float3DVec unitNormal(const vtp_Mesh& meshA, int32 triangleA) {
  return meshA.normal(triangleA).normalized();
}

TEST_F(VtpModelTest, LightRecoversTheSynthesisedLight) {
  const float L[3] = {40, -25, 90};
  const float ambient = 70;
  vtp_Model model = frustum();
  // Only visible triangles count towards the light, so this makes sure that all ten face the
  // viewer and contribute to the fit of four unknowns.
  for (int32 t = 0; t < 10; ++t) ASSERT_GT(unitNormal(model, t).z, 0) << t;
  const eim_ByteImage texture = vtp_testLitFrustum(L, ambient);
  eim_RGBByteImage colour;
  colour.size(64, 64);
  for (int32 y = 0; y < 64; ++y) {
    for (int32 x = 0; x < 64; ++x) {
      const uint8 v = texture.pixel(x, y);
      // The weights in vtp_grey add up to 65536, so three equal channels give back exactly v and
      // the colour image has to yield the same light as the grey one.
      colour.pixel(x, y) = ebs_RGBByte(v, v, v);
    }
  }
  for (const eim_Image* image :
       {static_cast<const eim_Image*>(&texture), static_cast<const eim_Image*>(&colour)}) {
    // The reference owns the object it holds, so the local images go in as clones.
    model.textureE.objectPtr = image->clone();
    const ets_FloatVec light = model.light();
    ASSERT_EQ(light.size(), 4);
    EXPECT_NEAR(light[0], L[0], 1.5);
    EXPECT_NEAR(light[1], L[1], 1.5);
    EXPECT_NEAR(light[2], L[2], 1.5);
    EXPECT_NEAR(light[3], ambient, 1.5);
  }
  // Relative to a pose turned by 90 degrees about z, the direction turns
  // back; the ambient term stays.
  const ets_FloatVec plain = model.light();
  // A quarter turn about z with a scale of 2. Only the turn may reach the result: (40, -25, 90)
  // becomes (-25, -40, 90) without any change of length.
  model.principalAltE.mat = ets_Float3DMat(0, -2, 0, 2, 0, 0, 0, 0, 2);
  const ets_FloatVec relative = model.light(true);
  EXPECT_NEAR(relative[0], plain[1], 1e-3);
  EXPECT_NEAR(relative[1], -plain[0], 1e-3);
  EXPECT_NEAR(relative[2], plain[2], 1e-3);
  EXPECT_EQ(relative[3], plain[3]);
}

TEST_F(VtpModelTest, LightErrorsAndGreyWeights) {
  vtp_Model model = frustum();
  const char* signature = "ets_FloatVec vtp_Model::light() const";
  EXPECT_EQ(ebs_errorText([&] { model.light(); }),
            "ert_Error " + std::string(signature) + ":\nmissing texture");
  // textureE can hold an object of any class, so an array of vectors serves as a texture that is
  // present but not an image.
  model.textureE.objectPtr = ets_Float3DVecArr().clone();
  EXPECT_EQ(ebs_errorText([&] { model.light(); }),
            "ert_Error " + std::string(signature) + ":\ninvalid texture");

  // Integer luminance in 16-bit fixed point, 0.299/0.587/0.114 within a
  // level of the floating-point weights.
  const struct {
    uint8 r, g, b, grey;
  } cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150},
               {0, 0, 255, 29},      {0, 0, 0, 0},    {10, 200, 30, 124}};
  // For (10, 200, 30) the weighted sum is 8113890; with 32768 added for rounding and the shift by
  // 16 it becomes 124, against 123.81 in floating point.
  for (const auto& c : cases) {
    EXPECT_EQ(vtp_grey(c.r, c.g, c.b), c.grey);
    EXPECT_NEAR(vtp_grey(c.r, c.g, c.b), 0.299 * c.r + 0.587 * c.g + 0.114 * c.b, 1.0);
  }
}

TEST_F(VtpModelTest, RecordRoundTripsAndRefusesShortReferences) {
  vtp_Model model = frustum();
  eim_ByteImage texture(3, 2, false);
  // This is the last pixel of the 3 by 2 image, so it survives only if the size and the whole
  // pixel data come back.
  texture.pixel(2, 1) = 77;
  model.textureE.objectPtr = texture.clone();
  model.texturePrincipalAltE.vec = ets_Float3DVec(4, 5, 6);
  for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(form, model);
    vtp_Model back;
    ebs_readRecord(form, record, back);
    EXPECT_EQ(ebs_record(form, back), record);
    ASSERT_NE(back.texture(), nullptr);
    EXPECT_EQ(static_cast<const eim_ByteImage*>(back.texture())->pixel(2, 1), 77);
    EXPECT_FLOAT_EQ(back.texturePrincipalAltE.vec.z, 6);
    EXPECT_EQ(back.refArrE.size(), 8);
  }
  model.refArrE.size(7, true);
  for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    // The refused record leaves the model it was read into as it was.
    vtp_Model back;
    // Writing does not check the count; the mismatch is raised only when the record is read.
    const std::string record = ebs_record(form, model);
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(form, record, back); }),
              "ert_Error esm_InStream& vtp_Model::read( esm_InStream& inA ):\n7 reference "
              "positions for 8 "
              "vertices");
    EXPECT_EQ(back.vertexCount(), 0);
    EXPECT_EQ(back.refArrE.size(), 0);
    EXPECT_EQ(back.texture(), nullptr);
  }
}

TEST_F(VtpModelTest, AssignmentFromMeshKeepsTheTexture) {
  vtp_Model model = frustum();
  model.textureE.objectPtr = eim_ByteImage(2, 2, false).clone();
  const vtp_Mesh mesh = vtp_testMesh({{1, 1, 1}}, {});
  // A plain mesh replaces the geometry alone, so the eight old reference positions stay beside a
  // single vertex. Code that goes on to use the texture needs a mesh numbered like the old one.
  static_cast<ebs_Object&>(model) = mesh;
  EXPECT_EQ(model.vertexCount(), 1);
  EXPECT_NE(model.texture(), nullptr);
  // A model behind a mesh reference brings its texture along.
  vtp_Model other;
  // Both sides are typed as meshes, but the virtual assignment reaches the model's override, which
  // looks at the actual class of the source.
  static_cast<vtp_Mesh&>(other) = static_cast<const vtp_Mesh&>(model);
  EXPECT_NE(other.texture(), nullptr);
  // The copy owns a texture of its own, so changing one model's image leaves the other's alone.
  EXPECT_NE(other.texture(), model.texture());
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(model) = ets_Float3DVecArr(); }),
            "ert_Error ebs_Object& vtp_Model::operator=( const ebs_Object& objectA ) : cannot "
            "convert class "
            "'ets_Float3DVecArr&' into 'vtp_Model&'");
}

}  // namespace
