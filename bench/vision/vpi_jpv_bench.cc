// The Jpv codec against libjpeg on grey pictures: encoding and decoding of a
// 200 x 240 face crop and of a 12-megapixel frame. libjpeg runs at the
// quality whose PSNR comes closest to the Jpv stream's, so the counters
// compare like with like: bytes per pixel and PSNR of each, and the ratios
// of Jpv to libjpeg in size ("size_ratio") and time ("time_ratio", measured
// once per picture outside the benchmark loop).

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "vision/vpi/vpi_jpv.h"
#include "vision/vpi/vpi_library.h"

namespace {

// Smooth shading with edges and mild noise, like a face under light.
eim_ByteImage picture(int32 widthA, int32 heightA) {
  // Each pixel depends only on its position and on a generator with a fixed seed, so each run
  // measures the same picture.
  eim_ByteImage image(widthA, heightA, false);
  uint32 state = 7;
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      state = state * 1103515245u + 12345u;
      const double shade = 110 + 60 * std::sin(x * 0.021) * std::cos(y * 0.017);
      // A checkerboard of cells 37 wide and 53 high: x = 0, y = 0 gives -25, and x = 37, y = 0
      // gives +25.
      const double edge = ((x / 37 + y / 53) % 2) ? 25 : -25;
      // Noise runs from -4 to 4, so the sum stays between 21 and 199 and no area saturates.
      const double noise = static_cast<double>((state >> 16) % 9) - 4;
      image.pixel(x, y) = static_cast<uint8>(std::clamp(shade + edge + noise, 0.0, 255.0));
    }
  }
  return image;
}

double psnr(const uint8* aA, const uint8* bA, int64 countA) {
  double sum = 0;
  for (int64 i = 0; i < countA; ++i) sum += (double(aA[i]) - bA[i]) * (double(aA[i]) - bA[i]);
  // Identical pictures would divide by zero, so they get 99 dB. A mean squared error of 1 gives
  // about 48.1 dB.
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * countA / sum);
}

std::vector<uint8> jpegEncode(const eim_ByteImage& imageA, int qualityA) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard error handler ends the process on a fatal libjpeg error, so no call below returns
  // a failure to check. It has to be in place before the create call, which can already report
  // errors.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself and may replace it as the stream grows.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(imageA.width());
  cinfo.image_height = static_cast<JDIMENSION>(imageA.height());
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, qualityA, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The row type is not const, but compression only reads the samples. libjpeg advances
    // next_scanline itself, which ends the loop.
    JSAMPROW row = const_cast<uint8*>(&imageA.pixel(0, static_cast<int32>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Buffer and size are final only once jpeg_finish_compress has flushed the stream.
  std::vector<uint8> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // Destroying the compressor does not release the memory destination's buffer; it belongs to the
  // caller.
  free(buffer);
  return out;
}

std::vector<uint8> jpegDecode(const std::vector<uint8>& inA) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, inA.data(), static_cast<unsigned long>(inA.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output dimensions are set by jpeg_start_decompress. One byte per pixel suffices because
  // jpegEncode writes grey streams.
  std::vector<uint8> out(static_cast<size_t>(cinfo.output_width) * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// Repeats the call until 300 ms have passed and returns the mean, with at least one run. A call of
// 120 ms runs three times: 360 ms / 3.
template <class F>
double secondsPerRun(F runA) {
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  do {
    runA();
    ++runs;
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// One picture's comparison, computed once.
struct Comparison {
  eim_ByteImage image;
  ebs_ByteArr jpv;
  std::vector<uint8> jpeg;
  // Zero marks a comparison not yet computed; the search sets at least 10.
  int quality = 0;
  double jpvPsnr = 0, jpegPsnr = 0;
  double encodeRatio = 0, decodeRatio = 0;
};

const Comparison& comparison(int32 widthA, int32 heightA) {
  static Comparison crop, frame;
  // The width alone picks the slot, so a further picture size needs a slot of its own here.
  Comparison& c = widthA == 200 ? crop : frame;
  if (c.quality != 0) return c;
  vpi_init();
  c.image = picture(widthA, heightA);
  vpi_Jpv jpv;
  jpv.encode(c.image, c.jpv);
  eim_ByteImage back;
  jpv.decode(c.jpv, back);
  c.jpvPsnr = psnr(c.image.pixels(), back.pixels(), c.image.size());
  // The quality whose PSNR lies nearest.
  double best = 1e9;
  for (int q = 10; q <= 95; q += 5) {
    const std::vector<uint8> coded = jpegEncode(c.image, q);
    const std::vector<uint8> decoded = jpegDecode(coded);
    const double p = psnr(c.image.pixels(), decoded.data(), c.image.size());
    // Strictly nearer wins, so on a tie the lower quality stays.
    if (std::fabs(p - c.jpvPsnr) < best) {
      best = std::fabs(p - c.jpvPsnr);
      c.quality = q;
      c.jpeg = coded;
      c.jpegPsnr = p;
    }
  }
  ebs_ByteArr out;
  // Above 1 means Jpv is slower. The libjpeg side sets up a new codec object and result vector in
  // each run.
  c.encodeRatio = secondsPerRun([&] { jpv.encode(c.image, out); }) /
                  secondsPerRun([&] { jpegEncode(c.image, c.quality); });
  c.decodeRatio =
      secondsPerRun([&] { jpv.decode(c.jpv, back); }) / secondsPerRun([&] { jpegDecode(c.jpeg); });
  return c;
}

void counters(benchmark::State& stateA, const Comparison& cA, bool jpvA, bool encodeA) {
  const double pixels = cA.image.size();
  stateA.counters["bytes_per_pixel"] = (jpvA ? cA.jpv.size() : cA.jpeg.size()) / pixels;
  stateA.counters["psnr"] = jpvA ? cA.jpvPsnr : cA.jpegPsnr;
  stateA.counters["jpeg_quality"] = cA.quality;
  stateA.counters["size_ratio"] = static_cast<double>(cA.jpv.size()) / cA.jpeg.size();
  stateA.counters["time_ratio"] = encodeA ? cA.encodeRatio : cA.decodeRatio;
  // Items are pixels, so the reported item rate is pixels per second.
  stateA.SetItemsProcessed(stateA.iterations() * cA.image.size());
}

void BM_JpvEncode(benchmark::State& stateA) {
  // Fetched before the loop, so the quality search stays out of the measured time.
  const Comparison& c =
      comparison(static_cast<int32>(stateA.range(0)), static_cast<int32>(stateA.range(1)));
  vpi_Jpv jpv;
  ebs_ByteArr out;
  for (auto _ : stateA) jpv.encode(c.image, out);
  counters(stateA, c, true, true);
}

void BM_JpvDecode(benchmark::State& stateA) {
  const Comparison& c =
      comparison(static_cast<int32>(stateA.range(0)), static_cast<int32>(stateA.range(1)));
  vpi_Jpv jpv;
  eim_ByteImage back;
  for (auto _ : stateA) jpv.decode(c.jpv, back);
  counters(stateA, c, true, false);
}

void BM_JpegEncode(benchmark::State& stateA) {
  const Comparison& c =
      comparison(static_cast<int32>(stateA.range(0)), static_cast<int32>(stateA.range(1)));
  for (auto _ : stateA) benchmark::DoNotOptimize(jpegEncode(c.image, c.quality));
  counters(stateA, c, false, true);
}

void BM_JpegDecode(benchmark::State& stateA) {
  const Comparison& c =
      comparison(static_cast<int32>(stateA.range(0)), static_cast<int32>(stateA.range(1)));
  for (auto _ : stateA) benchmark::DoNotOptimize(jpegDecode(c.jpeg));
  counters(stateA, c, false, false);
}

// Pasted after each registration. The arguments arrive as range(0), the width, and range(1), the
// height; the 200 must match the test in comparison().
#define PICTURES ->Args({200, 240})->Args({4000, 3000})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_JpvEncode) PICTURES;
BENCHMARK(BM_JpegEncode) PICTURES;
BENCHMARK(BM_JpvDecode) PICTURES;
BENCHMARK(BM_JpegDecode) PICTURES;

}  // namespace

BENCHMARK_MAIN();
