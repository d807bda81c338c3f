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
//   hist_bands  per-band histograms of near-vertical edges
//   sum_rows    per-row strong-pixel counts
// The vertical gradient has f5's size, the sin image f8's, the near-horizontal
// band histograms hist_bands' and the per-row cos and sin sums sum_rows'; each
// pair's first is allocated first, and f0 comes first and is the largest, so a
// size that is too large is reported under one of the names above.
#include <math.h>

#include <map>
#include <string>

#include "Halide.h"
#include "editor/pipelines/exact_name_gen.h"
#include "editor/pipelines/libm_gen.h"
#include "editor/pipelines/schedule_target_gen.h"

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
    // The clamps are marked likely, so that the rows and columns outside the
    // image are split off and the interior reads without clamping.
    const float q = 1.0f / 255.0f;
    Func channel_sum("channel_sum");
    RDom rc(0, depth, "rc");
    Expr xc = clamp(likely(x), 0, width - 1), yc = clamp(likely(y), 0, height - 1);
    channel_sum(x, y) = 0.0f;
    channel_sum(x, y) = channel_sum(x, y) + cast<float>(input_image(xc, yc, rc)) * q;
    Func f0 = Stage("f0");
    f0(x, y) = channel_sum(x, y) / cast<float>(depth);

    // Steps 2, 3: the blur, vertical pass then horizontal added into zeroed
    // rows, taps in order.
    const std::vector<float> k = Kernel(3, 2.0f);
    Func f2 = Stage("f2");
    Expr vertical = 0.0f;
    for (int t = 0; t < 7; ++t) vertical = vertical + k[t] * f0(x, y + (t - 3));
    f2(x, y) = vertical;
    Func f1 = Stage("f1");
    f1(x, y) = 0.0f;
    Expr horizontal = f1(x, y);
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
    Func strong("strong"), unit_x("unit_x"), unit_y("unit_y");
    {
      Expr sx = f5(x, y), sy = vertical_gradient(x, y);
      Expr m2 = sx * sx + sy * sy;
      strong(x, y) = m2 > threshold;
      Expr mask = select(strong(x, y), 1.0f, 0.0f);
      Expr r = sqrt(m2 + select(m2 == 0.0f, 1.0f, 0.0f));
      unit_x(x, y) = (sx * mask) / r;
      unit_y(x, y) = (sy * mask) / r;
    }

    // Step 6: four-fold direction.
    Func f8 = Stage("f8");
    Func sin_image("sin_image");
    Expr cc = unit_x(x, y) * unit_x(x, y), ss = unit_y(x, y) * unit_y(x, y);
    {
      Expr cs = unit_x(x, y) * unit_y(x, y);
      Expr twice = cs * (cs + cs);
      f8(x, y) = (cc - ss) * (cc - ss) - (twice + twice);
      sin_image(x, y) = (cs * (cc - ss)) * 4.0f;
    }

    // Steps 7, 8: per-band histograms, one edge family at a time; a band
    // visits only the pixels of its family, as the others add nothing.
    const float half_pi = static_cast<float>(M_PI_2);
    const float bins_per_radian = 450.0f / static_cast<float>(M_PI);
    Expr band_height = height / 8;
    Expr band_count_f = ceil(cast<float>(height) / cast<float>(band_height));
    // A saturating conversion: a band height of 0 gives an unbounded count.
    Expr band_count =
        select(band_count_f >= 2147483520.0f, Int(32).max(), cast<int32_t>(band_count_f));
    Expr positive_cos4 = f8(x, y) > 0.0f && strong(x, y);
    Func vertical_edge("vertical_edge"), horizontal_edge("horizontal_edge");
    vertical_edge(x, y) = positive_cos4 && cc - ss > 0.0f;
    horizontal_edge(x, y) = positive_cos4 && cc < ss;
    RDom rbands(0, band_count, "rbands");
    auto edge_histogram = [&](Func bands, Func edge) {
      RDom rb(0, width, 0, band_height, bands.name() + "_pixels");
      Expr row = b * band_height + rb.y;
      rb.where(row < height);
      rb.where(edge(rb.x, row));
      Expr angle = editor::pipelines::LibmAtan2(sin_image(rb.x, row), f8(rb.x, row));
      Expr bin = clamp(cast<int32_t>(floor((angle + half_pi) * bins_per_radian)), 0, 899);
      bands(i, b) = 0;
      bands(bin, b) = bands(bin, b) + 1;
      Func total(bands.name() + "_total");
      total(i) = 0;
      total(i) = total(i) + bands(i, rbands);
      return total;
    };
    // Halide wants distinct names; the second family's bands are the same
    // size as the first's, whose size check comes first.
    Func vertical_bands = Stage("hist_bands"), horizontal_bands("horizontal_hist_bands");
    Func h1 = edge_histogram(vertical_bands, vertical_edge);
    Func h2 = edge_histogram(horizontal_bands, horizontal_edge);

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
      Expr v1 = cast<int64_t>(h1(rh)), v2 = cast<int64_t>(h2(rh));
      Expr ii = cast<int64_t>(rh.x) * cast<int64_t>(rh.x);
      stats(unit) = Tuple(stats(unit)[0] + v1, stats(unit)[1] + v1 * v1, stats(unit)[2] + ii * v1,
                          stats(unit)[3] + v2, stats(unit)[4] + v2 * v2, stats(unit)[5] + ii * v2);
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
    totals(unit) =
        Tuple(totals(unit)[0] + cast<float>(h1(rh)), totals(unit)[1] + cast<float>(h2(rh)));
    Func combined("combined");
    {
      Expr b1 = select(use(0)[0] != 0, cast<float>(h1(i)), 0.0f);
      Expr b2 = select(use(0)[1] != 0, cast<float>(h2(i)), 0.0f);
      Expr t1 = select(use(0)[0] != 0, totals(0)[0], 0.0f);
      Expr t2 = select(use(0)[1] != 0, totals(0)[1], 0.0f);
      combined(i) = b2 / max(t2, 1.0f) + (b1 / max(t1, 1.0f)) * 1.5f;
    }

    // Step 11: smoothing into zeroed bins, the ends extended by repetition.
    const std::vector<float> g = Kernel(50, 128.0f);
    Func smoothed("smoothed");
    smoothed(i) = 0.0f;
    {
      Expr acc = smoothed(i);
      for (int j = 0; j <= 100; ++j) acc = acc + combined(clamp(i + (j - 50), 0, 899)) * g[j];
      smoothed(i) = acc;
    }

    // Step 12: the bins of theta in [0, 0.3) degrees are favoured.
    Func score("score");
    score(i) = select(cast<int32_t>(cast<float>(i) * 0.4f) == 90,
                      max(smoothed(i), 1.0f / 900.0f) * 1.01f, smoothed(i));

    // Step 13: coherence of the four-fold directions, one pass per sum, each
    // row summed from column 0 on and the rows totalled from row 0 down.
    // Halide realizes a stage's producers in the order of their names, so
    // the totals are named to follow the peak's histograms and each other in
    // the order of their passes.
    RDom rx(0, width, "rx");
    RDom ry(0, height, "ry");
    // Each row's sum accumulates in a stage of its own (computed per row
    // where the schedule does not place it), so that a schedule can sum
    // several rows side by side.
    std::map<std::string, Func> row_accumulators;
    auto row_sums = [&](Func rows, Expr value, const char* total_name) {
      Func row(rows.name() + "_row");
      row(y) = 0.0f;
      row(y) = row(y) + value;
      row_accumulators[rows.name()] = row;
      rows(y) = row(y);
      Func total(total_name);
      total(unit) = 0.0f;
      total(unit) = total(unit) + rows(ry);
      return total;
    };
    Func strong_rows = Stage("sum_rows"), cos4_rows("cos4_rows"), sin4_rows("sin4_rows");
    Func strong_count = row_sums(strong_rows, select(strong(rx, y), 1.0f, 0.0f), "strong_count");
    Func cos4_sum = row_sums(cos4_rows, f8(rx, y), "sum_cos4");
    Func sin4_sum = row_sums(sin4_rows, sin_image(rx, y), "sum_sin4");

    // Step 14: the first bin of maximal score.
    Func peak("peak");
    // Only strictly greater scores move the peak; the index alone is kept and
    // its score looked up again.
    RDom rest(1, 899, "rest");
    peak(unit) = 0;
    peak(unit) = select(score(rest) > score(clamp(peak(unit), 0, 899)), rest.x, peak(unit));
    Func angle("angle");
    {
      Expr n = strong_count(0);
      Expr mean_c = cos4_sum(0) / n, mean_s = sin4_sum(0) / n;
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

    // Schedule, in stage order. On the phone's processor: the grey level a
    // task per row of the extended image, summed over the channels a vector
    // at a time (its last vector shifted inwards; the extended rows are at
    // least 9 wide). The blur: its rows zeroed by one parallel loop, then a
    // task per row that computes the vertical pass of its row into f2 and
    // adds the horizontal pass into it. A task per row for each gradient and
    // each four-fold direction image. Every image 4 lanes along x.
    Var xo("xo"), xi("xi"), yo("yo"), yi("yi"), io("io"), ii("ii");
    if (editor::pipelines::IsPhoneTarget(get_target())) {
      f0.compute_root().parallel(y).split(x, xo, xi, 4, TailStrategy::ShiftInwards).vectorize(xi);
      channel_sum.compute_at(f0, xo).vectorize(x);
      channel_sum.update().vectorize(x);
      f1.compute_root().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
      f1.update().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
      f2.compute_at(f1, y).vectorize(x, 4, TailStrategy::GuardWithIf);
      for (Func image : {f5, vertical_gradient, f8, sin_image}) {
        image.compute_root().parallel(y).vectorize(x, 4, TailStrategy::GuardWithIf);
      }
      // Histograms, one family after the other: the bands zeroed and filled a
      // task per band, then added up on the calling thread.
      for (Func bands : {vertical_bands, horizontal_bands}) {
        bands.compute_root().parallel(b);
        bands.update().parallel(b);
      }
      h1.compute_root();
      h2.compute_root();
      // The 900 bins: statistics, totals, the convolution and the peak on the
      // calling thread; the combined histogram, the zeroing of the smoothed one
      // and the score in tasks of 4 bins.
      for (Func bins : {combined, smoothed, score}) {
        bins.compute_root().split(i, io, ii, 4).parallel(io).vectorize(ii);
      }
      smoothed.update().unscheduled();
      stats.compute_root();
      use.compute_root();
      totals.compute_root();
      // Coherence: for each sum, the rows in tasks of 4, then totalled.
      for (Func rows : {strong_rows, cos4_rows, sin4_rows}) {
        rows.compute_root().split(y, yo, yi, 4, TailStrategy::GuardWithIf).parallel(yo);
      }
      for (Func sum : {strong_count, cos4_sum, sin4_sum}) sum.compute_root();
      peak.compute_root();
      angle.compute_root();
      return;
    }
    // Elsewhere: the grey level in parallel strips of 8 rows, 32 lanes along
    // x, its three channels of a picture unrolled. The blur (zeroed rows,
    // then the passes), the gradients and the two unit directions of a strip
    // of 16 rows are computed once, into rows of that strip's task (the unit
    // directions together, vector by vector), for the four-fold direction
    // images, the edge families and the strength, which one loop over the
    // strips fills together, 8 lanes at a time. The histogram bands are
    // zeroed on the calling thread and filled a task per band; the 900 bins
    // on the calling thread; and the three row sums in one loop of 8-row
    // strips, the rows of a strip summed side by side, each from column 0 on.
    // Every value is the same whatever the lanes or strips, and only f0 and
    // the images that later passes read are whole images.
    auto strips = [&](Halide::Stage s, Var v) -> Halide::Stage {
      return s.split(v, yo, yi, 8, TailStrategy::GuardWithIf).parallel(yo);
    };
    strips(f0.compute_root(), y).split(x, xo, xi, 32, TailStrategy::ShiftInwards).vectorize(xi);
    channel_sum.compute_at(f0, xo).vectorize(x);
    channel_sum.update().vectorize(x);
    channel_sum.update().specialize(depth == 3).unroll(rc);
    f1.compute_at(f8, yo).vectorize(x, 8, TailStrategy::GuardWithIf);
    f1.update().vectorize(x, 8, TailStrategy::GuardWithIf);
    f2.compute_at(f1, y).vectorize(x, 8, TailStrategy::GuardWithIf);
    // Stages computed together in one loop may not read each other, so the
    // edge families recompute the strength and cos 4 theta they test.
    strong.clone_in({vertical_edge, horizontal_edge, unit_x, unit_y});
    f8.clone_in({vertical_edge, horizontal_edge});
    for (Func image : {f8, sin_image, vertical_edge, horizontal_edge, strong}) {
      image.compute_root()
          .split(y, yo, yi, 16, TailStrategy::GuardWithIf)
          .parallel(yo)
          .split(x, xo, xi, 8, TailStrategy::GuardWithIf)
          .vectorize(xi);
    }
    for (Func image : {sin_image, vertical_edge, horizontal_edge, strong}) {
      image.compute_with(f8, xo);
    }
    for (Func strip : {f5, vertical_gradient}) {
      strip.compute_at(f8, yo).vectorize(x, 8, TailStrategy::GuardWithIf);
    }
    for (Func unit : {unit_x, unit_y}) {
      unit.compute_at(f8, yo).split(x, xo, xi, 8, TailStrategy::GuardWithIf).vectorize(xi);
    }
    unit_y.compute_with(unit_x, xo);
    for (Func bands : {vertical_bands, horizontal_bands}) {
      bands.compute_root();
      bands.update().parallel(b);
    }
    h1.compute_root();
    h2.compute_root();
    for (Func bins : {combined, smoothed, score}) bins.compute_root().vectorize(i, 8);
    smoothed.update().vectorize(i, 8);
    stats.compute_root();
    use.compute_root();
    totals.compute_root();
    for (Func rows : {strong_rows, cos4_rows, sin4_rows}) {
      rows.compute_root().split(y, yo, yi, 8, TailStrategy::GuardWithIf).parallel(yo);
      Func row = row_accumulators[rows.name()];
      row.compute_at(rows, yo).vectorize(y, 8, TailStrategy::GuardWithIf);
      row.update().reorder(y, rx).vectorize(y, 8, TailStrategy::GuardWithIf);
    }
    cos4_rows.compute_with(strong_rows, yo);
    sin4_rows.compute_with(strong_rows, yo);
    for (Func sum : {strong_count, cos4_sum, sin4_sum}) sum.compute_root();
    peak.compute_root();
    angle.compute_root();
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(AutoRotateNoResampling, auto_rotate_no_resampling)
