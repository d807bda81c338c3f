// The RPMB service against an RPMB device written from the JEDEC rules (its
// MACs from the host's crypto library) behind the normal world's listener,
// and against the openssl tool for the key derivation and the frame MAC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/apps/app_listener.h"
#include "secure/apps/app_smc.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/oem_config.h"
#include "secure/security/rpmb_internal.h"
#include "secure/security/rpmb_test_fixture.h"

namespace {

using crypto_test::Bytes;
using normal_world::RpmbDevice;

constexpr char kLabel[] = "tzbsp application rpmb version rollback label";
// The build's derivation inputs (the "/tz/oem" defaults).
constexpr char kTestKey[] = "Mq7Zt2VbLx9Ws4Nd8Hc3Rf6Jk1Pg5Ye0";
constexpr char kContext[] = "Tc4Xn8Lq2Wv6Zb0Hm5Rs9Kd3Gf7Jp1Ya";

std::string Hex(const void* p, size_t n) {
  return crypto_test::ToHex(static_cast<const uint8_t*>(p), n);
}

std::string HexDigits(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(tolower(c));
  }
  return out;
}

// openssl's counter-mode KBKDF (AES-256 CMAC) of the RPMB key.
std::string KbkdfReference(const uint8_t* input_key) {
  return HexDigits(crypto_test::Run(
      crypto_test::Openssl() +
      " kdf -keylen 32 -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-256-CBC"
      " -kdfopt hexkey:" +
      Hex(input_key, 32) + " -kdfopt hexsalt:" + Hex(kLabel, sizeof(kLabel) - 1) +
      " -kdfopt hexinfo:" + Hex(kContext, 32) + " KBKDF"));
}

// openssl's HMAC-SHA-256 of data under key.
std::string HmacReference(const uint8_t* key, const uint8_t* data, size_t n) {
  crypto_test::TempDir dir;
  crypto_test::WriteFile(dir.Path("in"), Bytes(data, data + n));
  const std::string out = crypto_test::Run(
      crypto_test::Openssl() + " dgst -sha256 -mac HMAC -macopt hexkey:" + Hex(key, 32) + " -r " +
      dir.Path("in"));
  return HexDigits(out.substr(0, out.find(' ')));
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 31 * i + (i >> 8));
  return b;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// --- Frames, key and counter ---------------------------------------------

TEST_F(RpmbTest, KeyIsTheKbkdfOfTheBuildInputOrTheHardwareKey) {
  uint8_t key[32];
  KernelKey(key);
  EXPECT_EQ(Hex(key, 32), KbkdfReference(reinterpret_cast<const uint8_t*>(kTestKey)));
  // A production device derives from the hardware key instead.
  tzbsp_rpmb_reset();
  SecuredFuses();
  KernelKey(key);
  EXPECT_EQ(Hex(key, 32), KbkdfReference(hw_key_));
  // ... unless its test-key fuse is blown.
  tzbsp_rpmb_reset();
  soc::FuseRom().SetWord(0x760cc, 0x1);
  KernelKey(key);
  EXPECT_EQ(Hex(key, 32), KbkdfReference(reinterpret_cast<const uint8_t*>(kTestKey)));
  // The device maker's input key replaces the build's.
  LoadDevcfgFixture("devcfg_fixture_platform");
  tzbsp_oem_reset();
  uint8_t oem_key[32];
  for (int i = 0; i < 32; ++i) oem_key[i] = static_cast<uint8_t>(0x40 + i);
  KernelKey(key);
  EXPECT_EQ(Hex(key, 32), KbkdfReference(oem_key));
  EXPECT_EQ(tzbsp_rpmb_get_key(nullptr), -16);
}

TEST_F(RpmbTest, WriteGroupMacIsTheHmacOfTheFrameTails) {
  tzbsp_rpmb_set_rel_write_count(2);
  const Bytes data = Pattern(512, 7);
  std::vector<uint8_t> frames(2 * 512 + 2 * 284);
  uint32_t group = 0, built = 0;
  ASSERT_EQ(tzbsp_rpmb_build_write_frames(0, &group, &built, 5, 2, data.data(), frames.data()), 0);
  EXPECT_EQ(group, 2u);
  EXPECT_EQ(built, 2u);
  Bytes tails;
  for (int i = 0; i < 2; ++i) {
    const uint8_t* f = &frames[i * 512];
    tails.insert(tails.end(), f + 228, f + 512);
    EXPECT_EQ(Be16(f + 510), 3u);
    EXPECT_EQ(Be16(f + 504), 10u);  // both frames name the group's address
    EXPECT_EQ(Be16(f + 506), 2u);
    EXPECT_EQ(Be32(f + 500), 0u);
  }
  uint8_t key[32];
  KernelKey(key);
  EXPECT_EQ(Hex(&frames[512 + 196], 32), HmacReference(key, tails.data(), tails.size()));
  EXPECT_EQ(tzbsp_rpmb_get_counter(), 1u);  // one group, one counter step
}

TEST_F(RpmbTest, DeviceResultsMapToServiceResults) {
  const int expected[] = {0, -8, -9, -10, -11, -12, -13, -14, -23, -24, -25};
  for (uint32_t r = 0; r <= 10; ++r) EXPECT_EQ(tzbsp_rpmb_map_result(r), expected[r]) << r;
  for (uint32_t r : {11u, 0x80u, 0x87u, 0xffffu}) EXPECT_EQ(tzbsp_rpmb_map_result(r), -2) << r;
}

TEST_F(RpmbTest, FramesPerExchangeFollowTheBuffer) {
  const struct {
    uint32_t length, frames;
  } cases[] = {{0, 0}, {19, 0}, {816, 0}, {1611, 0}, {1612, 2}, {2408, 2}, {3204, 4}, {6388, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_rpmb_frames_per_exchange(c.length), c.frames) << c.length;
  }
}

TEST_F(RpmbTest, DeviceQueryChecksItsAnswer) {
  const struct {
    uint32_t total, rel;
    int result;
  } cases[] = {{255, 2, -2}, {256, 2, 0}, {32768, 4, 0}, {32769, 2, -2}, {512, 0, -2}};
  for (const auto& c : cases) {
    MakeDevice({RpmbDevice::Type::kUfs, c.total, c.rel, true});
    tzbsp_rpmb_reset();
    uint32_t total = 0;
    EXPECT_EQ(Serve([&] { return tzbsp_rpmb_query_device(&total, 2); }), c.result) << c.total;
    if (c.result == 0) {
      EXPECT_EQ(total, c.total);
      EXPECT_EQ(tzbsp_rpmb_get_rel_write_count(), c.rel);
      EXPECT_EQ(tzbsp_rpmb_get_device_type(), TZBSP_RPMB_UFS);
    }
  }
  // A listener status is passed back; a device that speaks only version 1
  // gives -5 for version 2.
  dev_->InjectStatus(0x33);
  uint32_t total = 0;
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_query_device(&total, 2); }), 0x33);
  MakeDevice({RpmbDevice::Type::kUfs, 512, 2, false});
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_query_device(&total, 2); }), -5);
  EXPECT_TRUE(Logged("(5000008 2)"));
  EXPECT_EQ(tzbsp_rpmb_query_device(nullptr, 2), -2);
}

TEST_F(RpmbTest, KeyIsProgrammedOnceAndProvisioningFollowsTheFuses) {
  // An unsecured device takes the fixed-input key (selector 1) only.
  EXPECT_EQ(tzbsp_rpmb_provision_key(2), -16);
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_provision_key(0); }), -2);
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_read_counter(); }), -14);
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_provision_key(1); }), 0);
  uint8_t key[32];
  KernelKey(key);
  ASSERT_TRUE(dev_->key_programmed());
  EXPECT_EQ(std::memcmp(dev_->key(), key, 32), 0);
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_read_counter(); }), 0);
  // Once the counter reads, no key is sent again.
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_provision_key(1); }), -18);
  EXPECT_EQ(dev_->key_program_requests, 1u);
  EXPECT_TRUE(Logged("(500001f)"));
  uint8_t bad[32] = {};
  EXPECT_EQ(tzbsp_rpmb_program_key(bad, 31), -2);

  // A production device takes the hardware-derived key (selector 0) and
  // blows the provisioned mark with it; after that, provisioning is
  // refused unless the device maker allows it.
  tzbsp_rpmb_reset();
  SecuredFuses();
  MakeDevice({});
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_provision_key(1); }), -2);
  EXPECT_EQ(Serve([] { return tzbsp_rpmb_provision_key(0); }), 0);
  KernelKey(key);
  EXPECT_EQ(std::memcmp(dev_->key(), key, 32), 0);
  EXPECT_EQ(soc::FuseRom().Word(0x74178) & (1u << 24), 1u << 24);
  EXPECT_EQ(tzbsp_rpmb_provision_key(0), -13);
}

// The key frame travels through the shared listener buffer; once the
// exchange is over no copy of the key stays there, also when the listener
// answers with its result frame elsewhere in the buffer.
TEST_F(RpmbTest, NoKeyStaysInTheListenerBuffer) {
  RpmbDevice* d = dev_.get();
  nw_->RegisterListener(TZBSP_RPMB_LISTENER_ID, [d](uint8_t* b, size_t n) {
    const std::vector<uint8_t> request(b, b + 536);
    const int64_t r = d->Serve(b, n);
    uint32_t command, at;
    std::memcpy(&command, b, 4);
    std::memcpy(&at, b + 12, 4);
    if (command == TZBSP_RPMB_CMD_WRITE) {
      const uint32_t moved = 2048;
      std::memmove(b + moved, b + at, 512);
      std::memcpy(b + 24, request.data() + 24, 512);
      std::memcpy(b + 12, &moved, 4);
    }
    return r;
  });
  ASSERT_EQ(Serve([] { return tzbsp_rpmb_provision_key(1); }), 0);
  uint8_t key[32];
  KernelKey(key);
  ASSERT_TRUE(dev_->key_programmed());
  const uint8_t* b = nw_->At(buffer_);
  for (uint32_t i = 0; i + 32 <= kListenerSize; ++i) {
    ASSERT_NE(std::memcmp(b + i, key, 32), 0) << "a copy of the key at " << i;
  }
}

// Faults in the device's answers; a failed write reads the counter again,
// so that the kept counter follows the device.
TEST_F(RpmbTest, FaultyAnswersAreRefused) {
  Provisioned();
  dev_->set_counter(40);
  ASSERT_EQ(Serve([] { return tzbsp_rpmb_read_counter(); }), 0);
  ASSERT_EQ(tzbsp_rpmb_get_counter(), 40u);
  const Bytes data = Pattern(1024, 3);
  std::vector<uint8_t> out(1024);
  const struct {
    const char* what;
    RpmbDevice::Fault fault;
    bool write;
    int result;
  } cases[] = {
      {"nonce not echoed", RpmbDevice::Fault::kNonce, false, -17},
      {"read MAC changed", RpmbDevice::Fault::kMac, false, -9},
      {"result 7, mark clear", RpmbDevice::Fault::kResult7, false, -14},
      {"write counter off by one", RpmbDevice::Fault::kCounter, true, -10},
      {"write MAC changed", RpmbDevice::Fault::kMac, true, -9},
  };
  for (const auto& c : cases) {
    dev_->InjectFault(c.fault);
    const uint32_t counter_reads = dev_->exchanges(0x102);
    const int r = Serve([&] {
      return c.write ? tzbsp_rpmb_write_frames(8, 4, data.data(), 0)
                     : tzbsp_rpmb_read_frames(8, 4, out.data());
    });
    EXPECT_EQ(r, c.result) << c.what;
    if (c.write) {
      EXPECT_EQ(dev_->exchanges(0x102), counter_reads + 1) << c.what << ": counter read again";
      EXPECT_EQ(tzbsp_rpmb_get_counter(), dev_->counter()) << c.what;
    }
  }
  // Without faults the data go and come back.
  ASSERT_EQ(Serve([&] { return tzbsp_rpmb_write_frames(8, 4, data.data(), 0); }), 0);
  ASSERT_EQ(Serve([&] { return tzbsp_rpmb_read_frames(8, 4, out.data()); }), 0);
  EXPECT_EQ(Bytes(out.begin(), out.end()), data);
  EXPECT_EQ(std::memcmp(dev_->Sector(8), data.data(), 1024), 0);
}

// Answers whose shape does not fit the buffer or the request.
TEST_F(RpmbTest, MalformedAnswersAreRefused) {
  Provisioned();
  std::vector<uint8_t> out(512);
  const Bytes data = Pattern(512, 9);
  auto word = [](uint32_t i, uint32_t v) {
    return [i, v](uint8_t* b, size_t) { std::memcpy(b + 4 * i, &v, 4); };
  };
  const struct {
    const char* what;
    std::function<void(uint8_t*, size_t)> tamper;
    bool write;
    int result;
  } cases[] = {
      {"read: offset past the buffer", word(3, kListenerSize - 100), false, -2},
      {"read: length of another count", word(2, 512), false, -2},
      {"read: another command", word(0, 0x103), false, -2},
      {"read: listener status", word(1, 0x21), false, 0x21},
      {"write: result frame cut off", word(3, kListenerSize - 511), true, -2},
      {"write: length word", word(2, 1024), true, -2},
  };
  for (const auto& c : cases) {
    dev_->tamper = c.tamper;
    const int r = Serve([&] {
      return c.write ? tzbsp_rpmb_write_frames(0, 2, data.data(), 0)
                     : tzbsp_rpmb_read_frames(0, 2, out.data());
    });
    EXPECT_EQ(r, c.result) << c.what;
  }
  // The listener is free again after every failure.
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_read_frames(0, 2, out.data()); }), 0);
}

TEST_F(RpmbTest, CommandsCheckTheBufferSize) {
  const struct {
    uint32_t length;
    int counter, read;
  } cases[] = {{815, -2, -2}, {816, 0, -2}, {1612, 0, 0}};
  std::vector<uint8_t> out(4 * 256);
  for (const auto& c : cases) {
    MakeDevice({}, c.length);
    Provisioned();
    EXPECT_EQ(Serve([] { return tzbsp_rpmb_read_counter(); }), c.counter) << c.length;
    EXPECT_EQ(Serve([&] { return tzbsp_rpmb_read_frames(0, 4, out.data()); }), c.read) << c.length;
  }
  // With room for two frames, four frames are read in two exchanges.
  EXPECT_EQ(dev_->exchanges(0x102), 1u + 2u);
  uint8_t key[32];
  KernelKey(key);
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_program_key(key, 32); }), -18);
  MakeDevice({}, 815);
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_program_key(key, 32); }), -2);
  EXPECT_EQ(dev_->key_program_requests, 0u);
}

// Reliable-write groups: UFS 10 frames with R = 4 and room for 8 go out as
// 8 (two groups) + 2; eMMC with R = 2 in groups of 2.
TEST_F(RpmbTest, WritesGoInReliableWriteGroups) {
  const struct {
    RpmbDevice::Type type;
    uint32_t rel, length, frames;
    std::vector<RpmbDevice::WriteExchange> expected;
  } cases[] = {
      {RpmbDevice::Type::kUfs, 4, 6400, 10, {{8, 4, {20, 24}}, {2, 2, {28}}}},
      {RpmbDevice::Type::kEmmc, 2, kListenerSize, 6, {{6, 2, {20, 22, 24}}}},
  };
  for (const auto& c : cases) {
    tzbsp_rpmb_reset();
    MakeDevice({c.type, 512, c.rel, true}, c.length);
    Provisioned();
    uint32_t total = 0;
    ASSERT_EQ(Serve([&] { return tzbsp_rpmb_query_device(&total, 2); }), 0);
    ASSERT_EQ(Serve([] { return tzbsp_rpmb_read_counter(); }), 0);
    const Bytes data = Pattern(c.frames * 256, 5);
    ASSERT_EQ(Serve([&] { return tzbsp_rpmb_write_frames(10, c.frames, data.data(), 0); }), 0);
    ASSERT_EQ(dev_->writes.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(dev_->writes[i].frames, c.expected[i].frames) << i;
      EXPECT_EQ(dev_->writes[i].group, c.expected[i].group) << i;
      EXPECT_EQ(dev_->writes[i].group_addresses, c.expected[i].group_addresses) << i;
    }
    EXPECT_EQ(std::memcmp(dev_->Sector(10), data.data(), data.size()), 0);
    // One counter step per group.
    EXPECT_EQ(dev_->counter(), 3u);
    EXPECT_EQ(tzbsp_rpmb_get_counter(), dev_->counter());
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(Serve([&] { return tzbsp_rpmb_read_frames(10, c.frames, back.data()); }), 0);
    EXPECT_EQ(Bytes(back.begin(), back.end()), data);
  }
}

// A listener buffer without room for one frame refuses every write before
// any exchange, with the buffer-size event, on both device types; a count of
// 0 is still "nothing to transfer".
TEST_F(RpmbTest, AWriteWithoutRoomForAFrameIsRefused) {
  const auto count = [](const std::string& text) {
    const std::string log = soc::LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const Bytes data = Pattern(2 * 256, 9);
  for (RpmbDevice::Type type : {RpmbDevice::Type::kEmmc, RpmbDevice::Type::kUfs}) {
    tzbsp_rpmb_reset();
    MakeDevice({type, 512, 4, true}, 815);
    Provisioned();
    uint32_t total = 0;
    ASSERT_EQ(Serve([&] { return tzbsp_rpmb_query_device(&total, 2); }), 0);
    const size_t before = count("(5000051)");
    EXPECT_EQ(Serve([&] { return tzbsp_rpmb_write_frames(4, 2, data.data(), 0); }), -2);
    EXPECT_EQ(Serve([] { return tzbsp_rpmb_zero_sectors(4, 1); }), -2);
    EXPECT_EQ(count("(5000051)"), before + 2) << static_cast<int>(type);
    EXPECT_EQ(Serve([&] { return tzbsp_rpmb_write_frames(4, 0, data.data(), 0); }), -1);
    EXPECT_TRUE(dev_->writes.empty());
  }
}

TEST_F(RpmbTest, CounterSmcReachesTheService) {
  uint64_t results[3] = {};
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_smc_403(results); }), -249);
  EXPECT_EQ(results[0], static_cast<uint64_t>(-249));  // -14: no key
  Provisioned();
  EXPECT_EQ(Serve([&] { return tzbsp_rpmb_smc_403(results); }), 0);
}

}  // namespace
