// A synthetic face model and the pattern it finds, for the tests, the demo
// and the benchmark of the face detection bridge: real detection runs over
// it end to end, from the model bytes through the vision library, without a
// trained model.
//
// The pattern is a square face of 3 x 3 equal cells: light skin, dark eyes in
// the outer cells of the middle row and a dark mouth in the centre cell of the
// bottom row. The model is a face finder over a channel detector with one
// cascade stage of three rectangle atoms tuned to it (eye row, centre column,
// mouth row). Its reference nodes are the eye centres, 8 of the pattern's 12
// units apart, and it scans scales an octave apart from the smallest allowed
// one, so with the default face size range (eye distance 20 and up) it finds
// patterns of side 30 x 2^k pixels: to within a pixel where they lie on the
// scan grid of their scale, else to within half of one of the pattern's 12
// units.
#ifndef EDITOR_FACE_SYNTHETIC_FACE_H_
#define EDITOR_FACE_SYNTHETIC_FACE_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace synthetic_face {

// The grey values of the pattern.
constexpr uint8_t kSkin = 200;
constexpr uint8_t kDark = 30;

// The side of the smallest pattern the model finds with the default face size
// range, and the eye distance at that side.
constexpr int32_t kSmallestSide = 30;
constexpr int32_t kSmallestEyeDistance = 20;

// The face finder record, as ascii object record bytes.
std::string BuildModel();

// The committed record (synthetic_face.emd of the source tree); empty when it
// cannot be read.
std::string CommittedModel();
// Where the committed record lies.
const char* CommittedModelPath();

// Draws the pattern with its top-left corner at (x, y) and the given side
// into an 8-bit interleaved picture of |channels| >= 3 (rows |row_bytes|
// apart); the colour channels get the grey value, further channels stay.
// Parts outside the picture are cut off.
void Plant(uint8_t* pixels, int32_t width, int32_t height, int32_t channels, int32_t row_bytes,
           int32_t x, int32_t y, int32_t side);

// Where a pattern lies: its top-left corner and side, in pixels.
struct Box {
  int32_t x, y, side;
};

// A |width| x |height| picture of |channels| >= 3 interleaved 8-bit channels
// without row padding, every byte |ground|, with the pattern planted in each
// of |boxes|.
std::vector<uint8_t> PlantedPicture(int32_t width, int32_t height, int32_t channels, uint8_t ground,
                                    const std::vector<Box>& boxes);

// Whether the rectangle from (x_min, y_min) to (x_max, y_max) lies within a
// pixel of |box| scaled by (scale_x, scale_y), as a found face must.
bool Near(const Box& box, double x_min, double y_min, double x_max, double y_max,
          double scale_x = 1, double scale_y = 1);

}  // namespace synthetic_face

#endif  // EDITOR_FACE_SYNTHETIC_FACE_H_
