/*
 * Runs the file streams against real files, descriptors, a pipe and a device that refuses writes.
 * A 20000-byte file is longer than one 16384-byte window, so reads have to cross windows and meet
 * the one that ends with the file. Conditions that would disturb the whole process, such as lost
 * permissions or exhausted descriptors, are created in a forked child that reports through its
 * exit status. Output is checked by reading the file back, and errors by their full text or its
 * beginning.
 */
#include "vision/esm/esm_file_stream.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_error.h"
#include "vision/esm/esm_file.h"
#include "vision/esm/esm_test_files.h"

namespace {

// An action that throws nothing gives an empty text, which fails the comparison with an expected
// message.
std::string errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

// The term i * 7 alone repeats every 256 bytes, so byte 16384 would equal byte 0. Adding i / 251
// makes them 65 and 0, which exposes data taken from the wrong window.
std::string pattern(size_t sizeA) {
  std::string bytes(sizeA, '\0');
  for (size_t i = 0; i < sizeA; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

const std::string openSignature =
    "void esm_InFStream::open( const ert_String& fileA, esm_IOType ioTypeA )";

TEST(EsmInFStreamTest, NamesAndDirectories) {
  TestDir dir;
  // On this system "C:" is an ordinary directory name, so a drive-style path can be opened
  // relative to the test directory.
  ASSERT_EQ(mkdir((dir.path() + "/C:").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir.path() + "/C:/models").c_str(), 0755), 0);
  dir.write("C:/models/a.bin", "x");
  dir.write("a.bin", "x");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    esm_InFStream in("C:\\models\\a.bin", esm_IO_BINARY);
    EXPECT_STREQ(in.fileName(), "C:/models/a.bin");
    EXPECT_STREQ(in.dirName(), "C:/models");
    esm_InFStream plain("a.bin", esm_IO_BINARY);
    EXPECT_EQ(plain.dirName(), nullptr);
    EXPECT_EQ(esm_currentDir().length() > 0, true);
    EXPECT_TRUE(esm_exists("C:\\models\\a.bin", 4));
    EXPECT_FALSE(esm_exists("C:\\models\\b.bin", 4));
  }
  // The working directory belongs to the whole process and is put back before other tests run.
  ASSERT_EQ(chdir(previous), 0);
  esm_InFStream rooted((dir.path() + "/a.bin").c_str(), esm_IO_BINARY);
  EXPECT_STREQ(rooted.dirName(), dir.path().c_str());
}

TEST(EsmInFStreamTest, WindowsEndAtTheEndOfTheFile) {
  TestDir dir;
  const std::string bytes = pattern(20000);
  esm_InFStream in(dir.write("big.bin", bytes).c_str(), esm_IO_BINARY);
  EXPECT_EQ(in.length(), 20000);
  std::string read;
  int64 firstOffset = -1;
  for (int64 i = 0; i < 20000; ++i) {
    read += static_cast<char>(in.get());
    if (i == 0) firstOffset = in.bufOffsetE;
    // Byte 16383 is the last one in the window starting at 0; the next read moves the window to
    // 20000 - 16384 = 3616.
    if (i == 16383) {
      EXPECT_EQ(in.bufOffsetE, 0);
    }
  }
  EXPECT_EQ(firstOffset, 0);
  EXPECT_EQ(in.bufOffsetE, 3616);
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in._get(), 0);

  in.seekg(16384, 0);
  // Position 16384 has index 12768 in the window at 3616, so one step back needs no reload.
  in.putBack(0);
  EXPECT_EQ(in.tellg(), 16383);
  EXPECT_EQ(in.get(), static_cast<uint8>(bytes[16383]));
  EXPECT_EQ(in.bufOffsetE, 3616);  // the step back stayed in the window

  // Block reads across windows and from before the window.
  std::string block(12000, '\0');
  // Position 1000 lies before the current window, which gives index -2616 and forces a reload at
  // 1000.
  in.seekg(1000, 0);
  EXPECT_EQ(in.readBlock(&block[0], 12000), 12000);
  EXPECT_EQ(block, bytes.substr(1000, 12000));
  in.seekg(-100, 2);
  EXPECT_EQ(in.readBlock(&block[0], 12000), 100);
  EXPECT_EQ(block.substr(0, 100), bytes.substr(19900));
  // Two windows are needed: 16384 bytes from position 5, then the remaining 3611, together 19995.
  in.seekg(5, 0);
  std::string all(20000, '\0');
  EXPECT_EQ(in.readBlock(&all[0], 20000), 19995);
  EXPECT_EQ(all.substr(0, 19995), bytes.substr(5));
}

TEST(EsmInFStreamTest, PeekingBlocks) {
  TestDir dir;
  const std::string bytes = pattern(20000);
  esm_InFStream in(dir.write("big.bin", bytes).c_str(), esm_IO_BINARY);
  char buf[16];
  EXPECT_EQ(errorText([&] {
              std::string large(16385, '\0');
              in._peek(&large[0], 16385);
            }),
            "ert_Error int64 esm_InFStream::_peek( void* bufA, int64 sizeA ): sizeA '16385' is "
            "larger than buffer size '16384'");
  // Three bytes remain, so a request for ten is cut to three and the position does not move.
  in.seekg(-3, 2);
  EXPECT_EQ(in._peek(buf, 10), 3);
  EXPECT_EQ(std::string(buf, 3), bytes.substr(19997));
  EXPECT_EQ(in.tellg(), 19997);
  // These ten bytes cross the end of a window at 0, but the one at 3616, loaded by the previous
  // peek, holds them all.
  in.seekg(16380, 0);
  EXPECT_EQ(in._peek(buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), bytes.substr(16380, 10));
}

// Stepping back at position 0 has three outcomes: an error for an empty file, another for a closed
// stream, and no movement in a file with data.
TEST(EsmInFStreamTest, PutBackAtTheStart) {
  TestDir dir;
  esm_InFStream empty(dir.write("empty", "").c_str(), esm_IO_BINARY);
  EXPECT_EQ(errorText([&] { empty._putBack(0); }),
            "ert_Error void esm_InFStream::_putBack( uint8 /*byteA*/ ): file length is zero");
  esm_InFStream closed;
  EXPECT_EQ(errorText([&] { closed._putBack(0); }),
            "ert_Error void esm_InFStream::_putBack( uint8 /*byteA*/ ): file is closed");
  esm_InFStream one(dir.write("one", "z").c_str(), esm_IO_BINARY);
  one._putBack(0);
  EXPECT_EQ(one.tellg(), 0);
}

TEST(EsmInFStreamTest, OpenErrors) {
  TestDir dir;
  const std::string missing = dir.path() + "/missing.bin";
  esm_InFStream in;
  try {
    in.open(missing.c_str(), esm_IO_DETECT);
    // Reached only when open() throws nothing.
    FAIL();
  } catch (const esm_NotFoundError& error) {
    EXPECT_EQ(std::string(error.text),
              "esm_NotFoundError " + openSignature + ": (File '" + missing + "') File not found");
  }
  EXPECT_FALSE(in.isOpen());
  EXPECT_EQ(in.fileName(), nullptr);
  // The system can open a directory for reading, so this error comes from the stream's own check.
  EXPECT_EQ(errorText([&] { esm_openInStream(dir.path().c_str(), esm_IO_DETECT); }),
            "esm_AccessError " + openSignature + ": (File '" + dir.path() +
                "') Read permission denied or given path is directory");
  ert_TmplPtr<esm_InStream> opened = esm_openInStream(dir.write("ok", "1").c_str(), esm_IO_DETECT);
  EXPECT_EQ(opened->refCount(), 1);
  EXPECT_TRUE(opened->isOpen());
}

// Runs checkA in a child process and returns its exit status.
int inChild(const std::function<int()>& checkA) {
  // The child leaves through _exit, so neither the test's local objects nor the exit handlers run
  // a second time there.
  pid_t pid = fork();
  if (pid == 0) _exit(checkA());
  int status = 0;
  waitpid(pid, &status, 0);
  // The checks return small codes, so 100 marks a child that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(EsmInFStreamTest, PermissionAndHandleErrorsInAChild) {
  TestDir dir;
  const std::string secret = dir.write("secret.bin", "s");
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  // Root passes any permission test: the child gives up its privileges first.
  EXPECT_EQ(inChild([&] {
              // The group is changed first, since a process that has given up root may no longer
              // change it. Code 2 means the set-up failed, 3 a wrong message and 4 that nothing
              // was thrown.
              if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
              try {
                esm_InFStream in(secret.c_str(), esm_IO_DETECT);
              } catch (const esm_AccessError& error) {
                return std::string(error.text) ==
                               "esm_AccessError " + openSignature + ": (File '" + secret +
                                   "') Read permission denied or given path is directory"
                           ? 0
                           : 3;
              }
              return 4;
            }),
            0);

  const std::string file = dir.write("file.bin", "f");
  EXPECT_EQ(inChild([&] {
              // The undefined-behaviour sanitizer needs file handles of its own
              // to check a dynamic type the first time it meets it: the child
              // meets the stream and the error once while handles remain.
              { esm_InFStream warm_up(file.c_str(), esm_IO_DETECT); }
              try {
                throw esm_HandleError("warm-up");
              } catch (const esm_HandleError& error) {
                if (error.text == nullptr) return 5;
              }
              // dup returns the lowest free descriptor number. Using it as the limit leaves no
              // number for the next open, which then fails with EMFILE, while descriptors already
              // open keep working.
              int next = dup(0);
              close(next);
              rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
              if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
              try {
                esm_InFStream in(file.c_str(), esm_IO_DETECT);
              } catch (const esm_HandleError& error) {
                return std::string(error.text) ==
                               "esm_HandleError " + openSignature + ": (File '" + file +
                                   "') No more file handles available (too many open files)"
                           ? 0
                           : 3;
              }
              return 4;
            }),
            0);
}

TEST(EsmInFStreamTest, DescriptorStreams) {
  TestDir dir;
  const std::string file = dir.write("numbers.txt", "12 34");
  int fd = open(file.c_str(), O_RDONLY);
  {
    esm_InFStream in(fd, esm_IO_ASCII);
    EXPECT_EQ(in.length(), 5);
    int32 a = 0, b = 0;
    in.read(a).read(b);
    EXPECT_EQ(a + b, 46);
    EXPECT_EQ(in.fileName(), nullptr);
  }
  // F_GETFD gives 0 for an open descriptor without the close-on-exec flag and -1 for a closed one.
  EXPECT_EQ(fcntl(fd, F_GETFD), 0);  // not closed by the stream
  close(fd);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(write(pipeFds[1], "9", 1), 1);
  // A pipe cannot seek, so its length counts as 0 and the stream is at its end although one byte
  // is waiting.
  esm_InFStream unseekable(pipeFds[0], esm_IO_ASCII);
  EXPECT_TRUE(unseekable.eof());
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(EsmOutFStreamTest, PositioningInBinaryOnly) {
  TestDir dir;
  const std::string file = dir.path() + "/out.bin";
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  {
    // This stream writes nothing, so the binary stream below starts on the same descriptor with an
    // empty file.
    esm_OutFStream ascii(fd, esm_IO_ASCII);
    EXPECT_EQ(
        errorText([&] { ascii.seekp(0, 0); }),
        "ert_NotImplementedError int64 esm_OutFStream::seek( int64 indexA, int32 seekTypeA ): "
        "function is not available in ascii mode");
    EXPECT_EQ(errorText([&] { ascii.tellp(); }),
              "ert_NotImplementedError int64 esm_OutFStream::tell(): function is not available in "
              "ascii mode");
    EXPECT_EQ(errorText([&] { ascii.length(); }),
              "ert_NotImplementedError int64 esm_OutFStream::length(): function is not available "
              "in ascii mode");
  }
  {
    esm_OutFStream out(fd, esm_IO_BINARY);
    std::string hundred(100, 'h');
    out.writeBlock(hundred.data(), 100);
    // The hundred bytes are still in the buffer, yet the position counts them; the seek below
    // writes them out.
    EXPECT_EQ(out.tellp(), 100);
    EXPECT_EQ(out.seekp(0, 0), 0);
    out.write("AB");
    EXPECT_EQ(out.length(), 100);
    // The refused seek has still flushed "AB", and the stream remains usable: ten back from the
    // end is 90.
    EXPECT_EQ(errorText([&] { out.seekp(200, 0); }),
              "esm_BoundsError void esm_OutFStream::setBuffer( int64 indexA ): attempt to set "
              "write index '200' beyond file boundaries [0,100]");
    EXPECT_EQ(out.seekp(-10, 2), 90);
    out.write("Z");
  }
  close(fd);
  esm_InFStream in(file.c_str(), esm_IO_BINARY);
  std::string back(100, '\0');
  EXPECT_EQ(in.readBlock(&back[0], 100), 100);
  // Two new bytes, 88 old ones, the "Z" at index 90 and nine old ones make up 100.
  EXPECT_EQ(back, "AB" + std::string(88, 'h') + "Z" + std::string(9, 'h'));
}

TEST(EsmOutFStreamTest, LargeWritesAndClosedStreams) {
  TestDir dir;
  const std::string file = dir.path() + "/large.bin";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string bytes = pattern(50000);
  {
    esm_OutFStream out(fd, esm_IO_BINARY);
    out.put('<');
    // After '<' the buffer has room for 16383 bytes, so the block takes three flushes and leaves
    // 849 bytes pending; close() writes them together with '>'.
    EXPECT_EQ(out.writeBlock(bytes.data(), 50000), 50000);
    out.put('>');
    out.close();
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(errorText([&] { out.put('x'); }),
              "ert_Error bool esm_OutFStream::_put( uint8 byteA ): file is closed");
    EXPECT_EQ(errorText([&] { out.writeBlock(bytes.data(), 10); }),
              "ert_Error int64 esm_OutFStream::_write( const void* bufA, int64 sizeA ): file is "
              "closed");
  }
  close(fd);
  esm_InFStream in(file.c_str(), esm_IO_BINARY);
  std::string back(50002, '\0');
  EXPECT_EQ(in.readBlock(&back[0], 50002), 50002);
  EXPECT_EQ(back, "<" + bytes + ">");
}

std::string* lastWarning = nullptr;
// The warning output is a plain function pointer that cannot capture a local, so the text goes
// through the global pointer.
void keepWarning(const char* textA) { *lastWarning = textA; }

TEST(EsmOutFStreamTest, FailedWritesAreReported) {
  // Writes to this device fail as if the disk were full.
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  {
    esm_OutFStream out(fd, esm_IO_BINARY);
    out.write("lost unless reported");
    std::string text = errorText([&] { out.flush(); });
    // Only the beginning is compared, because the message ends with a descriptor number and the
    // system's error text.
    EXPECT_EQ(
        text.rfind("esm_Error void esm_OutFStream::sync(): could not write 20 of 20 bytes", 0), 0u)
        << text;
    EXPECT_EQ(out.tellp(), 0);  // nothing reached the file

    std::string warning;
    lastWarning = &warning;
    ert_setWarningOutput(&keepWarning);
    {
      // The inner scope ends with bytes pending, so the failure arises in the destructor and must
      // arrive as a warning.
      esm_OutFStream last(fd, esm_IO_ASCII);
      last.write("pending at destruction");
    }
    // Restored before the local string goes out of scope, since a later warning would write
    // through a dangling pointer.
    ert_setWarningOutput(nullptr);
    EXPECT_EQ(warning.rfind("esm_Error void esm_OutFStream::sync(): could not write 22 of 22", 0),
              0u)
        << warning;
  }
  close(fd);
}

}  // namespace
