#include "vision/ebs/ebs_string.h"

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_format.h"

const ebs_ClassId& ebs_String::classId() const { return ebs_classIdArr[14]; }

ebs_String& ebs_String::format(const char* formatA, ...) {
  va_list args;
  va_start(args, formatA);
  ebs_vformat(*this, formatA, args);
  va_end(args);
  return *this;
}

ebs_StringPtr::ebs_StringPtr() {
  ebs_String* string = new ebs_String();
  string->unref();
  *this = string;
}

namespace {

// The work buffer of the formatting, reached through the array's members.
class FormatBuffer : public ebs_String {
 public:
  char* data() { return arrPtrE; }
  int32 capacity() const { return sizeE; }
  void resize(int32 sizeA) { size(sizeA); }
  void setText(int32 lengthA) {
    lengthE = lengthA;
    arrPtrE[lengthA] = '\0';
  }
};

}  // namespace

ebs_String& ebs_vformat(ebs_String& stringA, const char* formatA, va_list argsA) {
  FormatBuffer work;
  work.resize(1024);
  for (;;) {
    va_list args;
    va_copy(args, argsA);
    int written = ert_vsnprintf(work.data(), work.capacity() - 1, formatA, args);
    va_end(args);
    if (written >= 0 && written < work.capacity() - 1) {
      work.setText(written);
      break;
    }
    if (written < 0 && work.capacity() >= (1 << 24)) {
      work.setText(0);  // a format the formatter refuses at any size
      break;
    }
    work.resize(2 * work.capacity());
  }
  stringA = work;
  return stringA;
}

ebs_String ebs_format(const char* formatA, ...) {
  ebs_String result;
  va_list args;
  va_start(args, formatA);
  ebs_vformat(result, formatA, args);
  va_end(args);
  return result;
}

int32 ebs_compare(const char* aA, const char* bA) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(aA);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bA);
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int32 ebs_binarySearch(const ebs_String& stringA, const ert_TmplArr<ebs_StringPtr>& arrA) {
  int32 n = arrA.size();
  if (n == 0) return 0;
  const bool descending = ebs_compare(*arrA[0], *arrA[n - 1]) > 0;
  // Element i is on the wrong side of stringA: after it when ascending,
  // before it when descending.
  auto wrongSide = [&](int32 iA) {
    int32 order = ebs_compare(*arrA[iA], stringA);
    return descending ? order < 0 : order > 0;
  };
  int32 b = 1;
  while (b <= n - 1) b <<= 1;  // the smallest power of two above n - 1
  b >>= 1;
  int32 i = b;
  while (b > 0) {
    if (i > n - 1 || wrongSide(i)) i &= ~b;
    b >>= 1;
    i |= b;
  }
  if (i > n - 1 || wrongSide(i)) i = 0;  // every element is on the wrong side
  int32 order = ebs_compare(*arrA[i], stringA);
  bool beyond = descending ? order > 0 : order < 0;
  return beyond ? i + 1 : i;
}

// ---------------------------------------------------------------- stream forms

esm_OutStream& ebs_String::write(esm_OutStream& outA) const {
  if (outA.ioTypeE == esm_IO_ASCII) {
    outA.write("\"");
    outA.write(cStr());
    return outA.write("\"");
  }
  if (outA.writeBlock(cStr(), lengthE + 1) != lengthE + 1) {
    throw ert_Error(
        "esm_OutStream& ebs_String::write( esm_OutStream& outA ) const: could not write string "
        "'%s'",
        cStr());
  }
  return outA;
}

esm_OutStream& ebs_String::writeText(esm_OutStream& outA) const { return outA.write(cStr()); }

esm_InStream& ebs_String::read(esm_InStream& inA) {
  *this = "";
  const char stop = inA.ioTypeE == esm_IO_ASCII ? '"' : '\0';
  if (stop == '"') inA.read("\"");
  while (!inA.eof()) {
    char c = static_cast<char>(inA.get());
    if (c == stop) return inA;
    if (c != '\0') *this += c;  // a string cannot hold a zero byte
  }
  // Only a damaged record ends inside a string.
  inA.parseError(stop == '"'
                     ? "esm_InStream& ebs_String::read( esm_InStream& inA ): could not read "
                       "the closing '\"' of an ascii string"
                     : "esm_InStream& ebs_String::read( esm_InStream& inA ): could not read "
                       "binary string");
}

esm_InStream& ebs_String::readLine(esm_InStream& inA) {
  *this = "";
  while (!inA.eof()) {
    char c = static_cast<char>(inA.get());
    if (c == '\n') break;
    if (c != '\r') *this += c;
  }
  return inA;
}

esm_InStream& ebs_String::readWord(esm_InStream& inA) {
  *this = "";
  inA.skipWhiteOnly();
  while (!inA.eof()) {
    uint8 c = inA.get();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      inA.putBack(c);
      break;
    }
    *this += static_cast<char>(c);
  }
  return inA;
}

esm_InStream& ebs_String::readTo(esm_InStream& inA, char stopA) {
  *this = "";
  inA.skipWhiteOnly();
  while (!inA.eof()) {
    uint8 c = inA.get();
    if (c == static_cast<uint8>(stopA)) {
      inA.putBack(c);
      break;
    }
    *this += static_cast<char>(c);
  }
  return inA;
}
