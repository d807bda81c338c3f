#include "secure/kernel/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"

namespace {

void Collect(char c, void* ctx) { static_cast<std::string*>(ctx)->push_back(c); }

std::string Fmt(const char* format, ...) {
  std::string out;
  va_list ap;
  va_start(ap, format);
  tzbsp_log_vformat(format, ap, Collect, 16, &out);
  va_end(ap);
  return out;
}

std::string CFmt(const char* format, int64_t v) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), format, static_cast<long>(v));
  return buf;
}

TEST(LogFormat, MatchesSnprintfOnSharedConversions) {
  // Our format (every argument a 64-bit word), the C format for the same
  // output, the value.
  struct {
    const char* ours;
    const char* c;
    int64_t v;
  } cases[] = {
      {"%d", "%ld", 0},
      {"%d", "%ld", -42},
      {"%d", "%ld", INT64_MIN + 1},
      {"%5d", "%5ld", -42},
      {"%-5d|", "%-5ld|", 42},
      {"%05d", "%05ld", -42},
      {"%+d", "%+ld", 42},
      {"% d", "% ld", 42},
      {"%+ d", "%+ ld", 42},
      {"%u", "%lu", 4000000000},
      {"%o", "%lo", 8},
      {"%#o", "%#lo", 8},
      {"%#o", "%#lo", 0},
      {"%x", "%lx", 255},
      {"%#x", "%#lx", 255},
      {"%#x", "%#lx", 0},
      {"%#10x", "%#10lx", 255},
      {"%#010x", "%#010lx", 255},
      {"%-#10x|", "%-#10lx|", 255},
      {"%lx", "%lx", -1},
      {"%08x", "%08lx", 0xbeef},
      {"%*d", "%*ld", 0},
      {"x%%y", "x%%y", 0},
  };
  for (const auto& c : cases) {
    std::string expect;
    if (std::strchr(c.c, '*')) {
      char buf[64];
      std::snprintf(buf, sizeof(buf), c.c, 6, static_cast<long>(c.v));
      expect = buf;
      EXPECT_EQ(Fmt(c.ours, int64_t{6}, c.v), expect) << c.ours;
    } else {
      expect = CFmt(c.c, c.v);
      EXPECT_EQ(Fmt(c.ours, c.v), expect) << c.ours;
    }
  }
  struct {
    const char* format;
    const char* s;
  } strings[] = {{"%s", "ab"},         {"%5s|", "ab"},        {"%-5s|", "ab"}, {"%.3s", "abcdef"},
                 {"%6.2s|", "abcdef"}, {"%-6.2s|", "abcdef"}, {"%s", ""}};
  for (const auto& s : strings) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), s.format, s.s);
    EXPECT_EQ(Fmt(s.format, s.s), buf) << s.format;
  }
  EXPECT_EQ(Fmt("%c%c", uint64_t{'o'}, uint64_t{'k'}), "ok");
}

TEST(LogFormat, OwnConversions) {
  struct {
    std::string got;
    const char* expect;
  } cases[] = {
      {Fmt("%X", uint64_t{255}), "ff"},
      {Fmt("%#X", uint64_t{255}), "0xff"},
      {Fmt("%r", int64_t{-255}), "-ff"},
      {Fmt("%z", int64_t{31}), "1f"},
      {Fmt("%n", uint64_t{31}), "1f"},
      {Fmt("%.3d", int64_t{5}), "5"},
      {Fmt("%*d|", int64_t{-4}, int64_t{7}), "7   |"},
      {Fmt("%q"), "q"},
      {Fmt("ab%"), "ab"},
      {Fmt("%s", static_cast<const char*>(nullptr)), ""},
      {Fmt("%b", uint64_t{0}, "\020\1ON"), "0"},
      {Fmt("%b", uint64_t{5}, "\020\1ON\2TWO\3THREE"), "5<ON,THREE>"},
      {Fmt("%b", uint64_t{0x34}, "\020\6\3FIELD\1LOW"), "34<FIELDd>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect);
}

TEST(LogFormat, PrecisionsBeyondThe32BitRangeStillCapNothingShorter) {
  // A caller's precision is a 64-bit word (or a long digit run): one above 2^32
  // caps no string of this length; its low 32 bits must not be taken instead.
  EXPECT_EQ(Fmt("%.*s|", int64_t{1} << 32, "abc"), "abc|");
  EXPECT_EQ(Fmt("%.*s|", (int64_t{1} << 32) + 2, "abc"), "abc|");
  EXPECT_EQ(Fmt("%.4294967298s|", "abc"), "abc|");
  EXPECT_EQ(Fmt("%.99999999999999999999s|", "abc"), "abc|");
  EXPECT_EQ(Fmt("%.*s|", int64_t{-3}, "abc"), "abc|");
}

class LogRing : public KernelTest {};

TEST_F(LogRing, DiagAreaLayout) {
  auto* raw = static_cast<const uint8_t*>(phys_ptr(tzbsp_layout::kDiagArea, TZBSP_DIAG_SIZE));
  ASSERT_NE(raw, nullptr);
  auto word = [raw](uint32_t off) {
    uint32_t v;
    std::memcpy(&v, raw + off, 4);
    return v;
  };
  EXPECT_EQ(std::memcmp(raw, "adzt", 4), 0);
  const uint32_t header[] = {0x747a6461, 0x00080000, 4,     0x28,   0xa8,
                             0x148,      0x16c,      0xb90, 0x1470, 0xb6c};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(word(4 * i), header[i]) << i;
  for (uint32_t off = 0x28; off < 0xa8; ++off) ASSERT_EQ(raw[off], 0xff) << off;
  EXPECT_EQ(word(0x168), 64u);
  for (uint32_t r = 0; r < 64; ++r) EXPECT_EQ(raw[0x16c + 40 * r + 2], 1) << r;
  EXPECT_EQ(phys_read32(tzbsp_layout::kDiagPublished), tzbsp_layout::kDiagArea);
}

TEST_F(LogRing, EventLine) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{0x07000208}, uint64_t{0x2000601});
  tzbsp_log(TZBSP_LOG_ERROR, "a\nb");
  EXPECT_EQ(soc::LogText(), "(7000208 2000601)\r\na\r\nb\r\n");
  tzbsp_diag* d = tzbsp_diag_area();
  EXPECT_EQ(d->header.pos, 25);
  EXPECT_EQ(d->header.wrap, 0);
}

TEST_F(LogRing, ClosedGateLeavesRingUnchanged) {
  tzbsp_test_enforce_secboot();
  tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{1});
  EXPECT_EQ(tzbsp_diag_area()->header.pos, 0);
  g_tzbsp_boot_info.records[0].debug_state = TZBSP_BOOT_DEBUG_STATE_ALLOWED;
  tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{1});
  EXPECT_EQ(tzbsp_diag_area()->header.pos, 5);
}

TEST_F(LogRing, ExactFillWrapsOnce) {
  std::string text(TZBSP_DIAG_LOG_SIZE - 2, 'x');
  tzbsp_log(TZBSP_LOG_ERROR, "%s", text.c_str());
  tzbsp_diag* d = tzbsp_diag_area();
  EXPECT_EQ(d->header.pos, 0);
  EXPECT_EQ(d->header.wrap, 1);
  EXPECT_EQ(d->log[TZBSP_DIAG_LOG_SIZE - 1], '\n');
}

// A ring in a caller's buffer: the writer trusts only the caller's private
// copy of the positions, restarts an out-of-range one, and never reads the
// positions stored in front of the text.
void WriteApp(char* text, tzbsp_log_header* copy, uint32_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tzbsp_log_write(format, ap, text, copy, size);
  va_end(ap);
}

TEST_F(LogRing, CallerRingPositionsArePrivate) {
  char buffer[4 + 16];
  std::memset(buffer, '.', sizeof(buffer));
  auto* stored = reinterpret_cast<tzbsp_log_header*>(buffer);
  stored->pos = 0xfff0;  // what a hostile owner of the buffer might leave there
  stored->wrap = 7;
  tzbsp_log_header copy = {0, 40};  // out of range: starts over at 0
  WriteApp(buffer + 4, &copy, 16, "hi");
  EXPECT_EQ(copy.pos, 4);
  EXPECT_EQ(copy.wrap, 0);
  EXPECT_EQ(std::string(buffer + 4, 4), "hi\r\n");
  EXPECT_EQ(stored->pos, 4);
  EXPECT_EQ(stored->wrap, 0);
}

// A caller may place its ring at an odd address: the positions in front of
// the text are still written whole (the sanitizers flag a misaligned store).
TEST_F(LogRing, CallerRingAtAnOddAddress) {
  alignas(4) char buffer[1 + 4 + 16];
  std::memset(buffer, '.', sizeof(buffer));
  tzbsp_log_header copy = {0, 0};
  WriteApp(buffer + 1 + 4, &copy, 16, "hi");
  tzbsp_log_header stored;
  std::memcpy(&stored, buffer + 1, sizeof(stored));
  EXPECT_EQ(stored.pos, 4);
  EXPECT_EQ(stored.wrap, 0);
  EXPECT_EQ(std::string(buffer + 5, 4), "hi\r\n");
}

}  // namespace
