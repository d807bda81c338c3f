#include "secure/kernel/devcfg.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"

namespace {

std::string Text(const tzbsp_devcfg_prop& p) {
  return std::string(reinterpret_cast<const char*>(p.value), p.length);
}

class DevcfgTest : public KernelTest {
 protected:
  // Places a fixture built by the blob tool where the boot chain leaves blob 1.
  void LoadBlob1(const std::string& name) {
    std::ifstream f(std::string(DEVCFG_FIXTURE_DIR) + "/" + name + ".bin", std::ios::binary);
    ASSERT_TRUE(f) << name;
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    void* at = phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, bytes.size());
    ASSERT_NE(at, nullptr);
    std::memcpy(at, bytes.data(), bytes.size());
  }

  tzbsp_devcfg_prop Get(const char* device, const char* prop, uint32_t blob = 0, int expect = 0) {
    tzbsp_devcfg_handle h;
    tzbsp_devcfg_prop p = {};
    EXPECT_EQ(tzbsp_devcfg_get_handle_from(device, &h, blob), 0) << device;
    EXPECT_EQ(tzbsp_devcfg_get_prop(&h, prop, 0, &p), expect) << device << " " << prop;
    return p;
  }

  tzbsp_devcfg_prop GetById(uint32_t device, const char* prop, uint32_t id = 0, uint32_t blob = 0,
                            int expect = 0) {
    tzbsp_devcfg_handle h;
    tzbsp_devcfg_prop p = {};
    EXPECT_EQ(tzbsp_devcfg_get_handle_by_id_from(device, &h, blob), 0) << std::hex << device;
    EXPECT_EQ(tzbsp_devcfg_get_prop(&h, prop, id, &p), expect) << std::hex << device;
    return p;
  }
};

TEST(Djb2, MatchesReference) {
  // Values from an independent implementation of h = h * 33 + c.
  EXPECT_EQ(tzbsp_djb2(""), 0x1505u);
  EXPECT_EQ(tzbsp_djb2("/dev/icbcfg/boot"), 0x8dfe53c3u);
  EXPECT_EQ(tzbsp_djb2("/vesk/img_auth"), 0x73a96c2au);
  EXPECT_EQ(tzbsp_djb2("/dev/ab"), 0x1659d825u);
  EXPECT_EQ(tzbsp_djb2("/dev/bA"), 0x1659d825u);
}

TEST_F(DevcfgTest, KernelBlobNamedDevices) {
  struct Case {
    const char* device;
    const char* prop;
    uint32_t value;
  } u32s[] = {{"/dev/icbcfg/boot", "num_channels", 2},
              {"/dev/icbcfg/boot", "num_segments", 4},
              {"/dev/icbcfg/boot", "map_ddr_region_count", 1},
              {"/vesk/img_auth", "pil_supported_in_hyp", 1},
              {"DALDEVICEID_SPMI_DEVICE", "pmic_arb_base_addr", 0x04000000},
              {"DALDEVICEID_SPMI_DEVICE", "useDebugChan", 1}};
  for (const Case& c : u32s) {
    tzbsp_devcfg_prop p = Get(c.device, c.prop);
    EXPECT_EQ(p.type, 0x02u);
    EXPECT_EQ(p.length, 4u);
    EXPECT_EQ(p.value, c.value) << c.prop;
  }
  tzbsp_devcfg_prop s = Get("/dev/icbcfg/boot", "channel_map");
  EXPECT_EQ(s.type, 0x12u);
  EXPECT_NE(s.value, 0u);
  Get("/dev/icbcfg/boot", "no_such_property", 0, -1);

  tzbsp_devcfg_handle h;
  ASSERT_EQ(tzbsp_devcfg_get_handle("/dev/xpu2", &h), 0);
  tzbsp_devcfg_prop p;
  ASSERT_EQ(tzbsp_devcfg_get_prop(&h, nullptr, 130, &p), 0);
  EXPECT_EQ(p.type, 0x12u);
  EXPECT_EQ(p.length, 40u);
  ASSERT_EQ(tzbsp_devcfg_get_handle("/dev/vmidmt", &h), 0);
  ASSERT_EQ(tzbsp_devcfg_get_prop(&h, nullptr, 57, &p), 0);
  EXPECT_EQ(p.length, 16u);
  EXPECT_EQ(tzbsp_devcfg_get_prop(&h, nullptr, 58, &p), -1);

  EXPECT_EQ(tzbsp_devcfg_get_handle("/dev/none", &h), -1);
  EXPECT_EQ(h.blob, nullptr);
  EXPECT_EQ(h.offset, 0u);
}

TEST_F(DevcfgTest, KernelBlobNumericDevices) {
  tzbsp_devcfg_prop p = GetById(0, "DalEnv");
  EXPECT_EQ(p.value, 0x10000001u);
  p = GetById(0, "TargetCfg");
  EXPECT_EQ(p.type, 0x12u);
  EXPECT_EQ(p.length, 2u);  // one word plus one

  struct I2c {
    uint32_t id, irq, base;
    const char* clock;
    const char* hclk;
    const char* sda;
  } buses[] = {
      {0x2000021, 127, 0x07575000, "gcc_blsp1_kwp1_i2c_apps_clk", "gcc_blsp1_ahb_clk",
       "blsp_i2c_sda[1]"},
      {0x20000CB, 138, 0x075BA000, "gcc_blsp2_kwp6_i2c_apps_clk", "gcc_blsp2_ahb_clk",
       "blsp_i2c_sda[12]"},
  };
  for (const I2c& b : buses) {
    EXPECT_EQ(GetById(b.id, "CHIP_IRQ_NUM").value, b.irq);
    EXPECT_EQ(GetById(b.id, "CHIP_KWP_BASE_ADDR").value, b.base);
    EXPECT_EQ(GetById(b.id, "CHIP_APPS_CLK_FREQ_KHZ").value, 19200u);
    p = GetById(b.id, "CHIP_APP_CLK_NAME");
    EXPECT_EQ(p.type, 0x10u);
    EXPECT_EQ(Text(p), b.clock);
    EXPECT_EQ(Text(GetById(b.id, "CHIP_HCLK_NAME")), b.hclk);
    EXPECT_EQ(Text(GetById(b.id, "I2CKWP_GPIO_SDA")), b.sda);
  }
  EXPECT_EQ(Text(GetById(0x2000130, "CHIP_APP_CLK_NAME")), "gcc_blsp2_kwp6_spi_apps_clk");
  EXPECT_EQ(Text(GetById(0x20000BB, "gpio_spi_cs_str")), "blsp_spi_cs_n[4]");
  EXPECT_EQ(GetById(0x2010132, "BAM_TX_PIPE_NUM").value, 10u);
  GetById(0x2010132, "CHIP_HCLK_NAME", 0, 0, -1);  // the last three cores have no names
  tzbsp_devcfg_handle h;
  EXPECT_EQ(tzbsp_devcfg_get_handle_by_id(0x2000099, &h), -1);
  EXPECT_EQ(h.blob, nullptr);
}

// What the platform's description gives blob 0, row by row: the named
// devices and their properties, the numeric devices of the serial engines.
TEST_F(DevcfgTest, KernelBlobHoldsThePlatformTables) {
  enum Kind { kU32, kText, kStruct, kWords };
  struct Row {
    const char* device;  // null: a numeric device
    uint32_t device_id;
    const char* prop;  // null: a numeric property
    uint32_t prop_id;
    Kind kind;
    uint64_t value;  // the value, a structure's size (0: any) or a word count
    std::string text;
  };
  std::vector<Row> rows = {
      {"/dev/ABTimeout", 0, "ABT_Propdata", 0, kStruct, 0, ""},
      {"/dev/NOCError", 0, "NOCError_Propdata", 0, kStruct, 0, ""},
      {"/dev/BIMCError", 0, "BIMCError_Propdata", 0, kStruct, 0, ""},
      {"DALDEVICEID_SPMI_DEVICE", 0, "pmic_arb_base_addr", 0, kU32, 0x04000000, ""},
      {"DALDEVICEID_SPMI_DEVICE", 0, "useDebugChan", 0, kU32, 1, ""},
      {"DALDEVICEID_SPMI_DEVICE", 0, "owner", 0, kU32, 1, ""},
      {"/core/hwengines/bam", 0, "bam_tgt_config", 0, kStruct, 0, ""},
      {"/vesk/img_auth", 0, "pil_supported_in_hyp", 0, kU32, 1, ""},
      {nullptr, 0, "DalEnv", 0, kU32, 0x10000001, ""},
      {nullptr, 0, "TargetCfg", 0, kWords, 0, ""},
  };
  for (uint32_t id : {2, 24, 25, 33, 34, 35, 36, 57, 40})
    rows.push_back({"/dev/vmidmt", 0, nullptr, id, kStruct, 16, ""});
  std::vector<uint32_t> xpus = {2,  3,   4,  5,  6,   9,  33, 39,  42,  41,  45,  46, 48, 49, 55,
                                95, 102, 68, 69, 120, 15, 47, 121, 124, 122, 123, 31, 72, 34};
  for (uint32_t id = 60; id <= 64; ++id) xpus.push_back(id);
  for (uint32_t id = 112; id <= 119; ++id) xpus.push_back(id);
  for (uint32_t id = 125; id <= 130; ++id) xpus.push_back(id);
  for (uint32_t id : xpus) rows.push_back({"/dev/xpu2", 0, nullptr, id, kStruct, 40, ""});

  struct I2c {
    uint32_t id, irq, base, blsp, rg;
  } const i2c[12] = {{0x2000021, 127, 0x07575000, 1, 13}, {0x2000022, 128, 0x07576000, 1, 14},
                     {0x2000023, 129, 0x07576000, 1, 15}, {0x2000024, 130, 0x07578000, 1, 16},
                     {0x2000025, 131, 0x07579000, 1, 17}, {0x2000064, 132, 0x0757A000, 1, 18},
                     {0x20000C6, 133, 0x075B5000, 2, 13}, {0x20000C7, 134, 0x075B6000, 2, 14},
                     {0x20000C8, 135, 0x075B7000, 2, 15}, {0x20000C9, 136, 0x075B8000, 2, 16},
                     {0x20000CA, 137, 0x075B9000, 2, 17}, {0x20000CB, 138, 0x075BA000, 2, 18}};
  for (uint32_t i = 0; i < 12; ++i) {
    const I2c& b = i2c[i];
    const std::string n = std::to_string(i + 1), blsp = std::to_string(b.blsp);
    const std::string core = std::to_string(i % 6 + 1);
    for (const Row& r : std::vector<Row>{
             {nullptr, b.id, "CHIP_BUS_INDEX", 0, kU32, i, ""},
             {nullptr, b.id, "CHIP_IRQ_NUM", 0, kU32, b.irq, ""},
             {nullptr, b.id, "CHIP_KWP_BASE_ADDR", 0, kU32, b.base, ""},
             {nullptr, b.id, "CHIP_APPS_CLK_FREQ_KHZ", 0, kU32, 19200, ""},
             {nullptr, b.id, "CHIP_BLSP_NUM", 0, kU32, b.blsp, ""},
             {nullptr, b.id, "CHIP_KWP_RG_NUM", 0, kU32, b.rg, ""},
             {nullptr, b.id, "GPIO_NUM_ARR", 0, kWords, 1, ""},
             {nullptr, b.id, "SW_ENABLE_INTERRUPTS", 0, kU32, 0, ""},
             {nullptr, b.id, "CHIP_APP_CLK_NAME", 0, kText, 0,
              "gcc_blsp" + blsp + "_kwp" + core + "_i2c_apps_clk"},
             {nullptr, b.id, "CHIP_HCLK_NAME", 0, kText, 0, "gcc_blsp" + blsp + "_ahb_clk"},
             {nullptr, b.id, "I2CKWP_GPIO_SDA", 0, kText, 0, "blsp_i2c_sda[" + n + "]"},
             {nullptr, b.id, "I2CKWP_GPIO_SCL", 0, kText, 0, "blsp_i2c_scl[" + n + "]"}})
      rows.push_back(r);
  }

  struct Spi {
    uint32_t id, core, base, blsp, bam, irq, tx;
  } const spi[15] = {{0x2000048, 1, 0x07575000, 1, 0x07544000, 270, 12},
                     {0x20000B9, 2, 0x07576000, 1, 0x07544000, 270, 14},
                     {0x20000BA, 3, 0x07577000, 1, 0x07544000, 270, 16},
                     {0x20000BB, 1, 0x07578000, 1, 0x07544000, 270, 18},
                     {0x20000BC, 5, 0x07579000, 1, 0x07544000, 270, 20},
                     {0x200012A, 6, 0x0757A000, 1, 0x07544000, 270, 22},
                     {0x200012B, 7, 0x075B5000, 2, 0x07584000, 271, 12},
                     {0x200012C, 8, 0x075B6000, 2, 0x07584000, 271, 14},
                     {0x200012D, 9, 0x075B7000, 2, 0x07584000, 271, 16},
                     {0x200012E, 10, 0x075B8000, 2, 0x07584000, 271, 18},
                     {0x200012F, 11, 0x075B9000, 2, 0x07584000, 271, 20},
                     {0x2000130, 12, 0x075BA000, 2, 0x07584000, 271, 22},
                     {0x2010130, 1, 0x01EB5000, 1, 0x01E84000, 270, 6},
                     {0x2010131, 2, 0x01EB6000, 1, 0x01E84000, 270, 8},
                     {0x2010132, 3, 0x01EB7000, 1, 0x01E84000, 270, 10}};
  for (uint32_t i = 0; i < 15; ++i) {
    const Spi& c = spi[i];
    for (const Row& r : std::vector<Row>{{nullptr, c.id, "KWP_CORE_NUM", 0, kU32, c.core, ""},
                                         {nullptr, c.id, "KWP_BASE_ADDR", 0, kU32, c.base, ""},
                                         {nullptr, c.id, "SW_ENABLE_BAM", 0, kU32, 1, ""},
                                         {nullptr, c.id, "BAM_BLSP_ID", 0, kU32, c.blsp, ""},
                                         {nullptr, c.id, "BAM_BASE_ADDR", 0, kU32, c.bam, ""},
                                         {nullptr, c.id, "BAM_INTERRUPT_ID", 0, kU32, c.irq, ""},
                                         {nullptr, c.id, "BAM_TX_PIPE_NUM", 0, kU32, c.tx, ""},
                                         {nullptr, c.id, "BAM_RX_PIPE_NUM", 0, kU32, c.tx + 1, ""}})
      rows.push_back(r);
    if (i >= 12) continue;
    const std::string n = std::to_string(i + 1), blsp = std::to_string(c.blsp);
    const std::string core = std::to_string(i % 6 + 1);
    for (const Row& r : std::vector<Row>{
             {nullptr, c.id, "GPIO_NUM_ARR", 0, kWords, 0, ""},
             {nullptr, c.id, "gpio_spi_clk_str", 0, kText, 0, "blsp_spi_clk[" + n + "]"},
             {nullptr, c.id, "gpio_spi_cs_str", 0, kText, 0, "blsp_spi_cs_n[" + n + "]"},
             {nullptr, c.id, "gpio_spi_mosi_str", 0, kText, 0, "blsp_spi_mosi[" + n + "]"},
             {nullptr, c.id, "gpio_spi_miso_str", 0, kText, 0, "blsp_spi_miso[" + n + "]"},
             {nullptr, c.id, "CHIP_APP_CLK_NAME", 0, kText, 0,
              "gcc_blsp" + blsp + "_kwp" + core + "_spi_apps_clk"},
             {nullptr, c.id, "CHIP_HCLK_NAME", 0, kText, 0, "gcc_blsp" + blsp + "_ahb_clk"}})
      rows.push_back(r);
  }

  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.device ? r.device : "numeric device ") +
                 (r.device ? "" : std::to_string(r.device_id)) + " " +
                 (r.prop ? r.prop : "#" + std::to_string(r.prop_id)));
    tzbsp_devcfg_handle h;
    ASSERT_EQ(r.device ? tzbsp_devcfg_get_handle(r.device, &h)
                       : tzbsp_devcfg_get_handle_by_id(r.device_id, &h),
              0);
    tzbsp_devcfg_prop p = {};
    ASSERT_EQ(tzbsp_devcfg_get_prop(&h, r.prop, r.prop_id, &p), 0);
    switch (r.kind) {
      case kU32:
        EXPECT_EQ(p.type, 0x02u);
        EXPECT_EQ(p.length, 4u);
        EXPECT_EQ(p.value, r.value);
        break;
      case kText:
        EXPECT_EQ(p.type, 0x10u);
        EXPECT_EQ(Text(p), r.text);
        break;
      case kStruct:
        EXPECT_EQ(p.type, 0x12u);
        EXPECT_NE(p.value, 0u);
        if (r.value != 0) {
          EXPECT_EQ(p.length, r.value);
        }
        break;
      case kWords:
        EXPECT_EQ(p.type, 0x12u);
        if (r.value != 0) {
          EXPECT_EQ(p.length, r.value + 1);
        }
        break;
    }
    // Every list ends in the kernel's end record: a missing name walks to it.
    EXPECT_EQ(tzbsp_devcfg_get_prop(&h, "no such property", 0, &p), -1);
    EXPECT_EQ(p.type, 0xffu);
  }
}

// The blob 1 that the board boots with carries every serial-engine ownership
// word, with the values the chip fixes (two outer blocks, the BAM bases), and
// the peripheral-image load windows.
TEST_F(DevcfgTest, BoardBlob1HoldsTheOwnershipWordsAndLoadWindows) {
  LoadBlob1("devcfg_fixture_blsp_board");
  constexpr uint64_t kSome = ~0ull;
  struct Row {
    const char* device;
    const char* prop;
    uint64_t value;  // 0: any but 0; kSome: any
  } const rows[] = {
      {"BLSP_GLOBAL_PROP", "PERIPH_BLSP1KWP_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "PERIPH_BLSP2KWP_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "PERIPH_BLSP1UART_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "PERIPH_BLSP2UART_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "SSC_BLSPKWP_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "SSC_BLSPUART_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "PERIPH_GPIO_RG_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "NUM_PERIPH_BLSP_CORES", 2},
      {"BLSP_GLOBAL_PROP", "NUM_BLSP_MINICORES", 6},
      {"BLSP_GLOBAL_PROP", "NUM_SSC_MINICORES", 3},
      {"BLSP_GLOBAL_PROP", "PERIPH_SS_BLSP1_BLSP_BAM BASE", 0x07544000},
      {"BLSP_GLOBAL_PROP", "PERIPH_SS_BLSP2_BLSP_BAM BASE", 0x07584000},
      {"BLSP_GLOBAL_PROP", "SSC_BLSP_BLSP_BAM BASE", 0x01E84000},
      {"BLSP_GLOBAL_PROP", "PERIPH_SS_BLSP1_BAMPIPE_SID_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "PERIPH_SS_BLSP2_BAMPIPE_SID_INDEX_START", kSome},
      {"BLSP_GLOBAL_PROP", "SSC_BLSP_BAMPIPE_SID_INDEX_START", kSome},
      {"/tz/oem", "OEM_pil_secure_app_load_region_size", 0},
      {"/tz/oem", "OEM_pil_subsys_load_region_start", 0},
      {"/tz/oem", "OEM_pil_subsys_load_region_size", 0},
  };
  for (const Row& r : rows) {
    tzbsp_devcfg_prop p = Get(r.device, r.prop, 1);
    EXPECT_EQ(p.type, 0x02u) << r.prop;
    if (r.value == 0) {
      EXPECT_NE(p.value, 0u) << r.prop;
    } else if (r.value != kSome) {
      EXPECT_EQ(p.value, r.value) << r.prop;
    }
  }
}

// Blob 0's protection-unit descriptions start with the unit's register base
// and the address of its block name, for every unit of the static table.
TEST_F(DevcfgTest, KernelBlobDescribesTheProtectionUnits) {
  struct Unit {
    uint32_t id;
    const char* name;
    uint64_t base;
  } const units[] = {
      {119, "CFG_CPR", 0x2C000},
      {124, "RAMBLUR_PIMEM_APU", 0x3F000},
      {41, "IMEM_APU", 0x42000},
      {61, "SPDM_APU", 0x4B000},
      {126, "SKL", 0x5A000},
      {60, "SEC_CTRL_APU", 0x7E000},
      {2, "BIMC_APU", 0x404000},
      {39, "MPM2", 0x4A7000},
      {112, "DCC", 0x4B0000},
      {102, "UFS_ICE", 0x633000},
      {6, "CRYPTO0_BAM", 0x642000},
      {72, "IPA", 0x682000},
      {33, "MDSS_APU", 0x9C8000},
      {31, "MMSS_VENUS", 0xCF0000},
      {64, "TLMM", 0x1000000},
      {115, "SSC_BLSP_BAM", 0x1E82000},
      {125, "SDC1_ICE", 0x7446000},
      {45, "BAM_BLSP1_DMA", 0x7542000},
      {46, "BAM_BLSP2_DMA", 0x7582000},
      {69, "SNOC_CFG", 0x2D000},
      {116, "ANOC0_CFG", 0x2E000},
      {117, "ANOC1_CFG", 0x2F000},
      {118, "ANOC2_CFG", 0x30000},
      {68, "RBCR_QDSS", 0x31000},
      {120, "CFG_SSC", 0x32000},
      {121, "RAMBLUR_PIMEM_MPU", 0x3F800},
      {42, "IMEM_MPU", 0x43000},
      {129, "MSS_MPU", 0x5C000},
      {130, "MSS_Q6", 0x5D000},
      {127, "ANOC1_MPU", 0x5E000},
      {128, "ANOC2_MPU", 0x5F000},
      {5, "BOOT_ROM", 0x1FF000},
      {122, "RPM_MSTR_MPU", 0x289000},
      {3, "BIMC_MPU0", 0x432000},
      {4, "BIMC_MPU1", 0x43E000},
      {114, "MMAGIC_XPU2_MNOC", 0x810000},
      {113, "MMAGIC_DSA_MPU", 0x811000},
      {123, "SSC_Q6_MPU", 0x1EC4000},
      {55, "PMIC_ARB", 0x400E000},
      {47, "PNOC_MPU", 0x740F000},
      {15, "LPASS_Q6SS", 0x90B8000},
      {9, "CLK_CTL", 0x390000},
      {62, "TCSR_MUTEX", 0x700000},
      {63, "TCSR_REGS", 0x780000},
      {34, "MMSS_CC", 0x812000},
  };
  tzbsp_devcfg_handle h;
  ASSERT_EQ(tzbsp_devcfg_get_handle("/dev/xpu2", &h), 0);
  for (const Unit& u : units) {
    tzbsp_devcfg_prop p = {};
    ASSERT_EQ(tzbsp_devcfg_get_prop(&h, nullptr, u.id, &p), 0) << u.name;
    ASSERT_EQ(p.length, 40u) << u.name;
    const auto* d = static_cast<const uint8_t*>(phys_ptr(p.value, p.length));
    uint64_t base, name;
    std::memcpy(&base, d, 8);
    std::memcpy(&name, d + 8, 8);
    EXPECT_EQ(base, u.base) << u.name;
    ASSERT_NE(name, 0u) << u.name;
    EXPECT_STREQ(static_cast<const char*>(phys_ptr(name, 1)), u.name);
  }
}

// Bytes of a blob record at a kernel address, read as the blob format lays
// them out (little-endian).
struct Record {
  const uint8_t* at;
  uint64_t u(uint32_t offset, uint32_t width) const {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= uint64_t{at[offset + i]} << (8 * i);
    return v;
  }
  Record to(uint32_t offset, uint64_t len) const {
    return {static_cast<const uint8_t*>(phys_ptr(u(offset, 8), len))};
  }
  std::string text(uint32_t offset) const {
    return static_cast<const char*>(phys_ptr(u(offset, 8), 1));
  }
};

// The bus-error platform records of blob 0, field by field.
TEST_F(DevcfgTest, KernelBlobHoldsTheBusErrorRecords) {
  auto record = [&](const char* device, const char* prop) {
    tzbsp_devcfg_prop p = Get(device, prop);
    return Record{static_cast<const uint8_t*>(phys_ptr(p.value, p.length))};
  };
  Record abt = record("/dev/ABTimeout", "ABT_Propdata");
  ASSERT_EQ(abt.u(0, 1), 23u);
  struct Slave {
    std::string name;
    uint32_t bit;
    uint64_t base;
    uint32_t configure, remote;
  };
  std::vector<Slave> slaves;
  for (uint32_t i = 0; i <= 6; ++i)
    slaves.push_back({"CNOC_" + std::to_string(i), i, 0x00020000 + 0x1000 * i, 1, 0});
  slaves.insert(slaves.end(), {{"CNOC_7", 16, 0x00027000, 1, 0},
                               {"CNOC_8", 27, 0x00028000, 1, 0},
                               {"CNOC_9", 28, 0x00029000, 1, 0},
                               {"SNOC_2", 8, 0x06602000, 1, 0},
                               {"SNOC_1", 26, 0x06601000, 1, 0}});
  for (uint32_t i = 0; i <= 4; ++i)
    slaves.push_back({"PNOC_" + std::to_string(i), 11 + i, 0x07404000 + 0x1000 * i, 1, 0});
  slaves.insert(slaves.end(), {{"MMSS_0", 17, 0x00800000, 1, 0},
                               {"MMSS_1", 18, 0x00801000, 1, 0},
                               {"MMSS_2", 19, 0x00802000, 1, 0},
                               {"MMSS_3", 25, 0x00803000, 1, 0},
                               {"MMSS_4", 24, 0x00804000, 1, 0},
                               {"SSC_CFG", 9, 0x01EC5000, 0, 1}});
  ASSERT_EQ(slaves.size(), 23u);
  Record table = abt.to(8, 23 * 40);
  for (uint32_t i = 0; i < 23; ++i) {
    Record s{table.at + 40 * i};
    SCOPED_TRACE(slaves[i].name);
    EXPECT_EQ(s.text(0), slaves[i].name);
    EXPECT_EQ(s.u(8, 1), slaves[i].bit);
    EXPECT_EQ(s.u(16, 8), slaves[i].base);
    EXPECT_EQ(s.u(24, 8), 0u);
    EXPECT_EQ(s.u(32, 1), slaves[i].configure);
    EXPECT_EQ(s.u(33, 1), slaves[i].remote);
  }
  Record summary = abt.to(16, 64);
  EXPECT_EQ(summary.text(0), "TZ");
  EXPECT_EQ(summary.to(8, 8).u(0, 8), 0x007A8040u);
  EXPECT_EQ(summary.to(16, 8).u(0, 8), 0x007A8020u);
  EXPECT_EQ(summary.u(24, 8), 0x007A0800u);
  EXPECT_EQ(summary.u(32, 4), 229u);
  EXPECT_EQ(summary.u(40, 4), 1u);
  EXPECT_EQ(summary.u(48, 8), 0x007A0804u);
  EXPECT_EQ(summary.u(56, 4), 1u);

  Record noc = record("/dev/NOCError", "NOCError_Propdata");
  struct Instance {
    const char* name;
    uint64_t base, irq;
    uint32_t mask;
  } const instances[7] = {{"CNOC", 0x00500000, 226, 0x44},
                          {"SNOC", 0x00520000, 225, 0x40},
                          {"PNOC", 0x005C0000, 187, 0x44},
                          {"MNOC", 0x005A0000, 186, 0x40},
                          {"A0_NOC_AGGRE0_NOC", 0x00540000, 386, 0x44},
                          {"A1_NOC_AGGRE1_NOC", 0x00560000, 395, 0x44},
                          {"A2_NOC_AGGRE2_NOC", 0x00580000, 404, 0x44}};
  ASSERT_EQ(noc.u(0, 1), 7u);
  table = noc.to(8, 7 * 32);
  for (uint32_t i = 0; i < 7; ++i) {
    Record r{table.at + 32 * i};
    EXPECT_EQ(r.text(0), instances[i].name);
    EXPECT_EQ(r.u(8, 8), instances[i].base) << instances[i].name;
    EXPECT_EQ(r.u(16, 8), instances[i].irq) << instances[i].name;
    EXPECT_EQ(r.u(24, 4), instances[i].mask) << instances[i].name;
  }
  // The extra registers: names where the description gives them, and every
  // address in print order.
  std::vector<std::pair<std::string, uint64_t>> extra;
  const char* const kScmo[6] = {"INTERRUPT_STATUS", "ESYN_ADDR",      "ESYN_ADDR1",
                                "ESYN_APACKET_0",   "ESYN_APACKET_1", "ESYN_APACKET_2"};
  const uint32_t kScmoOffset[6] = {0x100, 0x120, 0x124, 0x128, 0x12C, 0x130};
  for (uint32_t port = 0; port < 2; ++port)
    for (uint32_t k = 0; k < 6; ++k)
      extra.push_back({"BIMC_S_DDR" + std::to_string(port) + "_SCMO_" + kScmo[k],
                       (port ? 0x0043C000 : 0x00430000) + kScmoOffset[k]});
  extra.insert(extra.end(), {{"BIMC_S_DEFAULT_SWAY_INTERRUPT_STATUS", 0x00460100},
                             {"BIMC_S_DEFAULT_SWAY_DEFAULT_SLAVE_STATUS_0", 0x00460400},
                             {"BIMC_S_DEFAULT_SWAY_DEFAULT_SLAVE_STATUS_1", 0x00460410},
                             {"BIMC_S_DEFAULT_SWAY_DEFAULT_SLAVE_STATUS_2", 0x00460420}});
  for (uint32_t k = 0; k < 5; ++k)
    extra.push_back({"BIMC_BRIC_INTERRUPT_STATUS_" + std::to_string(k), 0x00401100 + 0x10 * k});
  for (uint64_t pa : {0x06503000, 0x06503008, 0x06503030, 0x06503034, 0x06503010, 0x06503018,
                      0x06503020, 0x06503028, 0x0650301C, 0x06503024, 0x0650302C, 0x06503100,
                      0x06503104, 0x06503108, 0x0650310C})
    extra.push_back({"", pa});
  const char* const kCbf[9] = {"ERR_STATUS", "ERR_CLR",   "INT_CTRL",  "ERR_CTRL", "ERR_INJ",
                               "ERR_CAP_0",  "ERR_CAP_1", "ERR_CAP_2", "ERR_CAP_3"};
  const uint32_t kCbfOffset[9] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x30, 0x38, 0x40, 0x48};
  for (uint32_t k = 0; k < 9; ++k)
    extra.push_back({std::string("APCS_CBF_M4M_") + kCbf[k], 0x09A50000 + kCbfOffset[k]});
  ASSERT_EQ(extra.size(), 45u);
  ASSERT_EQ(noc.u(32, 1), 45u);
  Record names = noc.to(16, 45 * 8), addrs = noc.to(24, 45 * 8);
  for (uint32_t k = 0; k < 45; ++k) {
    if (!extra[k].first.empty()) {
      EXPECT_EQ(names.text(8 * k), extra[k].first);
    }
    EXPECT_FALSE(names.text(8 * k).empty()) << k;
    EXPECT_EQ(addrs.u(8 * k, 8), extra[k].second) << k;
  }
  ASSERT_EQ(noc.u(48, 1), 2u);
  Record startup = noc.to(40, 16);
  EXPECT_EQ(startup.u(0, 8), 0x00349024u);
  EXPECT_EQ(startup.u(8, 8), 0x00380014u);

  Record bimc = record("/dev/BIMCError", "BIMCError_Propdata");
  EXPECT_EQ(bimc.u(0, 8), 503u);
  EXPECT_EQ(bimc.u(56, 4), 0x00030000u);
  struct Source {
    const char* name;
    uint32_t base;
    std::vector<uint16_t> offsets;  // status, clear, enable, then the group's own
  };
  const std::vector<Source> groups[3] = {
      {{"BRIC INTERRUPT 1", 0x00402000, {0x110, 0x118, 0x11C}},
       {"BRIC INTERRUPT 2", 0x00402000, {0x120, 0x128, 0x12C}},
       {"BRIC INTERRUPT 3", 0x00402000, {0x130, 0x138, 0x13C}}},
      {{"DEFAULT SWAY INTERRUPT", 0x00460000, {0x100, 0x108, 0x10C, 0x400, 0x410, 0x420}}},
      {{"DDR0 SCMO INTERRUPT",
        0x00430000,
        {0x100, 0x108, 0x10C, 0x120, 0x124, 0x128, 0x12C, 0x130}},
       {"DDR1 SCMO INTERRUPT",
        0x0043C000,
        {0x100, 0x108, 0x10C, 0x120, 0x124, 0x128, 0x12C, 0x130}}}};
  const uint32_t kSize[3] = {24, 24, 32};
  for (uint32_t g = 0; g < 3; ++g) {
    ASSERT_EQ(bimc.u(8 + 16 * g, 1), groups[g].size()) << "group " << g + 1;
    Record t = bimc.to(16 + 16 * g, groups[g].size() * kSize[g]);
    for (uint32_t i = 0; i < groups[g].size(); ++i) {
      Record r{t.at + kSize[g] * i};
      const Source& s = groups[g][i];
      EXPECT_EQ(r.text(0), s.name);
      EXPECT_EQ(r.u(8, 4), s.base) << s.name;
      for (uint32_t k = 0; k < s.offsets.size(); ++k)
        EXPECT_EQ(r.u(12 + 2 * k, 2), s.offsets[k]) << s.name << " register " << k;
    }
  }
}

TEST_F(DevcfgTest, EveryPropertyTypeInASecondBlob) {
  tzbsp_devcfg_handle h;
  EXPECT_EQ(tzbsp_devcfg_get_handle_from("/tz/oem", &h, 1), -1);  // nothing placed yet
  LoadBlob1("devcfg_fixture_oem");
  EXPECT_EQ(Get("/tz/oem", "watchdog_bark", 1).value, 6000u);
  struct Inline {
    const char* name;
    uint32_t n;
  } inl[] = {{"five", 5}, {"six", 6}, {"seven", 7}};
  for (const Inline& c : inl) {
    tzbsp_devcfg_prop p = Get("/tz/oem", c.name, 1);
    EXPECT_EQ(p.type, 0x11u);
    EXPECT_EQ(p.length, c.n + 1);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(p.value);
    for (uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(d[i], i + 1);
    // The record holds count, data and terminator padded to four bytes.
    uint32_t key_after;
    std::memcpy(&key_after, d - 5 + 4 + ((c.n + 2 + 3) & ~3u), 4);
    EXPECT_EQ(key_after >> 24, c.n == 7 ? 0x02u : 0x08u) << c.name;
  }
  EXPECT_EQ(Get("/tz/oem", "after_inline", 1).value, 77u);
  tzbsp_devcfg_prop p = Get("/tz/oem", "label", 1);
  EXPECT_EQ(p.type, 0x10u);
  EXPECT_EQ(p.length, 11u);
  EXPECT_EQ(Text(p), "secure side");
  p = Get("/tz/oem", "table", 1);
  EXPECT_EQ(p.type, 0x12u);
  EXPECT_EQ(p.length, 24u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(p.value)[1], 0xbb);
  // Words of their width and record addresses, resolved where the blob lies.
  p = Get("/tz/oem", "linked", 1);
  EXPECT_EQ(p.length, 16u);
  const auto* linked = reinterpret_cast<const uint8_t*>(p.value);
  EXPECT_EQ(std::vector<uint8_t>(linked, linked + 8),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}));
  uint64_t outer, inner;
  std::memcpy(&outer, linked + 8, 8);
  ASSERT_GT(outer, TZBSP_DEVCFG_BLOB1_ADDR);
  EXPECT_EQ(outer % 8, 0u);
  const auto* record = static_cast<const uint8_t*>(phys_ptr(outer, 16));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], 0x08);
  EXPECT_EQ(record[7], 0x01);
  std::memcpy(&inner, record + 8, 8);
  ASSERT_GT(inner, TZBSP_DEVCFG_BLOB1_ADDR);
  EXPECT_EQ(phys_read32(inner), 9u);
  p = Get("/tz/oem", "levels", 1);
  EXPECT_EQ(p.type, 0x12u);
  EXPECT_EQ(p.length, 4u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(p.value)[2], 30u);
  p = Get("/tz/oem", "pins", 1);
  EXPECT_EQ(p.type, 0x11u);
  EXPECT_EQ(p.length, 3u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(p.value)[1], 8);

  ASSERT_EQ(tzbsp_devcfg_get_handle_from("/tz/oem", &h, 1), 0);
  ASSERT_EQ(tzbsp_devcfg_get_prop(&h, nullptr, 0x123, &p), 0);
  EXPECT_EQ(p.value, 0x55u);
  // A record of another type ends the walk: the property behind it is not
  // found, and a matching record of that type fails with its type written.
  Get("/tz/oem", "after_odd", 1, -1);
  p = Get("/tz/oem", "odd", 1, -1);
  EXPECT_EQ(p.type, 0x13u);

  // Blob 1 has its own numeric devices.
  EXPECT_EQ(GetById(0x2000021, "CHIP_IRQ_NUM", 0, 1).value, 500u);
  EXPECT_EQ(GetById(0x2000021, "CHIP_IRQ_NUM", 0, 0).value, 127u);
  uint64_t word = 0;
  EXPECT_EQ(tzbsp_devcfg_blob_word(&word, 1), 0);
  EXPECT_GT(word, TZBSP_DEVCFG_BLOB1_ADDR);
  EXPECT_EQ(tzbsp_devcfg_blob(2), nullptr);
}

TEST_F(DevcfgTest, NamesSharingAHash) {
  LoadBlob1("devcfg_fixture_hash");
  struct Case {
    const char* name;
    int which;  // -1: absent
  } cases[] = {{"/dev/solo", 0}, {"/dev/ab", 1}, {"/dev/bA", 2}, {"/dev/c ", -1}};
  for (const Case& c : cases) {
    tzbsp_devcfg_handle h;
    int rc = tzbsp_devcfg_get_handle_from(c.name, &h, 1);
    if (c.which < 0) {
      EXPECT_EQ(rc, -1) << c.name;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.name;
    tzbsp_devcfg_prop p;
    ASSERT_EQ(tzbsp_devcfg_get_prop(&h, "which", 0, &p), 0);
    EXPECT_EQ(p.value, static_cast<uint64_t>(c.which)) << c.name;
  }
}

TEST_F(DevcfgTest, AbsentNameWithThePresentOnesHashIsNotFound) {
  // "/dev/ab" is alone with its hash in this blob; "/dev/bA" hashes alike.
  LoadBlob1("devcfg_fixture_oem");
  tzbsp_devcfg_handle h;
  EXPECT_EQ(tzbsp_devcfg_get_handle_from("/dev/ab", &h, 1), 0);
  EXPECT_EQ(tzbsp_devcfg_get_handle_from("/dev/bA", &h, 1), -1);
  EXPECT_EQ(h.blob, nullptr);
}

// Damaged second blobs, as the fuzz target found them: counts that reach past
// the property data or overflow, and tables at misaligned addresses, are
// refused instead of being reported or read.
TEST_F(DevcfgTest, DamagedSecondBlobIsRefused) {
  LoadBlob1("devcfg_fixture_oem");
  auto* header = static_cast<tzbsp_devcfg_header*>(
      phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, sizeof(tzbsp_devcfg_header)));
  ASSERT_NE(header, nullptr);

  tzbsp_devcfg_prop levels = Get("/tz/oem", "levels", 1);
  uint32_t* word_count = reinterpret_cast<uint32_t*>(levels.value - 4);
  tzbsp_devcfg_prop pins = Get("/tz/oem", "pins", 1);
  uint8_t* byte_count = reinterpret_cast<uint8_t*>(pins.value - 1);
  // The blob holds physical addresses; the property data starts with its size.
  const auto* data = static_cast<const uint8_t*>(
      phys_ptr(reinterpret_cast<uint64_t>(header->props), sizeof(uint32_t)));
  ASSERT_NE(data, nullptr);
  uint32_t total;
  std::memcpy(&total, data, sizeof(total));
  const uint32_t words_room =
      static_cast<uint32_t>((reinterpret_cast<uint64_t>(data) + total - levels.value) / 4);
  struct Case {
    const char* what;
    const char* prop;
    std::function<void()> damage;
  } cases[] = {
      {"word count one past the data", "levels", [&] { *word_count = words_room + 1; }},
      {"word count wrapping", "levels", [&] { *word_count = 0x40000000; }},
      {"byte count past the data", "pins", [&] { *byte_count = 0xff; }},
  };
  for (const Case& c : cases) {
    const uint32_t words = *word_count;
    const uint8_t bytes = *byte_count;
    c.damage();
    Get("/tz/oem", c.prop, 1, -1);
    *word_count = words;
    *byte_count = bytes;
  }
  // A string offset whose sum with the section's offset wraps in 32 bits is
  // past the data, not a string inside another section.
  {
    const tzbsp_devcfg_prop label = Get("/tz/oem", "label", 1);
    uint32_t strings;
    std::memcpy(&strings, data + offsetof(tzbsp_devcfg_props, strings), 4);
    const uint32_t word =
        static_cast<uint32_t>(label.value - reinterpret_cast<uint64_t>(data)) - strings;
    auto* bytes = const_cast<uint8_t*>(data);
    uint32_t* record_word = nullptr;
    for (uint32_t off = 24; off + 8 <= total && record_word == nullptr; off += 4) {
      uint32_t key, value;
      std::memcpy(&key, bytes + off, 4);
      std::memcpy(&value, bytes + off + 4, 4);
      if (key >> 24 == 0x11 && value == word) {
        record_word = reinterpret_cast<uint32_t*>(bytes + off + 4);
      }
    }
    ASSERT_NE(record_word, nullptr);
    uint32_t names;
    std::memcpy(&names, data + offsetof(tzbsp_devcfg_props, names), 4);
    ASSERT_LT(names, strings);
    // strings + this word is 2^32 + the name section's offset.
    *record_word = static_cast<uint32_t>(0x100000000ull + names - strings);
    Get("/tz/oem", "label", 1, -1);
    *record_word = word;
    EXPECT_EQ(Text(Get("/tz/oem", "label", 1)), "secure side");
  }
  // A count that just fits is still reported.
  *word_count = words_room;
  EXPECT_EQ(Get("/tz/oem", "levels", 1).length, words_room + 1);
  *word_count = 3;

  const tzbsp_devcfg_struct* structs = header->structs;
  header->structs = nullptr;  // a structure record without a table
  Get("/tz/oem", "table", 1, -1);
  header->structs = structs;
  EXPECT_EQ(Get("/tz/oem", "table", 1).length, 24u);

  const tzbsp_devcfg_named* named = header->named;
  header->named = reinterpret_cast<const tzbsp_devcfg_named*>(reinterpret_cast<uint64_t>(named) +
                                                              4);  // misaligned
  tzbsp_devcfg_handle h;
  EXPECT_EQ(tzbsp_devcfg_get_handle_from("/tz/oem", &h, 1), -1);
  header->named = named;
  const uint64_t count = header->named_count;
  header->named_count = UINT64_MAX / sizeof(tzbsp_devcfg_named) + 2;  // the size wraps
  EXPECT_EQ(tzbsp_devcfg_get_handle_from("/tz/oem", &h, 1), -1);
  header->named_count = count;
  EXPECT_EQ(tzbsp_devcfg_get_handle_from("/tz/oem", &h, 1), 0);
}

TEST(DevcfgStrings, BoundedCopiesAndComparisons) {
  char one[1] = {'x'};
  EXPECT_EQ(tzbsp_strlcpy(one, "hello", 1), 5u);
  EXPECT_EQ(one[0], '\0');
  one[0] = 'x';
  EXPECT_EQ(tzbsp_strlcpy(one, "hello", 0), 5u);
  EXPECT_EQ(one[0], 'x');
  char buf[8] = "ab";
  EXPECT_EQ(tzbsp_strlcat(buf, "cdefghij", sizeof(buf)), 10u);
  EXPECT_STREQ(buf, "abcdefg");
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(tzbsp_strlcat(full, "xy", 4), 6u);  // no terminator within size
  EXPECT_EQ(tzbsp_strnlen("abc", 2), 2u);
  uint8_t dst[4] = {};
  EXPECT_EQ(tzbsp_memcpy_n(dst, 4, "abcdef", 6), 4u);

  uint8_t a[16] = {}, b[16] = {};
  EXPECT_EQ(tzbsp_memcmp_consttime(a, b, 16), 0);
  b[9] = 0x10;
  EXPECT_EQ(tzbsp_memcmp_consttime(a, b, 16), 1);
  struct Case {
    const char* x;
    const char* y;
    size_t n;
    int want;
  } cases[] = {{"abc\0xyz", "abc\0qrs", 7, 0},  // differences after a's end are ignored
               {"abc", "abd", 4, 1},
               {"ab\0", "abc", 3, 1},  // the terminator's own difference counts
               {"abc", "xyz", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(tzbsp_strcmp_consttime(c.x, c.y, c.n), c.want) << c.x;
}

// A driver whose object has open and close steps.
struct FakeDriver {
  static int opens, closes, detaches, open_result;
  static uint32_t info_version;
  static int Detach(tzbsp_dal_handle) { return ++detaches, 0; }
  static int Open(tzbsp_dal_handle, uint32_t) { return ++opens, open_result; }
  static int Close(tzbsp_dal_handle) { return ++closes, 0; }
  static int Info(tzbsp_dal_handle, void* info, uint32_t) {
    std::memcpy(info, &info_version, 4);
    return 0;
  }
  static int Attach(const void*, uint32_t, tzbsp_dal_handle* out) {
    *out = reinterpret_cast<tzbsp_dal_handle>(&object);
    return 0;
  }
  static const uint32_t version;
  static const uint32_t* const version_ref;
  static const tzbsp_dal_vtbl vtbl;
  static const tzbsp_dal_object object;
};
int FakeDriver::opens, FakeDriver::closes, FakeDriver::detaches, FakeDriver::open_result;
uint32_t FakeDriver::info_version;
const uint32_t FakeDriver::version = 1;
const uint32_t* const FakeDriver::version_ref = &FakeDriver::version;
const tzbsp_dal_vtbl FakeDriver::vtbl = {nullptr, Detach, Open, Close, nullptr, nullptr, Info};
const tzbsp_dal_object FakeDriver::object = {nullptr, &vtbl, &version_ref};

TEST(DeviceLayer, AttachDetachAndVersions) {
  const uint32_t ids[] = {7, 8};
  const tzbsp_dal_driver drivers[] = {{nullptr, 1, ids + 1}, {FakeDriver::Attach, 2, ids}};
  const tzbsp_dal_driver_table table = {2, drivers};
  const tzbsp_devcfg_named names[] = {{"fake", tzbsp_djb2("fake"), 0, &drivers[1], 0, 0, nullptr}};
  tzbsp_dal_set_drivers(&table, names, 1);
  FakeDriver::opens = FakeDriver::closes = FakeDriver::detaches = FakeDriver::open_result = 0;

  tzbsp_dal_handle h = 1;
  EXPECT_EQ(tzbsp_dal_attach(nullptr, 9, &h), TZBSP_DAL_NO_DRIVER);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(tzbsp_dal_attach(nullptr, 8, &h), TZBSP_DAL_NO_DRIVER);  // record without attach
  ASSERT_EQ(tzbsp_dal_attach(nullptr, 7, &h), 0);
  EXPECT_EQ(FakeDriver::opens, 1);
  EXPECT_EQ(tzbsp_dal_detach(h), 0);
  EXPECT_EQ(FakeDriver::closes, 1);
  EXPECT_EQ(FakeDriver::detaches, 1);

  FakeDriver::open_result = 5;
  EXPECT_EQ(tzbsp_dal_attach_nocontext(7, &h), 5);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(FakeDriver::detaches, 2);
  FakeDriver::open_result = 0;

  FakeDriver::info_version = 0x00020005;
  EXPECT_EQ(tzbsp_dal_attach_version(nullptr, 7, 0x00020001, &h), 0);
  EXPECT_EQ(tzbsp_dal_attach_version(nullptr, 7, 0x00010005, &h), -1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(tzbsp_dal_attach_name("fake", &h), 0);
  EXPECT_EQ(tzbsp_dal_attach_name("faker", &h), TZBSP_DAL_NO_DRIVER);
  EXPECT_EQ(tzbsp_dal_attach_name_version("fake", 0x00030000, &h), -1);

  tzbsp_dal_set_drivers(nullptr, nullptr, 0);
  tzbsp_dal_init();
  EXPECT_EQ(tzbsp_dal_attach(nullptr, 0x2000048, &h), TZBSP_DAL_NO_DRIVER);
  EXPECT_EQ(tzbsp_dal_attach(nullptr, 0x12345, &h), TZBSP_DAL_NO_DRIVER);
}

TEST(DeviceLayer, EventObjects) {
  tzbsp_dal_event mem = {};
  tzbsp_dal_event* e = nullptr;
  EXPECT_EQ(tzbsp_dal_event_create(0x10, &e, &mem), -1);
  ASSERT_EQ(tzbsp_dal_event_create(0x20, &e, &mem), 0);
  EXPECT_EQ(e, &mem);
  EXPECT_EQ(mem.type, 0x21u);
  EXPECT_EQ(tzbsp_dal_event_trigger(e, 0x100, 1, 2, 3), -1);  // no routine yet
  static uint64_t seen;
  auto cb = [](void* ctx, uint64_t a1, uint64_t a2, uint64_t a3) {
    seen = *static_cast<uint64_t*>(ctx) + a1 + a2 + a3;
  };
  uint64_t base = 100;
  ASSERT_EQ(tzbsp_dal_event_set_cb(e, cb, &base), 0);
  EXPECT_EQ(tzbsp_dal_event_trigger(e, 0x100, 1, 2, 3), 0);
  EXPECT_EQ(seen, 106u);
  seen = 0;
  EXPECT_EQ(tzbsp_dal_event_trigger(e, 0x101, 1, 2, 3), 0);
  EXPECT_EQ(seen, 0u);
}

TEST(RegisterAccess, SmmuContextBankReads) {
  soc::Reset();
  soc::PokeRegister(0x5000024, 0x80000000u | (1u << 28));  // 64 KiB pages, start 0x40000
  soc::PokeRegister(0x5000000 + 2 * 0x1000 + 0x40000 + 0x3c, 0xabc);
  uint32_t v = 0;
  EXPECT_EQ(tzbsp_smmu_cb_read_3c(0x5000000, 2, &v), 0);
  EXPECT_EQ(v, 0xabcu);
  tzbsp_reg_write32(0xfffff000, 0x1000, 4, 9);  // wraps at 32 bits
  EXPECT_EQ(soc::PeekRegister(4), 9u);
}

}  // namespace
