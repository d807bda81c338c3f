#include "secure/access/lmh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/soc/lmh_model.h"
#include "platform/soc/soc.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/sysreg.h"

namespace {

using ::testing::ExitedWithCode;

constexpr uint64_t kBuf = kTestDdrBase + 0x3000;
// banklen 8, extra 9, three triples, eight pairs (four per bank), three
// entries, two positions.
constexpr uint32_t kCaps = 8 | 9u << 5 | 3u << 9 | 8u << 13 | 3u << 18 | 2u << 22;
constexpr uint32_t kVersion = 0x10020000;
constexpr uint64_t kApc = 0x09960000, kCpu00 = 0x06410000, kL20 = 0x06412000;
constexpr uint32_t kLlm = 0x4c4c4d00, kDlmt = 0x444c4d74;

uint32_t Word(const uint8_t* p, uint32_t i) {
  uint32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

class LmhTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();  // the simulated memory under the heap was cleared
    soc::MapArena(kBuf, 0x4000);
    ns_ = static_cast<uint8_t*>(phys_ptr(kBuf, 0x4000));
    g_tzbsp_ddr_regions = {{{kTestDdrBase, kTestDdrSize}}, 1};
    model_.Attach();
    model_.SetIdentity(kVersion, kCaps);
    tzbsp_lmh_reset();
  }

  // Chip 72 unless given another chip version word.
  void Start(uint32_t chip_version = 0x30000100) {
    soc::PokeRegister(tzbsp_layout::kChipVersionReg, chip_version);
    ASSERT_EQ(tzbsp_lmh_init(), 0);
  }

  // One call through the dispatcher: {result word 0, result word 1}. Five
  // arguments: the last two go through the argument page.
  std::vector<int64_t> Call(std::vector<uint64_t> a) {
    uint64_t block[8] = {};
    bool page = a.size() > 1 && (a[1] & 0xf) >= 5;
    for (size_t i = 0; i < a.size() && i < (page ? 5u : 8u); ++i) block[i] = a[i];
    if (page) {
      for (size_t i = 5; i < a.size(); ++i) {
        uint32_t v = static_cast<uint32_t>(a[i]);
        std::memcpy(ns_ + 0x2000 + 4 * (i - 5), &v, 4);
      }
      block[5] = kBuf + 0x2000;
    }
    tzbsp_smc_dispatch(block);
    return {static_cast<int64_t>(block[1]), static_cast<int64_t>(block[2])};
  }

  uint8_t* ns_ = nullptr;
  soc::LmhModel model_;
};

TEST_F(LmhTest, StartUpBindsTableSetAndAppliesProfileZero) {
  Start();
  EXPECT_EQ(g_lmh.chip, 72u);
  EXPECT_EQ(g_lmh.table_set, 2u);  // MIDR variant/revision 0 is at most 0x11
  // The L3 manager is left alone after set 2 or 3: a search finds nothing.
  EXPECT_EQ(tzbsp_lmh_find_node(LMH_TAG_L3), nullptr);
  EXPECT_EQ(model_.At(0x06510000 + 0x008), 0u);
  // Every other node enabled with profile 0: limit A 950 (below every vote).
  for (uint64_t base : {kApc, kCpu00, kL20}) {
    EXPECT_EQ(model_.At(base + 0x008) & 1, 1u);
    EXPECT_EQ(model_.At(base + 0x018), 950u);
  }
  EXPECT_EQ(model_.At(kApc + 0x038), 1400u);
  EXPECT_EQ(model_.At(kCpu00 + 0x038), 800u);
  EXPECT_EQ(model_.At(kApc + 0x0b0), 0x87653194u);
  EXPECT_EQ(model_.At(kApc + 0x0b4), 0x00001cbau);
  EXPECT_EQ(model_.At(kCpu00 + 0x300), 0x3c5u);
  EXPECT_EQ(model_.At(kCpu00 + 0x310), 0x48u);
  EXPECT_EQ(model_.At(kCpu00 + 0x320), 0x189u);
  // The M4M record and its re-arm.
  EXPECT_EQ(model_.At(0x09940810), 0x00081021u);
  EXPECT_EQ(model_.At(0x09940820), 0x08a00468u);
  EXPECT_EQ(model_.At(0x09940000 + 0x050), 400u);
  EXPECT_EQ(model_.At(0x09940000 + 0x058), 3u);
  EXPECT_EQ(soc::PeekRegister(0x099a2048), 0x27e7u);
  EXPECT_EQ(soc::PeekRegister(0x06400174), 0x0c010c07u);
  EXPECT_EQ(sysreg_read(SYSREG_IMP_S3_6_C11_C1_0), 0x8032c80fu);
  // A CPU's warm start writes the word again and re-arms the M4M node.
  sysreg_write(SYSREG_IMP_S3_6_C11_C1_0, 0);
  model_.Set(0x09940000 + 0x050, 0);
  EXPECT_EQ(tzbsp_platform_warm_init(), 0);
  EXPECT_EQ(sysreg_read(SYSREG_IMP_S3_6_C11_C1_0), 0x8032c80fu);
  EXPECT_EQ(model_.At(0x09940000 + 0x050), 400u);
}

TEST_F(LmhTest, TableSetsByChipAndVersion) {
  struct Case {
    uint32_t chip_version;
    uint64_t midr;
    uint32_t set;
    uint32_t limit_a;
  } cases[] = {
      {0x00040201, 0, 1, 1000},          // chip 56, version 0x00020001
      {0x00040300, 0, 2, 950},           // chip 56, exactly 0x00030000
      {0x30000100, 0x00200000, 3, 950},  // chip 72, variant 2
  };
  for (const Case& c : cases) {
    tzbsp_lmh_reset();
    sysreg_write(SYSREG_MIDR_EL1, c.midr);
    Start(c.chip_version);
    EXPECT_EQ(g_lmh.table_set, c.set) << std::hex << c.chip_version;
    EXPECT_EQ(model_.At(kCpu00 + 0x018), c.limit_a);
    EXPECT_EQ(tzbsp_lmh_find_node(LMH_TAG_L3) == nullptr, c.set != 1);
  }
  // Profile 1 takes slot 1: 1020 in set 3.
  EXPECT_EQ(Call({0x02001301, 0x1, 1})[0], 0);
  EXPECT_EQ(model_.At(kCpu00 + 0x018), 1020u);
  EXPECT_EQ(model_.At(kApc + 0x038), 1700u);
}

TEST_F(LmhTest, SmcAnswers) {
  Start();
  size_t writes = soc::BusLog().size();
  uint32_t before = model_.At(kCpu00 + 0x018);
  EXPECT_EQ(Call({0x02001301, 0x1, 2})[0], -16);
  // Nothing written to the hardware for an unknown profile.
  for (size_t i = writes; i < soc::BusLog().size(); ++i) EXPECT_FALSE(soc::BusLog()[i].write);
  EXPECT_EQ(model_.At(kCpu00 + 0x018), before);
  EXPECT_EQ(Call({0x02001301, 0x1, 1})[0], 0);
  EXPECT_EQ(g_lmh.profile, 1u);

  // Profile list: from index 1 one id, from 2 none, always 2.
  std::memset(ns_, 0xee, 16);
  EXPECT_EQ(Call({0x02001302, 0x23, kBuf, 40, 1}), (std::vector<int64_t>{2, 0}));
  EXPECT_EQ(Word(ns_, 0), 1u);
  EXPECT_EQ(Word(ns_, 1), 0xeeeeeeeeu);
  std::memset(ns_, 0xee, 16);
  EXPECT_EQ(Call({0x02001302, 0x23, kBuf, 40, 2}), (std::vector<int64_t>{2, 0}));
  EXPECT_EQ(Word(ns_, 0), 0xeeeeeeeeu);
  EXPECT_EQ(Call({0x02001302, 0x23, kBuf, 39, 0})[0], -16);
  EXPECT_EQ(Call({0x02001306, 0x22, kBuf, 200})[0], -16);
  uint64_t r[3] = {};
  EXPECT_EQ(tzbsp_lmh_get_nodes_smc(0, 204, r), -16);
  EXPECT_EQ(tzbsp_lmh_get_nodes_smc(kBuf, 204, nullptr), 0);

  struct Stub {
    uint64_t id, params;
    int64_t rc;
  } stubs[] = {{0x02001303, 0x2, -3}, {0x02001304, 0x0, -3}, {0x02001305, 0x3, -3},
               {0x0200130c, 0x4, -4}, {0x0200130d, 0x2, -4}, {0x0200130e, 0x23, -4},
               {0x0200130f, 0x5, -4}};
  for (const Stub& s : stubs)
    EXPECT_EQ(Call({s.id, s.params, kBuf, 40, 0, 0, 0})[0], s.rc) << std::hex << s.id;
}

TEST_F(LmhTest, NodeListAndEventList) {
  Start();
  std::memset(ns_, 0xee, 204);
  EXPECT_EQ(Call({0x02001307, 0x22, kBuf, 204})[0], 0);
  EXPECT_EQ(Word(ns_, 0), 8u);  // the L3 manager dropped out
  EXPECT_EQ(Word(ns_, 1), kDlmt);
  EXPECT_EQ(Word(ns_, 2), LMH_TAG_APC1);
  EXPECT_EQ(Word(ns_, 1 + 5 * 4), kLlm);
  EXPECT_EQ(Word(ns_, 2 + 5 * 4), 0x63703131u);  // 'cp11' follows 'cp10' with 'l3--' gone
  EXPECT_EQ(Word(ns_, 1 + 5 * 8), 0u);

  // Nothing to report: only the count word changes.
  std::memset(ns_, 0xee, 204);
  EXPECT_EQ(Call({0x02001306, 0x22, kBuf, 204})[0], 0);
  EXPECT_EQ(Word(ns_, 0), 0u);
  EXPECT_EQ(Word(ns_, 1), 0xeeeeeeeeu);

  // Root flags cp00, cp01, l20- and m4m0; counts 2, 5, 2 (ties keep visiting
  // order), m4m0 with no events listed once through its parent's bit.
  model_.Set(kApc + 0x00c, 1u << 1 | 1u << 2 | 1u << 3 | 1u << 8);
  model_.Set(kCpu00 + 0x108, 2u << 6 | 2);
  model_.Set(0x06411000 + 0x108, 3u << 6 | 2);
  model_.Set(0x06411000 + 0x118, 2u << 6);
  model_.Set(kL20 + 0x108, 2u << 6);
  model_.Set(kL20 + 0x200, 8);  // pair entry 0 reads back bit 3: its tag value
  EXPECT_EQ(Call({0x02001306, 0x22, kBuf, 204})[0], 0);
  EXPECT_EQ(Word(ns_, 0), 4u);
  const uint32_t want[4][3] = {
      {0x63703031, 5, 0}, {0x63703030, 2, 0}, {0x6c32302d, 2, 1}, {LMH_TAG_M4M, 1, 0}};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Word(ns_, 1 + 5 * r), kLlm);
    EXPECT_EQ(Word(ns_, 2 + 5 * r), want[r][0]) << r;
    EXPECT_EQ(Word(ns_, 3 + 5 * r), want[r][1]) << r;
    EXPECT_EQ(Word(ns_, 4 + 5 * r), 63u);
    EXPECT_EQ(Word(ns_, 5 + 5 * r), want[r][2]) << r;
  }
  // The event counters were cleared after collection.
  EXPECT_EQ(model_.At(kCpu00 + 0x108), 0u);
}

TEST_F(LmhTest, SubscriptionsAndDebugRead) {
  Start();
  EXPECT_TRUE(tzbsp_lmh_debug_allowed());
  auto set = [&](std::vector<uint32_t> words, uint32_t node, uint32_t id) {
    std::memcpy(ns_ + 0x1000, words.data(), 4 * words.size());
    return Call({0x02001308, 0x15, kBuf + 0x1000, 4 * words.size(), kLlm, node, id})[0];
  };
  // 0x501 expects one word: {1} subscribes, twice still one subscription.
  EXPECT_EQ(set({1}, 0x63703030, 0x501), 0);
  EXPECT_EQ(set({1}, 0x63703030, 0x501), 0);
  EXPECT_EQ(Call({0x02001309, 0x0}), (std::vector<int64_t>{3, 0}));
  // 0x202 with an argument word (clear counter A after the read).
  model_.Set(kL20 + 0x020, 11);
  model_.Set(kL20 + 0x024, 22);
  EXPECT_EQ(set({1, 1}, 0x6c32302d, 0x202), 0);
  EXPECT_EQ(Call({0x02001309, 0x0})[0], 6);
  // A wrong word count, a disabled entry, an unknown node: nothing.
  EXPECT_EQ(set({1, 1}, 0x63703030, 0x501), 0);
  EXPECT_EQ(set({1}, 0x63703030, 0x100), 0);
  EXPECT_EQ(set({1}, 0x12345678, 0x501), 0);
  EXPECT_EQ(Call({0x02001309, 0x0})[0], 6);

  // Room for four records: the first node's three, then the node during
  // which the room ran out is still begun and reading stops.
  std::memset(ns_, 0xee, 0x400);
  EXPECT_EQ(Call({0x0200130a, 0x22, kBuf, 4 * 40})[0], 0);
  EXPECT_EQ(Word(ns_, 0), kLlm);
  EXPECT_EQ(Word(ns_, 1), 0x63703030u);
  EXPECT_EQ(Word(ns_, 2), 0x501u);
  EXPECT_EQ(Word(ns_, 5), 1u);       // record 0: the stored words
  EXPECT_EQ(Word(ns_, 10 + 5), 1u);  // record 1: R - 2
  EXPECT_EQ(Word(ns_, 20 + 5), 1u);  // record 2: the enable bit
  EXPECT_EQ(Word(ns_, 30 + 1), 0x6c32302du);
  EXPECT_EQ(Word(ns_, 40), 0xeeeeeeeeu);
  // Full read: counters A and B, then A cleared (the first read cleared it
  // too, its record not copied).
  EXPECT_EQ(model_.At(kL20 + 0x020), 0u);
  model_.Set(kL20 + 0x020, 11);
  EXPECT_EQ(Call({0x0200130a, 0x22, kBuf, 6 * 40})[0], 0);
  EXPECT_EQ(Word(ns_, 50 + 5), 11u);
  EXPECT_EQ(Word(ns_, 50 + 6), 22u);
  EXPECT_EQ(model_.At(kL20 + 0x020), 0u);
  EXPECT_EQ(model_.At(kL20 + 0x024), 22u);

  // Removing lowers the totals by the record count once.
  EXPECT_EQ(set({0}, 0x63703030, 0x501), 0);
  EXPECT_EQ(set({0}, 0x63703030, 0x501), 0);
  EXPECT_EQ(Call({0x02001309, 0x0})[0], 3);

  // 0x200 with two words instead of three does nothing; with three it sets
  // the A half.
  uint32_t mode = model_.At(kCpu00 + 0x01c);
  EXPECT_EQ(set({0, 1}, 0x63703030, 0x200), 0);
  EXPECT_EQ(model_.At(kCpu00 + 0x01c), mode);
  EXPECT_EQ(set({0, 1, 5}, 0x63703030, 0x200), 0);
  EXPECT_EQ(model_.At(kCpu00 + 0x01c) & 0x7f, 1u | 5u << 2);

  // Ids of enabled readers from number 2 on; seven readers in all.
  std::memset(ns_, 0, 40);
  EXPECT_EQ(Call({0x0200130b, 0x24, kBuf, 40, 0, 2}), (std::vector<int64_t>{6, 0}));
  EXPECT_EQ(Word(ns_, 0), 0x104u);
  EXPECT_EQ(Word(ns_, 4), 0x501u);
  EXPECT_EQ(Word(ns_, 5), 0u);
}

// The 0x401 reader reports the entry triple that the subscription's word
// names, and only one the node has: a number at or past the node's triple
// count (three here) reads no register, so a word from the normal world
// cannot reach registers beyond the node's block (0x10000 triples on would
// be the L3 node's first triple) and reports zeros.
TEST_F(LmhTest, EntryTripleReaderStaysInsideTheNode) {
  Start();
  constexpr uint64_t kL3 = 0x06510000;
  for (uint64_t at : {kCpu00 + 0x320, kCpu00 + 0x330, kL3 + 0x300}) {
    model_.Set(at, 0x7fff0000);
    model_.Set(at + 4, 0x12341234);
    model_.Set(at + 8, 0x43214321);
  }
  const uint32_t inside = 2, cases[] = {inside, 3, 0x10000};
  for (uint32_t triple : cases) {
    const uint32_t on[2] = {1, triple}, off[2] = {0, triple};
    std::memcpy(ns_ + 0x1000, on, sizeof(on));
    ASSERT_EQ(Call({0x02001308, 0x15, kBuf + 0x1000, 8, kLlm, 0x63703030, 0x401})[0], 0);
    std::memset(ns_, 0xee, 3 * 40);
    ASSERT_EQ(Call({0x0200130a, 0x22, kBuf, 3 * 40})[0], 0);
    ASSERT_EQ(Word(ns_, 2), 0x401u);
    const uint32_t expect[5] = {0x7fff, 0x1234, 0x1234, 0x4321, 0x4321};
    for (uint32_t f = 0; f < 5; ++f) {
      EXPECT_EQ(Word(ns_, 20 + 5 + f), triple == inside ? expect[f] : 0u) << triple << " " << f;
    }
    std::memcpy(ns_ + 0x1000, off, sizeof(off));
    ASSERT_EQ(Call({0x02001308, 0x15, kBuf + 0x1000, 8, kLlm, 0x63703030, 0x401})[0], 0);
  }
}

TEST_F(LmhTest, DebugRefusedWhenFused) {
  soc::PokeRegister(LMH_FUSE_REG, 1);
  Start();
  EXPECT_EQ(Call({0x02001309, 0x0})[0], -4);
  uint64_t r[3] = {};
  EXPECT_EQ(tzbsp_lmh_debug_read_smc(0, 40, r), -4);  // before the buffer check
  EXPECT_EQ(r[0], static_cast<uint64_t>(-4));
  EXPECT_EQ(Call({0x02001308, 0x15, kBuf, 4, kLlm, 0x63703030, 0x501})[0], -4);
}

TEST_F(LmhTest, PairTablesAndBankTables) {
  Start();
  lmh_node* apc = tzbsp_lmh_find_node(LMH_TAG_APC1);
  lmh_node* l2 = tzbsp_lmh_find_node(0x6c32302d);
  ASSERT_NE(apc, nullptr);
  // A table of pairs/2 entries goes into the bank named by 0x200 bit 0.
  model_.Set(kL20 + 0x200, 1);
  tzbsp_lmh_program_pairs(g_lmh.ctrl, l2, 0);
  for (uint32_t e : {1u, 3u, 5u, 7u})
    EXPECT_EQ(model_.At(kL20 + 0x204 + 8 * e), 0x10u * (e / 2 + 1));
  // Any other length takes the search path: the CPU nodes' six entries fill
  // the even bank from its first free entry, then the odd one.
  lmh_node* cpu = tzbsp_lmh_find_node(0x63703030);
  for (uint32_t e = 0; e < 8; ++e) model_.Set(kCpu00 + 0x200 + 8 * e, e == 0 ? 1 : 0);
  g_lmh.ctrl->active = 0;
  tzbsp_lmh_program_pairs(g_lmh.ctrl, cpu, 0);
  EXPECT_EQ(model_.At(kCpu00 + 0x214), 0x10u);       // entry 2
  EXPECT_EQ(model_.At(kCpu00 + 0x234), 0x30u);       // entry 6
  EXPECT_EQ(model_.At(kCpu00 + 0x20c), 0x40u);       // entry 1
  EXPECT_EQ(model_.At(kCpu00 + 0x210), 0x100u | 1);  // inactive form
  g_lmh.ctrl->active = 1;

  // Bank table: written to the inactive bank, which becomes active.
  std::vector<uint32_t> before = model_.Writes(kApc + 0x064);
  EXPECT_EQ(before.back() & 1, 1u);  // profile 0 left bank 1 active
  tzbsp_lmh_bank_table(g_lmh.ctrl, 1);
  EXPECT_EQ(model_.At(kApc + 0x068), 0x51u);
  EXPECT_EQ(model_.At(kApc + 0x400), 110u);
  EXPECT_EQ(model_.Writes(kApc + 0x064).back(), 0u | 6);
  // Not written when banklen differs from the slot's table length.
  apc->caps = (apc->caps & ~0x1fu) | 7;
  size_t n = model_.Writes(kApc + 0x064).size();
  tzbsp_lmh_bank_table(g_lmh.ctrl, 0);
  EXPECT_EQ(model_.Writes(kApc + 0x064).size(), n);
}

TEST_F(LmhTest, RequestWaitsForBitsToClear) {
  Start();
  lmh_node* cpu = tzbsp_lmh_find_node(0x63703030);
  model_.SetRequestDelay(3);
  hwio_write32(kCpu00 + 0x008, model_.At(kCpu00 + 0x008) | 2);  // a request in flight
  uint32_t pending = model_.requests();
  tzbsp_lmh_request(g_lmh.ctrl, cpu, 2);
  std::vector<uint32_t> w = model_.Writes(kCpu00 + 0x008);
  // Exactly one new request, written after the first one was taken.
  EXPECT_EQ(model_.requests(), pending + 1);
  EXPECT_EQ(w.back() & 6, 2u);
  EXPECT_EQ(model_.At(kCpu00 + 0x008) & 6, 0u);
}

TEST_F(LmhTest, HeldNodeGetsTheRequestOverItsFirstControlWord) {
  Start();
  lmh_node* cpu = tzbsp_lmh_find_node(0x63703030);
  // Held (status 2 bit 1) with request bit 2 up: the bits are dropped, the
  // node settles, and the new request goes over the control word read first.
  model_.Set(kCpu00 + 0x02c, 2);
  model_.Set(kCpu00 + 0x008, 1 | 4);
  size_t before = model_.Writes(kCpu00 + 0x008).size();
  tzbsp_lmh_request(g_lmh.ctrl, cpu, 2);
  std::vector<uint32_t> w = model_.Writes(kCpu00 + 0x008);
  ASSERT_EQ(w.size(), before + 2);
  EXPECT_EQ(w[before], 1u);
  EXPECT_EQ(w[before + 1], 1u | 4 | 2);
}

TEST_F(LmhTest, VotesLowerTheLimitOnly) {
  Start();
  uint32_t old_value = 0, minimum = 0;
  ASSERT_TRUE(tzbsp_lmh_vote(g_lmh.ctrl, 0x63703030, 0, 900, &old_value, &minimum));
  EXPECT_EQ(old_value, 1200u);
  EXPECT_EQ(minimum, 900u);
  EXPECT_EQ(model_.At(kCpu00 + 0x018), 900u);
  ASSERT_TRUE(tzbsp_lmh_vote(g_lmh.ctrl, 0x63703030, 0, 5000, &old_value, &minimum));
  EXPECT_EQ(model_.At(kCpu00 + 0x018), 950u);
  EXPECT_FALSE(tzbsp_lmh_vote(g_lmh.ctrl, 0x63703030, 2, 1, &old_value, &minimum));
  EXPECT_FALSE(tzbsp_lmh_vote(g_lmh.ctrl, LMH_TAG_L3, 0, 1, &old_value, &minimum));
}

TEST_F(LmhTest, FatalStops) {
  // An unknown chip, a chip-56 version below the supported ones, a
  // controller with a wrong magic.
  EXPECT_EXIT(Start(0x00000100), ExitedWithCode(soc::kHaltExitStatus), "halt 47");
  EXPECT_EXIT(Start(0x00040100), ExitedWithCode(soc::kHaltExitStatus), "halt 47");
  Start();
  g_lmh.ctrl->magic = 0;
  EXPECT_EXIT(tzbsp_lmh_readback(g_lmh.ctrl), ExitedWithCode(soc::kHaltExitStatus), "halt 47");
  EXPECT_EXIT(tzbsp_lmh_enable_all(nullptr), ExitedWithCode(soc::kHaltExitStatus), "halt 47");
}

}  // namespace
