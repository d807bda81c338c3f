// FillInFaceData on one 12-megapixel picture (4000 x 3000, RGBA) with planted
// faces of the synthetic face model, at the collage's two detection sizes
// (longer side 500 and 800). BM_FillInFaceData is the call as the callers make
// it; BM_FillInFaceDataPhases runs its three steps one after the other, each
// timed, and reports their shares of the sum: the resize into the RGB copy,
// detection (a fresh detector's Init and DetectFaces) and the filling of the
// face data.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "editor/face/face_detector.h"
#include "editor/face/fill_in_face_data.h"
#include "editor/face/interleaved_picture.h"
#include "editor/face/synthetic_face.h"
#include "editor/pipelines/resize_image_bilinear.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Picture {
  std::vector<uint8_t> bytes;
  buffer_t buffer = {};
};

// Smooth gradients with a little noise and four planted faces.
const Picture& TwelveMegapixels() {
  static Picture* picture = [] {
    auto* p = new Picture;
    p->bytes.resize(size_t{4} * kWidth * kHeight);
    std::mt19937 random(7);
    uint8_t* q = p->bytes.data();
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x, q += 4) {
        const uint32_t noise = random() & 7;
        q[0] = static_cast<uint8_t>(60 + (x * 120) / kWidth + noise);
        q[1] = static_cast<uint8_t>(70 + (y * 100) / kHeight + noise);
        q[2] = static_cast<uint8_t>(90 + noise);
        q[3] = 255;
      }
    }
    // Sides 480 and 960 become 60 and 120 at 500; 300 and 600 do so at 800.
    const int32_t faces[][3] = {
        {400, 400, 480}, {2000, 400, 960}, {400, 1800, 300}, {2500, 1800, 600}};
    for (const auto& f : faces) {
      synthetic_face::Plant(p->bytes.data(), kWidth, kHeight, 4, 4 * kWidth, f[0], f[1], f[2]);
    }
    p->buffer = InterleavedPicture(p->bytes.data(), kWidth, kHeight, 4);
    return p;
  }();
  return *picture;
}

const FaceModuleData& Model() {
  static FaceModuleData* data = [] {
    auto* d = new FaceModuleData;
    d->face_module = synthetic_face::CommittedModel();
    if (d->face_module.empty()) abort();
    return d;
  }();
  return *data;
}

void BM_FillInFaceData(benchmark::State& state) {
  const int32_t max_size = static_cast<int32_t>(state.range(0));
  const Picture& picture = TwelveMegapixels();
  orrimo_editing_filters::EditListFaceData data;
  for (auto _ : state) {
    if (!FillInFaceData(Model(), picture.buffer, max_size, FaceDetector::Options(), &data)) {
      state.SkipWithError("FillInFaceData failed");
      return;
    }
  }
  state.counters["faces"] = data.faces_size();
}
BENCHMARK(BM_FillInFaceData)->Arg(500)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillInFaceDataPhases(benchmark::State& state) {
  const int32_t max_size = static_cast<int32_t>(state.range(0));
  const Picture& picture = TwelveMegapixels();
  // The copy's size as FillInFaceData computes it for a landscape picture.
  const int32_t width = max_size;
  const int32_t height = static_cast<int32_t>(kHeight * (static_cast<float>(max_size) / kWidth));
  std::vector<uint8_t> rgb(size_t{3} * width * height);
  buffer_t copy = InterleavedPicture(rgb.data(), width, height, 3);
  double resize = 0, detection = 0, filling = 0;
  orrimo_editing_filters::EditListFaceData data;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    buffer_t input = picture.buffer;
    if (resize_image_bilinear(&input, kWidth, kHeight, 4, width, height, 3, &copy) != 0) {
      state.SkipWithError("resize failed");
      return;
    }
    const Clock::time_point resized = Clock::now();
    std::vector<orrimo_editing_core::CompactFaceParams> faces;
    {
      std::unique_ptr<FaceDetector> detector = NewFaceDetector();
      detector->Init(Model(), FaceDetector::Options());
      if (!detector->DetectFaces(rgb.data(), width, height, &faces, nullptr, nullptr, 0.0)) {
        state.SkipWithError("DetectFaces failed");
        return;
      }
    }
    const Clock::time_point detected = Clock::now();
    data.Clear();
    data.set_image_width(width);
    data.set_image_height(height);
    for (const auto& face : faces) data.add_faces()->CopyFrom(face);
    const Clock::time_point filled = Clock::now();
    resize += Seconds(resized - start);
    detection += Seconds(detected - resized);
    filling += Seconds(filled - detected);
  }
  const double total = resize + detection + filling;
  state.counters["faces"] = data.faces_size();
  state.counters["resize_share"] = resize / total;
  state.counters["detection_share"] = detection / total;
  state.counters["filling_share"] = filling / total;
}
BENCHMARK(BM_FillInFaceDataPhases)
    ->Arg(500)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
