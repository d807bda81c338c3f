// 256-bin int32 histograms of 8-bit images, counted after every bin has been
// cleared:
//   image_histogram: each of channels 0-2 of input(0 .. width-1, 0 .. height-1);
//   single_channel_image_histogram: a one-channel image over the same window;
//   skin_tone_histogram: within a rectangle of a YCbCr image, the luma (bin
//     set 0) and the chroma (bin set 1) of the pixels that pass a skin test.
// All three count serially on the calling thread straight into the caller's
// bins: no parallel loop and no scratch buffer.
#include "Halide.h"
#include "editor/pipelines/libm_gen.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

class ImageHistogram : public Generator<ImageHistogram> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<int32_t> width{"width"};
  Input<int32_t> height{"height"};
  Output<Buffer<int32_t>> hist{"hist", 2};

  void generate() {
    Var v("v"), c("c");
    RDom r(0, max(width, 0), 0, max(height, 0), "r");
    hist(v, c) = 0;
    hist(cast<int32_t>(input(r.x, r.y, c)), c) += 1;
    hist.bound(v, 0, 256).bound(c, 0, 3);
    if (editor::pipelines::IsPhoneTarget(get_target())) {
      // Channel by channel, row by row.
      hist.update().reorder(r.x, r.y, c);
    } else {
      // The three channels of a pixel one after another: neighbouring pixels
      // of one value then add to their bin three increments apart, so the
      // processor need not wait for one increment before starting the next.
      hist.update().reorder(c, r.x, r.y).unroll(c);
    }
  }
};

class SingleChannelImageHistogram : public Generator<SingleChannelImageHistogram> {
 public:
  Input<Buffer<uint8_t>> input{"input", 2};
  Input<int32_t> width{"width"};
  Input<int32_t> height{"height"};
  Output<Buffer<int32_t>> hist{"hist", 1};

  void generate() {
    Var v("v");
    RDom r(0, max(width, 0), 0, max(height, 0), "r");
    hist(v) = 0;
    hist(cast<int32_t>(input(r.x, r.y))) += 1;
    hist.bound(v, 0, 256);
  }
};

// The skin rectangle is min_x ... min_x + width - 1 by min_y ... min_y +
// height - 1 clipped to the image (extents taken from 0); a rectangle that
// lies outside the image or is empty counts nothing.
class SkinToneHistogram : public Generator<SkinToneHistogram> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<int32_t> min_x{"min_x"};
  Input<int32_t> min_y{"min_y"};
  Input<int32_t> width{"width"};
  Input<int32_t> height{"height"};
  Output<Buffer<int32_t>> hist{"hist", 2};

  void generate() {
    Var v("v"), c("c");
    auto clip = [](Expr start, Expr length, Expr extent) {
      Expr lo = clamp(cast<int64_t>(start), 0, cast<int64_t>(extent));
      Expr hi = clamp(cast<int64_t>(start) + cast<int64_t>(length), 0, cast<int64_t>(extent));
      return std::make_pair(cast<int32_t>(lo), cast<int32_t>(max(hi, lo)));
    };
    auto [xa, xb] = clip(min_x, width, input.dim(0).extent());
    auto [ya, yb] = clip(min_y, height, input.dim(1).extent());

    RDom r(xa, xb - xa, ya, yb - ya, "r");
    Expr luma = input(r.x, r.y, 0);
    Expr cb = cast<float>(input(r.x, r.y, 1)) - 127.5f;
    Expr cr = cast<float>(input(r.x, r.y, 2)) - 127.5f;
    Expr angle = editor::pipelines::LibmAtan2(cr, cb);
    Expr hue = select(angle < 0.0f, angle + 2.0f * static_cast<float>(M_PI), angle);
    Expr chroma = sqrt(cr * cr + cb * cb);
    Expr skin =
        luma >= 39 && luma <= 178 && hue > 1.5f && hue < 2.5f && chroma > 1.275f && chroma < 76.5f;
    r.where(skin);

    hist(v, c) = 0;
    hist(cast<int32_t>(luma), 0) += 1;
    hist(clamp(cast<int32_t>(min(2.0f * chroma, 255.0f)), 0, 255), 1) += 1;
    hist.bound(v, 0, 256).bound(c, 0, 2);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(ImageHistogram, image_histogram)
HALIDE_REGISTER_GENERATOR(SingleChannelImageHistogram, single_channel_image_histogram)
HALIDE_REGISTER_GENERATOR(SkinToneHistogram, skin_tone_histogram)
