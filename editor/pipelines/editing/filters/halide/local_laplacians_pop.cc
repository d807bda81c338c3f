#include "editor/pipelines/editing/filters/halide/local_laplacians_pop.h"

#include <math.h>
#include <stdint.h>

#include <map>

#include "editor/pipelines/local_laplacians.h"
#include "editor/pipelines/pipeline_check.h"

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

// With the depth confined to 1 ... 10 and the offset to 4 ... 9, every key
// looked up here is one of the 25 in the table.
const Variant& ChooseVariant(int width, int height, int remapping_offset_from_top) {
  PIPELINE_CHECK(remapping_offset_from_top >= 4);
  PIPELINE_CHECK(remapping_offset_from_top <= 9);
  int pyramid_levels = 0;
  ComputeNumPyramidLevels(width, height, &pyramid_levels);
  int remapping_level = pyramid_levels - remapping_offset_from_top - 1;
  if (remapping_level < 0) remapping_level = 0;
  return Variants().at(VariantKey(remapping_level, pyramid_levels));
}

}  // namespace
