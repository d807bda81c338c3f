// provisioning_app's commands over the environment stand-in, with the
// digests, the cipher and the key derivation checked against openssl and
// the standards' vectors.
#include "apps/provisioning/prov_cmds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/provisioning/prov_host.h"
#include "apps/provisioning/testing/prov_session.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/prov_storage.h"
#include "platform/soc/ce_model.h"
#include "secure/apps/kmod_crypto.h"
#include "secure/crypto/test_support.h"

namespace {

using prov_testing::ProvSession;
using Bytes = std::vector<uint8_t>;

class ProvCmdsTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(true); }
  // A new load of the app; the device's stored files stay unless wiped
  // (a new device, with an empty file store).
  void Restart(bool wipe = false) {
    s_.reset();
    if (wipe) {
      files_.reset();
      files_ = std::make_unique<normal_world::FileStore>(nw_);
    }
    s_ = std::make_unique<ProvSession>(&nw_);
    ASSERT_EQ(s_->ServeStorageThroughKernel(), 0);
    ASSERT_EQ(s_->Open(), 0);
  }
  uint32_t Run(std::initializer_list<uint32_t> words, uint32_t result_at = 4) {
    EXPECT_EQ(s_->Send(words), 0);
    return s_->Word(result_at);
  }

  normal_world::NormalWorld nw_;
  std::unique_ptr<normal_world::FileStore> files_;
  std::unique_ptr<ProvSession> s_;
};

TEST_F(ProvCmdsTest, ReadFuse) {
  s_->env.fuses[0x70720] = {0x00f0000f, 0x12341234};
  s_->env.fuses[0x707f8] = {0, 0x00050005};
  struct Case {
    uint32_t index, value, result;
  } cases[] = {
      {0, 0xff, 0},    // the OR of the two copies
      {1, 0x1234, 0},  // high word of the same row
      {55, 0x5, 0},    // high word of row 0x707f8
      {56, 0xcccccccc, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({1, c.index}, 8), c.result) << c.index;
    EXPECT_EQ(s_->Word(4), c.value) << c.index;
  }
  EXPECT_EQ(s_->env.fuses.count(0x70800), 0u) << "index 56 reads no row";
  s_->env.fuse_read_fails = true;
  EXPECT_EQ(Run({1, 0}, 8), 1u);
}

TEST_F(ProvCmdsTest, WriteFuseAndLock) {
  EXPECT_EQ(Run({2, 3, 0xabcd1234}), 0u);
  EXPECT_EQ(s_->env.fuses[0x70728].high, 0x12341234u);
  EXPECT_EQ(s_->env.fuses[0x70728].low, 0u);
  EXPECT_EQ(Run({2, 4, 0x7}), 0u);
  EXPECT_EQ(s_->env.fuses[0x70730].low, 0x00070007u);
  EXPECT_EQ(Run({2, 56, 1}), 1u);
  s_->env.fuse_write_fails.insert(0x70738);
  EXPECT_EQ(Run({2, 6, 1}), 1u);
  const size_t writes = s_->env.fuse_writes.size();
  EXPECT_EQ(Run({3}), 0u);
  EXPECT_EQ(Run({3}), 0u);
  EXPECT_EQ(Run({2, 0, 1}), 1u);
  EXPECT_EQ(s_->env.fuse_writes.size(), writes);
  // The lock outlives a restart of the app.
  Restart();
  EXPECT_EQ(Run({2, 0, 1}), 1u);
  EXPECT_EQ(s_->env.fuse_writes.size(), 0u);
  Restart(true);  // a new device
  EXPECT_EQ(Run({2, 0, 1}), 0u);
}

TEST_F(ProvCmdsTest, SecureStateDecidedOnce) {
  EXPECT_EQ(Run({102, 3}), 0u);
  EXPECT_EQ(Run({17}), 0u);  // unlock first
  EXPECT_EQ(s_->env.gpio.level, 0u);
  EXPECT_EQ(Run({12}), 1u);  // the later lock changes nothing
  EXPECT_EQ(prov_sst_state(), 0u);
  EXPECT_EQ(Run({102, 3}), 0u);
  Restart();
  EXPECT_EQ(Run({12}), 1u);
  EXPECT_EQ(Run({17}), 1u);
  EXPECT_EQ(prov_sst_lock(), 1u);
  EXPECT_EQ(prov_sst_state(), 0u);

  Restart(true);
  EXPECT_EQ(Run({12}), 0u);
  EXPECT_EQ(prov_sst_state(), LOCKED_STATUS);
  EXPECT_EQ(s_->env.gpio.level, 1u);
  EXPECT_EQ(Run({102, 3}), 1u);
  EXPECT_EQ(Run({17}), 1u);
  Restart();
  EXPECT_EQ(Run({102, 3}), 1u);

  // A decision that cannot be stored is not taken.
  Restart(true);
  files_->forced_status = 5;
  EXPECT_EQ(Run({12}), 1u);
  EXPECT_EQ(prov_sst_lock(), 0u);
  files_->forced_status = 0;
  EXPECT_EQ(Run({12}), 0u);
}

TEST_F(ProvCmdsTest, Hash) {
  const uint64_t data = nw_.Put("abc", 3);
  ASSERT_LT(data, uint64_t{1} << 32);
  const auto addr = static_cast<uint32_t>(data);
  struct Case {
    uint32_t algorithm, length;
    const char* digest;
  } cases[] = {
      {1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {2, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({4, c.algorithm}), 0u);
    EXPECT_EQ(Run({5, 1, addr}), 0u);
    EXPECT_EQ(Run({5, 2, addr + 1}), 0u);
    EXPECT_EQ(Run({6, c.length}, 36), 0u);
    EXPECT_EQ(crypto_test::ToHex(s_->response.data() + 4, c.length), c.digest);
    EXPECT_EQ(s_->env.LiveContexts(), 0u);
    EXPECT_TRUE(s_->env.shared.empty());
  }
  EXPECT_EQ(s_->env.prepares.size(), 12u);  // secure read and back, per update

  // Final 32 after SHA-1: 1, and the context is closed.
  EXPECT_EQ(Run({4, 1}), 0u);
  EXPECT_EQ(Run({6, 32}, 36), 1u);
  EXPECT_EQ(s_->env.LiveContexts(), 0u);
  EXPECT_EQ(Run({6, 20}, 36), 6u);  // nothing open
  EXPECT_EQ(Run({5, 1, addr}), 6u);
  EXPECT_EQ(Run({4, 3}), 1u);
  // A repeated init closes the previous context.
  EXPECT_EQ(Run({4, 1}), 0u);
  EXPECT_EQ(Run({4, 2}), 0u);
  EXPECT_EQ(s_->env.LiveContexts(), 1u);

  // Update failures answer their code and close the context.
  struct Failure {
    const char* what;
    uint32_t address;
    bool register_fails, deregister_fails;
    int32_t prepare;
    uint32_t result;
  } failures[] = {
      {"null data", 0, false, false, 0, 2},     {"secure memory", 0x00100000, false, false, 0, 9},
      {"register", addr, true, false, 0, 10},   {"prepare", addr, false, false, -1, 10},
      {"deregister", addr, false, true, 0, 10},
  };
  for (const Failure& f : failures) {
    s_->env.register_fails = f.register_fails;
    s_->env.deregister_fails = f.deregister_fails;
    s_->env.prepare_result = f.prepare;
    EXPECT_EQ(Run({4, 2}), 0u);
    EXPECT_EQ(Run({5, 1, f.address}), f.result) << f.what;
    EXPECT_EQ(s_->env.LiveContexts(), 0u) << f.what;
    EXPECT_EQ(Run({6, 32}, 36), 6u) << f.what;
    s_->env.shared.clear();
  }
  s_->env.hash_unavailable = true;
  EXPECT_EQ(Run({4, 1}), 7u);
}

// The AES command's key: the SP 800-108 CMAC derivation with the command's
// label and context under the app key, itself derived from the hardware key
// under the app-key label with the app's certificate id, as openssl derives
// both.
TEST_F(ProvCmdsTest, AesAgreesWithOpenssl) {
  uint8_t hw[32];
  for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(0x20 + 7 * i);
  soc::CryptoEngine().SetHardwareKey(0, hw);
  soc::CryptoEngine().SetHardwareKey(1, hw);
  crypto_test::TempDir dir;
  auto kbkdf = [](const std::string& hex_key, const std::string& salt, const std::string& info,
                  int length) {
    const std::string out = crypto_test::Run(
        crypto_test::Openssl() + " kdf -keylen " + std::to_string(length) +
        " -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-256-CBC -kdfopt hexkey:" +
        hex_key + " -kdfopt 'salt:" + salt + "' -kdfopt hexinfo:" + info + " KBKDF");
    std::string hex;
    for (char c : out) {
      if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
    }
    return hex;
  };
  const std::string app_key =
      kbkdf(crypto_test::ToHex(hw, 32), TZBSP_APP_KEY_LABEL,
            crypto_test::ToHex(ProvSession::kCertId, sizeof(ProvSession::kCertId)), 32);
  ASSERT_EQ(app_key.size(), 64u);
  const std::string key = kbkdf(app_key, "Grey owls hum softly under the copper moon.",
                                "c3e81f07a6d2945b8e0f17c4b29a63d5", 16);
  ASSERT_EQ(key.size(), 32u);

  Bytes plain(2048);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 131 + 7);
  crypto_test::WriteFile(dir.Path("plain"), plain);
  crypto_test::Run(crypto_test::Openssl() + " enc -aes-128-cbc -nopad -K " + key +
                   " -iv 00000000000000000000000000000000 -in " + dir.Path("plain") + " -out " +
                   dir.Path("ct"));
  const Bytes want = crypto_test::ReadFile(dir.Path("ct"));
  ASSERT_EQ(want.size(), 2048u);

  auto request = [](const Bytes& data, uint32_t length, uint32_t direction) {
    Bytes r(2060, 0);
    const uint32_t id = 14;
    std::memcpy(r.data(), &id, 4);
    std::memcpy(r.data() + 4, data.data(), std::min<size_t>(data.size(), 2048));
    std::memcpy(r.data() + 2052, &length, 4);
    std::memcpy(r.data() + 2056, &direction, 4);
    return r;
  };
  for (uint32_t length : {16u, 2048u}) {
    ASSERT_EQ(s_->Send(request(plain, length, 0)), 0);
    EXPECT_EQ(s_->Word(2052), 0u) << length;
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + length, s_->response.begin() + 4));
  }
  ASSERT_EQ(s_->Send(request(want, 2048, 1)), 0);
  EXPECT_EQ(s_->Word(2052), 0u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), s_->response.begin() + 4));
  struct Case {
    uint32_t length, direction, result;
  } cases[] = {{2049, 0, 5}, {16, 2, 1}, {15, 0, 6}};
  for (const Case& c : cases) {
    ASSERT_EQ(s_->Send(request(plain, c.length, c.direction)), 0);
    EXPECT_EQ(s_->Word(2052), c.result) << c.length << " " << c.direction;
  }
  EXPECT_EQ(s_->env.LiveContexts(), 0u);
}

TEST_F(ProvCmdsTest, InformationQueries) {
  EXPECT_EQ(Run({11}), 40000u);
  EXPECT_EQ(s_->Word(8), 0u);
  prov_testing::ProvEnv::SetStatusWord(0x11223344);
  EXPECT_EQ(Run({10}, 20), 0u);
  EXPECT_EQ(crypto_test::ToHex(s_->response.data() + 4, 16), "11223344000000000000000000000000");
  struct Case {
    uint8_t state;
    bool fails;
    uint32_t type, value;
  } cases[] = {
      {0x00, false, 1, 0},
      {0x00, false, 2, 0},
      {0x00, false, 4, 1},
      {0x20, false, 4, 1},
      {0x01, false, 4, 0},
      {0x10, false, 4, 0},
      {0x00, true, 4, static_cast<uint32_t>(-1)},
      {0x00, false, 9, 0},
  };
  for (const Case& c : cases) {
    s_->env.secure_state = c.state;
    s_->env.secure_state_fails = c.fails;
    EXPECT_EQ(Run({102, c.type}), c.value) << c.type << " " << int{c.state};
  }
  EXPECT_EQ(Run({19}), 0u);
  // Ids the app does not serve leave the response untouched.
  for (uint32_t id : {0u, 8u, 13u, 18u, 100u, 118u}) {
    EXPECT_EQ(s_->Send({id}), 0);
    EXPECT_EQ(s_->Word(4), 0xccccccccu) << id;
  }
}

TEST_F(ProvCmdsTest, Random) {
  s_->env.random = {1, 2, 3, 4};
  EXPECT_EQ(Run({101, 4}, 2052), 0u);
  EXPECT_EQ(crypto_test::ToHex(s_->response.data() + 4, 4), "01020304");
  EXPECT_EQ(Run({101, 2048}, 2052), 0u);
  EXPECT_EQ(Run({101, 2049}, 2052), 5u);
  s_->env.random_limit = 8;
  EXPECT_EQ(Run({101, 9}, 2052), 5u);
}

TEST_F(ProvCmdsTest, StatusGpio) {
  EXPECT_EQ(Run({116}), 0u);
  const auto& g = s_->env.gpio;
  EXPECT_EQ(g.direction, 1u);
  EXPECT_EQ(g.pull, 0u);
  EXPECT_EQ(g.drive, 2u);
  EXPECT_EQ(g.function, 0u);  // plain GPIO: the mode argument 1 goes as 0
  EXPECT_EQ(g.level, 1u);
  EXPECT_TRUE(g.released);
  EXPECT_EQ(Run({117}), 0u);
  EXPECT_EQ(g.level, 0u);
  for (const char* op : {"get", "config", "mode", "out", "release"}) {
    s_->env.gpio = {};
    s_->env.gpio_fail_op = op;
    EXPECT_EQ(Run({116}), 1u) << op;
    // Once claimed, the id goes back on every path.
    if (std::string(op) != "get") {
      EXPECT_TRUE(g.released || std::string(op) == "release") << op;
    }
  }
}

// The shift-register form of the row check code, bit by bit from bit 0 of
// the low word to bit 23 of the high word.
uint32_t ShiftRegisterCode(uint32_t low, uint32_t high) {
  uint32_t r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0;
  for (int i = 0; i < 56; ++i) {
    const uint32_t x = i < 32 ? (low >> i) & 1 : (high >> (i - 32)) & 1;
    const uint32_t n2 = r1 ^ x, n1 = n2 ^ r7, n7 = r6, n6 = r5, n5 = r4, n4 = r3 ^ n2, n3 = r2;
    r1 = n1, r2 = n2, r3 = n3, r4 = n4, r5 = n5, r6 = n6, r7 = n7;
  }
  return r1 | r7 << 1 | r6 << 2 | r5 << 3 | r4 << 4 | r3 << 5 | r2 << 6;
}

TEST_F(ProvCmdsTest, RowCheckCode) {
  struct Case {
    uint32_t low, high, code;
  } cases[] = {{0, 0, 0}, {1, 0, 0x23}, {0, 0x800000, 0x51}, {0xffffffff, 0xffffff, 0x1e}};
  for (const Case& c : cases) {
    EXPECT_EQ(prov_row_check(c.low, c.high), c.code);
    EXPECT_EQ(ShiftRegisterCode(c.low, c.high), c.code);
  }
  uint64_t x = 0x9e3779b97f4a7c15;
  for (int i = 0; i < 200; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const auto low = static_cast<uint32_t>(x), high = static_cast<uint32_t>(x >> 32) & 0xffffff;
    ASSERT_EQ(prov_row_check(low, high), ShiftRegisterCode(low, high)) << std::hex << x;
  }
}

TEST_F(ProvCmdsTest, BlowKeyFuses) {
  constexpr uint32_t kKeyRows[5] = {0x703b0, 0x703b8, 0x703c0, 0x703c8, 0x703d0};
  // Bit 1 of the security state clear, or the state unreadable: nothing.
  s_->env.secure_state = 0x1;
  EXPECT_EQ(Run({7}), 0u);
  s_->env.secure_state = 0x2;
  s_->env.secure_state_fails = true;
  EXPECT_EQ(Run({7}), 1u);
  EXPECT_TRUE(s_->env.fuse_writes.empty());
  s_->env.secure_state_fails = false;

  for (int i = 0; i < 40; ++i) s_->env.random.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
  EXPECT_EQ(Run({7}), 0u);
  ASSERT_EQ(s_->env.fuse_writes.size(), 21u);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(s_->env.fuse_writes[r], kKeyRows[r]);
    const prov_testing::FuseRow row = s_->env.fuses[kKeyRows[r]];
    EXPECT_EQ(row.high >> 24, ShiftRegisterCode(row.low, row.high & 0xffffff)) << r;
    EXPECT_EQ(row.high & 0x80000000u, 0u);
  }
  const uint32_t table_rows[16] = {0x701c8, 0x701d0, 0x701d8, 0x701e0, 0x706f8, 0x70700,
                                   0x70708, 0x70710, 0x70718, 0x70188, 0x70190, 0x70198,
                                   0x70378, 0x70160, 0x70150, 0x70158};
  for (int r = 0; r < 16; ++r) EXPECT_EQ(s_->env.fuse_writes[5 + r], table_rows[r]);

  // A table row that does not take answers 1, though later rows succeed.
  s_->env.fuse_writes.clear();
  s_->env.fuse_write_fails = {0x701c8};
  EXPECT_EQ(Run({7}), 1u);
  EXPECT_EQ(s_->env.fuse_writes.size(), 21u);
  // A key row that fails stops the command.
  s_->env.fuse_writes.clear();
  s_->env.fuse_write_fails = {0x703b8};
  EXPECT_EQ(Run({7}), 1u);
  EXPECT_EQ(s_->env.fuse_writes.size(), 2u);
  // Key rows whose low words are all zero: 1 and no table rows.
  s_->env.fuse_writes.clear();
  s_->env.fuse_write_fails.clear();
  s_->env.random.assign(40, 0);
  EXPECT_EQ(Run({7}), 1u);
  EXPECT_EQ(s_->env.fuse_writes.size(), 5u);
}

}  // namespace
