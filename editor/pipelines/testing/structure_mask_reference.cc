/*
 * Resamples the face mask and the picture's luminance onto an mw x mh grid, filters the luminance
 * with even and odd kernels at three wavelengths and two orientations, and keeps the strongest
 * scaled energy. The face value is then subtracted as a threshold, the rest is box-blurred and
 * squared, and the requested window is interpolated back at picture size. Results are compared
 * byte for byte, so the order of float operations and each truncation or rounding are part of the
 * result.
 */
#include "editor/pipelines/testing/structure_mask_reference.h"

#include <math.h>

#include <algorithm>
#include <map>

namespace editor {
namespace pipelines {
namespace testing {
namespace {

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Blends a to b by w / 255, rounding to nearest without a division: adding 128 and folding t >> 8
// back in divides by 255. For a = 0, b = 255, w = 128, t is 32768 and the result (32768 + 128) >>
// 8 = 128.
int Lerp8(int a, int b, int w) {
  const int t = a * (255 - w) + b * w + 128;
  return (t + (t >> 8)) >> 8;
}

// Where a destination sample falls between source samples index and index + 1: fraction serves
// float blending, weight is the same fraction in 0..255 for Lerp8.
struct Position {
  int index;
  float fraction;
  int weight;
};

// Corner to corner: p = i * (S - 1) / (D - 1), scale 0 for a line of one.
Position Map(int i, int source, int dest) {
  const float scale =
      dest > 1 ? static_cast<float>(source - 1) / static_cast<float>(dest - 1) : 0.0f;
  // With source 5 and dest 9 the scale is 0.5, so i = 3 gives p = 1.5: index 1, fraction 0.5,
  // weight 127 (truncated). The last i can land on the last source sample, where index + 1 is past
  // the end, so callers clamp what they read.
  const float p = static_cast<float>(i) * scale;
  const int index = static_cast<int>(p);
  const float fraction = p - static_cast<float>(index);
  return {index, fraction, static_cast<int>(fraction * 255.0f)};
}

using Plane = std::vector<float>;  // mw x mh, row after row

// A correlation along x or y with edges repeated.
Plane Pass(const Plane& in, const std::vector<float>& k, bool along_x, int mw, int mh) {
  Plane out(in.size());
  const int r = static_cast<int>(k.size() / 2);
  for (int y = 0; y < mh; ++y) {
    for (int x = 0; x < mw; ++x) {
      float sum = 0.0f;
      for (int i = 0; i < static_cast<int>(k.size()); ++i) {
        const int sx = along_x ? Clamp(x + i - r, 0, mw - 1) : x;
        const int sy = along_x ? y : Clamp(y + i - r, 0, mh - 1);
        // Taps are added from first to last; float addition is not associative, so another order
        // could change the low bits.
        sum = sum + k[i] * in[sy * mw + sx];
      }
      out[y * mw + x] = sum;
    }
  }
  return out;
}

// Energy of one wavelength and orientation: even^2 + odd^2 of the two
// separable filters, modulation first.
Plane Energy(const Plane& in, int wavelength, bool horizontal, int mw, int mh) {
  // The Gaussian runs across the direction of the modulated filter. Squaring and adding the even
  // and odd responses makes the energy depend little on the phase of the pattern.
  const std::vector<float> g = StructureMaskKernel(0, wavelength);
  const Plane even = Pass(Pass(in, StructureMaskKernel(1, wavelength), horizontal, mw, mh), g,
                          !horizontal, mw, mh);
  const Plane odd = Pass(Pass(in, StructureMaskKernel(2, wavelength), horizontal, mw, mh), g,
                         !horizontal, mw, mh);
  Plane out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = even[i] * even[i] + odd[i] * odd[i];
  return out;
}

}  // namespace

std::vector<float> StructureMaskKernel(int kind, int wavelength) {
  // The box has 15 equal taps, and kind is ignored.
  if (wavelength == 0) return std::vector<float>(15, 1.0f / 15.0f);
  const int r = wavelength == 4 ? 8 : (wavelength == 5 ? 10 : 11);
  const double pi = 3.141592653589793, s = 0.6 * wavelength;
  std::vector<double> taps;
  double norm = 0;
  for (int x = -r; x <= r; ++x) {
    const double g = exp(-x * x / (2 * s * s));
    // For kind 2 the shift by pi / 2 turns the cosine into minus sine, so the tap at x = -1 is
    // positive and the one at x = 1 negative.
    const double v = kind == 0 ? g : cos(2 * pi * x / wavelength + (kind == 2 ? pi / 2 : 0)) * g;
    taps.push_back(v);
    // The Gaussian is scaled to sum to 1; the modulated kernels have taps of both signs, so their
    // absolute values are scaled to sum to 1 instead.
    norm += kind == 0 ? v : fabs(v);
  }
  std::vector<float> kernel;
  for (double v : taps) kernel.push_back(static_cast<float>(v / norm));
  // The stored taps where their values are published (offset: value); the
  // Gaussian and even kernels are symmetric, the odd ones antisymmetric.
  static const std::map<int, std::map<int, double>> stored = {
      {0 * 10 + 4, {{0, 0.166285947}, {1, 0.152460158}, {8, 0.000642848376}}},
      {1 * 10 + 4, {{0, 0.332490265}, {2, -0.234953672}, {8, 0.00128538115}}},
      {2 * 10 + 4, {{-1, 0.304995179}}},
      {0 * 10 + 5, {{0, 0.133039013}, {1, 0.125849515}}},
      {1 * 10 + 5, {{0, 0.205539763}, {1, 0.0600828789}, {2, -0.133150771}}},
      {2 * 10 + 5, {{-1, 0.194519192}}},
      {0 * 10 + 6, {{0, 0.110967331}, {1, 0.106767714}}},
      {1 * 10 + 6, {{0, 0.166506588}, {1, 0.0801025257}, {2, -0.0713478252}}},
      {2 * 10 + 6, {{-1, 0.160044655}}},
  };
  // Table values replace computed taps after normalisation, and nothing is rescaled afterwards.
  // The key joins both arguments (kind 2, wavelength 5 is 25); a key not in the table makes at()
  // throw.
  for (const auto& [offset, value] : stored.at(kind * 10 + wavelength)) {
    kernel[r + offset] = static_cast<float>(value);
    kernel[r - offset] = static_cast<float>(kind == 2 ? -value : value);
  }
  return kernel;
}

std::vector<uint8_t> StructureMaskReference(const PlanarImage& face_mask,
                                            const PlanarImage& picture, int mh, int mw, int x0,
                                            int y0, int width, int height) {
  auto face_at = [&](int x, int y) {
    return face_mask.data[Clamp(y, 0, face_mask.height - 1) * face_mask.stride +
                          Clamp(x, 0, face_mask.width - 1)];
  };
  auto luminance = [&](int x, int y) {
    x = Clamp(x, 0, picture.width - 1);
    y = Clamp(y, 0, picture.height - 1);
    const float r = picture.data[y * picture.stride + x];
    const float g = picture.data[picture.plane + y * picture.stride + x];
    const float b = picture.data[2 * picture.plane + y * picture.stride + x];
    // Truncated, not rounded: the weights add up to slightly less than 1, so white (255, 255, 255)
    // gives 254.
    return static_cast<int>((g * 0.715158f + r * 0.212656f) + b * 0.0721856f);
  };
  // 1. to 3. The face mask and the normalised luminance on the grid.
  std::vector<int> face_grid(mw * mh);
  Plane f19(mw * mh);
  for (int y = 0; y < mh; ++y) {
    const Position fr = Map(y, face_mask.height, mh), pr = Map(y, picture.height, mh);
    for (int x = 0; x < mw; ++x) {
      const Position fc = Map(x, face_mask.width, mw), pc = Map(x, picture.width, mw);
      auto face_row = [&](int row) {
        return Lerp8(face_at(fc.index, row), face_at(fc.index + 1, row), fc.weight);
      };
      auto lum_row = [&](int row) {
        // Pixels become grey integers before they are blended, and each blend, first along the row
        // and then between rows, rounds to 8 bits again.
        return Lerp8(luminance(pc.index, row), luminance(pc.index + 1, row), pc.weight);
      };
      face_grid[y * mw + x] = Lerp8(face_row(fr.index), face_row(fr.index + 1), fr.weight);
      const int downscaled = Lerp8(lum_row(pr.index), lum_row(pr.index + 1), pr.weight);
      // Maps 0 to -1 and 255 to about 1.
      f19[y * mw + x] = static_cast<float>(downscaled) * 0.007843137718737125f + -1.0f;
    }
  }
  // 4. to 6.
  const Plane e5h = Energy(f19, 5, true, mw, mh), e5v = Energy(f19, 5, false, mw, mh);
  const Plane e6h = Energy(f19, 6, true, mw, mh), e6v = Energy(f19, 6, false, mw, mh);
  const Plane e4h = Energy(f19, 4, true, mw, mh), e4v = Energy(f19, 4, false, mw, mh);
  Plane response(mw * mh);
  for (int i = 0; i < mw * mh; ++i) {
    const float a = std::max(e4h[i], e4v[i]) * 5.0f;
    const float b = std::max(e5h[i], e5v[i]) * 6.0f;
    const float c = std::max(e6h[i], e6v[i]) * 7.0f;
    // Capped at 255 to share the range of the face grid it is compared with.
    const float s = std::min(std::max(std::max(a, b), c) * 465000.0f, 255.0f);
    const float m = static_cast<float>(face_grid[i]);
    // With s = 200, a face value of 50 leaves 150 and one of 220 leaves 0; a face value of 255
    // always leaves 0.
    response[i] = m <= s ? s - m : 0.0f;
  }
  // 7. and 8.
  const std::vector<float> box = StructureMaskKernel(0, 0);
  Plane smoothed = Pass(Pass(response, box, true, mw, mh), box, false, mw, mh);
  // Squares on a 0..255 scale, which keeps 255 nearly unchanged but takes 128 down to about 64.
  for (float& v : smoothed) v = (v * v) * 0.003921568859368563f;
  // 9.
  auto column = [&](int x, int grid_row) {
    // Blends along x with the float fraction and truncates, unlike the Lerp8 used between the two
    // grid rows.
    const Position p = Map(x, mw, picture.width);
    const int row = Clamp(grid_row, 0, mh - 1) * mw;
    const float a = smoothed[row + Clamp(p.index, 0, mw - 1)];
    const float b = smoothed[row + Clamp(p.index + 1, 0, mw - 1)];
    return static_cast<int>(fmaf(-p.fraction, a, a) + p.fraction * b);
  };
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Positions come from whole-picture coordinates and the grid is computed in full, so a window
    // holds the same bytes as that part of the full result.
    const Position r = Map(y0 + y, mh, picture.height);
    for (int x = 0; x < width; ++x) {
      out[y * width + x] = static_cast<uint8_t>(
          Lerp8(column(x0 + x, r.index), column(x0 + x, r.index + 1), r.weight));
    }
  }
  return out;
}

}  // namespace testing
}  // namespace pipelines
}  // namespace editor
