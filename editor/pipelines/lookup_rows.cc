#include "editor/pipelines/lookup_rows.h"

#include <HalideRuntime.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "editor/pipelines/row_path_checks.h"

namespace editor {
namespace pipelines {
namespace {

constexpr int kNodes = 17;
constexpr int kTableRows = kNodes * kNodes;
constexpr int kEntryBytes = 3;
constexpr int kVector = 8;     // pixels of one vector, as the pipeline's
constexpr int kStripRows = 8;  // rows of one task
constexpr int64_t kMaxTableRowBytes = int64_t{1} << 20;

// Everything a strip reads, filled on the caller's stack.
struct Plan {
  const uint8_t* in;
  ptrdiff_t in_row, in_plane;
  const uint8_t* lut;
  int lut_row;
  uint8_t* out;
  ptrdiff_t out_row, out_plane;
  int width, height;
};

#if defined(__x86_64__) || defined(__i386__)
#define PHONE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Four pixels' weights, one pixel per 64-bit lane, from their fractions.
struct Weights4 {
  __m256i red;             // bytes 16 - fr, fr three times, then 0, 0 (for maddubs)
  __m256i green0, green1;  // 16 - fg and fg in all four 16-bit lanes
  __m256i blue;            // 16 - fb, fb as 16-bit pairs, twice (for madd)
};

PHONE_AVX2_INLINE Weights4 MakeWeights(__m128i fr, __m128i fg, __m128i fb) {
  const __m256i r = _mm256_cvtepu32_epi64(fr), g = _mm256_cvtepu32_epi64(fg),
                b = _mm256_cvtepu32_epi64(fb);
  const __m256i sixteen = _mm256_set1_epi64x(16);
  Weights4 w;
  const __m256i t = _mm256_or_si256(_mm256_sub_epi64(sixteen, r), _mm256_slli_epi64(r, 8));
  w.red = _mm256_or_si256(_mm256_or_si256(t, _mm256_slli_epi64(t, 16)), _mm256_slli_epi64(t, 32));
  const __m256i g2 = _mm256_or_si256(g, _mm256_slli_epi64(g, 16));
  w.green1 = _mm256_or_si256(g2, _mm256_slli_epi64(g2, 32));
  w.green0 = _mm256_sub_epi16(_mm256_set1_epi16(16), w.green1);
  const __m256i u = _mm256_or_si256(_mm256_sub_epi64(sixteen, b), _mm256_slli_epi64(b, 16));
  w.blue = _mm256_or_si256(u, _mm256_slli_epi64(u, 32));
  return w;
}

// Four pixels: per pixel 32-bit red, green, blue and 0 as [pixel 0 | pixel 2]
// and [pixel 1 | pixel 3].
PHONE_AVX2_INLINE void Lookup4(const Plan& p, __m128i base, const Weights4& w, __m256i* even,
                               __m256i* odd) {
  const long long* table = reinterpret_cast<const long long*>(p.lut);
  const __m128i green = _mm_set1_epi32(p.lut_row), blue = _mm_set1_epi32(kNodes * p.lut_row);
  // Bytes of both red nodes as pairs: red, red', green, green', blue, blue'.
  const __m256i pairs = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1, 0,
                                         3, 1, 4, 2, 5, -1, -1, 8, 11, 9, 12, 10, 13, -1, -1);
  __m256i along_red[2][2];  // [db][dg]: 16-bit red, green, blue, 0 per pixel
  for (int db = 0; db < 2; ++db) {
    for (int dg = 0; dg < 2; ++dg) {
      __m128i at = base;
      if (dg) at = _mm_add_epi32(at, green);
      if (db) at = _mm_add_epi32(at, blue);
      __m256i q;
      if (db && dg) {
        // The last entry has nothing after it: read 2 bytes earlier.
        q = _mm256_srli_epi64(
            _mm256_i32gather_epi64(table, _mm_sub_epi32(at, _mm_set1_epi32(2)), 1), 16);
      } else {
        q = _mm256_i32gather_epi64(table, at, 1);
      }
      along_red[db][dg] = _mm256_maddubs_epi16(_mm256_shuffle_epi8(q, pairs), w.red);
    }
  }
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  __m256i v[2];
  for (int db = 0; db < 2; ++db) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(along_red[db][0], w.green0),
                                         _mm256_mullo_epi16(along_red[db][1], w.green1));
    v[db] = _mm256_xor_si256(sum, flip);  // up to 65280, as signed 16 bits minus 32768
  }
  const __m256i back = _mm256_set1_epi32(16 * 32768);
  const __m256i lo =
      _mm256_madd_epi16(_mm256_unpacklo_epi16(v[0], v[1]), _mm256_unpacklo_epi64(w.blue, w.blue));
  const __m256i hi =
      _mm256_madd_epi16(_mm256_unpackhi_epi16(v[0], v[1]), _mm256_unpackhi_epi64(w.blue, w.blue));
  *even = _mm256_srli_epi32(_mm256_add_epi32(lo, back), 12);
  *odd = _mm256_srli_epi32(_mm256_add_epi32(hi, back), 12);
}

PHONE_AVX2_INLINE void Lookup8(const Plan& p, const uint8_t* in, int x, uint8_t* out) {
  const __m128i* red_in = reinterpret_cast<const __m128i*>(in + x);
  const __m128i* green_in = reinterpret_cast<const __m128i*>(in + p.in_plane + x);
  const __m128i* blue_in = reinterpret_cast<const __m128i*>(in + 2 * p.in_plane + x);
  const __m256i r = _mm256_cvtepu8_epi32(_mm_loadl_epi64(red_in));
  const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64(green_in));
  const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(blue_in));
  const __m256i fifteen = _mm256_set1_epi32(15);
  const __m256i row =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(b, 4), _mm256_set1_epi32(kNodes)),
                       _mm256_srli_epi32(g, 4));
  const __m256i base =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(r, 4), _mm256_set1_epi32(kEntryBytes)),
                       _mm256_mullo_epi32(row, _mm256_set1_epi32(p.lut_row)));
  const __m256i fr = _mm256_and_si256(r, fifteen), fg = _mm256_and_si256(g, fifteen),
                fb = _mm256_and_si256(b, fifteen);
  __m256i e0, o0, e1, o1;
  Lookup4(p, _mm256_castsi256_si128(base),
          MakeWeights(_mm256_castsi256_si128(fr), _mm256_castsi256_si128(fg),
                      _mm256_castsi256_si128(fb)),
          &e0, &o0);
  Lookup4(p, _mm256_extracti128_si256(base, 1),
          MakeWeights(_mm256_extracti128_si256(fr, 1), _mm256_extracti128_si256(fg, 1),
                      _mm256_extracti128_si256(fb, 1)),
          &e1, &o1);
  // e0 = [p0 | p2], o0 = [p1 | p3], e1 = [p4 | p6], o1 = [p5 | p7], each red,
  // green, blue, 0. Packed to bytes: lane 0 p0 p1 p4 p5, lane 1 p2 p3 p6 p7.
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packus_epi32(e0, o0), _mm256_packus_epi32(e1, o1));
  const __m256i by_channel = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                              5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  // Lane 0 words: red p0 p1 p4 p5, green …, blue …; lane 1 the same for p2 p3 p6 p7.
  const __m256i paired =
      _mm256_permutevar8x32_epi32(by_channel, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  // Now red p0 p1 p4 p5 p2 p3 p6 p7, green the same, blue the same.
  const __m256i ordered = _mm256_shuffle_epi8(
      paired, _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2,
                               3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
  const __m128i red_green = _mm256_castsi256_si128(ordered);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), red_green);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p.out_plane + x),
                   _mm_unpackhi_epi64(red_green, red_green));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * p.out_plane + x),
                   _mm256_extracti128_si256(ordered, 1));
}

// One row of `width` >= 8 pixels, the last vector shifted inwards (it writes
// the same values again where it overlaps the one before).
__attribute__((target("avx2"))) void LookupRow(const Plan& p, const uint8_t* in, uint8_t* out) {
  int x = 0;
  for (; x + kVector <= p.width; x += kVector) Lookup8(p, in, x, out);
  if (x < p.width) Lookup8(p, in, p.width - kVector, out);
}
#undef PHONE_AVX2_INLINE
#else
void LookupRow(const Plan&, const uint8_t*, uint8_t*) {}
#endif

int LookupStrip(void* /*user_context*/, int strip, uint8_t* closure) {
  const Plan& p = *reinterpret_cast<const Plan*>(closure);
  const int end = std::min(p.height, (strip + 1) * kStripRows);
  for (int y = strip * kStripRows; y < end; ++y) {
    LookupRow(p, p.in + y * p.in_row, p.out + y * p.out_row);
  }
  return 0;
}

// Whether the three planes of a result write apart: their spans lie apart,
// or their rows interleave without touching.
bool PlanesApart(const buffer_t& out) {
  const int64_t width = out.extent[0], height = out.extent[1];
  const int64_t row = out.stride[1], plane = out.stride[2];
  if (height > 1 && std::abs(row) < width) return false;
  const int64_t plane_span = width + (height - 1) * std::abs(row);
  return std::abs(plane) >= plane_span || (plane >= width && row >= 2 * plane + width);
}

}  // namespace

bool IsLookupByRows(const buffer_t& in, const buffer_t& lut, const buffer_t& out) {
  if (!RowPathHasAvx2() || in.host == nullptr || lut.host == nullptr || out.host == nullptr ||
      in.elem_size != 1 || lut.elem_size != 1 || out.elem_size != 1) {
    return false;
  }
  const bool input_fits =
      in.stride[0] == 1 && in.min[0] == 0 && in.min[1] == 0 && in.min[2] == 0 && in.extent[2] == 3;
  const bool table_fits = lut.stride[0] == kEntryBytes && lut.min[0] == 0 &&
                          lut.extent[0] == kNodes && lut.min[1] == 0 &&
                          lut.extent[1] == kTableRows && lut.stride[2] == 1 && lut.min[2] == 0 &&
                          lut.extent[2] == 3 && lut.stride[1] >= kNodes * kEntryBytes &&
                          lut.stride[1] <= kMaxTableRowBytes;
  const bool result_fits = out.stride[0] == 1 && out.min[0] == 0 && out.min[1] == 0 &&
                           out.min[2] == 0 && out.extent[2] == 3 && out.extent[0] >= kVector &&
                           out.extent[1] >= 1;
  return input_fits && table_fits && result_fits && in.extent[0] >= out.extent[0] &&
         in.extent[1] >= out.extent[1] && RowPathSizesFit(in, 3) && RowPathSizesFit(out, 3) &&
         PlanesApart(out) && !RowPathBuffersOverlap(in, out, 3) &&
         !RowPathBuffersOverlap(lut, out, 3);
}

int LookupByRows(const buffer_t& in, const buffer_t& lut, const buffer_t& out) {
  Plan plan = {in.host,  in.stride[1],  in.stride[2],  lut.host,      lut.stride[1],
               out.host, out.stride[1], out.stride[2], out.extent[0], out.extent[1]};
  const int strips = (out.extent[1] + kStripRows - 1) / kStripRows;
  return halide_do_par_for(nullptr, LookupStrip, 0, strips, reinterpret_cast<uint8_t*>(&plan));
}

}  // namespace pipelines
}  // namespace editor
