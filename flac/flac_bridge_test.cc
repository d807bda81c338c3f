// The parts of the bridge a Java caller cannot reach: the exported state at
// load and the write callback's refusals, driven through a stand-in JavaVM.
#include "flac/flac_bridge.h"

#include <string>
#include <vector>

#include "flac/testing/stand_in_jvm.h"
#include "gtest/gtest.h"
#include "platform/android/log/log_capture.h"

namespace {

struct Record {
  int prio;
  std::string tag;
  std::string text;
};

void Collect(int prio, const char* tag, const char* text, void* context) {
  static_cast<std::vector<Record>*>(context)->push_back({prio, tag, text});
}

class FlacBridgeTest : public testing::Test {
 protected:
  void SetUp() override { android_log_set_sink(Collect, &records_); }
  void TearDown() override {
    android_log_set_sink(nullptr, nullptr);
    JNI_OnLoad(nullptr, nullptr);  // the stand-in VM ends with the test
  }

  // Loads the bridge into a VM whose GetEnv and AttachCurrentThread answer as
  // |env_result| and |attach_result| say.
  void InstallVm(jint env_result, jint attach_result) {
    jvm_.get_env_result = env_result;
    jvm_.attach_result = attach_result;
    ASSERT_EQ(JNI_OnLoad(jvm_.vm(), nullptr), 0x10006);
  }

  FLAC__StreamEncoderWriteStatus Write() {
    static const FLAC__byte kBytes[] = {'f', 'L', 'a', 'C'};
    return writeCallback(nullptr, kBytes, sizeof(kBytes), 0, 0, nullptr);
  }

  std::vector<Record> records_;
  flac_testing::StandInJvm jvm_;
};

TEST_F(FlacBridgeTest, StateAtLoad) {
  EXPECT_EQ(encoder, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(init_status, 0);
  EXPECT_EQ(compressionHandler, nullptr);
  EXPECT_EQ(compressionHandlerClass, nullptr);
  EXPECT_EQ(JNI_OnLoad(nullptr, nullptr), JNI_VERSION_1_6);
}

TEST_F(FlacBridgeTest, CallbackFailsWhenTheThreadCannotBeAttached) {
  InstallVm(JNI_EDETACHED, JNI_ERR);
  EXPECT_EQ(Write(), FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR);
  EXPECT_EQ(jvm_.attaches, 1);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].prio, 4);
  EXPECT_EQ(records_[0].tag, "PravNative");
  EXPECT_EQ(records_[0].text, "Failed to Attach to JNI");
}

TEST_F(FlacBridgeTest, CallbackWithoutAHandlerReportsAWriteError) {
  // Once attached (or already attached) the callback still has nobody to hand
  // the bytes to: that is a write error, not silently dropped bytes.
  for (jint env_result : {JNI_OK, JNI_EDETACHED}) {
    InstallVm(env_result, JNI_OK);
    EXPECT_EQ(Write(), FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR);
  }
  EXPECT_EQ(jvm_.attaches, 1);
  ASSERT_EQ(records_.size(), 2u);
  for (const Record& record : records_)
    EXPECT_EQ(record.text, "No handleCompressedAudio to deliver to");
}

TEST_F(FlacBridgeTest, CallbackBeforeLoadFails) {
  EXPECT_EQ(Write(), FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].text, "Failed to Attach to JNI");
}

}  // namespace
