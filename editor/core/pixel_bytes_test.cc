/*
 * Tests the image buffer and the copy routine against strides and pixel values worked out
 * independently of the code under test. Fill writes a value derived from each pixel's coordinates,
 * the code reshapes or copies, and Get compares what arrived with Pattern for the expected source
 * position. Refusals are checked by comparing the whole description byte for byte before and after
 * the call. One test lowers the address-space limit and therefore runs its body in a child
 * process.
 */
#include "editor/core/pixel_bytes.h"

#include <stdint.h>
#include <string.h>
#include <sys/resource.h>

#include <vector>

#include "gtest/gtest.h"

// gcc names the sanitizers with predefined macros, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PIXEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature sits in its own nested #if because a preprocessor that lacks it could
// not parse the call, even behind a defined() in the same condition.
#define PIXEL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// With this set, the test that lowers the address-space limit is skipped.
#define PIXEL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PIXEL_TEST_TSAN 1
#endif
#endif

namespace {

using Layout = PixelBytes::Layout;

// Counts elements, so callers multiply by elem_size to get bytes. It includes the channel term,
// and it subtracts min, so coordinates are those of the window.
int64_t Index(const buffer_t& b, int x, int y, int c) {
  return (int64_t{x} - b.min[0]) * b.stride[0] + (int64_t{y} - b.min[1]) * b.stride[1] +
         int64_t{c} * b.stride[2];
}

uint32_t Get(const buffer_t& b, int x, int y, int c) {
  // Starting from zero matters because memcpy fills only elem_size bytes. Elements wider than four
  // bytes would overrun |value|.
  uint32_t value = 0;
  memcpy(&value, b.host + Index(b, x, y, c) * b.elem_size, b.elem_size);
  return value;
}

void Set(buffer_t* b, int x, int y, int c, uint32_t value) {
  memcpy(b->host + Index(*b, x, y, c) * b->elem_size, &value, b->elem_size);
}

// A value that differs for every position and element size.
uint32_t Pattern(int x, int y, int c, int elem_size) {
  // For (3, 1, 0) this is 1 + 21 + 131 = 153. One-byte images keep only the low eight bits, so (0,
  // 0, 1) gives 40010 & 0xff = 74. The multiplier for four-byte elements is odd, so different
  // inputs stay different modulo 2^32.
  uint32_t v = 1 + x * 7 + y * 131 + c * 40009;
  return elem_size == 1 ? (v & 0xff) : elem_size == 2 ? (v & 0xffff) : v * 2654435761u;
}

void Fill(buffer_t* b, uint32_t salt = 0) {
  // The loops run over window coordinates from min, not from zero, so the value follows a pixel's
  // shared coordinates. The overlap tests depend on this.
  for (int y = b->min[1]; y < b->min[1] + b->extent[1]; ++y)
    for (int x = b->min[0]; x < b->min[0] + b->extent[0]; ++x)
      for (int c = 0; c < b->extent[2]; ++c) Set(b, x, y, c, Pattern(x, y, c, b->elem_size) ^ salt);
}

TEST(PixelBytes, StridesAndSizesFollowTheLayout) {
  // The expected numbers are literals. In the last case, planar 7 x 2 x 2 with alignment 3, the
  // row of 7 becomes 9, the plane 18 and the total 36 elements, which at 8 bytes each make 288
  // bytes.
  struct Case {
    Layout layout;
    int32_t width, height, channels, elem_size, alignment;
    int32_t stride[4];
    int64_t image_bytes;
  } cases[] = {
      {PixelBytes::kInterleaved, 5, 3, 3, 1, 32, {3, 32, 1, 96}, 96},
      {PixelBytes::kPlanar, 5, 3, 3, 1, 32, {1, 32, 96, 288}, 288},
      {PixelBytes::kRowInterleaved, 5, 3, 3, 1, 32, {1, 96, 32, 288}, 288},
      {PixelBytes::kPlanar, 256, 1, 1, 4, 32, {1, 256, 256, 256}, 1024},  // a histogram
      {PixelBytes::kPlanar, 1, 1, 1, 1, 32, {1, 32, 32, 32}, 32},
      // One channel is planar in every layout.
      {PixelBytes::kInterleaved, 5, 3, 1, 2, 32, {1, 32, 96, 96}, 192},
      {PixelBytes::kRowInterleaved, 5, 3, 1, 1, 32, {1, 32, 96, 96}, 96},
      // The alignment counts elements, not bytes.
      {PixelBytes::kInterleaved, 5, 3, 3, 4, 32, {3, 32, 1, 96}, 384},
      {PixelBytes::kPlanar, 33, 2, 3, 2, 32, {1, 64, 128, 384}, 768},
      {PixelBytes::kInterleaved, 4, 2, 4, 1, 1, {4, 16, 1, 32}, 32},  // packed RGBA
      {PixelBytes::kPlanar, 7, 2, 2, 8, 3, {1, 9, 18, 36}, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "layout " << c.layout << " " << c.width << "x" << c.height << "x" << c.channels
                 << " elem " << c.elem_size << " align " << c.alignment);
    // Each case gets a fresh object, so no earlier shape carries over. The 1 x 1 x 1 case equals
    // the image the constructor makes and is simply kept.
    PixelBytes pixels(c.layout);
    ASSERT_TRUE(pixels.InitFromDimensions(c.width, c.height, c.channels, c.elem_size, c.alignment));
    const buffer_t& b = pixels.buffer;
    EXPECT_EQ(b.dev, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.host) % 32, 0u);
    EXPECT_EQ(std::vector<int32_t>(b.extent, b.extent + 4),
              (std::vector<int32_t>{c.width, c.height, c.channels, 0}));
    EXPECT_EQ(std::vector<int32_t>(b.stride, b.stride + 4),
              std::vector<int32_t>(c.stride, c.stride + 4));
    EXPECT_EQ(std::vector<int32_t>(b.min, b.min + 4), std::vector<int32_t>(4, 0));
    EXPECT_EQ(b.elem_size, c.elem_size);
    EXPECT_FALSE(b.host_dirty);
    EXPECT_FALSE(b.dev_dirty);
    // stride[3] counts elements; four-byte interleaved 5 x 3 x 3 has 96 of them, hence 384 bytes.
    EXPECT_EQ(int64_t{b.stride[3]} * b.elem_size, c.image_bytes);
    memset(b.host, 0xab, c.image_bytes);  // the whole image lies inside the block
  }
}

TEST(PixelBytes, NewImageIsOnePixelOneChannelOneByte) {
  PixelBytes planar;
  PixelBytes interleaved(PixelBytes::kInterleaved);
  // Both layouts must report the same strides, since one channel is always laid out as planar. The
  // 32 comes from the constructor's row alignment.
  for (PixelBytes* p : {&planar, &interleaved}) {
    EXPECT_NE(p->buffer.host, nullptr);
    EXPECT_EQ(std::vector<int32_t>(p->buffer.extent, p->buffer.extent + 4),
              (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(std::vector<int32_t>(p->buffer.stride, p->buffer.stride + 4),
              (std::vector<int32_t>{1, 32, 32, 32}));
    EXPECT_EQ(p->buffer.elem_size, 1);
  }
  EXPECT_EQ(planar.layout(), PixelBytes::kPlanar);
  EXPECT_EQ(interleaved.layout(), PixelBytes::kInterleaved);
}

TEST(PixelBytes, RefusedShapesLeaveTheImageWhole) {
  // 65536 x 32768 is 2^31 elements, one more than INT32_MAX, and 32768 x 2 x 32768 is the same. A
  // width of 2147483647 fits by itself, but rounding the row up to a multiple of 32 takes it to
  // 2^31.
  struct Case {
    Layout layout;
    int32_t width, height, channels, elem_size, alignment;
  } cases[] = {
      {PixelBytes::kPlanar, 0, 3, 3, 1, 32},
      {PixelBytes::kPlanar, 5, -1, 3, 1, 32},
      {PixelBytes::kPlanar, 5, 3, 0, 1, 32},
      {PixelBytes::kPlanar, 5, 3, 3, 1, 0},
      {PixelBytes::kPlanar, 5, 3, 3, 3, 32},
      {PixelBytes::kPlanar, 5, 3, 3, 16, 32},
      // More elements than 32-bit strides can address.
      {PixelBytes::kPlanar, 65536, 32768, 1, 1, 1},
      {PixelBytes::kInterleaved, 32768, 32768, 2, 1, 1},
      {PixelBytes::kPlanar, 2147483647, 1, 1, 1, 32},
      {static_cast<Layout>(7), 5, 3, 3, 1, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " elem "
                                    << c.elem_size << " align " << c.alignment);
    PixelBytes pixels(c.layout);
    // One channel makes this succeed even for the unknown layout 7, so that every case starts from
    // a filled image.
    ASSERT_TRUE(pixels.InitFromDimensions(4, 2, 1, 1, 32));
    Fill(&pixels.buffer);
    // Copies the description only, not the pixels. The memcmp below therefore shows that host and
    // strides are unchanged, and the Get after it samples the contents.
    const buffer_t before = pixels.buffer;
    EXPECT_FALSE(
        pixels.InitFromDimensions(c.width, c.height, c.channels, c.elem_size, c.alignment));
    EXPECT_EQ(memcmp(&before, &pixels.buffer, sizeof(before)), 0);
    EXPECT_EQ(Get(pixels.buffer, 3, 1, 0), Pattern(3, 1, 0, 1));
  }
  // An unknown layout is still good for one channel, which is planar anyway.
  PixelBytes odd(static_cast<Layout>(7));
  EXPECT_TRUE(odd.InitFromDimensions(5, 3, 1, 1, 32));
}

TEST(PixelBytes, SameDimensionsKeepBlockStridesAndContents) {
  PixelBytes pixels(PixelBytes::kInterleaved);
  ASSERT_TRUE(pixels.InitFromDimensions(5, 3, 3, 1, 32));
  Fill(&pixels.buffer);
  const buffer_t before = pixels.buffer;
  // Alignment 1 alone would give a row stride of 15. Because sizes and element size match, the
  // block and its stride of 32 must stay.
  ASSERT_TRUE(pixels.InitFromDimensions(5, 3, 3, 1, 1));
  EXPECT_EQ(memcmp(&before, &pixels.buffer, sizeof(before)), 0);
  EXPECT_EQ(pixels.buffer.stride[1], 32);
  EXPECT_EQ(Get(pixels.buffer, 4, 2, 2), Pattern(4, 2, 2, 1));
}

// Runs in a child process: a failed reallocation under an address-space limit.
int ReallocateUnderLimit() {
  // Each failing step returns its own number, which becomes the child's exit code; 0 means that
  // everything held.
  PixelBytes pixels;
  if (!pixels.InitFromDimensions(8, 8, 3, 1, 32)) return 2;
  Fill(&pixels.buffer);
  const buffer_t before = pixels.buffer;
#if !defined(PIXEL_TEST_ASAN)
  // AddressSanitizer's shadow does not fit under this limit; its allocator
  // refuses the same sizes (the test's options in CMakeLists.txt).
  struct rlimit limit;
  // The hard limit drops along with the soft one, and an unprivileged process cannot raise it
  // again, so this must not run in the main test process.
  limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
#endif
  // 1.6 GB cannot be had under a 1 GB address-space limit.
  if (pixels.InitFromDimensions(40000, 40000, 1, 1, 32)) return 4;
  // Includes the host pointer, so a block that had been replaced would be noticed even if its
  // shape were the same.
  if (memcmp(&before, &pixels.buffer, sizeof(before)) != 0) return 5;
  for (int c = 0; c < 3; ++c) {
    if (Get(pixels.buffer, 7, 7, c) != Pattern(7, 7, c, 1)) return 6;
  }
  return 0;
}

// 40000 x 40000 is 1.6 billion elements, below INT32_MAX, so ComputeShape accepts the shape and
// the refusal has to come from the allocation.
TEST(PixelBytes, FailedAllocationKeepsThePreviousImage) {
#if defined(PIXEL_TEST_TSAN)
  GTEST_SKIP() << "sanitizer shadow memory does not fit under the address-space limit";
#endif
  // The statement runs in a child process, which keeps the lowered limit away from the other
  // tests. The call to exit turns the returned number into the status that is checked.
  EXPECT_EXIT(exit(ReallocateUnderLimit()), testing::ExitedWithCode(0), "");
}

TEST(PixelBytes, InitFromPixelBytesRefusesItself) {
  PixelBytes pixels;
  ASSERT_TRUE(pixels.InitFromDimensions(4, 4, 3, 2, 32));
  const buffer_t before = pixels.buffer;
  EXPECT_FALSE(pixels.InitFromPixelBytes(pixels, true));
  EXPECT_FALSE(pixels.InitFromPixelBytes(pixels, false));
  EXPECT_EQ(memcmp(&before, &pixels.buffer, sizeof(before)), 0);
}

TEST(PixelBytes, InitFromPixelBytesConvertsLayouts) {
  PixelBytes planar;
  ASSERT_TRUE(planar.InitFromDimensions(6, 5, 3, 2, 32));
  Fill(&planar.buffer);
  PixelBytes interleaved(PixelBytes::kInterleaved);
  ASSERT_TRUE(interleaved.InitFromPixelBytes(planar, true));
  // Shows that the middle image really is interleaved; otherwise the round trip could succeed
  // without any conversion.
  EXPECT_EQ(interleaved.buffer.stride[0], 3);
  PixelBytes back;
  ASSERT_TRUE(back.InitFromPixelBytes(interleaved, true));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(Get(back.buffer, x, y, c), Pattern(x, y, c, 2));

  PixelBytes shaped_only(PixelBytes::kRowInterleaved);
  // Without copying, only the shape is taken over, in the target's own layout: a row of 6 becomes
  // 32, three channels make 96, and five rows make 480.
  ASSERT_TRUE(shaped_only.InitFromPixelBytes(planar, false));
  EXPECT_EQ(std::vector<int32_t>(shaped_only.buffer.stride, shaped_only.buffer.stride + 4),
            (std::vector<int32_t>{1, 96, 32, 480}));
}

TEST(PixelBytes, InitFromBufferCopiesOnlyTheSourcesOwnWindow) {
  // A 4 x 3 source whose window starts at (2, 1).
  PixelBytes backing;
  ASSERT_TRUE(backing.InitFromDimensions(4, 3, 1, 1, 32));
  // Copies the description, so |source| and |backing| share pixels. Changing min moves the
  // window's coordinates, not the memory.
  buffer_t source = backing.buffer;
  source.min[0] = 2;
  source.min[1] = 1;
  Fill(&source);

  PixelBytes copy;
  // Having the source's shape already, |copy| keeps its block, so the zeros written next survive
  // wherever nothing is copied.
  ASSERT_TRUE(copy.InitFromDimensions(4, 3, 1, 1, 32));
  memset(copy.buffer.host, 0, copy.buffer.stride[3]);
  ASSERT_TRUE(copy.InitFromBuffer(source));
  EXPECT_EQ(copy.buffer.extent[0], 4);
  EXPECT_EQ(copy.buffer.extent[1], 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The source covers x from 2 to 5 and y from 1 to 3, the copy x from 0 to 3 and y from 0 to
      // 2. Four pixels overlap, and they land at their shared coordinates.
      uint32_t expected = (x >= 2 && y >= 1) ? Pattern(x, y, 0, 1) : 0;
      EXPECT_EQ(Get(copy.buffer, x, y, 0), expected) << x << "," << y;
    }
  }
}

TEST(PixelBytes, InitFromBufferRefusals) {
  PixelBytes pixels;
  ASSERT_TRUE(pixels.InitFromDimensions(3, 3, 1, 1, 32));
  const buffer_t before = pixels.buffer;

  buffer_t no_pixels = before;
  no_pixels.host = nullptr;
  EXPECT_FALSE(pixels.InitFromBuffer(no_pixels));

  // Eight-byte elements are described but never copied: refused, not reshaped.
  PixelBytes wide;
  ASSERT_TRUE(wide.InitFromDimensions(5, 2, 1, 8, 32));
  EXPECT_FALSE(pixels.InitFromBuffer(wide.buffer));
  // The wide image has another shape, 5 x 2, so an unchanged description proves that the refusal
  // came before the new block was taken over.
  EXPECT_EQ(memcmp(&before, &pixels.buffer, sizeof(before)), 0);
}

TEST(PixelBytes, InitFromBufferOfAWindowIntoItself) {
  PixelBytes pixels(PixelBytes::kInterleaved);
  ASSERT_TRUE(pixels.InitFromDimensions(8, 8, 3, 1, 32));
  Fill(&pixels.buffer);
  buffer_t window = pixels.buffer;  // the 4 x 4 block at (2, 2), with its own coordinates
  // Index(2, 2, 0) is 2 * 3 + 2 * 32 = 70, and with one-byte elements that is also the byte
  // distance. The strides stay those of the 8 x 8 image, so the window steps over the pixels
  // beside it.
  window.host += Index(window, 2, 2, 0);
  window.extent[0] = 4;
  window.extent[1] = 4;
  // The window is smaller than the image, so a new block is made, and it must be filled before the
  // block holding the source is freed.
  ASSERT_TRUE(pixels.InitFromBuffer(window));
  ASSERT_EQ(pixels.buffer.extent[0], 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(Get(pixels.buffer, x, y, c), Pattern(x + 2, y + 2, c, 1));
}

TEST(CopyBufferContents, EveryLayoutPairChannelCountAndElementSize) {
  const Layout layouts[] = {PixelBytes::kInterleaved, PixelBytes::kPlanar,
                            PixelBytes::kRowInterleaved};
  // Eight-byte elements are left out because CopyBufferContents refuses them.
  for (int elem_size : {1, 2, 4}) {
    for (int channels : {1, 3, 4}) {
      for (Layout from : layouts) {
        for (Layout to : layouts) {
          SCOPED_TRACE(testing::Message() << "elem " << elem_size << " channels " << channels
                                          << " from " << from << " to " << to);
          PixelBytes source(from);
          PixelBytes destination(to);
          ASSERT_TRUE(source.InitFromDimensions(7, 5, channels, elem_size, 32));
          // Alignment 1 against 32 gives the two sides different row strides, for example 21 and
          // 32 for interleaved three-channel rows of 7. Using one side's stride for the other
          // would show.
          ASSERT_TRUE(destination.InitFromDimensions(7, 5, channels, elem_size, 1));
          Fill(&source.buffer);
          ASSERT_TRUE(CopyBufferContents(&source.buffer, &destination.buffer));
          for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
              for (int c = 0; c < channels; ++c)
                ASSERT_EQ(Get(destination.buffer, x, y, c), Pattern(x, y, c, elem_size));
        }
      }
    }
  }
}

TEST(CopyBufferContents, Refusals) {
  PixelBytes a;
  PixelBytes b;
  ASSERT_TRUE(a.InitFromDimensions(4, 4, 1, 1, 32));
  ASSERT_TRUE(b.InitFromDimensions(4, 4, 1, 2, 32));
  EXPECT_FALSE(CopyBufferContents(&a.buffer, &b.buffer));
  EXPECT_FALSE(CopyBufferContents(nullptr, &b.buffer));
  EXPECT_FALSE(CopyBufferContents(&a.buffer, nullptr));
  buffer_t no_host = a.buffer;
  no_host.host = nullptr;
  EXPECT_FALSE(CopyBufferContents(&no_host, &a.buffer));
  EXPECT_FALSE(CopyBufferContents(&a.buffer, &no_host));

  PixelBytes c;
  PixelBytes d;
  // Both sides have equal element sizes and valid hosts, so only the limit on the element size can
  // cause the refusal.
  ASSERT_TRUE(c.InitFromDimensions(4, 4, 1, 8, 32));
  ASSERT_TRUE(d.InitFromDimensions(4, 4, 1, 8, 32));
  EXPECT_FALSE(CopyBufferContents(&c.buffer, &d.buffer));
}

TEST(CopyBufferContents, CopiesTheOverlapOfTheWindows) {
  PixelBytes source_pixels;
  PixelBytes destination;
  ASSERT_TRUE(source_pixels.InitFromDimensions(20, 20, 1, 1, 32));
  ASSERT_TRUE(destination.InitFromDimensions(20, 20, 1, 1, 32));
  buffer_t source = source_pixels.buffer;
  source.min[0] = 10;
  source.min[1] = 10;
  Fill(&source);
  memset(destination.buffer.host, 0, destination.buffer.stride[3]);

  ASSERT_TRUE(CopyBufferContents(&source, &destination.buffer));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      // The source's upper-left quarter lands in the destination's lower-right one.
      uint32_t expected = (x >= 10 && y >= 10) ? Pattern(x, y, 0, 1) : 0;
      ASSERT_EQ(Get(destination.buffer, x, y, 0), expected) << x << "," << y;
    }
  }

  // The source now covers x from 20 to 39 and the destination 0 to 19. The ranges touch without
  // overlapping: x0 and x1 are both 20.
  source.min[0] = 20;  // x ranges no longer overlap
  memset(destination.buffer.host, 0, destination.buffer.stride[3]);
  // An empty overlap is success, not failure, and the loop below checks that no byte was written,
  // row padding included.
  EXPECT_TRUE(CopyBufferContents(&source, &destination.buffer));
  for (int i = 0; i < destination.buffer.stride[3]; ++i) ASSERT_EQ(destination.buffer.host[i], 0);
}

TEST(CopyBufferContents, ZeroChannelStrideRepeatsOnePlane) {
  PixelBytes plane;
  ASSERT_TRUE(plane.InitFromDimensions(6, 4, 1, 1, 32));
  Fill(&plane.buffer);
  buffer_t grey = plane.buffer;
  grey.extent[2] = 3;
  // With a channel stride of zero, all three described channels read the single plane that exists.
  grey.stride[2] = 0;

  // Three target channels take the dedicated three-channel loop, four take the general one. With
  // four, only the smaller count of three is copied, so the last channel stays zero.
  for (int channels : {3, 4}) {
    PixelBytes target(PixelBytes::kInterleaved);
    ASSERT_TRUE(target.InitFromDimensions(6, 4, channels, 1, 1));
    memset(target.buffer.host, 0, target.buffer.stride[3]);
    ASSERT_TRUE(CopyBufferContents(&grey, &target.buffer));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(Get(target.buffer, x, y, c), Pattern(x, y, 0, 1));
        if (channels == 4) {
          ASSERT_EQ(Get(target.buffer, x, y, 3), 0u);
        }
      }
  }
}

TEST(CopyBufferContents, EqualPixelStepsWithFewerChannelsKeepPixelsApart) {
  // Four-byte pixels on both sides, but only three channels described in the
  // destination: each pixel's fourth byte stays, and pixels stay in place.
  PixelBytes rgba(PixelBytes::kInterleaved);
  PixelBytes target(PixelBytes::kInterleaved);
  ASSERT_TRUE(rgba.InitFromDimensions(5, 2, 4, 1, 1));
  ASSERT_TRUE(target.InitFromDimensions(5, 2, 4, 1, 1));
  Fill(&rgba.buffer);
  memset(target.buffer.host, 0xee, target.buffer.stride[3]);
  // Shares the target's memory and its pixel step of 4, but describes three channels.
  buffer_t rgb = target.buffer;
  rgb.extent[2] = 3;
  ASSERT_TRUE(CopyBufferContents(&rgba.buffer, &rgb));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(Get(target.buffer, x, y, c), Pattern(x, y, c, 1));
      // Moving whole rows as one block would have overwritten this byte or shifted the pixels,
      // which is why CopyRegion does so only when the pixel step equals the channel count.
      ASSERT_EQ(Get(target.buffer, x, y, 3), 0xeeu);
    }
}

TEST(Permutations, IsPermutationAndIdentity) {
  // The refused orders cover a duplicate that leaves 2 missing, a value beyond the length and a
  // negative one. The empty order counts as a permutation.
  struct Case {
    std::vector<int32_t> order;
    bool permutation;
  } cases[] = {
      {{2, 0, 1}, true}, {{0, 0, 1}, false}, {{0, 3}, false},
      {{}, true},        {{-1, 0}, false},   {{3, 2, 1, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::IsPermutation(c.order), c.permutation);
  EXPECT_EQ(internal::IdentityPermutation(4), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(internal::IdentityPermutation(0).empty());
}

}  // namespace
