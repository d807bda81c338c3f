// The parts of the bridge a Java caller cannot reach: the exported state at
// load and the write callback's refusals, driven through a stand-in JavaVM.
#include "flac/flac_bridge.h"

#include <string>
#include <vector>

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
  void TearDown() override { android_log_set_sink(nullptr, nullptr); }

  // A VM whose GetEnv and AttachCurrentThread answer as |env_result| and
  // |attach_result| say, handing out |fake_env_| on success.
  void InstallVm(jint env_result, jint attach_result) {
    env_result_ = env_result;
    attach_result_ = attach_result;
    invoke_.GetEnv = [](JavaVM* vm, void** env, jint) -> jint {
      auto* self = Self(vm);
      *env = self->env_result_ == JNI_OK ? &self->fake_env_ : nullptr;
      return self->env_result_;
    };
    invoke_.AttachCurrentThread = [](JavaVM* vm, void** env, void*) -> jint {
      auto* self = Self(vm);
      ++self->attaches_;
      *env = self->attach_result_ == JNI_OK ? &self->fake_env_ : nullptr;
      return self->attach_result_;
    };
    vm_.vm.functions = &invoke_;
    vm_.self = this;
    ASSERT_EQ(JNI_OnLoad(&vm_.vm, nullptr), 0x10006);
  }

  FLAC__StreamEncoderWriteStatus Write() {
    static const FLAC__byte kBytes[] = {'f', 'L', 'a', 'C'};
    return writeCallback(nullptr, kBytes, sizeof(kBytes), 0, 0, nullptr);
  }

  std::vector<Record> records_;
  int attaches_ = 0;

 private:
  struct Vm {
    JavaVM vm;  // first member: the callbacks get back to the fixture from its address
    FlacBridgeTest* self;
  };
  static FlacBridgeTest* Self(JavaVM* vm) { return reinterpret_cast<Vm*>(vm)->self; }

  JNIInvokeInterface_ invoke_{};
  Vm vm_{};
  JNIEnv fake_env_{};  // never dereferenced: the callback refuses before using it
  jint env_result_ = JNI_OK;
  jint attach_result_ = JNI_OK;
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
  EXPECT_EQ(attaches_, 1);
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
  EXPECT_EQ(attaches_, 1);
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
