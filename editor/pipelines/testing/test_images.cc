/*
 * Builds buffer descriptors and repeatable input pictures for pipeline runs, and gives the means
 * to judge them: a running digest of bytes, a copy time to compare with, and a log capture. The
 * capture registers itself as the log sink's context, so records reach its text through a static
 * function under its mutex.
 */
#include "editor/pipelines/testing/test_images.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/android/log/log_capture.h"

namespace editor {
namespace pipelines {
namespace testing {

OwnedBuffer MakeBuffer(std::vector<int> extents, int elem_size, std::vector<int> mins,
                       std::vector<int> strides) {
  OwnedBuffer owned;
  memset(&owned.buffer, 0, sizeof(owned.buffer));
  int64_t dense = 1;
  int64_t span = 1;
  for (size_t d = 0; d < extents.size(); ++d) {
    owned.buffer.extent[d] = extents[d];
    owned.buffer.min[d] = d < mins.size() ? mins[d] : 0;
    // Strides not given follow the product of the earlier extents, not of earlier given strides.
    owned.buffer.stride[d] = d < strides.size() ? strides[d] : static_cast<int32_t>(dense);
    dense *= extents[d];
    if (extents[d] > 0) span += static_cast<int64_t>(extents[d] - 1) * owned.buffer.stride[d];
  }
  // Sized for the farthest element reached: extents {5, 4} with strides {1, 8} need 1 + 4 + 24 =
  // 29 elements, not 20. As span starts at 1, a zero extent still leaves storage for one element.
  owned.bytes.assign(static_cast<size_t>(span > dense ? span : dense) * elem_size, 0);
  // Points into the vector's heap storage, which survives a move of the OwnedBuffer; a copy's host
  // would still point at the original's bytes.
  owned.buffer.host = owned.bytes.data();
  owned.buffer.elem_size = elem_size;
  return owned;
}

buffer_t MakeQuery(std::vector<int> extents, std::vector<int> mins, int elem_size) {
  buffer_t query;
  memset(&query, 0, sizeof(query));
  for (size_t d = 0; d < extents.size(); ++d) {
    query.extent[d] = extents[d];
    query.min[d] = d < mins.size() ? mins[d] : 0;
  }
  query.elem_size = elem_size;
  return query;
}

std::vector<uint8_t> PhotoLikePicture(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int value = 40 + (150 * x) / (width > 1 ? width : 1) + (50 * y) / (height > 1 ? height : 1);
      if ((x / 7 + y / 5) % 3 == 0) value += 40;  // edges
      if (x * 3 > width && y * 2 < height) value -= 60;
      // Drawn once per pixel in row order, so the seed fixes the picture. The standard leaves the
      // distribution's algorithm open, so another standard library may give other bytes.
      value += noise(random);
      picture[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value < 0     ? 0
                                                                         : value > 255 ? 255
                                                                                       : value);
    }
  }
  return picture;
}

HalideLogCapture::HalideLogCapture() { android_log_set_sink(&HalideLogCapture::Sink, this); }

// Clears the sink rather than putting back an earlier one.
HalideLogCapture::~HalideLogCapture() { android_log_set_sink(nullptr, nullptr); }

std::string HalideLogCapture::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void HalideLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.clear();
}

void HalideLogCapture::Sink(int prio, const char* tag, const char* text, void* context) {
  // Other tags are dropped before the lock is taken.
  if (strcmp(tag, "halide") != 0) return;
  auto* self = static_cast<HalideLogCapture*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->text_ += text;
  self->text_ += '\n';
}

uint64_t AddToDigest(uint64_t digest, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The xor comes before the multiply, which wraps at 64 bits. Feeding data in pieces gives the
  // same digest as feeding it at once.
  for (size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 0x100000001b3ull;
  return digest;
}

double MemcpySeconds(size_t bytes) {
  // Both vectors are written here, so their memory has been touched before the first timed copy.
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    memcpy(to.data(), from.data(), bytes);
    // Keeps the copy from being optimised away.
    asm volatile("" : : "r"(to.data()) : "memory");
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  // The third of five sorted times, so one slow run does not shift the result.
  return runs[runs.size() / 2];
}

}  // namespace testing
}  // namespace pipelines
}  // namespace editor
