/*
 * Checks that reference streams fail before esm_init, open their descriptors on first use
 * afterwards, and share a stream when copied with one attached. The second test attaches memory
 * streams instead of descriptors, so the forwarded bytes can be compared directly.
 */
#include "vision/esm/esm_stream_ref.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vision/esm/esm_error.h"
#include "vision/esm/esm_init.h"
#include "vision/esm/esm_mem_stream.h"

namespace {

std::string errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

// The first half holds only while nothing in the process has called esm_init, as the descriptors
// stay set from then on.
TEST(EsmStreamRefTest, StandardStreamsNeedTheInitialisation) {
  EXPECT_EQ(errorText([] { esm_stdErr.write("x"); }),
            "esm_Error bool esm_OutStreamRef::_put( uint8 byteA ): no output stream attached "
            "(forgot to initialize library ?)");
  EXPECT_EQ(errorText([] { esm_stdOut.flush(); }),
            "esm_Error void esm_OutStreamRef::sync(): no output stream attached (forgot to "
            "initialize library ?)");
  EXPECT_EQ(errorText([] { esm_stdIn.get(); }).rfind("esm_Error uint8 esm_InStreamRef::_get()", 0),
            0u);
  EXPECT_FALSE(esm_stdOut.isOpen());

  esm_init();
  esm_init();
  EXPECT_TRUE(esm_stdOut.isOpen());
  EXPECT_EQ(esm_stdLog.fileDescriptorE, 1);
  testing::internal::CaptureStderr();
  esm_stdErr.write("to standard error ").write(int32{42});
  esm_stdErr.endl();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to standard error 42\n");
  EXPECT_EQ(esm_stdErr.flagsE, 0);
  EXPECT_EQ(esm_stdErr.streamPtrE->fileDescriptor(), 2);
  EXPECT_EQ(esm_stdErr.streamPtrE->flagsE, 0);

  testing::internal::CaptureStdout();
  esm_stdOut.write("out ");
  esm_stdLog.write("log ");
  esm_stdLog.flush();  // separate buffers on the same descriptor
  esm_stdOut.flush();
  // The text of esm_stdOut was written first but is still in its buffer when esm_stdLog is
  // flushed, hence log before out.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "log out ");
  EXPECT_NE(esm_stdOut.streamPtrE.get(), esm_stdLog.streamPtrE.get());
}

TEST(EsmStreamRefTest, ReferencesForwardAndShare) {
  esm_OutMemStream* memory = new esm_OutMemStream(esm_IO_ASCII);
  memory->unref();
  esm_OutStreamRef ref;
  ref.streamPtrE = memory;
  ref.incIndent();
  ref.write("a\nb");
  EXPECT_EQ(memory->size(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), 5), "\ta\n\tb");

  esm_OutStreamRef copy;
  copy = ref;
  EXPECT_EQ(copy.streamPtrE.get(), memory);
  // One count each for ref and copy; the creator's was given up by unref.
  EXPECT_EQ(memory->refCount(), 2);
  EXPECT_EQ(copy.tellp(), 5);

  const char text[] = "7 8";
  esm_InMemStream* source = new esm_InMemStream(text, 3, esm_IO_ASCII);
  source->unref();
  esm_InStreamRef in;
  EXPECT_FALSE(in.eof());
  in.streamPtrE = source;
  // The reference parses with its own ioTypeE, which starts as esm_IO_DETECT; the type of source
  // does not carry over.
  in.setIOType(esm_IO_ASCII);
  int32 a = 0, b = 0;
  in.read(a).read(b);
  EXPECT_EQ(a * b, 56);
  EXPECT_TRUE(in.eof());
}

}  // namespace
