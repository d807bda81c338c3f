// The results of the pipelines whose schedules differ between the builds,
// pinned as digests: every build (the x86-64 host build and the AArch64 build
// under emulation) must give these bytes and result codes for a table of
// picture sizes and layouts, the edge sizes among them (1 x 1, below a vector,
// odd widths, a few rows, many tasks). A schedule may change the time and the
// order of work, never a byte of the result.
#include <gtest/gtest.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/pipelines/affine.h"
#include "editor/pipelines/apply_3d_lookup_planar.h"
#include "editor/pipelines/apply_two_3d_lookup_planar.h"
#include "editor/pipelines/auto_rotate_no_resampling.h"
#include "editor/pipelines/box_filter_grayscale.h"
#include "editor/pipelines/color_correction_3dlut_generator.h"
#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"
#include "editor/pipelines/pop_blender.h"
#include "editor/pipelines/pop_details.h"
#include "editor/pipelines/resize_image_bilinear.h"
#include "editor/pipelines/testing/test_images.h"
#include "editor/pipelines/vignette_v2_filter.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::OwnedBuffer;

// FNV-1a over the result code and then every output byte.
class Digest {
 public:
  // Continues from value_, so the digest depends on the order of the calls but, as the hash goes
  // byte by byte, not on how the bytes are divided among them. Equal byte sequences give equal
  // digests even from different pictures: the planar copies of 15 x 4 x 4 and of 16 x 5 x 3 both
  // hold 240 bytes from seed 5 and share 0x2645860e04534af4.
  void Add(const void* data, size_t size) { value_ = testing::AddToDigest(value_, data, size); }
  // Hashes the int as it lies in memory, low byte first on a little-endian machine, so another
  // byte order would give other digests. The cases add the code before the output, which keeps a
  // refused call distinct from a successful one that happens to leave the same bytes.
  void Add(int code) { Add(&code, sizeof(code)); }
  // Takes the bytes in storage order, not by coordinates, so the same pixels give different
  // digests in planar and in interleaved layout: the 3 x 2 x 3 copy from planar has one value for
  // each output layout. Bytes that the pipeline leaves alone count as well.
  void Add(const OwnedBuffer& b) { Add(b.bytes.data(), b.bytes.size()); }
  uint64_t value() const { return value_; }

 private:
  // A Digest serves a single run of a single case. Starting afresh each time keeps the value
  // independent of the cases run before it.
  uint64_t value_ = testing::kDigestStart;
};

// Built in place with braces for the 61 x 47 source, the 40 x 30 destination and the swapped
// extents of a quarter turn, so the order width, then height matters to those places too.
struct Size {
  int width, height;
};

// The picture sizes every pipeline runs at.
const Size kSizes[] = {{1, 1},   {3, 2},  {7, 5},   {8, 6},  {15, 4},  {16, 5},  {17, 3},
                       {31, 16}, {33, 9}, {64, 48}, {65, 7}, {127, 2}, {200, 1}, {257, 131}};

// The values double as array indices: names[in_layout][out_layout] in Cases() relies on kPlanar
// being 0 and kInterleaved being 1.
enum Layout { kPlanar, kInterleaved };

// Makes a four-dimensional noise picture (column, row, channel and a last extent of 1) in the
// layout asked for. The noise goes in by storage position, so one seed gives the same bytes but
// different pixels in the two layouts. At 1 x 1 the layouts coincide, and the pinned enlargements
// of the 1 x 1 planar and the 1 x 1 interleaved source agree.
OwnedBuffer Image(int width, int height, int channels, Layout layout, uint32_t seed,
                  std::vector<int> mins = {}) {
  // The number of elements in one channel. The int products here and in the strides are small for
  // the sizes listed: the largest, 800 x 601 x 3, is 1442400.
  const int plane = width * height;
  // Steps in elements for column, row, channel and the fourth index. For 5 x 3 with 3 channels
  // planar gives 1, 5, 15, 45 and interleaved gives 3, 15, 1, 45. Column 2, row 1, channel 2 is
  // then byte 2 + 5 + 30 = 37 in the first and 6 + 15 + 2 = 23 in the second. Either way the
  // picture is dense, with no padding between rows.
  const std::vector<int> strides =
      layout == kPlanar ? std::vector<int>{1, width, plane, plane * channels}
                        : std::vector<int>{channels, width * channels, 1, plane * channels};
  // mins holds the coordinates of the buffer's first element. It moves the region that the buffer
  // stands for without changing its size or strides, and is given only for the outputs of the
  // resize regions.
  OwnedBuffer image = MakeBuffer({width, height, channels, 1}, 1, mins, strides);
  // The C++ standard fixes the sequence of std::mt19937 for a given seed, whereas the results of
  // the standard distributions may differ between libraries. Drawing raw words is what lets one
  // table of digests serve several builds.
  std::mt19937 random(seed);
  // Keeps the lowest 8 bits of one 32-bit draw for each byte. With the same seed, a smaller
  // picture therefore holds the first bytes of a larger one.
  for (uint8_t& byte : image.bytes) byte = static_cast<uint8_t>(random());
  return image;
}

// Three-dimensional noise for the pipelines that work on planar pictures, with the strides
// MakeBuffer chooses by itself. Outputs get it as well as inputs: a byte that a pipeline skips, or
// the whole output of a refused call, then enters the digest as known noise. Inputs and outputs
// use different seeds, so an untouched output cannot pass for a copy of the input.
OwnedBuffer Planar(Size s, int channels, uint32_t seed) {
  OwnedBuffer image = MakeBuffer({s.width, s.height, channels}, 1);
  // Seeded anew in each call, so the bytes depend on the arguments alone and not on how many
  // pictures were made earlier.
  std::mt19937 random(seed);
  for (uint8_t& byte : image.bytes) byte = static_cast<uint8_t>(random());
  return image;
}

// Puts float parameters into a buffer of 4-byte elements. The length of the copy comes from the
// buffer and not from the vector, so values must cover the extents in full: 256 floats for {256},
// six for {3, 2}. Fewer would make the copy read past the vector's end.
OwnedBuffer Floats(std::vector<int> extents, const std::vector<float>& values) {
  OwnedBuffer b = MakeBuffer(extents, 4);
  // Copies bit patterns into the byte storage, so the pipeline reads exactly these floats, with no
  // conversion on the way.
  memcpy(b.bytes.data(), values.data(), b.bytes.size());
  return b;
}

// Gives for instance "copy 3x2", to which most callers append their other parameters. The result
// is compared with the names in kExpected, so a change of wording here has to be made in the table
// too.
std::string Name(const char* what, Size s) {
  return std::string(what) + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Holds a case as a closure, so building the list makes no pictures. Each run allocates its
// buffers, seeds its generators, calls the pipeline and frees everything on return. Memory stays
// at what one case needs, and the digest is the same whichever cases ran before.
struct Case {
  std::string name;
  // Must own whatever it uses: it is called after Cases() has returned, when the loop variables
  // and local tables of that function are gone.
  std::function<uint64_t()> run;
};

// One case per pipeline, size and layout (or parameter set).
std::vector<Case> Cases() {
  // The order in which cases are added is the order of the rows in kExpected. The test pairs the
  // two by index, so a new case and its row belong at the same place in both.
  std::vector<Case> cases;
  // Captures the list by reference, which works because add is used inside Cases() alone. The
  // closures passed to it live longer than this function and capture by value instead. Both
  // arguments are moved into the list, so neither the name nor the closure is copied again.
  auto add = [&cases](std::string name, std::function<uint64_t()> run) {
    cases.push_back({std::move(name), std::move(run)});
  };

  // Resize: every size from a 61 x 47 source and to a 40 x 30 destination,
  // within and across layouts; and a tile inside a larger destination.
  for (Size s : kSizes) {
    // Two layouts on each side and two directions give 8 cases a size, 112 over the 14 sizes.
    for (Layout in_layout : {kPlanar, kInterleaved}) {
      for (Layout out_layout : {kPlanar, kInterleaved}) {
        // The first index is the source's layout and the second the destination's. Equal layouts
        // are named once, so interleaved on both sides reads "resize interleaved".
        const char* names[2][2] = {{"resize planar", "resize planar to interleaved"},
                                   {"resize interleaved to planar", "resize interleaved"}};
        // True makes the listed size the destination, false the source. Whether the picture really
        // shrinks depends on the size: 64 x 48 gives first 61x47 to 64x48, an enlargement, and
        // then 64x48 to 40x30, a reduction.
        for (bool shrink : {true, false}) {
          const Size src = shrink ? Size{61, 47} : s;
          const Size dst = shrink ? s : Size{40, 30};
          // Name() writes the source's size and the destination's is appended, as in "resize
          // planar 61x47 to 7x5".
          add(Name(names[in_layout][out_layout], src) + " to " + std::to_string(dst.width) + "x" +
                  std::to_string(dst.height),
              [=] {
                // Seeds 1 and 2 serve all sizes and layouts of this loop, so the 61 x 47 source is
                // the same run of bytes throughout, read once as planar and once as interleaved
                // pixels.
                OwnedBuffer in = Image(src.width, src.height, 3, in_layout, 1);
                OwnedBuffer out = Image(dst.width, dst.height, 3, out_layout, 2);
                Digest d;
                // The picture sizes go in beside the buffers because a buffer may stand for just a
                // part of its picture. Here each buffer covers the whole; the regions below are
                // where the two differ.
                d.Add(resize_image_bilinear(in.get(), src.width, src.height, 3, dst.width,
                                            dst.height, 3, out.get()));
                d.Add(out);
                return d.value();
              });
        }
      }
    }
  }
  // Shrinks by 2 to 12 and near 1, enlargements, the widest rows, and
  // output regions away from the origin, beyond the destination and with
  // channels beyond the source's.
  struct Region {
    // The full source and destination sizes, from which the scale follows. The call receives them
    // as numbers, and they stay the same however small a part of the destination the output buffer
    // covers.
    int src_w, src_h, src_c, dst_w, dst_h;
    // Layouts of the source and of the output buffer. The case's name mentions interleaved and
    // leaves planar out.
    Layout in, out;
    // The output buffer's first column, row and channel within the destination, then its extents.
    // They may leave the destination: the region at 190,145 with 20 x 9 pixels covers columns 190
    // to 209 and rows 145 to 153 of a 203 x 150 picture, past both far edges, and the one at 0,-2
    // begins two rows above the first.
    int x, y, c, width, height, channels;
  };
  // Some rows bracket a factor of 2: 1000 to 499 rows lies just above it, 999 to 500 and 40000 to
  // 20001 just below. 50 x 40 to 20 x 4 shrinks by 2.5 one way and by 10 the other. The 5 x 3 x 3
  // source is asked for a fourth channel, and the 61 x 37 x 1 source for channels 1 and 2 alone,
  // neither of which it has.
  const Region regions[] = {
      {5, 3, 3, 1, 1, kInterleaved, kInterleaved, 0, 0, 0, 1, 1, 4},
      {8, 8, 1, 2, 2, kPlanar, kPlanar, 0, 0, 0, 2, 2, 1},
      {4, 4, 3, 7, 7, kInterleaved, kInterleaved, 0, 0, 0, 7, 7, 3},
      {15, 9, 3, 17, 6, kPlanar, kPlanar, 0, 0, 0, 17, 6, 3},
      {33, 21, 4, 31, 5, kInterleaved, kInterleaved, 0, 0, 0, 31, 5, 4},
      {9, 40, 3, 5, 6, kPlanar, kPlanar, 0, 0, 0, 5, 6, 3},
      {100, 80, 3, 50, 40, kPlanar, kPlanar, 0, 0, 0, 50, 40, 3},
      {800, 600, 3, 400, 300, kPlanar, kPlanar, 0, 0, 0, 400, 300, 3},
      {800, 601, 3, 267, 201, kPlanar, kPlanar, 0, 0, 0, 267, 201, 3},
      {800, 600, 3, 201, 150, kInterleaved, kPlanar, 0, 0, 0, 201, 150, 3},
      {803, 597, 3, 101, 75, kPlanar, kInterleaved, 0, 0, 0, 101, 75, 3},
      {400, 300, 3, 399, 299, kInterleaved, kInterleaved, 0, 0, 0, 399, 299, 3},
      {4000, 30, 3, 3840, 29, kPlanar, kPlanar, 0, 0, 0, 3840, 29, 3},
      {301, 170, 3, 257, 83, kInterleaved, kPlanar, 0, 0, 0, 257, 83, 4},
      {16, 16, 1, 31, 33, kPlanar, kInterleaved, 0, 0, 0, 31, 33, 3},
      {200, 1000, 1, 101, 499, kPlanar, kPlanar, 0, 0, 0, 101, 499, 1},
      {200, 999, 1, 101, 500, kPlanar, kPlanar, 0, 0, 0, 101, 500, 1},
      {40000, 3, 1, 32769, 5, kPlanar, kPlanar, 0, 0, 0, 32769, 5, 1},
      {3, 40000, 1, 2, 20001, kPlanar, kPlanar, 0, 0, 0, 2, 20001, 1},
      {1500, 100, 1, 750, 50, kPlanar, kPlanar, 13, 3, 0, 333, 17, 1},
      {1001, 50, 1, 143, 7, kPlanar, kInterleaved, 0, 0, 0, 143, 7, 1},
      {2000, 200, 3, 400, 40, kPlanar, kPlanar, 37, 9, 1, 201, 13, 2},
      {61, 37, 3, 203, 150, kPlanar, kPlanar, 17, 40, 1, 33, 9, 2},
      {61, 37, 3, 203, 150, kPlanar, kPlanar, 0, 41, 0, 203, 5, 3},
      {61, 37, 3, 203, 150, kPlanar, kPlanar, 0, -2, 0, 33, 9, 3},
      {61, 37, 3, 203, 150, kPlanar, kPlanar, 190, 145, 0, 20, 9, 3},
      {61, 37, 3, 203, 150, kPlanar, kPlanar, -3, 5, 0, 20, 6, 3},
      {61, 37, 1, 203, 150, kPlanar, kPlanar, 0, 0, 1, 203, 150, 2},
      {61, 47, 1, 64, 48, kPlanar, kInterleaved, 10, 7, 0, 32, 24, 4},
      {400, 300, 3, 399, 299, kInterleaved, kPlanar, 380, 290, 0, 19, 9, 4},
      {400, 300, 3, 399, 299, kPlanar, kPlanar, 3, 1, 0, 1, 6, 3},
      {400, 300, 3, 399, 299, kPlanar, kPlanar, -20, 0, 0, 40, 4, 3},
      {640, 480, 3, 96, 41, kPlanar, kPlanar, 50, 20, 0, 46, 21, 4},
      {640, 480, 3, 96, 41, kPlanar, kPlanar, -5, 0, 0, 30, 4, 3},
      {301, 170, 3, 257, 83, kPlanar, kPlanar, 3, 0, 0, 5, 4, 3},
      {4000, 30, 3, 3840, 29, kPlanar, kPlanar, 100, 7, 0, 3000, 13, 3},
      {50, 40, 1, 20, 4, kPlanar, kPlanar, 7, 1, 0, 1, 1, 1},
  };
  for (const Region& k : regions) {
    // The longest name made here, with interleaved on both sides and three-digit sizes, has fewer
    // than 90 characters. A longer one would be cut to 159 by snprintf and then no longer match
    // its row in full.
    char name[160];
    snprintf(name, sizeof(name), "resize %dx%dx%d%s to %dx%d%s, region at %d,%d,%d of %dx%dx%d",
             k.src_w, k.src_h, k.src_c, k.in == kPlanar ? "" : " interleaved", k.dst_w, k.dst_h,
             k.out == kPlanar ? "" : " interleaved", k.x, k.y, k.c, k.width, k.height, k.channels);
    // [=] copies the Region that k refers to, not the reference. The copy is needed because
    // regions is a local array and is gone by the time the case runs. The name array is likewise
    // turned into a std::string of the case's own.
    add(name, [=] {
      OwnedBuffer in = Image(k.src_w, k.src_h, k.src_c, k.in, 3);
      // Moves the output buffer to the region's first column, row and channel. The fourth index
      // has an extent of 1 and starts at 0. The source above holds the whole source picture and
      // gets no mins, so the region affects the output alone.
      OwnedBuffer out = Image(k.width, k.height, k.channels, k.out, 4, {k.x, k.y, k.c, 0});
      Digest d;
      // The channel count passed for the destination is the extent of the output buffer, without
      // regard to its first channel: the region at 37,9,1 of 201x13x2 covers channels 1 and 2 and
      // passes 2. The pinned digests rest on that.
      d.Add(resize_image_bilinear(in.get(), k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h, k.channels,
                                  out.get()));
      d.Add(out);
      return d.value();
    });
  }

  // The copy between layouts, 3 and 4 channels.
  for (Size s : kSizes) {
    // Three channels from interleaved to planar is the split that CopyRgbToPlanes describes. Of
    // these sizes 33x9, 64x48, 65x7 and 257x131 reach its minimum of 32 columns and 5 rows, while
    // 31x16 is one column short and 127x2 and 200x1 have too few rows. The table thus pins both
    // sides of those limits.
    for (int channels : {3, 4}) {
      for (Layout in_layout : {kPlanar, kInterleaved}) {
        for (Layout out_layout : {kPlanar, kInterleaved}) {
          // The channel count has to be in the name, as in "copy 3x2 x 4 planar to interleaved",
          // since the cases with 3 and with 4 channels would otherwise read the same.
          add(Name("copy", s) + " x " + std::to_string(channels) +
                  (in_layout == kPlanar ? " planar" : " interleaved") +
                  (out_layout == kPlanar ? " to planar" : " to interleaved"),
              [=] {
                OwnedBuffer in = Image(s.width, s.height, channels, in_layout, 5);
                OwnedBuffer out = Image(s.width, s.height, channels, out_layout, 6);
                Digest d;
                // Between equal layouts the copy reproduces the input's bytes in their order, so
                // planar to planar and interleaved to interleaved share a digest at each size and
                // channel count. At 1 x 1 the layouts are the same and all four digests agree. A
                // change that breaks one of a pair is therefore easy to place.
                d.Add(copy_image_uint8_filter(in.get(), out.get()));
                d.Add(out);
                return d.value();
              });
        }
      }
    }
  }

  // The colour-and-light table: neutral and random settings.
  for (uint32_t seed : {0u, 7u, 8u}) {
    // Setting 0 stands for the neutral values and draws no random numbers. Settings 7 and 8 are
    // also the seeds of their tables.
    add("color_correction_3dlut_generator settings " + std::to_string(seed), [=] {
      // One generator fills the four tables in turn, so the first 256 draws go to table 0, the
      // next 256 to table 1 and so on. Another loop order would give other tables and another
      // digest.
      std::mt19937 random(seed);
      // Gives a float from 0 up to but not including 1. The shift leaves 24 bits, which a float
      // holds exactly, and 16777216 is 2^24, so the division is exact too and the largest result
      // is 16777215 / 16777216. Converting all 32 bits could round up and give 1.
      auto unit = [](std::mt19937& r) { return static_cast<float>(r() >> 8) / 16777216.0f; };
      // In the order lift, gain, shadows, highlights, as they are wrapped and passed on below.
      std::vector<float> tables[4];
      for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 256; ++i) {
          // Tables 1 and 3, the gain and the highlights, are neutral at 1; tables 0 and 2, the
          // lift and the shadows, at 0.
          const float neutral = t == 1 || t == 3 ? 1.0f : 0.0f;
          // With u from unit(), a random entry is 0.8 * neutral + 0.3 * u - 0.1. Around a neutral
          // 0 that runs from about -0.1 to 0.2, so negative entries occur, and for a neutral 1
          // from about 0.7 to 1. The neutral branch does not call unit(), so it takes nothing from
          // the generator.
          tables[t].push_back(seed == 0 ? neutral : 0.8f * neutral + 0.3f * unit(random) - 0.1f);
        }
      }
      OwnedBuffer lift = Floats({256}, tables[0]), gain = Floats({256}, tables[1]);
      OwnedBuffer shadows = Floats({256}, tables[2]), highlights = Floats({256}, tables[3]);
      // Room for 17 x 17 x 17 colours of 3 adjacent bytes, laid out as 289 rows of 17. A row takes
      // 17 * 3 = 51 bytes, so the entry at column x, row y and channel c is byte 3 * x + 51 * y +
      // c. The last one, at 16, 288, 2, is byte 48 + 14688 + 2 = 14738 of 14739.
      OwnedBuffer correct = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
      // Settings 7 and 8 share 0.05 and 0.9, so what separates them is their random tables and the
      // saturation.
      const float lift0 = seed == 0 ? 0.0f : 0.05f, gain0 = seed == 0 ? 1.0f : 0.9f;
      // 1 is the neutral value; setting 7 goes below it with 0.6 and setting 8 above it with 1.4,
      // so both directions are pinned.
      const float saturation = seed == 0 ? 1.0f : seed == 7 ? 0.6f : 1.4f;
      Digest d;
      d.Add(color_correction_3dlut_generator(lift.get(), gain.get(), shadows.get(),
                                             highlights.get(), lift0, gain0, saturation,
                                             correct.get()));
      d.Add(correct);
      return d.value();
    });
  }

  // The lookups through random tables, the look at both strength ends and
  // between them, in colour and in grey.
  for (Size s : kSizes) {
    // Each size adds this case with the single table and then six with the double one, so the rows
    // of the two pipelines alternate in kExpected too.
    add(Name("apply_3d_lookup_planar", s), [=] {
      OwnedBuffer in = Planar(s, 3, 7);
      // Same extents and strides as the table made by color_correction_3dlut_generator above, so
      // the two pipelines agree on the form in which a table is handed over.
      OwnedBuffer table = MakeBuffer({17, 289, 3}, 1, {}, {3, 51, 1});
      std::mt19937 random(8);
      // Noise makes neighbouring entries unrelated. A slip in an index or in a weight then changes
      // the output visibly, where a smooth table might hide it in the rounding.
      for (uint8_t& byte : table.bytes) byte = static_cast<uint8_t>(random());
      OwnedBuffer out = Planar(s, 3, 9);
      Digest d;
      d.Add(apply_3d_lookup_planar(in.get(), table.get(), out.get()));
      d.Add(out);
      return d.value();
    });
    // Both ends and one value between them, since the ends may well take a simpler way through the
    // pipeline than a real mixture does.
    for (float strength : {0.0f, 0.7f, 1.0f}) {
      // In the pinned table grey changes the digest at strength 0 for the widths from 16 up, and
      // makes no difference at 0.7 and 1. Below 16 columns all six settings of a size share one
      // digest.
      for (bool grey : {false, true}) {
        // std::to_string writes a float with six decimals, so 0.7f appears in the name as
        // 0.700000.
        add(Name("apply_two_3d_lookup_planar", s) + " strength " + std::to_string(strength) +
                (grey ? " grey" : " colour"),
            [=] {
              // The input, the table and the noise in the output are the same for all six settings
              // of a size, so a difference between their digests comes from strength and grey
              // alone.
              OwnedBuffer in = Planar(s, 3, 10);
              // Twice as wide as the single table: 34 colours of 3 bytes make 102 bytes a row,
              // over the same 289 rows. The row stride has to follow the width; with the 51 of the
              // single table the rows would overlap.
              OwnedBuffer look = MakeBuffer({34, 289, 3}, 1, {}, {3, 102, 1});
              std::mt19937 random(11);
              for (uint8_t& byte : look.bytes) byte = static_cast<uint8_t>(random());
              OwnedBuffer out = Planar(s, 3, 12);
              Digest d;
              d.Add(apply_two_3d_lookup_planar(in.get(), look.get(), strength, grey, out.get()));
              d.Add(out);
              return d.value();
            });
      }
    }
  }

  // For each size the vignette comes first, then the blend, then the details without and with the
  // mask, 56 cases in this order in the table.
  for (Size s : kSizes) {
    add(Name("vignette_v2_filter", s), [=] {
      OwnedBuffer in = Planar(s, 3, 13);
      OwnedBuffer out = Planar(s, 3, 14);
      Digest d;
      // The three settings are fixed, so the picture's size is what varies between these cases,
      // along with the noise that fills it.
      d.Add(vignette_v2_filter(in.get(), 0.4f, 0.6f, 1.2f, out.get()));
      d.Add(out);
      return d.value();
    });
    add(Name("pop_blender", s), [=] {
      OwnedBuffer in = Planar(s, 3, 15);
      // The second picture has four channels where the input and the output have three. Seeds 15,
      // 16 and 17 keep the three pictures unrelated, so mixing up two of the buffers would change
      // the digest.
      OwnedBuffer pop = Planar(s, 4, 16);
      OwnedBuffer out = Planar(s, 3, 17);
      Digest d;
      d.Add(pop_blender(in.get(), pop.get(), 0.4f, 0.8f, out.get()));
      d.Add(out);
      return d.value();
    });
    // The mask changes the pinned digest at 64x48 and at 257x131 and at none of the other sizes,
    // so these two are the cases that cover its effect. A change to the masking that leaves both
    // alone has hardly been tested here.
    for (bool mask : {false, true}) {
      add(Name("pop_details", s) + (mask ? " with the mask" : " without the mask"), [=] {
        OwnedBuffer in = MakeBuffer({s.width, s.height, 3}, 1);
        // Builds the input channel by channel from single-plane pictures with the seeds 18, 19 and
        // 20, so the channels differ from one another. This is the one pipeline in the table that
        // gets photo-like input in place of noise or stripes.
        for (int c = 0; c < 3; ++c) {
          const std::vector<uint8_t> plane = testing::PhotoLikePicture(s.width, s.height, 18 + c);
          // Plane c starts at byte c * width * height, for 64 x 48 at 0, 3072 and 6144. This
          // relies on MakeBuffer packing columns, rows and planes without gaps when it is given no
          // strides. It also relies on the picture having width * height bytes, as a larger one
          // would run into the next plane.
          std::copy(plane.begin(), plane.end(), in.bytes.begin() + c * s.width * s.height);
        }
        OwnedBuffer out = Planar(s, 3, 19);
        Digest d;
        d.Add(pop_details(in.get(), mask, 5, 0.6f, out.get()));
        d.Add(out);
        return d.value();
      });
    }
  }

  // The warps: every quarter turn and a free angle with a crop, and an
  // affine warp that reaches past the input's edges.
  for (Size s : kSizes) {
    // The quarter turns are exact as floats, which matters because the generator picks its formula
    // with ==. 33 equals none of them and takes the last branch, the copy without rotation or
    // crop.
    for (float angle : {0.0f, 90.0f, 180.0f, 270.0f, 33.0f}) {
      add(Name("crop_and_rotate_uint8_planar", s) + " by " + std::to_string(angle), [=] {
        OwnedBuffer in = Planar(s, 3, 20);
        // A quarter turn swaps width and height, so 7 x 5 needs a 5 x 7 output. The free angle
        // counts as upright, as it copies the input unturned.
        const bool sideways = angle == 90.0f || angle == 270.0f;
        const Size out_size = sideways ? Size{s.height, s.width} : Size{s.width, s.height};
        OwnedBuffer out = Planar(out_size, 3, 21);
        // The output keeps the full size of the turned image, so a crop of 1 makes its last column
        // or row read past the picture, where the edge pixel repeats: at 0 degrees and width 7,
        // output column 6 asks for column 7 and gets 6. Extents of 4 and below are not cropped,
        // which is why 3x2 has the same digest at 0 and at 33 degrees.
        const int left = s.width > 4 ? 1 : 0, top = s.height > 4 ? 1 : 0;
        Digest d;
        // The unturned size goes in at each angle, since the generator mirrors with it. For 200x1
        // by 90 degrees left is 1 and top is 0, so output row y reads input column y in row 1 - 1
        // - 1 = -1, clamped to 0. The result has the bytes of a plain copy, and its digest is
        // indeed that of 33 degrees.
        d.Add(
            crop_and_rotate_uint8_planar(in.get(), s.width, s.height, left, top, angle, out.get()));
        d.Add(out);
        return d.value();
      });
    }
    // Stands in the same loop as the rotation, so its row follows the five angles of each size in
    // the table.
    add(Name("affine", s), [=] {
      OwnedBuffer in = Planar(s, 3, 22);
      // Two rows of three coefficients: 0.98, -0.2, 1.5 and 0.2, 0.98, -2. As 0.98 squared plus
      // 0.2 squared is 1.0004, the first two columns are very nearly a pure rotation, by about
      // 11.5 degrees, and the third column holds the offsets. The fractional values make the
      // samples fall between pixels.
      OwnedBuffer m = Floats({3, 2}, {0.98f, -0.2f, 1.5f, 0.2f, 0.98f, -2.0f});
      OwnedBuffer out = Planar(s, 3, 23);
      Digest d;
      d.Add(affine(in.get(), m.get(), out.get()));
      d.Add(out);
      return d.value();
    });
  }

  // The analysis pipelines.
  for (Size s : kSizes) {
    // Has a loop of its own, so its 14 rows stand together in the table after all the warps. Added
    // to the loop above, they would have to be spread among the affine rows.
    add(Name("rgb_to_ycbcr", s), [=] {
      OwnedBuffer in = Planar(s, 3, 24);
      OwnedBuffer out = Planar(s, 3, 25);
      Digest d;
      d.Add(rgb_to_ycbcr(in.get(), out.get()));
      d.Add(out);
      return d.value();
    });
  }
  // The box blur: windows 2 to 5 take the fused path, 6 and more the running
  // sums; into another plane and in place, as the vignette score blurs.
  const Size blur_sizes[] = {{1, 1},   {7, 5},   {15, 4},   {16, 4},    {17, 5},    {33, 9},
                             {100, 4}, {100, 8}, {31, 200}, {200, 100}, {1001, 777}};
  // A separate list from kSizes: 15, 16 and 17 columns lie around a multiple of 16, 100x4 and
  // 100x8 differ in their rows alone, and 1001x777 is large with both extents odd. Eleven sizes
  // with six windows each make 66 cases.
  for (Size s : blur_sizes) {
    // 5 and 6 stand on either side of the change of method. 4 and 6 are even windows, which have
    // no middle pixel, so their rounding to one side is pinned too. 9 is larger than 7x5 in both
    // directions, so there the window reaches past opposite edges at once.
    for (uint32_t window : {1u, 3u, 4u, 5u, 6u, 9u}) {
      add(Name("box_filter_grayscale", s) + " window " + std::to_string(window), [=] {
        OwnedBuffer in = MakeBuffer({s.width, s.height}, 1);
        // The seed moves with the window, from 27 for window 1 to 35 for window 9. Each window
        // thus blurs a different picture, and digests of one size cannot be compared across
        // windows.
        std::mt19937 random(26 + window);
        for (uint8_t& byte : in.bytes) byte = static_cast<uint8_t>(random());
        OwnedBuffer out = MakeBuffer({s.width, s.height}, 1);
        Digest d;
        // The blur into another plane has to come first, because it needs the input as drawn and
        // the in-place call below overwrites it.
        d.Add(box_filter_grayscale(in.get(), window, out.get()));
        d.Add(out);
        // Source and destination are one buffer here, so a schedule that writes a pixel before its
        // last reader is done gives other bytes. Both codes and both results go into a single
        // digest, so a mismatch does not tell which of the two calls has changed.
        d.Add(box_filter_grayscale(in.get(), window, in.get()));
        d.Add(in);
        return d.value();
      });
    }
  }
  // The tilt: noise alone is incoherent (0); slanted stripes under noise give
  // a tilt. Heights that are not multiples of 8 leave a short last band;
  // below 8 rows there are no bands and the call fails.
  struct Tilt {
    // One, three and four channels occur in the list. The channel count also sets how many planes
    // of noise are drawn below.
    int width, height, channels;
    // 100 leaves the stripes alone and 0 the noise alone. The mixing formula below is made for
    // values from 0 to 100.
    int stripes;  // percent of stripes over noise
    // The sign gives the direction of the lean; 0 occurs together with 0 percent of stripes, where
    // the slope has no effect on the picture.
    int slope;    // rows per 64 columns
  };
  // 187 rows are 23 bands of 8 with 3 rows over and 67 rows are 8 bands with 3 over, while 64, 600
  // and 800 divide evenly. The pictures of 1, 3 and 5 rows are the ones too low for a single band.
  const Tilt tilts[] = {
      {1, 1, 3, 0, 0},         {1, 1, 1, 100, 5},     {7, 5, 3, 100, 9},     {15, 3, 3, 0, 0},
      {17, 9, 4, 100, -7},     {33, 31, 3, 80, 3},    {64, 64, 3, 0, 0},     {129, 67, 3, 90, -12},
      {250, 187, 1, 70, 6},    {601, 451, 3, 100, 2}, {800, 600, 3, 90, -4}, {600, 800, 3, 0, 0},
      {2003, 1499, 3, 90, 10},
  };
  for (const Tilt& k : tilts) {
    // The names here stay at about 60 characters, so none is cut.
    char name[96];
    // The doubled percent sign prints a single one, as in "stripes 90% at 10/64". The 64 is plain
    // text and has to agree with the unit of the slope field and the factor in the stripe formula.
    snprintf(name, sizeof(name), "auto_rotate_no_resampling %dx%dx%d, stripes %d%% at %d/64",
             k.width, k.height, k.channels, k.stripes, k.slope);
    // Copies the Tilt behind k, for the same reason as with the regions: tilts is a local array
    // that does not outlive Cases().
    add(name, [=] {
      OwnedBuffer in = MakeBuffer({k.width, k.height, k.channels}, 1);
      // Seeded by the width, so pictures of different widths get different noise. The two 1x1
      // cases start from the same seed and differ in channels and stripes.
      std::mt19937 random(500 + k.width);
      // The order channel, row, column decides which draw lands on which pixel, so exchanging
      // these loops would change the picture and its digest. Each channel gets noise of its own
      // over the same stripes.
      for (int c = 0; c < k.channels; ++c) {
        for (int y = 0; y < k.height; ++y) {
          for (int x = 0; x < k.width; ++x) {
            // A square wave 24 columns long, sheared by the slope.
            const int stripe = (((64 * x + k.slope * y) / (64 * 12)) & 1) != 0 ? 100 : -100;
            // The stripe value flips every 12 columns: in row 0 column 11 gives 704 / 768 = 0 and
            // so -100, and column 12 gives 768 / 768 = 1 and so 100. A slope of 10 adds 10 for
            // each row, which after 64 rows has moved the edges by 10 columns. The noise runs from
            // -128 to 127 and is drawn for each byte, even where its weight is 0.
            const int noise = static_cast<int>(random() % 256) - 128;
            // A weighted mean around the middle grey 128. Stripes alone give 228 and 28, noise
            // alone gives 0 to 255. At 90 percent a bright pixel with noise 127 becomes 128 +
            // (9000 + 1270) / 100 = 230. With weights from 0 to 100 the sum stays within a byte,
            // so the clamp that follows does not alter the cases listed.
            const int v = 128 + (k.stripes * stripe + (100 - k.stripes) * noise) / 100;
            // Dense planar order: in a 7 x 5 picture channel 1, row 2, column 3 is byte (5 + 2) *
            // 7 + 3 = 52. The cast stands on the first factor, so the whole index is computed as
            // size_t.
            in.bytes[(static_cast<size_t>(c) * k.height + y) * k.width + x] =
                static_cast<uint8_t>(std::min(std::max(v, 0), 255));
          }
        }
      }
      // The result is four elements of 4 bytes, so a digest here covers the result code and 16
      // bytes, however large the picture is. Different pictures can therefore easily share one.
      OwnedBuffer out = MakeBuffer({2, 2}, 4);
      // Known bytes for the calls that fail and leave the output alone. The seed is the height, so
      // the two 1x1 cases begin with the same fill and share a digest. The noise pictures of 64x64
      // and 600x800 share one as well although their fills differ, since there the result has
      // replaced the fill.
      std::mt19937 fill(k.height);
      for (uint8_t& byte : out.bytes) byte = static_cast<uint8_t>(fill());
      Digest d;
      d.Add(auto_rotate_no_resampling(in.get(), out.get()));
      d.Add(out);
      return d.value();
    });
  }
  // 595 cases, one for each row of kExpected.
  return cases;
}

// One row of the table. The name is there to check the pairing by index: without it, a case out of
// place would look like a change in a pipeline's bytes.
struct Expected {
  const char* name;
  // Written with all 16 hexadecimal digits and a u, the form in which the test prints it.
  uint64_t digest;
};

// The digests of every case, in the order Cases() makes them.
const Expected kExpected[] = {
    {"resize planar 61x47 to 1x1", 0x389acb140252e01bu},
    {"resize planar 1x1 to 40x30", 0x42e00dd965379bd5u},
    {"resize planar to interleaved 61x47 to 1x1", 0x389acb140252e01bu},
    {"resize planar to interleaved 1x1 to 40x30", 0x32f8954ab5c45b15u},
    {"resize interleaved to planar 61x47 to 1x1", 0x379f0114017cb1b7u},
    {"resize interleaved to planar 1x1 to 40x30", 0x42e00dd965379bd5u},
    {"resize interleaved 61x47 to 1x1", 0x379f0114017cb1b7u},
    {"resize interleaved 1x1 to 40x30", 0x32f8954ab5c45b15u},
    {"resize planar 61x47 to 3x2", 0x4417c392dbd1ceb8u},
    {"resize planar 3x2 to 40x30", 0xe2c47e8b818710a8u},
    {"resize planar to interleaved 61x47 to 3x2", 0xef60520f3459e13cu},
    {"resize planar to interleaved 3x2 to 40x30", 0x09b61f27c5e7018cu},
    {"resize interleaved to planar 61x47 to 3x2", 0xd447465ceb2101dbu},
    {"resize interleaved to planar 3x2 to 40x30", 0xf4586d3e2b710d8eu},
    {"resize interleaved 61x47 to 3x2", 0xf792961e24bc0a25u},
    {"resize interleaved 3x2 to 40x30", 0xc9193f100d1864b4u},
    {"resize planar 61x47 to 7x5", 0x54ce2a60c5f3fbeeu},
    {"resize planar 7x5 to 40x30", 0xc612574951a3b29au},
    {"resize planar to interleaved 61x47 to 7x5", 0xcdf9174f7d7a088au},
    {"resize planar to interleaved 7x5 to 40x30", 0x093b82611bf932cau},
    {"resize interleaved to planar 61x47 to 7x5", 0xff25fc5886ccd2b6u},
    {"resize interleaved to planar 7x5 to 40x30", 0xb632705b0e90869eu},
    {"resize interleaved 61x47 to 7x5", 0xf7b080cf0772fcfau},
    {"resize interleaved 7x5 to 40x30", 0x1ede7a51eaacc24eu},
    {"resize planar 61x47 to 8x6", 0x9bbead9ff4c88868u},
    {"resize planar 8x6 to 40x30", 0xa3fd27f4df269e4cu},
    {"resize planar to interleaved 61x47 to 8x6", 0xd69aa05f0c423998u},
    {"resize planar to interleaved 8x6 to 40x30", 0x5625841988dee0d2u},
    {"resize interleaved to planar 61x47 to 8x6", 0x63515c3c95fee954u},
    {"resize interleaved to planar 8x6 to 40x30", 0x60effc338191f89cu},
    {"resize interleaved 61x47 to 8x6", 0x9bfa16cf7c598b64u},
    {"resize interleaved 8x6 to 40x30", 0x717921888d5ed8c0u},
    {"resize planar 61x47 to 15x4", 0xbb86ce9738fe8570u},
    {"resize planar 15x4 to 40x30", 0x5519ea7eba3b69cau},
    {"resize planar to interleaved 61x47 to 15x4", 0xd079b2c94bb06850u},
    {"resize planar to interleaved 15x4 to 40x30", 0x229e6c89d205bc36u},
    {"resize interleaved to planar 61x47 to 15x4", 0x73c0bd3b67e2a22du},
    {"resize interleaved to planar 15x4 to 40x30", 0x6ca6879b73a636ecu},
    {"resize interleaved 61x47 to 15x4", 0xd737d81c10fc607du},
    {"resize interleaved 15x4 to 40x30", 0xef64b4fc5b352cb6u},
    {"resize planar 61x47 to 16x5", 0x65b53e265a8d8d81u},
    {"resize planar 16x5 to 40x30", 0xc95808f7ef0bebcbu},
    {"resize planar to interleaved 61x47 to 16x5", 0xc880e02eb9d1e58du},
    {"resize planar to interleaved 16x5 to 40x30", 0x538ab91d360d07dbu},
    {"resize interleaved to planar 61x47 to 16x5", 0x4e1e39453485fe2bu},
    {"resize interleaved to planar 16x5 to 40x30", 0x4076488fffbd781eu},
    {"resize interleaved 61x47 to 16x5", 0x850ef21ae6cdecedu},
    {"resize interleaved 16x5 to 40x30", 0xfa8b0a79c360ad88u},
    {"resize planar 61x47 to 17x3", 0x68f8a94fdf9a2c8bu},
    {"resize planar 17x3 to 40x30", 0x5683b90e9917b21au},
    {"resize planar to interleaved 61x47 to 17x3", 0x2fe16d5a0b10bd6bu},
    {"resize planar to interleaved 17x3 to 40x30", 0xf32d8ccc76b41b5eu},
    {"resize interleaved to planar 61x47 to 17x3", 0x93dd06fdf7ea2758u},
    {"resize interleaved to planar 17x3 to 40x30", 0x0eeff4589614998cu},
    {"resize interleaved 61x47 to 17x3", 0xfe8828ee816dd788u},
    {"resize interleaved 17x3 to 40x30", 0x91f1aff1f5b38594u},
    {"resize planar 61x47 to 31x16", 0xd88db80056f656f9u},
    {"resize planar 31x16 to 40x30", 0x69f0333ebc67cae8u},
    {"resize planar to interleaved 61x47 to 31x16", 0x6b36c42bd8682ed3u},
    {"resize planar to interleaved 31x16 to 40x30", 0xf68dc43978b5a5c6u},
    {"resize interleaved to planar 61x47 to 31x16", 0xde90bb4f13833b7cu},
    {"resize interleaved to planar 31x16 to 40x30", 0xa2f1996dc83bd77au},
    {"resize interleaved 61x47 to 31x16", 0xf5282d932fdcae3au},
    {"resize interleaved 31x16 to 40x30", 0x617785609ec3bd4au},
    {"resize planar 61x47 to 33x9", 0xda953b67f7be0752u},
    {"resize planar 33x9 to 40x30", 0x11effa481c82a66cu},
    {"resize planar to interleaved 61x47 to 33x9", 0x19fa08c4b24ad182u},
    {"resize planar to interleaved 33x9 to 40x30", 0xa477551e73ba4b0au},
    {"resize interleaved to planar 61x47 to 33x9", 0xfa30ad3102de45edu},
    {"resize interleaved to planar 33x9 to 40x30", 0x2a80672dc11c6f98u},
    {"resize interleaved 61x47 to 33x9", 0x1bbcdfa762251885u},
    {"resize interleaved 33x9 to 40x30", 0x3d9c74fcf6c487b0u},
    {"resize planar 61x47 to 64x48", 0xd10311a484188ae1u},
    {"resize planar 64x48 to 40x30", 0x0ee40c3a6240b8b4u},
    {"resize planar to interleaved 61x47 to 64x48", 0x655a148b4bef2dc1u},
    {"resize planar to interleaved 64x48 to 40x30", 0xd4d919973bd8b916u},
    {"resize interleaved to planar 61x47 to 64x48", 0x873a01267c7c1a86u},
    {"resize interleaved to planar 64x48 to 40x30", 0x9bff50c020efe3e2u},
    {"resize interleaved 61x47 to 64x48", 0x7f15856a1f74da2au},
    {"resize interleaved 64x48 to 40x30", 0x9c7837a93f711b10u},
    {"resize planar 61x47 to 65x7", 0x6382b8a05f459970u},
    {"resize planar 65x7 to 40x30", 0x13507ec74fb6520eu},
    {"resize planar to interleaved 61x47 to 65x7", 0x16a8c50a52226ec8u},
    {"resize planar to interleaved 65x7 to 40x30", 0x21a35bdbc503b23cu},
    {"resize interleaved to planar 61x47 to 65x7", 0x72ab6623c8048b8du},
    {"resize interleaved to planar 65x7 to 40x30", 0x3fa730fc30c803edu},
    {"resize interleaved 61x47 to 65x7", 0xf42313b01a8399cdu},
    {"resize interleaved 65x7 to 40x30", 0x63fd8af929fa52f1u},
    {"resize planar 61x47 to 127x2", 0xcf07aad940cbf631u},
    {"resize planar 127x2 to 40x30", 0x82d608e437a8a1cbu},
    {"resize planar to interleaved 61x47 to 127x2", 0x76504b413e7461d9u},
    {"resize planar to interleaved 127x2 to 40x30", 0x16771d047b69b4a1u},
    {"resize interleaved to planar 61x47 to 127x2", 0x7c586aadbee47581u},
    {"resize interleaved to planar 127x2 to 40x30", 0x6f11b95db0ab02dbu},
    {"resize interleaved 61x47 to 127x2", 0x46f0a047de2e909fu},
    {"resize interleaved 127x2 to 40x30", 0xe9ee3b95f802bad7u},
    {"resize planar 61x47 to 200x1", 0x385d78c277a65e07u},
    {"resize planar 200x1 to 40x30", 0xf8ddeb008d258a5du},
    {"resize planar to interleaved 61x47 to 200x1", 0x763094e839cde315u},
    {"resize planar to interleaved 200x1 to 40x30", 0x88c052302ba61c8du},
    {"resize interleaved to planar 61x47 to 200x1", 0xc537ed7d6c5c6253u},
    {"resize interleaved to planar 200x1 to 40x30", 0x4bc7e6790c8465a9u},
    {"resize interleaved 61x47 to 200x1", 0xebd3056899adc915u},
    {"resize interleaved 200x1 to 40x30", 0xecfc05a9ca43d605u},
    {"resize planar 61x47 to 257x131", 0x8dc8844702297aadu},
    {"resize planar 257x131 to 40x30", 0x0a30779213c8846du},
    {"resize planar to interleaved 61x47 to 257x131", 0xc5401edafcec603du},
    {"resize planar to interleaved 257x131 to 40x30", 0x5f709bfe84706f79u},
    {"resize interleaved to planar 61x47 to 257x131", 0xad2f9c821e4334f3u},
    {"resize interleaved to planar 257x131 to 40x30", 0x33fc9187c8d68c06u},
    {"resize interleaved 61x47 to 257x131", 0xf28dd108209364dfu},
    {"resize interleaved 257x131 to 40x30", 0xa79c40e511ba5af8u},
    {"resize 5x3x3 interleaved to 1x1 interleaved, region at 0,0,0 of 1x1x4", 0x84468a67cd03f467u},
    {"resize 8x8x1 to 2x2, region at 0,0,0 of 2x2x1", 0x4bd4d46569b30945u},
    {"resize 4x4x3 interleaved to 7x7 interleaved, region at 0,0,0 of 7x7x3", 0x68733f47fefa9e8fu},
    {"resize 15x9x3 to 17x6, region at 0,0,0 of 17x6x3", 0x7493fbde11145b48u},
    {"resize 33x21x4 interleaved to 31x5 interleaved, region at 0,0,0 of 31x5x4",
     0x78957e616fc1144bu},
    {"resize 9x40x3 to 5x6, region at 0,0,0 of 5x6x3", 0xecc3b9516a4702b0u},
    {"resize 100x80x3 to 50x40, region at 0,0,0 of 50x40x3", 0x60f2ed1aa52fa725u},
    {"resize 800x600x3 to 400x300, region at 0,0,0 of 400x300x3", 0x35f3d093a3f4ed39u},
    {"resize 800x601x3 to 267x201, region at 0,0,0 of 267x201x3", 0xfa7649173f1d78fcu},
    {"resize 800x600x3 interleaved to 201x150, region at 0,0,0 of 201x150x3", 0xf381ef04e7f9db11u},
    {"resize 803x597x3 to 101x75 interleaved, region at 0,0,0 of 101x75x3", 0xe2e276ceeedf2cc2u},
    {"resize 400x300x3 interleaved to 399x299 interleaved, region at 0,0,0 of 399x299x3",
     0x756a4e4d7627e3dcu},
    {"resize 4000x30x3 to 3840x29, region at 0,0,0 of 3840x29x3", 0x9afef580ee75a120u},
    {"resize 301x170x3 interleaved to 257x83, region at 0,0,0 of 257x83x4", 0x9436e9f01e079157u},
    {"resize 16x16x1 to 31x33 interleaved, region at 0,0,0 of 31x33x3", 0x48bb753e4e82e6a6u},
    {"resize 200x1000x1 to 101x499, region at 0,0,0 of 101x499x1", 0x974eb491f13b6bc7u},
    {"resize 200x999x1 to 101x500, region at 0,0,0 of 101x500x1", 0xfc0775669f8e039fu},
    {"resize 40000x3x1 to 32769x5, region at 0,0,0 of 32769x5x1", 0xd487a7a8bdf31202u},
    {"resize 3x40000x1 to 2x20001, region at 0,0,0 of 2x20001x1", 0xe2622ce911dbe9f9u},
    {"resize 1500x100x1 to 750x50, region at 13,3,0 of 333x17x1", 0xe7b5c91bd355f25cu},
    {"resize 1001x50x1 to 143x7 interleaved, region at 0,0,0 of 143x7x1", 0x392bed2664772295u},
    {"resize 2000x200x3 to 400x40, region at 37,9,1 of 201x13x2", 0x0ce30ef65c43b574u},
    {"resize 61x37x3 to 203x150, region at 17,40,1 of 33x9x2", 0x3bd96762fc498fe1u},
    {"resize 61x37x3 to 203x150, region at 0,41,0 of 203x5x3", 0x6740d67232ee56acu},
    {"resize 61x37x3 to 203x150, region at 0,-2,0 of 33x9x3", 0x8c2ad14aa4c8415bu},
    {"resize 61x37x3 to 203x150, region at 190,145,0 of 20x9x3", 0xba91faeb7b95345eu},
    {"resize 61x37x3 to 203x150, region at -3,5,0 of 20x6x3", 0xad89fc3a6c544a11u},
    {"resize 61x37x1 to 203x150, region at 0,0,1 of 203x150x2", 0x0e15f24d39380cc1u},
    {"resize 61x47x1 to 64x48 interleaved, region at 10,7,0 of 32x24x4", 0xf746a11bbad99dc6u},
    {"resize 400x300x3 interleaved to 399x299, region at 380,290,0 of 19x9x4", 0x38657f7c850a9612u},
    {"resize 400x300x3 to 399x299, region at 3,1,0 of 1x6x3", 0x524bcbf1ef63b6bbu},
    {"resize 400x300x3 to 399x299, region at -20,0,0 of 40x4x3", 0xfc193237c24ff037u},
    {"resize 640x480x3 to 96x41, region at 50,20,0 of 46x21x4", 0x318f5affdab85394u},
    {"resize 640x480x3 to 96x41, region at -5,0,0 of 30x4x3", 0x3b432ee95235181bu},
    {"resize 301x170x3 to 257x83, region at 3,0,0 of 5x4x3", 0x2eed3822ee31ac89u},
    {"resize 4000x30x3 to 3840x29, region at 100,7,0 of 3000x13x3", 0xe7dd1565a9b0778au},
    {"resize 50x40x1 to 20x4, region at 7,1,0 of 1x1x1", 0xe4bba5d9252ac871u},
    {"copy 1x1 x 3 planar to planar", 0x3e3b5812e2616611u},
    {"copy 1x1 x 3 planar to interleaved", 0x3e3b5812e2616611u},
    {"copy 1x1 x 3 interleaved to planar", 0x3e3b5812e2616611u},
    {"copy 1x1 x 3 interleaved to interleaved", 0x3e3b5812e2616611u},
    {"copy 1x1 x 4 planar to planar", 0x203d5416ab817644u},
    {"copy 1x1 x 4 planar to interleaved", 0x203d5416ab817644u},
    {"copy 1x1 x 4 interleaved to planar", 0x203d5416ab817644u},
    {"copy 1x1 x 4 interleaved to interleaved", 0x203d5416ab817644u},
    {"copy 3x2 x 3 planar to planar", 0x380cd3fef458a83cu},
    {"copy 3x2 x 3 planar to interleaved", 0x57c56649945520c8u},
    {"copy 3x2 x 3 interleaved to planar", 0x4dafb6d665f14e6au},
    {"copy 3x2 x 3 interleaved to interleaved", 0x380cd3fef458a83cu},
    {"copy 3x2 x 4 planar to planar", 0x02fd0bb547af3491u},
    {"copy 3x2 x 4 planar to interleaved", 0x24b5d99757193d25u},
    {"copy 3x2 x 4 interleaved to planar", 0xa56b70fe62e04a71u},
    {"copy 3x2 x 4 interleaved to interleaved", 0x02fd0bb547af3491u},
    {"copy 7x5 x 3 planar to planar", 0xbfea344f40cd3aabu},
    {"copy 7x5 x 3 planar to interleaved", 0x3072961218abe73bu},
    {"copy 7x5 x 3 interleaved to planar", 0xe56438ca5f326437u},
    {"copy 7x5 x 3 interleaved to interleaved", 0xbfea344f40cd3aabu},
    {"copy 7x5 x 4 planar to planar", 0x6a169dfdd84df86fu},
    {"copy 7x5 x 4 planar to interleaved", 0x92f5d93b35930085u},
    {"copy 7x5 x 4 interleaved to planar", 0x247c526d0e240623u},
    {"copy 7x5 x 4 interleaved to interleaved", 0x6a169dfdd84df86fu},
    {"copy 8x6 x 3 planar to planar", 0x44b0e8ed0470206du},
    {"copy 8x6 x 3 planar to interleaved", 0x1f925d02a0533cb7u},
    {"copy 8x6 x 3 interleaved to planar", 0x198d37a832bd07cfu},
    {"copy 8x6 x 3 interleaved to interleaved", 0x44b0e8ed0470206du},
    {"copy 8x6 x 4 planar to planar", 0xeffb6de8a47490f8u},
    {"copy 8x6 x 4 planar to interleaved", 0x9017e16b9c3b82b8u},
    {"copy 8x6 x 4 interleaved to planar", 0xa2f4d918e1d5f9aau},
    {"copy 8x6 x 4 interleaved to interleaved", 0xeffb6de8a47490f8u},
    {"copy 15x4 x 3 planar to planar", 0x79af6361f1009307u},
    {"copy 15x4 x 3 planar to interleaved", 0x04b7d2a6fbd4360bu},
    {"copy 15x4 x 3 interleaved to planar", 0xab47f36e5f5d3e7fu},
    {"copy 15x4 x 3 interleaved to interleaved", 0x79af6361f1009307u},
    {"copy 15x4 x 4 planar to planar", 0x2645860e04534af4u},
    {"copy 15x4 x 4 planar to interleaved", 0xb7dd2648849010c2u},
    {"copy 15x4 x 4 interleaved to planar", 0xcce4eff49f017b4eu},
    {"copy 15x4 x 4 interleaved to interleaved", 0x2645860e04534af4u},
    {"copy 16x5 x 3 planar to planar", 0x2645860e04534af4u},
    {"copy 16x5 x 3 planar to interleaved", 0x2bd8abd4662b06d2u},
    {"copy 16x5 x 3 interleaved to planar", 0xdb4f808d6a9dcd9au},
    {"copy 16x5 x 3 interleaved to interleaved", 0x2645860e04534af4u},
    {"copy 16x5 x 4 planar to planar", 0xc243bcd9dc781261u},
    {"copy 16x5 x 4 planar to interleaved", 0x5164210fcc31a00fu},
    {"copy 16x5 x 4 interleaved to planar", 0x086da641cd0373d1u},
    {"copy 16x5 x 4 interleaved to interleaved", 0xc243bcd9dc781261u},
    {"copy 17x3 x 3 planar to planar", 0xc760eb8a017d9b7du},
    {"copy 17x3 x 3 planar to interleaved", 0x981822828fce5ae1u},
    {"copy 17x3 x 3 interleaved to planar", 0xc2bfeda67665e6b5u},
    {"copy 17x3 x 3 interleaved to interleaved", 0xc760eb8a017d9b7du},
    {"copy 17x3 x 4 planar to planar", 0x4559ee6460411acfu},
    {"copy 17x3 x 4 planar to interleaved", 0xb334fd54d530db5bu},
    {"copy 17x3 x 4 interleaved to planar", 0x142e76bdf40ee401u},
    {"copy 17x3 x 4 interleaved to interleaved", 0x4559ee6460411acfu},
    {"copy 31x16 x 3 planar to planar", 0x1aff4fb117d5a05du},
    {"copy 31x16 x 3 planar to interleaved", 0xe99910a318ff7225u},
    {"copy 31x16 x 3 interleaved to planar", 0x9629c058fe37ce95u},
    {"copy 31x16 x 3 interleaved to interleaved", 0x1aff4fb117d5a05du},
    {"copy 31x16 x 4 planar to planar", 0xcf30fe3de330df8au},
    {"copy 31x16 x 4 planar to interleaved", 0x3ac6fc8661a2fc66u},
    {"copy 31x16 x 4 interleaved to planar", 0x44a7930908879adau},
    {"copy 31x16 x 4 interleaved to interleaved", 0xcf30fe3de330df8au},
    {"copy 33x9 x 3 planar to planar", 0xc47276cf9c379951u},
    {"copy 33x9 x 3 planar to interleaved", 0x2894c92c7394c00du},
    {"copy 33x9 x 3 interleaved to planar", 0x9a1327a04af3cdd5u},
    {"copy 33x9 x 3 interleaved to interleaved", 0xc47276cf9c379951u},
    {"copy 33x9 x 4 planar to planar", 0x1b38f2fc3309bdfcu},
    {"copy 33x9 x 4 planar to interleaved", 0xcfb39b813f9bdfe8u},
    {"copy 33x9 x 4 interleaved to planar", 0x2f6ef829b92cbd6au},
    {"copy 33x9 x 4 interleaved to interleaved", 0x1b38f2fc3309bdfcu},
    {"copy 64x48 x 3 planar to planar", 0xe393d312b7705a2fu},
    {"copy 64x48 x 3 planar to interleaved", 0x2b523f6593530b03u},
    {"copy 64x48 x 3 interleaved to planar", 0xeb36e38072dd1ea3u},
    {"copy 64x48 x 3 interleaved to interleaved", 0xe393d312b7705a2fu},
    {"copy 64x48 x 4 planar to planar", 0xfcd298797d771eddu},
    {"copy 64x48 x 4 planar to interleaved", 0x47e2bbffd6b25f3bu},
    {"copy 64x48 x 4 interleaved to planar", 0x83dc31923472d585u},
    {"copy 64x48 x 4 interleaved to interleaved", 0xfcd298797d771eddu},
    {"copy 65x7 x 3 planar to planar", 0x6442cdbb0728ded4u},
    {"copy 65x7 x 3 planar to interleaved", 0x406086a8955bf604u},
    {"copy 65x7 x 3 interleaved to planar", 0xd8209dedb7c11168u},
    {"copy 65x7 x 3 interleaved to interleaved", 0x6442cdbb0728ded4u},
    {"copy 65x7 x 4 planar to planar", 0x2ee3e27ab69b9eb6u},
    {"copy 65x7 x 4 planar to interleaved", 0x48595d6e24dd425cu},
    {"copy 65x7 x 4 interleaved to planar", 0xf34e512abea81b1eu},
    {"copy 65x7 x 4 interleaved to interleaved", 0x2ee3e27ab69b9eb6u},
    {"copy 127x2 x 3 planar to planar", 0xc0827bc2def3c8c3u},
    {"copy 127x2 x 3 planar to interleaved", 0xa490db79ab88f5e3u},
    {"copy 127x2 x 3 interleaved to planar", 0x3473c5a28a8808ebu},
    {"copy 127x2 x 3 interleaved to interleaved", 0xc0827bc2def3c8c3u},
    {"copy 127x2 x 4 planar to planar", 0x44d937458d246eb6u},
    {"copy 127x2 x 4 planar to interleaved", 0xd1d45d019fbc7c60u},
    {"copy 127x2 x 4 interleaved to planar", 0xf8c8e3fd57967194u},
    {"copy 127x2 x 4 interleaved to interleaved", 0x44d937458d246eb6u},
    {"copy 200x1 x 3 planar to planar", 0x2f2d00051403c7c6u},
    {"copy 200x1 x 3 planar to interleaved", 0xd5a0c65be87ad4a0u},
    {"copy 200x1 x 3 interleaved to planar", 0x0a3dc6cfa560b464u},
    {"copy 200x1 x 3 interleaved to interleaved", 0x2f2d00051403c7c6u},
    {"copy 200x1 x 4 planar to planar", 0xb7977dc4bb8ab5ccu},
    {"copy 200x1 x 4 planar to interleaved", 0x5e8d1f349d039eb6u},
    {"copy 200x1 x 4 interleaved to planar", 0x4cef7a83fdec6e0cu},
    {"copy 200x1 x 4 interleaved to interleaved", 0xb7977dc4bb8ab5ccu},
    {"copy 257x131 x 3 planar to planar", 0xfd8bd69f49e223edu},
    {"copy 257x131 x 3 planar to interleaved", 0x04da72c56d939931u},
    {"copy 257x131 x 3 interleaved to planar", 0xc12fcaadb1d2975du},
    {"copy 257x131 x 3 interleaved to interleaved", 0xfd8bd69f49e223edu},
    {"copy 257x131 x 4 planar to planar", 0x58cd09f613d104d2u},
    {"copy 257x131 x 4 planar to interleaved", 0x213df2b4f37fd43eu},
    {"copy 257x131 x 4 interleaved to planar", 0xebcee8f5e58b90feu},
    {"copy 257x131 x 4 interleaved to interleaved", 0x58cd09f613d104d2u},
    {"color_correction_3dlut_generator settings 0", 0xf1ffc2a2ba20063du},
    {"color_correction_3dlut_generator settings 7", 0xd0f1d1c014a016d0u},
    {"color_correction_3dlut_generator settings 8", 0x848d1ab863d6eaccu},
    {"apply_3d_lookup_planar 1x1", 0x2ff655f937eb7692u},
    {"apply_two_3d_lookup_planar 1x1 strength 0.000000 colour", 0xa1a592f9789e7de2u},
    {"apply_two_3d_lookup_planar 1x1 strength 0.000000 grey", 0xa1a592f9789e7de2u},
    {"apply_two_3d_lookup_planar 1x1 strength 0.700000 colour", 0xa1a592f9789e7de2u},
    {"apply_two_3d_lookup_planar 1x1 strength 0.700000 grey", 0xa1a592f9789e7de2u},
    {"apply_two_3d_lookup_planar 1x1 strength 1.000000 colour", 0xa1a592f9789e7de2u},
    {"apply_two_3d_lookup_planar 1x1 strength 1.000000 grey", 0xa1a592f9789e7de2u},
    {"apply_3d_lookup_planar 3x2", 0x0bfeec8692eb2ee3u},
    {"apply_two_3d_lookup_planar 3x2 strength 0.000000 colour", 0x2e8f43c1f07d371bu},
    {"apply_two_3d_lookup_planar 3x2 strength 0.000000 grey", 0x2e8f43c1f07d371bu},
    {"apply_two_3d_lookup_planar 3x2 strength 0.700000 colour", 0x2e8f43c1f07d371bu},
    {"apply_two_3d_lookup_planar 3x2 strength 0.700000 grey", 0x2e8f43c1f07d371bu},
    {"apply_two_3d_lookup_planar 3x2 strength 1.000000 colour", 0x2e8f43c1f07d371bu},
    {"apply_two_3d_lookup_planar 3x2 strength 1.000000 grey", 0x2e8f43c1f07d371bu},
    {"apply_3d_lookup_planar 7x5", 0xee109693581cb546u},
    {"apply_two_3d_lookup_planar 7x5 strength 0.000000 colour", 0x4d9cb05a95e405e4u},
    {"apply_two_3d_lookup_planar 7x5 strength 0.000000 grey", 0x4d9cb05a95e405e4u},
    {"apply_two_3d_lookup_planar 7x5 strength 0.700000 colour", 0x4d9cb05a95e405e4u},
    {"apply_two_3d_lookup_planar 7x5 strength 0.700000 grey", 0x4d9cb05a95e405e4u},
    {"apply_two_3d_lookup_planar 7x5 strength 1.000000 colour", 0x4d9cb05a95e405e4u},
    {"apply_two_3d_lookup_planar 7x5 strength 1.000000 grey", 0x4d9cb05a95e405e4u},
    {"apply_3d_lookup_planar 8x6", 0x3388bef141024b51u},
    {"apply_two_3d_lookup_planar 8x6 strength 0.000000 colour", 0xaae542c1a4664a75u},
    {"apply_two_3d_lookup_planar 8x6 strength 0.000000 grey", 0xaae542c1a4664a75u},
    {"apply_two_3d_lookup_planar 8x6 strength 0.700000 colour", 0xaae542c1a4664a75u},
    {"apply_two_3d_lookup_planar 8x6 strength 0.700000 grey", 0xaae542c1a4664a75u},
    {"apply_two_3d_lookup_planar 8x6 strength 1.000000 colour", 0xaae542c1a4664a75u},
    {"apply_two_3d_lookup_planar 8x6 strength 1.000000 grey", 0xaae542c1a4664a75u},
    {"apply_3d_lookup_planar 15x4", 0x24c776b72a6ea827u},
    {"apply_two_3d_lookup_planar 15x4 strength 0.000000 colour", 0x509694e54d92474cu},
    {"apply_two_3d_lookup_planar 15x4 strength 0.000000 grey", 0x509694e54d92474cu},
    {"apply_two_3d_lookup_planar 15x4 strength 0.700000 colour", 0x509694e54d92474cu},
    {"apply_two_3d_lookup_planar 15x4 strength 0.700000 grey", 0x509694e54d92474cu},
    {"apply_two_3d_lookup_planar 15x4 strength 1.000000 colour", 0x509694e54d92474cu},
    {"apply_two_3d_lookup_planar 15x4 strength 1.000000 grey", 0x509694e54d92474cu},
    {"apply_3d_lookup_planar 16x5", 0xa1f43ab1b6608922u},
    {"apply_two_3d_lookup_planar 16x5 strength 0.000000 colour", 0x1d4a17b5fb542711u},
    {"apply_two_3d_lookup_planar 16x5 strength 0.000000 grey", 0xec3450d6ccdf1addu},
    {"apply_two_3d_lookup_planar 16x5 strength 0.700000 colour", 0x8d1d25b68a9417afu},
    {"apply_two_3d_lookup_planar 16x5 strength 0.700000 grey", 0x8d1d25b68a9417afu},
    {"apply_two_3d_lookup_planar 16x5 strength 1.000000 colour", 0x68272c32b6c84c5cu},
    {"apply_two_3d_lookup_planar 16x5 strength 1.000000 grey", 0x68272c32b6c84c5cu},
    {"apply_3d_lookup_planar 17x3", 0xe4c09253b4558870u},
    {"apply_two_3d_lookup_planar 17x3 strength 0.000000 colour", 0x728763015f3e0e2fu},
    {"apply_two_3d_lookup_planar 17x3 strength 0.000000 grey", 0xbc63b49ed79ed65du},
    {"apply_two_3d_lookup_planar 17x3 strength 0.700000 colour", 0x7e9ea5bf4b9ec7f0u},
    {"apply_two_3d_lookup_planar 17x3 strength 0.700000 grey", 0x7e9ea5bf4b9ec7f0u},
    {"apply_two_3d_lookup_planar 17x3 strength 1.000000 colour", 0xa4cf3f52538f1649u},
    {"apply_two_3d_lookup_planar 17x3 strength 1.000000 grey", 0xa4cf3f52538f1649u},
    {"apply_3d_lookup_planar 31x16", 0xaec77d78ba798b56u},
    {"apply_two_3d_lookup_planar 31x16 strength 0.000000 colour", 0xbe71b8aad5c24bd1u},
    {"apply_two_3d_lookup_planar 31x16 strength 0.000000 grey", 0xa5c96135ec7b56abu},
    {"apply_two_3d_lookup_planar 31x16 strength 0.700000 colour", 0x6898be643e0df579u},
    {"apply_two_3d_lookup_planar 31x16 strength 0.700000 grey", 0x6898be643e0df579u},
    {"apply_two_3d_lookup_planar 31x16 strength 1.000000 colour", 0x79c91c16159c4b05u},
    {"apply_two_3d_lookup_planar 31x16 strength 1.000000 grey", 0x79c91c16159c4b05u},
    {"apply_3d_lookup_planar 33x9", 0xc250e4e5a38cdd66u},
    {"apply_two_3d_lookup_planar 33x9 strength 0.000000 colour", 0xa2b384e07d8d20c7u},
    {"apply_two_3d_lookup_planar 33x9 strength 0.000000 grey", 0xfc44f51b751203dbu},
    {"apply_two_3d_lookup_planar 33x9 strength 0.700000 colour", 0x0b00a7dcf8de9570u},
    {"apply_two_3d_lookup_planar 33x9 strength 0.700000 grey", 0x0b00a7dcf8de9570u},
    {"apply_two_3d_lookup_planar 33x9 strength 1.000000 colour", 0x9b2a71b09b7a9723u},
    {"apply_two_3d_lookup_planar 33x9 strength 1.000000 grey", 0x9b2a71b09b7a9723u},
    {"apply_3d_lookup_planar 64x48", 0xd0c46d00d880457bu},
    {"apply_two_3d_lookup_planar 64x48 strength 0.000000 colour", 0x00bfe87cb6cb624eu},
    {"apply_two_3d_lookup_planar 64x48 strength 0.000000 grey", 0x3a62e031334adf13u},
    {"apply_two_3d_lookup_planar 64x48 strength 0.700000 colour", 0x08cd10e70da08cc8u},
    {"apply_two_3d_lookup_planar 64x48 strength 0.700000 grey", 0x08cd10e70da08cc8u},
    {"apply_two_3d_lookup_planar 64x48 strength 1.000000 colour", 0x8efca8a601f55607u},
    {"apply_two_3d_lookup_planar 64x48 strength 1.000000 grey", 0x8efca8a601f55607u},
    {"apply_3d_lookup_planar 65x7", 0x52c6abd7d6ee89efu},
    {"apply_two_3d_lookup_planar 65x7 strength 0.000000 colour", 0x2908df2e2198b548u},
    {"apply_two_3d_lookup_planar 65x7 strength 0.000000 grey", 0x999429477aa5f2deu},
    {"apply_two_3d_lookup_planar 65x7 strength 0.700000 colour", 0xf060d52ef499a56fu},
    {"apply_two_3d_lookup_planar 65x7 strength 0.700000 grey", 0xf060d52ef499a56fu},
    {"apply_two_3d_lookup_planar 65x7 strength 1.000000 colour", 0x383188455a0265a2u},
    {"apply_two_3d_lookup_planar 65x7 strength 1.000000 grey", 0x383188455a0265a2u},
    {"apply_3d_lookup_planar 127x2", 0x8e62011393f44ceau},
    {"apply_two_3d_lookup_planar 127x2 strength 0.000000 colour", 0x267124250c335bc1u},
    {"apply_two_3d_lookup_planar 127x2 strength 0.000000 grey", 0xcdc82caac5ec7aaau},
    {"apply_two_3d_lookup_planar 127x2 strength 0.700000 colour", 0x2fdea3aa477993c9u},
    {"apply_two_3d_lookup_planar 127x2 strength 0.700000 grey", 0x2fdea3aa477993c9u},
    {"apply_two_3d_lookup_planar 127x2 strength 1.000000 colour", 0xbb6c25386fa0129du},
    {"apply_two_3d_lookup_planar 127x2 strength 1.000000 grey", 0xbb6c25386fa0129du},
    {"apply_3d_lookup_planar 200x1", 0x41f0ff02c78660adu},
    {"apply_two_3d_lookup_planar 200x1 strength 0.000000 colour", 0x2d8fba87aa6516b8u},
    {"apply_two_3d_lookup_planar 200x1 strength 0.000000 grey", 0xb05e6fdf5d4f8022u},
    {"apply_two_3d_lookup_planar 200x1 strength 0.700000 colour", 0xb9bfd5b8efbc4e64u},
    {"apply_two_3d_lookup_planar 200x1 strength 0.700000 grey", 0xb9bfd5b8efbc4e64u},
    {"apply_two_3d_lookup_planar 200x1 strength 1.000000 colour", 0xce89146d30e5dcfcu},
    {"apply_two_3d_lookup_planar 200x1 strength 1.000000 grey", 0xce89146d30e5dcfcu},
    {"apply_3d_lookup_planar 257x131", 0x76565bf8cae3e51au},
    {"apply_two_3d_lookup_planar 257x131 strength 0.000000 colour", 0x846a5a65fed7224cu},
    {"apply_two_3d_lookup_planar 257x131 strength 0.000000 grey", 0xe3e26621d22d4ddbu},
    {"apply_two_3d_lookup_planar 257x131 strength 0.700000 colour", 0x469b32b5dcb491ddu},
    {"apply_two_3d_lookup_planar 257x131 strength 0.700000 grey", 0x469b32b5dcb491ddu},
    {"apply_two_3d_lookup_planar 257x131 strength 1.000000 colour", 0x758c76f9393ae5bcu},
    {"apply_two_3d_lookup_planar 257x131 strength 1.000000 grey", 0x758c76f9393ae5bcu},
    {"vignette_v2_filter 1x1", 0x89f35af8d97c08bfu},
    {"pop_blender 1x1", 0xacb19ff8ed312c87u},
    {"pop_details 1x1 without the mask", 0x5f9577f9e4050f24u},
    {"pop_details 1x1 with the mask", 0x5f9577f9e4050f24u},
    {"vignette_v2_filter 3x2", 0x0d8b501c77f0915du},
    {"pop_blender 3x2", 0xcc3d96b30539d7beu},
    {"pop_details 3x2 without the mask", 0xa4a5cedd3057f698u},
    {"pop_details 3x2 with the mask", 0xa4a5cedd3057f698u},
    {"vignette_v2_filter 7x5", 0xf899ccab1d226c0eu},
    {"pop_blender 7x5", 0xa8b9c214b78db503u},
    {"pop_details 7x5 without the mask", 0x83f943b2af3556ebu},
    {"pop_details 7x5 with the mask", 0x83f943b2af3556ebu},
    {"vignette_v2_filter 8x6", 0x57404955a1e8d255u},
    {"pop_blender 8x6", 0x9b6f40595daa9219u},
    {"pop_details 8x6 without the mask", 0x236b3f0786b454f9u},
    {"pop_details 8x6 with the mask", 0x236b3f0786b454f9u},
    {"vignette_v2_filter 15x4", 0xeb28a11178651a67u},
    {"pop_blender 15x4", 0x3240b6ed8a1c48d7u},
    {"pop_details 15x4 without the mask", 0xc6a90eebc43cae79u},
    {"pop_details 15x4 with the mask", 0xc6a90eebc43cae79u},
    {"vignette_v2_filter 16x5", 0x91d2320f13d25e6au},
    {"pop_blender 16x5", 0x5f4d701b0b7ac8adu},
    {"pop_details 16x5 without the mask", 0x51a4646ca19ed20du},
    {"pop_details 16x5 with the mask", 0x51a4646ca19ed20du},
    {"vignette_v2_filter 17x3", 0x4fd0b58bebcd22c4u},
    {"pop_blender 17x3", 0x732723d97a1838ddu},
    {"pop_details 17x3 without the mask", 0x7e876481c943fd56u},
    {"pop_details 17x3 with the mask", 0x7e876481c943fd56u},
    {"vignette_v2_filter 31x16", 0x5d029341f583cb0bu},
    {"pop_blender 31x16", 0xa3fc6f3d2e50ab47u},
    {"pop_details 31x16 without the mask", 0xcbc728c9d96fe7bcu},
    {"pop_details 31x16 with the mask", 0xcbc728c9d96fe7bcu},
    {"vignette_v2_filter 33x9", 0x720df90f34389439u},
    {"pop_blender 33x9", 0xcd8a26f3017e51c9u},
    {"pop_details 33x9 without the mask", 0xab72e14c4fc91845u},
    {"pop_details 33x9 with the mask", 0xab72e14c4fc91845u},
    {"vignette_v2_filter 64x48", 0x85a099d10ce2e6c3u},
    {"pop_blender 64x48", 0xd9dfca6c75490fe1u},
    {"pop_details 64x48 without the mask", 0x93933b94a51c5cccu},
    {"pop_details 64x48 with the mask", 0xfd1763ee84c196c2u},
    {"vignette_v2_filter 65x7", 0x44efe8a553a218b8u},
    {"pop_blender 65x7", 0x84978a3a602d60a9u},
    {"pop_details 65x7 without the mask", 0xa6dbf55234e88b8cu},
    {"pop_details 65x7 with the mask", 0xa6dbf55234e88b8cu},
    {"vignette_v2_filter 127x2", 0x164f9b491adf36ebu},
    {"pop_blender 127x2", 0x7d106d3a121263c8u},
    {"pop_details 127x2 without the mask", 0x94a7a58f6d63af54u},
    {"pop_details 127x2 with the mask", 0x94a7a58f6d63af54u},
    {"vignette_v2_filter 200x1", 0x1c654dcaa7020927u},
    {"pop_blender 200x1", 0x0914c029db585931u},
    {"pop_details 200x1 without the mask", 0xb8022d5d9135c559u},
    {"pop_details 200x1 with the mask", 0xb8022d5d9135c559u},
    {"vignette_v2_filter 257x131", 0x3ce36e7a216a40d3u},
    {"pop_blender 257x131", 0x9a465c9849db409bu},
    {"pop_details 257x131 without the mask", 0x7930d096296975e8u},
    {"pop_details 257x131 with the mask", 0x89ba2e0570c6a682u},
    {"crop_and_rotate_uint8_planar 1x1 by 0.000000", 0x3e64b812e2850e45u},
    {"crop_and_rotate_uint8_planar 1x1 by 90.000000", 0x3e64b812e2850e45u},
    {"crop_and_rotate_uint8_planar 1x1 by 180.000000", 0x3e64b812e2850e45u},
    {"crop_and_rotate_uint8_planar 1x1 by 270.000000", 0x3e64b812e2850e45u},
    {"crop_and_rotate_uint8_planar 1x1 by 33.000000", 0x3e64b812e2850e45u},
    {"affine 1x1", 0xe3140af99c9580b5u},
    {"crop_and_rotate_uint8_planar 3x2 by 0.000000", 0x6d43db0593604860u},
    {"crop_and_rotate_uint8_planar 3x2 by 90.000000", 0xc85fe34194881cd4u},
    {"crop_and_rotate_uint8_planar 3x2 by 180.000000", 0x8b60710ed2ab1fa2u},
    {"crop_and_rotate_uint8_planar 3x2 by 270.000000", 0x9a0f35f4b6880ceeu},
    {"crop_and_rotate_uint8_planar 3x2 by 33.000000", 0x6d43db0593604860u},
    {"affine 3x2", 0x962b5b271dbafa24u},
    {"crop_and_rotate_uint8_planar 7x5 by 0.000000", 0xf793ae94f844387cu},
    {"crop_and_rotate_uint8_planar 7x5 by 90.000000", 0x802ac3bdbae2da3eu},
    {"crop_and_rotate_uint8_planar 7x5 by 180.000000", 0x58fc9c41a40e7712u},
    {"crop_and_rotate_uint8_planar 7x5 by 270.000000", 0x6e1e126f3ce7e2dcu},
    {"crop_and_rotate_uint8_planar 7x5 by 33.000000", 0xf9ed637b299579beu},
    {"affine 7x5", 0xdcf856d93debb95eu},
    {"crop_and_rotate_uint8_planar 8x6 by 0.000000", 0x92f4944744c0fc58u},
    {"crop_and_rotate_uint8_planar 8x6 by 90.000000", 0xd9d97033f043b160u},
    {"crop_and_rotate_uint8_planar 8x6 by 180.000000", 0xc83c72151ca1fbf2u},
    {"crop_and_rotate_uint8_planar 8x6 by 270.000000", 0xf562cb1938bca3b4u},
    {"crop_and_rotate_uint8_planar 8x6 by 33.000000", 0xdf1e4ae00e5180e1u},
    {"affine 8x6", 0xa8e38b9ca8cb18c0u},
    {"crop_and_rotate_uint8_planar 15x4 by 0.000000", 0x18a2c897163ac3f2u},
    {"crop_and_rotate_uint8_planar 15x4 by 90.000000", 0xf3df55afe4f99534u},
    {"crop_and_rotate_uint8_planar 15x4 by 180.000000", 0x793443d1b4a29e26u},
    {"crop_and_rotate_uint8_planar 15x4 by 270.000000", 0x408da465f10796f8u},
    {"crop_and_rotate_uint8_planar 15x4 by 33.000000", 0xf9104bde5818f835u},
    {"affine 15x4", 0x20171f4e7d89afd2u},
    {"crop_and_rotate_uint8_planar 16x5 by 0.000000", 0x3c865a3a332a0291u},
    {"crop_and_rotate_uint8_planar 16x5 by 90.000000", 0x39354c0e59585145u},
    {"crop_and_rotate_uint8_planar 16x5 by 180.000000", 0x5db676efaa43061fu},
    {"crop_and_rotate_uint8_planar 16x5 by 270.000000", 0x02a23401bc05e3e7u},
    {"crop_and_rotate_uint8_planar 16x5 by 33.000000", 0x02b8cd379c502e22u},
    {"affine 16x5", 0x5924bf88d80bbecbu},
    {"crop_and_rotate_uint8_planar 17x3 by 0.000000", 0x75bf1516c13d44feu},
    {"crop_and_rotate_uint8_planar 17x3 by 90.000000", 0x376802b7757c249eu},
    {"crop_and_rotate_uint8_planar 17x3 by 180.000000", 0x868e3848e58c7d12u},
    {"crop_and_rotate_uint8_planar 17x3 by 270.000000", 0xb5ad602fde3a602au},
    {"crop_and_rotate_uint8_planar 17x3 by 33.000000", 0x2675a3780dde4848u},
    {"affine 17x3", 0x45fe29af4a15e66au},
    {"crop_and_rotate_uint8_planar 31x16 by 0.000000", 0xf82fa02cdac7caf7u},
    {"crop_and_rotate_uint8_planar 31x16 by 90.000000", 0x8968efc486a8a2e1u},
    {"crop_and_rotate_uint8_planar 31x16 by 180.000000", 0xbfc114e243662cebu},
    {"crop_and_rotate_uint8_planar 31x16 by 270.000000", 0x337071a05cd1cb5fu},
    {"crop_and_rotate_uint8_planar 31x16 by 33.000000", 0x5451fb7d0ce3b267u},
    {"affine 31x16", 0x3499ec1a49f416acu},
    {"crop_and_rotate_uint8_planar 33x9 by 0.000000", 0xa2221dfe51773a59u},
    {"crop_and_rotate_uint8_planar 33x9 by 90.000000", 0x306912465961105fu},
    {"crop_and_rotate_uint8_planar 33x9 by 180.000000", 0x37660c101e79e78fu},
    {"crop_and_rotate_uint8_planar 33x9 by 270.000000", 0x890356614995a341u},
    {"crop_and_rotate_uint8_planar 33x9 by 33.000000", 0xc2fc17dbc49255f5u},
    {"affine 33x9", 0xef6160289ac0072eu},
    {"crop_and_rotate_uint8_planar 64x48 by 0.000000", 0x52b8cc14307e7341u},
    {"crop_and_rotate_uint8_planar 64x48 by 90.000000", 0xec44db1dc3b585f1u},
    {"crop_and_rotate_uint8_planar 64x48 by 180.000000", 0x2691d505db06dd3bu},
    {"crop_and_rotate_uint8_planar 64x48 by 270.000000", 0x8399793e228d07fdu},
    {"crop_and_rotate_uint8_planar 64x48 by 33.000000", 0x28a96015d46e0431u},
    {"affine 64x48", 0xc92a163dcaf57536u},
    {"crop_and_rotate_uint8_planar 65x7 by 0.000000", 0x6002c89c04c1d016u},
    {"crop_and_rotate_uint8_planar 65x7 by 90.000000", 0xa0ee71a9d163788au},
    {"crop_and_rotate_uint8_planar 65x7 by 180.000000", 0x3ba4ee6a35076c38u},
    {"crop_and_rotate_uint8_planar 65x7 by 270.000000", 0x6b7dfed4b375d464u},
    {"crop_and_rotate_uint8_planar 65x7 by 33.000000", 0x96cd02a364a045a4u},
    {"affine 65x7", 0xd41cb579282daf29u},
    {"crop_and_rotate_uint8_planar 127x2 by 0.000000", 0xa20ac8a0f4d3031bu},
    {"crop_and_rotate_uint8_planar 127x2 by 90.000000", 0xd1e43d8125e9b5d5u},
    {"crop_and_rotate_uint8_planar 127x2 by 180.000000", 0x91d996533d643f43u},
    {"crop_and_rotate_uint8_planar 127x2 by 270.000000", 0xc1f7a2e1e77a7321u},
    {"crop_and_rotate_uint8_planar 127x2 by 33.000000", 0xf79bf9655f79eb93u},
    {"affine 127x2", 0x63884aa60c867898u},
    {"crop_and_rotate_uint8_planar 200x1 by 0.000000", 0x98357c20184c49b7u},
    {"crop_and_rotate_uint8_planar 200x1 by 90.000000", 0x5d24566621066ed1u},
    {"crop_and_rotate_uint8_planar 200x1 by 180.000000", 0x27a1e6baccdd8c33u},
    {"crop_and_rotate_uint8_planar 200x1 by 270.000000", 0x693e231d9eb0eb05u},
    {"crop_and_rotate_uint8_planar 200x1 by 33.000000", 0x5d24566621066ed1u},
    {"affine 200x1", 0xea9e722ac6168674u},
    {"crop_and_rotate_uint8_planar 257x131 by 0.000000", 0x179d7d2044b63511u},
    {"crop_and_rotate_uint8_planar 257x131 by 90.000000", 0x863607fddcd09a39u},
    {"crop_and_rotate_uint8_planar 257x131 by 180.000000", 0xae1e27c66c04028bu},
    {"crop_and_rotate_uint8_planar 257x131 by 270.000000", 0xceed298bcfe55dabu},
    {"crop_and_rotate_uint8_planar 257x131 by 33.000000", 0xcb45be1f05e4f107u},
    {"affine 257x131", 0x19658d5c8679b0aau},
    {"rgb_to_ycbcr 1x1", 0xa27a2511fa4cbf01u},
    {"rgb_to_ycbcr 3x2", 0x107d3a14086ec13du},
    {"rgb_to_ycbcr 7x5", 0xac7e5a438463756au},
    {"rgb_to_ycbcr 8x6", 0xa3653932a10bb7ccu},
    {"rgb_to_ycbcr 15x4", 0xac8f9fb0cafd6d2bu},
    {"rgb_to_ycbcr 16x5", 0xdff7489f17a6d0b7u},
    {"rgb_to_ycbcr 17x3", 0xf93ee18eaab31bedu},
    {"rgb_to_ycbcr 31x16", 0x7b7384d83a9cd48bu},
    {"rgb_to_ycbcr 33x9", 0x15d450bbf59c687fu},
    {"rgb_to_ycbcr 64x48", 0x4ae1f1cae6ddb34du},
    {"rgb_to_ycbcr 65x7", 0x2022b72f4ffe25c5u},
    {"rgb_to_ycbcr 127x2", 0xe5d00a88bb68e938u},
    {"rgb_to_ycbcr 200x1", 0x25f69b7dcffec61bu},
    {"rgb_to_ycbcr 257x131", 0xd20dd39fda2bf39eu},
    {"box_filter_grayscale 1x1 window 1", 0xf2e1189794caeac6u},
    {"box_filter_grayscale 1x1 window 3", 0xf2e1da9794cc346cu},
    {"box_filter_grayscale 1x1 window 4", 0xf2e10a9794cad2fcu},
    {"box_filter_grayscale 1x1 window 5", 0xf2e1d99794cc32b9u},
    {"box_filter_grayscale 1x1 window 6", 0xf2e1dc9794cc37d2u},
    {"box_filter_grayscale 1x1 window 9", 0xf2e1ee9794cc5668u},
    {"box_filter_grayscale 7x5 window 1", 0x2dbfc2ad23208582u},
    {"box_filter_grayscale 7x5 window 3", 0x0545c3fc81d75a9fu},
    {"box_filter_grayscale 7x5 window 4", 0x688a465b4500b206u},
    {"box_filter_grayscale 7x5 window 5", 0xb5db6acb139dd4c8u},
    {"box_filter_grayscale 7x5 window 6", 0x80130b6a4d1b2b1cu},
    {"box_filter_grayscale 7x5 window 9", 0x72beb2153454af21u},
    {"box_filter_grayscale 15x4 window 1", 0x42fe6ffa5f92cb4du},
    {"box_filter_grayscale 15x4 window 3", 0x7de45ae2b768ac56u},
    {"box_filter_grayscale 15x4 window 4", 0xc14511ba207a1e6eu},
    {"box_filter_grayscale 15x4 window 5", 0x296327cdacd559edu},
    {"box_filter_grayscale 15x4 window 6", 0x9bbd3e15b1b27162u},
    {"box_filter_grayscale 15x4 window 9", 0xbb47c99167c580aeu},
    {"box_filter_grayscale 16x4 window 1", 0xac14230b53b54c19u},
    {"box_filter_grayscale 16x4 window 3", 0xf84f9b9808f10165u},
    {"box_filter_grayscale 16x4 window 4", 0x8fc05be2a90f730du},
    {"box_filter_grayscale 16x4 window 5", 0x0c94a4678a1c535du},
    {"box_filter_grayscale 16x4 window 6", 0x787d841113ea50c5u},
    {"box_filter_grayscale 16x4 window 9", 0x30069707d32d0749u},
    {"box_filter_grayscale 17x5 window 1", 0x218e4f90320d18a5u},
    {"box_filter_grayscale 17x5 window 3", 0x68296ff679b002e5u},
    {"box_filter_grayscale 17x5 window 4", 0x629d4b568f0d6b03u},
    {"box_filter_grayscale 17x5 window 5", 0xbb653ac52830db33u},
    {"box_filter_grayscale 17x5 window 6", 0xfab10fca2f2a6c61u},
    {"box_filter_grayscale 17x5 window 9", 0xc5ec1f395d87546du},
    {"box_filter_grayscale 33x9 window 1", 0xc8a34d1b3dc260bfu},
    {"box_filter_grayscale 33x9 window 3", 0x5b3ff7589129071du},
    {"box_filter_grayscale 33x9 window 4", 0xe282944059281dedu},
    {"box_filter_grayscale 33x9 window 5", 0xd65ecf86c3bfc1cdu},
    {"box_filter_grayscale 33x9 window 6", 0xd2c1b7c210c8c227u},
    {"box_filter_grayscale 33x9 window 9", 0xbc1e52a3eb8505d5u},
    {"box_filter_grayscale 100x4 window 1", 0x29ae4f67291b0cf9u},
    {"box_filter_grayscale 100x4 window 3", 0x5d9e4e15e77be6a9u},
    {"box_filter_grayscale 100x4 window 4", 0x10ef983c9f20d925u},
    {"box_filter_grayscale 100x4 window 5", 0x8433d6f5ec767c59u},
    {"box_filter_grayscale 100x4 window 6", 0xd507adaf3f00f821u},
    {"box_filter_grayscale 100x4 window 9", 0x06b65f2dd8151d7du},
    {"box_filter_grayscale 100x8 window 1", 0x60ac495281970675u},
    {"box_filter_grayscale 100x8 window 3", 0x804057c36b5fbe45u},
    {"box_filter_grayscale 100x8 window 4", 0x701d87b3f250b399u},
    {"box_filter_grayscale 100x8 window 5", 0x91d16e648553f1b1u},
    {"box_filter_grayscale 100x8 window 6", 0xe82352e964ea4361u},
    {"box_filter_grayscale 100x8 window 9", 0x4e4ec9f654c2249du},
    {"box_filter_grayscale 31x200 window 1", 0xa87974a8e7905795u},
    {"box_filter_grayscale 31x200 window 3", 0x75bcc73b2eabe065u},
    {"box_filter_grayscale 31x200 window 4", 0x07f63b5ef3762a51u},
    {"box_filter_grayscale 31x200 window 5", 0xd69c71a23b3e9ad5u},
    {"box_filter_grayscale 31x200 window 6", 0x860bdd8afc553275u},
    {"box_filter_grayscale 31x200 window 9", 0x3f7e22f926b18e99u},
    {"box_filter_grayscale 200x100 window 1", 0xf4cfc1f8665d55edu},
    {"box_filter_grayscale 200x100 window 3", 0x5c9e9557ae5a8f45u},
    {"box_filter_grayscale 200x100 window 4", 0xb747add9066bd9c5u},
    {"box_filter_grayscale 200x100 window 5", 0x11c5f7d6c60e63b1u},
    {"box_filter_grayscale 200x100 window 6", 0xee21ae4e5bb1eecdu},
    {"box_filter_grayscale 200x100 window 9", 0xa18c05e18e15cd59u},
    {"box_filter_grayscale 1001x777 window 1", 0x2f7b0376b9014e21u},
    {"box_filter_grayscale 1001x777 window 3", 0xf93f0703d45cde4fu},
    {"box_filter_grayscale 1001x777 window 4", 0xbb9c1b5c8d4bb14fu},
    {"box_filter_grayscale 1001x777 window 5", 0xf1228ea9cbf6d4e1u},
    {"box_filter_grayscale 1001x777 window 6", 0x31803fd26966f529u},
    {"box_filter_grayscale 1001x777 window 9", 0x622eb79305d73e37u},
    {"auto_rotate_no_resampling 1x1x3, stripes 0% at 0/64", 0x4308fa8902438b55u},
    {"auto_rotate_no_resampling 1x1x1, stripes 100% at 5/64", 0x4308fa8902438b55u},
    {"auto_rotate_no_resampling 7x5x3, stripes 100% at 9/64", 0xc71b47b6ceca76c7u},
    {"auto_rotate_no_resampling 15x3x3, stripes 0% at 0/64", 0x36546f3e6963f3a4u},
    {"auto_rotate_no_resampling 17x9x4, stripes 100% at -7/64", 0xee85fafd354b0935u},
    {"auto_rotate_no_resampling 33x31x3, stripes 80% at 3/64", 0xee85fafd354b0935u},
    {"auto_rotate_no_resampling 64x64x3, stripes 0% at 0/64", 0xee85fafd354b0935u},
    {"auto_rotate_no_resampling 129x67x3, stripes 90% at -12/64", 0xee85fafd354b0935u},
    {"auto_rotate_no_resampling 250x187x1, stripes 70% at 6/64", 0x5a14bbf0f16dcf5du},
    {"auto_rotate_no_resampling 601x451x3, stripes 100% at 2/64", 0xee85fafd354b0935u},
    {"auto_rotate_no_resampling 800x600x3, stripes 90% at -4/64", 0x2706a9daffb95495u},
    {"auto_rotate_no_resampling 600x800x3, stripes 0% at 0/64", 0xee85fafd354b0935u},
    {"auto_rotate_no_resampling 2003x1499x3, stripes 90% at 10/64", 0xb92f8f2b7b5eea95u},
};

// Runs the cases one after another and compares each with the row of the same index. The checks
// are EXPECT and not ASSERT, so a difference does not end the test: the remaining cases still run,
// and the table printed after a failure is complete and can take the place of the rows above where
// new bytes are intended.
TEST(PipelineDigestTest, EveryBuildGivesTheseBytes) {
  // The refused calls' messages are not part of the digests.
  testing::HalideLogCapture log;
  const std::vector<Case> cases = Cases();
  // The number of rows follows from the array itself, so adding one needs no count to be updated.
  const size_t expected = sizeof(kExpected) / sizeof(kExpected[0]);
  // A differing count fails the test but lets the loop go on. When there are fewer cases than
  // rows, this is the one check that notices the surplus rows at the end, as the loop never
  // reaches them.
  EXPECT_EQ(cases.size(), expected);
  // Filled from the first case on, whether or not anything has failed yet, because the first
  // failure may come late and the cases are not run twice.
  std::string table;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Runs before the check of the index below, so cases beyond the end of kExpected are executed
    // as well and get a digest to print.
    const uint64_t digest = cases[i].run();
    // The names have at most some 80 characters and the rest of a row takes 31, so a row fits with
    // room to spare. snprintf would cut a longer one, losing the end of the row and its line
    // break.
    char line[256];
    // Writes the row as source text for kExpected. %016 keeps leading zeros, as in
    // 0x00bfe87cb6cb624e, and PRIx64 is the format that suits uint64_t on each platform. The name
    // goes in without escaping, so it must not contain quotation marks or backslashes.
    snprintf(line, sizeof(line), "    {\"%s\", 0x%016" PRIx64 "u},\n", cases[i].name.c_str(),
             digest);
    table += line;
    // Past the end of kExpected there is nothing to compare with, and the two checks below would
    // read outside the array. The row has been added to the table by then, so a new case without
    // an entry still has its digest printed.
    if (i >= expected) continue;
    // Compares the text, as one side is a std::string. A case inserted in the middle shifts all
    // later ones by a row, and their names then fail here along with the digests. A digest that
    // fails under a matching name means that the pipeline's result itself is different.
    EXPECT_EQ(cases[i].name, kExpected[i].name);
    // A difference says that the result code or at least one output byte has changed, not which of
    // them or where. The name is added to the message because two hash values alone would not
    // identify the case.
    EXPECT_EQ(digest, kExpected[i].digest) << cases[i].name;
  }
  // On a failure, the table as this build gives it.
  if (HasFailure()) printf("%s", table.c_str());
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
