/*
 * Pins down the text and byte formats of the stream base classes, mostly through memory streams,
 * with real files where names or extensions matter. Values are written and compared with printf
 * text or little-endian images, then read back. Further tests fix where a reader leaves the
 * position, the exact wording of errors, line counting, indentation and type detection. Each test
 * builds its own streams, but the last one changes the locale of the whole process and has to
 * restore it.
 */
#include "vision/esm/esm_stream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "vision/esm/esm_error.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

// Built from pointer and length, since binary output may contain zero bytes that would end a C
// string.
std::string bytesOf(esm_OutMemStream& outA) {
  int64 size = outA.size();
  return std::string(reinterpret_cast<const char*>(outA.data()), static_cast<size_t>(size));
}

// Yields the message of an ert_Error or a type derived from it, and an empty string when the
// action does not throw. Other exceptions pass through and fail the test.
std::string errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

// Declared apart from the definition because GCC does not accept an attribute after the parameter
// list of a definition. It lets the compiler check the arguments against the format.
std::string printed(const char* formatA, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* formatA, ...) {
  // Longer text would be cut at 127 characters; the numbers printed here stay far below that.
  char text[128];
  va_list args;
  va_start(args, formatA);
  vsnprintf(text, sizeof(text), formatA, args);
  va_end(args);
  return text;
}

TEST(EsmStreamTest, AsciiValuesAreTheirPrintfText) {
  esm_OutMemStream out(esm_IO_ASCII);
  std::string expected;
  auto add = [&](const std::string& textA) { expected += textA + " "; };
  out.write(true).write(" ");
  add("true");
  out.write(false).write(" ");
  add("false");
  // The 8-bit types are written as numbers, not as characters.
  out.write(uint8{255}).write(" ");
  add(printed("%u", 255u));
  out.write(int8{-128}).write(" ");
  add(printed("%i", -128));
  out.write(uint16{65535}).write(" ");
  add(printed("%hu", static_cast<unsigned short>(65535)));
  out.write(int16{-32768}).write(" ");
  add(printed("%hi", static_cast<short>(-32768)));
  out.write(uint32{4294967295u}).write(" ");
  add(printed("%u", 4294967295u));
  out.write(int32{-2147483647 - 1}).write(" ");
  add(printed("%i", -2147483647 - 1));
  out.write(int64{-9000000000000000000}).write(" ");
  add(printed("%lli", -9000000000000000000ll));
  // The prefix is an upper-case 0X, so 31 becomes 0X1F.
  out.writeHex(31).write(" ");
  add(printed("0X%X", 31u));
  // %g keeps six significant digits, so ascii output loses precision: 1234567 is stored as
  // 1.23457e+06.
  for (float f : {1234567.0f, 0.1f, -2.5e-7f, 3.0f, 1e30f}) {
    out.write(f).write(" ");
    add(printed("%g", static_cast<double>(f)));
  }
  for (double d : {0.1, 123456789.0, -1e-300, 6.02214076e23}) {
    out.write(d).write(" ");
    add(printed("%g", d));
  }
  EXPECT_EQ(bytesOf(out), expected);
  // A literal check beside the printf comparison, so that a mistake shared by both sides would
  // still show.
  EXPECT_NE(expected.find("1.23457e+06 0.1 -2.5e-07 3 1e+30"), std::string::npos);
}

// Assembles countA bytes, lowest first: 0x34 followed by 0x12 gives 0x34 | 0x12 << 8 = 0x1234. The
// cast to uint8 keeps bytes from 0x80 up from being sign-extended over the higher bits. The caller
// must make sure that the range lies inside bytesA.
uint64 littleEndian(const std::string& bytesA, size_t offsetA, size_t countA) {
  uint64 value = 0;
  for (size_t i = 0; i < countA; ++i) {
    value |= static_cast<uint64>(static_cast<uint8>(bytesA[offsetA + i])) << (8 * i);
  }
  return value;
}

TEST(EsmStreamTest, BinaryValuesAreLittleEndianImages) {
  esm_OutMemStream out(esm_IO_BINARY);
  out.write(true).write(uint8{0xab}).write(int8{-2});
  out.write(uint16{0x1234}).write(int16{-2});
  out.write(uint32{0xdeadbeef}).write(int32{-3}).write(int64{-4});
  out.writeHex(0x01020304).write(1.5f).write(-2.0);
  // Text is stored bare, with neither a length nor a terminating zero, so a reader has to know how
  // much to expect.
  out.write("txt");
  const std::string b = bytesOf(out);
  // Stops the test on a wrong size, as the offsets below index into b unchecked. The values are
  // packed without padding: 39 bytes of numbers, then 3 of text.
  ASSERT_EQ(b.size(), 1u + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 4 + 4 + 8 + 3);
  EXPECT_EQ(littleEndian(b, 0, 1), 1u);
  EXPECT_EQ(littleEndian(b, 1, 1), 0xabu);
  EXPECT_EQ(littleEndian(b, 2, 1), 0xfeu);
  EXPECT_EQ(littleEndian(b, 3, 2), 0x1234u);
  EXPECT_EQ(littleEndian(b, 5, 2), 0xfffeu);
  EXPECT_EQ(littleEndian(b, 7, 4), 0xdeadbeefu);
  EXPECT_EQ(littleEndian(b, 11, 4), 0xfffffffdu);
  EXPECT_EQ(littleEndian(b, 15, 8), 0xfffffffffffffffcu);
  EXPECT_EQ(littleEndian(b, 23, 4), 0x01020304u);
  EXPECT_EQ(littleEndian(b, 27, 4), 0x3fc00000u);          // IEEE 754 single 1.5
  EXPECT_EQ(littleEndian(b, 31, 8), 0xc000000000000000u);  // IEEE 754 double -2
  EXPECT_EQ(b.substr(39), "txt");

  esm_InMemStream in(b.data(), static_cast<int64>(b.size()), esm_IO_BINARY);
  bool flag = false;
  uint8 u8 = 0;
  int8 i8 = 0;
  uint16 u16 = 0;
  int16 i16 = 0;
  uint32 u32 = 0, hex = 0;
  int32 i32 = 0;
  int64 i64 = 0;
  float f = 0;
  double d = 0;
  in >> flag;
  // The order must repeat that of the writes, because the data carries no type marks. The writeHex
  // value comes back through the plain uint32 reader, since in binary both have the same four-byte
  // image.
  in.read(u8).read(i8).read(u16).read(i16).read(u32).read(i32).read(i64).read(hex).read(f).read(d);
  EXPECT_TRUE(flag);
  EXPECT_EQ(u8, 0xab);
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u32, 0xdeadbeefu);
  EXPECT_EQ(i32, -3);
  EXPECT_EQ(i64, -4);
  EXPECT_EQ(hex, 0x01020304u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.0);
}

// Parses one value from ascii text. With restA given, it also collects the bytes left over, which
// shows exactly where the reader stopped.
template <typename T>
T readAscii(const std::string& textA, std::string* restA = nullptr) {
  esm_InMemStream in(textA.data(), static_cast<int64>(textA.size()), esm_IO_ASCII);
  T value{};
  in.read(value);
  if (restA != nullptr) {
    restA->clear();
    while (!in.eof()) *restA += static_cast<char>(in.get());
  }
  return value;
}

TEST(EsmStreamTest, AsciiNumberReaders) {
  std::string rest;
  // White space and a comment before the number are consumed, but the blank after it is left.
  EXPECT_EQ(readAscii<int32>("  # note\n  42 x", &rest), 42);
  EXPECT_EQ(rest, " x");
  // The unsigned reader takes the minus sign but then stops with 0, leaving the digit for the next
  // read.
  EXPECT_EQ(readAscii<uint32>("-5", &rest), 0u);
  EXPECT_EQ(rest, "5");
  EXPECT_EQ(readAscii<int32>("-5"), -5);
  EXPECT_EQ(readAscii<int32>("+7"), 7);
  EXPECT_EQ(readAscii<uint32>("0x1F"), 31u);
  EXPECT_EQ(readAscii<uint32>("0X1f"), 31u);
  // Integers accept an exponent as well; a negative one drops the fraction, so 1e-3 is 0.
  EXPECT_EQ(readAscii<int32>("1e3"), 1000);
  EXPECT_EQ(readAscii<int32>("1e-3"), 0);
  EXPECT_EQ(readAscii<int32>("0017"), 17);  // no octal
  // No range check is made: 300 - 256 = 44, and below 70000 - 65536 = 4464.
  EXPECT_EQ(readAscii<uint8>("300"), 44);   // truncated to 8 bits
  EXPECT_EQ(readAscii<int16>("70000"), 4464);
  EXPECT_EQ(readAscii<int64>("-9000000000000000000"), -9000000000000000000);
  // From 10^64 on, a power of ten contains the factor 2^64 and is therefore 0 in 64-bit
  // arithmetic.
  EXPECT_EQ(readAscii<int32>("3e999999"), 0);  // ten to a huge power wraps to 0
  EXPECT_EQ(readAscii<double>("2.5e2"), 250.0);
  // The exponent must follow the digits directly; after a blank it is left unread.
  EXPECT_EQ(readAscii<double>("2.5 e2", &rest), 2.5);
  EXPECT_EQ(rest, " e2");
  // Digits may be absent on one side of the point.
  EXPECT_EQ(readAscii<double>(".5"), 0.5);
  EXPECT_EQ(readAscii<double>("5."), 5.0);
  // The fraction is digits times 0.1 to their count, so it may differ from
  // the nearest double by an ulp.
  EXPECT_DOUBLE_EQ(readAscii<double>("-0.25"), -0.25);
  EXPECT_EQ(readAscii<double>("0x10"), 16.0);
  // Text that is no number yields 0 without an error and without being consumed, so callers cannot
  // tell it from a real 0 by the value.
  EXPECT_EQ(readAscii<double>("abc", &rest), 0.0);
  EXPECT_EQ(rest, "abc");
  EXPECT_EQ(readAscii<float>("1.23457e+06"), 1234570.0f);
  EXPECT_EQ(readAscii<double>("0.1"), 0.1);
  // 24 fraction digits are more than a 64-bit integer can hold, so this fails if the digits are
  // simply accumulated in one.
  EXPECT_NEAR(readAscii<double>("0.333333333333333333333333"), 1.0 / 3, 1e-15);
}

// Long digit runs: leading zeros of a fraction carry no digit, and an
// integer part or exponent beyond 64 bits neither wraps nor loses its
// magnitude. strtod gives the reference; the fraction's power of 0.1 keeps
// the result within a few ulps of it.
TEST(EsmStreamTest, AsciiDoublesWithLongDigitRuns) {
  // One entry is -18446744073709551616.5, whose integer part is 2^64: wrapping arithmetic would
  // reduce it to 0 and the result to -0.5.
  for (const char* text :
       {"0.00000000000000000001234", "1e0000000000000000000003", "100000000000000000000",
        "123456789012345678901234567890", "-18446744073709551616.5",
        "0.000000000000000000000000001", "1.5e-0000000000000000000000002",
        "00000000000000000000000000042.25", "98765432109876543210.0123456789e-10"}) {
    const double expected = std::strtod(text, nullptr);
    // The tolerance scales with the expected value. A fixed one would accept 0 for the tiny
    // entries and reject rounding in the huge ones.
    EXPECT_NEAR(readAscii<double>(text), expected, std::fabs(expected) * 1e-14) << text;
  }
  EXPECT_EQ(readAscii<int32>("1e0000000000000000000003"), 1000);
}

// Words count in all lower or all upper case only, so True is refused, as are a cut word and the
// end of the data. Unlike a wrong keyword, this raises an esm_Error that names neither file nor
// line.
TEST(EsmStreamTest, AsciiBooleans) {
  for (const char* text : {"true", "TRUE", "1", " # c\n true"}) {
    EXPECT_TRUE(readAscii<bool>(text)) << text;
  }
  for (const char* text : {"false", "FALSE", "0"}) EXPECT_FALSE(readAscii<bool>(text)) << text;
  for (const char* text : {"True", "yes", "", "tru"}) {
    EXPECT_EQ(errorText([&] { readAscii<bool>(text); }),
              "esm_Error bool esm_InStream::readBoolAscii( bool& boolA ): could not read boolean "
              "from stream")
        << text;
  }
}

TEST(EsmStreamTest, KeywordMatching) {
  std::string text = "size = 3";
  // The length of 8 covers the whole text without its terminating zero.
  esm_InMemStream in(text.data(), 8, esm_IO_ASCII);
  EXPECT_TRUE(in.peek("size ="));
  // A successful peek puts back what it compared, while test leaves the position behind the 6
  // matched characters.
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_TRUE(in.test("size ="));
  EXPECT_EQ(in.tellg(), 6);

  std::string other = "  sizes = 3";
  esm_InMemStream in2(other.data(), static_cast<int64>(other.size()), esm_IO_ASCII);
  // The mismatch comes at the fifth character, s against a blank, after four that agree; those
  // four have to be put back.
  EXPECT_FALSE(in2.test("size ="));
  EXPECT_EQ(in2.tellg(), 2);  // the skipped blanks stay consumed
  // The keyword is longer than the remaining data, so the comparison runs into the end and must
  // still restore the position.
  EXPECT_FALSE(in2.test("sizes = 3 and more"));
  EXPECT_EQ(in2.tellg(), 2);
  // A null keyword matches and consumes nothing: the read below still finds its word at 2 and ends
  // at 2 + 5 = 7.
  EXPECT_TRUE(in2.test(nullptr));
  in2.read("sizes");
  EXPECT_EQ(in2.tellg(), 7);
}

TEST(EsmStreamTest, ParseErrorsNameTheFileAndLine) {
  TestDir dir;
  std::string file = dir.write("list.txt", "ebs_ObjectList\n  size = 2\nend_list x\nmore\n");
  // The extension txt is not a listed one, so the type comes from the content.
  esm_InFStream in(file.c_str(), esm_IO_DETECT);
  EXPECT_EQ(in.ioTypeE, esm_IO_ASCII);
  in.read("ebs_ObjectList");
  in.read("size =");
  int32 size = 0;
  in.read(size);
  EXPECT_EQ(errorText([&] { in.read("end_of_list"); }),
            "ert_Error esm_InStream parse error in file '" + file +
                "', line 3:\nreading  'end_list x'\nexpected 'end_of_list'\n");

  // A memory stream has no file name, and the message then leaves that part out.
  std::string text = "\n\nword";
  esm_InMemStream mem(text.data(), 6, esm_IO_ASCII);
  EXPECT_EQ(errorText([&] { mem.read("other"); }),
            "ert_Error esm_InStream parse error in line 3:\nreading  'word'\nexpected 'other'\n");

  // Three bytes are one short of an int32. Binary errors name the file but no line, since newlines
  // mean nothing there.
  std::string binary = dir.write("three.bin", std::string("\x01\x02\x03", 3));
  esm_InFStream bin(binary.c_str(), esm_IO_BINARY);
  int32 value = 0;
  EXPECT_EQ(errorText([&] { bin.read(value); }),
            "ert_Error esm_InStream parse error in file '" + binary +
                "':\nvoid esm_InStream::read( int32& int32A ): could not read binary value\n");
  esm_InMemStream binMem(text.data(), 1, esm_IO_BINARY);
  double d = 0;
  EXPECT_EQ(
      errorText([&] { binMem.read(d); }),
      "ert_Error esm_InStream parse error:\nvoid esm_InStream::read( double& doubleA ): could "
      "not read binary value\n");
}

// A one-byte binary value at the end of the data is a cut record, as the
// wider values are; _get and the ascii readers still yield 0 there.
TEST(EsmStreamTest, OneByteBinaryValuesAtTheEndOfTheData) {
  // One reader for each one-byte type, in the same order as signatures below, because the loop
  // uses one index for both.
  const std::function<void(esm_InStream&)> reads[] = {
      [](esm_InStream& inA) {
        bool value = true;
        inA.read(value);
      },
      [](esm_InStream& inA) {
        uint8 value = 1;
        inA.read(value);
      },
      [](esm_InStream& inA) {
        int8 value = 1;
        inA.read(value);
      },
      [](esm_InStream& inA) {
        char value = 1;
        inA.read(value);
      },
  };
  const char* const signatures[] = {"bool& boolA", "uint8& uint8A", "int8& int8A", "char& charA"};
  const std::string one("\x05", 1);
  for (int i = 0; i < 4; ++i) {
    // The first read takes the only byte and succeeds; the second finds the end and has to throw.
    esm_InMemStream in(one.data(), 1, esm_IO_BINARY);
    EXPECT_EQ(errorText([&] { reads[i](in); }), "") << signatures[i];
    EXPECT_EQ(errorText([&] { reads[i](in); }),
              std::string("ert_Error esm_InStream parse error:\nvoid esm_InStream::read( ") +
                  signatures[i] + " ): could not read binary value\n");
    // The raw get still reports the end as a plain 0, so only eof can tell it from a stored zero
    // byte.
    EXPECT_EQ(in.get(), 0);
    // An ascii boolean has its own error; the numbers and the char read 0.
    if (i == 0) continue;
    // A length of 0 makes the stream empty from the start.
    esm_InMemStream ascii(one.data(), 0, esm_IO_ASCII);
    EXPECT_EQ(errorText([&] { reads[i](ascii); }), "") << signatures[i];
  }
}

TEST(EsmStreamTest, LineNumbersFollowReadsAndPutBacks) {
  std::string text = "  # note\n  42";
  esm_InMemStream in(text.data(), static_cast<int64>(text.size()), esm_IO_ASCII);
  int32 v = 0;
  in.read(v);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(in.lineNumberE, 1);
  // Offset 8 is the newline after the comment. Seeking leaves lineNumberE alone, so reading that
  // newline again counts it a second time, from 1 to 2.
  in.seekg(8, 0);
  in.get();
  EXPECT_EQ(in.lineNumberE, 2);
  // Putting a newline back lowers the count again, which keeps look-ahead across lines from
  // shifting later error messages.
  in.putBack('\n');
  EXPECT_EQ(in.lineNumberE, 1);
  char buf[8];
  in.seekg(0, 0);
  // Stops before the # and then restores the position, so the two blanks are copied but not
  // consumed.
  in.peek(buf, sizeof(buf), "#");
  EXPECT_STREQ(buf, "  ");
  EXPECT_EQ(in.tellg(), 0);
}

// Tabs are written with the first byte of a line, not after the newline. An empty line therefore
// gets none, and a decIndent made before endl already applies to the line that follows.
TEST(EsmStreamTest, IndentationIsWrittenLazily) {
  esm_OutMemStream out(esm_IO_ASCII);
  out.incIndent();
  out.incIndent();
  out.write("a\nb\n\nc");
  EXPECT_EQ(bytesOf(out), "\t\ta\n\t\tb\n\n\t\tc");
  out.decIndent();
  out.endl();
  out.write("d");
  EXPECT_EQ(bytesOf(out), "\t\ta\n\t\tb\n\n\t\tc\n\td");

  // Binary output ignores the indent, as extra tabs would corrupt the data.
  esm_OutMemStream binary(esm_IO_BINARY);
  binary.incIndent();
  binary.write("a\nb");
  EXPECT_EQ(bytesOf(binary), "a\nb");
}

TEST(EsmStreamTest, IoTypeDetection) {
  // Entries with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. Several pairs differ in one spot only: BM with a zero as its seventh byte is a
  // bitmap, with another value there it is ascii, and so is a BM that ends too early.
  struct Case {
    std::string bytes;
    esm_IOType ioType;
  } cases[] = {
      {std::string("\0\3\0\0", 4), esm_IO_BINARY},
      {std::string("\0\5", 2), esm_IO_BINARY_3},
      {std::string("\1\0", 2), esm_IO_BINARY},
      {std::string("\2", 1), esm_IO_BINARY_2},
      {std::string("\3", 1), esm_IO_BINARY_3},
      {std::string("II*\0rest", 8), esm_IO_TIFF},
      {std::string("MM\0*", 4), esm_IO_TIFF},
      {std::string("II*x", 4), esm_IO_ASCII},
      {std::string("BM\1\2\3\4\0", 7), esm_IO_BMP},
      {std::string("BM\1\2\3\4\5", 7), esm_IO_ASCII},
      {std::string("BM\0\0", 4), esm_IO_ASCII},
      {"", esm_IO_ASCII},
      {"ebs_FloatArr size = 3", esm_IO_ASCII},
      {"# comment", esm_IO_ASCII},
      {"M", esm_IO_ASCII},
  };
  for (const Case& c : cases) {
    // The constructor itself resolves esm_IO_DETECT, so ioTypeE is final before the first read.
    esm_InMemStream in(c.bytes.data(), static_cast<int64>(c.bytes.size()), esm_IO_DETECT);
    EXPECT_EQ(in.ioTypeE, c.ioType) << c.bytes;
    // The bytes inspected must be put back, as the object's own reader starts from the first one.
    EXPECT_EQ(in.tellg(), 0) << c.bytes;
  }

  // For an extension that is not listed, ioType is expected to keep its starting value
  // esm_IO_NONE. The entry jpeg2 is short enough but unknown, while tiffff has six characters and
  // is over the length limit.
  struct Extension {
    const char* extension;
    bool listed;
    esm_IOType ioType;
  } extensions[] = {
      {"bmp", true, esm_IO_BMP},   {"ICO", true, esm_IO_BMP},      {"jpg", true, esm_IO_JPG},
      {"JPEG", true, esm_IO_JPG},  {"tif", true, esm_IO_TIFF},     {"TIFF", true, esm_IO_TIFF},
      {"pgm", true, esm_IO_PGM},   {"ppm", true, esm_IO_PPM},      {"png", true, esm_IO_PNG},
      {"pnm", true, esm_IO_PNM},   {"tga", true, esm_IO_TGA},      {"gif", true, esm_IO_GIF},
      {"pcx", true, esm_IO_PCX},   {"", false, esm_IO_NONE},       {"jpeg2", false, esm_IO_NONE},
      {"bin", false, esm_IO_NONE}, {"tiffff", false, esm_IO_NONE},
  };
  for (const Extension& e : extensions) {
    esm_IOType ioType = esm_IO_NONE;
    EXPECT_EQ(esm_ioTypeOfExtension(e.extension, ioType), e.listed) << e.extension;
    EXPECT_EQ(ioType, e.ioType) << e.extension;
  }

  // A listed extension decides without reading; others are read.
  TestDir dir;
  // The content is plain text, yet the type is TIFF, which shows that the extension takes
  // precedence.
  esm_InFStream tiff(dir.write("x.TIFF", "ascii text").c_str(), esm_IO_DETECT);
  EXPECT_EQ(tiff.ioTypeE, esm_IO_TIFF);
  esm_InFStream jpeg2(dir.write("x.jpeg2", std::string("\0\3", 2)).c_str(), esm_IO_DETECT);
  EXPECT_EQ(jpeg2.ioTypeE, esm_IO_BINARY);
  // Without a dot there is no extension to go by, and three bytes are too few for the four-byte
  // TIFF mark, so ascii remains.
  esm_InFStream noDot(dir.write("plain", "II*").c_str(), esm_IO_DETECT);
  EXPECT_EQ(noDot.ioTypeE, esm_IO_ASCII);
}

TEST(EsmStreamTest, WritersReportRefusedBytes) {
  // A sink that takes a fixed number of bytes.
  class Full : public esm_OutStream {
   public:
    explicit Full(int32 roomA) : room(roomA) {}
    // Compares before decrementing: with room 2, two bytes are accepted and the third is refused,
    // as are later ones.
    bool _put(uint8) override { return room-- > 0; }
    bool isOpen() const override { return true; }
    int64 seekp(int64, int32) override { return 0; }
    int64 tellp() override { return 0; }
    int32 room;
  };
  Full ascii(2);
  EXPECT_EQ(errorText([&] { ascii.write("abc"); }),
            "ert_Error void esm_OutStream::write( const char* stringA ): could not write string "
            "'abc'");
  Full binary(3);
  binary.setIOType(esm_IO_BINARY);
  // Three of the four bytes fit and the last is refused. The sink is then full, so the single byte
  // below fails at once.
  EXPECT_EQ(errorText([&] { binary.write(int32{1}); }),
            "ert_Error void esm_OutStream::write( int32 int32A ): could not write binary value");
  EXPECT_EQ(errorText([&] { binary.write(uint8{1}); }),
            "ert_Error void esm_OutStream::write( uint8 uint8A ): could not write uint8");
}

TEST(EsmStreamTest, DoesNotDependOnTheProcessLocale) {
  TestDir dir;
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1";
  // Skips where the tool or the locale source is not installed, as the test needs a locale with a
  // decimal comma.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE";
  // Has to come before setlocale, because glibc looks in LOCPATH when it loads the locale.
  setenv("LOCPATH", dir.path().c_str(), 1);
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE not loadable";
  char local[32];
  snprintf(local, sizeof(local), "%g", 2.5);
  EXPECT_STREQ(local, "2,5");  // the locale is in effect

  esm_OutMemStream out(esm_IO_ASCII);
  out.write(2.5).write(" ").write(1.25f);
  std::string text = bytesOf(out);
  // Stored text must keep the decimal point, or files written under one locale could not be read
  // under another.
  EXPECT_EQ(text, "2.5 1.25");
  esm_InMemStream in(text.data(), static_cast<int64>(text.size()), esm_IO_ASCII);
  double d = 0;
  float f = 0;
  in.read(d).read(f);
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_EQ(f, 1.25f);
  // Error messages are formatted independently of the locale too.
  EXPECT_STREQ(ert_Error("%.1f", 0.5).text, "ert_Error 0.5");
  // The locale belongs to the process, so later tests that call printf or strtod would otherwise
  // work with the comma.
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

}  // namespace
