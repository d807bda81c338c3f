// The colour face detector's process on a VGA frame, a 1080p frame and a
// 12-megapixel photo halved to 2000 x 1500 (the size a picture reaches the
// detector at), each textured with noise and holding faces at a few sizes,
// with the stock face model of the test records (pre and main channels,
// faces from 24 pixels up, scale step 1.25). Each run reports the process's
// peak resident memory: the scan image and its two integral images grow
// with the area scanned at once (about 32 bytes per scan pixel for the
// integral pair).
//
// The integral-image build of a 1080p scan image is measured against a
// plain two-loop sum written here (each entry from the entry above plus the
// running row sum, per channel, with indexing by row and column), reported
// as "ratio", its time over the plain loop's.
//
// "repeat_allocs" counts the heap blocks one more process of the same
// picture takes: the detector keeps its scan, integral and reduction images
// between calls, so only the detections it returns are built anew.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_precision_detector.h"
#include "vision/vision_libraries.h"

namespace {

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double medianSeconds(const std::function<void()>& runA) {
  std::vector<double> runs;
  for (int32 i = 0; i < 7; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// Noise around grey 90 with faces of 24, 48 and 96 pixels spread over it.
eim_SegmLCByteImage picture(int32 widthA, int32 heightA) {
  std::vector<vcf_TestFace> faces;
  for (int32 size : {24, 48, 96}) {
    for (int32 x = size; x + 2 * size < widthA; x += widthA / 3) {
      faces.push_back({x, std::min(heightA - size - 1, size + x % (heightA / 2)), size});
    }
  }
  std::mt19937 random(3);
  return vcf_testImage(widthA, heightA, [&](int xA, int yA, uint8& y, uint8& u, uint8& v) {
    y = static_cast<uint8>(70 + random() % 40);
    u = 128;
    v = 128;
    for (const vcf_TestFace& face : faces) {
      const int32 third = face.size / 3;
      if (xA >= face.x + third && xA < face.x + 2 * third && yA >= face.y + third &&
          yA < face.y + 2 * third) {
        y = 220;
      }
    }
  });
}

void BM_Process(benchmark::State& state) {
  vision_initAllLibraries();
  const eim_SegmLCByteImage image =
      picture(static_cast<int32>(state.range(0)), static_cast<int32>(state.range(1)));
  vcf_PrecisionDetector detector;
  vcf_readAscii(vcf_precisionDetectorRecord(vcf_faceDetector()), detector);
  vde_DetInfoArr out;
  detector.process(image, ets_IntRect(), out);
  for (auto _ : state) {
    detector.process(image, ets_IntRect(), out);
    benchmark::DoNotOptimize(out.size());
  }
  state.counters["detections"] = out.size();
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["repeat_allocs"] = static_cast<double>(
      bench_allocationsOf([&] { detector.process(image, ets_IntRect(), out); }));
}
BENCHMARK(BM_Process)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({2000, 1500})
    ->Unit(benchmark::kMillisecond);

// The plain loop: entry (r, 4c + k) = entry (r - 1, 4c + k) + the sum of
// channel k over row r - 1 up to column c.
void plainIntegral(const vcf_Image3C& imageA, std::vector<uint32>& linA,
                   std::vector<uint32>& sqrA) {
  const int32 w = imageA.widthE, h = imageA.heightE, stride = 4 * (w + 1);
  linA.assign(static_cast<size_t>(stride) * (h + 1), 0);
  sqrA.assign(linA.size(), 0);
  for (int32 r = 1; r <= h; ++r) {
    for (int32 k = 0; k < 3; ++k) {
      uint32 sum = 0, sumSq = 0;
      for (int32 c = 1; c <= w; ++c) {
        const uint32 v = imageA.pixel(c - 1, r - 1)[k];
        sum += v;
        sumSq += v * v;
        const size_t at = static_cast<size_t>(r) * stride + 4 * c + k;
        linA[at] = linA[at - stride] + sum;
        sqrA[at] = sqrA[at - stride] + sumSq;
      }
    }
  }
}

void BM_Integrate1080p(benchmark::State& state) {
  vision_initAllLibraries();
  vcf_Image3C image;
  image.size(1920, 1080);
  std::mt19937 random(1);
  for (int32 i = 0; i < image.dataE.size(); ++i) image.dataE[i] = static_cast<uint8>(random());
  eim_IntImage lin, sqr;
  const auto ours = [&] { image.integrate(lin, sqr); };
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(lin.pixels());
  }
  std::vector<uint32> plainLin, plainSqr;
  const double plain = medianSeconds([&] { plainIntegral(image, plainLin, plainSqr); });
  state.counters["ratio"] = medianSeconds(ours) / plain;
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_Integrate1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
