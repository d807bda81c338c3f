// A collage of nine 12-megapixel pictures (4000 x 3000 and 3000 x 4000, RGBA)
// on a 4000 x 4000 canvas, through CollageEngine::CreateCollage with a client
// that behaves like the Android one. Reported per collage: the drawing time
// (four drawing threads, from the output image's creation to the first read of
// its pixels) and the encoding time (XMP packet and JPEG). Then the drawn
// canvas is encoded alone, and cjpeg -quality 90 encodes the same canvas from
// a binary PPM file; cjpeg's time includes starting the process and reading
// the file, so it bounds its encoding time from above. Last, one photo is
// encoded by the collage's encoder and by libjpeg-turbo's API side by side.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

// The library's header needs the declarations of stdio.h first.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "editor/collage/collage_engine.h"
#include "editor/collage/jpeg_mem.h"

namespace orrimo_editing_collage {
namespace {

constexpr int32_t kCanvasSide = 4000;
constexpr int32_t kPictures = 9;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A photo-like picture: smooth colour gradients with a little noise.
std::unique_ptr<CollagePicture> MakePicture(int32_t width, int32_t height, uint32_t seed) {
  auto picture = std::make_unique<CollagePicture>();
  picture->width = width;
  picture->height = height;
  if (!picture->pixels.InitFromDimensions(width, height, 4, 1, 1)) abort();
  std::mt19937 random(seed);
  uint8_t* p = picture->pixels.buffer.host;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, p += 4) {
      const uint32_t noise = random() & 15;
      p[0] = static_cast<uint8_t>((x * 200) / width + noise);
      p[1] = static_cast<uint8_t>((y * 200) / height + noise);
      p[2] = static_cast<uint8_t>(((x + y + seed * 300) % 1000) / 5 + noise);
      p[3] = 255;
    }
  }
  return picture;
}

const CollagePictures& Pictures() {
  static CollagePictures* pictures = [] {
    auto* list = new CollagePictures;
    for (int32_t i = 0; i < kPictures; ++i) {
      list->push_back(i % 3 == 0 ? MakePicture(3000, 4000, i) : MakePicture(4000, 3000, i));
    }
    return list;
  }();
  return *pictures;
}

// The Android client's behaviour, with the engine's phases timed.
class TimingClient : public CollageClient {
 public:
  int32_t NumPictures() override { return kPictures; }
  int32_t OutputWidth() override { return kCanvasSide; }
  int32_t OutputHeight() override { return kCanvasSide; }
  OutputImage* CreateOutputImage(int32_t width, int32_t height) override {
    image_ = std::make_unique<OutputImageForAndroid>();
    if (!image_->Init(width, height)) return nullptr;
    draw_start_ = Clock::now();
    return image_.get();
  }
  uint8_t* GetOutputBuffer(OutputImage* image) override {
    encode_start_ = Clock::now();
    return static_cast<OutputImageForAndroid*>(image)->GetData();
  }
  void DrawPhoto(int32_t index, const Rectangle<float>& source, const Rectangle<float>& target,
                 OutputImage* image, Closure* done) override {
    static_cast<OutputImageForAndroid*>(image)->DrawPhoto(index, Pictures()[index]->pixels, source,
                                                          target);
  }
  void SetError(const std::string& error) override { fprintf(stderr, "%s\n", error.c_str()); }

  double draw_seconds() const { return Seconds(encode_start_ - draw_start_); }
  Clock::time_point encode_start() const { return encode_start_; }
  const uint8_t* pixels() const { return image_->GetData(); }

 private:
  std::unique_ptr<OutputImageForAndroid> image_;
  Clock::time_point draw_start_, encode_start_;
};

void BM_NinePictureCollage(benchmark::State& state) {
  Pictures();
  double draw = 0, encode = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    TimingClient client;
    CollageEngine engine;
    const std::string jpeg = engine.CreateCollage(Pictures(), &client);
    const Clock::time_point end = Clock::now();
    if (jpeg.empty()) state.SkipWithError("no collage");
    draw += client.draw_seconds();
    encode += Seconds(end - client.encode_start());
    bytes = jpeg.size();
  }
  state.counters["draw_s"] = benchmark::Counter(draw, benchmark::Counter::kAvgIterations);
  state.counters["encode_s"] = benchmark::Counter(encode, benchmark::Counter::kAvgIterations);
  state.counters["jpeg_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_NinePictureCollage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The drawn canvas of one collage, as RGBA.
const std::vector<uint8_t>& Canvas() {
  static std::vector<uint8_t>* canvas = [] {
    TimingClient client;
    CollageEngine engine;
    engine.CreateCollage(Pictures(), &client);
    const size_t size = size_t{kCanvasSide} * kCanvasSide * 4;
    return new std::vector<uint8_t>(client.pixels(), client.pixels() + size);
  }();
  return *canvas;
}

void BM_EncodeCanvas(benchmark::State& state) {
  const std::vector<uint8_t>& canvas = Canvas();
  std::string jpeg;
  for (auto _ : state) {
    if (!WriteCollageJpeg(canvas.data(), kCanvasSide, kCanvasSide, &jpeg)) {
      state.SkipWithError("encoding failed");
    }
  }
  state.counters["jpeg_MB"] = static_cast<double>(jpeg.size()) / 1e6;
}
BENCHMARK(BM_EncodeCanvas)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A 4000 x 3000 RGBA photo encoded at quality 90 by the collage's encoder
// (jpeg_mem::Compress, as the collage calls it) and by libjpeg-turbo's own API
// on the same RGBX rows (memory destination, all rows in one call), the two
// alternating in the same rounds. Reported: the best round of each and the
// ratio ours / libjpeg-turbo (at most 1 means no slower).
std::string TurboEncodeRgbx(const uint8_t* pixels, int32_t width, int32_t height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  cinfo.density_unit = 1;
  cinfo.X_density = 300;
  cinfo.Y_density = 300;
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPROW> rows(height);
  for (int32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<JSAMPROW>(pixels + static_cast<size_t>(y) * width * 4);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline,
                         cinfo.image_height - cinfo.next_scanline);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string jpeg(reinterpret_cast<const char*>(out), out_size);
  free(out);
  return jpeg;
}

void BM_EncodeRgbaVsLibjpegTurbo(benchmark::State& state) {
  const CollagePicture& photo = *Pictures()[1];  // 4000 x 3000
  const uint8_t* pixels = photo.pixels.buffer.host;
  double best_ours = 1e9, best_turbo = 1e9;
  size_t ours_bytes = 0, turbo_bytes = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const std::string ours = jpeg_mem::Compress(pixels, photo.width, photo.height,
                                                jpeg_mem::kFormatRgba, 90, false, nullptr, 0);
    Clock::time_point middle = Clock::now();
    const std::string turbo = TurboEncodeRgbx(pixels, photo.width, photo.height);
    Clock::time_point end = Clock::now();
    best_ours = std::min(best_ours, Seconds(middle - start));
    best_turbo = std::min(best_turbo, Seconds(end - middle));
    ours_bytes = ours.size();
    turbo_bytes = turbo.size();
  }
  state.counters["ours_ms"] = best_ours * 1e3;
  state.counters["turbo_ms"] = best_turbo * 1e3;
  state.counters["ratio"] = best_ours / best_turbo;
  state.counters["ours_MB"] = static_cast<double>(ours_bytes) / 1e6;
  state.counters["turbo_MB"] = static_cast<double>(turbo_bytes) / 1e6;
}
BENCHMARK(BM_EncodeRgbaVsLibjpegTurbo)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// cjpeg -quality 90 over the same canvas as RGB, from a file to /dev/null.
void BM_CjpegSameCanvas(benchmark::State& state) {
  const std::vector<uint8_t>& canvas = Canvas();
  std::string path_template =
      (std::filesystem::temp_directory_path() / "collage_bench_XXXXXX").string();
  char* path = path_template.data();
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  FILE* file = fdopen(fd, "wb");
  fprintf(file, "P6\n%d %d\n255\n", kCanvasSide, kCanvasSide);
  for (size_t i = 0; i < canvas.size(); i += 4) fwrite(&canvas[i], 1, 3, file);
  fclose(file);
  const std::string command =
      std::string(CJPEG_PROGRAM) + " -quality 90 -outfile /dev/null " + path;
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("cjpeg failed");
  }
  unlink(path);
}
BENCHMARK(BM_CjpegSameCanvas)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace orrimo_editing_collage

BENCHMARK_MAIN();
