// The image pipelines against OpenCV on a 12-megapixel photo-like picture
// (4000 x 3000), on 1 and on 8 threads. Each thread count runs in a fresh
// process of its own (this program started again with --threads=N), which
// sets the pipeline runtime's and OpenCV's thread counts before either has
// started a worker, so a count of 1 stays serial. Within a process every
// round times each row's pipeline and its OpenCV counterpart one after the
// other, which one first alternating from round to round, and each timed call
// starts from caches that hold none of either side's images (a larger buffer
// is read just before it), so neither side reads what the other has just
// brought into the cache; the table gives the best round of each, wall and CPU time, and the ratio
// ours / OpenCV (above 1: ours is slower). Every result is checked first:
// exactly against OpenCV or the digest that every build's result has, or
// within one of OpenCV.
//
//   build/bench/pipelines/opencv_comparison_bench [--rounds=N] [--only=TEXT]
//
// --only keeps the rows whose name contains TEXT.
//
// OpenCV is a reference here only; no deliverable links it.
#include <HalideRuntime.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "editor/pipelines/affine.h"
#include "editor/pipelines/auto_rotate_no_resampling.h"
#include "editor/pipelines/box_filter_grayscale.h"
#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"
#include "editor/pipelines/grayscale_filter.h"
#include "editor/pipelines/histograms.h"
#include "editor/pipelines/resize_image_bilinear.h"
#include "editor/pipelines/testing/test_images.h"

namespace {

using editor::pipelines::testing::MakeBuffer;
using editor::pipelines::testing::OwnedBuffer;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr size_t kPlane = static_cast<size_t>(kWidth) * kHeight;

double Now(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timing {
  double wall = 1e30, cpu = 0;
};

// Reads a buffer far larger than the last-level cache (32 MiB per core
// complex on the machines this runs on) so that the cache holds none of the
// images afterwards; the lines it leaves are clean, so a timed call that
// follows writes nothing back for them.
void EvictCaches() {
  constexpr size_t kBytes = size_t{128} << 20;
  static const std::vector<uint8_t> buffer(kBytes, 1);
  uint64_t sum = 0;
  for (size_t i = 0; i < kBytes; i += 64) sum += buffer[i];
  asm volatile("" : : "r"(sum));
}

// Keeps the run with the shortest wall time; returns this run's.
double Time(const std::function<void()>& call, Timing* best) {
  const double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
  call();
  const double wall_spent = Now(CLOCK_MONOTONIC) - wall;
  const double cpu_spent = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  if (wall_spent < best->wall) *best = {wall_spent, cpu_spent};
  return wall_spent;
}

// One row of the table: our call, OpenCV's, and the check of our result
// (an empty string when it holds, else what differs).
struct Row {
  std::string name;
  std::function<void()> ours, opencv;
  std::function<std::string()> check;
  size_t bytes_written;
};

void Require(int code, const char* what) {
  if (code != 0) {
    fprintf(stderr, "%s failed: %d\n", what, code);
    exit(1);
  }
}

// A planar 3-channel picture: three photo-like planes.
OwnedBuffer PlanarPicture() {
  OwnedBuffer picture = MakeBuffer({kWidth, kHeight, 3}, 1);
  for (int c = 0; c < 3; ++c) {
    const std::vector<uint8_t> plane =
        editor::pipelines::testing::PhotoLikePicture(kWidth, kHeight, 1 + c);
    std::copy(plane.begin(), plane.end(), picture.bytes.begin() + c * kPlane);
  }
  return picture;
}

cv::Mat PlaneMat(OwnedBuffer& image, int c) {
  const buffer_t& b = image.buffer;
  return cv::Mat(b.extent[1], b.extent[0], CV_8UC1, b.host + static_cast<size_t>(c) * b.stride[2],
                 static_cast<size_t>(b.stride[1]));
}

std::string Compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference,
                    int tolerance, const char* against) {
  if (ours.size() != reference.size()) return std::string("size differs from ") + against;
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(ours[i] - reference[i]));
  if (worst <= tolerance) return "";
  return "differs from " + std::string(against) + " by up to " + std::to_string(worst);
}

// The result's bytes against the digest pinned for them (every build and
// schedule gives the same bytes).
std::string CheckDigest(const std::vector<uint8_t>& bytes, uint64_t expected) {
  const uint64_t digest = editor::pipelines::testing::AddToDigest(
      editor::pipelines::testing::kDigestStart, bytes.data(), bytes.size());
  if (digest == expected) return "";
  char text[64];
  snprintf(text, sizeof(text), "digest %016llx differs", static_cast<unsigned long long>(digest));
  return text;
}

std::vector<uint8_t> Bytes(const cv::Mat& m) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < m.rows; ++y)
    bytes.insert(bytes.end(), m.ptr(y), m.ptr(y) + m.cols * m.elemSize());
  return bytes;
}

struct Fixture {
  OwnedBuffer planar = PlanarPicture();
  OwnedBuffer interleaved = MakeBuffer({kWidth, kHeight, 3, 1}, 1, {}, {3, 3 * kWidth, 1, 0});
  OwnedBuffer grey = MakeBuffer({kWidth, kHeight}, 1);
  cv::Mat interleaved_mat;
  cv::Mat planes[3];

  Fixture() {
    for (size_t i = 0; i < kPlane; ++i) {
      for (int c = 0; c < 3; ++c) interleaved.bytes[3 * i + c] = planar.bytes[c * kPlane + i];
    }
    interleaved.buffer.extent[3] = 1;
    interleaved.buffer.stride[3] = static_cast<int>(3 * kPlane);
    std::copy(planar.bytes.begin(), planar.bytes.begin() + kPlane, grey.bytes.begin());
    interleaved_mat = cv::Mat(kHeight, kWidth, CV_8UC3, interleaved.bytes.data());
    for (int c = 0; c < 3; ++c) planes[c] = PlaneMat(planar, c);
  }
};

// The tilt in degrees from the edge directions of three planes, by the
// steps of auto_rotate_no_resampling in OpenCV's functions: grey level,
// 7-tap Gaussian blur, Sobel gradients, four-fold direction of the strong
// ones, 900-bin histogram, smoothed, peak.
float OpenCvTilt(const std::vector<cv::Mat>& planes) {
  cv::Mat grey;
  planes[0].convertTo(grey, CV_32F);
  cv::accumulate(planes[1], grey);
  cv::accumulate(planes[2], grey);
  grey *= 1.0 / (3.0 * 255.0);
  cv::Mat blurred, gx, gy, strength, direction;
  cv::GaussianBlur(grey, blurred, cv::Size(7, 7), 1.0, 1.0, cv::BORDER_REPLICATE);
  cv::Sobel(blurred, gx, CV_32F, 1, 0, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
  cv::Sobel(blurred, gy, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
  cv::magnitude(gx, gy, strength);
  cv::phase(gx, gy, direction);
  // Four-fold direction, counted over the edges stronger than 0.2.
  direction *= 4.0;
  cv::Mat strong = strength > 0.2f;
  const int channels[] = {0};
  const int bins[] = {900};
  const float range[] = {0.0f, static_cast<float>(8 * CV_PI)};
  const float* ranges[] = {range};
  cv::Mat histogram;
  cv::calcHist(&direction, 1, channels, strong, histogram, 1, bins, ranges);
  // Incoherent directions (a short mean of the unit four-fold directions)
  // give 0.
  cv::Mat cos4, sin4;
  cv::polarToCart(cv::Mat(), direction, cos4, sin4);
  const double mean_cos = cv::mean(cos4, strong)[0], mean_sin = cv::mean(sin4, strong)[0];
  if (mean_cos * mean_cos + mean_sin * mean_sin <= 0.17 * 0.17) return 0.0f;
  cv::Mat smoothed;
  cv::GaussianBlur(histogram, smoothed, cv::Size(1, 101), 8.0, 8.0, cv::BORDER_REPLICATE);
  cv::Point peak;
  cv::minMaxLoc(smoothed, nullptr, nullptr, nullptr, &peak);
  return (static_cast<float>(peak.y) * -0.4f + 90.0f) * 0.25f;
}

std::vector<Row> Rows(Fixture& f) {
  std::vector<Row> rows;

  // Bilinear resize, planar to planar; OpenCV resizes each plane.
  for (int width : {3840, 800}) {
    const int height = width * 3 / 4;
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({width, height, 3}, 1));
    auto cv_out = std::make_shared<std::vector<cv::Mat>>(3);
    rows.push_back({"resize_image_bilinear to " + std::to_string(width) + " x " +
                        std::to_string(height) + " vs cv::resize INTER_LINEAR",
                    [&f, out, width, height] {
                      Require(resize_image_bilinear(f.planar.get(), kWidth, kHeight, 3, width,
                                                    height, 3, out->get()),
                              "resize");
                    },
                    [&f, cv_out, width, height] {
                      for (int c = 0; c < 3; ++c) {
                        cv::resize(f.planes[c], (*cv_out)[c], cv::Size(width, height), 0, 0,
                                   cv::INTER_LINEAR);
                      }
                    },
                    [out, width] {
                      return CheckDigest(out->bytes, width == 3840 ? 0x5170336ff002daadull
                                                                   : 0x3405c6ad4ee70a0dull);
                    },
                    out->bytes.size()});
  }

  // Interleaved RGB into three planes. OpenCV splits into the planes of our
  // own output: both sides write the same memory, so neither gains from where
  // its destination happens to lie (on this machine that alone moves a
  // streamed copy by a third from one process to the next). The check runs
  // each side once more and compares the two results.
  {
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({kWidth, kHeight, 3, 1}, 1));
    auto cv_out = std::make_shared<std::vector<cv::Mat>>();
    for (int c = 0; c < 3; ++c) cv_out->push_back(PlaneMat(*out, c));
    auto ours = [&f, out] {
      Require(copy_image_uint8_filter(f.interleaved.get(), out->get()), "copy");
    };
    auto opencv = [&f, cv_out] { cv::split(f.interleaved_mat, cv_out->data()); };
    rows.push_back({"copy, RGB interleaved to planar vs cv::split", ours, opencv,
                    [out, ours, opencv] {
                      ours();
                      const std::vector<uint8_t> result = out->bytes;
                      std::fill(out->bytes.begin(), out->bytes.end(), 0);
                      opencv();
                      return Compare(result, out->bytes, 0, "OpenCV");
                    },
                    out->bytes.size()});
  }

  // Box blur of the grey plane, window 5, edges repeated.
  {
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({kWidth, kHeight}, 1));
    auto cv_out = std::make_shared<cv::Mat>();
    rows.push_back(
        {"box blur, window 5, vs cv::blur",
         [&f, out] { Require(box_filter_grayscale(f.grey.get(), 5, out->get()), "blur"); },
         [&f, cv_out] {
           cv::blur(f.planes[0], *cv_out, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
         },
         [out] { return CheckDigest(out->bytes, 0xbbe007c8b6a621bbull); }, out->bytes.size()});
  }

  // A quarter turn clockwise of the planar picture; OpenCV turns each plane.
  {
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({kHeight, kWidth, 3}, 1));
    auto cv_out = std::make_shared<std::vector<cv::Mat>>(3);
    rows.push_back({"crop_and_rotate by 90 degrees vs cv::rotate",
                    [&f, out] {
                      Require(crop_and_rotate_uint8_planar(f.planar.get(), kWidth, kHeight, 0, 0,
                                                           90.0f, out->get()),
                              "rotate");
                    },
                    [&f, cv_out] {
                      for (int c = 0; c < 3; ++c) {
                        cv::rotate(f.planes[c], (*cv_out)[c], cv::ROTATE_90_CLOCKWISE);
                      }
                    },
                    [out, cv_out] {
                      std::vector<uint8_t> reference;
                      for (const cv::Mat& m : *cv_out) {
                        std::vector<uint8_t> plane = Bytes(m);
                        reference.insert(reference.end(), plane.begin(), plane.end());
                      }
                      return Compare(out->bytes, reference, 0, "OpenCV");
                    },
                    out->bytes.size()});
  }

  // Straightening by 3 degrees about the picture's centre: the inverse matrix
  // N maps output pixel centres to input positions. OpenCV warps each plane
  // through the same mapping (its matrix moved to pixel corners), edges
  // repeated; it rounds positions to 1/32 pixel where ours truncates, so ours
  // is checked against the warp's own formula.
  {
    const float angle = 3.0f * static_cast<float>(CV_PI) / 180.0f;
    const float cos_a = cosf(angle), sin_a = sinf(angle);
    const float cx = 0.5f * kWidth, cy = 0.5f * kHeight;
    const float n[6] = {cos_a, -sin_a, cx - cos_a * cx + sin_a * cy,
                        sin_a, cos_a,  cy - sin_a * cx - cos_a * cy};
    auto matrix = std::make_shared<OwnedBuffer>(MakeBuffer({3, 2}, 4));
    memcpy(matrix->bytes.data(), n, sizeof(n));
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({kWidth, kHeight, 3}, 1));
    auto cv_out = std::make_shared<std::vector<cv::Mat>>(3);
    const cv::Mat cv_matrix =
        (cv::Mat_<double>(2, 3) << n[0], n[1], n[2] + 0.5 * (n[0] + n[1]) - 0.5, n[3], n[4],
         n[5] + 0.5 * (n[3] + n[4]) - 0.5);
    rows.push_back(
        {"affine straighten by 3 degrees vs cv::warpAffine INTER_LINEAR",
         [&f, matrix, out] {
           Require(affine(f.planar.get(), matrix->get(), out->get()), "affine");
         },
         [&f, cv_out, cv_matrix] {
           for (int c = 0; c < 3; ++c) {
             cv::warpAffine(f.planes[c], (*cv_out)[c], cv_matrix, cv::Size(kWidth, kHeight),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
           }
         },
         [&f, out, n] {
           // The warp's formula: positions in 1/32 pixel, truncated and
           // clamped, weights adding up to 1024, the sum truncated.
           const float a1 = n[0] * 32.0f, a2 = n[1] * 32.0f;
           const float a3 = ((n[2] + (n[1] + n[0]) * 0.5f) + -0.5f) * 32.0f;
           const float b1 = n[3] * 32.0f, b2 = n[4] * 32.0f;
           const float b3 = ((n[5] + (n[4] + n[3]) * 0.5f) + -0.5f) * 32.0f;
           std::vector<uint8_t> reference(3 * kPlane);
           const uint8_t* p = f.planar.bytes.data();
           for (int y = 0; y < kHeight; ++y) {
             for (int x = 0; x < kWidth; ++x) {
               const float fx = static_cast<float>(x), fy = static_cast<float>(y);
               const int sx = std::min(std::max(static_cast<int>(a3 + (a2 * fy + a1 * fx)), 0),
                                       32 * kWidth - 33);
               const int sy = std::min(std::max(static_cast<int>(b3 + (b2 * fy + b1 * fx)), 0),
                                       32 * kHeight - 33);
               const int ix = sx >> 5, wx = sx & 31, iy = sy >> 5, wy = sy & 31;
               for (int c = 0; c < 3; ++c) {
                 const uint8_t* q = p + c * kPlane + static_cast<size_t>(iy) * kWidth + ix;
                 const int s = q[0] * (32 - wx) * (32 - wy) + q[1] * wx * (32 - wy) +
                               q[kWidth] * (32 - wx) * wy + q[kWidth + 1] * wx * wy;
                 reference[c * kPlane + static_cast<size_t>(y) * kWidth + x] =
                     static_cast<uint8_t>(std::min(s >> 10, 255));
               }
             }
           }
           return Compare(out->bytes, reference, 0, "its formula");
         },
         out->bytes.size()});
  }

  // The automatic straightening estimate: the picture brought down to the
  // 800 x 600 analysis image, then the tilt from its edge directions (grey
  // level, 7-tap Gaussian blur, Sobel gradients, four-fold direction of the
  // strong ones, 900-bin histogram, smoothed, peak). OpenCV takes the same
  // steps with its own functions; its shrink and its tilt differ from ours,
  // so both of our results are checked against their digests.
  {
    constexpr int kLowWidth = 800, kLowHeight = 600;
    auto low = std::make_shared<OwnedBuffer>(MakeBuffer({kLowWidth, kLowHeight, 3}, 1));
    auto tilt = std::make_shared<OwnedBuffer>(MakeBuffer({1, 1}, 4));
    auto cv_low = std::make_shared<std::vector<cv::Mat>>(3);
    auto cv_tilt = std::make_shared<float>(0.0f);
    rows.push_back(
        {"the auto-rotate chain (resize to 800 x 600, tilt estimate) vs the same steps in OpenCV",
         [&f, low, tilt] {
           Require(resize_image_bilinear(f.planar.get(), kWidth, kHeight, 3, kLowWidth, kLowHeight,
                                         3, low->get()),
                   "low-resolution resize");
           Require(auto_rotate_no_resampling(low->get(), tilt->get()), "tilt");
         },
         [&f, cv_low, cv_tilt] {
           for (int c = 0; c < 3; ++c) {
             cv::resize(f.planes[c], (*cv_low)[c], cv::Size(kLowWidth, kLowHeight), 0, 0,
                        cv::INTER_LINEAR);
           }
           *cv_tilt = OpenCvTilt(*cv_low);
         },
         [low, tilt] {
           std::string check = CheckDigest(low->bytes, 0x3405c6ad4ee70a0dull);
           return check.empty() ? CheckDigest(tilt->bytes, 0x4d25767f9dce13f5ull) : check;
         },
         low->bytes.size()});
  }

  // The tilt estimate alone, on the 800 x 600 picture of the previous row.
  {
    constexpr int kLowWidth = 800, kLowHeight = 600;
    auto low = std::make_shared<OwnedBuffer>(MakeBuffer({kLowWidth, kLowHeight, 3}, 1));
    Require(resize_image_bilinear(f.planar.get(), kWidth, kHeight, 3, kLowWidth, kLowHeight, 3,
                                  low->get()),
            "low-resolution resize");
    auto cv_low = std::make_shared<std::vector<cv::Mat>>();
    for (int c = 0; c < 3; ++c) cv_low->push_back(PlaneMat(*low, c));
    auto tilt = std::make_shared<OwnedBuffer>(MakeBuffer({1, 1}, 4));
    auto cv_tilt = std::make_shared<float>(0.0f);
    rows.push_back(
        {"auto_rotate_no_resampling on 800 x 600 vs the same steps in OpenCV",
         [low, tilt] { Require(auto_rotate_no_resampling(low->get(), tilt->get()), "tilt"); },
         [cv_low, cv_tilt] { *cv_tilt = OpenCvTilt(*cv_low); },
         [tilt] { return CheckDigest(tilt->bytes, 0x4d25767f9dce13f5ull); }, low->bytes.size()});
  }

  // The tilt estimate on the whole 12-megapixel picture.
  {
    auto tilt = std::make_shared<OwnedBuffer>(MakeBuffer({1, 1}, 4));
    auto cv_planes = std::make_shared<std::vector<cv::Mat>>(f.planes, f.planes + 3);
    auto cv_tilt = std::make_shared<float>(0.0f);
    rows.push_back(
        {"auto_rotate_no_resampling on 4000 x 3000 vs the same steps in OpenCV",
         [&f, tilt] { Require(auto_rotate_no_resampling(f.planar.get(), tilt->get()), "tilt"); },
         [cv_planes, cv_tilt] { *cv_tilt = OpenCvTilt(*cv_planes); },
         [tilt] { return CheckDigest(tilt->bytes, 0x097d0246a718d530ull); }, tilt->bytes.size()});
  }

  // The 256-bin histograms of the three planes, counted serially on the
  // calling thread; OpenCV counts each plane.
  {
    auto hist = std::make_shared<OwnedBuffer>(MakeBuffer({256, 3}, 4));
    auto cv_hist = std::make_shared<std::vector<cv::Mat>>(3);
    rows.push_back(
        {"image_histogram of three channels vs cv::calcHist",
         [&f, hist] {
           Require(image_histogram(f.planar.get(), kWidth, kHeight, hist->get()), "histogram");
         },
         [&f, cv_hist] {
           const int channels[] = {0};
           const int bins[] = {256};
           const float range[] = {0.0f, 256.0f};
           const float* ranges[] = {range};
           for (int c = 0; c < 3; ++c) {
             cv::calcHist(&f.planes[c], 1, channels, cv::Mat(), (*cv_hist)[c], 1, bins, ranges);
           }
         },
         [hist, cv_hist] {
           // OpenCV's float counts as our int32 bins, channel after channel.
           std::vector<uint8_t> reference(hist->bytes.size());
           for (int c = 0; c < 3; ++c) {
             for (int v = 0; v < 256; ++v) {
               const int32_t count = static_cast<int32_t>((*cv_hist)[c].at<float>(v));
               memcpy(&reference[4 * (256 * c + v)], &count, 4);
             }
           }
           return Compare(hist->bytes, reference, 0, "OpenCV");
         },
         hist->bytes.size()});
  }

  // Full-range YCbCr: ours planar, OpenCV interleaved (its only layout), into
  // Y, Cr, Cb.
  {
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({kWidth, kHeight, 3}, 1));
    auto cv_out = std::make_shared<cv::Mat>();
    rows.push_back({"rgb_to_ycbcr vs cvtColor",
                    [&f, out] { Require(rgb_to_ycbcr(f.planar.get(), out->get()), "ycbcr"); },
                    [&f, cv_out] { cv::cvtColor(f.interleaved_mat, *cv_out, cv::COLOR_RGB2YCrCb); },
                    [out, cv_out] {
                      std::vector<uint8_t> reference(3 * kPlane);
                      for (size_t i = 0; i < kPlane; ++i) {
                        const uint8_t* p = cv_out->data + 3 * i;
                        reference[i] = p[0];
                        reference[kPlane + i] = p[2];
                        reference[2 * kPlane + i] = p[1];
                      }
                      return Compare(out->bytes, reference, 1, "OpenCV");
                    },
                    out->bytes.size()});
  }

  // Grey: ours with its own weights (0.2126, 0.7152, 0.0722), checked
  // against that formula; cvtColor's weights differ, so only its time counts.
  {
    auto out = std::make_shared<OwnedBuffer>(MakeBuffer({kWidth, kHeight}, 1));
    auto cv_out = std::make_shared<cv::Mat>();
    rows.push_back({"grey filter vs cvtColor",
                    [&f, out] { Require(grayscale_filter(f.planar.get(), out->get()), "grey"); },
                    [&f, cv_out] { cv::cvtColor(f.interleaved_mat, *cv_out, cv::COLOR_RGB2GRAY); },
                    [&f, out] {
                      std::vector<uint8_t> reference(kPlane);
                      const uint8_t* p = f.planar.bytes.data();
                      for (size_t i = 0; i < kPlane; ++i) {
                        uint32_t sum = 13936u * p[i] + 46868u * p[kPlane + i] +
                                       4731u * p[2 * kPlane + i] + 32768u;
                        reference[i] = static_cast<uint8_t>(sum / 65535u);
                      }
                      return Compare(out->bytes, reference, 0, "its formula");
                    },
                    out->bytes.size()});
  }
  return rows;
}

// Measures every row on |threads| threads and prints one line per row:
// name, then wall and CPU seconds of ours and of OpenCV, the memcpy floor, the
// median over the rounds of ours / OpenCV within a round and the check. The
// two calls of a round run one right after the other, so the paired ratio
// holds still when this machine's memory speed drifts from round to round
// (which moves the best rounds of a memory-bound row by a tenth either way).
int RunOneCount(int threads, int rounds, const std::string& only) {
  halide_set_num_threads(threads);
  cv::setNumThreads(threads);
  Fixture fixture;
  std::vector<Row> rows = Rows(fixture);
  rows.erase(
      std::remove_if(rows.begin(), rows.end(),
                     [&only](const Row& row) { return row.name.find(only) == std::string::npos; }),
      rows.end());
  std::vector<Timing> ours(rows.size()), opencv(rows.size());
  std::vector<std::vector<double>> paired(rows.size());
  for (Row& row : rows) {  // warm both up
    row.ours();
    row.opencv();
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < rows.size(); ++i) {
      double spent[2] = {0, 0};  // ours, OpenCV
      for (int turn = 0; turn < 2; ++turn) {
        const bool ours_now = (turn == 0) == (round % 2 == 0);
        EvictCaches();
        spent[ours_now ? 0 : 1] =
            Time(ours_now ? rows[i].ours : rows[i].opencv, ours_now ? &ours[i] : &opencv[i]);
      }
      paired[i].push_back(spent[0] / spent[1]);
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string check = rows[i].check();
    std::vector<double>& ratios = paired[i];
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    printf("%s\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.4f\t%s\n", rows[i].name.c_str(), ours[i].wall,
           ours[i].cpu, opencv[i].wall, opencv[i].cpu,
           editor::pipelines::testing::MemcpySeconds(rows[i].bytes_written),
           ratios[ratios.size() / 2], check.empty() ? "ok" : check.c_str());
  }
  return 0;
}

struct Result {
  double ours_wall, ours_cpu, cv_wall, cv_cpu, memcpy, paired;
  std::string check;
};

// Runs this program once per thread count and prints the table.
int RunAll(const char* self, int rounds, const std::string& only) {
  const int counts[] = {1, 8};
  std::vector<std::string> names;
  std::map<std::string, std::map<int, Result>> results;
  for (int threads : counts) {
    const std::string command = std::string(self) + " --threads=" + std::to_string(threads) +
                                " --rounds=" + std::to_string(rounds) + " '--only=" + only + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 1;
    char line[1024];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
      char name[512], check[512];
      Result r;
      if (sscanf(line, "%511[^\t]\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%511[^\n]", name, &r.ours_wall,
                 &r.ours_cpu, &r.cv_wall, &r.cv_cpu, &r.memcpy, &r.paired, check) != 8) {
        continue;
      }
      r.check = check;
      if (results.count(name) == 0) names.push_back(name);
      results[name][threads] = r;
    }
    if (pclose(pipe) != 0) {
      fprintf(stderr, "the run on %d threads failed\n", threads);
      return 1;
    }
  }
  printf(
      "%d x %d, best of %d rounds; ms as wall / CPU; ratio = ours / OpenCV (wall), best round "
      "against best round (in brackets the median of the rounds' own ratios)\n",
      kWidth, kHeight, rounds);
  printf(
      "| work | 1 thread: ours | OpenCV | ratio | 8 threads: ours | OpenCV | ratio | ours 8 vs 1 | "
      "memcpy | check |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& name : names) {
    const Result& one = results[name][1];
    const Result& eight = results[name][8];
    printf(
        "| %s | %.2f / %.2f | %.2f / %.2f | %.2f (%.2f) | %.2f / %.2f | %.2f / %.2f | %.2f (%.2f) "
        "| "
        "%.2fx | %.2f | %s |\n",
        name.c_str(), one.ours_wall * 1e3, one.ours_cpu * 1e3, one.cv_wall * 1e3, one.cv_cpu * 1e3,
        one.ours_wall / one.cv_wall, one.paired, eight.ours_wall * 1e3, eight.ours_cpu * 1e3,
        eight.cv_wall * 1e3, eight.cv_cpu * 1e3, eight.ours_wall / eight.cv_wall, eight.paired,
        one.ours_wall / eight.ours_wall, one.memcpy * 1e3,
        one.check == "ok" && eight.check == "ok" ? "ok" : (one.check + "; " + eight.check).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0, rounds = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--threads=", 10) == 0) threads = atoi(argv[i] + 10);
    if (strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, atoi(argv[i] + 9));
    if (strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
  }
  if (threads > 0) return RunOneCount(threads, rounds, only);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  return RunAll(self, rounds, only);
}
