#ifndef VISION_ESM_ESM_FILE_STREAM_H_
#define VISION_ESM_ESM_FILE_STREAM_H_

// Buffered streams over files and open descriptors. Input reads through a
// window of at most 16384 bytes that is moved back to end at the end of the
// file; output collects 16384 bytes per write call of the operating system.

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_tmpl_string.h"
#include "vision/esm/esm_stream.h"

constexpr int64 esm_fileBufferSize = 16384;

class esm_InFStream : public esm_InStream {
 public:
  esm_InFStream() = default;
  esm_InFStream(const ert_String& fileA, esm_IOType ioTypeA);
  // Reads an open descriptor, which the stream does not close.
  esm_InFStream(int32 fileDescriptorA, esm_IOType ioTypeA);
  ~esm_InFStream() override;
  esm_InFStream& operator=(const esm_InFStream& inA);

  // Opens the file read-only (closing first); throws esm_AccessError,
  // esm_HandleError, esm_NotFoundError or esm_Error and stays closed.
  void open(const ert_String& fileA, esm_IOType ioTypeA);
  void close();
  int64 length() const;

  using esm_InStream::_peek;
  using esm_InStream::_read;
  bool eof() const override;
  uint8 _get() override;
  uint8 _peek() override;
  void _putBack(uint8 byteA) override;
  int64 _read(void* bufA, int64 sizeA) override;
  int64 _peek(void* bufA, int64 sizeA) override;
  bool isOpen() const override { return fileDescriptorE != -1; }
  const char* fileName() const override;
  const char* dirName() const override;
  int64 fileDescriptor() const override { return fileDescriptorE; }
  int64 seekg(int64 indexA, int32 seekTypeA) override;
  int64 tellg() override { return bufOffsetE + bufIndexE; }

  // Moves the window to start at bufOffsetA (or earlier near the end of the
  // file) with the read position kept; true when it starts exactly there with
  // the requested size and index.
  bool setBuffer(int64 bufOffsetA, int64 bufIndexA, int64 bufSizeA);

  ert_String fileNameE;
  ert_String dirNameE;
  ert_TmplArr<uint8> bufferE;
  int64 bufOffsetE = 0;
  int64 bufIndexE = 0;
  int64 lengthE = 0;
  int64 fileDescriptorE = -1;
  bool ownsDescriptorE = true;

 private:
  // Loads the window at the read position when it does not hold it.
  bool reloadAtPosition();
};

class esm_OutFStream : public esm_OutStream {
 public:
  // Writes an open descriptor, which the stream does not close.
  esm_OutFStream(int32 fileDescriptorA, esm_IOType ioTypeA);
  // Flushes; a failure at this point is reported as a warning.
  ~esm_OutFStream() override;
  esm_OutFStream& operator=(const esm_OutFStream& outA);

  // Flushes and releases the descriptor; throws when the flush fails.
  void close();
  int64 length();

  using esm_OutStream::_write;
  void sync() override;
  bool _put(uint8 byteA) override;
  int64 _write(const void* bufA, int64 sizeA) override;
  bool isOpen() const override { return fileDescriptorE != -1; }
  int64 fileDescriptor() const override { return fileDescriptorE; }
  int64 seekp(int64 indexA, int32 seekTypeA) override;
  int64 tellp() override;

  ert_String fileNameE;
  ert_TmplArr<uint8> bufferE;
  int64 lengthE = 0;
  int64 bufOffsetE = 0;
  int64 bufIndexE = 0;
  int64 fileDescriptorE = -1;
  bool ownsDescriptorE = false;

 private:
  void setBuffer(int64 indexA);
};

#endif  // VISION_ESM_ESM_FILE_STREAM_H_
