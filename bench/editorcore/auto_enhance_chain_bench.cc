// The full-resolution render: a 12-megapixel picture (4000 x 3000) through the
// whole stage chain with every stage on (colour/light table and application,
// pop blend, straighten-crop-rotate, look, vignette) on 1 and on 8 runtime
// worker threads, each count in a process of its own. Reports the seconds of each stage as
// counters, the process's peak resident memory, and the chain's time over the sum of its stages'
// memory floors (a memcpy of the bytes each stage writes).
//
//   build/bench/editorcore/auto_enhance_chain_bench --benchmark_min_time=2
#include <HalideRuntime.h>
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/thread_counts.h"
#include "editor/core/auto_enhance_buffer_manager.h"
#include "editor/core/auto_enhance_pipeline.h"
#include "editor/core/color_smart_sliders_util.h"
#include "editor/core/face_utils.h"
#include "editor/core/look_list.h"
#include "editor/core/pipeline_params.h"
#include "editor/core/pixel_bytes.h"
#include "editor/pipelines/editing/filters/halide/pop_blender_util.h"
#include "editor/pipelines/testing/test_images.h"

namespace {

using namespace orrimo_editing_mobile;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A planar RGB picture with gradients, edges and noise.
std::unique_ptr<PixelBytes> Picture() {
  std::vector<uint8_t> grey = editor::pipelines::testing::PhotoLikePicture(kWidth, kHeight, 3);
  auto picture = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  picture->InitFromDimensions(kWidth, kHeight, 3, 1, 32);
  const buffer_t& b = picture->buffer;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t v = grey[static_cast<size_t>(y) * kWidth + x];
      uint8_t* p = b.host + static_cast<size_t>(y) * b.stride[1] + x;
      p[0] = v;
      p[b.stride[2]] = static_cast<uint8_t>(255 - v / 2);
      p[2 * b.stride[2]] = static_cast<uint8_t>((v * 7) & 0xFF);
    }
  }
  return picture;
}

// Statistics of a typical picture.
ColorSmartSlidersUtil Util() {
  ColorSmartSlidersUtil util;
  util.valid = true;
  util.black = 0.04f;
  util.white = 0.93f;
  util.p25 = 0.3f;
  util.p75 = 0.7f;
  util.shadow_peak = 0.4f;
  util.highlight_peak = 0.2f;
  util.saturation_p999 = 0.5f;
  util.saturation_p95 = 0.3f;
  util.shadows_saturation_p999 = 0.4f;
  return util;
}

// A look whose two tables are identity cubes (34 x 289, interleaved).
LookList Looks() {
  LookList looks(15);
  for (LookEntry& look : looks) {
    look.lookup_table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    look.lookup_table->InitFromDimensions(34, 289, 3, 1, 32);
    buffer_t& b = look.lookup_table->buffer;
    for (int y = 0; y < 289; ++y) {
      for (int x = 0; x < 34; ++x) {
        uint8_t* p = b.host + y * b.stride[1] + x * b.stride[0];
        p[0] = static_cast<uint8_t>(std::min(16 * (x % 17), 255));
        p[1] = static_cast<uint8_t>(std::min(16 * (y % 17), 255));
        p[2] = static_cast<uint8_t>(std::min(16 * (y / 17), 255));
      }
    }
  }
  return looks;
}

void BM_AutoEnhanceChain12MP(benchmark::State& state) {
  const std::unique_ptr<PixelBytes> picture = Picture();
  const ColorSmartSlidersUtil util = Util();
  FaceBoundingBoxes no_faces;
  if (!ComputeFaceBoundingBoxes(&no_faces, orrimo_editing_filters::EditListFaceData())) {
    state.SkipWithError("face boxes failed");
    return;
  }
  PixelBytes pop(PixelBytes::kPlanar);
  if (!ComputePopAndFaceProtectionMask(picture->buffer, true, 7, no_faces.boxes->buffer, &pop,
                                       2.25f)) {
    state.SkipWithError("pop image failed");
    return;
  }
  const LookList looks = Looks();
  PipelineParams params;
  params.lightStrength = 0.4f;
  params.colorStrength = 0.3f;
  params.popStrength = 0.35f;
  params.rotateAngle = 1.5707964f;
  params.straightenAngle = 0.05f;
  params.cropLeft = 0.05f;
  params.cropTop = 0.05f;
  params.cropRight = 0.95f;
  params.cropBottom = 0.95f;
  params.look = 5;
  params.lookIntensity = 0.7f;
  params.vignetteStrength = -0.4f;

  const int previous_threads = halide_set_num_threads(static_cast<int>(state.range(0)));
  std::map<std::string, double> stage_seconds;
  size_t final_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto image = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
    image->InitFromPixelBytes(*picture, true);
    AutoEnhanceBufferManager buffers;
    buffers.Initialize(&image);
    state.ResumeTiming();
    std::vector<PipelineTimer::Stage> stages;
    if (!RunAutoEnhancePipeline(pop.buffer, util, params, &looks, &buffers, &stages)) {
      state.SkipWithError("render failed");
      halide_set_num_threads(previous_threads);
      return;
    }
    for (const PipelineTimer::Stage& stage : stages) stage_seconds[stage.name] += stage.seconds;
    const buffer_t& out = buffers.output()->buffer;
    final_bytes = static_cast<size_t>(out.extent[0]) * out.extent[1] * out.extent[2];
  }
  halide_set_num_threads(previous_threads);
  // The stages before the crop write the whole picture, the table stage its
  // 17 x 289 x 3 table, the crop and the stages after it the cropped picture.
  const size_t full_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  const double full_floor = editor::pipelines::testing::MemcpySeconds(full_bytes);
  const double final_floor = editor::pipelines::testing::MemcpySeconds(final_bytes);
  double floor_seconds = 0, chain_seconds = 0;
  bool cropped = false;
  for (const char* name : {"color_light_lut", "color_light_filter", "pop_blender",
                           "straighten-crop", "look", "vignette"}) {
    cropped = cropped || strcmp(name, "straighten-crop") == 0;
    if (stage_seconds.count(name) == 0) continue;
    const double seconds = stage_seconds[name] / static_cast<double>(state.iterations());
    const double floor = strcmp(name, "color_light_lut") == 0
                             ? editor::pipelines::testing::MemcpySeconds(17 * 289 * 3)
                             : (cropped ? final_floor : full_floor);
    state.counters[std::string(name) + "_vs_floor"] = seconds / floor;
    floor_seconds += floor;
    chain_seconds += seconds;
  }
  state.counters["floor_ms"] = floor_seconds * 1e3;
  state.counters["time_vs_floor"] = chain_seconds / floor_seconds;
  for (const auto& [name, seconds] : stage_seconds) {
    state.counters[name + "_s"] = seconds / static_cast<double>(state.iterations());
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["MPix"] = kWidth * kHeight / 1048576.0;
}

// Each thread count runs in a process of its own (bench/thread_counts.h).
void Register(int threads) {
  benchmark::RegisterBenchmark("BM_AutoEnhanceChain12MP", BM_AutoEnhanceChain12MP)
      ->ArgName("threads")
      ->Arg(threads)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) { return bench::RunPerThreadCount(argc, argv, {1, 8}, Register); }
