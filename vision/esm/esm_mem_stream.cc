/*
 * Reads by moving an index over the caller's bytes, and writes by filling the last block of a list
 * through the same kind of index. In both classes a null blockE marks the stream as closed. On
 * output, a new block is appended once the current one is full, so every block but the last is
 * completely used; size() and data() depend on that. The typed reading and writing of the base
 * classes reaches memory through the _get, _peek, _read, _put and _write overrides here.
 */
#include "vision/esm/esm_mem_stream.h"

#include <cstring>

// ---------------------------------------------------------------- input

esm_InMemStream::esm_InMemStream(const void* blockA, int64 sizeA, esm_IOType ioTypeA) {
  open(blockA, sizeA, ioTypeA);
}

// Takes over the flags through copySettings(); this stream keeps its own block and position.
esm_InMemStream& esm_InMemStream::operator=(const esm_InMemStream& inA) {
  copySettings(inA);
  return *this;
}

// The stream is closed before the argument is checked, so a null block throws and leaves it
// closed. The memory is not copied and must outlive the reading.
bool esm_InMemStream::open(const void* blockA, int64 sizeA, esm_IOType ioTypeA) {
  close();
  if (blockA == nullptr) {
    throw ert_Error(
        "bool esm_InMemStream::open( const void* blockA, int64 sizeA, esm_IOType ioTypeA  ): "
        "blockA "
        "is NULL");
  }
  blockE = static_cast<const uint8*>(blockA);
  // A negative size counts as an empty block, which is open but at its end.
  blockSizeE = sizeA > 0 ? sizeA : 0;
  indexE = 0;
  setIOType(ioTypeA);
  return true;
}

void esm_InMemStream::close() {
  blockE = nullptr;
  blockSizeE = 0;
  indexE = 0;
}

// At the end this yields 0 without moving the index, so callers need eof() to tell a stored zero
// from the end.
uint8 esm_InMemStream::_get() {
  if (blockE == nullptr) throw ert_Error("uint8 esm_InMemStream::_get(): stream is closed");
  return indexE < blockSizeE ? blockE[indexE++] : 0;
}

uint8 esm_InMemStream::_peek() {
  if (blockE == nullptr) throw ert_Error("uint8 esm_InMemStream::_peek(): stream is closed");
  return indexE < blockSizeE ? blockE[indexE] : 0;
}

int64 esm_InMemStream::_read(void* bufA, int64 sizeA) {
  int64 count = _peek(bufA, sizeA);
  indexE += count;
  return count;
}

// Copies what is left if that is less than sizeA. An index beyond the end makes left negative, and
// the result is then 0.
int64 esm_InMemStream::_peek(void* bufA, int64 sizeA) {
  int64 left = blockSizeE - indexE;
  int64 count = sizeA < left ? sizeA : left;
  if (count <= 0) return 0;
  memcpy(bufA, blockE + indexE, static_cast<size_t>(count));
  return count;
}

// Type 0 counts from the start, 1 from the current position and 2 from the end: with 5 bytes,
// seekg(-2, 2) gives 3. Positions before the start become 0, while positions beyond the end are
// kept and count as eof().
int64 esm_InMemStream::seekg(int64 indexA, int32 seekTypeA) {
  if (seekTypeA == 0) indexE = indexA;
  if (seekTypeA == 1) indexE += indexA;
  if (seekTypeA == 2) indexE = blockSizeE + indexA;
  if (indexE < 0) indexE = 0;
  return indexE;
}

// ---------------------------------------------------------------- output

esm_OutMemStream::esm_OutMemStream(esm_IOType ioTypeA) {
  appendBlock(esm_memBlockSize);
  setIOType(ioTypeA);
}

esm_OutMemStream& esm_OutMemStream::operator=(const esm_OutMemStream& outA) {
  copySettings(outA);
  return *this;
}

// Makes the new block the current one. Callers do this when the old block has no room left, which
// keeps all earlier blocks full.
void esm_OutMemStream::appendBlock(int32 sizeA) {
  ert_TmplArr<uint8>& block = blockListE.append();
  block.size(sizeA);
  blockE = block.arrPtrE;
  blockSizeE = sizeA;
  indexE = 0;
}

// Earlier blocks count with their whole size and the last one with indexE: 10000 bytes are 4096 +
// 4096 + 1808.
int64 esm_OutMemStream::size() const {
  if (blockE == nullptr) return 0;
  int64 total = 0;
  const ert_TmplListElement<ert_TmplArr<uint8>>* element = blockListE.first;
  for (int32 i = 0; i + 1 < blockListE.size(); ++i, element = element->next) {
    total += element->value.size();
  }
  return total + indexE;
}

// With several blocks, a new one of their total size is appended, filled and left as the sole
// block. It keeps the unused tail as room for further writing, so three blocks with 10000 bytes
// become one of 12288 with indexE at 10000.
uint8* esm_OutMemStream::data() {
  if (blockListE.size() <= 1) return blockE;
  const int64 written = size();
  int64 total = 0;
  const ert_TmplListElement<ert_TmplArr<uint8>>* element = blockListE.first;
  for (int32 i = 0; i < blockListE.size(); ++i, element = element->next)
    total += element->value.size();

  const int32 oldCount = blockListE.size();
  ert_TmplArr<uint8>& joined = blockListE.append();
  joined.size(static_cast<int32>(total));
  int64 offset = 0;
  element = blockListE.first;
  for (int32 i = 0; i < oldCount; ++i, element = element->next) {
    const int64 used = i + 1 < oldCount ? element->value.size() : indexE;
    memcpy(joined.arrPtrE + offset, element->value.arrPtrE, static_cast<size_t>(used));
    offset += element->value.size();
  }
  // The old blocks precede the joined one, so removing the head oldCount times leaves just that
  // one.
  for (int32 i = 0; i < oldCount; ++i) blockListE.remove(0);
  blockE = blockListE.first->value.arrPtrE;
  blockSizeE = total;
  indexE = written;
  return blockE;
}

void esm_OutMemStream::close() {
  blockListE.clear();
  blockE = nullptr;
  blockSizeE = 0;
  indexE = 0;
}

bool esm_OutMemStream::_put(uint8 byteA) {
  if (blockE == nullptr)
    throw ert_Error("bool esm_OutMemStream::_put( uint8 byteA ): stream is closed");
  if (indexE >= blockSizeE) appendBlock(esm_memBlockSize);
  blockE[indexE++] = byteA;
  return true;
}

int64 esm_OutMemStream::_write(const void* bufA, int64 sizeA) {
  if (blockE == nullptr) {
    throw ert_Error(
        "int64 esm_OutMemStream::_write( const void* bufA, int64 sizeA ): stream is closed");
  }
  const uint8* buf = static_cast<const uint8*>(bufA);
  int64 done = 0;
  // Each round fills the rest of the current block. With 2288 bytes of room, 5000 bytes are split
  // into 2288 and then 2712 in a new block.
  while (done < sizeA) {
    if (indexE >= blockSizeE) appendBlock(esm_memBlockSize);
    int64 room = blockSizeE - indexE;
    int64 chunk = sizeA - done < room ? sizeA - done : room;
    memcpy(blockE + indexE, buf + done, static_cast<size_t>(chunk));
    indexE += chunk;
    done += chunk;
  }
  return sizeA > 0 ? sizeA : 0;
}

int64 esm_OutMemStream::seekp(int64, int32) {
  throw ert_NotImplementedError(
      "int64 esm_OutMemStream::seekp( int64, int32 ): the function is not available for output "
      "memory stream");
}
