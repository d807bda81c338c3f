#include "editor/pipelines/copy_rgb_to_planes.h"

#include <HalideRuntime.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "editor/pipelines/row_path_checks.h"

namespace editor {
namespace pipelines {
namespace {

constexpr int kPixelBytes = 3;
constexpr int kMinWidth = 32;  // as the pipeline's path for these layouts
constexpr int kMinHeight = 5;
constexpr int kStripRows = 4;
// Strips written past the caches are longer: each ends with a fence that
// waits for its streamed lines, which costs about as much as splitting a row.
constexpr int kStreamingStripRows = 16;
// Outputs of at least this many bytes, written in long runs, bypass the
// caches where the processor can (a 12-megapixel picture is 36 MB).
constexpr int64_t kStreamingBytes = int64_t{16} << 20;

using SplitRowFunction = void (*)(const uint8_t* in, int width, uint8_t* plane0, uint8_t* plane1,
                                  uint8_t* plane2);

#if defined(__x86_64__) || defined(__i386__)
constexpr int kVector = 32;  // pixels split at a time

typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// Loads and stores through memcpy: the rows need no alignment.
#define PHONE_LOAD32(p, v) memcpy(&(v), (p), sizeof(Bytes32))
#define PHONE_STORE32(p, v) memcpy((p), &(v), sizeof(Bytes32))

// 32 pixels (96 bytes a, b, c) into 32 bytes of each plane. The bytes are
// first regrouped into (x, y, z) so that the low 16 bytes of the three hold
// pixels 0-15 and the high 16 bytes pixels 16-31. In each half, byte t of x,
// y and z belongs to channel t, t + 1 and t + 2 (mod 3) of its pixel, so
// picking byte t from the one of the three that holds channel k there gathers
// the 16 bytes of channel k, which one in-lane byte shuffle then puts in
// pixel order (pixel i's byte lies at 3i + k mod 16).
// kThirds<r> marks the bytes t = r (mod 3) of each half.
// A macro rather than a function: a 32-byte vector passed by value changes
// the calling convention between the instruction-set variants below.
#define PHONE_PICK(from, to, mask) (((from) & ~(mask)) | ((to) & (mask)))
#define PHONE_SPLIT32(in, plane0, plane1, plane2, STORE)                                          \
  do {                                                                                            \
    const Bytes32 kThirds0 = {0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff,   \
                              0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff};  \
    const Bytes32 kThirds1 = {0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0,      \
                              0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0};     \
    const Bytes32 kThirds2 = {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0,      \
                              0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0};     \
    Bytes32 a, b, c;                                                                              \
    PHONE_LOAD32(in, a);                                                                          \
    PHONE_LOAD32(in + 32, b);                                                                     \
    PHONE_LOAD32(in + 64, c);                                                                     \
    const Bytes32 x =                                                                             \
        __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 48,   \
                                49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);      \
    const Bytes32 y = __builtin_shufflevector(a, c, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,   \
                                              27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, \
                                              40, 41, 42, 43, 44, 45, 46, 47);                    \
    const Bytes32 z =                                                                             \
        __builtin_shufflevector(b, c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 48,   \
                                49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);      \
    const Bytes32 q0 = PHONE_PICK(PHONE_PICK(x, y, kThirds2), z, kThirds1);                       \
    const Bytes32 q1 = PHONE_PICK(PHONE_PICK(x, y, kThirds0), z, kThirds2);                       \
    const Bytes32 q2 = PHONE_PICK(PHONE_PICK(x, y, kThirds1), z, kThirds0);                       \
    const Bytes32 p0 =                                                                            \
        __builtin_shufflevector(q0, q0, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 16, \
                                19, 22, 25, 28, 31, 18, 21, 24, 27, 30, 17, 20, 23, 26, 29);      \
    const Bytes32 p1 =                                                                            \
        __builtin_shufflevector(q1, q1, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 17, \
                                20, 23, 26, 29, 16, 19, 22, 25, 28, 31, 18, 21, 24, 27, 30);      \
    const Bytes32 p2 =                                                                            \
        __builtin_shufflevector(q2, q2, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 18, \
                                21, 24, 27, 30, 17, 20, 23, 26, 29, 16, 19, 22, 25, 28, 31);      \
    STORE(plane0, p0);                                                                            \
    STORE(plane1, p1);                                                                            \
    STORE(plane2, p2);                                                                            \
  } while (0)

// One row of `width` >= 32 pixels. When the three plane rows lie at the same
// offset from a 32-byte boundary, the first vector is followed by vectors that
// start on boundaries, so that no later store straddles two cache lines; the
// last vector is shifted inwards to end on the last pixel. Overlapping vectors
// write the same values twice.
#define PHONE_SPLIT_ROW_BODY                                                                 \
  do {                                                                                       \
    const uintptr_t offset = reinterpret_cast<uintptr_t>(plane0) % kVector;                  \
    const bool together = reinterpret_cast<uintptr_t>(plane1) % kVector == offset &&         \
                          reinterpret_cast<uintptr_t>(plane2) % kVector == offset;           \
    PHONE_SPLIT32(in, plane0, plane1, plane2, PHONE_STORE32);                                \
    int x0 = together && offset != 0 ? static_cast<int>(kVector - offset) : kVector;         \
    for (; x0 <= width - kVector; x0 += kVector) {                                           \
      PHONE_SPLIT32(in + ptrdiff_t{kPixelBytes} * x0, plane0 + x0, plane1 + x0, plane2 + x0, \
                    PHONE_STORE32);                                                          \
    }                                                                                        \
    if (x0 != width) {                                                                       \
      x0 = width - kVector;                                                                  \
      PHONE_SPLIT32(in + ptrdiff_t{kPixelBytes} * x0, plane0 + x0, plane1 + x0, plane2 + x0, \
                    PHONE_STORE32);                                                          \
    }                                                                                        \
  } while (0)

// The baseline x86 instruction set has no byte shuffle; with SSSE3 each
// two-vector shuffle above is two table lookups and an or.
__attribute__((target("ssse3"))) void SplitRowSsse3(const uint8_t* in, int width, uint8_t* plane0,
                                                    uint8_t* plane1, uint8_t* plane2) {
  PHONE_SPLIT_ROW_BODY;
}

__attribute__((target("avx2"))) void SplitRowAvx2(const uint8_t* in, int width, uint8_t* plane0,
                                                  uint8_t* plane1, uint8_t* plane2) {
  PHONE_SPLIT_ROW_BODY;
}

// The same with stores that bypass the caches, for long runs into outputs
// far larger than the caches: the output's lines are then written without
// being read first. The first vector and the last one (shifted inwards) are
// stored the ordinary way; they rewrite streamed bytes with the same values,
// so the order of the stores does not matter. The fence at the end puts the
// streamed bytes in memory before the strip's task reports done. The input is
// asked for a few kilobytes ahead of the loads (both lines that the 96 bytes
// there touch): the processor's own prefetch runs too short when the memory is
// slow to answer, as it is under other cores' traffic. Prefetches never fault,
// so those past the run's end are harmless (the addresses are computed as
// integers, never as pointers past the input).
#define PHONE_STREAM32(p, v) _mm256_stream_si256(reinterpret_cast<__m256i*>(p), (__m256i)(v))
constexpr int kPrefetchBytes = 4096;
__attribute__((target("avx2"))) void SplitRunAvx2Streaming(const uint8_t* in, int width,
                                                           uint8_t* plane0, uint8_t* plane1,
                                                           uint8_t* plane2) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(plane0) % kVector;
  if (reinterpret_cast<uintptr_t>(plane1) % kVector != offset ||
      reinterpret_cast<uintptr_t>(plane2) % kVector != offset) {
    SplitRowAvx2(in, width, plane0, plane1, plane2);
    return;
  }
  PHONE_SPLIT32(in, plane0, plane1, plane2, PHONE_STORE32);
  int x0 = offset != 0 ? static_cast<int>(kVector - offset) : kVector;
  for (; x0 <= width - kVector; x0 += kVector) {
    const uintptr_t ahead =
        reinterpret_cast<uintptr_t>(in) + uintptr_t{kPixelBytes} * x0 + kPrefetchBytes;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_NTA);
    PHONE_SPLIT32(in + ptrdiff_t{kPixelBytes} * x0, plane0 + x0, plane1 + x0, plane2 + x0,
                  PHONE_STREAM32);
  }
  if (x0 != width) {
    x0 = width - kVector;
    PHONE_SPLIT32(in + ptrdiff_t{kPixelBytes} * x0, plane0 + x0, plane1 + x0, plane2 + x0,
                  PHONE_STORE32);
  }
  _mm_sfence();
}
#undef PHONE_STREAM32

// Without SSSE3 the pipeline's own code runs.
SplitRowFunction ChooseSplitRow() {
  if (__builtin_cpu_supports("avx2")) return SplitRowAvx2;
  return __builtin_cpu_supports("ssse3") ? SplitRowSsse3 : nullptr;
}

SplitRowFunction ChooseStreamingSplit() {
  return __builtin_cpu_supports("avx2") ? SplitRunAvx2Streaming : nullptr;
}
#else
// Without vector byte shuffles the pipeline's own code runs.
SplitRowFunction ChooseSplitRow() { return nullptr; }
SplitRowFunction ChooseStreamingSplit() { return nullptr; }
#endif

SplitRowFunction Splitter() {
  static const SplitRowFunction split_row = ChooseSplitRow();
  return split_row;
}

SplitRowFunction StreamingSplitter() {
  static const SplitRowFunction split_run = ChooseStreamingSplit();
  return split_run;
}

// Everything a strip reads; filled on the caller's stack for one fourth
// index.
struct Strips {
  SplitRowFunction split_row;
  const uint8_t* in;  // the input pixel at the output's first column and row
  uint8_t* out;       // the output's first element of plane 0
  ptrdiff_t in_row, out_row, out_plane;
  int width, height;
  SplitRowFunction split_run;  // for a strip of adjacent rows, else null
  int strip_rows;
};

int SplitStrip(void* /*user_context*/, int strip, uint8_t* closure) {
  const Strips& s = *reinterpret_cast<const Strips*>(closure);
  const int first = strip * s.strip_rows;
  const int end = std::min(first + s.strip_rows, s.height);
  if (s.split_run != nullptr) {
    // The strip is one run of pixels on both sides.
    uint8_t* plane0 = s.out + first * s.out_row;
    s.split_run(s.in + first * s.in_row, (end - first) * s.width, plane0, plane0 + s.out_plane,
                plane0 + 2 * s.out_plane);
    return 0;
  }
  for (int y = first; y < end; ++y) {
    uint8_t* plane0 = s.out + y * s.out_row;
    s.split_row(s.in + y * s.in_row, s.width, plane0, plane0 + s.out_plane,
                plane0 + 2 * s.out_plane);
  }
  return 0;
}

}  // namespace

bool IsRgbToPlanesCopy(const buffer_t& in, const buffer_t& out) {
  return Splitter() != nullptr && in.host != nullptr && out.host != nullptr && in.elem_size == 1 &&
         out.elem_size == 1 && in.stride[0] == kPixelBytes && in.stride[2] == 1 && in.min[2] == 0 &&
         in.extent[2] == kPixelBytes && out.stride[0] == 1 && out.min[2] == 0 &&
         out.extent[2] == kPixelBytes && std::min(in.extent[0], out.extent[0]) >= kMinWidth &&
         std::min(in.extent[1], out.extent[1]) >= kMinHeight && RowPathInside(in, out, 0) &&
         RowPathInside(in, out, 1) && RowPathInside(in, out, 3) && RowPathSizesFit(in, 4) &&
         RowPathSizesFit(out, 4);
}

int CopyRgbToPlanes(const buffer_t& in, const buffer_t& out) {
  const bool rows_adjacent =
      in.stride[1] == kPixelBytes * out.extent[0] && out.stride[1] == out.extent[0];
  const int64_t out_bytes = int64_t{kPixelBytes} * out.extent[0] * out.extent[1] * out.extent[3];
  SplitRowFunction split_run = nullptr;
  int strip_rows = kStripRows;
  if (rows_adjacent) {
    const bool streaming = out_bytes >= kStreamingBytes && StreamingSplitter() != nullptr;
    split_run = streaming ? StreamingSplitter() : Splitter();
    if (streaming) strip_rows = kStreamingStripRows;
  }
  const int strips = (out.extent[1] + strip_rows - 1) / strip_rows;
  for (int w = 0; w < out.extent[3]; ++w) {
    const ptrdiff_t in_offset = ptrdiff_t{kPixelBytes} * (out.min[0] - in.min[0]) +
                                ptrdiff_t{in.stride[1]} * (out.min[1] - in.min[1]) +
                                ptrdiff_t{in.stride[3]} * (int64_t{out.min[3]} + w - in.min[3]);
    Strips s = {Splitter(),    in.host + in_offset, out.host + ptrdiff_t{out.stride[3]} * w,
                in.stride[1],  out.stride[1],       out.stride[2],
                out.extent[0], out.extent[1],       split_run,
                strip_rows};
    if (int error =
            halide_do_par_for(nullptr, SplitStrip, 0, strips, reinterpret_cast<uint8_t*>(&s))) {
      return error;
    }
  }
  return 0;
}

}  // namespace pipelines
}  // namespace editor
