/*
 * Runs the engine against a TestClient and checks the canvas, the JPEG stream, its XMP packet and
 * the reported errors. The expected cells come from ComputeLayout itself, so these tests show that
 * drawing follows the placements, not that the placements are good ones. An external JPEG decoder
 * and a metadata reader, named by build macros, give a second opinion on the bytes. One test
 * changes the process-wide namespace registry of the XMP toolkit and has to release it before it
 * goes on.
 */
#include "editor/collage/collage_engine.h"

#include <exempi/xmp.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/collage/collage_testing.h"
#include "gtest/gtest.h"

namespace orrimo_editing_collage {
namespace {

using testing_util::Decoded;
using testing_util::DecodeWithDjpeg;
using testing_util::HeaderSegments;
using testing_util::MakePicture;
using testing_util::NativeLog;
using testing_util::Rgba;
using testing_util::RunCommand;
using testing_util::TestClient;
using testing_util::WriteTemporaryFile;

// Gives distinct colours for the indices 0 to 8 in use: red climbs from 40 to 200 while green
// falls from 200 to 80, so none comes near the white canvas. From index 11 on red would pass 255
// and wrap.
Rgba ColourOf(int32_t i) {
  return {static_cast<uint8_t>(40 + 20 * i), static_cast<uint8_t>(200 - 15 * i),
          static_cast<uint8_t>(i % 2 == 0 ? 30 : 160), 255};
}

CollagePictures SolidPictures(int32_t count) {
  // Nine sizes, so |count| must not exceed 9; the mix of wide, tall and square shapes gives the
  // layout something to sort.
  const int32_t sizes[][2] = {{640, 480}, {480, 640}, {500, 500}, {800, 450}, {300, 600},
                              {600, 300}, {700, 500}, {400, 520}, {350, 350}};
  CollagePictures pictures;
  for (int32_t i = 0; i < count; ++i) {
    pictures.push_back(MakePicture(sizes[i][0], sizes[i][1], ColourOf(i)));
  }
  return pictures;
}

// The pixel rectangle of a cell on the canvas.
Rectangle<int> CellPixels(const Rectangle<float>& r, int32_t width, int32_t height) {
  // Origin and size are cut to whole pixels separately, and the pixel test depends on the client
  // rounding alike. For a cell at 0.504 of width 0.472 on 900 pixels, x is 453 and the width 424,
  // so the cell ends at 877, while cutting the right edge itself would give 878.
  const int32_t x = static_cast<int32_t>(r.x0 * width), y = static_cast<int32_t>(r.y0 * height);
  return Rectangle<int>::FromOriginAndSize(x, y, static_cast<int32_t>((r.x1 - r.x0) * width),
                                           static_cast<int32_t>((r.y1 - r.y0) * height));
}

TEST(CollageEngineTest, PicturesLandInTheirCellsOnAWhiteCanvas) {
  const int32_t kWidth = 900, kHeight = 700;
  // These are the counts that have a template.
  for (int32_t count = 2; count <= 9; ++count) {
    SCOPED_TRACE(count);
    CollagePictures pictures = SolidPictures(count);
    std::vector<CollagePlacement> placements;
    ASSERT_TRUE(ComputeLayout(pictures, &placements));
    std::vector<Rectangle<int>> cells;
    for (const CollagePlacement& p : placements) {
      cells.push_back(CellPixels(TargetRectangle(p), kWidth, kHeight));
    }

    TestClient client(&pictures, kWidth, kHeight);
    CollageEngine engine;
    const std::string jpeg = engine.CreateCollage(pictures, &client);
    ASSERT_FALSE(jpeg.empty()) << client.error;
    EXPECT_EQ(client.error_calls, 0);
    EXPECT_EQ(client.draw_calls.load(), count);

    // Every cell holds its picture's colour; everything else is white.
    for (int32_t y = 0; y < kHeight; y += 7) {
      for (int32_t x = 0; x < kWidth; x += 7) {
        Rgba expected = {255, 255, 255, 255};
        for (int32_t i = 0; i < count; ++i) {
          const Rectangle<int>& c = cells[i];
          if (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1) expected = ColourOf(i);
        }
        // Exact equality is possible because the pictures are of one colour: scaling leaves it
        // unchanged, and the canvas is read before any JPEG loss. The step of 7 samples 129 x 100
        // pixels per count.
        ASSERT_EQ(client.Pixel(x, y), expected) << x << " " << y;
      }
    }

    // The reference decoder reads the same picture back.
    Decoded decoded;
    ASSERT_TRUE(DecodeWithDjpeg(DJPEG_PROGRAM, jpeg, &decoded));
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);
    ASSERT_EQ(decoded.channels, 3);
    for (int32_t i = 0; i < count; ++i) {
      const Rectangle<int>& c = cells[i];
      // The cell's centre is far from its edges, where JPEG blocks mix neighbouring colours; the
      // tolerance of 4 covers the remaining coding loss.
      const int32_t cx = (c.x0 + c.x1) / 2, cy = (c.y0 + c.y1) / 2;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(decoded.pixels[(int64_t{cy} * kWidth + cx) * 3 + k], ColourOf(i)[k], 4);
      }
    }
    // The narrowest margin is 0.02 of a side, 18 pixels across and 14 down here, so pixel (5, 5)
    // lies outside the cells.
    EXPECT_NEAR(decoded.pixels[(5 * kWidth + 5) * 3], 255, 2);  // the margin
  }
}

// A grey picture with a black disc of |radius| pixels at its centre.
std::unique_ptr<CollagePicture> DiscPicture(int32_t width, int32_t height, int32_t radius) {
  auto picture = MakePicture(width, height, {128, 128, 128, 255});
  uint8_t* p = picture->pixels.buffer.host;
  const float cx = width / 2.0f, cy = height / 2.0f;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Distances are taken from pixel centres, which keeps the disc symmetric for odd and even
      // sizes.
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      // Clears three of the four bytes, so the alpha stays 255.
      if (dx * dx + dy * dy <= float(radius) * radius)
        memset(p + (int64_t{y} * width + x) * 4, 0, 3);
    }
  }
  return picture;
}

TEST(CollageEngineTest, DiscsStayRoundOnCanvasesOfAnyShape) {
  // Wide, tall, square and very wide: a crop that ignored the canvas shape would pass only on the
  // square one and turn the discs into ellipses elsewhere.
  struct Case {
    int32_t width, height;
  } cases[] = {{600, 400}, {400, 600}, {500, 500}, {900, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    CollagePictures pictures;
    pictures.push_back(DiscPicture(400, 400, 40));
    pictures.push_back(DiscPicture(640, 360, 30));
    pictures.push_back(DiscPicture(300, 500, 35));
    std::vector<CollagePlacement> placements;
    // Uses the canvas size, as the engine does, so these cells match the ones it draws.
    ASSERT_TRUE(ComputeLayout(pictures, c.width, c.height, &placements));

    TestClient client(&pictures, c.width, c.height);
    CollageEngine engine;
    ASSERT_FALSE(engine.CreateCollage(pictures, &client).empty()) << client.error;
    for (size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(i);
      // The disc's extent: the cell's pixels darker than the grey around it.
      const Rectangle<int> cell = CellPixels(TargetRectangle(placements[i]), c.width, c.height);
      // The bounds start inverted. If no dark pixel is found, x1 stays -1 and the assertion after
      // the scan fails instead of comparing nonsense.
      int32_t x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
      for (int32_t y = cell.y0; y < cell.y1; ++y) {
        for (int32_t x = cell.x0; x < cell.x1; ++x) {
          // 64 is halfway between the black disc and the grey of 128, so a blended edge pixel
          // counts as disc when it is more than half black.
          if (client.Pixel(x, y)[0] >= 64) continue;
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      }
      ASSERT_GE(x1, x0);
      // The whole disc is shown, as wide as it is high.
      EXPECT_GT(x0, cell.x0);
      // x1 is the last dark pixel while cell.x1 is one past the cell, hence the - 1; grey must
      // remain on every side, or the disc may have been cut.
      EXPECT_LT(x1, cell.x1 - 1);
      EXPECT_GT(y0, cell.y0);
      EXPECT_LT(y1, cell.y1 - 1);
      // One pixel of slack for the rounding of the two scaled extents.
      EXPECT_NEAR(x1 - x0, y1 - y0, 1);
    }
  }
}

TEST(CollageLayoutOnACanvasTest, ASquareCanvasKeepsTheCanvasUnitCut) {
  for (int32_t count = 2; count <= 9; ++count) {
    SCOPED_TRACE(count);
    CollagePictures pictures = SolidPictures(count);
    std::vector<CollagePlacement> unit, square;
    ASSERT_TRUE(ComputeLayout(pictures, &unit));
    // 700 / 700 is exactly 1.0f, the aspect that the short overload gets from its 1 x 1 canvas, so
    // the results must agree bit for bit.
    ASSERT_TRUE(ComputeLayout(pictures, 700, 700, &square));
    ASSERT_EQ(unit.size(), square.size());
    for (size_t i = 0; i < unit.size(); ++i) {
      EXPECT_EQ(memcmp(&unit[i], &square[i], sizeof(CollagePlacement)), 0) << i;
    }
  }
}

TEST(CollageEngineTest, TheStreamCarriesTheCollagePacket) {
  CollagePictures pictures = SolidPictures(2);
  TestClient client(&pictures, 400, 300);
  CollageEngine engine;
  const std::string jpeg = engine.CreateCollage(pictures, &client);
  ASSERT_FALSE(jpeg.empty());
  const auto segments = HeaderSegments(jpeg);
  ASSERT_GE(segments.size(), 2u);
  // 0xE0 is the JFIF segment, which has to come first; the packet follows in an APP1 segment,
  // 0xE1.
  EXPECT_EQ(segments[0].marker, 0xE0);
  ASSERT_EQ(segments[1].marker, 0xE1);
  const std::string& app1 = segments[1].payload;
  // The XMP signature is 28 characters and a zero byte. The explicit length keeps that zero, at
  // which a plain string conversion would stop.
  EXPECT_EQ(app1.substr(0, 29), std::string("http://ns.adobe.com/xap/1.0/\0", 29));
  EXPECT_NE(app1.find("<KCreations:Type>KOrrimoCollage</KCreations:Type>"), std::string::npos);
  EXPECT_NE(app1.find(kCollageNamespaceUri), std::string::npos);

  // An independent reader finds the collage type and the density.
  const std::string path = WriteTemporaryFile(jpeg, ".jpg");
  int status = 0;
  const std::string tags = RunCommand(std::string(EXIFTOOL_PROGRAM) +
                                          " -s3 -XMP-KCreations:Type -JFIF:XResolution"
                                          " -JFIF:YResolution -JFIF:ResolutionUnit " +
                                          path,
                                      &status);
  // Removed before the assertions, so that a failing one leaves no file behind.
  unlink(path.c_str());
  ASSERT_EQ(status, 0) << tags;
  EXPECT_EQ(tags, "KOrrimoCollage\n300\n300\ninches\n");
}

TEST(CollageEngineTest, FailuresAreReportedOnceAndGiveNoBytes) {
  // A fail_picture of -1 lets every picture succeed. |draws| shows how far a case got: one failed
  // picture does not stop the others, so that case still counts 3.
  struct Case {
    const char* name;
    int32_t count;
    bool refuse_output_image;
    int32_t fail_picture;
    int32_t width;
    const char* error;
    int draws;
  } cases[] = {
      {"one picture", 1, false, -1, 400, "Fail to compute the layout.", 0},
      {"ten pictures", 10, false, -1, 400, "Fail to compute the layout.", 0},
      {"no output image", 2, true, -1, 400, "Client fails to create an output image.", 0},
      {"a picture not drawn", 3, false, 1, 400, "Fail to draw picture 1.", 3},
      // Wider than a JPEG stream can be: the encoder fails.
      {"no JPEG", 2, false, -1, 70000, "Fail to serialize xmp data", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SolidPictures has only nine sizes; the tenth picture is added by the loop below.
    CollagePictures pictures = SolidPictures(std::min(c.count, 9));
    while (static_cast<int32_t>(pictures.size()) < c.count) pictures.push_back(MakePicture(10, 10));
    TestClient client(&pictures, c.width, 1);  // cells one pixel high or less: nothing to scale
    client.refuse_output_image = c.refuse_output_image;
    client.fail_picture = c.fail_picture;
    CollageEngine engine;
    EXPECT_EQ(engine.CreateCollage(pictures, &client), "");
    EXPECT_EQ(client.error, c.error);
    EXPECT_EQ(client.error_calls, 1);
    EXPECT_EQ(client.draw_calls.load(), c.draws);
    // The canvas is requested only after the layout has accepted the count.
    EXPECT_EQ(client.create_calls, c.count >= 2 && c.count <= 9 ? 1 : 0);
  }
}

TEST(CollageEngineTest, ANamespaceKnownUnderAnotherPrefixFailsTheCollage) {
  // Holding the toolkit keeps its registry alive across the engine's calls.
  ASSERT_TRUE(xmp_init());
  XmpStringPtr registered = xmp_string_new();
  // The first prefix registered for a namespace stays, so the engine's later request for its own
  // prefix is refused and answered with this one.
  xmp_register_namespace(kCollageNamespaceUri, "Other", registered);
  xmp_string_free(registered);

  CollagePictures pictures = SolidPictures(2);
  TestClient client(&pictures, 200, 100);
  CollageEngine engine;
  NativeLog log;
  EXPECT_EQ(engine.CreateCollage(pictures, &client), "");
  EXPECT_EQ(client.error, "Fail to serialize xmp data");
  EXPECT_NE(log.text().find("RegisterNamespace failed.\n"), std::string::npos);
  EXPECT_NE(log.text().find("Desired prefix: KCreations\n"), std::string::npos);
  EXPECT_NE(log.text().find("Actual prefix: Other:\n"), std::string::npos);
  // Pairs the xmp_init above; with no user left the registry goes, and the prefix is free again
  // for the call below.
  xmp_terminate();

  // Without the stale registration, the same namespace serialises.
  std::string packet;
  ASSERT_TRUE(SerializeXmp(kCollageNamespaceUri, "KCreations",
                           {{"Type", "KOrrimoCollage"}, {"Note", "b"}}, &packet));
  EXPECT_NE(packet.find("<KCreations:Note>b</KCreations:Note>"), std::string::npos);
  // The map sorts the properties by name, so Note is written before Type although it was listed
  // second.
  EXPECT_LT(packet.find("<KCreations:Note>"), packet.find("<KCreations:Type>"));
  // A well-known namespace keeps its own prefix.
  EXPECT_FALSE(SerializeXmp("http://purl.org/dc/elements/1.1/", "KCreations", {}, &packet));
}

TEST(CollageEngineDeathTest, AClientIsRequired) {
  CollagePictures pictures = SolidPictures(2);
  CollageEngine engine;
  // The check on the client is the first statement, so it fires before any layout work.
  EXPECT_DEATH(engine.CreateCollage(pictures, nullptr), "Check failed: client ");
}

}  // namespace
}  // namespace orrimo_editing_collage
