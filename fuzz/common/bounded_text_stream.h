// A text record may be far longer than the binary record it came from (an
// image of no columns and 2^31 rows has one line per row): the vision record
// targets write the text form through this stream, which stops at a bound
// that every seed stays well below by throwing TextLimitReached.
#ifndef FUZZ_COMMON_BOUNDED_TEXT_STREAM_H_
#define FUZZ_COMMON_BOUNDED_TEXT_STREAM_H_

#include "vision/esm/esm_mem_stream.h"

constexpr int64 kTextLimit = int64{4} << 20;
struct TextLimitReached {};

class BoundedTextStream : public esm_OutMemStream {
 public:
  BoundedTextStream() : esm_OutMemStream(esm_IO_ASCII) {}
  using esm_OutMemStream::_write;
  bool _put(uint8 byteA) override {
    check(1);
    return esm_OutMemStream::_put(byteA);
  }
  int64 _write(const void* bufA, int64 sizeA) override {
    check(sizeA);
    return esm_OutMemStream::_write(bufA, sizeA);
  }

 private:
  void check(int64 moreA) {
    writtenE += moreA;
    if (writtenE > kTextLimit) throw TextLimitReached();
  }
  int64 writtenE = 0;
};

#endif  // FUZZ_COMMON_BOUNDED_TEXT_STREAM_H_
