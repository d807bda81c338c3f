#ifndef VISION_ESM_ESM_STREAM_H_
#define VISION_ESM_ESM_STREAM_H_

// The two stream interfaces through which every vision object is stored and
// loaded. The io type decides the encoding: ascii text (values as printf
// words, TAB indentation, '#' comments and keywords) or binary (values as
// their little-endian memory image). Concrete streams provide the byte
// source or sink; look-ahead steps the read position back, so only bytes
// just read may be put back.

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_ref_counter.h"
#include "vision/ert/ert_tmpl_string.h"
#include "vision/ert/ert_types.h"

enum esm_IOType : int32 {
  esm_IO_NONE = 0,
  esm_IO_DETECT = 1,
  esm_IO_ASCII = 2,
  esm_IO_BINARY = 3,
  esm_IO_BINARY_2 = 4,
  esm_IO_BINARY_3 = 5,
  esm_IO_TIFF = 6,
  esm_IO_BMP = 7,
  esm_IO_JPG = 8,
  esm_IO_GIF = 10,
  esm_IO_PCX = 11,
  esm_IO_TGA = 12,
  esm_IO_PNM = 13,
  esm_IO_PNG = 14,
  esm_IO_PGM = 15,
  esm_IO_PPM = 16,
};

// The io type of an image file extension (case-insensitive); false for an
// extension that is empty, of six or more characters or not listed.
bool esm_ioTypeOfExtension(const ert_String& extA, esm_IOType& ioTypeA);

class esm_InStream : public ert_RefCounter {
 public:
  esm_InStream() = default;
  esm_InStream(const esm_InStream&) = delete;
  esm_InStream& operator=(const esm_InStream&) = delete;
  ~esm_InStream() override = default;

  virtual bool eof() const = 0;
  // The next byte, advancing; 0 at the end of the data.
  virtual uint8 _get() = 0;
  virtual uint8 _peek() = 0;
  // Steps the read position back by one byte.
  virtual void _putBack(uint8 byteA) = 0;
  virtual int64 _read(void* bufA, int64 sizeA);
  virtual int64 _peek(void* bufA, int64 sizeA);
  virtual bool isOpen() const = 0;
  virtual void copySettings(const esm_InStream& inA);
  virtual const char* fileName() const { return nullptr; }
  virtual const char* dirName() const { return nullptr; }
  virtual int64 fileDescriptor() const { return 0; }
  // Seek types: 0 from the start, 1 from the current position, 2 from the end.
  virtual int64 seekg(int64 indexA, int32 seekTypeA) = 0;
  virtual int64 tellg() = 0;

  uint8 get();
  void putBack(uint8 byteA);
  uint8 peek() { return _peek(); }
  esm_InStream& read(char& charA);
  int64 readBlock(void* bufA, int64 sizeA) { return _read(bufA, sizeA); }
  int64 _read(void* bufA, int64 typeSizeA, int64 sizeA) {
    return readBlock(bufA, typeSizeA * sizeA);
  }
  int64 _peek(void* bufA, int64 typeSizeA, int64 sizeA) { return _peek(bufA, typeSizeA * sizeA); }

  // Reads until one of stopCharsA (put back) or maxA - 1 bytes; always
  // zero-terminates unless maxA is 0.
  void read(char* bufA, uint32 maxA, const char* stopCharsA);
  void peek(char* bufA, uint32 maxA, const char* stopCharsA);
  // Reads until byteA, which is put back, or the end of the data.
  void skipTo(uint8 byteA);
  void skip(const char* whiteA, const char* commentA);
  esm_InStream& skipWhiteOnly();
  esm_InStream& skipSpaces();
  esm_InStream& skipWhite();

  // Keyword matching after white space and comments: test consumes the text
  // when it follows, peek never does, read throws a parse error unless it
  // follows.
  bool test(const char* textA);
  bool peek(const char* textA);
  void read(const char* textA);

  esm_InStream& read(bool& boolA);
  esm_InStream& operator>>(bool& boolA) { return read(boolA); }
  esm_InStream& read(uint8& valueA);
  esm_InStream& read(int8& valueA);
  esm_InStream& read(uint16& valueA);
  esm_InStream& read(int16& valueA);
  esm_InStream& read(uint32& valueA);
  esm_InStream& read(int32& valueA);
  esm_InStream& read(int64& valueA);
  esm_InStream& read(float& valueA);
  esm_InStream& read(double& valueA);

  bool readBoolAscii(bool& boolA);
  uint64 readUIntAscii();
  int64 readIntAscii();
  double readDoubleAscii();

  // Throws the stream's parse error, naming the file and, in ascii, the line.
  [[noreturn]] void parseError(const char* formatA, ...) ERT_PRINTF(2, 3);

  esm_IOType detectIOType();
  void setIOType(esm_IOType ioTypeA);

  int32 flagsE = 1;
  esm_IOType ioTypeE = esm_IO_DETECT;
  int32 lineNumberE = 0;

 private:
  int32 readSign();
  // The digits' value in wrapping 64-bit arithmetic, and when decimalA is
  // set their value as a double, which does not wrap.
  void readDigits(uint64& valueA, bool& hexA, int32& countA, double* decimalA = nullptr);
  void readDecimalDigits(uint64& valueA, int32& countA);
  int64 readExponent();
  // One byte of a binary value; the parse error errorA at the end of the data.
  uint8 readBinaryByte(const char* errorA);
  template <typename T>
  void readBinary(T& valueA, const char* errorA);
  template <typename T>
  esm_InStream& readInteger(T& valueA, const char* errorA);
};

class esm_OutStream : public ert_RefCounter {
 public:
  esm_OutStream() = default;
  esm_OutStream(const esm_OutStream&) = delete;
  esm_OutStream& operator=(const esm_OutStream&) = delete;
  ~esm_OutStream() override = default;

  // Pushes buffered bytes to the sink.
  virtual void sync() {}
  // Stores one byte; false (or an exception) when it cannot.
  virtual bool _put(uint8 byteA) = 0;
  virtual int64 _write(const void* bufA, int64 sizeA);
  virtual int64 _write(const void* bufA, int64 typeSizeA, int64 sizeA);
  virtual bool isOpen() const = 0;
  virtual void copySettings(const esm_OutStream& outA);
  virtual const char* fileName() const { return nullptr; }
  virtual const char* dirName() const { return nullptr; }
  virtual int64 fileDescriptor() const { return 0; }
  virtual int64 seekp(int64 indexA, int32 seekTypeA) = 0;
  virtual int64 tellp() = 0;

  // Indents in ascii, then _put.
  bool put(uint8 byteA);
  esm_OutStream& endl();
  esm_OutStream& flush();
  void incIndent() { ++indentE; }
  void decIndent() { --indentE; }
  void setIOType(esm_IOType ioTypeA);
  int64 writeBlock(const void* bufA, int64 sizeA) { return _write(bufA, sizeA); }
  int64 writeBuffer(const void* bufA, int64 typeSizeA, int64 sizeA) {
    return _write(bufA, typeSizeA, sizeA);
  }

  // The bytes of the text through put, in every io type.
  esm_OutStream& write(const char* stringA);
  esm_OutStream& writeBoolAscii(bool boolA);
  esm_OutStream& write(bool boolA);
  esm_OutStream& write(uint8 valueA);
  esm_OutStream& write(int8 valueA);
  esm_OutStream& write(uint16 valueA);
  esm_OutStream& write(int16 valueA);
  esm_OutStream& write(uint32 valueA);
  esm_OutStream& write(int32 valueA);
  esm_OutStream& write(int64 valueA);
  esm_OutStream& writeHex(uint32 valueA);
  esm_OutStream& write(float valueA);
  esm_OutStream& write(double valueA);

  int32 flagsE = 1;
  esm_IOType ioTypeE = esm_IO_ASCII;
  int32 indentE = 0;
  bool lineStartE = true;

 private:
  template <typename T>
  void writeValue(const char* asciiFormatA, T valueA, const char* errorA);
};

#endif  // VISION_ESM_ESM_STREAM_H_
