// The software renderer: flat shading pixel for pixel against the reference
// rasteriser, depth order and ties, back faces, the finishing pass, the
// errors and the settings record.

#include "vision/vtp/vtp_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_model.h"
#include "vision/vtp/vtp_test_geometry.h"

namespace {

// Renders small hand-built meshes and compares the pixels with values worked out separately, from
// a reference coverage mask, a known texture or plain arithmetic. The fixture runs vtp_init before
// each test, and each test builds its own renderer, so a changed setting lasts to the end of that
// test but never reaches another. finishRow skips rendering and hands one row of labels and grey
// values straight to the finishing pass. MirrorScene supplies the textured model, whose two halves
// mirror each other about the middle of the frame. Expected errors are caught as text and compared
// in whole or in part.
class VtpRendererTest : public testing::Test {
 protected:
  void SetUp() override { vtp_init(); }
};

// 3 / sqrt(11) of 255 for a triangle facing the viewer under the default
// light (1, 1, 3).
constexpr uint8 frontGrey = 231;

TEST_F(VtpRendererTest, FlatSurfaceMatchesReferenceCoverage) {
  const ets_Float3DVec a(1.3f, 0.6f, 5), b(13.7f, 4.2f, 5), c(5.1f, 10.8f, 5);
  const vtp_Mesh mesh = vtp_testMesh({a, b, c}, {{0, 1, 2}});
  // Positive z means the triangle faces the viewer. With the opposite winding it would take the
  // fallback colour, and the expected values below would not apply.
  ASSERT_GT(mesh.normal(0).z, 0);
  const std::vector<int> expected = vtp_referenceCoverage(a, b, c, 16, 12);
  const vtp_Renderer renderer;

  eim_RGBByteImage colour;
  renderer.render(mesh, colour, 16, 12);
  eim_ByteImage grey;
  renderer.render(mesh, grey, 16, 12);
  ASSERT_EQ(colour.width(), 16);
  ASSERT_EQ(grey.height(), 12);
  for (int32 y = 0; y < 12; ++y) {
    for (int32 x = 0; x < 16; ++x) {
      // The mask is stored row by row, 16 entries to a row, so pixel (x, y) sits at y * 16 + x.
      // Pixels outside the triangle must keep the default background of 128.
      const bool in = expected[static_cast<size_t>(y * 16 + x)] != 0;
      const uint8 v = in ? frontGrey : 128;
      EXPECT_EQ(colour.pixel(x, y), ebs_RGBByte(v, v, v)) << x << "," << y;
      EXPECT_EQ(grey.pixel(x, y), v) << x << "," << y;
    }
  }

  // Colours reach the image in its channel order; the grey image takes the
  // integer luminance of the lit colour.
  vtp_Renderer red;
  // The shading factor 3 / sqrt(11) is about 0.9045 and scales each channel by itself: 255 gives
  // 230.7, stored as 231, 0 stays 0, and 40 gives 36.2, stored as 36. Three different channel
  // values make a swapped channel order visible.
  red.lightColorE = ebs_RGBByte(255, 0, 40);
  red.backgroundColorE = ebs_RGBByte(0, 0, 255);
  red.render(mesh, colour, 16, 12);
  red.render(mesh, grey, 16, 12);
  EXPECT_EQ(colour.pixel(6, 5), ebs_RGBByte(231, 0, 36));
  EXPECT_EQ(colour.pixel(0, 11), ebs_RGBByte(0, 0, 255));
  EXPECT_EQ(grey.pixel(6, 5), vtp_grey(231, 0, 36));
  EXPECT_EQ(grey.pixel(0, 11), 29);
}

TEST_F(VtpRendererTest, BackFacesAndRenderInside) {
  // The corners run (0, 0), (0, 8), (8, 0), which turns the normal to negative z, away from the
  // viewer. Such a face is drawn in the flat fallback grey of 96 until renderInsideE is set, and
  // from then on it is shaded like a front face.
  const vtp_Mesh back = vtp_testMesh({{0, 0, 0}, {0, 8, 0}, {8, 0, 0}}, {{0, 1, 2}});
  vtp_Renderer renderer;
  eim_ByteImage image;
  renderer.render(back, image, 8, 8);
  EXPECT_EQ(image.pixel(1, 1), 96);
  renderer.renderInsideE = true;
  renderer.render(back, image, 8, 8);
  EXPECT_EQ(image.pixel(1, 1), frontGrey);
  // A lower ambient floor shows on faces lit from behind.
  renderer.lightVecE = ets_Float3DVec(0, 0, -1);
  // With the light directly behind the face only the ambient part remains: 0.5 * 255 = 127.5,
  // which is stored as 128.
  renderer.ambientIntensityE = 0.5f;
  renderer.render(back, image, 8, 8);
  EXPECT_EQ(image.pixel(1, 1), 128);
}

TEST_F(VtpRendererTest, NearestTriangleWinsAndTiesKeepTheFirst) {
  // Triangle 0 faces the viewer, triangle 1 is the same triangle wound the
  // other way (fallback colour); both lie in the plane z = 5.
  vtp_Mesh tie = vtp_testMesh({{0, 0, 5}, {10, 0, 5}, {0, 10, 5}}, {{0, 1, 2}, {0, 2, 1}});
  const vtp_Renderer renderer;
  eim_ByteImage image;
  renderer.render(tie, image, 10, 10);
  EXPECT_EQ(image.pixel(2, 2), frontGrey);
  // Both triangles have the same depth at each pixel, so only their order in the array decides.
  // Swapping them has to swap the visible colour from the lit grey to the fallback.
  std::swap(tie.triangleArrE[0], tie.triangleArrE[1]);
  renderer.render(tie, image, 10, 10);
  EXPECT_EQ(image.pixel(2, 2), 96);

  // A plane tilted as z = x crosses the flat back-facing square at z = 4.7:
  // each pixel shows the nearer surface at its centre.
  const vtp_Mesh crossing = vtp_testMesh({{0, 0, 0},
                                          {10, 0, 10},
                                          {10, 10, 10},
                                          {0, 10, 0},
                                          {0, 0, 4.7f},
                                          {10, 0, 4.7f},
                                          {10, 10, 4.7f},
                                          {0, 10, 4.7f}},
                                         {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}});
  eim_ByteImage mixed;
  renderer.render(crossing, mixed, 10, 10);
  // The grey of the tilted plane is read from the picture instead of being fixed here. The test
  // only needs it to differ from the 96 of the flat square, as otherwise the loop could not tell
  // the two surfaces apart.
  const uint8 tilted = mixed.pixel(0, 5);
  EXPECT_NE(tilted, 96);
  for (int32 y = 0; y < 10; ++y) {
    for (int32 x = 0; x < 10; ++x) {
      // Smaller z is nearer. On the tilted plane the depth at a pixel centre is x + 0.5, so column
      // 4 has 4.5 < 4.7 and shows the tilted plane, while column 5 has 5.5 and shows the square.
      EXPECT_EQ(mixed.pixel(x, y), x + 0.5 < 4.7 ? tilted : 96) << x << "," << y;
    }
  }
}

TEST_F(VtpRendererTest, EmptySizesAndErrors) {
  const vtp_Mesh mesh = vtp_testMesh({{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}, {{0, 1, 2}});
  const vtp_Renderer renderer;
  // The image starts with 16 pixels, so a size of 0 afterwards proves that render resized it and
  // did not just return early.
  eim_ByteImage image(4, 4, false);
  renderer.render(mesh, image, 0, 5);
  EXPECT_EQ(image.size(), 0);

  // Both arguments of render are plain ebs_Object references, so a wrong class compiles and is
  // only refused at run time. The three messages name three different functions, which pins the
  // stage at which each argument is turned down: the target's kind, then the object's kind, then
  // the pixel type.
  ets_Float3DVecArr notAnImage;
  EXPECT_EQ(
      ebs_errorText([&] { renderer.render(mesh, notAnImage, 4, 4); }),
      "ert_Error void vtp_Renderer::render( const ebs_Object& objectA, ebs_Object& imageA, int32 "
      "widthA, int32 heightA ) const:\ncannot render to ets_Float3DVecArr");
  EXPECT_EQ(
      ebs_errorText([&] { renderer.render(notAnImage, image, 4, 4); }),
      "ert_Error void vtp_Renderer::renderToImage( const ebs_Object& objectA, eim_Image& imageA, "
      "int32 widthA, int32 heightA ) const:\ncannot render object 'ets_Float3DVecArr'\n");
  eim_FloatImage floatImage;
  EXPECT_EQ(
      ebs_errorText([&] { renderer.render(mesh, floatImage, 4, 4); }),
      "ert_Error void vtp_Renderer::renderSurface( const vtp_Mesh& meshA, eim_Image& imageA, int32 "
      "widthA, int32 heightA ) const:\ntype of imageA (eim_FloatImage) not supported");

  // A model without show texture renders as its surface.
  vtp_Model model;
  // The cast assigns only the mesh part of the model. No texture is set here, so the front face
  // has to come out in the same lit grey as a bare mesh.
  static_cast<vtp_Mesh&>(model) = mesh;
  vtp_Renderer surface;
  surface.showTextureE = false;
  surface.render(model, image, 8, 8);
  EXPECT_EQ(image.pixel(1, 1), frontGrey);
}

// One row of labels and values through the finishing pass.
std::vector<int> finishRow(const vtp_Renderer& rendererA, const std::vector<int>& labelsA,
                           const std::vector<int>& valuesA) {
  // The width comes from the labels alone, so valuesA must have at least as many entries. The pass
  // changes the image in place, and the result is read back from it.
  const int32 w = static_cast<int32>(labelsA.size());
  eim_ByteImage labels(w, 1, false);
  eim_ByteImage image(w, 1, false);
  for (int32 x = 0; x < w; ++x) {
    labels.pixel(x, 0) = static_cast<uint8>(labelsA[x]);
    image.pixel(x, 0) = static_cast<uint8>(valuesA[x]);
  }
  rendererA.finish(labels, image);
  std::vector<int> out;
  for (int32 x = 0; x < w; ++x) out.push_back(image.pixel(x, 0));
  return out;
}

TEST_F(VtpRendererTest, FinishingPassInterpolatesFlatRuns) {
  const vtp_Renderer renderer;  // interpolation on, smoothing off
  // Label 1 marks textured pixels, 2 a flat run to be filled and 0 pixels that are neither. A run
  // takes its values from the textured pixels touching it: blended with one on each side, copied
  // with only one, and the background grey of 128 with none. In the first case the steps are 16.7,
  // 30 and 43.3, stored as 17, 30 and 43.
  const struct {
    const char* name;
    std::vector<int> labels, values, expected;
  } cases[] = {
      // lv 10, rv 50 over 3 pixels: 10 + 40/3 (k + 1/2).
      {"between textured", {1, 2, 2, 2, 1}, {10, 0, 0, 0, 50}, {10, 17, 30, 43, 50}},
      {"row start", {2, 2, 1}, {0, 0, 60}, {60, 60, 60}},
      {"right not textured", {1, 2, 2, 0}, {20, 0, 0, 5}, {20, 20, 20, 5}},
      {"only right textured", {0, 2, 1}, {7, 0, 90}, {7, 90, 90}},
      {"neither side", {0, 2, 2, 0}, {7, 0, 0, 9}, {7, 128, 128, 9}},
      {"to the row end", {1, 2, 2}, {33, 0, 0}, {33, 33, 33}},
      {"whole row", {2, 2}, {1, 1}, {128, 128}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finishRow(renderer, c.labels, c.values), c.expected) << c.name;
  }
  vtp_Renderer off;
  // With interpolation off the pixel labelled 2 keeps its 0, which shows that the flag controls
  // the filling.
  off.interpolateReversedE = false;
  EXPECT_EQ(finishRow(off, {1, 2, 1}, {10, 0, 50}), (std::vector<int>{10, 0, 50}));
}

TEST_F(VtpRendererTest, FinishingPassFadesTheBackground) {
  vtp_Renderer renderer;
  renderer.interpolateReversedE = false;
  renderer.backgroundSmoothingE = true;
  // This repeats the renderer's default background, the value towards which the fade runs on both
  // sides.
  const int bg = 128;
  std::vector<int> labels(40, 0), values(40, bg);
  for (int x = 12; x < 20; ++x) {
    labels[x] = 1;
    // The two end pixels differ from the 100 between them, so the result shows that each side
    // fades from the end pixel nearest to it.
    values[x] = x == 12 ? 28 : (x == 19 ? 240 : 100);
  }
  // Right of the first labelled stretch everything is overwritten.
  labels[30] = 1;
  values[30] = 3;
  const std::vector<int> out = finishRow(renderer, labels, values);
  for (int x = 0; x < 40; ++x) {
    double expected = values[x];
    if (x < 12) expected = bg + std::pow(0.99, 12 - x) * (28 - bg);
    // The distance counts from the last labelled pixel, 19: pixel 20 gets 128 + 0.99 * 112 =
    // 238.9, stored as 239. Pixel 30 gets 128 + 0.99^11 * 112 = 228.3, stored as 228, although it
    // has a label and a value of its own.
    if (x >= 20) expected = bg + std::pow(0.99, x - 19) * (240 - bg);
    EXPECT_EQ(out[x], std::lrint(expected)) << x;
  }
  // A row that starts inside the face is left alone.
  EXPECT_EQ(finishRow(renderer, {1, 0, 0}, {50, 9, 9}), (std::vector<int>{50, 9, 9}));
  // A row without any label has no pixel to fade from and stays as it is too.
  EXPECT_EQ(finishRow(renderer, {0, 0, 0}, {50, 9, 9}), (std::vector<int>{50, 9, 9}));
}

TEST_F(VtpRendererTest, RecordRoundTrips) {
  vtp_Renderer renderer;
  renderer.backgroundColorE = ebs_RGBByte(1, 2, 3);
  renderer.lightVecE = ets_Float3DVec(0.5f, -1, 2);
  renderer.ambientIntensityE = 0.25f;
  renderer.renderInsideE = true;
  renderer.textureRenderMethodE = 2;
  renderer.blendRatioE = 0.75f;
  renderer.mirrorTextureE = true;
  for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(form, renderer);
    vtp_Renderer back;
    ebs_readRecord(form, record, back);
    // Writing the reread renderer again and comparing whole records also covers the recorded
    // settings that have no check of their own below.
    EXPECT_EQ(ebs_record(form, back), record);
    EXPECT_EQ(back.backgroundColorE, ebs_RGBByte(1, 2, 3));
    EXPECT_EQ(back.textureRenderMethodE, 2);
    EXPECT_TRUE(back.mirrorTextureE);
    EXPECT_FLOAT_EQ(back.blendRatioE, 0.75f);
  }
  // Binary: the three colours as three bytes each, one after the other.
  const std::string binary = ebs_record(esm_IO_BINARY, renderer);
  // The order is background (1, 2, 3), fallback (0x60 is 96) and light (white), with nothing
  // between them.
  EXPECT_NE(binary.find(std::string("\1\2\3\x60\x60\x60\xff\xff\xff", 9)), std::string::npos);
  const std::string ascii = ebs_record(esm_IO_ASCII, renderer);
  EXPECT_NE(ascii.find("\ttexture render method = 2\n"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\trender inside =         true\n"), std::string::npos) << ascii;
  // Missing keys keep their values; an unknown key is refused.
  vtp_Renderer partial;
  // This keeps the record's opening up to and including the brace line, so that a body with other
  // keys can be put behind it.
  const std::string head = ascii.substr(0, ascii.find("{\n") + 2);
  ebs_readRecord(esm_IO_ASCII, head + "blend ratio = 0.5\n}\n", partial);
  EXPECT_FLOAT_EQ(partial.blendRatioE, 0.5f);
  EXPECT_EQ(partial.fallbackColorE, ebs_RGBByte(96, 96, 96));
  // A key that is not known ends the list of settings for the reader, which then looks for the
  // closing brace. That is why the message speaks of a brace and not of the key.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "colour = 1\n}\n", partial);
            }).find("'}' expected"),
            std::string::npos);
}

}  // namespace

namespace {

// Two mirror-image triangles over a 32 x 16 grey texture: the left one
// (0, 1, 2) sees its own texture; the right one (3, 5, 4) is folded over in
// the texture, while its mirror (0, 2, 1) is seen frontally.
struct MirrorScene {
  vtp_Model model;
  eim_ByteImage texture{32, 16, false};

  explicit MirrorScene(bool foldedA = true) {
    static_cast<vtp_Mesh&>(model) =
        vtp_testMesh({{2, 2, 0}, {14, 2, 0}, {2, 14, 0}, {30, 2, 0}, {18, 2, 0}, {30, 14, 0}},
                     {{0, 1, 2}, {3, 5, 4}});
    // Vertex i and its partner mirror each other about x = 16, such as 0 at (2, 2) and 3 at (30,
    // 2). The map has to be symmetric: 0 leads to 3 and 3 back to 0.
    const int32 mirror[6] = {3, 4, 5, 0, 1, 2};
    for (int32 i = 0; i < 6; ++i) model.symMapE[i] = mirror[i];
    model.refArrE = model.posArrE;
    // Exchanging two reference positions reverses the winding of the right triangle in the texture
    // only. On the screen it still faces the viewer.
    if (foldedA) std::swap(model.refArrE[4], model.refArrE[5]);
    for (int32 y = 0; y < 16; ++y) {
      // The largest value is 4 * 31 + 3 * 15 = 169, so nothing wraps in a byte. The different
      // slopes in x and y expose exchanged coordinates.
      for (int32 x = 0; x < 32; ++x) texture.pixel(x, y) = static_cast<uint8>(4 * x + 3 * y);
    }
    model.textureE.objectPtr = texture.clone();
  }
};

TEST_F(VtpRendererTest, TextureFollowsTheReferenceTriangles) {
  MirrorScene scene;
  const vtp_Mesh& mesh = scene.model;
  const std::vector<int> left =
      vtp_referenceCoverage(mesh.posArrE[0], mesh.posArrE[1], mesh.posArrE[2], 32, 16);
  const std::vector<int> right =
      vtp_referenceCoverage(mesh.posArrE[3], mesh.posArrE[5], mesh.posArrE[4], 32, 16);
  vtp_Renderer renderer;
  // Otherwise the finishing pass would blend over the flat pixels of the folded triangle, and the
  // plain 231 expected with method 0 would be gone.
  renderer.interpolateReversedE = false;
  for (const int32 method : {0, 1}) {
    renderer.textureRenderMethodE = method;
    eim_ByteImage image;
    renderer.render(scene.model, image, 32, 16);
    for (int32 y = 0; y < 16; ++y) {
      for (int32 x = 0; x < 32; ++x) {
        const size_t i = static_cast<size_t>(y * 32 + x);
        int expected = 128;
        if (left[i]) expected = scene.texture.pixel(x, y);
        // Folded over: flat, or with method 1 the mirror's texture.
        if (right[i]) expected = method == 1 ? scene.texture.pixel(31 - x, y) : frontGrey;
        EXPECT_EQ(image.pixel(x, y), expected) << method << ": " << x << "," << y;
      }
    }
  }
  // Render reversed uses the folded texture itself.
  renderer.textureRenderMethodE = 0;
  renderer.renderReversedE = true;
  eim_RGBByteImage colour;
  renderer.render(scene.model, colour, 32, 16);
  // The fold exchanges the two legs of the right triangle, and this pixel lies 2.5 from both, so
  // it maps onto itself. Its own texture gives 4 * 27 + 3 * 4 = 120, while the mirror would give
  // 28 and flat shading 231.
  EXPECT_EQ(colour.pixel(27, 4).rE, scene.texture.pixel(27, 4));
  EXPECT_EQ(colour.pixel(5, 4), ebs_RGBByte(scene.texture.pixel(5, 4), scene.texture.pixel(5, 4),
                                            scene.texture.pixel(5, 4)));
}

TEST_F(VtpRendererTest, SymmetricMorphingWeighsBothSides) {
  vtp_Renderer renderer;
  renderer.textureRenderMethodE = 2;
  renderer.interpolateReversedE = false;
  for (const bool folded : {true, false}) {
    MirrorScene scene(folded);
    const vtp_Mesh& mesh = scene.model;
    const std::vector<int> left =
        vtp_referenceCoverage(mesh.posArrE[0], mesh.posArrE[1], mesh.posArrE[2], 32, 16);
    const std::vector<int> right =
        vtp_referenceCoverage(mesh.posArrE[3], mesh.posArrE[5], mesh.posArrE[4], 32, 16);
    eim_ByteImage grey;
    renderer.render(scene.model, grey, 32, 16);
    eim_RGBByteImage colour;
    renderer.render(scene.model, colour, 32, 16);
    for (int32 y = 0; y < 16; ++y) {
      for (int32 x = 0; x < 32; ++x) {
        const size_t i = static_cast<size_t>(y * 32 + x);
        const int own = scene.texture.pixel(x, y);
        const int mirrored = scene.texture.pixel(31 - x, y);
        int expected = 128;
        // Folded: the side with the negative weight drops out, each
        // triangle takes the frontal view; otherwise both are averaged.
        if (left[i]) expected = folded ? own : (own + mirrored) / 2;
        if (right[i]) expected = folded ? mirrored : (own + mirrored) / 2;
        EXPECT_EQ(grey.pixel(x, y), expected) << folded << ": " << x << "," << y;
        EXPECT_EQ(colour.pixel(x, y).gE, expected) << folded << ": " << x << "," << y;
      }
    }
  }
}

TEST_F(VtpRendererTest, TextureRenderingRefusesModelsItCannotSample) {
  MirrorScene scene;
  const vtp_Renderer renderer;
  eim_ByteImage image;
  scene.model.textureE.objectPtr = eim_FloatImage().clone();
  EXPECT_NE(ebs_errorText([&] {
              renderer.render(scene.model, image, 8, 8);
            }).find("model without an eim_ByteImage or eim_RGBByteImage texture"),
            std::string::npos);
  // A valid texture goes back in first, since the model would otherwise still be refused for its
  // texture and the count of reference positions would never be reported.
  scene.model.textureE.objectPtr = scene.texture.clone();
  scene.model.refArrE.size(5, true);
  EXPECT_NE(ebs_errorText([&] {
              renderer.render(scene.model, image, 8, 8);
            }).find("5 reference positions for 6 vertices"),
            std::string::npos);
}

}  // namespace
