// The version counters over the kernel's file-system listener (a temporary
// directory) and an RPMB device behind its listener: the counter paths, one
// counter per app and identifier, the file format checked with the openssl
// tool (KBKDF keys, AES-256-CBC, HMAC-SHA256), the backup rule, the RPMB
// binding that refuses an older file, damaged files, power cuts at every
// step of every update, RPMB answers that are not the device's, the
// file-system client's exchange rules and the named blob cache.
#include "secure/security/version_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/normal_world/kernel_files.h"
#include "platform/normal_world/step_faults.h"
#include "secure/apps/app_listener.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/sched.h"
#include "secure/security/blob_cache.h"
#include "secure/security/kernel_fs.h"
#include "secure/security/rpmb_test_fixture.h"

namespace {

using crypto_test::Bytes;

constexpr char kFile[] = "/data/tz/tz_counter";
constexpr char kBackup[] = "/data/tz/tz_counter.bak";
// The kernel's fixed contexts of the two counter keys: a stored counter
// file stays readable only while they never change.
constexpr char kCipherContext[] = "Vc7Kp2QxWm9Ld4TrBz6Nh1Sf8Gy3Je5A";
constexpr char kMacContext[] = "Hm4Rv8CkZ2wPn6XtD0qL7bFs3Yg9Mu1E";

const uint8_t kAppA[8] = {0xa1, 1, 2, 3, 4, 5, 6, 7};
const uint8_t kAppB[8] = {0xb2, 1, 2, 3, 4, 5, 6, 7};

Bytes Id(uint8_t seed) {
  Bytes b(32);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + 11 * i);
  return b;
}

uint64_t Rd64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string HexOf(const std::string& tool_output) {
  std::string hex;
  for (char c : tool_output) {
    if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
  }
  return hex;
}

class VersionCounterTest : public RpmbTest {
 protected:
  void SetUp() override {
    RpmbTest::SetUp();
    tzbsp_version_counter_reset();
    tzbsp_blob_reset();
    files_ = std::make_unique<normal_world::KernelFiles>(*nw_);
    files_->MakeDirectories("/data");
    ASSERT_EQ(nw_->RegisterListenerBuffer(TZBSP_FS_LISTENER_ID, 0x6000), 0);
  }

  // A fresh boot of the kernel's counter and RPMB state; files, RPMB
  // device and listeners stay.
  void Reboot() {
    tzbsp_version_counter_reset();
    tzbsp_rpmb_reset();
    ASSERT_EQ(SetDir("/data/"), 0);
  }

  int SetDir(const std::string& path) {
    return Serve([&] {
      return tzbsp_version_counter_set_dir(path.c_str(), static_cast<uint32_t>(path.size() + 1));
    });
  }
  int Create(const uint8_t* app, const Bytes& id, uint64_t v) {
    return Serve([&] { return tzbsp_version_counter_create(id.data(), v); }, app);
  }
  int Get(const uint8_t* app, const Bytes& id, uint64_t* v) {
    return Serve([&] { return tzbsp_version_counter_get(id.data(), v); }, app);
  }
  int Increment(const uint8_t* app, const Bytes& id) {
    return Serve([&] { return tzbsp_version_counter_increment(id.data()); }, app);
  }
  int Delete(const uint8_t* app, const Bytes& id) {
    return Serve([&] { return tzbsp_version_counter_delete(id.data()); }, app);
  }
  uint64_t Value(const uint8_t* app, const Bytes& id) {
    uint64_t v = 0xdead;
    EXPECT_EQ(Get(app, id, &v), 0);
    return v;
  }
  uint64_t RpmbCounter() {
    uint64_t v = 0xdead;
    EXPECT_EQ(Serve([&] { return tzbsp_version_counter_get_rpmb(&v); }), 0);
    return v;
  }

  // openssl's KBKDF (counter mode, AES-256-CMAC) of the hardware key.
  Bytes Key(const std::string& label, const std::string& context) {
    return crypto_test::FromHex(HexOf(crypto_test::Run(
        crypto_test::Openssl() +
        " kdf -keylen 32 -kdfopt mode:COUNTER -kdfopt mac:CMAC -kdfopt cipher:AES-256-CBC"
        " -kdfopt hexkey:" +
        crypto_test::ToHex(hw_key_, 32) + " -kdfopt salt:'" + label + "' -kdfopt info:" + context +
        " KBKDF")));
  }

  // The plain table of a counter file, decrypted by openssl after its MAC
  // was checked by openssl; empty when the MAC does not match.
  Bytes OpensslOpen(const Bytes& file) {
    const Bytes cipher_key = Key("tzbsp version counter cipher key label", kCipherContext);
    const Bytes mac_key = Key("tzbsp version counter hmac key label", kMacContext);
    EXPECT_EQ(cipher_key.size(), 32u);
    const size_t n = file.size() - 48;
    crypto_test::TempDir dir;
    crypto_test::WriteFile(dir.Path("macced"), Bytes(file.begin(), file.begin() + n + 16));
    const std::string mac =
        HexOf(crypto_test::Run(crypto_test::Openssl() + " dgst -sha256 -mac HMAC -macopt hexkey:" +
                               crypto_test::ToHex(mac_key) + " -r " + dir.Path("macced")));
    if (mac.substr(0, 64) != crypto_test::ToHex(file.data() + n + 16, 32)) return {};
    crypto_test::WriteFile(dir.Path("ct"), Bytes(file.begin(), file.begin() + n));
    crypto_test::Run(crypto_test::Openssl() + " enc -d -aes-256-cbc -nopad -K " +
                     crypto_test::ToHex(cipher_key) + " -iv " +
                     crypto_test::ToHex(file.data() + n, 16) + " -in " + dir.Path("ct") + " -out " +
                     dir.Path("pt"));
    return crypto_test::ReadFile(dir.Path("pt"));
  }

  // A fresh boot with fresh files and a fresh RPMB device (with the
  // kernel's key when rpmb): the counter directory set.
  void Fresh(bool rpmb) {
    registered_ = 0;  // a fresh boot registers the RPMB listener again
    SetUp();
    if (rpmb) Provisioned();
    ASSERT_EQ(SetDir("/data/"), 0);
  }

  // The counter's value, 0 when there is none; any other answer fails.
  uint64_t ValueOrNone(const uint8_t* app, const Bytes& id, const std::string& what) {
    uint64_t v = 0;
    const int r = Get(app, id, &v);
    EXPECT_TRUE(r == 0 || r == 3) << what << ": get answered " << r;
    return r == 0 ? v : 0;
  }

  std::unique_ptr<normal_world::KernelFiles> files_;
};

TEST_F(VersionCounterTest, CounterDirectory) {
  struct {
    std::string path;
    uint32_t length;  // with the terminator; 0: the path's own
    int result;
  } refused[] = {
      {"data/", 0, 16},
      {"/data", 0, 16},
      {"", 0, 16},
      {"/d/", 3, 16},                              // no terminator inside the length
      {"/" + std::string(126, 'a') + "/", 0, 16},  // 129 bytes with the terminator
  };
  for (const auto& c : refused) {
    const uint32_t length = c.length != 0 ? c.length : static_cast<uint32_t>(c.path.size() + 1);
    EXPECT_EQ(Serve([&] { return tzbsp_version_counter_set_dir(c.path.c_str(), length); }),
              c.result)
        << c.path;
  }
  EXPECT_EQ(Serve([] { return tzbsp_version_counter_set_dir(nullptr, 7); }), 16);
  ASSERT_EQ(SetDir("/data/"), 0);
  EXPECT_STREQ(tzbsp_version_counter_path(0), "/data/tz/");
  EXPECT_STREQ(tzbsp_version_counter_path(1), kFile);
  EXPECT_STREQ(tzbsp_version_counter_path(2), kBackup);
  EXPECT_EQ(SetDir("/other/"), 13);
  EXPECT_STREQ(tzbsp_version_counter_path(1), kFile);
}

// Without a usable RPMB (a device that takes no key answers -14) the
// counters live in the files alone.
TEST_F(VersionCounterTest, CountersPerAppAndIdentifierWithoutRpmb) {
  ASSERT_EQ(SetDir("/data/"), 0);
  const Bytes a = Id(1), b = Id(2), unknown = Id(3);
  ASSERT_EQ(Create(kAppA, a, 5), 0);
  EXPECT_TRUE(files_->Exists("/data/tz"));
  EXPECT_EQ(files_->Read(kFile).size(), 144u);
  EXPECT_EQ(Create(kAppA, a, 9), 13);
  EXPECT_EQ(Value(kAppA, a), 5u);
  // The same identifier of another app is a counter of its own.
  ASSERT_EQ(Create(kAppB, a, 9), 0);
  EXPECT_EQ(files_->Read(kFile).size(), 208u);
  EXPECT_EQ(Value(kAppA, a), 5u);
  EXPECT_EQ(Value(kAppB, a), 9u);
  ASSERT_EQ(Create(kAppA, b, 100), 0);

  // Unknown identifiers: get answers 3, increment and delete answer 0 and
  // write nothing.
  uint64_t v = 0;
  EXPECT_EQ(Get(kAppA, unknown, &v), 3);
  const Bytes before = files_->Read(kFile);
  files_->commands.clear();
  EXPECT_EQ(Increment(kAppA, unknown), 0);
  EXPECT_EQ(Delete(kAppB, b), 0);  // b is app A's
  EXPECT_EQ(files_->Read(kFile), before);
  EXPECT_TRUE(files_->commands.empty());

  ASSERT_EQ(Increment(kAppA, a), 0);
  EXPECT_EQ(Value(kAppA, a), 6u);
  EXPECT_EQ(Value(kAppB, a), 9u);
  ASSERT_EQ(Delete(kAppA, a), 0);
  EXPECT_EQ(Get(kAppA, a, &v), 3);
  EXPECT_EQ(Value(kAppB, a), 9u);
  EXPECT_EQ(Value(kAppA, b), 100u);
  EXPECT_EQ(files_->Read(kFile).size(), 80u + 2 * 64);
  EXPECT_EQ(files_->open_files(), 0u);

  // A new boot reads them back from the file.
  Reboot();
  EXPECT_EQ(Value(kAppB, a), 9u);
  EXPECT_EQ(Value(kAppA, b), 100u);
  EXPECT_EQ(Get(kAppA, a, &v), 3);
}

// Without RPMB the counters use the files alone and the RPMB counter reads
// 0: a device that takes no key (-14) switches the binding off for the boot,
// a device maker's setting keeps the RPMB service closed.
TEST_F(VersionCounterTest, FilesAloneWithoutRpmb) {
  for (bool device_maker_off : {false, true}) {
    registered_ = 0;  // a fresh boot registers the RPMB listener again
    SetUp();
    if (device_maker_off) {
      LoadDevcfgFixture("devcfg_fixture_platform");
      tzbsp_oem_reset();
    }
    const size_t mark = soc::LogText().size();
    ASSERT_EQ(SetDir("/data/"), 0);
    ASSERT_EQ(Create(kAppA, Id(1), 4), 0) << device_maker_off;
    EXPECT_EQ(files_->Read(kFile).size(), 144u);
    EXPECT_EQ(Value(kAppA, Id(1)), 4u);
    EXPECT_EQ(RpmbCounter(), 0u);
    EXPECT_EQ(soc::LogText().find("(f000007)", mark) != std::string::npos, !device_maker_off);
    EXPECT_EQ(tzbsp_rpmb_device_record()->initialised, 0u);
  }
}

// The file is the table under AES-256-CBC with a fresh IV, then the IV and
// the HMAC-SHA256 of both, under keys derived from the hardware key; each
// update first copies the last image to the backup.
TEST_F(VersionCounterTest, CounterFileAgreesWithOpenssl) {
  ASSERT_EQ(SetDir("/data/"), 0);
  const Bytes a = Id(1), b = Id(2);
  ASSERT_EQ(Create(kAppA, a, 0x1122334455667788), 0);
  const Bytes first = files_->Read(kFile);
  ASSERT_EQ(Create(kAppB, b, 7), 0);
  const Bytes second = files_->Read(kFile);
  EXPECT_EQ(files_->Read(kBackup), first);
  ASSERT_EQ(second.size(), 208u);
  EXPECT_NE(Bytes(first.end() - 48, first.end() - 32), Bytes(second.end() - 48, second.end() - 32))
      << "each write takes a fresh IV";

  const Bytes plain = OpensslOpen(second);
  ASSERT_EQ(plain.size(), 160u);
  EXPECT_EQ(std::memcmp(plain.data(), "PTBL", 4), 0);
  EXPECT_EQ(Rd32(&plain[4]), 2u);
  EXPECT_EQ(Rd64(&plain[8]), 0u);  // no RPMB: the table counter stays 0
  EXPECT_EQ(Bytes(plain.begin() + 16, plain.begin() + 32), Bytes(16, 0));
  struct {
    const uint8_t* owner;
    const Bytes& id;
    uint64_t value;
  } entries[] = {{kAppA, a, 0x1122334455667788}, {kAppB, b, 7}};
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* e = &plain[32 + 64 * i];
    EXPECT_EQ(std::memcmp(e, entries[i].owner, 8), 0) << i;
    EXPECT_EQ(Bytes(e + 8, e + 40), entries[i].id) << i;
    EXPECT_EQ(Rd64(e + 40), entries[i].value) << i;
    EXPECT_EQ(Bytes(e + 48, e + 64), Bytes(16, 0)) << i;
  }
  EXPECT_EQ(OpensslOpen(first).size(), 96u);
  Bytes forged = second;
  forged[20] ^= 1;
  EXPECT_TRUE(OpensslOpen(forged).empty());
}

// Files the kernel must not take: a short or misaligned length, a changed
// byte, and a length or count that does not describe whole entries fail
// the load with 1, and the file is left as it is.
TEST_F(VersionCounterTest, DamagedCounterFilesAreRefused) {
  ASSERT_EQ(SetDir("/data/"), 0);
  const Bytes a = Id(1);
  ASSERT_EQ(Create(kAppA, a, 5), 0);
  const Bytes good = files_->Read(kFile);
  // Tables under a valid MAC whose length holds no whole entry, or fewer
  // entries than their count (the kernel seals them as it would its own).
  const Bytes one_entry = OpensslOpen(good);
  Bytes partial(one_entry.begin(), one_entry.begin() + 80);
  partial[4] = 0;  // no whole entry, as the count says
  Bytes overcounted = one_entry;
  overcounted[4] = 2;
  for (Bytes* plain : {&partial, &overcounted}) {
    plain->resize(plain->size() + 48);
    const uint32_t n = static_cast<uint32_t>(plain->size());
    ASSERT_EQ(tzbsp_version_counter_crypt(plain->data(), n, 0), 0);
    ASSERT_EQ(tzbsp_version_counter_mac(plain->data(), n, 0), 0);
  }
  struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"n below 32", Bytes(good.begin(), good.begin() + 64)},
      {"n not a multiple of 16", Bytes(good.begin(), good.begin() + 100)},
      {"a changed table byte", good},
      {"a changed MAC", good},
      {"a partial entry", partial},
      {"a count above the entries", overcounted},
  };
  cases[2].file[40] ^= 0x80;
  cases[3].file.back() ^= 1;
  for (const auto& c : cases) {
    files_->Write(kFile, c.file);
    Reboot();
    uint64_t v = 0;
    EXPECT_EQ(Get(kAppA, a, &v), 1) << c.what;
    EXPECT_EQ(files_->Read(kFile), c.file) << c.what;
  }
  files_->Write(kFile, good);
  Reboot();
  EXPECT_EQ(Value(kAppA, a), 5u);
}

// With RPMB in use the table counter is bound to the block in sector 3 of
// the kernel's partition 0: a file replaced by an older copy is refused,
// the backup is taken when its counter matches, else the load fails.
TEST_F(VersionCounterTest, RpmbRefusesAnOlderFile) {
  Provisioned();
  ASSERT_EQ(SetDir("/data/"), 0);
  const Bytes a = Id(1);
  ASSERT_EQ(Create(kAppA, a, 10), 0);
  EXPECT_EQ(RpmbCounter(), 0u);
  ASSERT_EQ(Increment(kAppA, a), 0);
  EXPECT_EQ(RpmbCounter(), 1u);
  const Bytes old = files_->Read(kFile);
  ASSERT_EQ(Increment(kAppA, a), 0);
  EXPECT_EQ(RpmbCounter(), 2u);
  const Bytes current = files_->Read(kFile);
  EXPECT_EQ(files_->Read(kBackup), old);
  EXPECT_EQ(Rd64(&OpensslOpen(current)[8]), 2u);

  // The older copy in place, the current image as the backup: the backup
  // is taken and moved over the counter file.
  files_->Write(kFile, old);
  files_->Write(kBackup, current);
  Reboot();
  EXPECT_EQ(Value(kAppA, a), 12u);
  EXPECT_TRUE(Logged("(fffffd9 1 2 0 0)"));
  EXPECT_EQ(files_->Read(kFile), current);
  EXPECT_FALSE(files_->Exists(kBackup));

  // Both files older than the block: the load fails with 1.
  files_->Write(kFile, old);
  files_->Write(kBackup, old);
  Reboot();
  uint64_t v = 0;
  EXPECT_EQ(Get(kAppA, a, &v), 1);
  EXPECT_TRUE(Logged("(fffffe5)"));

  // A fresh block binds no file: the files are removed (the read that
  // follows leaves an empty counter file) and counting starts again.
  Reboot();
  int blocks = 0;
  for (uint32_t s = 1; s < 512; ++s) {
    uint8_t* sector = dev_->Sector(s);
    if (Rd32(sector) == 0x4C425450 && Rd32(sector + 4) == 1) {
      std::memset(sector, 0, 512);
      ++blocks;
    }
  }
  ASSERT_EQ(blocks, 1);
  EXPECT_EQ(Get(kAppA, a, &v), 3);
  EXPECT_TRUE(files_->Read(kFile).empty());
  EXPECT_FALSE(files_->Exists(kBackup));
  ASSERT_EQ(Create(kAppA, a, 1), 0);
  EXPECT_EQ(files_->Read(kFile).size(), 144u);
}

// Power cuts: for every update and every changing step k of it (the file
// commands and the RPMB write exchanges counted together), each of the four
// cuts; then the counters are used on, and read again after a reboot.
// Every counter holds its old or its new value, none goes below a value
// read before, and the store keeps working.
TEST_F(VersionCounterTest, PowerCutsLoseNoCounter) {
  using normal_world::StepFaults;
  const Bytes a = Id(1), b = Id(2), c = Id(3);
  enum Update { kCreate, kIncrement, kDelete };
  struct Want {
    const Bytes* id;
    uint64_t before, after[3];  // 0: no counter; after: per update
  } wants[] = {{&a, 6, {6, 7, 6}}, {&b, 9, {9, 9, 0}}, {&c, 0, {3, 0, 0}}};
  const char* kind_names[] = {"power lost", "torn", "failed", "answer lost"};
  for (bool rpmb : {false, true}) {
    for (Update update : {kCreate, kIncrement, kDelete}) {
      for (StepFaults::Kind kind : StepFaults::kKinds) {
        for (int k = 0;; ++k) {
          const std::string what = std::string(rpmb ? "rpmb" : "files") + " update " +
                                   std::to_string(update) + " step " + std::to_string(k) + " " +
                                   kind_names[static_cast<int>(kind)];
          Fresh(rpmb);
          ASSERT_EQ(Create(kAppA, a, 5), 0);
          ASSERT_EQ(Create(kAppA, b, 9), 0);
          ASSERT_EQ(Increment(kAppA, a), 0);  // a backup of the last image exists
          StepFaults faults;
          files_->faults = &faults;
          dev_->faults = &faults;
          faults.Arm(k, kind);
          switch (update) {
            case kCreate:
              Create(kAppA, c, 3);
              break;
            case kIncrement:
              Increment(kAppA, a);
              break;
            case kDelete:
              Delete(kAppA, b);
              break;
          }
          if (!faults.fired()) break;
          faults.Disarm();

          uint64_t seen[3];
          for (int i = 0; i < 3; ++i) {
            seen[i] = ValueOrNone(kAppA, *wants[i].id, what);
            EXPECT_TRUE(seen[i] == wants[i].before || seen[i] == wants[i].after[update])
                << what << " counter " << i << " reads " << seen[i];
          }
          Reboot();
          for (int i = 0; i < 3; ++i) {
            const uint64_t v = ValueOrNone(kAppA, *wants[i].id, what);
            EXPECT_TRUE(v == wants[i].before || v == wants[i].after[update])
                << what << " counter " << i << " reads " << v << " after the reboot";
            if (i == 0) {
              EXPECT_GE(v, seen[0]) << what;
            }
            seen[i] = v;
          }
          // Used on: the next update lands and survives a reboot.
          EXPECT_EQ(Increment(kAppA, a), 0) << what;
          Reboot();
          EXPECT_EQ(ValueOrNone(kAppA, a, what), seen[0] + 1) << what;
          EXPECT_EQ(ValueOrNone(kAppA, b, what), seen[1]) << what;
          EXPECT_EQ(ValueOrNone(kAppA, c, what), seen[2]) << what;
          files_->faults = nullptr;
          dev_->faults = nullptr;
        }
      }
    }
  }
}

// RPMB answers that are not the device's answer to the kernel's request:
// the normal world puts back the older counter files and then redirects,
// replays, forges or damages an answer. Each is refused with its code, and
// the older value is never read.
TEST_F(VersionCounterTest, RpmbAnswersNotTheDevicesAreRefused) {
  const Bytes a = Id(1);
  // Where the request and response frames of an exchange lie.
  constexpr size_t kRequestAt = 24, kResponseAt = 16;
  // All but the last change the kernel's read of the block; the last its
  // read of the write counter.
  enum Tamper { kFlipData, kFlipMac, kReplay, kRedirect, kCutShort, kNoKey };
  struct Case {
    const char* what;
    Tamper tamper;
    const char* logged;  // the refusal's event
    int result;          // what the get answers
  } cases[] = {
      {"a data bit flipped", kFlipData, "(500000e fffffffffffffff7)", 24},
      {"a MAC bit flipped", kFlipMac, "(500000e fffffffffffffff7)", 24},
      {"an older answer replayed", kReplay, "(500002f)", 24},
      {"the read redirected to an app's block", kRedirect, "(5000064)", 24},
      {"the answer cut short", kCutShort, "(500000d)", 24},
      {"no key, without a MAC", kNoKey, "(fffffe5)", 1},
  };
  for (const Case& c : cases) {
    Fresh(true);
    ASSERT_EQ(Create(kAppA, a, 5), 0);
    const Bytes old = files_->Read(kFile);
    uint16_t block_address = 0;
    for (uint32_t s = 1; s < 512; ++s) {
      if (Rd32(dev_->Sector(s)) == 0x4C425450 && Rd32(dev_->Sector(s) + 4) == 1) {
        block_address = static_cast<uint16_t>(2 * s);
      }
    }
    ASSERT_NE(block_address, 0);
    // A validly MACed answer to an earlier read of the block.
    Bytes recorded;
    nw_->RegisterListener(TZBSP_RPMB_LISTENER_ID, [&](uint8_t* b, size_t n) {
      const bool block_read = Rd32(b) == TZBSP_RPMB_CMD_READ &&
                              Be16(b + kRequestAt + 510) == TZBSP_RPMB_REQ_READ &&
                              Be16(b + kRequestAt + 504) == block_address;
      const int64_t r = dev_->Serve(b, n);
      if (block_read) recorded.assign(b, b + n);
      return r;
    });
    Reboot();
    ASSERT_EQ(Value(kAppA, a), 5u);
    ASSERT_FALSE(recorded.empty());
    ASSERT_EQ(Increment(kAppA, a), 0);
    ASSERT_EQ(Increment(kAppA, a), 0);
    // An app's own partition holds a block with the table's mark and an
    // older counter.
    uint8_t forged[512] = {'P', 'T', 'B', 'L', 1};
    std::memcpy(forged + 100, "app block", 9);
    ASSERT_EQ(Serve(
                  [&] {
                    uint64_t device = 0, handle = 0;
                    int r = tzbsp_rpmb_open_device(TZBSP_RPMB_DEVICE_KIND, 0, &device);
                    if (r == 0) r = tzbsp_rpmb_add_partition(&device, 7, 2, TZBSP_RPMB_CALLER_APP);
                    if (r == 0)
                      r = tzbsp_rpmb_open_partition(&device, 7, &handle, TZBSP_RPMB_CALLER_APP);
                    if (r == 0)
                      r = tzbsp_rpmb_partition_write(&handle, 0, 1, forged, TZBSP_RPMB_CALLER_APP);
                    return r;
                  },
                  kAppB),
              0);
    uint16_t app_address = 0;
    for (uint32_t s = 1; s < 512; ++s) {
      if (std::memcmp(dev_->Sector(s) + 100, "app block", 9) == 0) app_address = 2 * s;
    }
    ASSERT_NE(app_address, 0);
    files_->Write(kFile, old);
    files_->Write(kBackup, old);

    nw_->RegisterListener(TZBSP_RPMB_LISTENER_ID, [&](uint8_t* b, size_t n) {
      const bool read = Rd32(b) == TZBSP_RPMB_CMD_READ;
      const uint16_t type = Be16(b + kRequestAt + 510);
      const uint16_t address = Be16(b + kRequestAt + 504);
      if (read && type == TZBSP_RPMB_REQ_READ && c.tamper == kRedirect) {
        b[kRequestAt + 504] = static_cast<uint8_t>(app_address >> 8);
        b[kRequestAt + 505] = static_cast<uint8_t>(app_address);
      }
      const int64_t r = dev_->Serve(b, n);
      uint8_t* frame = b + kResponseAt;
      if (read && type == TZBSP_RPMB_REQ_COUNTER && c.tamper == kNoKey) {
        std::memset(frame + 196, 0, 32);
        frame[508] = 0;
        frame[509] = 7;
      } else if (read && type == TZBSP_RPMB_REQ_READ) {
        if (c.tamper == kFlipData) frame[228 + 8] ^= 1;
        if (c.tamper == kFlipMac) frame[200] ^= 0x40;
        if (c.tamper == kReplay && address == block_address) {
          std::memcpy(b, recorded.data(), std::min(n, recorded.size()));
        }
        if (c.tamper == kCutShort) b[9] = 2;  // a length of 512 bytes for two frames
      }
      return r;
    });
    const size_t mark = soc::LogText().size();
    Reboot();
    uint64_t v = 0xdead;
    EXPECT_EQ(Get(kAppA, a, &v), c.result) << c.what;
    EXPECT_NE(v, 5u) << c.what;
    EXPECT_NE(soc::LogText().find(c.logged, mark), std::string::npos) << c.what;
    // Nor does a create start the counters afresh.
    EXPECT_NE(Create(kAppA, a, 0), 0) << c.what;
    EXPECT_NE(Get(kAppA, a, &v), 0) << c.what;
  }
}

// A damaged, emptied or missing counter file gives the last committed
// value from the backup or a refusal, never a fresh start: neither a get
// nor a create treats the refused table as absent, and once the normal
// world hands the good file back the counters read again without a reboot.
TEST_F(VersionCounterTest, DamagedCounterFileNeverStartsAfresh) {
  const Bytes a = Id(1);
  enum Damage { kFlip, kEmpty, kHalf, kRemove, kRemoveBoth, kBothFlipped };
  struct {
    const char* what;
    bool rpmb;
    Damage damage;
    uint64_t value;  // 0: refused
  } cases[] = {
      {"rpmb, a bit flipped", true, kFlip, 0},
      {"rpmb, emptied", true, kEmpty, 0},
      {"rpmb, torn", true, kHalf, 0},
      {"rpmb, removed", true, kRemove, 0},
      {"rpmb, both removed", true, kRemoveBoth, 0},
      {"files, a bit flipped", false, kFlip, 6},
      {"files, emptied", false, kEmpty, 6},
      {"files, torn", false, kHalf, 6},
      {"files, removed", false, kRemove, 6},
      {"files, both damaged", false, kBothFlipped, 0},
  };
  for (const auto& c : cases) {
    Fresh(c.rpmb);
    ASSERT_EQ(Create(kAppA, a, 5), 0);
    ASSERT_EQ(Increment(kAppA, a), 0);
    ASSERT_EQ(Increment(kAppA, a), 0);  // 7, and the backup holds 6
    const Bytes good = files_->Read(kFile), backup = files_->Read(kBackup);
    Bytes damaged = good;
    switch (c.damage) {
      case kFlip:
        damaged[50] ^= 4;
        files_->Write(kFile, damaged);
        break;
      case kEmpty:
        files_->Write(kFile, {});
        break;
      case kHalf:
        files_->Write(kFile, Bytes(good.begin(), good.begin() + good.size() / 2));
        break;
      case kRemove:
        files_->Remove(kFile);
        break;
      case kRemoveBoth:
        files_->Remove(kFile);
        files_->Remove(kBackup);
        break;
      case kBothFlipped:
        damaged[50] ^= 4;
        files_->Write(kFile, damaged);
        damaged = backup;
        damaged[60] ^= 1;
        files_->Write(kBackup, damaged);
        break;
    }
    Reboot();
    uint64_t v = 0;
    if (c.value != 0) {
      EXPECT_EQ(Value(kAppA, a), c.value) << c.what;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      const int r = Get(kAppA, a, &v);
      EXPECT_TRUE(r == 1 || r == 41) << c.what << " answers " << r;
    }
    const int r = Create(kAppA, a, 0);
    EXPECT_TRUE(r == 1 || r == 41) << c.what << " create answers " << r;
    EXPECT_NE(Increment(kAppA, a), 0) << c.what;
    files_->Write(kFile, good);
    EXPECT_EQ(Value(kAppA, a), 7u) << c.what;
  }
}

// The file-system client: a read answered with count 0 ends with the bytes
// so far; a listener buffer too small for a command gives -1 and leaves the
// listener free; a write count above the chunk sent ends the write.
TEST_F(VersionCounterTest, FileClientExchanges) {
  Bytes data(30000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  files_->Write("/data/f", data);
  int reads = 0;
  files_->tamper = [&](uint32_t command, uint8_t* buffer, size_t) {
    if (command == TZBSP_FS_CMD_READ && ++reads == 2) std::memset(buffer + 20004, 0, 4);
  };
  Bytes got(30000);
  int fd = 0;
  EXPECT_EQ(Serve([&] {
              fd = tzbsp_fs_open("/data/f", TZBSP_FS_OPEN_READ);
              const int n = tzbsp_fs_read(fd, got.data(), 30000);
              tzbsp_fs_close(fd);
              return n;
            }),
            20000);
  EXPECT_GT(fd, 0);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 20000), Bytes(data.begin(), data.begin() + 20000));

  files_->tamper = [](uint32_t command, uint8_t* buffer, size_t) {
    if (command == TZBSP_FS_CMD_WRITE) {
      const int32_t more = 30001;
      std::memcpy(buffer + 4, &more, 4);
    }
  };
  EXPECT_EQ(Serve([&] {
              const int w = tzbsp_fs_open("/data/g", TZBSP_FS_OPEN_WRITE);
              const int n = tzbsp_fs_write(w, data.data(), 30000);
              tzbsp_fs_close(w);
              return n;
            }),
            0);
  files_->tamper = nullptr;

  const std::string long_path = "/" + std::string(255, 'p');
  files_->commands.clear();
  EXPECT_EQ(Serve([&] { return tzbsp_fs_open(long_path.c_str(), TZBSP_FS_OPEN_READ); }), -1);
  EXPECT_EQ(Serve([] { return tzbsp_fs_mkdir("", 7); }), -1);
  EXPECT_TRUE(files_->commands.empty());

  // A buffer of 4 KB holds an open but no read.
  nw_->Smc(0x32000202, {TZBSP_FS_LISTENER_ID});
  ASSERT_EQ(nw_->RegisterListenerBuffer(TZBSP_FS_LISTENER_ID, 0x1000), 0);
  EXPECT_EQ(Serve([&] {
              const int f = tzbsp_fs_open("/data/f", TZBSP_FS_OPEN_READ);
              const int n = tzbsp_fs_read(f, got.data(), 10);
              return f > 0 ? n : -100;
            }),
            -1);
  for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) {
    const tzbsp_listener& l = tzbsp_listener_table()[i];
    if (l.id == TZBSP_FS_LISTENER_ID) {
      EXPECT_EQ(l.state, TZBSP_LISTENER_IDLE);
    }
  }
}

// The blob cache: four slots, names of 1 to 7 characters, up to 256 bytes,
// read back by any app with the storing app's name; the oldest is evicted.
TEST_F(VersionCounterTest, BlobCache) {
  const Bytes ten = Id(9);
  auto store = [&](const char* app, const char* name, const uint8_t* data, uint32_t n) {
    return Serve([=] {
      tzbsp_thread_set_name(app);
      return tzbsp_blob_store(data, n, name, 9);
    });
  };
  auto load = [&](const char* name, uint32_t capacity, Bytes* out, std::string* owner) {
    out->assign(300, 0);
    char who[33] = {};
    uint32_t length = capacity;
    const int r = tzbsp_blob_load(out->data(), &length, name, 9, who, sizeof(who));
    if (r == 0) out->resize(length);
    *owner = who;
    return r;
  };
  ASSERT_EQ(store("alpha", "abc", ten.data(), 10), 0);
  Bytes out;
  std::string owner;
  EXPECT_EQ(load("abc", 5, &out, &owner), -114);
  ASSERT_EQ(load("abc", 10, &out, &owner), 0);
  EXPECT_EQ(out, Bytes(ten.begin(), ten.begin() + 10));
  EXPECT_EQ(owner, "alpha");

  const Bytes big(257, 1);
  struct {
    const char* what;
    const char* name;
    uint32_t length;
  } refused[] = {{"8-character name", "abcdefgh", 10},
                 {"257 bytes", "big", 257},
                 {"empty name", "", 10},
                 {"no data", "x", 0}};
  for (const auto& c : refused) {
    EXPECT_EQ(store("alpha", c.name, big.data(), c.length), -16) << c.what;
  }
  char owner_buf[1];
  uint32_t length = 10;
  EXPECT_EQ(tzbsp_blob_load(out.data(), &length, "abc", 9, owner_buf, 1), -16);
  EXPECT_EQ(load("nope", 10, &out, &owner), -19);

  // The same name stored again by another app replaces the blob in place.
  ASSERT_EQ(store("beta", "abc", big.data(), 3), 0);
  ASSERT_EQ(load("abc", 10, &out, &owner), 0);
  EXPECT_EQ(out, Bytes(3, 1));
  EXPECT_EQ(owner, "beta");
  for (const char* name : {"n1", "n2", "n3"}) ASSERT_EQ(store("gamma", name, big.data(), 4), 0);
  // A fifth name evicts the oldest, "abc".
  ASSERT_EQ(store("gamma", "n4", big.data(), 4), 0);
  EXPECT_EQ(load("abc", 10, &out, &owner), -19);
  for (const char* name : {"n1", "n2", "n3", "n4"}) EXPECT_EQ(load(name, 4, &out, &owner), 0);

  // A store whose owner name cannot be copied (a thread name longer than
  // the 33-byte field) is refused and changes nothing: the blob under its
  // name stays, and a full table evicts none.
  const char* long_name = "an-application-name-of-34-letters!";
  ASSERT_EQ(strlen(long_name), 34u);
  EXPECT_EQ(store(long_name, "n1", ten.data(), 10), -1);
  EXPECT_EQ(store(long_name, "n5", ten.data(), 10), -1);
  for (const char* name : {"n1", "n2", "n3", "n4"}) {
    ASSERT_EQ(load(name, 4, &out, &owner), 0) << name;
    EXPECT_EQ(out, Bytes(4, 1)) << name;
    EXPECT_EQ(owner, "gamma") << name;
  }
  EXPECT_EQ(load("n5", 10, &out, &owner), -19);
}

}  // namespace
