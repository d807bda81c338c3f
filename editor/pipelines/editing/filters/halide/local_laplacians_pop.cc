// The local-Laplacian dispatch.
//
// Every (remapping level r, pyramid levels L) pair has its own generated
// pipeline, so no pipeline tests the depth or the level per pixel; choosing
// one costs a logarithm and a map lookup per call.
//
// The depth L grows by one for each doubling of the picture's side:
//
//   side (square picture)    L      side (square picture)    L
//   below 16                 1      256                      6
//   16                       2      1024                     8
//   64                       4      2048                     9
//   1920 x 1080              8      4000 x 3000              9
//   4096 and more           10
//
// The remapping level is r = max(L - 1 - offset, 0) for the caller's
// offset from the top of the pyramid (4 ... 9): the K processed pyramids then
// start at level r + 1 and are 4^r times smaller, and detail finer than level
// r comes from the input itself. With the pop filter's offset 7, pictures of
// depth 8 or less run with r = 0, depth 9 with r = 1 and depth 10 with r = 2.
//
// An offset outside 4 ... 9 is a programming error of the caller and aborts
// the process with a fatal record.

#include "editor/pipelines/editing/filters/halide/local_laplacians_pop.h"

#include <math.h>
#include <stdint.h>

#include <map>

#include "editor/pipelines/local_laplacians.h"
#include "editor/base/logging.h"

namespace {

using LegacyEntry = int (*)(buffer_t*, int, int, int, float, float, float, buffer_t*);
using HalideEntry = int (*)(halide_buffer_t*, int, int, int, float, float, float, halide_buffer_t*);

struct Variant {
  LegacyEntry legacy;
  HalideEntry halide;
};

// Key of a variant: (remapping level << 8) | pyramid levels.
uint16_t VariantKey(int remapping_level, int pyramid_levels) {
  return static_cast<uint16_t>((remapping_level << 8) | pyramid_levels);
}

// Filled once, on first use, under the thread-safe initialisation of a
// function-local static; read-only afterwards.
const std::map<uint16_t, Variant>& Variants() {
  static const std::map<uint16_t, Variant> variants = {
#define LOCAL_LAPLACIANS_ENTRY(r, L) \
  {VariantKey(r, L), {&local_laplacians_##r##_##L, &local_laplacians_##r##_##L##_hl}},
      LOCAL_LAPLACIANS_VARIANTS(LOCAL_LAPLACIANS_ENTRY)
#undef LOCAL_LAPLACIANS_ENTRY
  };
  return variants;
}

// The variant for a picture of this size; aborts on an offset outside 4 ... 9.
const Variant& ChooseVariant(int width, int height, int remapping_offset_from_top);

}  // namespace

void ComputeNumPyramidLevels(int width, int height, int* num_pyramid_levels) {
  // The product is taken in 64 bits so that no picture size overflows it.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  const double log_side = log(sqrt(static_cast<double>(pixels)));
  // log2(side) - 2.5 with the single-precision log2(e), one fused step.
  const float levels = fmaf(static_cast<float>(log_side), 1.442695f, -2.5f);
  const float rounded = roundf(levels);
  if (!(rounded >= 1.0f)) {
    *num_pyramid_levels = 1;
  } else if (rounded > 10.0f) {
    *num_pyramid_levels = 10;
  } else {
    *num_pyramid_levels = static_cast<int>(rounded);
  }
}

extern "C" int extern_local_laplacians(buffer_t* input, int width, int height,
                                       int num_precomputed_pyramids, int remapping_offset_from_top,
                                       float sigma, float alpha, float beta, buffer_t* result) {
  const Variant& variant = ChooseVariant(width, height, remapping_offset_from_top);
  return variant.legacy(input, width, height, num_precomputed_pyramids, sigma, alpha, beta, result);
}

extern "C" int extern_local_laplacians_hl(halide_buffer_t* input, int width, int height,
                                          int num_precomputed_pyramids,
                                          int remapping_offset_from_top, float sigma, float alpha,
                                          float beta, halide_buffer_t* result) {
  const Variant& variant = ChooseVariant(width, height, remapping_offset_from_top);
  return variant.halide(input, width, height, num_precomputed_pyramids, sigma, alpha, beta, result);
}

namespace {

// Picks the variant for a picture of width x height and the caller's offset.
// With the depth confined to 1 ... 10 and the offset to 4 ... 9, r lies in
// 0 ... max(0, L - 5) and every key looked up here is one of the 25 in the
// table:
//   L = 1 ... 5:  r = 0 for every offset
//   L = 6:        r = 1 for offset 4, else 0
//   L = 7 ... 10: r = L - 1 - offset, at least 0
// The checks come first, before the table is built, so that a bad offset
// aborts on its first use whatever the picture size.
// Only the fatal record and the abort follow a failed check; nothing is logged
// on success.
const Variant& ChooseVariant(int width, int height, int remapping_offset_from_top) {
  CHECK(remapping_offset_from_top >= 4);
  CHECK(remapping_offset_from_top <= 9);
  int pyramid_levels = 0;
  ComputeNumPyramidLevels(width, height, &pyramid_levels);
  int remapping_level = pyramid_levels - remapping_offset_from_top - 1;
  if (remapping_level < 0) remapping_level = 0;
  return Variants().at(VariantKey(remapping_level, pyramid_levels));
}

}  // namespace
