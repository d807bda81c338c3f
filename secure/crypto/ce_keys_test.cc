#include "secure/crypto/ce_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/soc/ice_model.h"
#include "platform/soc/prng_model.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/smc.h"
#include "secure/security/keystore.h"
#include "secure/security/keystore_test_support.h"

namespace {

bool Logged(uint32_t event) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x)", event);
  return soc::LogText().find(text) != std::string::npos;
}

size_t CountLogged(uint32_t event) {
  char text[16];
  std::snprintf(text, sizeof(text), "(%x)", event);
  std::string log = soc::LogText();
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

std::vector<uint8_t> Pattern(uint8_t first) {
  std::vector<uint8_t> v(64);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

uint32_t Word(const std::vector<uint8_t>& key, int i) {
  return key[4 * i] | key[4 * i + 1] << 8 | key[4 * i + 2] << 16 | uint32_t(key[4 * i + 3]) << 24;
}

// The 32-byte key derived from the first 32 bytes of the keystore key with
// the storage label and the first 32 bytes of the blob as context.
std::vector<uint8_t> Derived(const std::vector<uint8_t>& key, const std::vector<uint8_t>& blob) {
  const std::string label = "CK AJ Agtj:Yyaw novn nsfbrxhacw";
  return crypto_test::KbkdfCmac(crypto_test::Bytes(key.begin(), key.begin() + 32),
                                crypto_test::Bytes(label.begin(), label.end()),
                                crypto_test::Bytes(blob.begin(), blob.begin() + 32), 32);
}

// Secure boot on, the fuse bit clear and both register bits set: the
// derive-key gate refuses.
void RefuseDerivation() {
  tzbsp_test_enforce_secboot();
  soc::PokeRegister(0x00074190, 0x60);
}

// The 32-bit value at a register address (a plain register or a model).
uint32_t Reg(uint64_t pa) { return hwio_read32(pa); }

class CeKeysTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    tzbsp_keystore_reset();
    tzbsp_interim_v_reset();
    clock_.Attach();
  }

  keystore_test::SteppedClock clock_;

  // The cipher-key field of an engine-0 slot.
  std::vector<uint32_t> PipeKey(uint32_t slot) {
    std::vector<uint32_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(Reg(TZBSP_CE_PIPE_KEY_BASE + 32 * slot + 4 * i));
    return out;
  }
  std::vector<uint32_t> Words(const std::vector<uint8_t>& key) {
    std::vector<uint32_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(Word(key, i));
    return out;
  }
};

TEST_F(CeKeysTest, UserKeyRequests) {
  const std::vector<uint8_t> blob = Pattern(0x10);
  std::vector<uint8_t> ones = blob;
  std::memset(ones.data(), 0xff, 32);
  enum Expect { kUntouched, kBlobKey, kKeystoreKey, kDerived, kRandom };
  // What the dynamic keystore holds for the blob's key identifier: not
  // loaded, the key under the blob's password hash, no such key, or the key
  // under another hash after 29 wrong passwords (the next one erases it).
  enum Keystore { kUnloaded, kKey, kNoKey, kLastChance };
  struct {
    const char* what;
    uint32_t engine, slot, mask, flags;
    const std::vector<uint8_t>* blob;
    Keystore keystore;
    bool derive;
    int result;
    uint32_t event;  // 0: none
    Expect field;
  } cases[] = {
      {"engine 0 slot 1", 0, 1, 1, 0, &blob, kKey, false, -63, 0x516, kUntouched},
      {"raw key into engine 0 slot 1", 0, 1, 1, 2, &blob, kKey, false, -63, 0x516, kUntouched},
      {"raw key into engine 0 slot 0", 0, 0, 1, 2, &blob, kKey, false, -63, 0x516, kUntouched},
      {"raw key", 0, 2, 1, 2, &blob, kKey, false, 0, 0, kBlobKey},
      {"raw key, mask 8", 0, 2, 8, 2, &blob, kKey, false, -63, 0x507, kUntouched},
      {"raw key, engine 1", 1, 2, 1, 2, &blob, kKey, false, -4, 0x50c, kUntouched},
      {"keystore cannot load", 0, 3, 1, 0, &blob, kUnloaded, false, -68, 0x515, kUntouched},
      {"keystore key", 0, 3, 1, 0, &blob, kKey, false, 0, 0, kKeystoreKey},
      {"key erased by this attempt", 0, 3, 1, 0, &blob, kLastChance, false, 0, 0, kRandom},
      {"no such key", 0, 3, 1, 0, &blob, kNoKey, false, -1, 0x517, kUntouched},
      {"0xFF blob clears", 0, 4, 1, 0, &ones, kKey, false, 0, 0, kRandom},
      {"derived key", 0, 4, 1, 1, &blob, kKey, true, 0, 0, kDerived},
      {"derivation fails", 0, 4, 1, 1, &blob, kKey, false, -1, 0x509, kUntouched},
      {"slot 8", 0, 8, 1, 0, &blob, kKey, false, -63, 0x508, kUntouched},
  };
  for (const auto& c : cases) {
    SetUp();
    std::vector<uint8_t> keystore_key;
    if (c.keystore != kUnloaded) keystore_test::OpenEmptyDynamic();
    if (c.keystore == kKey) keystore_key = keystore_test::InstallKey(blob.data(), blob.data() + 32);
    if (c.keystore == kLastChance) {
      const std::vector<uint8_t> other = Pattern(0x70);
      keystore_key = keystore_test::InstallKey(blob.data(), other.data() + 32);
      uint8_t* record = nullptr;
      uint32_t tag = TZBSP_KEYSTORE_KEY_TAG;
      ASSERT_EQ(tzbsp_keystore_find_entry(tzbsp_keystore_dynamic_handle(), blob.data(), &tag,
                                          &record, nullptr),
                0);
      const uint32_t failures = 29;
      std::memcpy(record + 88, &failures, 4);
    }
    // A derivation meant to fail meets the device's derive-key gate (secure
    // boot is read again; the keystore has found its counter unavailable
    // with secure boot off).
    if ((c.flags & 1) && !c.derive) {
      const auto boot_info = g_tzbsp_boot_info;
      tzbsp_boot_info_reset();
      g_tzbsp_boot_info = boot_info;
      RefuseDerivation();
    }
    const std::vector<uint32_t> before = PipeKey(c.slot);
    EXPECT_EQ(tzbsp_ce_pipe_user_key_derive(c.engine, c.slot, c.mask, c.flags, c.blob->data()),
              c.result)
        << c.what;
    if (c.event) {
      EXPECT_TRUE(Logged(c.event)) << c.what << " " << soc::LogText();
    }
    if (c.engine != 0 || c.slot >= 8) continue;
    const std::vector<uint32_t> after = PipeKey(c.slot);
    switch (c.field) {
      case kUntouched:
        EXPECT_EQ(after, before) << c.what;
        break;
      case kBlobKey:
        EXPECT_EQ(after, Words(blob)) << c.what;
        break;
      case kKeystoreKey:
        ASSERT_EQ(keystore_key.size(), 32u) << c.what;
        EXPECT_EQ(after, Words(keystore_key)) << c.what;
        break;
      case kDerived:
        EXPECT_EQ(after, Words(Derived(keystore_key, *c.blob))) << c.what;
        break;
      case kRandom:
        EXPECT_NE(after, before) << c.what;
        EXPECT_NE(after, Words(*c.blob)) << c.what;
        if (!keystore_key.empty()) {
          EXPECT_NE(after, Words(keystore_key)) << c.what;
        }
        break;
    }
    // The pipe-key vote is back at 0 after every write.
    EXPECT_EQ(tzbsp_bus_vote_state()->ce_votes[1], 0u) << c.what;
  }
}

TEST_F(CeKeysTest, DerivationUsesTheStorageLabelAndTheBlobAsContext) {
  const std::vector<uint8_t> blob = Pattern(0x40);
  keystore_test::OpenEmptyDynamic();
  const std::vector<uint8_t> keystore_key =
      keystore_test::InstallKey(blob.data(), blob.data() + 32);
  ASSERT_EQ(keystore_key.size(), 32u);
  ASSERT_EQ(tzbsp_ce_pipe_user_key_derive(0, 5, 1, 1, blob.data()), 0);
  EXPECT_EQ(PipeKey(5), Words(Derived(keystore_key, blob)));
}

TEST_F(CeKeysTest, KeyWordsAreWrittenOnceEachInPermutedOrder) {
  const std::vector<uint8_t> key = Pattern(0x20);
  const uint64_t field = TZBSP_CE_PIPE_KEY_BASE + 32 * 6;
  size_t start = soc::BusLog().size();
  ASSERT_EQ(tzbsp_ce_write_key_regs(field, 32, key.data(), 32), 0);
  std::vector<uint64_t> order;
  for (size_t i = start; i < soc::BusLog().size(); ++i) {
    const soc::BusAccess& a = soc::BusLog()[i];
    if (!a.write || a.pa < field || a.pa >= field + 32) continue;
    order.push_back(a.pa);
    EXPECT_EQ(a.value, Word(key, static_cast<int>((a.pa - field) / 4)));
  }
  ASSERT_EQ(order.size(), 8u);
  EXPECT_EQ(std::set<uint64_t>(order.begin(), order.end()).size(), 8u);
  std::vector<uint64_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NE(order, sorted) << "the words went out in address order";

  // A key shorter than the field: its words, then zeros from there on.
  start = soc::BusLog().size();
  const uint64_t wide = TZBSP_CE_PIPE_WIDE_KEY_BASE + 128 * 3;
  ASSERT_EQ(tzbsp_ce_write_key_regs(wide, 128, key.data(), 32), 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Reg(wide + 4 * i), i < 8 ? Word(key, i) : 0u) << i;

  // Without random numbers nothing is written.
  RandomSourceFails no_random;
  start = soc::BusLog().size();
  EXPECT_EQ(tzbsp_ce_write_key_regs(field, 32, key.data(), 32), -1);
  EXPECT_TRUE(Logged(0x519));
  for (size_t i = start; i < soc::BusLog().size(); ++i) {
    EXPECT_FALSE(soc::BusLog()[i].write && soc::BusLog()[i].pa >= field &&
                 soc::BusLog()[i].pa < field + 32);
  }
}

TEST_F(CeKeysTest, PipeKeyWriteVotesAndChecksItsFields) {
  const std::vector<uint8_t> key = Pattern(1);
  // All three kinds of slot 7.
  ASSERT_EQ(tzbsp_ce_pipe_key_write(0, 7, 7, key.data(), 32), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Reg(TZBSP_CE_PIPE_KEY_BASE + 32 * 7 + 4 * i), Word(key, i));
    EXPECT_EQ(Reg(TZBSP_CE_PIPE_XTS_KEY_BASE + 32 * 7 + 4 * i), Word(key, i));
    EXPECT_EQ(Reg(TZBSP_CE_PIPE_WIDE_KEY_BASE + 128 * 7 + 4 * i), Word(key, i));
  }
  EXPECT_EQ(tzbsp_bus_vote_state()->ce_votes[1], 0u);
  EXPECT_EQ(tzbsp_bus_vote_state()->ce_level[1], 0u);
  struct {
    uint32_t engine, slot, mask, key_length;
    int vote_fail;
    int result;
    uint32_t event;
  } cases[] = {
      {0, 8, 1, 32, 0, -4, 0x50c},  {20, 32, 1, 32, 0, -4, 0x50c}, {5, 0, 1, 32, 0, -4, 0x50c},
      {10, 2, 4, 32, 0, -4, 0x504}, {0, 2, 1, 33, 0, -1, 0x511},   {0, 2, 1, 32, 1, -1, 0x50f},
  };
  for (const auto& c : cases) {
    SetUp();
    g_tzbsp_clk_vote_fault = c.vote_fail != 0;
    EXPECT_EQ(tzbsp_ce_pipe_key_write(c.engine, c.slot, c.mask, key.data(), c.key_length), c.result)
        << c.engine << " " << c.slot << " " << c.mask;
    EXPECT_TRUE(Logged(c.event)) << std::hex << c.event << " " << soc::LogText();
  }
  // Without random bytes no field is written (the heap, which seeds its
  // guards from the same source, is set up first).
  SetUp();
  tzbsp_free(tzbsp_malloc(16));
  RandomSourceFails no_random;
  EXPECT_EQ(tzbsp_ce_pipe_key_write(0, 3, 1, key.data(), 32), -1);
  EXPECT_TRUE(Logged(0x50b));
  EXPECT_TRUE(Logged(0x50e));
}

TEST_F(CeKeysTest, IceSlots) {
  soc::IceModel& ufs = soc::Ice(0);
  const std::vector<uint8_t> a = Pattern(0x30), b = Pattern(0x90);
  // Loading is for slots 2 and up of the UFS engine.
  EXPECT_EQ(tzbsp_ice_load_key(0, a.data(), b.data()), -16);
  EXPECT_EQ(tzbsp_ice_load_key(1, a.data(), b.data()), -16);
  EXPECT_EQ(tzbsp_ice_load_key(32, a.data(), b.data()), -16);
  EXPECT_TRUE(Logged(0x517));
  ASSERT_EQ(tzbsp_ice_load_key(3, a.data(), b.data()), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ufs.Slot(3, TZBSP_ICE_SLOT_KEY_A + 4 * i), Word(a, i));
    EXPECT_EQ(ufs.Slot(3, TZBSP_ICE_SLOT_KEY_B + 4 * i), Word(b, i));
  }
  EXPECT_EQ(ufs.Slot(3, TZBSP_ICE_SLOT_CONFIG), 0xa3300000u);
  EXPECT_EQ(Reg(TZBSP_ICE_UFS_BASE + TZBSP_ICE_KEY_CONTROL) & 0x10, 0u) << "programming left open";
  // A slot that does not accept its key is disabled (bit 31 cleared; the
  // disable mask keeps the other fields).
  ufs.SetRefuseKeys(true);
  EXPECT_EQ(tzbsp_ice_load_key(3, a.data(), b.data()), -1);
  EXPECT_EQ(ufs.Slot(3, TZBSP_ICE_SLOT_CONFIG), 0x23300000u);
  ufs.SetRefuseKeys(false);

  // Slot configuration: the value and flags, or none of them.
  struct {
    uint32_t no_fields, value, bit2, bit1, config;
  } configs[] = {
      {0, 5, 1, 1, 0x53300006},
      {0, 2, 0, 1, 0x23300002},
      {1, 5, 1, 1, 0x03300000},
      {0x100, 7, 1, 0, 0x73300004},  // only the low byte is the flag
  };
  for (const auto& c : configs) {
    EXPECT_EQ(tzbsp_ice_slot_config(10, 9, c.no_fields, c.value, c.bit2, c.bit1), 0);
    EXPECT_EQ(ufs.Slot(9, TZBSP_ICE_SLOT_CONFIG), c.config) << c.no_fields << " " << c.value;
  }
  EXPECT_EQ(tzbsp_ice_slot_config(10, 32, 0, 1, 0, 0), -4);
  // Disabling keeps only the bits under 0x7F300006.
  hwio_write32(TZBSP_ICE_UFS_BASE + 9 * TZBSP_ICE_SLOT_STRIDE + TZBSP_ICE_SLOT_CONFIG, 0xf3f000fe);
  EXPECT_EQ(tzbsp_ice_slot_disable(9, 10), 0);
  EXPECT_EQ(ufs.Slot(9, TZBSP_ICE_SLOT_CONFIG), 0x73300006u);
  EXPECT_EQ(tzbsp_ice_slot_disable(32, 10), -4);
  EXPECT_EQ(tzbsp_ice_slot_disable(9, 0), 0);

  // Clearing puts random data into both parts and disables the slot.
  ASSERT_EQ(tzbsp_ice_load_key(4, a.data(), b.data()), 0);
  ASSERT_EQ(tzbsp_ice_clear_key(4), 0);
  EXPECT_NE(ufs.Slot(4, TZBSP_ICE_SLOT_KEY_A), Word(a, 0));
  EXPECT_EQ(ufs.Slot(4, TZBSP_ICE_SLOT_KEY_A), ufs.Slot(4, TZBSP_ICE_SLOT_KEY_B));
  EXPECT_EQ(ufs.Slot(4, TZBSP_ICE_SLOT_CONFIG) & 0x80000000u, 0u);
  EXPECT_EQ(tzbsp_ice_clear_key(1), -16);

  // A user key into an ICE slot enables it with both parts written.
  const std::vector<uint8_t> raw = Pattern(0x55);
  ASSERT_EQ(tzbsp_ce_pipe_user_key_derive(20, 6, 3, 2, raw.data()), 0);
  soc::IceModel& emmc = soc::Ice(1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(emmc.Slot(6, TZBSP_ICE_SLOT_KEY_A + 4 * i), Word(raw, i));
    EXPECT_EQ(emmc.Slot(6, TZBSP_ICE_SLOT_KEY_B + 4 * i), Word(raw, i));
  }
  EXPECT_EQ(emmc.Slot(6, TZBSP_ICE_SLOT_CONFIG), 0x83300000u);
}

// A pipe-key write into an enabled ICE slot that fails once the slot's
// fields were overwritten (the block refuses the key, or the key is too
// long for the field) leaves the slot disabled, its other fields kept.
TEST_F(CeKeysTest, FailedPipeKeyWriteLeavesTheIceSlotDisabled) {
  const std::vector<uint8_t> a = Pattern(0x30), b = Pattern(0x90), key = Pattern(0x11);
  struct {
    bool refuse;
    uint32_t key_length, event;
  } cases[] = {{true, 32, 0x50c}, {false, 33, 0x511}};
  for (const auto& c : cases) {
    SetUp();
    soc::IceModel& ufs = soc::Ice(0);
    ASSERT_EQ(tzbsp_ice_load_key(7, a.data(), b.data()), 0);
    ASSERT_EQ(ufs.Slot(7, TZBSP_ICE_SLOT_CONFIG), 0xa3300000u);
    ufs.SetRefuseKeys(c.refuse);
    EXPECT_EQ(tzbsp_ce_pipe_key_write(10, 7, 1, key.data(), c.key_length), -1) << c.event;
    EXPECT_EQ(CountLogged(c.event), 1u) << std::hex << c.event << " " << soc::LogText();
    EXPECT_EQ(ufs.Slot(7, TZBSP_ICE_SLOT_CONFIG), 0x23300000u) << std::hex << c.event;
    EXPECT_EQ(Reg(TZBSP_ICE_UFS_BASE + TZBSP_ICE_KEY_CONTROL) & 0x10, 0u) << "programming open";
    ufs.SetRefuseKeys(false);
  }
}

TEST_F(CeKeysTest, StartUpWipesEverySlot) {
  const std::vector<uint8_t> a = Pattern(0x30);
  ASSERT_EQ(tzbsp_ice_load_key(5, a.data(), a.data()), 0);
  tzbsp_ice_keys_init(1);
  soc::IceModel& ufs = soc::Ice(0);
  for (uint32_t slot = 0; slot < 32; ++slot) {
    EXPECT_EQ(ufs.Slot(slot, TZBSP_ICE_SLOT_CONFIG) & 0x80000000u, 0u) << slot;
    EXPECT_EQ(ufs.Slot(slot, TZBSP_ICE_SLOT_KEY_A), ufs.Slot(0, TZBSP_ICE_SLOT_KEY_B)) << slot;
  }
  EXPECT_NE(ufs.Slot(5, TZBSP_ICE_SLOT_KEY_A), Word(a, 0));
  EXPECT_EQ(soc::Ice(1).Slot(0, TZBSP_ICE_SLOT_KEY_A), 0u) << "eMMC block not in the mask";
  EXPECT_EQ(soc::LogText(), "");
  // Slots that refuse the mark are reported, one event each.
  soc::Ice(1).SetRefuseKeys(true);
  tzbsp_ice_keys_init(2);
  EXPECT_EQ(CountLogged(0x517), 32u);
}

TEST_F(CeKeysTest, IceErrorInterruptWipesAndStops) {
  EXPECT_EQ(tzbsp_ice_isr_record(false), reinterpret_cast<void*>(1));
  EXPECT_EQ(tzbsp_ice_isr_record(true), reinterpret_cast<void*>(2));
  // The eMMC block refuses every mark, so the wipe reports each of its slots
  // after the six report values (the engine number, first, is covered by the
  // fatal stop's own record at the start of the ring).
  soc::Ice(1).SetRefuseKeys(true);
  EXPECT_EXIT(tzbsp_ice_isr(tzbsp_ice_isr_record(true)),
              ::testing::ExitedWithCode(soc::kHaltExitStatus), "[(]517[)]");
  EXPECT_EQ(tzbsp_diag_area()->region3[0].last_code, TZBSP_ICE_FATAL_CODE);
  EXPECT_EQ(CountLogged(0x517), 32u) << soc::LogText();
}

}  // namespace

namespace {

class CeKeysSmcTest : public CeKeysTest {
 protected:
  static constexpr uint64_t kNs = 0x80200000;
  void SetUp() override {
    CeKeysTest::SetUp();
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x1000));
  }
  // The dispatcher keeps its result block on the heap for good.
  void TearDown() override { tzbsp_heap_deinit(); }
  // The dispatcher's status word and result word 0.
  std::vector<int64_t> Dispatch(std::vector<uint64_t> regs) {
    uint64_t block[8] = {};
    for (size_t i = 0; i < regs.size() && i < 8; ++i) block[i] = regs[i];
    tzbsp_smc_dispatch(block);
    return {static_cast<int64_t>(block[0]), static_cast<int64_t>(block[1])};
  }
  uint8_t* ns_ = nullptr;
};

TEST_F(CeKeysSmcTest, StorageKeySmcs) {
  tzbsp_ce_user_key_req req = {};
  req.engine = 0;
  req.slot = 1;
  req.mask = 1;
  req.flags = 2;  // a raw key
  std::memcpy(req.blob, Pattern(0x70).data(), 64);
  std::memcpy(ns_, &req, sizeof(req));
  // Engine 0's slots 0 and 1 stay closed to raw keys too; the refusal is the
  // call's answer (a failure, -2 from the dispatcher) and result word 0.
  EXPECT_EQ(Dispatch({0x32000504, 0x22, kNs, 80}), (std::vector<int64_t>{-2, -63}));
  EXPECT_TRUE(Logged(0x516));
  req.slot = 2;
  std::memcpy(ns_, &req, sizeof(req));
  EXPECT_EQ(Dispatch({0x32000504, 0x22, kNs, 80}), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(Reg(TZBSP_CE_PIPE_KEY_BASE + 64), Word(Pattern(0x70), 0));
  EXPECT_EQ(Dispatch({0x32000504, 0x22, kNs, 79})[0], -2);  // too short: -1 from the handler

  // Slot configuration and disable of an ICE slot.
  const uint32_t config[3] = {10, 7, 0x01000500};  // value 5, bit-1 flag
  std::memcpy(ns_ + 0x100, config, sizeof(config));
  EXPECT_EQ(Dispatch({0x32001501, 0x12, kNs + 0x100, 12}), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(soc::Ice(0).Slot(7, TZBSP_ICE_SLOT_CONFIG), 0x53300002u);
  EXPECT_EQ(Dispatch({0x32001501, 0x12, kNs + 0x100, 11})[0], -2);
  hwio_write32(TZBSP_ICE_UFS_BASE + 7 * TZBSP_ICE_SLOT_STRIDE + TZBSP_ICE_SLOT_CONFIG, 0xd3300002);
  EXPECT_EQ(Dispatch({0x32001502, 0x2, 7, 10}), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(soc::Ice(0).Slot(7, TZBSP_ICE_SLOT_CONFIG), 0x53300002u);
  // The slot calls' status is the answer: a slot above 31 is refused.
  EXPECT_EQ(Dispatch({0x32001502, 0x2, 40, 10}), (std::vector<int64_t>{-2, -4}));
  const uint32_t refused[3] = {10, 32, 0};
  std::memcpy(ns_ + 0x100, refused, sizeof(refused));
  EXPECT_EQ(Dispatch({0x32001501, 0x12, kNs + 0x100, 12}), (std::vector<int64_t>{-2, -4}));
}

}  // namespace
