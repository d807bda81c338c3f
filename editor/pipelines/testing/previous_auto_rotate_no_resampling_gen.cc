// The schedule this pipeline had before its present one (every image a row
// a task in vectors of 4, both edge families counted in one pass over every
// pixel, the row sums a row a task), kept as the reference that the present
// one must match byte for byte.
//
// The tilt of a picture in degrees, from the direction of its strong edges,
// without resampling it. Gradient directions are folded four-fold (4 theta)
// into 900-bin histograms of near-vertical and near-horizontal edges, which
// are combined, smoothed, and searched for their highest peak; incoherent
// edge directions give 0.
//
// Stages (their names appear in allocation errors):
//   f0          grey level of the edge-extended input
//   f1, f2      7-tap Gaussian blur of f0 (f2: the vertical pass of one row)
//   f5          horizontal Sobel gradient gx
//   f8          cos 4 theta of strong pixels, else 0
//   hist_bands  per-band histograms of both edge families
//   sum_rows    per-row sums of the coherence statistics
// The vertical gradient is allocated with f5 and the sin image with f8; f0
// comes first and is the largest, so a size that is too large is reported
// under one of the names above.
#include <math.h>

#include "Halide.h"
#include "editor/pipelines/exact_name_gen.h"
#include "editor/pipelines/libm_gen.h"

namespace {

using namespace Halide;

Func Stage(const std::string& name) { return editor::pipelines::ExactlyNamedFunc(name); }

// Gaussian weights exp(-(i - c)^2 / (2 sigma^2)), i = 0 ... 2c, each divided
// by their sum added in order.
std::vector<float> Kernel(int centre, float two_sigma_squared) {
  std::vector<float> k(2 * centre + 1);
  float sum = 0.0f;
  for (int i = 0; i <= 2 * centre; ++i) {
    float d = static_cast<float>(i - centre);
    k[i] = expf(-(d * d) / two_sigma_squared);
  }
  for (float v : k) sum += v;
  for (float& v : k) v /= sum;
  return k;
}

class AutoRotateNoResampling : public Generator<AutoRotateNoResampling> {
 public:
  Input<Buffer<uint8_t>> input_image{"input_image", 3};
  Output<Buffer<float>> f28{"f28", 2};
  void generate() {
    Var x("x"), y("y"), i("i"), b("b");
    Expr width = input_image.dim(0).extent();
    Expr height = input_image.dim(1).extent();
    Expr depth = input_image.dim(2).extent();

    // Step 1: grey level; channel products added in order from channel 0.
    const float q = 1.0f / 255.0f;
    Func channel_sum("channel_sum");
    RDom rc(0, depth, "rc");
    Expr xc = clamp(x, 0, width - 1), yc = clamp(y, 0, height - 1);
    channel_sum(x, y) = 0.0f;
    channel_sum(x, y) = channel_sum(x, y) + cast<float>(input_image(xc, yc, rc)) * q;
    Func f0 = Stage("f0");
    f0(x, y) = channel_sum(x, y) / cast<float>(depth);

    // Steps 2, 3: the blur, vertical pass then horizontal, taps in order.
    const std::vector<float> k = Kernel(3, 2.0f);
    Func f2 = Stage("f2");
    Expr vertical = 0.0f;
    for (int t = 0; t < 7; ++t) vertical = vertical + k[t] * f0(x, y + (t - 3));
    f2(x, y) = vertical;
    Func f1 = Stage("f1");
    Expr horizontal = 0.0f;
    for (int t = 0; t < 7; ++t) horizontal = horizontal + k[t] * f2(x + (t - 3), y);
    f1(x, y) = horizontal;

    // Step 4: Sobel gradients, evaluated left to right as written.
    Func f5 = Stage("f5");
    Expr gx = 2.0f * f1(x + 1, y) + (f1(x + 1, y - 1) + f1(x + 1, y + 1)) - f1(x - 1, y + 1) -
              f1(x - 1, y - 1) - 2.0f * f1(x - 1, y);
    Expr gy = 2.0f * f1(x, y + 1) + (f1(x - 1, y + 1) + f1(x + 1, y + 1)) - f1(x + 1, y - 1) -
              f1(x - 1, y - 1) - 2.0f * f1(x, y - 1);
    Func vertical_gradient("vertical_gradient");
    f5(x, y) = gx;
    vertical_gradient(x, y) = gy;

    // Step 5: strength and unit direction.
    const float threshold = 0.2f * 0.2f;
    Func unit_x("unit_x"), unit_y("unit_y"), strength("strength");
    {
      Expr sx = f5(x, y), sy = vertical_gradient(x, y);
      Expr m2 = sx * sx + sy * sy;
      Expr strong = m2 > threshold;
      Expr mask = select(strong, 1.0f, 0.0f);
      Expr r = sqrt(m2 + select(m2 == 0.0f, 1.0f, 0.0f));
      unit_x(x, y) = (sx * mask) / r;
      unit_y(x, y) = (sy * mask) / r;
      strength(x, y) = m2;
    }

    // Step 6: four-fold direction.
    Func f8 = Stage("f8");
    Func sin_image("sin_image");
    {
      Expr c = unit_x(x, y), s = unit_y(x, y);
      Expr cc = c * c, ss = s * s, cs = c * s;
      Expr twice = cs * (cs + cs);
      Expr cos4 = (cc - ss) * (cc - ss) - (twice + twice);
      Expr sin4 = (cs * (cc - ss)) * 4.0f;
      f8(x, y) = cos4;
      sin_image(x, y) = sin4;
    }

    // Steps 7, 8: per-band histograms of both edge families.
    const float half_pi = static_cast<float>(M_PI_2);
    const float bins_per_radian = 450.0f / static_cast<float>(M_PI);
    Expr band_height = height / 8;
    Expr band_count_f = ceil(cast<float>(height) / cast<float>(band_height));
    // A saturating conversion: a band height of 0 gives an unbounded count.
    Expr band_count =
        select(band_count_f >= 2147483520.0f, Int(32).max(), cast<int32_t>(band_count_f));
    // Which family each pixel's edge belongs to (bit 0 near-vertical, bit 1
    // near-horizontal) and whether it is strong (bit 2).
    Func edge_family("edge_family");
    {
      Expr c = unit_x(x, y), s = unit_y(x, y);
      Expr m2 = strength(x, y);
      Expr cc = c * c, ss = s * s;
      Expr cos4 = f8(x, y);
      Expr strong = m2 > threshold;
      Expr vertical_edge = cos4 > 0.0f && cc - ss > 0.0f && strong;
      Expr horizontal_edge = cos4 > 0.0f && cc < ss && strong;
      edge_family(x, y) = cast<uint8_t>(select(vertical_edge, 1, 0) +
                                        select(horizontal_edge, 2, 0) + select(strong, 4, 0));
    }
    Func hist_bands("hist_bands");
    RDom rb(0, width, 0, band_height, "rb");
    {
      Expr row = b * band_height + rb.y;
      rb.where(row < height);
      Expr family = edge_family(rb.x, row);
      Expr cos4 = f8(rb.x, row), sin4 = sin_image(rb.x, row);
      Expr angle = editor::pipelines::LibmAtan2(sin4, cos4);
      Expr bin = clamp(cast<int32_t>(floor((angle + half_pi) * bins_per_radian)), 0, 899);
      hist_bands(i, b) = Tuple(0, 0);
      hist_bands(bin, b) = Tuple(hist_bands(bin, b)[0] + select((family & 1) != 0, 1, 0),
                                 hist_bands(bin, b)[1] + select((family & 2) != 0, 1, 0));
    }
    Func edge_hist("edge_hist");
    RDom rbands(0, band_count, "rbands");
    edge_hist(i) = Tuple(0, 0);
    edge_hist(i) = Tuple(edge_hist(i)[0] + hist_bands(i, rbands)[0],
                         edge_hist(i)[1] + hist_bands(i, rbands)[1]);

    // Step 9: statistics. They are summed in 64 bits: on an 800-pixel
    // analysis image a coherent histogram's sums pass 2^31 and, wrapped,
    // would drop exactly the histograms that carry the tilt. Where the sums
    // fit 32 bits the decision is the same.
    Func stats("stats");
    RDom rh(0, 900, "rh");
    Var unit("unit");
    Expr zero = cast<int64_t>(0);
    stats(unit) = Tuple(zero, zero, zero, zero, zero, zero);
    {
      Expr h1 = cast<int64_t>(edge_hist(rh)[0]), h2 = cast<int64_t>(edge_hist(rh)[1]);
      Expr ii = cast<int64_t>(rh.x) * cast<int64_t>(rh.x);
      stats(unit) = Tuple(stats(unit)[0] + h1, stats(unit)[1] + h1 * h1, stats(unit)[2] + ii * h1,
                          stats(unit)[3] + h2, stats(unit)[4] + h2 * h2, stats(unit)[5] + ii * h2);
    }
    auto used = [&](int first) {
      Expr s = stats(0)[first];
      Expr m = s / cast<int64_t>(900);
      Expr v = stats(0)[first + 1] - m * m;
      Expr e = stats(0)[first + 2] / max(s, cast<int64_t>(1));
      return !(cast<float>(v) < cast<float>(e) * 3.3f);
    };
    Func use("use");
    use(unit) = Tuple(select(used(0), 1, 0), select(used(3), 1, 0));

    // Step 10: combined histogram.
    Func totals("totals");
    totals(unit) = Tuple(0.0f, 0.0f);
    totals(unit) = Tuple(totals(unit)[0] + cast<float>(edge_hist(rh)[0]),
                         totals(unit)[1] + cast<float>(edge_hist(rh)[1]));
    Func combined("combined");
    {
      Expr b1 = select(use(0)[0] != 0, cast<float>(edge_hist(i)[0]), 0.0f);
      Expr b2 = select(use(0)[1] != 0, cast<float>(edge_hist(i)[1]), 0.0f);
      Expr t1 = select(use(0)[0] != 0, totals(0)[0], 0.0f);
      Expr t2 = select(use(0)[1] != 0, totals(0)[1], 0.0f);
      combined(i) = b2 / max(t2, 1.0f) + (b1 / max(t1, 1.0f)) * 1.5f;
    }

    // Step 11: smoothing, the ends extended by repetition.
    const std::vector<float> g = Kernel(50, 128.0f);
    Func smoothed("smoothed");
    {
      Expr acc = 0.0f;
      for (int j = 0; j <= 100; ++j) acc = acc + combined(clamp(i + (j - 50), 0, 899)) * g[j];
      smoothed(i) = acc;
    }

    // Step 12: the bins of theta in [0, 0.3) degrees are favoured.
    Func score("score");
    score(i) = select(cast<int32_t>(cast<float>(i) * 0.4f) == 90,
                      max(smoothed(i), 1.0f / 900.0f) * 1.01f, smoothed(i));

    // Step 13: coherence of the four-fold directions.
    Func sum_rows("sum_rows");
    RDom rx(0, width, "rx");
    sum_rows(y) = Tuple(0.0f, 0.0f, 0.0f);
    sum_rows(y) = Tuple(sum_rows(y)[0] + select((edge_family(rx, y) & 4) != 0, 1.0f, 0.0f),
                        sum_rows(y)[1] + f8(rx, y), sum_rows(y)[2] + sin_image(rx, y));
    Func coherence("coherence");
    RDom ry(0, height, "ry");
    coherence(unit) = Tuple(0.0f, 0.0f, 0.0f);
    coherence(unit) =
        Tuple(coherence(unit)[0] + sum_rows(ry)[0], coherence(unit)[1] + sum_rows(ry)[1],
              coherence(unit)[2] + sum_rows(ry)[2]);

    // Step 14: the first bin of maximal score.
    Func peak("peak");
    // Only strictly greater scores move the peak; the index alone is kept and
    // its score looked up again.
    RDom rest(1, 899, "rest");
    peak(unit) = 0;
    peak(unit) = select(score(rest) > score(clamp(peak(unit), 0, 899)), rest.x, peak(unit));
    Func angle("angle");
    {
      Expr n = coherence(0)[0];
      Expr mean_c = coherence(0)[1] / n, mean_s = coherence(0)[2] / n;
      Expr r2 = mean_c * mean_c + mean_s * mean_s;
      Expr degrees = (cast<float>(peak(0)) * -0.4f + 90.0f) * 0.25f;
      // Blended instead of selected, so that the histogram stages always run
      // (and report their failures) whatever the coherence.
      Expr coherent = select(r2 <= 0.17f * 0.17f, 0.0f, 1.0f);
      angle(unit) = degrees * coherent + 0.0f;
    }
    Func result = Stage("f28");
    result(x, y) = angle(0);
    f28 = result;

    // Schedule: every image a task per row, 4 lanes along x.
    channel_sum.compute_root().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
    channel_sum.update().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
    f1.compute_root().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
    f2.compute_at(f1, y).vectorize(x, 4, TailStrategy::GuardWithIf);
    for (Func image : {f5, vertical_gradient, f8, sin_image}) {
      image.compute_root().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
    }
    // Histograms: one task per band, added up on the calling thread.
    hist_bands.compute_root().parallel(b);
    hist_bands.update().reorder(rb.x, rb.y, b).parallel(b);
    edge_hist.compute_root();
    stats.compute_root();
    use.compute_root();
    totals.compute_root();
    combined.compute_root();
    smoothed.compute_root();
    score.compute_root();
    // Coherence: a task per row, totalled from row 0 down.
    sum_rows.compute_root().parallel(y);
    sum_rows.update().parallel(y);
    coherence.compute_root();
    peak.compute_root();
    angle.compute_root();
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(AutoRotateNoResampling, previous_auto_rotate_no_resampling)
