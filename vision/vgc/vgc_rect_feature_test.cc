/*
 * Tests the gender feature on made-up faces whose right answer is known beforehand. faceOf() moves
 * the three landmarks of refGraph() by a chosen scale, rotation and shift, so the expected patch
 * corner follows by plain arithmetic. featureWith() puts a SpyPatchFeature in the place of the
 * trained feature; value() then shows it a window, which the tests compare with the source
 * picture. The remaining tests cover refused patches, the text record with its older version, and
 * assignment through the base class.
 */
#include "vision/vgc/vgc_rect_feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vgc/vgc_test_fixtures.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// SetUp() runs before each test of the fixture, so the library initialisation is called repeatedly
// within one process.
class VgcRectTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// Three landmarks inside the 28 x 28 patch.
egp_SpatialGraph refGraph() { return vgc_graph({{7, 9}, {21, 9}, {14, 22}}); }

// refGraph() rotated by angleA about the origin, scaled by scaleA and
// shifted by (dxA, dyA).
egp_SpatialGraph faceOf(double scaleA, double angleA, float dxA, float dyA) {
  const egp_SpatialGraph ref = refGraph();
  std::vector<std::pair<float, float>> points;
  // These are the points of refGraph() again, in double, so each coordinate is rounded to float
  // only once; the two lists must stay equal. With scale 2, angle 0 and shift (100, 50), the
  // landmark (7, 9) goes to (114, 68).
  for (const auto& [x, y] : {std::pair{7.0, 9.0}, std::pair{21.0, 9.0}, std::pair{14.0, 22.0}}) {
    points.emplace_back(
        static_cast<float>(scaleA * (std::cos(angleA) * x - std::sin(angleA) * y) + dxA),
        static_cast<float>(scaleA * (std::sin(angleA) * x + std::cos(angleA) * y) + dyA));
  }
  return vgc_graph(points);
}

// The spy passes into the feature's array. A test may go on using its raw pointer only while the
// feature still holds the object.
vgc_RectGenderFeature featureWith(SpyPatchFeature* spyA) {
  vgc_RectGenderFeature feature;
  feature.refGraphE = refGraph();
  feature.featureArrE.size(1);
  feature.featureArrE[0].objectPtr = vgc_adopt(spyA);
  return feature;
}

TEST_F(VgcRectTest, PlacementKeepsThePatchUprightAroundTheFace) {
  const struct {
    double scale, angleDeg;
    float dx, dy;
  } rows[] = {{2, 0, 100, 50}, {1, 0, 3, 4}, {1.5, 10, 60, 40}, {3, -25, 200, 120}};
  // The feature array stays empty, as placement() is tested here without a patch feature.
  vgc_RectGenderFeature feature;
  feature.refGraphE = refGraph();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.scale << " at " << row.angleDeg << " degrees");
    const double angle = row.angleDeg * pi / 180;
    const vgc_PatchPlacement place = feature.placement(faceOf(row.scale, angle, row.dx, row.dy));
    EXPECT_NEAR(place.scale, row.scale, 1e-4);
    // The reported angle has the opposite sign to the face's rotation: a face turned by 10 degrees
    // gives about -0.1745.
    EXPECT_NEAR(place.angle, -angle, 1e-5);
    // The patch centre (14, 14) lands at the rotated, scaled, shifted
    // point; the upright box of 28 s around it has its corner 14 s off.
    const double cx = row.scale * (std::cos(angle) * 14 - std::sin(angle) * 14) + row.dx;
    const double cy = row.scale * (std::sin(angle) * 14 + std::cos(angle) * 14) + row.dy;
    // For scale 1.5 at 10 degrees, shifted by (60, 40), the centre lands at about (77.03, 64.33).
    // Taking off 14 * 1.5 = 21 gives the corner (56.03, 43.33).
    EXPECT_NEAR(place.corner.x, cx - 14 * row.scale, 2e-3);
    EXPECT_NEAR(place.corner.y, cy - 14 * row.scale, 2e-3);
  }
  // Without rotation the corner is the shift itself: the centre is (128, 78), and 28 less on both
  // axes gives (100, 50). The tolerance can be tighter here than in the rows above.
  const vgc_PatchPlacement shifted = feature.placement(faceOf(2, 0, 100, 50));
  EXPECT_NEAR(shifted.corner.x, 100, 1e-4);
  EXPECT_NEAR(shifted.corner.y, 50, 1e-4);
}

TEST_F(VgcRectTest, FacesSmallerThanTheReferenceScoreZero) {
  // No patch feature at all: nothing after the scale test runs.
  vgc_RectGenderFeature feature;
  feature.refGraphE = refGraph();
  const eim_ByteImage picture = vgc_texturedPicture(64, 64);
  EXPECT_EQ(feature.value(picture, faceOf(0.5, 0, 10, 10)), 0.0f);
  // Just below the limit, and rotated, so the test depends on the scale alone and not on the
  // face's angle.
  EXPECT_EQ(feature.value(picture, faceOf(0.999, 0.3, 10, 10)), 0.0f);
}

// At scale 1 the scanner's work image is the picture framed by the border:
// the feature sees the picture's window at the patch corner.
TEST_F(VgcRectTest, ValueScoresTheWindowAtThePatchCorner) {
  auto* spy = new SpyPatchFeature(28, 28, 100);
  const vgc_RectGenderFeature feature = featureWith(spy);
  const eim_ByteImage picture = vgc_texturedPicture(90, 70);
  // The patch covers columns 20 .. 47 and rows 10 .. 37, well inside the 90 x 70 picture. An
  // activity of 100 has to come out as tanh(0.5), about 0.4621.
  EXPECT_NEAR(feature.value(picture, faceOf(1, 0, 20, 10)), std::tanh(0.5), 1e-6);
  // An assertion and not an expectation, because the loop below indexes the window and would read
  // past its end if it were shorter.
  ASSERT_EQ(spy->windowE.size(), 28u * 28u);
  int32 differing = 0;
  for (int32 y = 0; y < 28; ++y) {
    for (int32 x = 0; x < 28; ++x)
      differing += spy->windowE[y * 28 + x] != picture.pixel(20 + x, 10 + y);
  }
  EXPECT_EQ(differing, 0);

  // The feature is const but shares the spy, so the new activity takes effect in the next call.
  // The result must be the exact negative of the first.
  spy->activityE = -100;
  EXPECT_NEAR(feature.value(picture, faceOf(1, 0, 20, 10)), -std::tanh(0.5), 1e-6);
}

// A patch cut by the picture's border: the cut-out repeats the edge
// pixels, is equalised, and the window keeps the order of the grey values
// of the (edge-repeated) region.
TEST_F(VgcRectTest, SubimageAtTheBorderIsCutOutAndEqualised) {
  auto* spy = new SpyPatchFeature(28, 28, 0);
  vgc_RectGenderFeature feature = featureWith(spy);
  feature.useSubimageE = true;
  const eim_ByteImage picture = vgc_texturedPicture(40, 40);
  // The first shift puts the patch over the left and upper edges, the second over the right and
  // lower ones (20 + 27 = 47, beyond column 39), and the third keeps it wholly inside.
  for (const ets_Float2DVec& shift :
       {ets_Float2DVec(-6, -4), ets_Float2DVec(20, 18), ets_Float2DVec(5, 5)}) {
    const float dx = shift.x;
    const float dy = shift.y;
    SCOPED_TRACE(testing::Message() << dx << ", " << dy);
    EXPECT_EQ(feature.value(picture, faceOf(1, 0, dx, dy)), 0.0f);
    ASSERT_EQ(spy->windowE.size(), 28u * 28u);
    // The expected source pixel with the edges repeated: at a shift of -6 the window columns 0 ..
    // 6 all read picture column 0.
    const auto original = [&](int32 x, int32 y) {
      const int32 sx = std::clamp(static_cast<int32>(dx) + x, 0, 39);
      const int32 sy = std::clamp(static_cast<int32>(dy) + y, 0, 39);
      return picture.pixel(sx, sy);
    };
    // Equalising may merge grey levels but must not swap them, so only a darker source pixel with
    // a strictly brighter result counts. The strides 7 and 5 take 112 x 157 pairs instead of all
    // 784 x 784.
    int32 inversions = 0;
    uint8 brightest = 0;
    for (int32 i = 0; i < 28 * 28; i += 7) {
      for (int32 j = 0; j < 28 * 28; j += 5) {
        if (original(i % 28, i / 28) < original(j % 28, j / 28) &&
            spy->windowE[i] > spy->windowE[j]) {
          ++inversions;
        }
      }
      brightest = std::max(brightest, spy->windowE[i]);
    }
    EXPECT_EQ(inversions, 0);
    EXPECT_GT(brightest, 200);
  }
}

TEST_F(VgcRectTest, PatchesOutsideTheScannedImageAreRefused) {
  const eim_ByteImage picture = vgc_texturedPicture(60, 60);
  const vgc_RectGenderFeature feature = featureWith(new SpyPatchFeature(28, 28, 0));
  // The first patch lies right of the 60 pixel wide picture, the second ends left of it at column
  // -3, and the third needs 4 * 28 = 112 pixels. useSubimageE is off, so no edge pixels are
  // repeated to fill the gap.
  for (const egp_SpatialGraph& face :
       {faceOf(1, 0, 200, 10), faceOf(1, 0, -30, 0), faceOf(4, 0, 0, 0)}) {
    EXPECT_NE(ebs_errorText([&] { feature.value(picture, face); }).find("does not fit"),
              std::string::npos);
  }
  // A 28 x 28 window at (10, 10) would fit this picture; the spy's width of 60 does not, and the
  // message must name that size.
  const vgc_RectGenderFeature large = featureWith(new SpyPatchFeature(60, 28, 0));
  EXPECT_NE(ebs_errorText([&] {
              large.value(picture, faceOf(1, 0, 10, 10));
            }).find("patch feature of 60 x 28 does not fit"),
            std::string::npos);
  // At scale 1 the early return for small faces does not apply, so the empty array is noticed and
  // reported.
  vgc_RectGenderFeature none;
  none.refGraphE = refGraph();
  EXPECT_NE(
      ebs_errorText([&] { none.value(picture, faceOf(1, 0, 10, 10)); }).find("missing feature"),
      std::string::npos);
}

TEST_F(VgcRectTest, RecordRoundTripsAndOlderRecordsKeepUseSubimage) {
  vgc_RectGenderFeature feature;
  feature.refGraphE = refGraph();
  feature.featureArrE.size(1);
  feature.featureArrE[0] = vpf_markedRectFeature(28, 2, 3, 10, 12);
  // The values set here differ from the defaults, so a field left out of the record would show up
  // after reading.
  feature.scaleStepE = 1.25f;
  feature.borderWidthE = 3;
  feature.useSubimageE = true;
  ebs_expectRecordRoundTrip(feature);
  const std::string text = ebs_record(esm_IO_ASCII, feature);
  // The round trip uses the same code both ways and would not notice a renamed key, so the text is
  // checked as well.
  for (const char* key : {"1.01\n", "patch width = 28\n", "scale step = 1.25\n",
                          "border width = 3\n", "use subimage = true\n"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
  }

  // Version 100 has no "use subimage": the field keeps its value.
  std::string older = text;
  older.replace(older.find("1.01\n"), 5, "1.00\n");
  // erase() with only a position removes everything from this line to the end of the record.
  older.erase(older.find("use subimage = true\n"));
  // Both starting values are needed: with one alone, a reader that resets the field to that value
  // would pass too.
  for (const bool before : {false, true}) {
    vgc_RectGenderFeature copy;
    copy.useSubimageE = before;
    ebs_readRecord(esm_IO_ASCII, older, copy);
    EXPECT_EQ(copy.useSubimageE, before);
    EXPECT_EQ(copy.borderWidthE, 3);
  }

  vgc_RectGenderFeature target;
  ebs_Object& asObject = target;
  // Assigning through the base reference takes the virtual operator=, which must find the real
  // class of the source; a foreign class is refused below.
  asObject = static_cast<const ebs_Object&>(feature);
  EXPECT_TRUE(target.useSubimageE);
  EXPECT_EQ(target.refGraphE.nodeCount(), 3);
  EXPECT_EQ(ebs_errorText([&] { asObject = ebs_FloatArr(); }),
            "ert_Error ebs_Object& vgc_RectGenderFeature::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_FloatArr&' into 'vgc_RectGenderFeature&'");
}

}  // namespace
