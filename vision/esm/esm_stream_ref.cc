/*
 * Forwards stream operations to another stream held in streamPtrE, which several references may
 * share. The forwarding calls go through checkStream, which opens a buffered ascii stream on
 * fileDescriptorE at first use and throws esm_Error when there is no descriptor either. The const
 * queries open nothing and answer from what is attached. esm_initStdStreams has to run before the
 * standard streams are used, since until then their descriptors mean none.
 */
#include "vision/esm/esm_stream_ref.h"

#include "vision/esm/esm_error.h"
#include "vision/esm/esm_file_stream.h"

esm_OutStreamRef esm_stdOut;
esm_OutStreamRef esm_stdErr;
esm_OutStreamRef esm_stdLog;
esm_InStreamRef esm_stdIn;

namespace {

// Keeps a second call from repeating the assignment to esm_stdLog, which could by then copy the
// open stream of esm_stdOut and merge the two buffers.
bool stdStreamsInitialized = false;

}  // namespace

void esm_initStdStreams() {
  if (stdStreamsInitialized) return;
  stdStreamsInitialized = true;
  esm_stdOut.fileDescriptorE = 1;
  esm_stdErr.fileDescriptorE = 2;
  esm_stdIn.fileDescriptorE = 0;
  // While esm_stdOut has no stream yet, this copies just settings and descriptor 1, so each of the
  // two opens its own stream later.
  esm_stdLog = esm_stdOut;
}

// ---------------------------------------------------------------- input

esm_InStreamRef& esm_InStreamRef::operator=(const esm_InStreamRef& refA) {
  copySettings(refA);
  // An attached stream is shared, not duplicated, so both references then move one position.
  streamPtrE = refA.streamPtrE;
  fileDescriptorE = refA.fileDescriptorE;
  return *this;
}

esm_InStream& esm_InStreamRef::checkStream(const char* signatureA) {
  if (!streamPtrE) {
    if (fileDescriptorE == noDescriptor) {
      throw esm_Error("%s: no input stream attached (forgot to initialize library ?)", signatureA);
    }
    esm_InFStream* stream = new esm_InFStream(fileDescriptorE, esm_IO_ASCII);
    // Gives up the creation reference, so that the one taken by streamPtrE is the only count left.
    stream->unref();
    streamPtrE = stream;
    stream->flagsE = 0;
    flagsE = 0;
  }
  return *streamPtrE;
}

// False while nothing is attached, even with a descriptor set, because this const query does not
// open the stream.
bool esm_InStreamRef::eof() const { return streamPtrE ? streamPtrE->eof() : false; }

// Calls get rather than _get, so the target keeps its own line count beside that of this
// reference.
uint8 esm_InStreamRef::_get() { return checkStream("uint8 esm_InStreamRef::_get()").get(); }

uint8 esm_InStreamRef::_peek() { return checkStream("uint8 esm_InStreamRef::_peek()")._peek(); }

void esm_InStreamRef::_putBack(uint8 byteA) {
  checkStream("void esm_InStreamRef::_putBack( uint8 byteA )").putBack(byteA);
}

int64 esm_InStreamRef::_read(void* bufA, int64 sizeA) {
  return checkStream("int64 esm_InStreamRef::_read( void* bufA, int64 sizeA )")._read(bufA, sizeA);
}

int64 esm_InStreamRef::_peek(void* bufA, int64 sizeA) {
  return checkStream("int64 esm_InStreamRef::_peek( void* bufA, int64 sizeA )")._peek(bufA, sizeA);
}

bool esm_InStreamRef::isOpen() const {
  // A descriptor counts as open before a stream exists on it.
  if (fileDescriptorE != noDescriptor) return true;
  return streamPtrE ? streamPtrE->isOpen() : false;
}

int64 esm_InStreamRef::seekg(int64 indexA, int32 seekTypeA) {
  return checkStream("int64 esm_InStreamRef::seekg( int64 indexA, int32 seekTypeA )")
      .seekg(indexA, seekTypeA);
}

int64 esm_InStreamRef::tellg() { return checkStream("int64 esm_InStreamRef::tellg()").tellg(); }

// ---------------------------------------------------------------- output

esm_OutStreamRef& esm_OutStreamRef::operator=(const esm_OutStreamRef& refA) {
  copySettings(refA);
  streamPtrE = refA.streamPtrE;
  fileDescriptorE = refA.fileDescriptorE;
  return *this;
}

esm_OutStream& esm_OutStreamRef::checkStream(const char* signatureA) {
  if (!streamPtrE) {
    if (fileDescriptorE == noDescriptor) {
      throw esm_Error("%s: no output stream attached (forgot to initialize library ?)", signatureA);
    }
    esm_OutFStream* stream = new esm_OutFStream(fileDescriptorE, esm_IO_ASCII);
    stream->unref();
    streamPtrE = stream;
    stream->flagsE = 0;
    flagsE = 0;
  }
  return *streamPtrE;
}

void esm_OutStreamRef::sync() { checkStream("void esm_OutStreamRef::sync()").sync(); }

bool esm_OutStreamRef::_put(uint8 byteA) {
  // Goes through put, so any indentation of the target is added to that of this reference.
  return checkStream("bool esm_OutStreamRef::_put( uint8 byteA )").put(byteA);
}

int64 esm_OutStreamRef::_write(const void* bufA, int64 sizeA) {
  return checkStream("int64 esm_OutStreamRef::_write( const void* bufA, int64 sizeA )")
      ._write(bufA, sizeA);
}

int64 esm_OutStreamRef::_write(const void* bufA, int64 typeSizeA, int64 sizeA) {
  return checkStream(
             "int64 esm_OutStreamRef::_write( const void* bufA, int64 typeSizeA, int64 sizeA )")
      ._write(bufA, typeSizeA, sizeA);
}

bool esm_OutStreamRef::isOpen() const {
  if (fileDescriptorE != noDescriptor) return true;
  return streamPtrE ? streamPtrE->isOpen() : false;
}

const char* esm_OutStreamRef::fileName() const {
  return streamPtrE ? streamPtrE->fileName() : nullptr;
}

const char* esm_OutStreamRef::dirName() const {
  return streamPtrE ? streamPtrE->dirName() : nullptr;
}

int64 esm_OutStreamRef::seekp(int64 indexA, int32 seekTypeA) {
  return checkStream("int64 esm_OutStreamRef::seekp( int64 indexA, int32 seekTypeA )")
      .seekp(indexA, seekTypeA);
}

int64 esm_OutStreamRef::tellp() { return checkStream("int64 esm_OutStreamRef::tellp()").tellp(); }
