// Rectangle atoms and features: shape values against a per-pixel sum, the
// rotation and mirror maps, and features turned or mirrored together with
// the picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_rect_feature.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;
typedef std::vector<std::vector<int>> Cells;  // [row][column]

// The cell weights of every shape, written out from the shape values.
const Cells shapeCells[vcf_rectShapeCount] = {
    {{1, -1}},
    {{1, -2, 1}},
    {{1, -1, -1, 1}},
    {{1}, {-1}},
    {{1}, {-2}, {1}},
    {{1}, {-1}, {-1}, {1}},
    {{1, 1, 1}, {1, -8, 1}, {1, 1, 1}},
    {{1, -1}, {-1, 1}},
    {{1, -3}, {1, 1}},
    {{1, 1}, {1, -3}},
    {{1, 1}, {-3, 1}},
    {{-3, 1}, {1, 1}},
    {{1, -5, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -5, 1}},
    {{1, 1}, {1, -5}, {1, 1}},
    {{1, 1}, {-5, 1}, {1, 1}},
    {{1, -1, 1}, {-1, 1, -1}},
    {{1, -1}, {-1, 1}, {1, -1}},
    {{1}},
};

typedef vcf_TestScene Scene;

vcf_Image3C randomImage(int32 widthA, int32 heightA, uint32 seedA) {
  return vcf_randomImage(widthA, heightA, seedA);
}

vcf_RectData atomOf(int32 shapeA, int32 colorA, int32 xA, int32 yA, int32 wA, int32 hA,
                    std::mt19937& randomA) {
  vcf_RectData atom;
  atom.x = static_cast<uint8>(xA);
  atom.y = static_cast<uint8>(yA);
  atom.w = static_cast<uint8>(wA);
  atom.h = static_cast<uint8>(hA);
  atom.type = static_cast<uint8>(shapeA << 2 | colorA);
  atom.argWeight = 3;
  // The offset lies in slot 8 of the table, so a shape value of zero looks up a middle entry and
  // values of either sign can move the index.
  atom.argOffset = static_cast<int32>((8u << 24) + (randomA() & 0xFFFFFF));
  // The cast keeps the low byte of the random number, so entries cover the whole int8 range.
  for (int8& entry : atom.actArr) entry = static_cast<int8>(randomA());
  atom.actShift = 4;
  return atom;
}

class VcfRectFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VcfRectFeatureTest, ShapeValuesMatchPerPixelSums) {
  const vcf_Image3C image = randomImage(40, 40, 3);
  Scene scene(40, 40, [&](int32 x, int32 y) { return image.pixel(x, y); });
  std::mt19937 random(5);
  for (int32 shape = 0; shape < vcf_rectShapeCount; ++shape) {
    // Colour 3 is included on purpose: it is not a real channel, and the expected sum stays 0 for
    // it.
    for (int32 color = 0; color < 4; ++color) {
      // Cells of 3 x 2 pixels at (3, 2) keep even the four-cell shapes well inside the 40 x 40
      // picture. Unequal cell sides would reveal swapped w and h.
      const vcf_RectData atom = atomOf(shape, color, 3, 2, 3, 2, random);
      int64 expected = 0;
      const Cells& cells = shapeCells[shape];
      for (size_t r = 0; r < cells.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
          for (int32 dy = 0; dy < 2; ++dy) {
            for (int32 dx = 0; dx < 3; ++dx) {
              // Maps cell (c, r) and the offset within it to a picture pixel, with the atom's
              // position and cell size repeated as plain numbers.
              const int32 px = 3 + static_cast<int32>(c) * 3 + dx;
              const int32 py = 2 + static_cast<int32>(r) * 2 + dy;
              expected += cells[r][c] * (color < 3 ? image.pixel(px, py)[color] : 0);
            }
          }
        }
      }
      EXPECT_EQ(atom.value(scene.patch.linOriginE, scene.patch.intWidthE), expected)
          << "shape " << shape << " color " << color;
      // The grid table is checked against the written-out weights as well, since the turns take
      // their extents from it.
      EXPECT_EQ(vcf_rectShapes[shape].columns, static_cast<int32>(cells[0].size()));
      EXPECT_EQ(vcf_rectShapes[shape].rows, static_cast<int32>(cells.size()));
    }
  }
}

TEST_F(VcfRectFeatureTest, InsideTestAndTableIndexClamping) {
  std::mt19937 random(1);
  vcf_RectData atom = atomOf(0, 0, 2, 4, 3, 5, random);
  EXPECT_TRUE(atom.inside(24, 24));
  // Two columns of 3 pixels starting at 19 end at 25, one past the patch width of 24.
  atom.x = 19;
  EXPECT_FALSE(atom.inside(24, 24));
  // 19 is the first number beyond the known shapes. The rotation error prints the whole type byte,
  // 19 * 4 = 76, not the shape.
  atom.type = 19 << 2;
  EXPECT_THAT(ebs_errorText([&] { atom.inside(24, 24); }), HasSubstr("invalid type"));
  EXPECT_THAT(ebs_errorText([&] { atom.rotateRight(24); }),
              HasSubstr("void vcf_RectData::rotateRight( int32 patchHeightA ): unhandled type "
                        "'76'"));

  const vcf_Image3C image = randomImage(8, 8, 2);
  Scene scene(8, 8, [&](int32 x, int32 y) { return image.pixel(x, y); });
  vcf_RectData constant = atomOf(18, 0, 0, 0, 1, 1, random);
  // With a zero weight the picture drops out of the argument, and the offset alone selects the
  // table entry.
  constant.argWeight = 0;
  // Without a shift the activity is the table entry itself.
  constant.actShift = 0;
  // The first two offsets lie outside the 16 slots and clamp to the ends. The last two sit on
  // either side of a slot border: one less than 7 << 24 still belongs to slot 6.
  for (const auto& [offset, index] : {std::pair<int32, int32>{-5 * (1 << 24), 0},
                                      {20 << 24, 15},
                                      {7 << 24, 7},
                                      {(7 << 24) - 1, 6}}) {
    constant.argOffset = offset;
    EXPECT_EQ(constant.activity(scene.patch.linOriginE, scene.patch.intWidthE, 100),
              constant.actArr[index])
        << offset;
  }
}

TEST_F(VcfRectFeatureTest, RotationMapsAtomsAndRestores) {
  std::mt19937 random(9);
  const vcf_RectData original = atomOf(3, 2, 2, 4, 3, 5, random);
  vcf_RectData atom = original;
  atom.rotateRight(24);
  EXPECT_EQ(atom.shape(), 0);
  EXPECT_EQ(atom.color(), 2);
  // Two rows of 5 pixels starting at y = 4 end at 14, and 24 - 14 = 10 pixels remain to the bottom
  // edge, which becomes the left one.
  EXPECT_EQ(atom.x, 10);
  EXPECT_EQ(atom.y, 2);
  EXPECT_EQ(atom.w, 5);
  EXPECT_EQ(atom.h, 3);
  // Shape 3 turns into the negative of shape 0, so offset and table have to change along with the
  // geometry.
  EXPECT_EQ(static_cast<uint32>(atom.argOffset),
            0x0FFFFFFFu - static_cast<uint32>(original.argOffset));
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(atom.actArr[i], original.actArr[15 - i]);
  atom.rotateLeft(24);
  // The members fill the struct without padding, 6 + 2 + 16 + 4 = 28 bytes, so the byte comparison
  // looks at values only.
  EXPECT_EQ(std::memcmp(&atom, &original, sizeof atom), 0);

  for (int32 shape = 0; shape < vcf_rectShapeCount; ++shape) {
    const vcf_RectData start = atomOf(shape, 1, 1, 2, 2, 1, random);
    vcf_RectData turned = start;
    turned.mirrorX(24);
    turned.mirrorX(24);
    EXPECT_EQ(std::memcmp(&turned, &start, sizeof turned), 0) << shape;
    // The patch is 20 wide and 24 high at first, and its height alternates as it turns. After four
    // turns the negations must have cancelled too: shape 0 meets two of them on its way round.
    for (int32 k = 0; k < 4; ++k) turned.rotateRight(k % 2 == 0 ? 24 : 20);
    EXPECT_EQ(std::memcmp(&turned, &start, sizeof turned), 0) << shape;
  }
}

// Every shape twice, in three stages, in a 24 x 20 patch.
vcf_RectFeature mixedFeature() {
  vcf_RectFeature feature;
  feature.patchWidthE = 24;
  feature.patchHeightE = 20;
  // Set by hand from the patch size, as the variance depends on it and nothing here computes it.
  feature.invAreaE = 1.0f / (24 * 20);
  std::mt19937 random(11);
  feature.atomArrE.size(2 * vcf_rectShapeCount);
  for (int32 i = 0; i < feature.atomArrE.size(); ++i) {
    const int32 shape = i % vcf_rectShapeCount;
    const vcf_RectShape& grid = vcf_rectShapes[shape];
    // The bound leaves at least two choices even for four columns, 20 / 4 / 2 = 2, so the
    // remainder is never taken by zero.
    const int32 w = 1 + static_cast<int32>(random() % (20 / grid.columns / 2));
    const int32 h = 1 + static_cast<int32>(random() % (16 / grid.rows / 2));
    // The largest x puts the atom's right edge exactly on the patch edge, so border positions can
    // occur as well.
    const int32 x = static_cast<int32>(random() % (24 - grid.columns * w + 1));
    const int32 y = static_cast<int32>(random() % (20 - grid.rows * h + 1));
    feature.atomArrE[i] = atomOf(shape, i % 3, x, y, w, h, random);
  }
  // The three sizes add up to the 38 atoms, two for each of the 19 shapes.
  feature.stageSizeArrE.append(10);
  feature.stageSizeArrE.append(14);
  feature.stageSizeArrE.append(14);
  // An entry shifted by 4 is at most 2048 in size, so all 38 atoms together stay below 1.2 after
  // the division by 65536. A threshold of -100 can therefore never reject.
  for (int32 i = 0; i < 3; ++i) feature.rejThrArrE.append(-100);
  // Follows the appends, so that the active count covers all three stages; the record test below
  // expects 3.
  feature.resetActiveStages();
  feature.checkIntegrity();
  return feature;
}

TEST_F(VcfRectFeatureTest, TurnedFeatureOnTurnedPictureAgrees) {
  const vcf_Image3C image = randomImage(24, 20, 4);
  const vcf_RectFeature feature = mixedFeature();
  Scene scene(24, 20, [&](int32 x, int32 y) { return image.pixel(x, y); });
  // Where pixel (x, y) of the picture goes for each operation, as a
  // source lookup of the new picture.
  struct Case {
    const char* name;
    std::function<void(vcf_RectFeature&)> apply;
    int32 width, height;
    // Given a pixel of the new picture, returns the old pixel that lands there. For roll 90 the
    // new corner (0, 0) reads (0, 19), so the bottom left moves to the top left, a clockwise turn.
    std::function<const uint8*(int32, int32)> source;
  };
  const Case cases[] = {
      {"roll 90", [](vcf_RectFeature& f) { f.roll(90); }, 20, 24,
       [&](int32 x, int32 y) { return image.pixel(y, 19 - x); }},
      {"roll -270", [](vcf_RectFeature& f) { f.roll(-270); }, 20, 24,
       [&](int32 x, int32 y) { return image.pixel(y, 19 - x); }},
      {"roll -90", [](vcf_RectFeature& f) { f.roll(-90); }, 20, 24,
       [&](int32 x, int32 y) { return image.pixel(23 - y, x); }},
      {"roll 180", [](vcf_RectFeature& f) { f.roll(180); }, 24, 20,
       [&](int32 x, int32 y) { return image.pixel(23 - x, 19 - y); }},
      {"mirror 0", [](vcf_RectFeature& f) { f.mirror(0); }, 24, 20,
       [&](int32 x, int32 y) { return image.pixel(23 - x, y); }},
      {"mirror 90", [](vcf_RectFeature& f) { f.mirror(90); }, 24, 20,
       [&](int32 x, int32 y) { return image.pixel(x, 19 - y); }},
  };
  const int32 d = 300;
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so the operations do not build on one another.
    vcf_RectFeature moved = feature;
    c.apply(moved);
    ASSERT_EQ(moved.patchWidth(), c.width) << c.name;
    moved.checkIntegrity();
    Scene turned(c.width, c.height, c.source);
    for (int32 i = 0; i < feature.atoms(); ++i) {
      const vcf_RectData& a = feature.atomArrE[i];
      const vcf_RectData& b = moved.atomArrE[i];
      // Only magnitudes are compared here, because an atom moved to a negated shape yields the
      // opposite sign.
      EXPECT_EQ(std::abs(a.value(scene.patch.linOriginE, scene.patch.intWidthE)),
                std::abs(b.value(turned.patch.linOriginE, turned.patch.intWidthE)))
          << c.name << " atom " << i;
      // The activities must agree exactly, sign included: the reversed table and complemented
      // offset make up for the flipped value.
      EXPECT_EQ(a.activity(scene.patch.linOriginE, scene.patch.intWidthE, d),
                b.activity(turned.patch.linOriginE, turned.patch.intWidthE, d))
          << c.name << " atom " << i;
    }
    // Exact float equality is justified. Moving pixels changes neither the patch's sums nor its
    // variance, and the stage sums are integers.
    EXPECT_EQ(feature.activity(scene.patch), moved.activity(turned.patch)) << c.name;
  }
  vcf_RectFeature rolled = feature;
  rolled.roll(90);
  EXPECT_EQ(rolled.specs().rollE, 90);
}

TEST_F(VcfRectFeatureTest, AngleErrors) {
  vcf_RectFeature feature = mixedFeature();
  // 360 and -360 are refused although they are multiples of 90, because the range ends at 270.
  for (float angle : {45.0f, 360.0f, -360.0f, 1.0f}) {
    EXPECT_THAT(ebs_errorText([&] { feature.roll(angle); }),
                HasSubstr("void vcf_RectFeature::roll( float angleA ):\nangleA must be multiple "
                          "of 90 within range -270, ..., 270"))
        << angle;
  }
  EXPECT_THAT(ebs_errorText([&] { feature.mirror(180); }),
              HasSubstr("void vcf_RectFeature::mirror( float angleA ):\nonly angle values 0, 90 "
                        "are allowed"));
}

TEST_F(VcfRectFeatureTest, VarianceTestAndRecords) {
  // A flat patch: variance 0 passes a min variance of 0 and fails 0.5.
  const uint8 grey[3] = {90, 90, 90};
  Scene flat(16, 16, [&](int32, int32) { return grey; });
  vcf_TestRectFeature model = vcf_faceFeature();
  model.minVariance = 0;
  model.patchWidth = model.patchHeight = 16;
  model.atoms[0].w = model.atoms[0].h = 5;
  vcf_RectFeature feature;
  vcf_readAscii(vcf_rectFeatureRecord(model), feature);
  vcf_Opinion opinion;
  EXPECT_EQ(feature.evaluate(flat.patch, opinion), -1);
  // The variance test let the patch through, so the -1 came from the cascade, and one stage was
  // counted.
  EXPECT_EQ(opinion.stagesE, 1u);
  feature.minVarianceE = 0.5f;
  vcf_Opinion untouched;
  EXPECT_EQ(feature.evaluate(flat.patch, untouched), -1);
  // The same -1 now comes from the variance test, before any stage has run, so the count stays at
  // zero.
  EXPECT_EQ(untouched.stagesE, 0u);

  const vcf_RectFeature mixed = mixedFeature();
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_RectFeature back;
    ebs_readRecord(type, ebs_record(type, mixed), back);
    ASSERT_EQ(back.atoms(), mixed.atoms());
    // Equal bytes mean that every atom field survives both forms, including the type byte that the
    // text splits in two.
    EXPECT_EQ(std::memcmp(back.atomArrE.arrPtrE, mixed.atomArrE.arrPtrE,
                          sizeof(vcf_RectData) * mixed.atoms()),
              0);
    EXPECT_EQ(back.activeStages(), 3);
  }
  EXPECT_THAT(ebs_record(esm_IO_ASCII, mixed),
              HasSubstr("patch width =    24\npatch height =   20\ninv area =       "));
  // In the text form an empty line separates one atom from the next.
  EXPECT_THAT(ebs_record(esm_IO_ASCII, mixed), HasSubstr("act shift = 4\n\nx = "));

  // Atoms outside the patch fail the final integrity check.
  model.atoms[0].x = 2;
  EXPECT_THAT(ebs_errorText([&] { vcf_readAscii(vcf_rectFeatureRecord(model), feature); }),
              HasSubstr("Integrity test failed"));
}

}  // namespace
