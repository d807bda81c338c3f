/*
 * Checks the memory streams at their edges: the end of the data, clamped seeks, closed streams,
 * and output that spans and joins several blocks. The tests look at the public block fields as
 * well as the results, so they also fix how the block list grows and shrinks. Error cases go
 * through one helper that turns an exception into its text for comparison.
 */
#include "vision/esm/esm_mem_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Returns an empty string if nothing is thrown, so an expected message then fails to match.
std::string errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

TEST(EsmInMemStreamTest, ReadsTheBlock) {
  const char text[] = "12 34";
  esm_InMemStream in(text, 5, esm_IO_ASCII);
  int32 a = 0, b = 0;
  // The second number ends at the end of the data, where no byte is put back; this is why the
  // position below is still 5.
  in.read(a).read(b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in._get(), 0);
  EXPECT_EQ(in.tellg(), 5);

  char buf[8];
  // Two before the end is position 3, which leaves two bytes although eight are asked for.
  in.seekg(-2, 2);
  EXPECT_EQ(in._peek(buf, 8), 2);
  EXPECT_EQ(in.tellg(), 3);
  EXPECT_EQ(in._read(buf, 1, 8), 2);
  EXPECT_EQ(in._read(buf, 8), 0);
  // From 5, going back 10 would give -5, which is clamped to 0.
  in.seekg(-10, 1);
  EXPECT_EQ(in.tellg(), 0);
  in._putBack(0);
  EXPECT_EQ(in.tellg(), 0);
}

TEST(EsmInMemStreamTest, ClosedStreams) {
  esm_InMemStream in;
  EXPECT_FALSE(in.isOpen());
  EXPECT_EQ(errorText([&] { in._get(); }),
            "ert_Error uint8 esm_InMemStream::_get(): stream is closed");
  EXPECT_EQ(errorText([&] { in._peek(); }),
            "ert_Error uint8 esm_InMemStream::_peek(): stream is closed");
  EXPECT_EQ(errorText([&] { in.open(nullptr, 3, esm_IO_ASCII); }),
            "ert_Error bool esm_InMemStream::open( const void* blockA, int64 sizeA, esm_IOType "
            "ioTypeA  ): blockA is NULL");
}

TEST(EsmOutMemStreamTest, BlocksAndJoining) {
  esm_OutMemStream out(esm_IO_BINARY);
  // The pattern length 251 does not divide 4096, so blocks joined in the wrong order or at a wrong
  // offset would show.
  for (int i = 0; i < 10000; ++i) out.put(static_cast<uint8>(i % 251));
  EXPECT_EQ(out.size(), 10000);
  EXPECT_EQ(out.blockListE.size(), 3);
  const uint8* data = out.data();
  bool same = true;
  for (int i = 0; i < 10000; ++i) same = same && data[i] == i % 251;
  EXPECT_TRUE(same);
  EXPECT_EQ(out.blockListE.size(), 1);
  // The joined block has the capacity of all three old ones, 3 * 4096, not just the written size.
  EXPECT_EQ(out.blockSizeE, 12288);
  EXPECT_EQ(out.size(), 10000);

  std::string more(5000, 'm');
  // The joined block has 12288 - 10000 = 2288 bytes free; the other 2712 go to a new block, giving
  // the two blocks below.
  EXPECT_EQ(out.writeBlock(more.data(), 5000), 5000);
  EXPECT_EQ(out.blockListE.size(), 2);
  EXPECT_EQ(out.blockSizeE, 4096);
  EXPECT_EQ(out.size(), 15000);
  EXPECT_EQ(out.tellp(), 15000);
  const uint8* joined = out.data();
  EXPECT_EQ(joined[9999], 9999 % 251);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(joined) + 10000, 5000), more);

  EXPECT_EQ(errorText([&] { out.seekp(0, 0); }),
            "ert_NotImplementedError int64 esm_OutMemStream::seekp( int64, int32 ): the function "
            "is not available for output memory stream");
  out.close();
  EXPECT_EQ(errorText([&] { out.put(1); }),
            "ert_Error bool esm_OutMemStream::_put( uint8 byteA ): stream is closed");
  EXPECT_EQ(errorText([&] { out.writeBlock("x", 1); }),
            "ert_Error int64 esm_OutMemStream::_write( const void* bufA, int64 sizeA ): stream is "
            "closed");
}

}  // namespace
