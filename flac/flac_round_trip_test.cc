// A whole stream through the bridge's C functions, as the Java class drives
// them (init, one compressChunk per chunk, finishIt), with a stand-in VM in
// place of the Java side, so that the same test runs on the phone's processor
// under emulation. The flac tool decodes the delivered bytes. The bridge gives
// libFLAC no seek callback, so the stream carries no MD5 signature to check:
// the decoded samples are compared with the encoded ones.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "flac/flac_bridge.h"
#include "flac/testing/stand_in_jvm.h"
#include "gtest/gtest.h"

namespace {

using flac_testing::StandInJvm;

// Interleaved 16-bit samples: a tone with noise on the first channel, a
// slower sweep on the second, then full-scale extremes and silence, which
// exercise the encoder's verbatim and constant subframes.
std::vector<jshort> Signal(int channels, int frames) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-2000, 2000);
  std::vector<jshort> samples;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      int value;
      if (i < frames / 2) {
        value = c == 0 ? static_cast<int>(12000 * std::sin(i * 0.0627)) + noise(random)
                       : static_cast<int>(20000 * std::sin(i * i * 1e-6));
      } else if (i < frames * 3 / 4) {
        value = (i + c) % 2 == 0 ? 32767 : -32768;
      } else {
        value = 0;
      }
      samples.push_back(static_cast<jshort>(value));
    }
  }
  return samples;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FlacRoundTripTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "flac_round_trip_XXXXXX";
    ASSERT_NE(mkdtemp(&dir_[0]), nullptr);
  }
  void TearDown() override {
    unlink((dir_ + "/stream.flac").c_str());
    unlink((dir_ + "/stream.raw").c_str());
    rmdir(dir_.c_str());
    JNI_OnLoad(nullptr, nullptr);
  }

  // Decodes |stream| with the flac tool into interleaved little-endian samples.
  std::vector<jshort> Decode(const std::vector<uint8_t>& stream) {
    const std::string flac_path = dir_ + "/stream.flac", raw_path = dir_ + "/stream.raw";
    std::ofstream(flac_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), stream.size());
    const std::string command = std::string(FLAC_PROGRAM) +
                                " -d -s -f --force-raw-format --endian=little --sign=signed -o " +
                                raw_path + " " + flac_path;
    EXPECT_EQ(system(command.c_str()), 0) << command;
    const std::vector<uint8_t> raw = ReadFile(raw_path);
    std::vector<jshort> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<jshort>(raw[2 * i] | raw[2 * i + 1] << 8);
    return samples;
  }

  std::string dir_;
};

TEST_F(FlacRoundTripTest, DecodedSamplesEqualTheEncodedOnes) {
  struct Case {
    int sample_rate, channels, chunk_size, compression_level, frames;
  } cases[] = {
      {44100, 2, 4096, 5, 44100},
      {16000, 1, 1000, 0, 24000},
      {48000, 2, 4608, 8, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample_rate << " Hz, " << c.channels << " channels, level "
                                    << c.compression_level);
    StandInJvm jvm;
    ASSERT_EQ(JNI_OnLoad(jvm.vm(), nullptr), JNI_VERSION_1_6);
    JNIEnv* env = jvm.env();
    jobject encoder_object = jvm.NewEncoder();
    Java_pravello_tondrel_FLACStreamEncoder_init(env, encoder_object, c.sample_rate, c.channels,
                                                 c.chunk_size, 16, c.compression_level,
                                                 jvm.NewString(StandInJvm::kEncoderClass));
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(init_status, 0);

    const std::vector<jshort> samples = Signal(c.channels, c.frames);
    for (size_t start = 0; start < samples.size(); start += c.chunk_size) {
      const size_t end = std::min(samples.size(), start + c.chunk_size);
      Java_pravello_tondrel_FLACStreamEncoder_compressChunk(
          env, encoder_object,
          jvm.NewShortArray(std::vector<jshort>(samples.begin() + start, samples.begin() + end)));
      ASSERT_EQ(ok, 1) << "chunk at " << start;
    }
    Java_pravello_tondrel_FLACStreamEncoder_finishIt(env, encoder_object);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_EQ(jvm.global_refs(), 0);

    const std::vector<uint8_t>& stream = jvm.delivered();
    ASSERT_GT(stream.size(), 42u);
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "fLaC");
    // STREAMINFO's MD5 (its last 16 bytes) stays unset without a seek callback.
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 26, stream.begin() + 42),
              std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Decode(stream), samples);
  }
}

}  // namespace
