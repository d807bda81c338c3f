// Pipelines whose schedule was tuned for large pictures against the plain
// schedule they had before (built for the tests only): the same result code,
// the same bytes in and around the output region and the same answers to
// queries, on random pictures of extreme sizes: 1 x 1, below one vector,
// around each vector width, odd widths, regions inside larger images, one row
// or column, and photo sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/pipelines/grayscale_filter.h"
#include "editor/pipelines/legacy_buffer.h"
#include "editor/pipelines/testing/test_images.h"
#include "grayscale_filter_plain_hl.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::OwnedBuffer;

using LegacyEntry = int (*)(buffer_t*, buffer_t*);
using PlainEntry = int (*)(halide_buffer_t*, halide_buffer_t*);

struct Pipeline {
  const char* name;
  LegacyEntry tuned;
  PlainEntry plain;
  int output_dimensions;
};

int RunPlain(const Pipeline& pipeline, buffer_t* input, buffer_t* output) {
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(output, bytes, pipeline.output_dimensions);
  return pipeline.plain(in.get(), out.get());
}

struct Size {
  int width, height;
  int x_min = 0, y_min = 0;  // of the output region; the input starts at 0
  int margin = 0;            // input columns and rows beyond the output region
};

TEST(TunedScheduleTest, SameBytesAsThePlainSchedule) {
  const Pipeline pipelines[] = {
      {"grayscale_filter", &grayscale_filter, &grayscale_filter_plain_hl, 2},
  };
  const Size sizes[] = {
      {1, 1},           {2, 1},
      {3, 5},           {4, 4},
      {5, 3},           {7, 2},
      {8, 1},           {9, 17},
      {15, 16},         {16, 15},
      {17, 33},         {31, 1},
      {32, 2},          {33, 9},
      {47, 31},         {63, 18},
      {65, 3},          {101, 77},
      {1, 40},          {4097, 1},
      {13, 9, 3, 5, 4}, {40, 21, 7, 2, 9},
      {1000, 777},      {4000, 3000},
  };
  std::mt19937 random(92);
  for (const Pipeline& pipeline : pipelines) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(pipeline.name) + " " + std::to_string(size.width) + " x " +
                   std::to_string(size.height) + " at " + std::to_string(size.x_min) + ", " +
                   std::to_string(size.y_min));
      OwnedBuffer input = MakeBuffer(
          {size.x_min + size.width + size.margin, size.y_min + size.height + size.margin, 3}, 1);
      for (uint8_t& byte : input.bytes) byte = static_cast<uint8_t>(random());
      std::vector<int> extents = {size.width, size.height};
      std::vector<int> mins = {size.x_min, size.y_min};
      if (pipeline.output_dimensions == 3) extents.push_back(3), mins.push_back(0);
      OwnedBuffer tuned = MakeBuffer(extents, 1, mins);
      OwnedBuffer plain = MakeBuffer(extents, 1, mins);
      for (size_t i = 0; i < tuned.bytes.size(); ++i) tuned.bytes[i] = plain.bytes[i] = 0x5A;
      const int tuned_code = pipeline.tuned(input.get(), tuned.get());
      const int plain_code = RunPlain(pipeline, input.get(), plain.get());
      EXPECT_EQ(tuned_code, plain_code);
      ASSERT_TRUE(tuned.bytes == plain.bytes);

      // Queries of the input and of the output get the same answers.
      for (bool query_input : {true, false}) {
        buffer_t tuned_query = query_input ? input.buffer : tuned.buffer;
        tuned_query.host = nullptr;
        buffer_t plain_query = tuned_query;
        buffer_t* tuned_args[2] = {input.get(), tuned.get()};
        buffer_t* plain_args[2] = {input.get(), plain.get()};
        tuned_args[query_input ? 0 : 1] = &tuned_query;
        plain_args[query_input ? 0 : 1] = &plain_query;
        EXPECT_EQ(pipeline.tuned(tuned_args[0], tuned_args[1]),
                  RunPlain(pipeline, plain_args[0], plain_args[1]));
        for (int d = 0; d < 4; ++d) {
          EXPECT_EQ(tuned_query.min[d], plain_query.min[d]) << "query_input " << query_input;
          EXPECT_EQ(tuned_query.extent[d], plain_query.extent[d]) << "query_input " << query_input;
          EXPECT_EQ(tuned_query.stride[d], plain_query.stride[d]) << "query_input " << query_input;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
