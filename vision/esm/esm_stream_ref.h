#ifndef VISION_ESM_ESM_STREAM_REF_H_
#define VISION_ESM_ESM_STREAM_REF_H_

// Reference streams forward to a shared stream, opening a buffered stream on
// their descriptor at first use. The four standard streams are references to
// descriptors 1, 2, 1 (a separate buffer) and 0, set by esm_initStdStreams.

#include "vision/ert/ert_ref_counter.h"
#include "vision/esm/esm_stream.h"

class esm_InStreamRef : public esm_InStream {
 public:
  // The descriptor value that means none.
  static constexpr int32 noDescriptor = 1;

  esm_InStreamRef() = default;
  esm_InStreamRef& operator=(const esm_InStreamRef& refA);

  using esm_InStream::_peek;
  using esm_InStream::_read;
  bool eof() const override;
  uint8 _get() override;
  uint8 _peek() override;
  void _putBack(uint8 byteA) override;
  int64 _read(void* bufA, int64 sizeA) override;
  int64 _peek(void* bufA, int64 sizeA) override;
  bool isOpen() const override;
  int64 seekg(int64 indexA, int32 seekTypeA) override;
  int64 tellg() override;

  ert_TmplPtr<esm_InStream> streamPtrE;
  int32 fileDescriptorE = noDescriptor;

 private:
  esm_InStream& checkStream(const char* signatureA);
};

class esm_OutStreamRef : public esm_OutStream {
 public:
  static constexpr int32 noDescriptor = 3;

  esm_OutStreamRef() = default;
  esm_OutStreamRef& operator=(const esm_OutStreamRef& refA);

  using esm_OutStream::_write;
  void sync() override;
  bool _put(uint8 byteA) override;
  int64 _write(const void* bufA, int64 sizeA) override;
  int64 _write(const void* bufA, int64 typeSizeA, int64 sizeA) override;
  bool isOpen() const override;
  const char* fileName() const override;
  const char* dirName() const override;
  int64 seekp(int64 indexA, int32 seekTypeA) override;
  int64 tellp() override;

  ert_TmplPtr<esm_OutStream> streamPtrE;
  int32 fileDescriptorE = noDescriptor;

 private:
  esm_OutStream& checkStream(const char* signatureA);
};

extern esm_OutStreamRef esm_stdOut;
extern esm_OutStreamRef esm_stdErr;
extern esm_OutStreamRef esm_stdLog;
extern esm_InStreamRef esm_stdIn;

// Sets the descriptors of the standard streams, once.
void esm_initStdStreams();

#endif  // VISION_ESM_ESM_STREAM_REF_H_
