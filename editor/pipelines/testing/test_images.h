// Small helpers shared by the pipeline tests and benchmarks: legacy buffer
// descriptors over owned bytes, photo-like test pictures, the memcpy floor of
// a number of bytes, and a capture of the runtime's "halide" log records.
#ifndef EDITOR_PIPELINES_TESTING_TEST_IMAGES_H_
#define EDITOR_PIPELINES_TESTING_TEST_IMAGES_H_

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {
namespace testing {

// Bytes plus a buffer_t describing them. Dimensions not given have extent 0.
struct OwnedBuffer {
  std::vector<uint8_t> bytes;
  buffer_t buffer;

  buffer_t* get() { return &buffer; }
};

// A dense buffer: dimension 0 fastest unless |strides| are given (in elements).
OwnedBuffer MakeBuffer(std::vector<int> extents, int elem_size, std::vector<int> mins = {},
                       std::vector<int> strides = {});

// A bounds-query descriptor (host and device null) with the given region.
buffer_t MakeQuery(std::vector<int> extents, std::vector<int> mins = {}, int elem_size = 0);

// Gradient, edges and noise from a fixed seed: every level of a pyramid has work to do.
std::vector<uint8_t> PhotoLikePicture(int width, int height, uint32_t seed);

// The 64-bit FNV-1a digest of |size| bytes, continuing |digest| (a digest
// starts at kDigestStart): what the digest test and the benchmarks pin
// results with.
constexpr uint64_t kDigestStart = 0xcbf29ce484222325ull;
uint64_t AddToDigest(uint64_t digest, const void* data, size_t size);

// Seconds per memcpy of |bytes| bytes on one thread, the median of a few runs:
// the memory floor that benchmarks compare a pass over the same bytes with.
double MemcpySeconds(size_t bytes);

// Collects the text of every record logged under the tag "halide" while alive.
class HalideLogCapture {
 public:
  HalideLogCapture();
  ~HalideLogCapture();
  std::string Text() const;
  void Clear();

 private:
  static void Sink(int prio, const char* tag, const char* text, void* context);
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace testing
}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TESTING_TEST_IMAGES_H_
