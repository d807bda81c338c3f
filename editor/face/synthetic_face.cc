#include "editor/face/synthetic_face.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "vision/esm/esm_mem_stream.h"
#include "vision/vfr/vfr_vde_face_finder.h"
#include "vision/vlf/vlf_test_models.h"
#include "vision/vtk/vtk_setup.h"

namespace synthetic_face {
namespace {

// The pattern's side in model units: 3 cells of 4.
constexpr int32 kUnits = 12;
constexpr int32 kCell = 4;

// Rectangle atom shapes: three cells in a row, three cells in a column, both
// weighted 1, -2, 1.
constexpr uint8 kRowOfThree = 1;
constexpr uint8 kColumnOfThree = 4;

// One atom's vote when it matches and when it does not; the stage needs all
// three to match.
constexpr int8 kMatch = 100;
constexpr int8 kMiss = -100;
constexpr float kStageThreshold = 250;

// An atom's argument is its response times the argument weight times the
// patch's Q14 inverse standard deviation; the top byte of argument plus
// offset picks one of 16 votes. The weights put the exact pattern's argument
// twelve steps away from zero. The eye and mouth rows match from seven steps
// on: a window one unit off the pattern (whatever the ground around it) or
// inside a larger pattern fails one of them, while a pattern half a unit off
// the scan grid still passes. The centre column, weakest when the window
// slides down, only needs four.
//
// On the exact pattern (6 skin cells, 3 dark) the patch's standard deviation
// is 80.1, so the Q14 factor is 204.5. The eye and mouth rows respond with
// 16 x (2 x 30 - 2 x 200) = -5440 and +5440 per unit cell, the centre column
// with 16 x (200 + 30 - 2 x 200) = -2720.
vlf_CompactRectData Atom(uint8 type, int32 x, int32 y, uint16 weight, bool negative, int32 steps) {
  vlf_CompactRectData atom;
  atom.typeE = type;
  atom.xE = static_cast<uint8>(x);
  atom.yE = static_cast<uint8>(y);
  atom.wE = kCell;
  atom.hE = kCell;
  atom.argWeightE = weight;
  atom.actShiftE = 16;
  for (int32 i = 0; i < 16; ++i) {
    // A negative match reads the steps below the offset of 16 steps.
    const bool match = negative ? i <= 15 - steps : i >= steps;
    atom.actArrE[i] = match ? kMatch : kMiss;
  }
  atom.argOffsetE = negative ? 0x0FFFFFFF : 0;
  return atom;
}

vlf_CompactRectFeature FaceFeature() {
  vlf_CompactRectFeature f;
  f.patchWidthE = kUnits;
  f.patchHeightE = kUnits;
  f.invAreaE = 1.0f / (kUnits * kUnits);
  // Flat windows carry no pattern (and would blow the normalisation up).
  f.minVarianceE = 100;
  f.stageSizeArrE.append(3);
  f.rejThrArrE.append(kStageThreshold);
  f.activeStagesE = 1;
  f.specsE.transDevE = 0.5f;  // every position
  f.specsE.rollDevE = 45;
  f.dataArrE.size(3);
  f.dataArrE[0] = Atom(kRowOfThree, 0, kCell, 181, true, 7);       // eye, bridge, eye
  f.dataArrE[1] = Atom(kColumnOfThree, kCell, 0, 362, true, 4);    // forehead, bridge, mouth
  f.dataArrE[2] = Atom(kRowOfThree, 0, 2 * kCell, 181, false, 7);  // cheek, mouth, cheek
  return f;
}

ebs_ObjectPtr EyeGraph() {
  auto* graph = new egp_SpatialGraph;
  graph->setNodeCount(2);
  graph->node(0).id = 1;
  graph->node(0).pos = ets_Float3DVec(kCell / 2, kCell + kCell / 2, 0);
  graph->node(1).id = 2;
  graph->node(1).pos = ets_Float3DVec(kUnits - kCell / 2, kCell + kCell / 2, 0);
  graph->unref();
  return ebs_ObjectPtr(graph);
}

}  // namespace

std::string BuildModel() {
  vtk_initLibraries();
  vfr_VdeFaceFinder finder;
  finder.detectorE =
      vlf_oneRowChannelDetector(vlf_PatchSize(kUnits, kUnits), EyeGraph(), FaceFeature(), "face");
  esm_OutMemStream out(esm_IO_ASCII);
  finder.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size()));
}

const char* CommittedModelPath() { return SYNTHETIC_FACE_MODEL_PATH; }

std::string CommittedModel() {
  std::ifstream in(CommittedModelPath(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Plant(uint8_t* pixels, int32_t width, int32_t height, int32_t channels, int32_t row_bytes,
           int32_t x, int32_t y, int32_t side) {
  for (int32_t py = std::max(y, 0); py < std::min(y + side, height); ++py) {
    const int32_t row = (py - y) * 3 / side;
    for (int32_t px = std::max(x, 0); px < std::min(x + side, width); ++px) {
      const int32_t column = (px - x) * 3 / side;
      const bool dark = (row == 1 && column != 1) || (row == 2 && column == 1);
      uint8_t* p =
          pixels + static_cast<int64_t>(py) * row_bytes + static_cast<int64_t>(px) * channels;
      std::fill(p, p + 3, dark ? kDark : kSkin);
    }
  }
}

std::vector<uint8_t> PlantedPicture(int32_t width, int32_t height, int32_t channels, uint8_t ground,
                                    const std::vector<Box>& boxes) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels, ground);
  for (const Box& b : boxes) {
    Plant(pixels.data(), width, height, channels, width * channels, b.x, b.y, b.side);
  }
  return pixels;
}

bool Near(const Box& box, double x_min, double y_min, double x_max, double y_max, double scale_x,
          double scale_y) {
  return std::abs(x_min - box.x * scale_x) <= 1 && std::abs(y_min - box.y * scale_y) <= 1 &&
         std::abs(x_max - (box.x + box.side) * scale_x) <= 1 &&
         std::abs(y_max - (box.y + box.side) * scale_y) <= 1;
}

}  // namespace synthetic_face
