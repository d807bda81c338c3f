/*
 * Moves bytes between files and a buffer in memory, for reading and for writing. In both
 * directions the logical position is bufOffsetE + bufIndexE: the file offset of the buffer's first
 * byte plus an index into it. Input seeks change only the index, and the next read loads a window
 * that covers it. Output collects bytes until the buffer is full, a seek or close needs them
 * written, or sync() is called. A descriptor of -1 marks a closed stream.
 */
#include "vision/esm/esm_file_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_error.h"

namespace {

constexpr const char* openSignature =
    "void esm_InFStream::open( const ert_String& fileA, esm_IOType ioTypeA )";

ert_String withSlashes(const ert_String& fileA) {
  ert_String name;
  name.reserve(fileA.length());
  for (int32 i = 0; i < fileA.length(); ++i) name += fileA[i] == '\\' ? '/' : fileA[i];
  return name;
}

// The directory part of a name: up to its last '/', keeping the slash of a
// drive ("C:/"), or up to and including a ':' found first.
ert_String directoryOf(const ert_String& nameA) {
  // In "C:/a.bin" the slash at 2 follows a colon, so three characters are kept, "C:/"; "C:a.bin"
  // gives "C:", and "a.bin" gives an empty string.
  for (int32 i = nameA.length() - 1; i >= 0; --i) {
    if (nameA[i] == '/') return nameA.subString(0, i > 1 && nameA[i - 1] == ':' ? i + 1 : i);
    if (nameA[i] == ':') return nameA.subString(0, i + 1);
  }
  return ert_String();
}

// Reads exactly sizeA bytes at offsetA unless the file ends or fails first.
int64 readFully(int fdA, uint8* bufA, int64 sizeA) {
  // Reading starts at the descriptor's current position, so the caller seeks first. A single read
  // may deliver fewer bytes than asked, hence the loop; a result below sizeA means end of file or
  // an error.
  int64 done = 0;
  while (done < sizeA) {
    ssize_t n = ::read(fdA, bufA + done, static_cast<size_t>(sizeA - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

// ---------------------------------------------------------------- input

esm_InFStream::esm_InFStream(const ert_String& fileA, esm_IOType ioTypeA) { open(fileA, ioTypeA); }

esm_InFStream::esm_InFStream(int32 fileDescriptorA, esm_IOType ioTypeA) {
  fileDescriptorE = fileDescriptorA;
  ownsDescriptorE = false;
  // The value -1 makes length() ask the descriptor at each call instead of using a stored size.
  // The fields are set before setIOType() so that the stream is usable by then.
  lengthE = -1;
  setIOType(ioTypeA);
}

esm_InFStream::~esm_InFStream() { close(); }

esm_InFStream& esm_InFStream::operator=(const esm_InFStream& inA) {
  copySettings(inA);
  return *this;
}

void esm_InFStream::open(const ert_String& fileA, esm_IOType ioTypeA) {
  close();
  ownsDescriptorE = true;
  fileNameE = withSlashes(fileA);
  dirNameE = directoryOf(fileNameE);
  int fd = ::open(fileNameE, O_RDONLY | O_CLOEXEC);
  // Kept at once, because later calls may overwrite errno before the exception is chosen.
  int error = fd < 0 ? errno : 0;
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    // A directory opens on this system but holds no bytes to read.
    ::close(fd);
    fd = -1;
    error = EACCES;
  }
  if (fd < 0) {
    fileNameE = "";
    dirNameE = "";
    // Messages show the name as the caller wrote it; the converted copy has just been emptied.
    const char* name = fileA;
    if (error == EACCES) {
      throw esm_AccessError("%s: (File '%s') Read permission denied or given path is directory",
                            openSignature, name);
    }
    if (error == EMFILE) {
      throw esm_HandleError("%s: (File '%s') No more file handles available (too many open files)",
                            openSignature, name);
    }
    if (error == ENOENT)
      throw esm_NotFoundError("%s: (File '%s') File not found", openSignature, name);
    throw esm_Error("%s: could not open file '%s'", openSignature, name);
  }
  fileDescriptorE = fd;
  // With an empty window, index 0 is already outside it, so the first read loads data.
  bufferE.size(0);
  bufOffsetE = bufIndexE = 0;
  lengthE = lseek(fd, 0, SEEK_END);
  // A failed seek counts as length 0; storing -1 would instead select the measuring path of
  // length().
  if (lengthE < 0) lengthE = 0;
  lseek(fd, 0, SEEK_SET);
  try {
    setIOType(ioTypeA);
  } catch (...) {
    close();  // detection failed: do not keep the descriptor
    throw;
  }
}

// Repeated calls return at the first line. Afterwards length and position are both 0, so eof()
// holds on a closed stream.
void esm_InFStream::close() {
  if (!isOpen()) return;
  if (ownsDescriptorE) ::close(static_cast<int>(fileDescriptorE));
  fileDescriptorE = -1;
  bufferE.free();
  bufOffsetE = bufIndexE = lengthE = 0;
  fileNameE = "";
  dirNameE = "";
}

int64 esm_InFStream::length() const {
  // Streams on a borrowed descriptor measure the file by seeking to its end, then restore the
  // descriptor's offset.
  if (lengthE != -1) return lengthE;
  int fd = static_cast<int>(fileDescriptorE);
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return 0;  // a descriptor that cannot seek has no readable data
  off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, here, SEEK_SET);
  return end < 0 ? 0 : end;
}

const char* esm_InFStream::fileName() const {
  return fileNameE.length() > 0 ? fileNameE.cStr() : nullptr;
}

const char* esm_InFStream::dirName() const {
  return dirNameE.length() > 0 ? dirNameE.cStr() : nullptr;
}

bool esm_InFStream::eof() const { return bufOffsetE + bufIndexE >= length(); }

bool esm_InFStream::setBuffer(int64 bufOffsetA, int64 bufIndexA, int64 bufSizeA) {
  // For a 20000-byte file and a request for 16384 bytes at 16384, the window starts at 20000 -
  // 16384 = 3616 and the index becomes 12768. The sum is still 16384, so the read position is
  // unchanged although the result is false.
  const int64 fileLength = length();
  const int64 windowLength = fileLength < bufSizeA ? fileLength : bufSizeA;
  const int64 start =
      bufOffsetA < fileLength - windowLength ? bufOffsetA : fileLength - windowLength;
  const int64 index = bufIndexA + (bufOffsetA - start);
  // An identical window is not read again. The size is compared too, because a newly opened stream
  // has offset 0 but no bytes yet.
  if (start != bufOffsetE || windowLength != bufferE.size()) {
    bufferE.size(static_cast<int32>(windowLength));
    lseek(static_cast<int>(fileDescriptorE), start, SEEK_SET);
    if (readFully(static_cast<int>(fileDescriptorE), bufferE.arrPtrE, windowLength) !=
        windowLength) {
      throw ert_Error(
          "bool esm_InFStream::setBuffer( int64 bufOffsetA, int64 bufIndexA, int64 bufSizeA ): "
          "file "
          "is inconsistent");
    }
  }
  bufOffsetE = start;
  bufIndexE = index;
  return start == bufOffsetA && windowLength == bufSizeA && index == bufIndexA;
}

bool esm_InFStream::reloadAtPosition() { return setBuffer(tellg(), 0, esm_fileBufferSize); }

// The first attempt serves the byte from the window or loads a new one, the second reads from
// that. The end of the file also gives 0, so callers need eof() to tell it from a zero byte.
uint8 esm_InFStream::_get() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (bufIndexE >= 0 && bufIndexE < bufferE.size())
      return bufferE[static_cast<int32>(bufIndexE++)];
    if (eof()) return 0;
    reloadAtPosition();
  }
  return 0;
}

uint8 esm_InFStream::_peek() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (bufIndexE >= 0 && bufIndexE < bufferE.size()) return bufferE[static_cast<int32>(bufIndexE)];
    if (eof()) return 0;
    reloadAtPosition();
  }
  return 0;
}

// The argument is ignored: the stream steps back one byte, and the file's own byte is read again.
// At position 0 nothing moves. The closed test precedes the length test because a closed stream
// has length 0 as well.
void esm_InFStream::_putBack(uint8) {
  if (tellg() == 0) {
    if (!isOpen())
      throw ert_Error("void esm_InFStream::_putBack( uint8 /*byteA*/ ): file is closed");
    if (length() == 0) {
      throw ert_Error("void esm_InFStream::_putBack( uint8 /*byteA*/ ): file length is zero");
    }
    return;
  }
  seekg(-1, 1);
}

int64 esm_InFStream::_read(void* bufA, int64 sizeA) {
  uint8* buf = static_cast<uint8*>(bufA);
  if (sizeA <= 0) return 0;
  // A negative index means the position lies before the window. Only files longer than the buffer
  // get a window starting after 0, so a reload normally starts exactly at the position and returns
  // true.
  if (bufIndexE < 0 && !reloadAtPosition()) {
    throw ert_Error(
        "int64 esm_InFStream::_read( void* bufA, int64 sizeA ): could not reload buffer");
  }
  const int64 windowSize = bufferE.size();
  if (bufIndexE + sizeA <= windowSize) {
    memcpy(buf, bufferE.arrPtrE + bufIndexE, static_cast<size_t>(sizeA));
    bufIndexE += sizeA;
    return sizeA;
  }
  // Taken before any copying moves the position. A position past the end makes this negative, and
  // the count becomes 0.
  int64 left = length() - tellg();
  int64 count = sizeA < left ? sizeA : (left > 0 ? left : 0);
  int64 done = 0;
  // The request did not fit in the window, so the whole rest of it is used. With 20000 bytes, a
  // window at 0 and index 1000, reading 17000 copies 15384 here; the reload starts at 3616 with
  // index 12768, and the loop copies the last 1616.
  if (bufIndexE < windowSize) {
    done = windowSize - bufIndexE;
    memcpy(buf, bufferE.arrPtrE + bufIndexE, static_cast<size_t>(done));
    bufIndexE += done;
  }
  while (done < count) {
    reloadAtPosition();
    int64 available = bufferE.size() - bufIndexE;
    // Without this exit, a reload that yields no bytes at the position would repeat forever.
    if (available <= 0) break;
    int64 chunk = count - done < available ? count - done : available;
    memcpy(buf + done, bufferE.arrPtrE + bufIndexE, static_cast<size_t>(chunk));
    bufIndexE += chunk;
    done += chunk;
  }
  return done;
}

int64 esm_InFStream::_peek(void* bufA, int64 sizeA) {
  // Peeked bytes are copied from one window in a single step, so they cannot exceed its size.
  if (sizeA > esm_fileBufferSize) {
    throw ert_Error(
        "int64 esm_InFStream::_peek( void* bufA, int64 sizeA ): sizeA '%lli' is larger than buffer "
        "size '%lli'",
        static_cast<long long>(sizeA), static_cast<long long>(esm_fileBufferSize));
  }
  if (bufIndexE < 0 && !reloadAtPosition()) {
    throw ert_Error(
        "int64 esm_InFStream::_peek( void* bufA, int64 sizeA ): could not reload buffer");
  }
  int64 left = length() - tellg();
  int64 count = sizeA < left ? sizeA : (left > 0 ? left : 0);
  if (count <= 0) return 0;
  // At position 16380 in a window starting at 0, ten bytes cross its end. In a 20000-byte file the
  // reload starts at 3616, where they lie at index 12764. The position itself stays the same.
  if (bufIndexE + count > bufferE.size()) reloadAtPosition();
  memcpy(bufA, bufferE.arrPtrE + bufIndexE, static_cast<size_t>(count));
  return count;
}

// Type 0 counts from the start, 1 from the current position and 2 from the end; other values keep
// the position. Results below 0 become 0, while positions past the end are kept and read as end of
// file. No system call moves the descriptor here, so the index may leave the window until the next
// read.
int64 esm_InFStream::seekg(int64 indexA, int32 seekTypeA) {
  int64 position = tellg();
  if (seekTypeA == 0) position = indexA;
  if (seekTypeA == 1) position += indexA;
  if (seekTypeA == 2) position = length() + indexA;
  if (position < 0) position = 0;
  bufIndexE = position - bufOffsetE;
  return position;
}

// ---------------------------------------------------------------- output

esm_OutFStream::esm_OutFStream(int32 fileDescriptorA, esm_IOType ioTypeA) {
  fileDescriptorE = fileDescriptorA;
  ownsDescriptorE = false;
  setIOType(ioTypeA);
  // The array's size, not a separate field, is the capacity that _put() and _write() test against.
  bufferE.size(static_cast<int32>(esm_fileBufferSize));
}

esm_OutFStream::~esm_OutFStream() {
  // An exception must not leave a destructor, so a failed flush becomes a warning. Callers that
  // must react to it call close() themselves first.
  try {
    close();
  } catch (const ert_Error& error) {
    ert_warning("%s", error.text);
  }
}

esm_OutFStream& esm_OutFStream::operator=(const esm_OutFStream& outA) {
  copySettings(outA);
  return *this;
}

void esm_OutFStream::sync() {
  if (bufIndexE == 0 || !isOpen()) return;
  const int fd = static_cast<int>(fileDescriptorE);
  const int64 pending = bufIndexE;
  int64 written = 0;
  int error = 0;
  // Short writes continue where they stopped; an interrupted write is retried.
  while (written < pending) {
    ssize_t n = ::write(fd, bufferE.arrPtrE + written, static_cast<size_t>(pending - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no error code, so EIO stands in and the loop ends.
      error = n < 0 ? errno : EIO;
      break;
    }
    written += n;
  }
  // The buffer is emptied even after a failure, so a later close does not try the same bytes
  // again. The position advances only by what was written: if 0 of 20 bytes succeed, it stays
  // where it was.
  bufIndexE = 0;
  bufOffsetE += written;
  if (bufOffsetE > lengthE) lengthE = bufOffsetE;
  if (written < pending) {
    throw esm_Error(
        "void esm_OutFStream::sync(): could not write %lli of %lli bytes to descriptor %lli: %s",
        static_cast<long long>(pending - written), static_cast<long long>(pending),
        static_cast<long long>(fileDescriptorE), strerror(error));
  }
}

void esm_OutFStream::close() {
  if (!isOpen()) return;
  // The destructor of this local object runs even when sync() throws, so the stream ends up closed
  // either way. It must come before the sync() call.
  struct Release {
    esm_OutFStream* stream;
    ~Release() {
      if (stream->ownsDescriptorE) ::close(static_cast<int>(stream->fileDescriptorE));
      stream->fileDescriptorE = -1;
      stream->bufferE.free();
      stream->lengthE = stream->bufOffsetE = stream->bufIndexE = 0;
    }
  } release{this};
  sync();
}

bool esm_OutFStream::_put(uint8 byteA) {
  // A closed stream has an empty buffer, so this one test catches both a full buffer and a closed
  // stream.
  if (bufIndexE >= bufferE.size()) {
    if (!isOpen()) throw ert_Error("bool esm_OutFStream::_put( uint8 byteA ): file is closed");
    sync();
  }
  bufferE[static_cast<int32>(bufIndexE++)] = byteA;
  return true;
}

int64 esm_OutFStream::_write(const void* bufA, int64 sizeA) {
  const uint8* buf = static_cast<const uint8*>(bufA);
  const int64 capacity = bufferE.size();
  if (sizeA <= capacity - bufIndexE) {
    if (sizeA > 0) memcpy(bufferE.arrPtrE + bufIndexE, buf, static_cast<size_t>(sizeA));
    bufIndexE += sizeA > 0 ? sizeA : 0;
    return sizeA;
  }
  if (!isOpen()) {
    throw ert_Error(
        "int64 esm_OutFStream::_write( const void* bufA, int64 sizeA ): file is closed");
  }
  int64 done = 0;
  while (done < sizeA) {
    int64 room = capacity - bufIndexE;
    int64 chunk = sizeA - done < room ? sizeA - done : room;
    if (chunk > 0) {
      memcpy(bufferE.arrPtrE + bufIndexE, buf + done, static_cast<size_t>(chunk));
      bufIndexE += chunk;
      done += chunk;
    }
    // Flushes only while bytes remain, so a buffer that ends exactly full stays pending. From an
    // empty buffer, 50000 bytes cause three writes of 16384 and leave 848 waiting.
    if (done < sizeA) sync();
  }
  return done;
}

int64 esm_OutFStream::tellp() {
  if (ioTypeE == esm_IO_ASCII) {
    throw ert_NotImplementedError(
        "int64 esm_OutFStream::tell(): function is not available in ascii mode");
  }
  return bufOffsetE + bufIndexE;
}

int64 esm_OutFStream::length() {
  if (ioTypeE == esm_IO_ASCII) {
    throw ert_NotImplementedError(
        "int64 esm_OutFStream::length(): function is not available in ascii mode");
  }
  int64 position = tellp();
  // Pending bytes may reach beyond the flushed length, or lie inside it: after 100 bytes, a seek
  // to 0 and two more, the length is still 100.
  return position > lengthE ? position : lengthE;
}

int64 esm_OutFStream::seekp(int64 indexA, int32 seekTypeA) {
  if (ioTypeE == esm_IO_ASCII) {
    throw ert_NotImplementedError(
        "int64 esm_OutFStream::seek( int64 indexA, int32 seekTypeA ): function is not available in "
        "ascii mode");
  }
  if (seekTypeA == 0) setBuffer(indexA);
  if (seekTypeA == 1) setBuffer(tellp() + indexA);
  if (seekTypeA == 2) setBuffer(length() + indexA);
  return tellp();
}

void esm_OutFStream::setBuffer(int64 indexA) {
  // Pending bytes belong at the old position, and they must be counted in lengthE before the
  // bounds test. An index equal to lengthE is allowed and appends.
  sync();
  if (indexA < 0 || indexA > lengthE) {
    throw esm_BoundsError(
        "void esm_OutFStream::setBuffer( int64 indexA ): attempt to set write index '%lli' beyond "
        "file boundaries [0,%lli]",
        static_cast<long long>(indexA), static_cast<long long>(lengthE));
  }
  if (indexA == bufOffsetE) return;
  if (lseek(static_cast<int>(fileDescriptorE), indexA, SEEK_SET) < 0) {
    throw esm_Error("void esm_OutFStream::setBuffer( int64 indexA ): could not set write pointer");
  }
  bufOffsetE = indexA;
}
