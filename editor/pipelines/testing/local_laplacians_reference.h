// A scalar model of the local-Laplacian family, written straight from the
// stage formulas with every level as a function on the whole integer grid.
// Tests compare the generated pipelines with it byte for byte; the benchmark
// uses it as the baseline.
#ifndef EDITOR_PIPELINES_TESTING_LOCAL_LAPLACIANS_REFERENCE_H_
#define EDITOR_PIPELINES_TESTING_LOCAL_LAPLACIANS_REFERENCE_H_

#include <stdint.h>

#include <vector>

namespace editor {
namespace pipelines {
namespace testing {

struct LocalLaplaciansParams {
  int pyramid_levels;            // L, 1 ... 10
  int remapping_level;           // r, 0 ... max(0, L - 5)
  int num_precomputed_pyramids;  // K
  float sigma;
  float alpha;
  float beta;
};

// A rectangle of result pixels: columns x0 ... x0 + width - 1, rows likewise.
struct Region {
  int x0;
  int y0;
  int width;
  int height;
};

// The model's building blocks, exposed so that tests can pin them to worked values.
int LerpU8(int a, int b, int weight);
int LerpS16(int d0, int d1, int weight);
struct LevelSplit {
  int level;
  int weight;
};
LevelSplit SplitIntensity(int guide, int levels, bool sixteen_bits);
// 2 x 2 downsampling of column 2x (rows 2y, 2y + 1: a, b) and column 2x + 1 (c, d).
int DownsampleBlock(int a, int b, int c, int d);
// Upsampling from the neighbour (n) and centre (c) coarse pixels, column first
// in the name: nn = F(n(x), n(y)), nc = F(n(x), c(y)), and so on.
int UpsampleBlock(int nn, int nc, int cn, int cc);

// T[k][v] for k = 0 ... K - 1, row after row.
std::vector<uint8_t> RemappingTable(int levels, float sigma, float alpha, float beta);

// The result over |region| for a picture of width x height bytes at |input|
// with |stride| bytes per row (element (x, y) at input[y * stride + x]).
std::vector<uint8_t> LocalLaplaciansReference(const uint8_t* input, int stride, int width,
                                              int height, const LocalLaplaciansParams& params,
                                              const Region& region);

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_LOCAL_LAPLACIANS_REFERENCE_H_
