#include "secure/drivers/brantor.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "secure/drivers/brantor_test_fixture.h"

namespace {

using namespace brantor_test;

// ---- SPI link ----

TEST_F(BrantorTest, OpenReadsTheDeviceConfiguration) {
  struct Case {
    const char* fixture;
    uint32_t result;
    const char* message;  // null: nothing logged by the link
  };
  const Case cases[] = {
      {"devcfg_fixture_brt", 0, nullptr},
      // Slot 13 belongs to the sensor block: no clock set-up, so the missing
      // clock names do not matter.
      {"devcfg_fixture_brt_ssc", 0, nullptr},
      // Slot 4 needs both clock names.
      {"devcfg_fixture_brt_noclk", 9, "BrantorDrv: DevCfg gcc_blsp_kwp_spi_apps_clk not found"},
      {"devcfg_fixture_pmic", 9, "BrantorDrv: DevCfg handle not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ForgetLink();
    LoadDevcfgFixture(c.fixture);
    uint32_t result = 0;
    const std::string log = Logged([&] { result = BrantorOpen(); });
    EXPECT_EQ(result, c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(log.find("BrantorDrv"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
      if (strcmp(c.fixture, "devcfg_fixture_brt_noclk") == 0) {
        EXPECT_NE(log.find("BrantorDrv: clock setup fail"), std::string::npos);
      }
    }
  }
  // Open once: the second open touches nothing.
  ForgetLink();
  LoadDevcfgFixture("devcfg_fixture_brt");
  ASSERT_EQ(BrantorOpen(), 0u) << soc::LogText();
  const size_t bus = soc::BusLog().size();
  EXPECT_EQ(BrantorOpen(), 0u);
  EXPECT_EQ(soc::BusLog().size(), bus);
}

TEST_F(BrantorTest, FramesOnTheWire) {
  ASSERT_EQ(BrantorOpen(), 0u);
  chip_.SetReg8(0x1234, 0x5c);
  EXPECT_EQ(BrantorWrite8(0x00abcdef, 0x42), 0u);
  EXPECT_EQ(BrantorWrite32(0x350, 0x11223344), 0u);
  uint8_t value = 0;
  EXPECT_EQ(BrantorRead8(0x1234, &value), 0u);
  EXPECT_EQ(value, 0x5c);
  EXPECT_EQ(BrantorSendRaw(0xba, 0xda, 0x00, 0x80), 0u);
  const std::vector<std::vector<uint8_t>> expected = {
      {2, 0x84, 1, 0, 0xab, 0x00, 0xef, 0xcd, 0, 0x42},
      {0, 0x84, 0, 0, 0x00, 0x00, 0x50, 0x03, 0x22, 0x11, 0x44, 0x33},
      {2, 0x83, 1, 0, 0x00, 0x00, 0x34, 0x12, 0, 0, 0, 0, 0, 0},
      {0xba, 0xda, 0x00, 0x80},
  };
  EXPECT_EQ(chip_.transfers(), expected);
  EXPECT_EQ(chip_.Reg32(0x350), 0x11223344u);

  uint8_t burst[BRANTOR_BURST_LEN], block[BRANTOR_BLOCK_HEADER_LEN];
  ASSERT_EQ(BrantorFrameBurstRead(burst), 270u);
  EXPECT_EQ(std::vector<uint8_t>(burst, burst + 8),
            (std::vector<uint8_t>{0, 0x83, 0xfe, 0, 0, 0, 0x00, 0x03}));
  ASSERT_EQ(BrantorFrameBlockRead(block), 12u);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 12),
            (std::vector<uint8_t>{1, 0x86, 0, 0, 0, 0, 0x00, 0x04, 0, 0, 0, 0}));
}

TEST_F(BrantorTest, BatchingCollectsWritesAndReadsFlushFirst) {
  ASSERT_EQ(BrantorOpen(), 0u);
  BrantorBatchOn();
  for (uint32_t i = 0; i < 25; ++i)
    EXPECT_EQ(BrantorWrite8(0x100 + i, static_cast<uint8_t>(i)), 0u);
  EXPECT_TRUE(chip_.transfers().empty());
  EXPECT_EQ(BrantorWrite32(0x318, 0xffffffff), 0u);
  // 250 bytes went out in one transfer; the 32-bit write waits.
  ASSERT_EQ(chip_.transfers().size(), 1u);
  EXPECT_EQ(chip_.transfers()[0].size(), 250u);
  EXPECT_EQ(BrantorPending(), 12u);
  EXPECT_EQ(chip_.Reg8(0x118), 24);
  // A read sends the pending bytes first, then its own frame.
  uint8_t v = 0;
  EXPECT_EQ(BrantorRead8(0x118, &v), 0u);
  EXPECT_EQ(v, 24);
  ASSERT_EQ(chip_.transfers().size(), 3u);
  EXPECT_EQ(chip_.transfers()[1].size(), 12u);
  EXPECT_EQ(chip_.transfers()[2].size(), 14u);
  EXPECT_EQ(BrantorPending(), 0u);
  EXPECT_EQ(BrantorFlush(), 0u);  // nothing pending: no transfer
  EXPECT_EQ(chip_.transfers().size(), 3u);

  // A batch fills up to exactly 256 bytes before it goes out.
  for (uint32_t i = 0; i < 22; ++i) BrantorWrite8(0x30, static_cast<uint8_t>(i));
  for (uint32_t i = 0; i < 3; ++i) BrantorWrite32(0x31c, i);
  EXPECT_EQ(BrantorPending(), 256u);
  EXPECT_EQ(chip_.transfers().size(), 3u);
  BrantorWrite8(0x31, 1);
  ASSERT_EQ(chip_.transfers().size(), 4u);
  EXPECT_EQ(chip_.transfers()[3].size(), 256u);
  EXPECT_EQ(BrantorPending(), 10u);

  // Off: every write is its own transfer.
  BrantorWrite8(0x20, 1);
  BrantorBatchOff();
  BrantorWrite8(0x21, 2);
  BrantorWrite8(0x22, 3);
  EXPECT_EQ(chip_.transfers().size(), 7u);
}

TEST_F(BrantorTest, TransferFailures) {
  uint8_t v = 0;
  // Not opened: the SPI layer refuses every transfer.
  std::string log = Logged([&] { EXPECT_EQ(BrantorWrite8(0x20, 1), 12u); });
  EXPECT_NE(log.find("BrantorDrv duplex write: SPI transaction fail"), std::string::npos);
  log = Logged([&] { EXPECT_EQ(BrantorSpiReadBlock(&v, 2), 12u); });
  EXPECT_NE(log.find("BrantorDrv duplex read block: SPI transaction fail"), std::string::npos);
  // A read reports 0 even so: the transfer has logged its failure.
  EXPECT_EQ(BrantorRead8(0x20, &v), 0u);
  // Batched, a failure shows at the flush that sends the bytes.
  BrantorBatchOn();
  EXPECT_EQ(BrantorWrite8(0x20, 1), 0u);
  EXPECT_EQ(BrantorFlush(), 12u);
  log = Logged([&] {
    EXPECT_EQ(BrantorSpiWrite(nullptr, 4), 2u);
    EXPECT_EQ(BrantorSpiReadBlock(nullptr, 4), 2u);
    EXPECT_EQ(BrantorRead8(0x20, nullptr), 2u);
  });
  EXPECT_NE(log.find("Invalid input to func SPI write"), std::string::npos);
  EXPECT_NE(log.find("Invalid input to func SPI read block"), std::string::npos);
  EXPECT_NE(log.find("Invalid input to func read 8b"), std::string::npos);
}

// ---- command interface ----

// Every command number without a buffer: what it answers and logs, and
// whether it reaches the chip. The commands that need a buffer answer 1
// silently; those without one run.
TEST_F(BrantorTest, CommandNumbers) {
  Ready();
  enum Log { kNone, kInvalid, kTemperature };
  struct Case {
    uint32_t command;
    uint32_t result;
    Log log;
    bool chip;  // the chip sees frames
  };
  std::vector<Case> cases = {
      {0, 1, kInvalid, false},     {59, 1, kInvalid, false}, {0xffffffff, 1, kInvalid, false},
      {5, 1, kTemperature, false}, {6, 0, kNone, false},     {7, 0, kNone, false},
      {8, 0, kNone, true},         {11, 0, kNone, true},     {12, 1, kInvalid, false},
      {13, 1, kInvalid, false},    {42, 0, kNone, true},     {43, 0, kNone, true},
      {44, 0, kNone, true},        {48, 0, kNone, false},
  };
  for (uint32_t n : {1,  2,  3,  4,  9,  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                     25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                     41, 45, 46, 47, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58}) {
    cases.push_back({n, 1, kNone, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    chip_.ClearLog();
    uint32_t result = 0;
    const std::string log = Logged([&] { result = Ioctl(c.command); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(log.find("Brantor_Driver_Ioctl: Invalid IOCTL") != std::string::npos,
              c.log == kInvalid)
        << log;
    EXPECT_EQ(log.find("ERR : INVALID BRANTOR TEMPERATURE READING !") != std::string::npos,
              c.log == kTemperature)
        << log;
    if (c.log == kNone) {
      EXPECT_EQ(log.find("Brantor_Driver_Ioctl"), std::string::npos) << log;
    }
    EXPECT_EQ(!chip_.transfers().empty(), c.chip);
  }
}

TEST_F(BrantorTest, CallerWordsAreChecked) {
  uint32_t* words = reinterpret_cast<uint32_t*>(Alloc(8));
  words[0] = 7;
  words[1] = 0xdeadbeef;
  // No command address: nothing at all.
  Brantor_Driver_Ioctl(0, 0, Addr(&words[1]));
  EXPECT_EQ(words[1], 0xdeadbeefu);
  // A result word outside the caller's memory, or read-only: not written.
  std::string log = Logged([&] { Brantor_Driver_Ioctl(Addr(&words[0]), 0, Addr(g_app.ro)); });
  EXPECT_NE(log.find("Brantor_Driver_Ioctl: returnresult not a valid buffer ptr"),
            std::string::npos);
  uint32_t outside = 5;
  log = Logged([&] { Brantor_Driver_Ioctl(Addr(&outside), 0, Addr(&words[1])); });
  EXPECT_NE(log.find("Brantor_Driver_Ioctl: command not a valid buffer ptr"), std::string::npos);
  EXPECT_EQ(words[1], 1u);
  // A command word in read-only memory is fine.
  memcpy(g_app.ro, &words[0], 4);
  Brantor_Driver_Ioctl(Addr(g_app.ro), 0, Addr(&words[1]));
  EXPECT_EQ(words[1], 0u);
}

// Every buffer-taking command refuses a buffer outside the caller's memory
// with its tag's message, and a null buffer with 1 and no message; the
// buffers it writes must be writable.
TEST_F(BrantorTest, BufferChecksAndTheirMessages) {
  Ready();
  static uint8_t outside[64];
  struct Case {
    uint32_t command;
    const char* text;
    bool writes;
  };
  const Case cases[] = {
      {2, "TBE not a valid buffer ptr", false},      {3, "Bias not a valid buffer ptr", false},
      {4, "cid not a valid buffer ptr", true},       {9, "config not a valid buffer ptr", false},
      {14, "Voltage not a valid buffer ptr", false}, {15, "Current not a valid buffer ptr", false},
      {24, "Bias not a valid buffer ptr", false},    {32, "Freq not a valid buffer ptr", false},
      {33, "TBE not a valid buffer ptr", false},     {37, "RGA not a valid buffer ptr", false},
      {38, "RGA not a valid buffer ptr", false},     {39, "PC not a valid buffer ptr", false},
      {40, "PTx not a valid buffer ptr", false},     {41, "TCfg not a valid buffer ptr", false},
      {45, "TPN not a valid buffer ptr", false},     {46, "OTP not a valid buffer ptr", false},
      {47, "OTP not a valid buffer ptr", true},      {49, "SA not a valid buffer ptr", false},
      {50, "TBa not a valid buffer ptr", false},     {51, "SN not a valid buffer ptr", true},
      {52, "TXSM not a valid buffer ptr", false},    {53, "SN not a valid buffer ptr", true},
      {54, "LOT not a valid buffer ptr", true},      {55, "ria not in S space!", false},
      {56, "TXSMVER not a valid buffer ptr", false}, {57, "OTP not a valid buffer ptr", false},
      {58, "OTP not a valid buffer ptr", true},      {1, "ria not a valid buffer ptr", false},
      {5, "tempa not a valid buffer ptr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string text = std::string("Brantor_Driver_Ioctl: ") + c.text;
    uint32_t result = 0;
    std::string log = Logged([&] { result = Ioctl(c.command, outside); });
    EXPECT_EQ(result, 1u);
    EXPECT_NE(log.find(text), std::string::npos) << log;
    if (c.writes) {
      log = Logged([&] { result = Ioctl(c.command, g_app.ro); });
      EXPECT_EQ(result, 1u);
      EXPECT_NE(log.find(text), std::string::npos) << log;
    }
    if (c.command != 5) {
      log = Logged([&] { result = Ioctl(c.command, nullptr); });
      EXPECT_EQ(result, 1u);
      EXPECT_EQ(log.find("Brantor_Driver_Ioctl"), std::string::npos) << log;
    }
  }
  // Addresses inside a record are checked after the record is copied: the
  // image buffer of a capture, the data of a sequence load.
  struct CaptureRecord {
    uint64_t image;
    uint32_t image_len, pad;
    uint64_t scratch;
    uint32_t scratch_len, pad2;
  };
  const std::string log = Logged([&] {
    EXPECT_EQ(Ioctl(1, Put(CaptureRecord{Addr(outside), 16, 0, Addr(Alloc(16)), 16, 0})), 1u);
    EXPECT_EQ(Ioctl(1, Put(CaptureRecord{Addr(Alloc(16)), 16, 0, Addr(g_app.ro), 16, 0})), 1u);
  });
  EXPECT_NE(log.find("Brantor_Driver_Ioctl: image not a valid buffer ptr"), std::string::npos);
  EXPECT_NE(log.find("Brantor_Driver_Ioctl: ibuff not a valid buffer ptr"), std::string::npos);
  EXPECT_TRUE(chip_.writes().empty());
}

// ---- transmit state machine ----

struct TxValues {
  uint32_t freq, d1, d2, pulses;
};

TEST_F(BrantorTest, TransmitStateMachineWorkedExample) {
  Ready();
  ASSERT_EQ(Ioctl(52, Put(TxValues{9000000, 1000, 468, 5000})), 0u);
  const std::vector<BrantorTxPair> expected = {{0x84, 39},  {0x85, 70}, {0x85, 69}, {0x8d, 204},
                                               {0x9d, 70},  {0x8d, 56}, {0x8e, 59}, {0x8d, 191},
                                               {0x8d, 191}, {0x00, 31}};
  EXPECT_EQ(Pairs(), expected);
  // The pair registers now hold the list and zeros behind it.
  for (uint32_t i = 0; i < BRANTOR_TX_PAIRS; ++i) {
    const BrantorTxPair want = i < expected.size() ? expected[i] : BrantorTxPair{0, 0};
    EXPECT_EQ(chip_.Reg8(0x262 + i), want.state) << i;
    EXPECT_EQ(chip_.Reg8(0x283 + i), want.count) << i;
  }
  // The same values again: no register changes, so none is written.
  chip_.ClearLog();
  ASSERT_EQ(Ioctl(52, Put(TxValues{9000000, 1000, 468, 5000})), 0u);
  EXPECT_TRUE(chip_.writes().empty());
  // D2 = 0: phase 6 goes and the list moves up behind it; only the pair
  // registers whose value changes are written.
  chip_.ClearLog();
  ASSERT_EQ(IoctlU32(38, 0), 0u);
  const std::vector<BrantorTxPair> no_d2 = {{0x84, 39}, {0x85, 70}, {0x85, 69},  {0x8d, 204},
                                            {0x9d, 70}, {0x8d, 56}, {0x8d, 191}, {0x8d, 191},
                                            {0x00, 31}, {0x00, 31}};
  EXPECT_EQ(Pairs(), no_d2);
  EXPECT_EQ(chip_.writes(),
            (std::vector<Write>{
                {0x268, 0x8d, false}, {0x289, 191, false}, {0x26a, 0, false}, {0x28b, 31, false}}));
}

TEST_F(BrantorTest, TransmitLimitsLeaveThePairsAlone) {
  Ready();
  ASSERT_EQ(Ioctl(52, Put(TxValues{9000000, 1000, 468, 5000})), 0u);
  const std::vector<BrantorTxPair> before = Pairs();
  chip_.ClearLog();
  struct Case {
    uint32_t command, value;
    const char* message;
  };
  const Case cases[] = {
      {37, 1501, "BrantorTxSM: bad range gate delay"},
      {38, 1001, "BrantorTxSM: bad range gate delay"},
      {39, 249, "BrantorTxSM: bad pulse count"},
      {39, 15001, "BrantorTxSM: bad pulse count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.value);
    uint32_t result = 0;
    const std::string log = Logged([&] { result = IoctlU32(c.command, c.value); });
    EXPECT_EQ(result, 1u);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(Pairs(), before);
    EXPECT_TRUE(chip_.writes().empty());
    // The refused value stays stored; put back a good one.
    ASSERT_EQ(Ioctl(52, Put(TxValues{9000000, 1000, 468, 5000})), 0u);
  }
  // The limits themselves are accepted.
  EXPECT_EQ(Ioctl(52, Put(TxValues{9000000, 1500, 1000, 250})), 0u);
  EXPECT_EQ(Ioctl(52, Put(TxValues{9000000, 1500, 1000, 15000})), 0u);
}

TEST_F(BrantorTest, LongPhasesSplitIntoPairsOfAtMost255) {
  BrantorSetDefaults();
  struct Case {
    TxValues v;
    std::vector<BrantorTxPair> pairs;
  };
  // Both lists open with the same four pairs, then `full` pairs of 255 in
  // phase 5, then the tail.
  auto list = [](int full, std::vector<BrantorTxPair> tail) {
    std::vector<BrantorTxPair> v = {{0x84, 39}, {0x85, 134}, {0x85, 133}, {0x8d, 204}};
    v.insert(v.end(), static_cast<size_t>(full), BrantorTxPair{0x9d, 255});
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  const Case cases[] = {
      // D1 = D2 = 0: phase 5 is H = 600 units, three pairs.
      {{1013000, 0, 0, 4750},
       list(2, {{0x9d, 89}, {0x85, 191}, {0x85, 191}, {0x00, 31}, {0x00, 31}})},
      // 1 kHz and 15000 pulses: H is 1,920,000 units (beyond 32 bits before
      // the division). Pairs of 255 go up to index 13, the rest of the phase
      // is one pair, and the list ends at 16.
      {{1000, 0, 0, 15000}, list(10, {{0x9d, 9}, {0x85, 191}})},
  };
  for (const Case& c : cases) {
    g_brantor_config.freq_hz = c.v.freq;
    g_brantor_config.delay1 = c.v.d1;
    g_brantor_config.delay2 = c.v.d2;
    g_brantor_config.pulse_count = c.v.pulses;
    ASSERT_EQ(BrantorTxSM(), 0u);
    EXPECT_EQ(Pairs(), c.pairs);
  }
  // Chip variant 3 has its own state codes.
  g_brantor_chip_variant = 3;
  g_brantor_config = {};
  BrantorSetDefaults();
  g_brantor_config.delay1 = 1000;
  ASSERT_EQ(BrantorTxSM(), 0u);
  const std::vector<BrantorTxPair> v3 = {{0x84, 39},  {0xa4, 70}, {0xa4, 69}, {0xac, 204},
                                         {0xbc, 70},  {0xac, 56}, {0xcc, 59}, {0xac, 191},
                                         {0xac, 191}, {0x00, 31}};
  EXPECT_EQ(Pairs(), v3);
}

// ---- register encodings and the configuration ----

TEST_F(BrantorTest, RegisterEncodings) {
  struct Case {
    uint8_t (*fn)(uint32_t);
    uint32_t value;
    uint8_t code;
  };
  const auto voltage_ldo2 = [](uint32_t v) { return BrantorVoltageCode(v, 54); };
  const Case cases[] = {
      {voltage_ldo2, 17250, 63},
      {voltage_ldo2, 17251, 54},
      {voltage_ldo2, 1499, 0},
      {voltage_ldo2, 1749, 0},
      {voltage_ldo2, 1750, 1},
      {BrantorLdo1VoltageCode, 25001, 29},
      {BrantorLdo1VoltageCode, 20000, 29},
      {BrantorLdo1VoltageCode, 1874, 0},
      {BrantorLdo1VoltageCode, 2500, 1},
      {BrantorCurrentCode, 500, 1},
      {BrantorCurrentCode, 1000, 2},
      {BrantorCurrentCode, 2000, 0},
      {BrantorCurrentCode, 4000, 3},
      {BrantorCurrentCode, 3000, 0},
      {BrantorLevel1Code, 2159, 1},
      {BrantorLevel1Code, 4799, 7},
      {BrantorLevel1Code, 4800, 0},
      {BrantorLevel1Code, 5000, 0},
      {BrantorLevel1Code, 5260, 8},
      {BrantorLevel1Code, 8390, 15},
      {BrantorLevel2Code, 3, 1},
      {BrantorLevel2Code, 3740, 0},
      {BrantorLevel2Code, 3800, 6},
      {BrantorLevel2Code, 3920, 7},
      {BrantorLevel3Code, 10000, 0xf8},
      {BrantorLevel3Code, 625, 0x78},
      {BrantorLevel3Code, 1, 0x08},
      {BrantorLevel3Code, 0, 0xf8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.value), c.code) << c.value;
}

TEST_F(BrantorTest, InitialisationProgramsTheDefaults) {
  ASSERT_EQ(Ioctl(6), 0u);
  std::string log = Logged([&] { EXPECT_EQ(Ioctl(8), 0u); });
  // D1 = 9843 is above the limit: the built-in pairs are written.
  EXPECT_NE(log.find("BrantorTxSM: bad range gate delay"), std::string::npos);
  const std::vector<Write>& w = chip_.writes();
  ASSERT_GE(w.size(), 7u);
  const std::vector<Write> head = {
      {0x318, 0xffffffff, true}, {0x350, 3600, true},  {0x31c, 0x3f, true}, {0x318, 0, true},
      {0x20c, 0, false},         {0x20e, 0x3f, false}, {0x250, 0, false}};
  EXPECT_EQ(std::vector<Write>(w.begin(), w.begin() + 7), head);
  struct Reg {
    uint32_t reg;
    uint8_t value;
  };
  const Reg regs[] = {
      {0xc2, 29},
      {0xc0, 0},
      {0x88, 54},
      {0x86, 0},
      {0x8e, 30},
      {0x8c, 0},
      {0xa4, 23},
      {0xa2, 0},
      {0xaa, 14},
      {0xa8, 0},
      {0xba, 36},
      {0xbb, 62},
      {0xbc, 10},
      {0xbd, 0},
      {0xb2, 18},
      {0xb3, 0},
      {0xb4, 0},
      {0xb5, 0},
      {0x46, 0},
      {0x4a, 0},
      {0x49, 0xf8},
      {0x4c, 0x81},
      {0x30, 0x10},
      {0x20c, 0x10},
      {0x50, 0xfe},
      // x = c1 * 1000 / 9000 - c0 = 222 - 100 with the model's calibration
      {0x10, 122},
      {0x11, 0},
      {0x262, 0x08},
      {0x283, 127},
      {0x26a, 0x8d},
      {0x28b, 12},
      {0x26b, 0},
      {0x271, 0},
  };
  for (const Reg& r : regs) EXPECT_EQ(chip_.Reg8(r.reg), r.value) << std::hex << r.reg;
  for (uint32_t i = 0; i < BRANTOR_TX_PAIRS; ++i) {
    EXPECT_EQ(Writes(0x262 + i).size(), 1u) << i;  // all 16 pairs, once
  }
  // The built-in sequence at 0x4000, bracketed by 0x2E0 <- 2 and 0xA.
  EXPECT_EQ(Writes(0x2e0), (std::vector<uint32_t>{2, 0xa}));
  std::vector<uint32_t> words;
  for (const Write& x : w) {
    if (x.wide && x.reg >= 0x4000 && x.reg < 0x4000 + 4 * 412) {
      EXPECT_EQ(x.reg, 0x4000 + 4 * words.size());
      words.push_back(x.value);
    }
  }
  EXPECT_EQ(words, std::vector<uint32_t>(g_brantor_placeholder_sequence.words,
                                         g_brantor_placeholder_sequence.words + 412));
  // Batched: far fewer transfers than writes.
  EXPECT_LT(chip_.transfers().size(), w.size() / 4);
}

TEST_F(BrantorTest, LdoAndLevelWrites) {
  Ready();
  struct Case {
    uint32_t command, value;
    uint32_t reg;
    uint8_t code;
  };
  const Case cases[] = {
      {14, 25001, 0xc2, 29}, {14, 1874, 0xc2, 0},   {15, 500, 0xc0, 1},    {16, 17251, 0x88, 54},
      {18, 17251, 0x8e, 30}, {20, 17251, 0xa4, 24}, {22, 17251, 0xaa, 17}, {22, 2000, 0xaa, 2},
      {23, 4000, 0xa8, 3},   {24, 17251, 0xba, 36}, {25, 17251, 0xbb, 62}, {26, 17251, 0xbc, 23},
      {27, 17251, 0xbd, 23}, {28, 17251, 0xb2, 24}, {31, 17251, 0xb5, 24}, {31, 2750, 0xb5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.value);
    chip_.ClearLog();
    EXPECT_EQ(IoctlU32(c.command, c.value), 0u);
    EXPECT_EQ(chip_.Reg8(c.reg), c.code);
  }
  // An LDO command writes both registers of its LDO, a bias command one.
  chip_.ClearLog();
  ASSERT_EQ(IoctlU32(17, 1000), 0u);
  BrantorFlush();
  EXPECT_EQ(chip_.writes(), (std::vector<Write>{{0x88, 54, false}, {0x86, 2, false}}));

  // Level values reach their registers at the next initialisation.
  BrantorConfig* c = Put(g_brantor_config);
  c->level1 = 4799;
  c->level2 = 3800;
  c->level3 = 1;
  ASSERT_EQ(Ioctl(9, c), 1u);  // D1 of the defaults is still refused
  ASSERT_EQ(Ioctl(8), 0u);
  EXPECT_EQ(chip_.Reg8(0x46), 7);
  EXPECT_EQ(chip_.Reg8(0x4a), 6);
  EXPECT_EQ(chip_.Reg8(0x49), 0x08);
}

TEST_F(BrantorTest, ConfigurationRecordAndBiasTracking) {
  Ready();
  BrantorConfig* c = Put(g_brantor_config);
  c->bandgap_settle_us = 5;  // the kernel keeps its own
  c->bias[4] = 6000;
  c->bias[5] = 6500;
  c->bias[6] = 5000;
  c->delay1 = 1000;
  c->unused80[1] = 77;  // 0x84 is copied
  c->unused98[0] = 99;  // beyond the pulse count is not
  ASSERT_EQ(Ioctl(9, c), 0u);
  EXPECT_EQ(g_brantor_config.bandgap_settle_us, 100000u);
  EXPECT_EQ(g_brantor_config.unused80[1], 77u);
  EXPECT_EQ(g_brantor_config.unused98[0], 0u);
  EXPECT_EQ(g_brantor_config.delay1, 1000u);

  // Variant 2: bias 4 alone.
  chip_.ClearLog();
  ASSERT_EQ(IoctlU32(3, 7000), 0u);
  BrantorFlush();
  EXPECT_EQ(chip_.writes(), (std::vector<Write>{{0xb2, 22, false}}));
  // The same variant again: nothing happens.
  chip_.ClearLog();
  EXPECT_EQ(IoctlU32(56, 2), 0u);
  BrantorFlush();
  EXPECT_TRUE(chip_.writes().empty());
  // Variant 3: biases 5 and 6 follow bias 4 at the distances of the last
  // applied configuration (+500 and -1000).
  ASSERT_EQ(IoctlU32(56, 3), 0u);
  chip_.ClearLog();
  ASSERT_EQ(IoctlU32(3, 8000), 0u);
  BrantorFlush();
  EXPECT_EQ(chip_.writes(),
            (std::vector<Write>{{0xb2, 26, false}, {0xb3, 28, false}, {0xb4, 22, false}}));
  EXPECT_EQ(g_brantor_config.bias[5], 8500u);
  EXPECT_EQ(g_brantor_config.bias[6], 7000u);
}

TEST_F(BrantorTest, FrequencyRange) {
  Ready();
  ASSERT_EQ(IoctlU32(37, 1000), 0u);
  for (uint32_t f : {4999999u, 20000001u}) {
    chip_.ClearLog();
    EXPECT_EQ(IoctlU32(32, f), 1u);
    EXPECT_EQ(g_brantor_config.freq_hz, 9000000u);
    EXPECT_TRUE(chip_.writes().empty());
  }
  EXPECT_EQ(IoctlU32(32, 5000000), 0u);
  // x = 2000 * 1000 / 5000 - 100 = 300: both bytes change.
  EXPECT_EQ(chip_.Reg8(0x10), 300 & 0xff);
  EXPECT_EQ(chip_.Reg8(0x11), 1);
  // Command 52 takes any frequency.
  EXPECT_EQ(Ioctl(52, Put(TxValues{4999999, 1000, 468, 5000})), 0u);
  EXPECT_EQ(g_brantor_config.freq_hz, 4999999u);
  // Only the byte that changed is written again.
  chip_.ClearLog();
  // x = 2000 * 1000 / 4000 - 100 = 400 = 0x190
  EXPECT_EQ(Ioctl(52, Put(TxValues{4000000, 1000, 468, 5000})), 0u);
  EXPECT_EQ(Writes(0x10).size(), 1u);
  EXPECT_TRUE(Writes(0x11).empty());
}

// ---- chip operations ----

TEST_F(BrantorTest, TemperatureMeasurementAndReadout) {
  Ready();
  struct TempRecord {
    uint64_t address;
    uint32_t length, pad;
  };
  uint8_t* target = Alloc(64);
  TempRecord* rec = Put(TempRecord{Addr(target), 64, 0});
  std::string log = Logged([&] { EXPECT_EQ(Ioctl(5, rec), 1u); });
  EXPECT_NE(log.find("ERR : INVALID BRANTOR TEMPERATURE READING !"), std::string::npos);
  log = Logged([&] { EXPECT_EQ(Ioctl(5, nullptr), 1u); });
  EXPECT_NE(log.find("ERR : INVALID BRANTOR TEMPERATURE READING !"), std::string::npos);
  // The target is checked with the buffers, before the command runs.
  log = Logged([&] { EXPECT_EQ(Ioctl(5, Put(TempRecord{Addr(g_app.ro), 4, 0})), 1u); });
  EXPECT_NE(log.find("Brantor_Driver_Ioctl: tempa not a valid buffer ptr"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("INVALID BRANTOR TEMPERATURE"), std::string::npos) << log;

  chip_.SetReg8(0x245, 0x11);
  chip_.SetReg8(0x24b, 0x22);
  memset(target, 0xee, 64);
  ASSERT_EQ(Ioctl(44), 0u);
  ASSERT_EQ(Ioctl(5, rec), 0u);
  EXPECT_EQ(rec->length, 36u);
  const std::vector<uint8_t> head = {0x11, 0x22, 0x11, 0x22, 0x11, 0x22};
  EXPECT_EQ(std::vector<uint8_t>(target, target + 6), head);
  EXPECT_EQ(target[36], 0);  // cleared over the caller's length
  // A shorter target gets as many bytes as fit.
  rec->length = 4;
  target[4] = 0xee;
  ASSERT_EQ(Ioctl(5, rec), 0u);
  EXPECT_EQ(rec->length, 4u);
  EXPECT_EQ(target[4], 0xee);
  // The measurement ran unbatched and ends with the chip idle.
  EXPECT_EQ(Writes(0x215).size(), 3u);
  EXPECT_EQ(chip_.Reg8(0x50), 4);
  EXPECT_EQ(Writes(0x230), (std::vector<uint32_t>{1, 2}));
}

TEST_F(BrantorTest, SequenceLoads) {
  Ready();
  struct SeqRecord {
    uint16_t count, pad, pad2, chip_addr;
    uint64_t data;
  };
  // The caller's words at the caller's address.
  uint32_t* words = reinterpret_cast<uint32_t*>(Alloc(12));
  words[0] = 0x11111111;
  words[1] = 0x22222222;
  words[2] = 0x33333333;
  ASSERT_EQ(Ioctl(49, Put(SeqRecord{3, 0, 0, 0x6000, Addr(words)})), 0u);
  BrantorFlush();
  const std::vector<Write> expected = {{0x2e0, 2, false},
                                       {0x6000, 0x11111111, true},
                                       {0x6004, 0x22222222, true},
                                       {0x6008, 0x33333333, true},
                                       {0x2e0, 0xa, false}};
  EXPECT_EQ(chip_.writes(), expected);
  // No data and no count: the built-in sequence.
  chip_.ClearLog();
  ASSERT_EQ(Ioctl(49, Put(SeqRecord{0, 0, 0, 0x6000, 0})), 0u);
  BrantorFlush();
  ASSERT_EQ(chip_.writes().size(), 414u);
  EXPECT_EQ(chip_.writes()[1].reg, 0x4000u);
  EXPECT_EQ(chip_.writes()[412].reg, 0x4000u + 4 * 411);
  // Data with a count of 0 is a load of no words at the caller's address:
  // only the bracketing writes, not the built-in sequence.
  chip_.ClearLog();
  ASSERT_EQ(Ioctl(49, Put(SeqRecord{0, 0, 0, 0x6000, Addr(words)})), 0u);
  BrantorFlush();
  EXPECT_EQ(chip_.writes(), (std::vector<Write>{{0x2e0, 2, false}, {0x2e0, 0xa, false}}));
  // No data with a count fails the data check.
  chip_.ClearLog();
  const std::string log = Logged([&] {
    EXPECT_EQ(Ioctl(49, Put(SeqRecord{3, 0, 0, 0x6000, 0})), 1u);
  });
  EXPECT_NE(log.find("Brantor_Driver_Ioctl: seq not in S space!"), std::string::npos);
  EXPECT_TRUE(chip_.writes().empty());
}

TEST_F(BrantorTest, WakeResumeAndSuspend) {
  Ready();
  chip_.SetReg8(0x57, 0);
  std::string log = Logged([&] { EXPECT_EQ(Ioctl(11), 0u); });
  EXPECT_NE(log.find("BG Voltage chip status error"), std::string::npos);
  using Raw = std::array<uint8_t, 4>;
  const Raw zero = {0, 0, 0, 0}, wake = {0xba, 0xda, 0x00, 0x80};
  EXPECT_EQ(chip_.raw_frames(), (std::vector<Raw>{zero, wake, zero, zero, wake, zero}));
  BrantorFlush();
  EXPECT_EQ(chip_.writes(),
            (std::vector<Write>{
                {0x50, 4, false}, {0x1d, 1, false}, {0x207, 0xff, false}, {0x52, 0x55, false}}));
  chip_.SetReg8(0x57, 1);
  log = Logged([&] { EXPECT_EQ(Ioctl(11), 0u); });
  EXPECT_EQ(log.find("BG Voltage"), std::string::npos);

  chip_.ClearLog();
  EXPECT_EQ(Ioctl(42), 0u);
  EXPECT_EQ(chip_.raw_frames(), (std::vector<Raw>{wake, zero, zero, wake, zero}));
  EXPECT_EQ(Writes(0x1d), (std::vector<uint32_t>{1}));
  chip_.ClearLog();
  EXPECT_EQ(Ioctl(43), 0u);
  EXPECT_EQ(chip_.raw_frames(), (std::vector<Raw>{zero, wake, zero}));
  EXPECT_EQ(chip_.writes(),
            (std::vector<Write>{
                {0x50, 4, false}, {0x1d, 0, false}, {0x207, 0xff, false}, {0x207, 0xff, false}}));
}

TEST_F(BrantorTest, PulseTransmitConfigurationAndPattern) {
  Ready();
  const uint32_t ptx[2] = {0, 3};
  ASSERT_EQ(Ioctl(40, Put(ptx)), 0u);
  BrantorFlush();
  EXPECT_EQ(Writes(0x261), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(Writes(0x50), (std::vector<uint32_t>{0xfe, 4}));

  struct Case {
    uint8_t a, b;
    std::vector<Write> writes;
  };
  const Case cfg[] = {
      {1, 1, {{0x14, 0, false}, {0xb8, 0, false}, {0xb0, 0, false}, {0x50, 0, false}}},
      {0, 0, {{0x14, 2, false}, {0xb8, 0x80, false}, {0xb0, 0x80, false}, {0x50, 0xde, false}}},
  };
  for (const Case& c : cfg) {
    chip_.ClearLog();
    const uint8_t rec[2] = {c.a, c.b};
    ASSERT_EQ(Ioctl(41, Put(rec)), 0u);
    BrantorFlush();
    EXPECT_EQ(chip_.writes(), c.writes);
  }

  struct Pattern {
    uint8_t index, mode;
    uint32_t result;
    std::vector<uint32_t> values;
  };
  const Pattern patterns[] = {
      {0, 3, 0, {0x20, 0x21, 0x20, 0xa0}},
      {6, 2, 0, {0x21}},
      {2, 1, 0, {0x20}},
      {2, 0, 0, {0xa0}},
      {7, 0, 1, {}},
      {0, 4, 1, {}},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(testing::Message() << int{p.index} << " " << int{p.mode});
    chip_.ClearLog();
    const uint8_t rec[2] = {p.index, p.mode};
    EXPECT_EQ(Ioctl(45, Put(rec)), p.result);
    EXPECT_EQ(Writes(0x8f + (p.index > 6 ? 0 : p.index)), p.values);
  }
  // Register 2/33: 0 for a non-zero value, else 2.
  EXPECT_EQ(IoctlU32(2, 5), 0u);
  BrantorFlush();
  EXPECT_EQ(chip_.Reg8(0x14), 0);
  EXPECT_EQ(IoctlU32(33, 0), 0u);
  BrantorFlush();
  EXPECT_EQ(chip_.Reg8(0x14), 2);
}

TEST_F(BrantorTest, IdentityRegisters) {
  Ready();
  chip_.SetChipId(0x02100401);
  uint32_t* id = Put(uint32_t{0});
  ASSERT_EQ(Ioctl(4, id), 0u);
  EXPECT_EQ(*id, 0x02100401u);
  for (uint32_t r = 0x111; r <= 0x124; ++r) chip_.SetReg8(r, static_cast<uint8_t>(r - 0x100));
  uint8_t* sn16 = Alloc(2);
  ASSERT_EQ(Ioctl(51, sn16), 0u);
  EXPECT_EQ(sn16[0], 0x24);
  EXPECT_EQ(sn16[1], 0x23);
  uint8_t* sn = Alloc(4);
  memset(sn, 0xff, 4);
  ASSERT_EQ(Ioctl(53, sn), 0u);
  EXPECT_EQ(std::vector<uint8_t>(sn, sn + 4), (std::vector<uint8_t>{0x24, 0x23, 0x22, 0}));
  uint8_t* lot = Alloc(16);
  lot[15] = 0xaa;
  ASSERT_EQ(Ioctl(54, lot), 0u);
  EXPECT_EQ(std::vector<uint8_t>(lot, lot + 16),
            (std::vector<uint8_t>{0x1c, 0x1b, 0x1a, 0x19, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12,
                                  0x11, 0x1d, 0x1e, 0x1f, 0xaa}));
}

}  // namespace
