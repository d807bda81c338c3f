#include "secure/kernel/smc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"

extern "C" bool g_tzbsp_interim_env_busy;

namespace {

constexpr uint64_t kNsBuffer = 0x80000000;  // normal-world DDR in the host model
constexpr uint64_t kSecure = 0x06680000;    // on-chip secure RAM

class SmcTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNsBuffer, 0x10000));
    g_tzbsp_interim_env_busy = false;
  }

  // Runs one request through the dispatcher as the loop does.
  std::vector<int64_t> Dispatch(std::vector<uint64_t> regs, uint32_t* answer = nullptr) {
    uint64_t block[8] = {};
    for (size_t i = 0; i < regs.size() && i < 8; ++i) block[i] = regs[i];
    uint32_t a = tzbsp_smc_dispatch(block);
    if (answer) *answer = a;
    return std::vector<int64_t>(block, block + 8);
  }

  uint8_t* ns_ = nullptr;
};

// A test that maps a normal-world buffer of another size at an address an
// earlier test of the same process mapped gets the memory the kernel reaches
// there, after the host reset.
TEST_F(SmcTest, BufferMappedAgainWithAnotherSizeIsWhatTheKernelReaches) {
  soc::MapArena(kNsBuffer + 0x20000, 0x2000);
  ASSERT_EQ(tzbsp_host_kernel_reset(ddr_regions_), 0);
  auto* again = static_cast<uint8_t*>(soc::MapArena(kNsBuffer + 0x20000, 0x8000));
  phys_write32(kNsBuffer + 0x20000, 0x5a5a5a5a);
  uint32_t seen;
  std::memcpy(&seen, again, 4);
  EXPECT_EQ(seen, 0x5a5a5a5au);
  EXPECT_EQ(phys_ptr(kNsBuffer + 0x20000 + 0x7000, 0x1000), again + 0x7000);
}

TEST_F(SmcTest, TableCountsPerOwner) {
  EXPECT_EQ(g_tzbsp_smc_table_size, 112u);
  struct {
    uint32_t owner;
    uint32_t count;
  } cases[] = {{0x02, 81}, {0x32, 24}, {0x30, 5}, {0x33, 1}, {0x34, 1}, {0x04, 0}};
  for (const auto& c : cases) EXPECT_EQ(tzbsp_smc_count_owner(c.owner), c.count) << c.owner;
}

TEST_F(SmcTest, TableRowsInOrder) {
  struct {
    uint32_t index, reserved, id, param_spec, flags;
  } rows[] = {
      {0, 0, 0x02000c18, 0x84, 0x100},   {2, 0, 0x02000c16, 0x1117, 0x101},
      {7, 0, 0x30000001, 0x885, 0x13},   {32, 0, 0x02000d07, 0x0, 0x0},
      {37, 0, 0x02000201, 0x82, 0x10a},  {50, 0, 0x02000806, 0x884, 0x8},
      {59, 0, 0x02000606, 0x22, 0x0},    {60, 0, 0x02000c05, 0x2, 0x1},
      {64, 0, 0x02000c17, 0x225, 0x101}, {91, 0, 0x3300fa01, 0x224, 0x1},
      {92, 0x64, 0x3400fa04, 0x4, 0x1},  {98, 0, 0x02000708, 0x8006, 0xb},
      {111, 0, 0x02001201, 0x215, 0x0},
  };
  for (const auto& r : rows) {
    const tzbsp_smc_entry& e = g_tzbsp_smc_table[r.index];
    EXPECT_EQ(e.reserved, r.reserved) << r.index;
    EXPECT_EQ(e.id, r.id) << r.index;
    EXPECT_EQ(e.param_spec, r.param_spec) << r.index;
    EXPECT_EQ(e.flags, r.flags) << r.index;
  }
}

TEST_F(SmcTest, LookupMasks) {
  struct {
    uint32_t id;
    uint32_t found;  // 0: none
  } cases[] = {
      {0x02000601, 0x02000601}, {0xc2000601, 0x02000601}, {0x42000601, 0x02000601},
      {0x30001201, 0x30000001}, {0xb000ff05, 0x30000005}, {0x32000101, 0x32000101},
      {0x32001101, 0},          {0x02000999, 0},          {0x02010601, 0x02000601},
  };
  for (const auto& c : cases) {
    const tzbsp_smc_entry* e = tzbsp_smc_lookup(c.id);
    if (c.found == 0) {
      EXPECT_EQ(e, nullptr) << std::hex << c.id;
    } else {
      ASSERT_NE(e, nullptr) << std::hex << c.id;
      EXPECT_EQ(e->id, c.found) << std::hex << c.id;
    }
  }
}

TEST_F(SmcTest, DispatcherStatuses) {
  uint64_t secure_buf = kSecure + 0x100;
  struct Case {
    const char* what;
    std::vector<uint64_t> regs;
    std::vector<int64_t> expect;  // leading words of the block after dispatch
  } cases[] = {
      {"call count", {0x8200ff00}, {81, 0, 0, 0}},
      {"call uid", {0x8200ff01}, {1, 2, 3, 4}},
      {"revision", {0x8200ff03}, {1, 0, 0, 0}},
      {"other query", {0x8200ff02}, {-1, 0, 0, 0}},
      {"query of owner 0x30 goes to lookup", {0xb000ff00}, {-1, 0}},
      {"unknown id", {0x02000999, 0x0}, {-1, 0, 0, 0}},
      {"fast call with bits 23-16", {0x82010302, 0x22}, {-4, 0}},
      {"owner 0x32 with 0xff passes the check", {0xb2ff0201, 0x83, 10, kNsBuffer, 16}, {0}},
      {"wrong count", {0x02000302, 0x1, kNsBuffer, 16}, {-5, 0, 0, 0}},
      {"wrong parameter layout", {0x02000302, 0x12, kNsBuffer, 16}, {-10, 0, 0, 0}},
      {"secure buffer", {0x02000302, 0x22, secure_buf, 16}, {-8, 0, 0, 0}},
      {"handler error", {0x02000302, 0x22, kNsBuffer, 16}, {-2, -4, 0, 0}},
      {"handler error, own result", {0x0200030e, 0x2, 7, 8}, {-2, 0, 0, 0}},
      {"success", {0x0200030f, 0x1, 5}, {0, 0, 0, 0}},
      {"available: table id", {0x02000601, 0x1, 0x0200030f}, {0, 1, 0, 0}},
      {"available: monitor id", {0x02000601, 0x1, 0x84000003}, {0, 1, 0, 0}},
      {"available: unknown", {0x02000601, 0x1, 0x84000010}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> got = Dispatch(c.regs);
    for (size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_EQ(got[i], c.expect[i]) << c.what << " word " << i;
    }
  }
  EXPECT_EQ(tzbsp_get_cur_smc_id(), 0u);
}

TEST_F(SmcTest, ErrorsAreLoggedAsEvents) {
  Dispatch({0x02000302, 0x22, kNsBuffer, 16});
  Dispatch({0x02000999, 0x0});
  Dispatch({0x8200ff07});
  std::string log = soc::LogText();
  EXPECT_NE(log.find("(7000208 2000302)\r\n(7000209 fffffffffffffffc fffffffffffffffc 0 0)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(700020e 2000999)\r\n(700020f ffffffffffffffff)\r\n"), std::string::npos);
  EXPECT_NE(log.find("(700020a 8200ff07)\r\n(700020b ffffffffffffffff)\r\n"), std::string::npos);
}

// A request that finds the heap too full for the result buffer answers -9
// with cleared result words: the caller's x7 is no monitor-call request.
TEST_F(SmcTest, ResultBufferOutOfHeap) {
  tzbsp_smc_results_forget();
  std::vector<void*> held;
  for (size_t size = 1 << 20; size >= 8; size /= 2) {
    while (void* p = tzbsp_malloc(size)) held.push_back(p);
  }
  const size_t before = soc::LogText().size();
  std::vector<int64_t> got = Dispatch({0x0200030f, 0x1, 5, 6, 7, 8, 9, 1});
  EXPECT_EQ(got, (std::vector<int64_t>{-9, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(soc::LogText().substr(before),
            "(7000127 38 200030f 0)\r\n(700020e 200030f)\r\n(700020f fffffffffffffff7)\r\n")
      << "the heap's report names the request";
  for (void* p : held) tzbsp_free(p);
  EXPECT_EQ(Dispatch({0x0200030f, 0x1, 5})[0], 0) << "the next request gets its buffer";
}

TEST_F(SmcTest, ArgumentCheck) {
  uint64_t args[32] = {};
  args[2] = kNsBuffer;
  args[3] = 64;
  args[4] = kNsBuffer;
  struct {
    uint32_t param_spec;
    bool skip;
    int32_t expect;
  } cases[] = {
      {0x0, false, 0},   {0x22, false, 0}, {0x12, false, 0},  {0x11, false, -7},
      {0x52, false, -7}, {0x52, true, 0},  {0x3f2, false, 0}, {0xf, false, TZBSP_SMC_ERR_NO_BLOCK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_smc_check_args(c.param_spec, args, c.skip, false), c.expect)
        << std::hex << c.param_spec;
  }
  args[2] = kSecure;
  EXPECT_EQ(tzbsp_smc_check_args(0x22, args, false, false), -8);
  EXPECT_EQ(tzbsp_smc_check_args(0x22, args, true, false), 0);
  args[2] = kNsBuffer;
  EXPECT_EQ(tzbsp_smc_check_args(0x22, args, false, true), -8) << "no VM 4 memory yet";
  uint32_t no_results = 7;
  EXPECT_EQ(tzbsp_smc_call(nullptr, &no_results), TZBSP_SMC_ERR_NO_BLOCK);
}

// A table of test handlers in place of the kernel's, to reach the paths no
// production handler of this image exercises yet.
std::vector<uint64_t> g_seen;
int RecordFive(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t* r) {
  g_seen = {a0, a1, a2, a3, a4};
  r[0] = 0x11;
  r[1] = 0x22;
  return 0;
}
int FailOwn(uint64_t a0, uint64_t* r) {
  (void)a0;
  r[0] = 0x55;
  return -16;
}
int Quiet(uint64_t* r) {
  (void)r;
  return 0;
}

const tzbsp_smc_entry kTestTable[] = {
    {0, 0x02007701, 0x885, 0x0, TZBSP_SMC_HANDLER(RecordFive)},
    {0, 0x02007702, 0x1, 0x11, TZBSP_SMC_HANDLER(FailOwn)},
    {0, 0x02007703, 0x1, 0x1, TZBSP_SMC_HANDLER(FailOwn)},
    {0, 0x02007704, 0x0, 0x4, TZBSP_SMC_HANDLER(Quiet)},
    {0, 0x02007705, 0x1, 0x0, nullptr},
};

class SmcTestTable : public SmcTest {
 protected:
  void SetUp() override {
    SmcTest::SetUp();
    for (int i = 0; i < 3; ++i) saved_[i] = g_tzbsp_smc_tables[i];
    g_tzbsp_smc_tables[0] = {kTestTable, kTestTable + 5};
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) g_tzbsp_smc_tables[i] = saved_[i];
  }
  tzbsp_smc_table_range saved_[3];
};

TEST_F(SmcTestTable, RowWithoutHandlerAnswersMinus3) {
  std::vector<int64_t> got = Dispatch({0x02007705, 0x1, 1});
  EXPECT_EQ(got[0], -3);
  EXPECT_EQ(got[1], 0);
}

TEST_F(SmcTestTable, ExtraArgumentsAndWidths) {
  uint32_t words32[2] = {0x80000300, 0x10};
  memcpy(ns_, words32, sizeof(words32));
  // 32-bit id: argument registers lose their upper halves, the array holds
  // two 4-byte words.
  std::vector<int64_t> got =
      Dispatch({0x02007701, 0x885, 0xffffffff00000007, kNsBuffer + 0x100, 0x10, kNsBuffer});
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 0) << "flags 0: the return code replaces result word 0";
  EXPECT_EQ(got[2], 0x22);
  EXPECT_EQ(g_seen, (std::vector<uint64_t>{7, kNsBuffer + 0x100, 0x10, 0x80000300, 0x10}));

  // 64-bit id: registers unchanged, 8-byte array words.
  uint64_t words64[2] = {kNsBuffer + 0x400, 0x20};
  memcpy(ns_ + 0x200, words64, sizeof(words64));
  got =
      Dispatch({0x42007701, 0x885, 0xffffffff00000007, kNsBuffer + 0x100, 0x10, kNsBuffer + 0x200});
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(g_seen[0], 0xffffffff00000007u);
  EXPECT_EQ(g_seen[3], kNsBuffer + 0x400);
  EXPECT_EQ(g_seen[4], 0x20u);

  // The array itself in secure memory.
  got = Dispatch({0x02007701, 0x885, 7, kNsBuffer, 0x10, kSecure});
  EXPECT_EQ(got[0], -6);
  // A buffer named in the array is checked like the others.
  words32[0] = kSecure;
  memcpy(ns_, words32, sizeof(words32));
  got = Dispatch({0x02007701, 0x885, 7, kNsBuffer + 0x100, 0x10, kNsBuffer});
  EXPECT_EQ(got[0], -8);
}

TEST_F(SmcTestTable, ResultFlags) {
  // Flags 0x11: the handler's word 0 is replaced by a negative return code.
  EXPECT_EQ(Dispatch({0x02007702, 0x1, 0})[1], -16);
  // Flags 0x1: the handler keeps its own word 0.
  std::vector<int64_t> got = Dispatch({0x02007703, 0x1, 0});
  EXPECT_EQ(got[0], -2);
  EXPECT_EQ(got[1], 0x55);
  // Flags 0x4: success returns without results.
  uint32_t answer = 0;
  got = Dispatch({0x02007704, 0x0, 9, 9, 9}, &answer);
  EXPECT_EQ(answer, TZBSP_SMC_WITHOUT_RESULTS);
  EXPECT_EQ(got[0], 0x02007704) << "block word 0 stays as it was";
}

TEST_F(SmcTestTable, BusyEnvironment) {
  g_tzbsp_interim_env_busy = true;
  std::vector<int64_t> got = Dispatch({0x02007703, 0x1, 0, 5, 5, 5, 5, 5});
  EXPECT_EQ(got[0], -12);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(got[i], 0) << i;
}

}  // namespace
