/*
 * Converts typed values to bytes and back on top of the byte operations that concrete streams
 * supply. ioTypeE picks the form: text, parsed by the sign, digit and exponent readers, or the
 * memory image of the value. Text input goes through get() and putBack(), which keep lineNumberE
 * right for parse errors; output bytes sent through put() gain indentation in text form.
 * setIOType() belongs before the first typed call, since it chooses the form and resets the line
 * or indentation state.
 */
#include "vision/esm/esm_stream.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "vision/ert/ert_format.h"
#include "vision/esm/esm_error.h"

namespace {

constexpr const char* whiteSpace = " \t\n\r";

// The decimal digits that an uint64 always holds.
constexpr int32 maxSignificantDigits = 19;

// The zero byte is ruled out first, because strchr would match it with the terminator of the set.
// A null set contains nothing.
bool isOneOf(uint8 byteA, const char* setA) {
  return byteA != 0 && setA != nullptr && strchr(setA, byteA) != nullptr;
}

// Gives -1 for a byte that is no hexadecimal digit, which ends the loop in readDigits().
int hexValue(uint8 byteA) {
  if (byteA >= '0' && byteA <= '9') return byteA - '0';
  if (byteA >= 'a' && byteA <= 'f') return byteA - 'a' + 10;
  if (byteA >= 'A' && byteA <= 'F') return byteA - 'A' + 10;
  return -1;
}

// valueA times ten to the power exponentA in wrapping 64-bit arithmetic;
// 10^64 is 0 modulo 2^64, so further factors change nothing.
uint64 timesPowerOfTen(uint64 valueA, int64 exponentA) {
  for (int64 i = 0; i < exponentA && i < 64; ++i) valueA *= 10;
  return exponentA >= 64 ? 0 : valueA;
}

}  // namespace

// Compares without regard to case, so "TIFF" becomes "tiff" and finds esm_IO_TIFF. The length
// limit of 5 leaves room for the terminator in lower. ioTypeA is written on a match alone.
bool esm_ioTypeOfExtension(const ert_String& extA, esm_IOType& ioTypeA) {
  if (extA.length() == 0 || extA.length() >= 6) return false;
  char lower[6] = {};
  for (int32 i = 0; i < extA.length(); ++i) {
    char c = extA[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static const struct {
    const char* extension;
    esm_IOType ioType;
  } table[] = {
      {"bmp", esm_IO_BMP},  {"ico", esm_IO_BMP},   {"jpg", esm_IO_JPG}, {"jpeg", esm_IO_JPG},
      {"tif", esm_IO_TIFF}, {"tiff", esm_IO_TIFF}, {"pgm", esm_IO_PGM}, {"ppm", esm_IO_PPM},
      {"png", esm_IO_PNG},  {"pnm", esm_IO_PNM},   {"tga", esm_IO_TGA}, {"gif", esm_IO_GIF},
      {"pcx", esm_IO_PCX},
  };
  for (const auto& entry : table) {
    if (strcmp(lower, entry.extension) == 0) {
      ioTypeA = entry.ioType;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- input

int64 esm_InStream::_read(void* bufA, int64 sizeA) {
  // Fetching through get() keeps the line count right. The result is below sizeA if the data ends
  // early.
  uint8* buf = static_cast<uint8*>(bufA);
  int64 count = 0;
  while (count < sizeA && !eof()) buf[count++] = get();
  return count;
}

int64 esm_InStream::_peek(void*, int64) {
  throw ert_NotImplementedError(
      "int64 esm_InStream::_peek( void*, int64 ): function is not implemented");
}

// Copies the flags but neither the io type nor the line number.
void esm_InStream::copySettings(const esm_InStream& inA) {
  if (&inA != this) flagsE = inA.flagsE;
}

// Counts newlines as they pass; putBack() takes the count back, so code that looks ahead must use
// the two as a pair.
uint8 esm_InStream::get() {
  uint8 byte = _get();
  if (byte == '\n') ++lineNumberE;
  return byte;
}

void esm_InStream::putBack(uint8 byteA) {
  if (byteA == '\n') --lineNumberE;
  _putBack(byteA);
}

// Takes one raw byte in text too, without skipping white space; the uint8 and int8 overloads parse
// a number there instead.
esm_InStream& esm_InStream::read(char& charA) {
  charA = static_cast<char>(ioTypeE == esm_IO_ASCII
                                ? get()
                                : readBinaryByte("void esm_InStream::read( char& charA ): could "
                                                 "not read binary value"));
  return *this;
}

// Stores at most maxA - 1 bytes and the terminator. A stop character ends the text and stays in
// the stream for the next read. With maxA 0 the buffer is not touched.
void esm_InStream::read(char* bufA, uint32 maxA, const char* stopCharsA) {
  if (maxA == 0) return;
  uint32 count = 0;
  while (count + 1 < maxA && !eof()) {
    uint8 byte = get();
    if (isOneOf(byte, stopCharsA)) {
      putBack(byte);
      break;
    }
    bufA[count++] = static_cast<char>(byte);
  }
  bufA[count] = '\0';
}

// Reads as above and then returns the bytes last first, so that "ab" goes back as b, a and is read
// again in order.
void esm_InStream::peek(char* bufA, uint32 maxA, const char* stopCharsA) {
  read(bufA, maxA, stopCharsA);
  if (maxA == 0) return;
  for (size_t i = strlen(bufA); i > 0; --i) putBack(static_cast<uint8>(bufA[i - 1]));
}

// Leaves the byte it finds unread, or stops at the end of the data if there is none.
void esm_InStream::skipTo(uint8 byteA) {
  while (!eof()) {
    uint8 byte = get();
    if (byte == byteA) {
      putBack(byte);
      return;
    }
  }
}

// A comment runs up to its newline, which stays in the stream and is judged against whiteA in the
// next round. The first byte that is neither white nor a comment start is put back.
void esm_InStream::skip(const char* whiteA, const char* commentA) {
  while (!eof()) {
    uint8 byte = get();
    if (isOneOf(byte, commentA)) {
      skipTo('\n');
    } else if (!isOneOf(byte, whiteA)) {
      putBack(byte);
      return;
    }
  }
}

esm_InStream& esm_InStream::skipWhiteOnly() {
  skip(whiteSpace, nullptr);
  return *this;
}

esm_InStream& esm_InStream::skipSpaces() {
  skip(" \t", nullptr);
  return *this;
}

esm_InStream& esm_InStream::skipWhite() {
  skip(whiteSpace, "#");
  return *this;
}

// Consumes textA if it comes next after white space and comments. On a mismatch the differing byte
// and then the matched ones go back in reverse order, but the skipped white space stays consumed.
// Data that ends inside textA is a mismatch.
bool esm_InStream::test(const char* textA) {
  if (textA == nullptr) return true;
  skipWhite();
  size_t matched = 0;
  for (; textA[matched] != '\0'; ++matched) {
    if (eof()) break;
    uint8 byte = get();
    if (byte != static_cast<uint8>(textA[matched])) {
      putBack(byte);
      break;
    }
  }
  if (textA[matched] == '\0') return true;
  while (matched > 0) putBack(static_cast<uint8>(textA[--matched]));
  return false;
}

// A match was consumed by test(), so the text is returned from its last character to its first.
bool esm_InStream::peek(const char* textA) {
  if (textA == nullptr) return true;
  if (!test(textA)) return false;
  for (size_t i = strlen(textA); i > 0; --i) putBack(static_cast<uint8>(textA[i - 1]));
  return true;
}

// After a failed test() the stream again stands at the differing text. Up to 63 bytes of that line
// are read for the message, and parseError() then throws.
void esm_InStream::read(const char* textA) {
  if (textA == nullptr || test(textA)) return;
  char found[64];
  read(found, sizeof(found), "\r\n");
  parseError("reading  '%s'\nexpected '%s'", found, textA);
}

// Formats the caller's message first and then throws with as much context as there is: the file if
// it has a name, and the line for text streams. lineNumberE counts from 0, hence the + 1. This
// does not return, and callers rely on that.
void esm_InStream::parseError(const char* formatA, ...) {
  char message[1024];
  va_list args;
  va_start(args, formatA);
  if (ert_vsnprintf(message, sizeof(message), formatA, args) < 0) message[0] = '\0';
  va_end(args);
  const char* title = "esm_InStream parse error";
  const char* file = fileName();
  const bool ascii = ioTypeE == esm_IO_ASCII;
  if (ascii && file != nullptr) {
    throw ert_Error("%s in file '%s', line %i:\n%s\n", title, file, lineNumberE + 1, message);
  }
  if (ascii) throw ert_Error("%s in line %i:\n%s\n", title, lineNumberE + 1, message);
  if (file != nullptr) throw ert_Error("%s in file '%s':\n%s\n", title, file, message);
  throw ert_Error("%s:\n%s\n", title, message);
}

// ---------------------------------------------------------------- ascii numbers

int32 esm_InStream::readSign() {
  // Skips white space and comments before the number, then consumes a sign if there is one. No
  // sign counts as plus.
  skipWhite();
  uint8 byte = peek();
  if (byte == '+' || byte == '-') {
    get();
    return byte == '-' ? -1 : 1;
  }
  return 1;
}

// Reads hexadecimal digits after 0x or 0X, otherwise decimal ones, and puts back the byte that
// ended them. valueA wraps modulo 2^64. In hexadecimal text an e is a digit, so 0x1e2 is 482 and
// has no exponent.
void esm_InStream::readDigits(uint64& valueA, bool& hexA, int32& countA, double* decimalA) {
  valueA = 0;
  hexA = false;
  countA = 0;
  uint8 byte = get();
  if (byte == '0' && (peek() == 'x' || peek() == 'X')) {
    get();
    hexA = true;
    for (byte = get(); hexValue(byte) >= 0; byte = get()) {
      valueA = valueA * 16 + static_cast<uint64>(hexValue(byte));
      ++countA;
    }
    if (decimalA != nullptr) *decimalA = static_cast<double>(valueA);
  } else {
    // Beside the wrapping integer, the first significant digits and the
    // count of those after them give the value as a double without wrapping.
    uint64 significant = 0;
    // Leading zeros are not counted here, so they do not use up the 19 digits.
    int32 significantCount = 0;
    int64 dropped = 0;
    for (; byte >= '0' && byte <= '9'; byte = get()) {
      valueA = valueA * 10 + (byte - '0');
      if (countA < INT32_MAX) ++countA;
      if (significantCount < maxSignificantDigits) {
        significant = significant * 10 + (byte - '0');
        if (significant != 0) ++significantCount;
      } else if (dropped < INT32_MAX) {
        ++dropped;
      }
    }
    if (decimalA != nullptr) {
      *decimalA = static_cast<double>(significant);
      // For 23 digits, the first 19 are in significant and dropped is 4, so the value is scaled by
      // 10^4.
      if (dropped > 0) *decimalA *= std::pow(10.0, static_cast<double>(dropped));
    }
  }
  // 0 is what the end of the data yields: nothing to step back over.
  if (byte != 0 && byte != 1) putBack(byte);
}

// Reads the digits of a fraction or an exponent and leaves the following byte unread. Surplus
// digits are consumed but ignored. countA includes leading zeros, as the caller needs it for the
// scale: "0025" gives value 25 and count 4, which is 25 * 0.1^4 = 0.0025.
void esm_InStream::readDecimalDigits(uint64& valueA, int32& countA) {
  valueA = 0;
  countA = 0;
  int32 significantCount = 0;
  for (uint8 byte = peek(); byte >= '0' && byte <= '9' && !eof(); byte = peek()) {
    get();
    // Digits beyond what 64 bits hold add nothing to a fraction or an
    // exponent; keeping them would wrap the value into garbage. Leading
    // zeros are no such digits: they only move the ones after them.
    if (significantCount < maxSignificantDigits && countA < INT32_MAX) {
      // At most 19 significant digits get here, and the largest such number is below 2^64, so this
      // cannot wrap.
      valueA = valueA * 10 + (byte - '0');
      ++countA;
      if (valueA != 0) ++significantCount;
    }
  }
}

// Returns 0 if no e or E follows, which leaves the number unscaled. Otherwise the letter is
// consumed and readSign() and readDecimalDigits() read the rest.
int64 esm_InStream::readExponent() {
  if (eof() || (peek() != 'e' && peek() != 'E')) return 0;
  get();
  int32 sign = readSign();
  uint64 digits = 0;
  int32 count = 0;
  readDecimalDigits(digits, count);
  // 19 digits may pass the int64 range; any such power is out of reach.
  const int64 magnitude = digits > uint64{INT64_MAX} ? INT64_MAX : static_cast<int64>(digits);
  // The magnitude is at most INT64_MAX, so its negation fits as well.
  return sign * magnitude;
}

uint64 esm_InStream::readUIntAscii() {
  if (readSign() < 0) return 0;
  uint64 value = 0;
  bool hex = false;
  int32 count = 0;
  readDigits(value, hex, count);
  int64 exponent = readExponent();
  if (exponent < 0) return 0;
  return timesPowerOfTen(value, exponent);
}

// The magnitude is built unsigned and the sign applied last. For "-12e2" the digits give 12, the
// exponent makes it 1200, and 0 - 1200 wraps to the bit pattern of -1200.
int64 esm_InStream::readIntAscii() {
  int32 sign = readSign();
  uint64 value = 0;
  bool hex = false;
  int32 count = 0;
  readDigits(value, hex, count);
  int64 exponent = readExponent();
  if (exponent < 0) return 0;
  value = timesPowerOfTen(value, exponent);
  return static_cast<int64>(sign < 0 ? 0 - value : value);
}

// Adds the fraction to the integer part, then applies sign and exponent. "-1.25e2" gives 1, then 1
// + 25 * 0.1^2 = 1.25, then -1.25 and finally -125.
double esm_InStream::readDoubleAscii() {
  double sign = readSign();
  uint64 digits = 0;
  bool hex = false;
  int32 count = 0;
  double value = 0;
  readDigits(digits, hex, count, &value);
  // Hexadecimal text has neither fraction nor exponent, so a following point stays in the stream.
  if (hex) return sign * value;
  if (!eof() && peek() == '.') {
    get();
    uint64 fraction = 0;
    int32 fractionCount = 0;
    readDecimalDigits(fraction, fractionCount);
    value = value + static_cast<double>(fraction) * std::pow(0.1, fractionCount);
  }
  value *= sign;
  int64 exponent = readExponent();
  if (exponent != 0) value *= std::pow(10.0, static_cast<double>(exponent));
  return value;
}

// Accepts 0, 1, or true and false in all lower or all upper case. The first byte selects the one
// word to test, so "True" is refused. On failure boolA keeps its value.
bool esm_InStream::readBoolAscii(bool& boolA) {
  skipWhite();
  const uint8 byte = eof() ? 0 : peek();
  if (byte == '0' || byte == '1') {
    get();
    boolA = byte == '1';
    return true;
  }
  const char* word = byte == 'T'   ? "TRUE"
                     : byte == 't' ? "true"
                     : byte == 'F' ? "FALSE"
                     : byte == 'f' ? "false"
                                   : nullptr;
  // The first byte was just peeked at, so test() still finds the whole word, and it puts back what
  // it matched if the word differs.
  if (word == nullptr || !test(word)) {
    throw esm_Error(
        "bool esm_InStream::readBoolAscii( bool& boolA ): could not read boolean from stream");
  }
  boolA = byte == 'T' || byte == 't';
  return true;
}

// ---------------------------------------------------------------- typed readers

uint8 esm_InStream::readBinaryByte(const char* errorA) {
  // get() yields 0 at the end of the data; a binary record is never cut.
  if (eof()) parseError("%s", errorA);
  return get();
}

// The bytes go to a local array first, so a short read throws before valueA is changed. memcpy
// also avoids any demand on alignment.
template <typename T>
void esm_InStream::readBinary(T& valueA, const char* errorA) {
  uint8 bytes[sizeof(T)];
  if (_read(bytes, sizeof(T), 1) != static_cast<int64>(sizeof(T))) parseError("%s", errorA);
  memcpy(&valueA, bytes, sizeof(T));  // the little-endian memory image
}

// A multi-byte integer: decimal or hexadecimal text in ascii streams, the
// little-endian memory image in binary ones.
template <typename T>
esm_InStream& esm_InStream::readInteger(T& valueA, const char* errorA) {
  if (ioTypeE != esm_IO_ASCII) {
    readBinary(valueA, errorA);
  } else if constexpr (std::is_signed<T>::value) {
    // The parsed 64-bit value is narrowed to T by the cast, without a range check.
    valueA = static_cast<T>(readIntAscii());
  } else {
    valueA = static_cast<T>(readUIntAscii());
  }
  return *this;
}

esm_InStream& esm_InStream::read(bool& boolA) {
  if (ioTypeE == esm_IO_ASCII) {
    readBoolAscii(boolA);
  } else {
    // Any byte other than 0 counts as true.
    boolA =
        readBinaryByte("void esm_InStream::read( bool& boolA ): could not read binary value") != 0;
  }
  return *this;
}

// In text the number is parsed in 64 bits and its low 8 bits are kept, so "300" gives 44.
esm_InStream& esm_InStream::read(uint8& valueA) {
  valueA = ioTypeE == esm_IO_ASCII
               ? static_cast<uint8>(readUIntAscii())
               : readBinaryByte(
                     "void esm_InStream::read( uint8& uint8A ): could not read binary "
                     "value");
  return *this;
}

esm_InStream& esm_InStream::read(int8& valueA) {
  valueA = ioTypeE == esm_IO_ASCII
               ? static_cast<int8>(readIntAscii())
               : static_cast<int8>(readBinaryByte(
                     "void esm_InStream::read( int8& int8A ): could not read binary value"));
  return *this;
}

esm_InStream& esm_InStream::read(uint16& valueA) {
  return readInteger(valueA,
                     "void esm_InStream::read( uint16& uint16A ): could not read binary value");
}

esm_InStream& esm_InStream::read(int16& valueA) {
  return readInteger(valueA,
                     "void esm_InStream::read( int16& int16A ): could not read binary value");
}

esm_InStream& esm_InStream::read(uint32& valueA) {
  return readInteger(valueA,
                     "void esm_InStream::read( uint32& uint32A ): could not read binary value");
}

esm_InStream& esm_InStream::read(int32& valueA) {
  return readInteger(valueA,
                     "void esm_InStream::read( int32& int32A ): could not read binary value");
}

esm_InStream& esm_InStream::read(int64& valueA) {
  return readInteger(valueA,
                     "void esm_InStream::read( int64& int64A ): could not read binary value");
}

esm_InStream& esm_InStream::read(float& valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    // Text is parsed in double precision and rounded to float once, at the end.
    valueA = static_cast<float>(readDoubleAscii());
  } else {
    readBinary(valueA, "void esm_InStream::read( float& floatA ): could not read binary value");
  }
  return *this;
}

esm_InStream& esm_InStream::read(double& valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    valueA = readDoubleAscii();
  } else {
    readBinary(valueA, "void esm_InStream::read( double& doubleA ): could not read binary value");
  }
  return *this;
}

// ---------------------------------------------------------------- io type

esm_IOType esm_InStream::detectIOType() {
  // A known extension of the file name decides without touching the data. Otherwise the first
  // bytes are compared with known beginnings, and text is assumed if nothing fits.
  if (const char* file = fileName()) {
    const char* dot = strrchr(file, '.');
    esm_IOType byExtension;
    if (esm_ioTypeOfExtension(ert_String(dot != nullptr ? dot + 1 : ""), byExtension)) {
      return byExtension;
    }
  }
  if (eof()) return esm_IO_ASCII;

  // The bytes read so far; every one is put back at the end.
  uint8 read[4];
  // Counts the bytes taken with get(), including one that did not match, so that the loop at the
  // end returns exactly these.
  int count = 0;
  // Reads on while the bytes equal expectedA, up to lengthA bytes in all.
  auto matches = [&](const char* expectedA, int lengthA) {
    // count is already 1 here because of the byte the switch looks at, so comparing starts with
    // the second one.
    while (count < lengthA) {
      if (eof()) return false;
      read[count] = get();
      if (read[count] != static_cast<uint8>(expectedA[count])) {
        ++count;
        return false;
      }
      ++count;
    }
    return true;
  };

  esm_IOType result = esm_IO_ASCII;
  read[count++] = get();  // not at the end: checked above
  switch (read[0]) {
    case 0:
      // After a leading 0 the next byte itself is the number of the io type. If the data ends
      // here, the result stays text.
      if (!eof()) {
        read[count++] = get();
        result = static_cast<esm_IOType>(read[1]);
      }
      break;
    case 1:
      result = esm_IO_BINARY;
      break;
    case 2:
      result = esm_IO_BINARY_2;
      break;
    case 3:
      result = esm_IO_BINARY_3;
      break;
    case 'I':
      if (matches("II*\0", 4)) result = esm_IO_TIFF;
      break;
    case 'M':
      if (matches("MM\0*", 4)) result = esm_IO_TIFF;
      break;
    case 'B':
      // Two letters could also begin a text, so more is required: the five bytes after "BM" are
      // looked at without consuming them, and the last of these, at offset 6 of the data, must be
      // 0.
      if (matches("BM", 2)) {
        uint8 header[5];
        if (_peek(header, 5) == 5 && header[4] == 0) result = esm_IO_BMP;
      }
      break;
    default:
      break;
  }
  while (count > 0) putBack(read[--count]);
  return result;
}

// Detection moves through the data and back, so the line number is reset after it. Counting
// restarts at the current position, which need not be the start of the file.
void esm_InStream::setIOType(esm_IOType ioTypeA) {
  ioTypeE = ioTypeA == esm_IO_DETECT ? detectIOType() : ioTypeA;
  lineNumberE = 0;
}

// ---------------------------------------------------------------- output

int64 esm_OutStream::_write(const void* bufA, int64 sizeA) {
  // Sends the bytes through put(), so text gets its indentation here too. Stops at the first byte
  // that fails and returns the number written before it.
  const uint8* buf = static_cast<const uint8*>(bufA);
  int64 count = 0;
  while (count < sizeA && put(buf[count])) ++count;
  return count;
}

int64 esm_OutStream::_write(const void* bufA, int64 typeSizeA, int64 sizeA) {
  return _write(bufA, typeSizeA * sizeA);
}

// The io type and the indentation state are left as they are.
void esm_OutStream::copySettings(const esm_OutStream& outA) {
  if (&outA != this) flagsE = outA.flagsE;
}

// In text form the tabs are held back until a line gets its first character, so empty lines stay
// free of them. Other forms pass the byte on unchanged.
bool esm_OutStream::put(uint8 byteA) {
  if (ioTypeE == esm_IO_ASCII) {
    if (lineStartE && byteA != '\n') {
      // Uses _put() directly; put() would still see lineStartE set and would indent the tabs
      // themselves.
      for (int32 i = 0; i < indentE; ++i) _put('\t');
    }
    lineStartE = byteA == '\n';
  }
  return _put(byteA);
}

esm_OutStream& esm_OutStream::endl() {
  put('\n');
  sync();
  return *this;
}

esm_OutStream& esm_OutStream::flush() {
  sync();
  return *this;
}

// Unlike input, this detects nothing and stores the type as given. Indentation starts again at 0,
// as if at the beginning of a line.
void esm_OutStream::setIOType(esm_IOType ioTypeA) {
  ioTypeE = ioTypeA;
  indentE = 0;
  lineStartE = true;
}

// Writes up to the terminator, which is not written itself. The pointer must not be null. On
// failure, the characters before the failing one have already gone out.
esm_OutStream& esm_OutStream::write(const char* stringA) {
  for (const char* c = stringA; *c != '\0'; ++c) {
    if (!put(static_cast<uint8>(*c))) {
      throw ert_Error(
          "void esm_OutStream::write( const char* stringA ): could not write string '%s'", stringA);
    }
  }
  return *this;
}

// Uses words that readBoolAscii() accepts.
esm_OutStream& esm_OutStream::writeBoolAscii(bool boolA) { return write(boolA ? "true" : "false"); }

// Text form prints through asciiFormatA, which must suit T after the usual argument promotion;
// other forms write the sizeof(T) bytes of the value, as readBinary() expects them. Callers that
// serve one form alone pass nullptr for the argument that form does not use.
template <typename T>
void esm_OutStream::writeValue(const char* asciiFormatA, T valueA, const char* errorA) {
  if (ioTypeE == esm_IO_ASCII) {
    char text[64];
    ert_snprintf(text, sizeof(text), asciiFormatA, valueA);
    write(text);
  } else if (writeBuffer(&valueA, sizeof(T), 1) != static_cast<int64>(sizeof(T))) {
    throw ert_Error("%s", errorA);
  }
}

esm_OutStream& esm_OutStream::write(bool boolA) {
  if (ioTypeE == esm_IO_ASCII) return writeBoolAscii(boolA);
  // A single byte of 0 or 1, matching the non-zero test in read(bool&).
  if (!put(boolA ? 1 : 0))
    throw ert_Error("void esm_OutStream::write( bool boolA ): could not write binary value");
  return *this;
}

esm_OutStream& esm_OutStream::write(uint8 valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    // Widened to unsigned so that it prints as a number and not as a character; read(uint8&)
    // parses it back.
    writeValue<unsigned>("%u", valueA, nullptr);
  } else if (!put(valueA)) {
    throw ert_Error("void esm_OutStream::write( uint8 uint8A ): could not write uint8");
  }
  return *this;
}

esm_OutStream& esm_OutStream::write(int8 valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    writeValue<int>("%i", valueA, nullptr);
  } else if (!put(static_cast<uint8>(valueA))) {
    throw ert_Error("void esm_OutStream::write( int8 int8A ): could not write int8");
  }
  return *this;
}

// The two forms need different types: text takes the promoted unsigned, while binary must pass the
// uint16 itself so that two bytes are written and not four.
esm_OutStream& esm_OutStream::write(uint16 valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    writeValue<unsigned>("%hu", valueA, nullptr);
  } else {
    writeValue(nullptr, valueA,
               "void esm_OutStream::write( uint16 uint16A ): could not write binary value");
  }
  return *this;
}

esm_OutStream& esm_OutStream::write(int16 valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    writeValue<int>("%hi", valueA, nullptr);
  } else {
    writeValue(nullptr, valueA,
               "void esm_OutStream::write( int16 int16A ): could not write binary value");
  }
  return *this;
}

esm_OutStream& esm_OutStream::write(uint32 valueA) {
  writeValue("%u", valueA,
             "void esm_OutStream::write( uint32 uint32A ): could not write binary value");
  return *this;
}

esm_OutStream& esm_OutStream::write(int32 valueA) {
  writeValue("%i", valueA,
             "void esm_OutStream::write( int32 int32A ): could not write binary value");
  return *this;
}

esm_OutStream& esm_OutStream::write(int64 valueA) {
  // The cast makes the argument fit %lli on platforms where int64 is long.
  writeValue("%lli", static_cast<long long>(valueA),
             "void esm_OutStream::write( int64 int64A ): could not write binary value");
  return *this;
}

// The prefix matters for reading back: readDigits() accepts 0X and then takes hexadecimal digits,
// so 255 written as 0XFF returns as 255. In binary form the bytes are the same as from
// write(uint32).
esm_OutStream& esm_OutStream::writeHex(uint32 valueA) {
  writeValue("0X%X", valueA,
             "void esm_OutStream::writeHex( uint32 uint32A ): could not write binary value");
  return *this;
}

// Text passes a double, as variadic arguments need, while binary keeps the float so that its four
// bytes match read(float&).
esm_OutStream& esm_OutStream::write(float valueA) {
  if (ioTypeE == esm_IO_ASCII) {
    writeValue<double>("%g", valueA, nullptr);
  } else {
    writeValue(nullptr, valueA,
               "void esm_OutStream::write( float floatA ): could not write binary value");
  }
  return *this;
}

esm_OutStream& esm_OutStream::write(double valueA) {
  writeValue("%g", valueA,
             "void esm_OutStream::write( double doubleA ): could not write binary value");
  return *this;
}
