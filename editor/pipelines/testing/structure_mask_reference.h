// A scalar model of the structure mask, written from the stage formulas and
// computed over the whole grid. Tests compare the generated pipeline with it
// byte for byte; the benchmark uses it as the baseline.
#ifndef EDITOR_PIPELINES_TESTING_STRUCTURE_MASK_REFERENCE_H_
#define EDITOR_PIPELINES_TESTING_STRUCTURE_MASK_REFERENCE_H_

#include <stdint.h>

#include <vector>

namespace editor {
namespace pipelines {
namespace testing {

// An 8-bit image: element (x, y, c) at data[c * plane + y * stride + x].
struct PlanarImage {
  const uint8_t* data;
  int width;
  int height;
  int stride;
  int plane;
};

// The kernel of the Gabor bank: kind 0 Gaussian, 1 even, 2 odd, for
// wavelength 4, 5 or 6; the box kernel for wavelength 0.
std::vector<float> StructureMaskKernel(int kind, int wavelength);

// f225 over columns x0 ... x0 + width - 1 and rows y0 ... y0 + height - 1,
// row after row.
std::vector<uint8_t> StructureMaskReference(const PlanarImage& face_mask,
                                            const PlanarImage& picture, int mask_height,
                                            int mask_width, int x0, int y0, int width, int height);

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_STRUCTURE_MASK_REFERENCE_H_
