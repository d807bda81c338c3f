#include "editor/core/auto_enhance_buffer_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/core/testing/native_log_capture.h"
#include "editor/core/timer_util.h"

namespace orrimo_editing_mobile {
namespace {

using testing::NativeLogCapture;

std::unique_ptr<PixelBytes> Image(int width, int height, int channels,
                                  PixelBytes::Layout layout = PixelBytes::kPlanar) {
  auto image = std::make_unique<PixelBytes>(layout);
  EXPECT_TRUE(image->InitFromDimensions(width, height, channels, 1, 32));
  return image;
}

TEST(AutoEnhanceBufferManagerTest, InitializeRefusesOtherImagesAndLeavesThemWithTheCaller) {
  struct Case {
    std::unique_ptr<PixelBytes> image;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({nullptr, "AutoEnhanceBufferManager: input must be a valid image."});
  cases.push_back({Image(4, 4, 4), "AutoEnhanceBufferManager: input must have 3."});
  cases.push_back({Image(4, 4, 3, PixelBytes::kInterleaved),
                   "AutoEnhanceBufferManager: input must be planar format."});
  for (Case& c : cases) {
    AutoEnhanceBufferManager manager;
    PixelBytes* before = c.image.get();
    NativeLogCapture log;
    EXPECT_FALSE(manager.Initialize(&c.image));
    EXPECT_EQ(c.image.get(), before);
    EXPECT_EQ(manager.output(), nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>({std::string("6/") + c.message}));
  }
}

TEST(AutoEnhanceBufferManagerTest, SwapsReuseAndGrowTheSpareBuffer) {
  AutoEnhanceBufferManager manager;
  std::unique_ptr<PixelBytes> image = Image(40, 30, 3);
  PixelBytes* picture = image.get();
  ASSERT_TRUE(manager.Initialize(&image));
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(manager.output(), picture) << "the handed-in image is the current result";
  ASSERT_NE(manager.input(), nullptr);
  EXPECT_NE(manager.input(), picture);

  ASSERT_TRUE(manager.Swap());
  EXPECT_EQ(manager.input(), picture);
  PixelBytes* spare = manager.output();
  EXPECT_EQ(spare->buffer.extent[0], 40);
  EXPECT_EQ(spare->buffer.extent[1], 30);
  EXPECT_EQ(spare->buffer.extent[2], 3);

  // Shrinking the picture's buffer keeps its storage and strides.
  buffer_t full = picture->buffer;
  ASSERT_TRUE(manager.SwapAndResize(20, 10));
  EXPECT_EQ(manager.output(), picture);
  EXPECT_EQ(picture->buffer.host, full.host);
  EXPECT_EQ(picture->buffer.extent[0], 20);
  EXPECT_EQ(picture->buffer.extent[1], 10);
  EXPECT_EQ(picture->buffer.stride[1], full.stride[1]);
  EXPECT_EQ(picture->buffer.stride[2], full.stride[2]);

  // Growing the spare beyond its size reallocates it.
  ASSERT_TRUE(manager.SwapAndResize(50, 35));
  EXPECT_EQ(manager.output(), spare);
  EXPECT_EQ(spare->buffer.extent[0], 50);
  EXPECT_EQ(spare->buffer.extent[1], 35);
  EXPECT_GE(spare->buffer.stride[1], 50);

  NativeLogCapture log;
  EXPECT_FALSE(manager.SwapAndResize(0, 5));
  EXPECT_EQ(manager.output(), spare) << "nothing swapped";
  EXPECT_EQ(log.Lines(), std::vector<std::string>({"6/AutoEnhanceBufferManager invalid resize"}));

  std::unique_ptr<PixelBytes> slot = Image(1, 1, 1);
  manager.TakeOutput(&slot);
  EXPECT_EQ(slot.get(), spare);
  EXPECT_EQ(manager.input(), nullptr);
  EXPECT_EQ(manager.output(), nullptr);
}

TEST(PipelineTimerTest, RecordsStagesInOrderAndReportsThem) {
  PipelineTimer timer("Auto Enhance", 1000);  // under one megapixel
  {
    ScopedStageTimer first(&timer, "filter", "look");
    ScopedStageTimer nothing(nullptr, "filter", "ignored");
  }
  { ScopedStageTimer second(&timer, "filter", "vignette"); }
  ASSERT_EQ(timer.stages().size(), 2u);
  EXPECT_EQ(timer.stages()[0].name, "look");
  EXPECT_EQ(timer.stages()[1].name, "vignette");
  EXPECT_EQ(timer.stages()[1].category, "filter");
  EXPECT_GE(timer.stages()[0].seconds, 0.0);
  EXPECT_GE(timer.ElapsedSeconds(), timer.stages()[0].seconds + timer.stages()[1].seconds);

  NativeLogCapture log;
  timer.Report();
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("4/Auto Enhance filter look took ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("4/Auto Enhance filter vignette took ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("4/Total time for Auto Enhance is ", 0), 0u) << lines[2];
  // 1000 pixels are about 0.00095 megapixels: the rate is not truncated to 0.
  std::string rate = lines[2].substr(lines[2].find(" s, ") + 4);
  EXPECT_GT(std::stod(rate), 0.0) << lines[2];
  double stopped = timer.ElapsedSeconds();
  EXPECT_EQ(timer.ElapsedSeconds(), stopped) << "a reported timer has stopped";
}

}  // namespace
}  // namespace orrimo_editing_mobile
