// The synthetic face model: the committed record is what the generator
// builds, and the vision library's module interface finds the planted
// patterns with it.
#include "editor/face/synthetic_face.h"

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vision/vtk/vtk_dcr.h"
#include "vision/vtk/vtk_module.h"
#include "vision/vtk/vtk_setup.h"

namespace {

// Set to rewrite the committed record from the generator.
constexpr const char* kRegenerate = "PHONE_REGENERATE_FACE_MODEL";

// The records are compared byte for byte, so a change to the atoms, the thresholds or the eye
// graph shows up here until the committed record is rewritten.
TEST(SyntheticFaceTest, CommittedRecordIsTheGeneratedOne) {
  const std::string built = synthetic_face::BuildModel();
  // Only the variable's presence is tested, so even an empty value triggers the rewrite.
  if (getenv(kRegenerate) != nullptr) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before CommittedModel reads them back below.
    std::ofstream(synthetic_face::CommittedModelPath(), std::ios::binary) << built;
  }
  EXPECT_EQ(synthetic_face::CommittedModel(), built)
      << "the generated model differs from " << synthetic_face::CommittedModelPath()
      << "; run this test with " << kRegenerate << "=1 to rewrite it";
}

using synthetic_face::Box;

struct Found {
  float x_min, y_min, x_max, y_max, confidence;
};

// Runs one picture through a fresh module and collects what it reports. The size range is set
// before the picture goes in, so the search for this picture already uses it.
std::vector<Found> Detect(const std::string& model, const std::vector<uint8_t>& rgb, int32_t width,
                          int32_t height, float min_size) {
  vtk_initLibraries();
  vtk_GeneralModule module;
  std::string bytes = model;
  module.read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const float range[2] = {min_size, 1000};
  module.execute("set range", range);
  vtk_DCR dcr;
  dcr.putImage(rgb.data(), width, height, vtk_RGB_BYTE);
  module.in(dcr);
  std::vector<Found> found;
  // Each call hands out one result; the first one that is not approved marks the end, so its box
  // is not read.
  for (;;) {
    dcr = module.out();
    if (!dcr.approved()) break;
    Found f;
    dcr.boundingBox(f.x_min, f.y_min, f.x_max, f.y_max);
    f.confidence = dcr.confidence();
    found.push_back(f);
  }
  return found;
}

// Patterns on the scan grid of their scale are found to within a pixel (off
// the grid, to within half a model unit).
TEST(SyntheticFaceTest, ModuleFindsThePlantedPatterns) {
  const std::string model = synthetic_face::CommittedModel();
  ASSERT_FALSE(model.empty());
  // The sides are 30 x 2^0 and 30 x 2^1, with the eyes 20 and 40 pixels apart, so a minimum of 40
  // drops the first and keeps the second.
  const std::vector<Box> both = {{20, 40, 30}, {60, 260, 60}};
  struct Case {
    const char* name;
    std::vector<Box> planted;
    float min_size;
    std::vector<Box> expected;
  } cases[] = {
      {"default range", both, synthetic_face::kSmallestEyeDistance, both},
      {"small one below the range", both, 2 * synthetic_face::kSmallestEyeDistance, {both[1]}},
      {"blank", {}, synthetic_face::kSmallestEyeDistance, {}},
      {"cut by the border", {{-10, 100, 30}}, synthetic_face::kSmallestEyeDistance, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ground of 110 lies between dark 30 and skin 200. The pattern at x = -10 loses its first
    // 10-pixel column, and with it one eye.
    const std::vector<Found> found = Detect(
        model, synthetic_face::PlantedPicture(166, 500, 3, 110, c.planted), 166, 500, c.min_size);
    // Comparing the counts makes an extra face fail the case just as a lost one does.
    ASSERT_EQ(found.size(), c.expected.size());
    for (const Box& b : c.expected) {
      bool seen = false;
      for (const Found& f : found) {
        if (synthetic_face::Near(b, f.x_min, f.y_min, f.x_max, f.y_max)) {
          seen = true;
          EXPECT_GT(f.confidence, 0.5f);
        }
      }
      EXPECT_TRUE(seen) << "no face at " << b.x << ", " << b.y << " side " << b.side;
    }
  }
}

}  // namespace
