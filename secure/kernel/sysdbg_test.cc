#include "secure/kernel/sysdbg.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/soc/soc.h"
#include "secure/drivers/sysdbg_trace.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"

namespace {

constexpr uint64_t kNs = 0x80000000;  // normal-world DDR arena
constexpr uint64_t kRoot = kNs + 0x1000;
constexpr uint64_t kSub = kNs + 0x2000;
constexpr uint64_t kHeaders = kNs + 0x10000;  // one 0x100-byte header per entry
constexpr uint64_t kData = kNs + 0x40000;     // data areas, 0x40000 apart

// The last value written to the register at pa (0 when none was).
uint32_t LastWrite(uint64_t pa) {
  uint32_t v = 0;
  for (const soc::BusAccess& a : soc::BusLog()) {
    if (a.write && a.pa == pa) v = a.value;
  }
  return v;
}

struct Entry {
  uint32_t id;
  uint32_t type;
  uint64_t address;
};

class SysdbgTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    soc::MapArena(kNs, 0x400000);
    area_ = tzbsp_sysdbg_area();
  }

  void PutTable(uint64_t at, const std::vector<Entry>& entries) {
    auto* t = static_cast<uint8_t*>(phys_ptr(at, 8 + 48 * entries.size()));
    uint32_t head[2] = {1, static_cast<uint32_t>(entries.size())};
    std::memcpy(t, head, 8);
    for (size_t i = 0; i < entries.size(); ++i) {
      uint8_t* e = t + 8 + 48 * i;
      std::memset(e, 0, 48);
      std::memcpy(e, &entries[i].id, 4);
      std::memcpy(e + 36, &entries[i].type, 4);
      std::memcpy(e + 40, &entries[i].address, 8);
    }
  }

  // A root with one sub-table of data entries; header i gets data area i.
  void Register(const std::vector<Entry>& data) {
    PutTable(kRoot, {{0, 1, kSub}});
    PutTable(kSub, data);
    phys_write64(area_ + 0x10, kRoot);
  }
  static uint64_t Header(int i) { return kHeaders + 0x100 * i; }
  static uint64_t Data(int i) { return kData + 0x40000 * i; }
  void PointHeader(int i, uint64_t data) { phys_write64(Header(i) + 0x28, data); }
  std::string Name(uint64_t hdr) {
    return std::string(static_cast<const char*>(phys_ptr(hdr + 8, 32)));
  }

  uint64_t area_ = 0;
};

TEST_F(SysdbgTest, ParseAndLookUp) {
  // No table registered: the parse answers false and finds nothing.
  phys_write64(area_ + 0x10, TZBSP_SYSDBG_NO_TABLE);
  EXPECT_FALSE(tzbsp_sysdbg_parse());
  EXPECT_EQ(tzbsp_sysdbg_find(0, 0), nullptr);

  Register({{0x001, 0, Header(0)},
            {0x001, 0, Header(1)},  // registered twice: the first stays
            {0x1e4, 0, Header(2)},  // only the low byte counts: slot 0xE4
            {0x102, 0, Header(3)},  // index above 1 in group 0x100: ignored
            {0x101, 0, Header(4)},
            {0x0a2, 0, Header(5)},
            {0x0e5, 0, Header(6)},
            {0x0f7, 0, Header(7)},
            {0x0c3, 1, Header(8)},  // not data: ignored
            {0x0c4, 0, 0}});        // no address: ignored
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  struct {
    uint32_t group, index;
    uint64_t want;
  } cases[] = {
      {0x00, 1, Header(0)}, {0x10, 1, Header(0)}, {0xe4, 0, Header(2)}, {0x100, 1, Header(4)},
      {0x100, 2, 0},        {0xa0, 2, Header(5)}, {0xe5, 0, 0},         {0xf0, 9, Header(7)},
      {0xc0, 3, 0},         {0xc0, 4, 0},         {0x120, 0, 0},        {0x00, 16, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reinterpret_cast<uint64_t>(tzbsp_sysdbg_find(c.group, c.index)), c.want)
        << std::hex << c.group << " " << c.index;
  }
  // A root without entries parses too.
  tzbsp_sysdbg_reset_state();
  PutTable(kRoot, {});
  EXPECT_TRUE(tzbsp_sysdbg_parse());
}

TEST_F(SysdbgTest, CpuContextRecordAndHeader) {
  Register({{0x000, 0, Header(0)}});
  for (uint32_t i = 0; i < TZBSP_SYSDBG_CAPTURE_ENTRIES; ++i) {
    g_tzbsp_sysdbg_capture[i] = 0x1111000000000000ull | (uint64_t{i} << 32) | i;
  }
  PointHeader(0, Data(0));
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  ASSERT_TRUE(tzbsp_sysdbg_cpu_context());
  EXPECT_EQ(phys_read32(Header(0)), 20u);
  EXPECT_EQ(phys_read32(Header(0) + 4), 0x42445953u);
  EXPECT_EQ(Name(Header(0)), "sysdbg");
  const uint32_t* map = tzbsp_sysdbg_regmap(tzbsp_sysdbg_map_index());
  EXPECT_EQ(phys_read64(Data(0) + 0x10), g_tzbsp_sysdbg_capture[map[228]]);
  EXPECT_EQ(phys_read64(Data(0) + 0x10 + 8 * 30), g_tzbsp_sysdbg_capture[map[228] + 30]);
  EXPECT_EQ(phys_read64(Data(0) + 0x350), g_tzbsp_sysdbg_capture[map[260]]);
  // Slot 214 selects the low half of entry 0x97, index + i for pair i.
  EXPECT_EQ(phys_read64(Data(0) + 0x560 + 16 * 3), (0x97u + 3) | 0u);
  // A filled header is not written again.
  phys_write64(Data(0) + 0x10, 0);
  ASSERT_TRUE(tzbsp_sysdbg_cpu_context());
  EXPECT_EQ(phys_read64(Data(0) + 0x10), 0u);
}

TEST_F(SysdbgTest, DataAddressZeroStopsTheSteps) {
  Register({{0x000, 0, Header(0)}});
  PointHeader(0, 0);
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  EXPECT_FALSE(tzbsp_sysdbg_cpu_context());
  EXPECT_EQ(phys_read32(Header(0) + 4), 0u);
}

TEST_F(SysdbgTest, MemoryDumpsAndRefusedDestinations) {
  // The on-chip sources of the three memory dumps.
  auto* e7 = static_cast<uint8_t*>(soc::MapArena(0x004b4000, 8192));
  auto* e6 = static_cast<uint8_t*>(soc::MapArena(0x004b3000, 0x1000));
  auto* ea = static_cast<uint8_t*>(soc::MapArena(0x00200000, 0x28000));
  std::memset(e7, 0x77, 8192);
  std::memset(e6, 0x66, 52);
  std::memset(ea, 0xaa, 0x28000);
  Register({{0x0e7, 0, Header(0)}, {0x0e6, 0, Header(1)}, {0x0ea, 0, Header(2)}});
  PointHeader(0, Data(0));
  PointHeader(1, Data(1) + 1);  // any alignment
  PointHeader(2, Data(2));
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  EXPECT_TRUE(tzbsp_sysdbg_imem_dumps());
  EXPECT_TRUE(tzbsp_sysdbg_ram_dump());
  auto* d0 = static_cast<uint8_t*>(phys_ptr(Data(0), 8193));
  EXPECT_EQ(d0[8191], 0x77);
  EXPECT_EQ(d0[8192], 0);
  auto* d1 = static_cast<uint8_t*>(phys_ptr(Data(1), 54));
  EXPECT_EQ(d1[52], 0x66);
  EXPECT_EQ(d1[53], 0);
  EXPECT_EQ(static_cast<uint8_t*>(phys_ptr(Data(2), 0x28000))[0x27fff], 0xaa);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Name(Header(i)), "sysdbg") << i;

  // Destinations the collector refuses, each treated as a missing slot.
  struct {
    const char* what;
    uint64_t header, data;
    bool watch;  // arenas back the data range: it must stay as it was
  } refused[] = {
      {"data in secure DDR", Header(0), tzbsp_layout::kSecureDdrBase, true},
      {"data running into secure DDR", Header(0), tzbsp_layout::kSecureDdrBase - 0x1000, true},
      {"data in on-chip memory", Header(0), tzbsp_layout::kOnChipBase + 0x1000, true},
      {"data below the normal-world DDR", Header(0), 0x10000, false},
      {"data wrapping", Header(0), 0xfffffffffffff000ull, false},
      {"header in on-chip memory", tzbsp_layout::kOnChipBase + 0x100, Data(0), false},
  };
  for (const auto& r : refused) {
    tzbsp_sysdbg_reset_state();
    Register({{0x0e7, 0, r.header}});
    std::memset(phys_ptr(r.header, 0x30), 0, 0x30);
    phys_write64(r.header + 0x28, r.data);
    soc::MapArena(tzbsp_layout::kSecureDdrBase - 0x1000, 0x1000);
    std::vector<uint8_t> before(0x2000, 0);
    void* watched = r.watch ? phys_ptr(r.data, 0x2000) : nullptr;
    if (watched != nullptr) std::memcpy(before.data(), watched, before.size());
    EXPECT_TRUE(tzbsp_sysdbg_imem_dumps()) << r.what;
    if (watched != nullptr) {
      EXPECT_EQ(std::memcmp(before.data(), watched, before.size()), 0) << r.what;
    }
    EXPECT_EQ(phys_read32(r.header + 4), 0u) << r.what;
  }
}

TEST_F(SysdbgTest, StartUpProgramsTheControllerAndRegisters) {
  g_tzbsp_interim_debug.debug_allowed = true;
  tzbsp_test_debug_policy_flag(1);  // crash dumps allowed
  ASSERT_TRUE(tzbsp_crash_dump_allowed());
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x30000100);
  soc::PokeRegister(0x00038078, 0xffffffff);
  soc::PokeRegister(0x0003808c, 0xffffffff);
  phys_write64(area_ + 0x10, 0x1234);
  tzbsp_sysdbg_init();
  EXPECT_EQ(phys_read64(area_ + 0x10), 0x42445953u);
  EXPECT_EQ(LastWrite(0x00361000), 0x77u);
  // The reset-debug block is no clock domain: the value stays as written.
  EXPECT_EQ(soc::PeekRegister(0x00361000), 0x77u);
  EXPECT_EQ(LastWrite(0x00361018), 192000000u);
  EXPECT_EQ(LastWrite(0x0036101c), 0xfu);
  EXPECT_EQ(LastWrite(0x00361004) & 4, 4u);
  EXPECT_EQ(LastWrite(0x00361008), 8u * 4096 / 125);
  EXPECT_EQ(LastWrite(0x00361014), 10u * 4096 / 125);
  EXPECT_EQ(LastWrite(0x00038078), 0x002fffffu);
  EXPECT_EQ(LastWrite(0x0003808c), 0x03ffffffu);
  EXPECT_EQ(g_tzbsp_sysdbg_trace.initialised, 1u);
  // The collector's entry and capture buffer went to monitor service 0x0C.
  EXPECT_EQ(g_tzbsp_mon.warm_values[0],
            static_cast<uint32_t>(reinterpret_cast<uint64_t>(&tzbsp_sysdbg_el3)));
  EXPECT_EQ(g_tzbsp_mon.warm_values[1],
            static_cast<uint32_t>(reinterpret_cast<uint64_t>(g_tzbsp_sysdbg_capture)));
}

TEST_F(SysdbgTest, WithoutCrashDumpsNothingIsProgrammed) {
  tzbsp_test_enforce_secboot();  // and nothing allows debug
  ASSERT_FALSE(tzbsp_crash_dump_allowed());
  phys_write64(area_ + 0x10, 0x1234);
  tzbsp_sysdbg_init();
  EXPECT_EQ(phys_read64(area_ + 0x10), 0x1234u);
  EXPECT_EQ(LastWrite(0x00361000), 0u);
}

// With stop mode 1 the collector's error path stops through the fatal path
// (otherwise it resets the chip, which the host cannot show).
TEST_F(SysdbgTest, WrongChipFamilyStopsTheStartUp) {
  g_tzbsp_interim_debug.debug_allowed = true;
  tzbsp_test_debug_policy_flag(1);
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x20000100);
  soc::PokeRegister(TZBSP_SYSDBG_STOP_MODE, 1);
  EXPECT_EXIT(tzbsp_sysdbg_init(), ::testing::ExitedWithCode(soc::kHaltExitStatus), "");
}

TEST_F(SysdbgTest, FinishMarkerAndTraceRing) {
  tzbsp_sysdbg_trace_init();
  for (uint32_t i = 0; i < 33; ++i) tzbsp_sysdbg_trace(6, i, 0, 0);
  EXPECT_EQ(g_tzbsp_sysdbg_trace.index, 1u);
  EXPECT_EQ(g_tzbsp_sysdbg_trace.entries[0].a, 32u);
  EXPECT_EQ(g_tzbsp_sysdbg_trace.entries[1].a, 1u);
  tzbsp_sysdbg_trace_init();  // a later call keeps the ring as it is
  EXPECT_EQ(g_tzbsp_sysdbg_trace.index, 1u);
  EXPECT_EQ(tzbsp_sysdbg_mark_dead(), area_);
  EXPECT_EQ(phys_read32(area_ + 0xb14), 0xdeadd00du);
}

TEST_F(SysdbgTest, ZeroMemory) {
  uint8_t buf[101];
  std::memset(buf, 0xee, sizeof(buf));
  EXPECT_EQ(tzbsp_zero_memory(buf, 100), 0);  // 64 + 32 vector, 4 bytes by byte
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[100], 0xee);
  std::memset(buf, 0xee, sizeof(buf));
  EXPECT_EQ(tzbsp_zero_memory(buf, 0), -1);
  EXPECT_EQ(tzbsp_zero_memory(nullptr, 16), -1);
  EXPECT_EQ(buf[0], 0xee);
  g_tzbsp_boot_complete = 1;  // byte fill only
  EXPECT_EQ(tzbsp_zero_memory(buf + 1, 37), 0);
  EXPECT_EQ(buf[0], 0xee);
  EXPECT_EQ(buf[37], 0);
  EXPECT_EQ(buf[38], 0xee);
  g_tzbsp_boot_complete = 0;
}

}  // namespace

namespace {

// A 4-way, 4-set cache with 64-byte lines.
constexpr uint64_t kSmallCache = (3u << 13) | (3u << 3) | 2u;

std::vector<soc::SysOp> OpsFrom(size_t start) {
  const std::vector<soc::SysOp>& log = soc::OpLog(soc::CurrentCpu());
  return std::vector<soc::SysOp>(log.begin() + static_cast<long>(start), log.end());
}

// Set/way operand: way in bits 31-30 for four ways, set from bit 6, level
// in bits 3-1.
uint64_t SetWay(uint32_t way, uint32_t set, uint32_t level) {
  return (uint64_t{way} << 30) | (uint64_t{set} << 6) | (level << 1);
}

}  // namespace

TEST_F(SysdbgTest, SetWayMaintenance) {
  soc::Reg(SYSREG_CCSIDR_EL1) = kSmallCache;
  // The host log keeps no full-system barrier (SYSOP_COUNT: not checked).
  struct Case {
    void (*run)();
    tzbsp_sysop op, barrier;
    uint32_t level, first_set;
  };
  const Case cases[] = {
      {[] { tzbsp_dcache_clean_inval_level(2); }, SYSOP_DC_CISW, SYSOP_COUNT, 2, 0},
      {tzbsp_l2_clean_top_sets, SYSOP_DC_CSW, SYSOP_DSB_NSH, 1, 2},
      {tzbsp_l2_inval_top_sets, SYSOP_DC_ISW, SYSOP_DSB_ISH, 1, 2},
  };
  for (const Case& c : cases) {
    size_t start = soc::OpLog(soc::CurrentCpu()).size();
    c.run();
    EXPECT_EQ(soc::Reg(SYSREG_CSSELR_EL1), uint64_t{c.level} << 1);
    std::vector<uint64_t> want;
    for (uint32_t way = 0; way < 4; ++way) {
      for (uint32_t set = c.first_set; set < 4; ++set) want.push_back(SetWay(way, set, c.level));
    }
    std::vector<uint64_t> got;
    std::vector<soc::SysOp> ops = OpsFrom(start);
    for (const soc::SysOp& o : ops) {
      if (o.op == c.op) got.push_back(o.arg);
    }
    EXPECT_EQ(got, want) << "level " << c.level;
    ASSERT_FALSE(ops.empty());
    if (c.barrier != SYSOP_COUNT) {
      EXPECT_EQ(ops.back().op, c.barrier);
    }
  }
}

TEST_F(SysdbgTest, CacheFlushStepCleansThreeLevels) {
  soc::Reg(SYSREG_CCSIDR_EL1) = 0;  // one set, one way
  size_t start = soc::OpLog(soc::CurrentCpu()).size();
  EXPECT_TRUE(tzbsp_sysdbg_cache_flush());
  std::vector<uint64_t> got;
  for (const soc::SysOp& o : OpsFrom(start)) {
    if (o.op == SYSOP_DC_CISW) got.push_back(o.arg);
  }
  EXPECT_EQ(got, (std::vector<uint64_t>{0, 2, 4}));
}

TEST_F(SysdbgTest, TraceMemoryControllerDumps) {
  // Slot 0x101 takes block 0x03027000, slot 0x100 block 0x03028000.
  Register({{0x101, 0, Header(0)}, {0x100, 0, Header(1)}});
  PointHeader(0, Data(0));
  PointHeader(1, Data(1));
  for (uint32_t i = 0; i < 1024; ++i) {
    hwio_write32(0x03027000 + 4 * i, 0x10000 + i);
    hwio_write32(0x03028000 + 4 * i, 0x20000 + i);
  }
  for (uint32_t i = 0; i < 1024; ++i) phys_write32(Data(0) + 4 * i, 0xeeeeeeee);
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  EXPECT_TRUE(tzbsp_sysdbg_trace_dumps());
  for (uint32_t i : {0u, 3u, 4u, 9u, 1023u}) {
    uint32_t skipped = (i == 4 || i == 9) ? 0xeeeeeeee : 0x10000 + i;
    EXPECT_EQ(phys_read32(Data(0) + 4 * i), skipped) << i;
  }
  EXPECT_EQ(phys_read32(Data(1) + 4 * 1023), 0x20000u + 1023);
  EXPECT_EQ(phys_read32(Header(0)), 17u);
  EXPECT_EQ(phys_read32(Header(0) + 4), 0x42445953u);
  EXPECT_EQ(Name(Header(0)), "sdi");
  EXPECT_EQ(LastWrite(0x03027000 + 0xfb0), 0xc5acce55u);

  // A filled header is written again only from the saved registers.
  hwio_write32(0x03001070, 0x00ff1234);
  hwio_write32(0x03001074, 0x55);
  hwio_write32(0x03001078, 0x00170abc);
  EXPECT_TRUE(tzbsp_sysdbg_trace_dumps());
  EXPECT_EQ(phys_read32(Data(0) + 4 * 0), 0x10000u);  // untouched
  hwio_write32(0x00361000, 1);
  EXPECT_TRUE(tzbsp_sysdbg_trace_dumps());
  EXPECT_EQ(phys_read32(Data(0) + 4 * 3), 0x17u);
  EXPECT_EQ(phys_read32(Data(0) + 4 * 6), 0x1234u);
  EXPECT_EQ(phys_read32(Data(1) + 4 * 3), 0x17u);
  EXPECT_EQ(phys_read32(Data(1) + 4 * 6), 0x55u);
  EXPECT_EQ(phys_read32(Data(1) + 4 * 15), 0xbcu);
}

TEST_F(SysdbgTest, TraceBufferAndMacrocellDumps) {
  Register({{0x0f0, 0, Header(0)}, {0x0a0, 0, Header(1)}});
  PointHeader(0, Data(0));
  PointHeader(1, Data(1));
  for (uint32_t i = 0; i < 1024; ++i) hwio_write32(0x00850000 + 4 * i, 0x80000000u | i);
  hwio_write32(0x03027020, 1);  // enabled, not stopped
  hwio_write32(0x03027004, 0x80000003);
  hwio_write32(0x03027010, 0xabcd0001);
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  EXPECT_TRUE(tzbsp_sysdbg_trace_dumps());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(phys_read32(Data(0) + 4 * i), 0xabcd0001u);
  EXPECT_EQ(phys_read32(Data(0) + 4 * 3), 0u);
  EXPECT_EQ(LastWrite(0x03027fb0), 0xf00dd00du);
  EXPECT_EQ(Name(Header(0)), "sdi");
  // The macrocell's word 192 is cleared before the first read; each word is
  // stored in 64 bits.
  EXPECT_EQ(phys_read64(Data(1) + 8 * 192), 0u);
  EXPECT_EQ(phys_read64(Data(1) + 8 * 1), 0x80000001ull);
  EXPECT_EQ(phys_read64(Data(1) + 8 * 1023), 0x800003ffull);
  EXPECT_EQ(phys_read32(Header(1)), 17u);
}

TEST_F(SysdbgTest, TraceDumpRefusals) {
  // Data address 0 answers false; a destination outside normal-world memory
  // is skipped.
  Register({{0x0f0, 0, Header(0)}, {0x101, 0, Header(1)}});
  PointHeader(0, 0);
  PointHeader(1, tzbsp_layout::kSecureDdrBase);
  ASSERT_TRUE(tzbsp_sysdbg_parse());
  EXPECT_FALSE(tzbsp_sysdbg_trace_dumps());
  EXPECT_EQ(phys_read32(Header(1) + 4), 0u);
}

TEST_F(SysdbgTest, TraceMemoryControllerActive) {
  struct Case {
    uint32_t status, state, saved_ctl, saved_count, ctl;
    bool first, second;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0, true, true},    // enabled and running
      {1, 1, 0, 0, 0, false, false},  // stopped, nothing saved
      {0, 0, 5, 0, 0, false, false},  // saved, bit 0 clear
      {0, 0, 5, 0, 1, true, true},    // saved, bit 0 set
      {0, 0, 0, 7, 1, false, true},   // only the second block's counter
  };
  for (const Case& c : cases) {
    for (uint64_t b : {0x03027000ull, 0x03028000ull}) {
      hwio_write32(b + 0x20, c.status);
      hwio_write32(b + 0x28, c.state);
    }
    hwio_write32(0x03001070, c.saved_ctl);
    hwio_write32(0x03001078, c.saved_ctl);
    hwio_write32(0x03001074, c.saved_count);
    hwio_write32(0x00361000, c.ctl);
    EXPECT_EQ(tzbsp_sysdbg_tmc_active(0x03027000), c.first);
    EXPECT_EQ(tzbsp_sysdbg_tmc_active(0x03028000), c.second);
  }
  EXPECT_FALSE(tzbsp_sysdbg_tmc_active(0x03029000));
}

TEST_F(SysdbgTest, ClusterSyncWfi) {
  struct Case {
    uint32_t mask, i, last;
    bool flushes;
  };
  const Case cases[] = {
      {2, 0, 1, true},  // the other CPU is here and this one asks last
      {1, 1, 1, true},
      {0, 0, 1, false},  // alone in the cluster
      {2, 0, 0, false},  // not the last request
  };
  for (const Case& c : cases) {
    uint32_t lock = 0, mask = c.mask, flushed = 0;
    size_t start = soc::OpLog(soc::CurrentCpu()).size();
    tzbsp_cluster_sync_wfi(&lock, &mask, &flushed, c.i, c.last);
    std::vector<uint64_t> cleans, invals;
    for (const soc::SysOp& o : OpsFrom(start)) {
      if (o.op == SYSOP_DC_CSW) cleans.push_back(o.arg);
      if (o.op == SYSOP_DC_ISW) invals.push_back(o.arg);
    }
    std::vector<uint64_t> want;
    if (c.flushes) {
      for (uint64_t way = 0; way < 8; ++way) {
        want.push_back((way << 29) | 0xff02);
        want.push_back((way << 29) | 0xff82);
      }
    }
    EXPECT_EQ(cleans, want) << c.mask << " " << c.i;
    EXPECT_EQ(invals, want) << c.mask << " " << c.i;
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(flushed, 0u);
    EXPECT_EQ(lock, 0u);
  }
}

TEST_F(SysdbgTest, WakeNextPowersTheNextCpu) {
  // Two clusters of two CPUs (the masked bits 11-8 ignored).
  hwio_write32(0x09820fd8, 0x2f22);
  struct Case {
    uint32_t cpu;
    uint32_t status0, status1;
    uint64_t powered;  // 0: no CPU left
    bool l2;
  };
  const Case cases[] = {
      {0, 0x30, 0, 0x09991000, false},           // CPU 1 of cluster 0
      {0, 0x3030, 0x300000, 0x099b1000, false},  // cluster 0 full; L2 of 1 already on
      {1, 0x3030, 0, 0x099b1000, true},          // last of cluster 0: L2 of 1 first
      {1, 0x3030, 0x303030, 0, false},           // everything powered
  };
  for (const Case& c : cases) {
    size_t start = soc::BusLog().size();
    soc::Reg(SYSREG_MPIDR_EL1) = 0x80000000u | c.cpu;
    hwio_write32(0x099a2068, c.status0);
    hwio_write32(0x099d2068, c.status1);
    bool woke = tzbsp_sysdbg_wake_next();
    std::vector<uint32_t> cpu_writes, l2_writes;
    for (size_t j = start; j < soc::BusLog().size(); ++j) {
      const soc::BusAccess& b = soc::BusLog()[j];
      if (b.write && b.pa == c.powered) cpu_writes.push_back(b.value);
      if (b.write && b.pa == 0x099d1000) l2_writes.push_back(b.value);
    }
    EXPECT_EQ(woke, c.powered != 0) << c.cpu;
    if (c.powered != 0) {
      EXPECT_EQ(cpu_writes, (std::vector<uint32_t>{0x145, 0x104, 0x100}));
    }
    const std::vector<uint32_t> want_l2 =
        c.l2 ? std::vector<uint32_t>{0x45, 4, 0} : std::vector<uint32_t>();
    EXPECT_EQ(l2_writes, want_l2) << c.cpu;
  }
}

// The boot chain's routine that the final reset calls; a CPU that parks
// never reaches it.
[[noreturn]] static void ResetRoutine() { std::_Exit(7); }
// A CPU that parks waits for events for ever; still waiting after a second
// it counts as parked.
[[noreturn]] static void Parked(int) { std::_Exit(9); }

TEST_F(SysdbgTest, CollectorWakesTheNextCpuAndParks) {
  Register({});
  hwio_write32(0x09820fd8, 0x2f22);  // two clusters of two CPUs
  hwio_write32(0x099a2068, 0x30);    // only CPU 0 of cluster 0 powered
  soc::Reg(SYSREG_MPIDR_EL1) = 0x80000000u;
  const uint64_t exit_record[2] = {reinterpret_cast<uint64_t>(&ResetRoutine), 0};
  tzbsp_sysdbg_save_exit(exit_record);
  EXPECT_EXIT(
      {
        std::signal(SIGALRM, Parked);
        alarm(1);
        tzbsp_sysdbg_main();
      },
      ::testing::ExitedWithCode(9), "");
  // The last CPU left resets the chip through the kept routine.
  hwio_write32(0x099a2068, 0x3030);
  hwio_write32(0x099d2068, 0x303030);
  EXPECT_EXIT(tzbsp_sysdbg_main(), ::testing::ExitedWithCode(7), "");
}

namespace {

uint64_t g_stack_mark;

// The collector's start, end and finish entries carry (pc, sp, cpu): a code
// address and a stack address of the collector's own frame.
bool TraceCarriesPcAndStack(uint32_t cpu) {
  int seen = 0;
  for (const tzbsp_sysdbg_trace_entry& e : g_tzbsp_sysdbg_trace.entries) {
    if (e.tag != 4 && e.tag != 5 && e.tag != 10) continue;
    ++seen;
    if (e.a == 0 || e.c != cpu) return false;
    if (e.b >= g_stack_mark || e.b + 0x10000 < g_stack_mark) return false;
  }
  return seen == 3;
}

[[noreturn]] void CheckTraceAndReset() { std::_Exit(TraceCarriesPcAndStack(1) ? 7 : 8); }

}  // namespace

TEST_F(SysdbgTest, CollectorTracesItsPcStackAndCpu) {
  Register({});
  hwio_write32(0x09820fd8, 0x2f22);
  hwio_write32(0x099a2068, 0x3030);
  hwio_write32(0x099d2068, 0x303030);  // every CPU powered: CPU 1 is the last
  soc::Reg(SYSREG_MPIDR_EL1) = 0x80000001u;
  const uint64_t exit_record[2] = {reinterpret_cast<uint64_t>(&CheckTraceAndReset), 0};
  tzbsp_sysdbg_save_exit(exit_record);
  EXPECT_EXIT(
      {
        std::memset(&g_tzbsp_sysdbg_trace, 0, sizeof(g_tzbsp_sysdbg_trace));
        g_stack_mark = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
        tzbsp_sysdbg_main();
      },
      ::testing::ExitedWithCode(7), "");
}

// The topology records each cluster's {CPU count, present} pair and ends
// the list; a CPU number maps to its index within its cluster.
TEST_F(SysdbgTest, TopologyRecordsTheClusters) {
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x30000100);
  hwio_write32(0x09820fd8, 0x2f23);  // two clusters: 3 and 2 CPUs
  ASSERT_TRUE(tzbsp_sysdbg_topology());
  const tzbsp_sysdbg_cluster* t = g_tzbsp_sysdbg_clusters;
  EXPECT_EQ(t[0].count, 3u);
  EXPECT_EQ(t[0].present, 1u);
  EXPECT_EQ(t[1].count, 2u);
  EXPECT_EQ(t[1].present, 1u);
  EXPECT_EQ(t[2].present, 0x7fffffffu);
  // Filled once: a later change of the register is not taken.
  hwio_write32(0x09820fd8, 0x1001);
  ASSERT_TRUE(tzbsp_sysdbg_topology());
  EXPECT_EQ(t[0].count, 3u);

  struct Case {
    uint32_t n, index;
  } cases[] = {{0, 0}, {2, 2}, {3, 0}, {4, 1}, {5, 0}, {9, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(tzbsp_sysdbg_cpu_in_cluster(t, c.n), c.index) << c.n;
    EXPECT_EQ(tzbsp_sysdbg_cpu_in_cluster(nullptr, c.n), c.index) << c.n;
  }
  // Sixteen pairs at most; a zero count is stepped over.
  tzbsp_sysdbg_cluster many[16];
  for (tzbsp_sysdbg_cluster& p : many) p = {1, 1};
  many[1] = {0, 1};
  EXPECT_EQ(tzbsp_sysdbg_cpu_in_cluster(many, 3), 0u);
  EXPECT_EQ(tzbsp_sysdbg_cpu_in_cluster(many, 20), 5u);
}
