// The fuse programming layer and the fuse-row services against the
// simulated fuse controller: row checks and permissions, programming with
// the rail and the fuse clock, read-back verification, the security-state
// word and its SMCs, the anti-rollback writers and the row check code.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/soc/clock_model.h"
#include "platform/soc/fuserom_model.h"
#include "platform/soc/soc.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/target_layout.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/fuse_test_fixture.h"
#include "secure/security/fuserom.h"

// The value of the last request the FUSEROM rail posted to the RPM, or -1
// while it posted none: the fixture's rail is "ldoa" 3, switched by "swen".
int64_t g_rail_switch = -1;

extern "C" void __real_rpm_post_request(uint32_t type, uint32_t id, uint32_t set,
                                        const rpm_kvp* kvp);
extern "C" void __wrap_rpm_post_request(uint32_t type, uint32_t id, uint32_t set,
                                        const rpm_kvp* kvp) {
  if (type == 0x616f646c && id == 3 && kvp != nullptr && kvp->key == 0x6e657773 &&
      kvp->length == 4) {
    uint32_t v = 0;
    std::memcpy(&v, kvp->value, 4);
    g_rail_switch = v;
  }
  __real_rpm_post_request(type, id, set, kvp);
}

namespace {

constexpr uint64_t kNs = 0x80000000;

// Whether the rail's last request switched it on.
bool RailOn() { return g_rail_switch > 0; }

TEST_F(FuseTest, RowReadChecks) {
  Row(0x74130, 0x11, 0x22);
  struct {
    uint32_t address, space, result;
    const char* what;
  } cases[] = {
      {0x70130, 0, 0, "raw row"},
      {0x74130, 1, 0, "the same row corrected"},
      {0x70134, 0, 14, "high word, not a row start"},
      {0x70131, 0, 14, "unaligned inside the raw space"},
      {0x70400, 0, 14, "between regions"},
      {0x70130, 1, 8, "raw row asked in the corrected space"},
      {0x74130, 0, 8, "corrected row asked in the raw space"},
      {0x70800, 0, 2, "past the raw space"},
      {0x7012c, 0, 2, "below the raw space"},
      {0x747f8, 1, 0, "last row of region 44"},
  };
  for (const auto& c : cases) {
    uint32_t out[2] = {0xdead, 0xbeef};
    EXPECT_EQ(tzbsp_fuserom_read_row(c.address, c.space, out), c.result) << c.what;
    if (c.result == 0 && c.address != 0x747f8) {
      EXPECT_EQ(out[0], 0x11u) << c.what;
      EXPECT_EQ(out[1], 0x22u) << c.what;
    }
  }
  EXPECT_EQ(tzbsp_fuserom_read_row(0x70130, 0, nullptr), 1u);
}

TEST_F(FuseTest, ReadPermissionsAndCorrectionErrors) {
  uint32_t out[2];
  soc::PokeRegister(TZBSP_FUSE_READ_DISABLE, 1u << 2);  // region 2
  EXPECT_EQ(tzbsp_fuserom_read_row(0x74138, 1, out), 9u);
  EXPECT_EQ(tzbsp_fuserom_read_row(0x70150, 0, out), 0u);   // region 3 stays readable
  soc::PokeRegister(TZBSP_FUSE_READ_DISABLE + 4, 1u << 0);  // region 32, second word
  EXPECT_EQ(tzbsp_fuserom_read_row(0x70730, 0, out), 9u);

  // A corrected-read error counts only where error correction is on.
  soc::PokeRegister(TZBSP_FUSE_FLAGS, 1);
  EXPECT_EQ(tzbsp_fuserom_read_row(0x74320, 1, out), 0u);  // region 17, correction off
  soc::PokeRegister(TZBSP_FUSE_ECC_ENABLE, 1u << 17);
  EXPECT_EQ(tzbsp_fuserom_read_row(0x74320, 1, out), 15u);
  EXPECT_EQ(soc::FuseRom().Writes(TZBSP_FUSE_FLAGS), 1u);  // cleared by writing 1
}

TEST_F(FuseTest, ProgrammingChecks) {
  const uint32_t one[2] = {0x1, 0};
  soc::PokeRegister(TZBSP_FUSE_ECC_ENABLE, 1u << 17);
  EXPECT_EQ(tzbsp_fuserom_write_row(0x70320, one), 11u);
  EXPECT_EQ(tzbsp_fuserom_write_row(0x74320, one), 8u);  // programming uses the raw space
  soc::PokeRegister(TZBSP_FUSE_WRITE_DISABLE, 1u << 2);
  EXPECT_EQ(tzbsp_fuserom_write_row(0x70130, one), 10u);
  soc::PokeRegister(TZBSP_FUSE_READ_DISABLE, 1u << 3);
  EXPECT_EQ(tzbsp_fuserom_write_row(0x70150, one), 9u);
  EXPECT_EQ(tzbsp_fuserom_write_row(0x70138, nullptr), 1u);
  EXPECT_EQ(Word(0x70320) | Word(0x70130), 0u);
}

TEST_F(FuseTest, ProgramsAndVerifiesARow) {
  soc::PokeRegister(TZBSP_FUSE_CLOCK_CONFIG, 0x103);
  Row(0x70188, 0x3, 0);
  const uint32_t one[2] = {0x1, 0};
  EXPECT_EQ(tzbsp_fuserom_write_row(0x70188, one), 0u);  // bits already blown are no error
  EXPECT_EQ(Word(0x70188), 0x3u);
  const uint32_t more[2] = {0x10, 0x8000};
  EXPECT_EQ(tzbsp_fuserom_write_row(0x70190, more), 0u);
  EXPECT_EQ(Word(0x74190), 0x10u);
  EXPECT_EQ(Word(0x74194), 0x8000u);
  // Programming is off again, with the clock as it was.
  EXPECT_EQ(tzbsp_fuserom_write_enabled(), 0u);
  EXPECT_EQ(g_rail_switch, 0);  // switched on for programming, then off
  EXPECT_EQ(soc::PeekRegister(TZBSP_FUSE_PROG_SETUP0), 0u);
  EXPECT_EQ(soc::PeekRegister(TZBSP_FUSE_PROG_SETUP1), 0x800u);
  EXPECT_EQ(soc::PeekRegister(TZBSP_FUSE_CLOCK_CONFIG), 0x103u);

  // Outside an enable/disable pair the controller blows nothing, and the
  // read-back says so.
  EXPECT_EQ(tzbsp_fuserom_program_row(0x701a0, one), 7u);
  EXPECT_EQ(Word(0x701a0), 0u);
}

TEST_F(FuseTest, ProgrammingFailures) {
  const uint32_t one[2] = {0x1, 0};
  struct {
    const char* what;
    void (*arrange)();
    uint32_t result;
    const char* pmic = "devcfg_fixture_pmic";
  } cases[] = {
      {"row does not take the bits", [] { soc::FuseRom().DropWrites(0x70188); }, 7},
      {"controller error status", [] { soc::FuseRom().SetStatus(2); }, 7},
      {"controller stays busy", [] { soc::FuseRom().SetStatus(1); }, 7},
      {"busy for a while", [] { soc::FuseRom().SetBusyReads(50); }, 0},
      // A PMIC whose configuration has no FUSEROM rail: switching it answers 114.
      {"no rail tables", [] {}, 6, "devcfg_fixture_pmic_smpa"},
      {"clock update never completes", [] { soc::Clocks().Stick(TZBSP_FUSE_CLOCK_CMD); }, 6},
  };
  for (const auto& c : cases) {
    pmic_fixture_ = c.pmic;
    SetUp();
    soc::PokeRegister(TZBSP_FUSE_CLOCK_CONFIG, 0x51a);
    c.arrange();
    EXPECT_EQ(tzbsp_fuserom_write_row(0x70188, one), c.result) << c.what;
    EXPECT_EQ(Word(0x70188), c.result == 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(soc::PeekRegister(TZBSP_FUSE_CLOCK_CONFIG) & 0x71f, 0x51au) << c.what;
    EXPECT_EQ(soc::PeekRegister(TZBSP_FUSE_PROG_SETUP0), 0u) << c.what;
    EXPECT_FALSE(RailOn()) << c.what;
    EXPECT_EQ(tzbsp_fuserom_write_enabled(), 0u) << c.what;
  }
}

TEST_F(FuseTest, WritesARowList) {
  const tzbsp_fuse_row_write rows[] = {
      {0x70130, 0x2, 0x1}, {0x70320, 0, 0x4}, {0x70138, 0, 0x8}, {0, 0, 0}};
  soc::PokeRegister(TZBSP_FUSE_ECC_ENABLE, 1u << 17);
  EXPECT_EQ(tzbsp_fuserom_write_rows(rows), 11u);  // stops at the first failure
  EXPECT_EQ(Word(0x70130), 0x1u);
  EXPECT_EQ(Word(0x70134), 0x2u);
  EXPECT_EQ(Word(0x70138), 0u);
  EXPECT_EQ(tzbsp_fuserom_write_enabled(), 0u);
}

TEST_F(FuseTest, RowServicesReportTheStatus) {
  Row(0x74170, 0x5, 0x6);
  uint8_t buf[8] = {};
  uint32_t status = 99;
  EXPECT_EQ(tzbsp_fuse_read(0x74170, 1, buf, &status), 0);
  EXPECT_EQ(status, 0u);
  uint32_t w[2];
  std::memcpy(w, buf, 8);
  EXPECT_EQ(w[0], 0x5u);
  EXPECT_EQ(w[1], 0x6u);
  EXPECT_EQ(tzbsp_fuse_read(0x74174, 1, buf, &status), 0);
  EXPECT_EQ(status, 14u);
  const uint32_t bits[2] = {0x100, 0};
  std::memcpy(buf, bits, 8);
  EXPECT_EQ(tzbsp_fuse_write_row(0x70170, buf, 0, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Word(0x74170), 0x105u);
  soc::FuseRom().DropWrites(0x70178);
  EXPECT_EQ(tzbsp_fuse_write_row(0x70178, buf, 0, &status), 0);
  EXPECT_EQ(status, 7u);
}

TEST_F(FuseTest, SecurityState) {
  EXPECT_EQ(State(), 0x3du);  // nothing blown, controller answers, debug allowed
  struct {
    const char* what;
    void (*arrange)();
    uint32_t state;
  } cases[] = {
      {"secure boot in force",
       [] {
         soc::PokeRegister(0x7604c, 0x20);
         soc::PokeRegister(0x76050, 0x20);
       },
       0x3c},
      {"fused key without the key hash rows",
       [] {
         soc::PokeRegister(0x7604c, 0x30);
         soc::PokeRegister(0x76050, 0x20);
       },
       0x3d},
      {"fused key with the key hash rows",
       [] {
         soc::PokeRegister(0x7604c, 0x30);
         soc::PokeRegister(0x76050, 0x20);
         for (uint32_t r = 0x741c8; r <= 0x741e0; r += 8) Row(r, 1, 0x10000);
       },
       0x3c},
      {"a key hash row half blown",
       [] {
         soc::PokeRegister(0x7604c, 0x30);
         soc::PokeRegister(0x76050, 0x20);
         for (uint32_t r = 0x741c8; r <= 0x741e0; r += 8) Row(r, 1, 0x1);
         Row(0x741d8, 1, 0x1000000);  // outside the high word's mask
       },
       0x3d},
      {"sense check never completes", [] { soc::FuseRom().SetSenseDead(true); }, 0x3f},
      {"controller error", [] { soc::FuseRom().SetStatus(3); }, 0x3f},
      {"debug fuses blown",
       [] {
         Row(0x74188, 0, 0xf7bfbde0);
         Row(0x74190, 0x6ba, 0);
       },
       0x39},
      {"debug fuses blown, debug row set",
       [] {
         Row(0x74188, 0, 0xf7bfbde0);
         Row(0x74190, 0x6ba, 0);
         Row(0x760c8, 1, 1);
       },
       0x3d},
      {"field 0x74198", [] { Row(0x74198, 0, 0xf); }, 0x35},
      {"permission fields",
       [] {
         Row(0x74150, 1u << 26, 0);
         Row(0x74158, 0x05001408, 0);
         Row(0x74160, 0x05000000, 0);
       },
       0x2d},
      {"permission fields, one missing",
       [] {
         Row(0x74150, 1u << 26, 0);
         Row(0x74160, 0x05000000, 0);
       },
       0x3d},
      {"anti-rollback enabled", [] { Row(0x74178, 1u << 24, 0); }, 0x1d},
      {"boot chain forbids debug", [] { g_tzbsp_boot_info.records[0].debug_state = 2; }, 0x7d},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    EXPECT_EQ(State(), c.state) << c.what;
  }
  EXPECT_EQ(tz_get_secure_state(nullptr, 8), -16);
}

TEST_F(FuseTest, SecurityStateSmcs) {
  uint64_t results[3] = {9, 9, 9};
  EXPECT_EQ(tzbsp_secure_state_smc(results), 0);
  EXPECT_EQ(results[0], 0x3du);
  EXPECT_EQ(results[1], 0u);
  EXPECT_EQ(results[2], 0u);
  EXPECT_EQ(tzbsp_secure_state_smc(nullptr), -18);

  auto* ns = static_cast<uint8_t*>(soc::MapArena(kNs, 0x2000));
  // The buffer must lie in a DDR region the boot chain reported.
  g_tzbsp_ddr_regions = {{{kNs, 0x1000}}, 1};
  struct {
    uint64_t buffer, length;
    int result;
  } cases[] = {
      {kNs, 8, 0},
      {kNs + 0x100, 64, 0},
      {kNs, 7, -16},
      {0, 8, -16},
      {tzbsp_layout::kSecureDdrBase, 8, -18},
      {0x10000, 8, -18},      // not normal-world memory
      {kNs + 0xffc, 8, -18},  // runs out of the DDR region
      {kNs + 0x1000, 8, -18},
  };
  for (const auto& c : cases) {
    std::memset(ns, 0xee, 0x1000);
    EXPECT_EQ(tzbsp_secure_state_buf_smc(c.buffer, c.length, nullptr), c.result) << c.length;
    const uint8_t* at = ns + (c.buffer >= kNs && c.buffer < kNs + 0x1000 ? c.buffer - kNs : 0);
    if (c.result == 0) {
      const uint8_t want[8] = {0x3d, 0, 0, 0, 0, 0, 0, 0};
      EXPECT_EQ(std::memcmp(at, want, 8), 0);
      EXPECT_EQ(at[8], 0xee);
    } else {
      EXPECT_EQ(at[0], 0xee);
    }
  }
  // Through the kernel's table: both rows reach their handlers.
  uint64_t short_buffer[8] = {0x02000606, 0x22, kNs, 7};
  tzbsp_smc_dispatch(short_buffer);
  EXPECT_EQ(static_cast<int64_t>(short_buffer[1]), -16);
  uint64_t state[8] = {0x02000604, 0x0};
  tzbsp_smc_dispatch(state);
  EXPECT_EQ(state[1], 0x3du);  // the handler's own result words
  EXPECT_EQ(state[2], 0u);
}

TEST_F(FuseTest, VersionMasks) {
  struct {
    uint32_t n, mask32, mask16;
  } cases[] = {{1, 0x1, 0x100},
               {3, 0x7, 0x700},
               {15, 0x7fff, 0x7fff00},
               {16, 0xffff, 0xffff00},
               {31, 0x7fffffff, 0xffff00},
               {32, 0xffffffff, 0xffff00},
               {40, 0xffffffff, 0xffff00}};
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_fuse_ver_mask32(c.n), c.mask32) << c.n;
    EXPECT_EQ(tzbsp_fuse_ver_mask16(c.n), c.mask16) << c.n;
  }
}

TEST_F(FuseTest, AntiRollbackWritersOnlyAddBits) {
  Row(0x74170, 0x1, 0x77);
  EXPECT_EQ(tzbsp_fuse_blow_ver32(3), 0);
  EXPECT_EQ(Word(0x74170), 0x7u);
  EXPECT_EQ(Word(0x74174), 0x77u);
  Row(0x74178, 0x100, 0);
  EXPECT_EQ(tzbsp_fuse_blow_ver16(2), 0);
  EXPECT_EQ(tzbsp_fuse_blow_arb_enable(), 0);
  // The enable writer reports the row it read before blowing.
  EXPECT_NE(soc::LogText().find("(b000025 300 0)"), std::string::npos) << soc::LogText();
  EXPECT_EQ(Word(0x74178), 0x1000300u);
  EXPECT_EQ(tzbsp_fuse_fld_74178_ver(), 0x300u);
  EXPECT_EQ(tzbsp_fuse_fld_74178_b24(), 1u << 24);
  EXPECT_EQ(tzbsp_fuse_fld_74170(), 0x7u);

  soc::FuseRom().DropWrites(0x70170);
  EXPECT_EQ(tzbsp_fuse_blow_ver32(5), -1);
  soc::PokeRegister(TZBSP_FUSE_READ_DISABLE, 1u << 8);  // region 8 holds 0x70178
  EXPECT_EQ(tzbsp_fuse_blow_ver16(3), -1);
  EXPECT_EQ(tzbsp_fuse_blow_arb_enable(), -1);
  EXPECT_NE(soc::LogText().find("(8000021 74178)"), std::string::npos);
}

TEST_F(FuseTest, FieldReaders) {
  soc::PokeRegister(0x7419c, 0xff);
  soc::PokeRegister(0x760cc, 0xff);
  soc::PokeRegister(0x7208c, 0xff);
  EXPECT_EQ(tzbsp_fuse_fld_7419c_b2(), 4u);
  EXPECT_EQ(tzbsp_fuse_fld_7419c_b1(), 2u);
  EXPECT_EQ(tzbsp_fuse_fld_760cc(), 0xe7u);
  EXPECT_EQ(tzbsp_fuse_fld_7208c(), 0x12u);

  // Each of the four pairs needs one of its bits.
  EXPECT_EQ(tzbsp_fuse_fld_debug_combo(), 0u);
  soc::PokeRegister(0x741b4, (1u << 13) | (1u << 7) | (1u << 15));
  EXPECT_EQ(tzbsp_fuse_fld_debug_combo(), 0u);
  soc::PokeRegister(0x74190, 1u << 1);
  EXPECT_EQ(tzbsp_fuse_fld_debug_combo(), 1u);
  soc::PokeRegister(0x741b4, (1u << 13) | (1u << 15) | (1u << 9));
  EXPECT_EQ(tzbsp_fuse_fld_debug_combo(), 0u);
  soc::PokeRegister(0x7418c, 1u << 31);
  EXPECT_EQ(tzbsp_fuse_fld_debug_combo(), 1u);
}

TEST_F(FuseTest, PermissionCheck) {
  EXPECT_EQ(tzbsp_fuse_perm_check(), 0u);
  struct {
    uint32_t row, low, high, result;
  } cases[] = {{0x74378, 0x20, 0, 1},      {0x74378, 0x20000000, 0, 1}, {0x74378, 0, 0x2000, 1},
               {0x74378, 0x2000, 0, 0},    {0x74380, 0x200000, 0, 1},   {0x74380, 0, 0x200000, 1},
               {0x74380, 0, 0x20000000, 0}};
  for (const auto& c : cases) {
    SetUp();
    Row(c.row, c.low, c.high);
    EXPECT_EQ(tzbsp_fuse_perm_check(), c.result) << std::hex << c.row << " " << c.low;
  }
  soc::PokeRegister(TZBSP_FUSE_READ_DISABLE, 1u << 24);  // region 24 holds both rows
  EXPECT_EQ(tzbsp_fuse_perm_check(), 0xffu);
}

// The check code's values for these rows are shared with provisioning's
// command that blows key rows, whose tests check them against the CRC-7 form.
TEST_F(FuseTest, RowCheckCode) {
  struct {
    uint32_t low, high, result;
  } cases[] = {{0, 0, 0},
               {0x1, 0, 0x23000000},
               {0, 0x800000, 0x51800000},
               {0xffffffff, 0xffffff, 0x1effffff},
               {0, 0x80000000, 0x80000000}};  // bits 24-31 are not cleared first
  for (const auto& c : cases) {
    EXPECT_EQ(tzbsp_fuse_row_ecc(c.low, c.high), c.result) << std::hex << c.low << " " << c.high;
  }
}

TEST_F(FuseTest, MemsetByte) {
  uint8_t b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(tzbsp_memset_byte(b + 1, 0x1a7, 7), b + 1);
  const uint8_t want[9] = {1, 0xa7, 0xa7, 0xa7, 0xa7, 0xa7, 0xa7, 0xa7, 9};
  EXPECT_EQ(std::memcmp(b, want, 9), 0);
}

}  // namespace
