#ifndef VISION_ESM_ESM_MEM_STREAM_H_
#define VISION_ESM_ESM_MEM_STREAM_H_

// Streams over memory: input from a block the stream does not own, output
// into a list of 4096-byte blocks that data() joins into one.

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_tmpl_list.h"
#include "vision/esm/esm_stream.h"

class esm_InMemStream : public esm_InStream {
 public:
  esm_InMemStream() = default;
  esm_InMemStream(const void* blockA, int64 sizeA, esm_IOType ioTypeA);
  esm_InMemStream& operator=(const esm_InMemStream& inA);

  bool open(const void* blockA, int64 sizeA, esm_IOType ioTypeA);
  void close();

  using esm_InStream::_peek;
  using esm_InStream::_read;
  bool eof() const override { return indexE >= blockSizeE; }
  uint8 _get() override;
  uint8 _peek() override;
  void _putBack(uint8 byteA) override { seekg(-1, 1); }
  int64 _read(void* bufA, int64 sizeA) override;
  int64 _peek(void* bufA, int64 sizeA) override;
  bool isOpen() const override { return blockE != nullptr; }
  int64 seekg(int64 indexA, int32 seekTypeA) override;
  int64 tellg() override { return indexE; }

  const uint8* blockE = nullptr;
  int64 blockSizeE = 0;
  int64 indexE = 0;
};

constexpr int32 esm_memBlockSize = 4096;

class esm_OutMemStream : public esm_OutStream {
 public:
  explicit esm_OutMemStream(esm_IOType ioTypeA);
  ~esm_OutMemStream() override { close(); }
  esm_OutMemStream& operator=(const esm_OutMemStream& outA);

  // Bytes written so far.
  int64 size() const;
  // The written bytes as one block; valid until the next write.
  uint8* data();
  void close();

  using esm_OutStream::_write;
  bool _put(uint8 byteA) override;
  int64 _write(const void* bufA, int64 sizeA) override;
  bool isOpen() const override { return blockE != nullptr; }
  int64 seekp(int64 indexA, int32 seekTypeA) override;
  int64 tellp() override { return size(); }

  uint8* blockE = nullptr;
  int64 blockSizeE = 0;
  int64 indexE = 0;
  ert_TmplList<ert_TmplArr<uint8>> blockListE;

 private:
  void appendBlock(int32 sizeA);
};

#endif  // VISION_ESM_ESM_MEM_STREAM_H_
