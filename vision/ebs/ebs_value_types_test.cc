#include "vision/ebs/ebs_value_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ebs/ebs_time.h"

namespace {

using EbsValueTypesTest = EbsTest;

TEST(EbsRandomTest, MinimalStandardGenerator) {
  uint32 seed = 1;
  for (int i = 0; i < 10000; ++i) seed = ebs_random(seed);
  EXPECT_EQ(seed, 1043618065u);
  EXPECT_EQ(ebs_random(0u), 16807u);
  EXPECT_EQ(ebs_random(1u), 16807u);
  EXPECT_EQ(ebs_random(4294967295u), 2147483647u - 16807u);
  EXPECT_EQ(ebs_random(0.0), 16807 / 2147483647.0);
  EXPECT_EQ(ebs_random(-3.0), 16807 / 2147483647.0);
}

TEST(EbsDotProductTest, IntegerFormsWidenAndWrap) {
  const int8 a8[] = {-128, 127};
  EXPECT_EQ(ebs_dotProduct(a8, a8, 2), 32513);
  std::vector<int16> a16(19, -32768);
  // 19 x 2^30 wraps around in int32.
  EXPECT_EQ(ebs_dotProduct(a16.data(), a16.data(), 19),
            static_cast<int32>(static_cast<uint32>(19u << 30)));
  EXPECT_EQ(ebs_dotProduct16(a16.data(), a16.data(), 3), 3 << 30);
}

TEST(EbsDotProductTest, FloatFormsAreOneFusedChainInIndexOrder) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  for (int32 n : {0, 1, 7, 8, 9, 64, 1001}) {
    std::vector<float> a(n), b(n);
    std::vector<double> c(n), d(n);
    for (int32 i = 0; i < n; ++i) {
      a[i] = static_cast<float>(value(random));
      b[i] = static_cast<float>(value(random));
      c[i] = value(random);
      d[i] = value(random);
    }
    float accF = 0;
    double accD = 0;
    for (int32 i = 0; i < n; ++i) {
      accF = fmaf(a[i], b[i], accF);
      accD = fma(c[i], d[i], accD);
    }
    EXPECT_EQ(ebs_dotProduct(a.data(), b.data(), n), accF) << n;
    EXPECT_EQ(ebs_dotProduct(c.data(), d.data(), n), accD) << n;
  }
}

TEST_F(EbsValueTypesTest, PhaseTablesSineAndCosine) {
  EXPECT_EQ(ebs_atanTable[16384], 8192);
  EXPECT_EQ(ebs_atanTable[0], 0);
  EXPECT_NEAR(ebs_Phase(uint16{0}).sin(), 7.7e-8, 1e-9);
  EXPECT_NEAR(ebs_Phase(uint16{0}).cos(), 1.0000188, 1e-7);
  EXPECT_NEAR(ebs_Phase(uint16{16384}).cos(), -7.7e-8, 1e-9);
  EXPECT_NEAR(ebs_Phase(uint16{16384}).sin(), 1.0000188, 1e-7);
  EXPECT_NEAR(ebs_Phase(uint16{8192}).sin(), 0.70712, 1e-5);
  EXPECT_NEAR(ebs_Phase(uint16{8192}).cos(), 0.70712, 1e-5);
  // Against the library functions within the first-order error.
  for (uint32 p = 0; p < 65536; p += 97) {
    const double angle = p * 2 * M_PI / 65536;
    EXPECT_NEAR(ebs_Phase(static_cast<uint16>(p)).sin(), std::sin(angle), 3e-5) << p;
    EXPECT_NEAR(ebs_Phase(static_cast<uint16>(p)).cos(), std::cos(angle), 3e-5) << p;
  }
}

TEST_F(EbsValueTypesTest, PhaseOfPoints) {
  const struct {
    float x, y;
    uint16 phase;
  } cases[] = {{0, 0, 0},    {1, 0, 0},      {0, 1, 16384},   {-1, 0, 32768}, {0, -1, 49152},
               {1, 1, 8192}, {-1, 1, 24576}, {-1, -1, 40960}, {1, -1, 57344}};
  for (const auto& c : cases) {
    EXPECT_EQ(ebs_Phase(c.x, c.y).valueE, c.phase) << c.x << "," << c.y;
  }
  // Every octant against the library arctangent, within one table step.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  for (int i = 0; i < 2000; ++i) {
    const float x = coordinate(random), y = coordinate(random);
    const double expected = std::atan2(y, x) * 32768 / M_PI;
    const int32 got = static_cast<int16>(ebs_Phase(x, y).valueE);
    double difference = std::fabs(got - expected);
    if (difference > 32768) difference = 65536 - difference;
    EXPECT_LE(difference, 1.0) << x << "," << y;
  }
  // A point without a direction (a NaN coordinate, or both infinite) gives a
  // NaN ratio; it reads the table's first entry instead of an index far
  // outside the table.
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    float x, y;
    uint16 phase;
  } undirected[] = {{inf, inf, 16384},   {nan, 1, 16384},   {1, nan, 49152},
                    {-inf, -inf, 49152}, {nan, nan, 49152}, {-inf, inf, 16384}};
  for (const auto& c : undirected) {
    EXPECT_EQ(ebs_Phase(c.x, c.y).valueE, c.phase) << c.x << "," << c.y;
  }
}

TEST_F(EbsValueTypesTest, ValueRecords) {
  const ebs_Complex complex(1, -0.5f);
  const ebs_AbsPhase absPhase(2, ebs_Phase(uint16{16384}));
  const ebs_RGBByte rgb(1, 200, 255);
  const ebs_UVByte uv(7, 128);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, complex), "( 1 + i-0.5 )");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, absPhase), "2 exp( 0.5PI i ) ");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ebs_Phase(uint16{49152})), "-0.5PI ");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, rgb), "[r = 1, g = 200, b = 255]");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, uv), "[u = 7, v = 128]");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ebs_BitField(255)), "0XFF");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, absPhase).size(), 6u);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, rgb), "\1\310\377");

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_Complex c;
    ebs_readRecord(io, ebs_record(io, complex), c);
    EXPECT_EQ(c.realE, 1);
    EXPECT_EQ(c.imagE, -0.5f);
    ebs_AbsPhase a;
    ebs_readRecord(io, ebs_record(io, absPhase), a);
    EXPECT_EQ(a.absE, 2);
    EXPECT_EQ(a.phaseE.valueE, 16384);
    ebs_RGBByte r;
    ebs_readRecord(io, ebs_record(io, rgb), r);
    EXPECT_TRUE(r == rgb);
    ebs_UVByte u;
    ebs_readRecord(io, ebs_record(io, uv), u);
    EXPECT_TRUE(u == uv);
  }
  const struct {
    const char* text;
    uint16 phase;
  } phases[] = {{"-0.5PI ", 49152}, {"1PI", 32768}, {"0.25 PI", 8192}, {"-1PI", 32768}};
  for (const auto& p : phases) {
    ebs_Phase phase;
    ebs_readRecord(esm_IO_ASCII, p.text, phase);
    EXPECT_EQ(phase.valueE, p.phase) << p.text;
  }
  for (const char* text : {"255", "0xff", "0XFF"}) {
    ebs_BitField bits;
    ebs_readRecord(esm_IO_ASCII, text, bits);
    EXPECT_EQ(bits.bitsE, 255u) << text;
  }
  ebs_Complex c;
  EXPECT_NE(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "( 1 - i2 )", c); }).find("expected '+ i'"),
      std::string::npos);
}

TEST(EbsBitFieldTest, SetBitsAndMasks) {
  ebs_BitField bits;
  bits.setBit(33, true);
  EXPECT_EQ(bits.bitsE, 2u);
  bits.setMask(0xf0, true);
  bits.setBit(5, false);
  EXPECT_EQ(bits.bitsE, 0xd2u);
  bits.setMask(0x12, false);
  EXPECT_EQ(bits.bitsE, 0xc0u);
}

TEST(EbsComplexTest, MagnitudeAndPolarForm) {
  ebs_initPhaseTables();
  EXPECT_EQ(ebs_Complex(3, 4).abs(), 5);
  const ebs_Complex fromPolar(ebs_AbsPhase(2, ebs_Phase(uint16{16384})));
  EXPECT_NEAR(fromPolar.realE, 0, 1e-6);
  EXPECT_NEAR(fromPolar.imagE, 2, 1e-4);
  EXPECT_EQ(ebs_Complex(0, -1).phase().valueE, 49152);
}

TEST_F(EbsValueTypesTest, TimeTextAgainstTheCLibrary) {
  // TZ=UTC: the date text is ctime's text with milliseconds and the flag.
  const time_t t = 1766365323;
  char expected[64];
  std::snprintf(expected, sizeof(expected), "%.19s.250 +0h %s", std::ctime(&t),
                std::ctime(&t) + 20);
  const ebs_Time time(t + 0.25);
  EXPECT_EQ(std::string(time.dateText()), expected);
  EXPECT_EQ(std::string(time.dateText()), "Mon Dec 22 01:02:03.250 +0h 2025\n");
  EXPECT_STREQ(time.classId().name, "ebs_Time");

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_Time read(0.0);
    ebs_readRecord(io, ebs_record(io, time), read);
    EXPECT_EQ(read.secondsE, t + 0.25) << io;
  }
  EXPECT_EQ(std::string(ebs_Time(-5.0).dateText()), "Thu Jan  1 00:00:00.000 +0h 1970\n");
  const ebs_Time now;
  EXPECT_GT(now.secondsE, 1.7e9);
}

// A date text read back writes the same text again for every millisecond,
// and microsecond times keep truncating to their millisecond.
TEST_F(EbsValueTypesTest, TimeTextReadBackKeepsItsMilliseconds) {
  for (int ms = 0; ms < 1000; ++ms) {
    char text[64];
    std::snprintf(text, sizeof(text), "Mon Dec 22 01:02:03.%03d +0h 2025\n", ms);
    ebs_Time time(0.0);
    time.time(text);
    ASSERT_EQ(std::string(time.dateText()), text);
  }
  EXPECT_EQ(std::string(ebs_Time(1766365323.122999).dateText()),
            "Mon Dec 22 01:02:03.122 +0h 2025\n");
  EXPECT_EQ(std::string(ebs_Time(1766365323.9999996).dateText()),
            "Mon Dec 22 01:02:03.999 +0h 2025\n");
}

TEST_F(EbsValueTypesTest, TimeParseErrors) {
  const std::string month =
      "ert_Error ebs_Time& ebs_Time::time( const char* timeA ): could not parse month of '";
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"Mon Xyz 22 01:02:03.250 +0h 2025", month + "Mon Xyz 22 01:02:03.250 +0h 2025'"},
      {"Mon Dec", month + "Mon Dec'"},  // shorter than the columns
      {"Mon Dec 22 01:02:03.250 +0h 202", month + "Mon Dec 22 01:02:03.250 +0h 202'"},
      {"Mon Dec 22 01:02:03.250 -0h 2025",
       "ert_Error ebs_Time& ebs_Time::time( const char* timeA ): could not parse daylight "
       "savings time indicator of 'Mon Dec 22 01:02:03.250 -0h 2025'"},
  };
  for (const auto& c : cases) {
    ebs_Time time(1.0);
    EXPECT_EQ(ebs_errorText([&] { time.time(c.text); }), c.error) << c.text;
    EXPECT_EQ(time.secondsE, 1.0);
  }
}

TEST_F(EbsValueTypesTest, ScalarRecords) {
  const ebs_IntObj i(7);
  const ebs_BoolObj b(true);
  const ebs_FloatObj f(2.5f);
  const ebs_DoubleObj d(-1.5);
  const ebs_Int64Obj l(int64{1} << 40);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, i), "ebs_IntObj 7 ");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, b), "ebs_BoolObj true");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, f), "ebs_FloatObj 2.5 ");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, d), "ebs_DoubleObj -1.5 ");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, l), "ebs_Int64Obj 1099511627776 ");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, i), binaryClassId(26) + le32(7));
  EXPECT_EQ(ebs_record(esm_IO_BINARY, b), binaryClassId(29) + "\1");

  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_IntObj i2;
    ebs_BoolObj b2;
    ebs_FloatObj f2;
    ebs_DoubleObj d2;
    ebs_Int64Obj l2;
    ebs_readRecord(io, ebs_record(io, i), i2);
    ebs_readRecord(io, ebs_record(io, b), b2);
    ebs_readRecord(io, ebs_record(io, f), f2);
    ebs_readRecord(io, ebs_record(io, d), d2);
    ebs_readRecord(io, ebs_record(io, l), l2);
    EXPECT_TRUE(i2 == i) << io;
    EXPECT_TRUE(b2 == b) << io;
    EXPECT_TRUE(f2 == f) << io;
    EXPECT_TRUE(d2 == d) << io;
    EXPECT_TRUE(l2 == l) << io;
  }
}

TEST_F(EbsValueTypesTest, ScalarConversions) {
  ebs_Int64Obj l;
  l = static_cast<const ebs_Object&>(ebs_FloatObj(-2.7f));
  EXPECT_EQ(l.valueE, -2);
  l = static_cast<const ebs_Object&>(ebs_IntObj(-5));
  EXPECT_EQ(l.valueE, -5);
  ebs_FloatObj f(1);
  EXPECT_EQ(ebs_errorText([&] { f = static_cast<const ebs_Object&>(ebs_IntObj(3)); }),
            "ert_Error ebs_Object& ebs_FloatObj::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'ebs_FloatObj&'");
  EXPECT_EQ(f.valueE, 1);
  // Equality needs the same class and value.
  EXPECT_FALSE(static_cast<const ebs_Object&>(ebs_IntObj(3)) == ebs_Int64Obj(3));
  EXPECT_FALSE(ebs_IntObj(3) == ebs_IntObj(4));

  ebs_ObjectPtr clone = ebs_DoubleObj(0.5).clone();
  EXPECT_EQ(static_cast<ebs_DoubleObj&>(*clone).valueE, 0.5);
}

}  // namespace
