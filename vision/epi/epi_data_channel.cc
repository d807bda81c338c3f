/*
 * Buffers data carriers in order of arrival, up to a set capacity. Input appends the current
 * carrier at the end of the buffer, and output takes the oldest one from the front and marks the
 * result as approved. Assignment and reading refill the buffer through the same input path, so the
 * capacity has to be set before carriers are put in. Changing the capacity empties the buffer.
 */
#include "vision/epi/epi_data_channel.h"

#include "vision/epi/epi_library.h"

namespace {

constexpr int32 channelIndex = 5;

// The least bytes of a stored carrier: its class id, status and empty set.
constexpr int64 minCarrierBytes = 8;

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

}  // namespace

ebs_Object& epi_DataChannel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<epi_DataChannel>(objectA, cid(channelIndex), true);
}

epi_DataChannel& epi_DataChannel::operator=(const epi_DataChannel& channelA) {
  // Without this test, free() would empty the very channel that is to be copied.
  if (&channelA == this) return *this;
  free();
  // Must come before the refill: free() has set the capacity to 0, and a change of capacity clears
  // the buffer.
  maxBufferSize(channelA.maxBufferSize());
  for (int32 i = 0; i < channelA.bufferSize(); ++i) in(channelA[i]);
  epi_Module::operator=(static_cast<const epi_Module&>(channelA));
  return *this;
}

const ebs_ClassId& epi_DataChannel::classId() const { return cid(channelIndex); }

void epi_DataChannel::free() {
  bufferE.clear();
  capacityE = 0;
  suppressCopyE = false;
}

void epi_DataChannel::maxBufferSize(int32 sizeA) {
  if (sizeA < 0) {
    throw ert_Error("void epi_DataChannel::maxBufferSize( int32 sizeA ): sizeA = %i < 0", sizeA);
  }
  // Setting the current size again keeps the buffered carriers; any other size drops them all,
  // also when the buffer grows.
  if (sizeA == capacityE) return;
  bufferE.clear();
  capacityE = sizeA;
}

void epi_DataChannel::inProcess() const {
  // A carrier that arrives at a full buffer is dropped without an error, and the ones already
  // waiting stay.
  if (full()) return;
  epi_CommonDCR& slot = bufferE.append();
  if (suppressCopyE) {
    slot = dcrE;
    // The slot has taken over the carrier, so the channel lets go of its own; with copying
    // suppressed, dcrE is empty after the input.
    dcrE.free();
  } else {
    slot.copy(dcrE);
  }
}

void epi_DataChannel::outProcess() const {
  // Cleared first, so that an empty buffer leaves the output unapproved. Its former content stays
  // in place, so a caller has to look at the approval.
  outputE.setApproved(false);
  if (empty()) return;
  outputE = bufferE[0];
  outputE.setApproved(true);
  bufferE.remove(0);
}

// Index 0 is the oldest carrier, the next to go out. Access does not remove it.
epi_CommonDCR epi_DataChannel::operator[](int32 indexA) const {
  if (indexA < 0 || indexA >= bufferSize()) {
    throw ert_RangeError(
        "epi_CommonDCR epi_DataChannel::operator[]( int32 indexA ) const: indexA = '%i' is out of "
        "range [0,%i]",
        indexA, bufferSize() - 1);
  }
  return epi_CommonDCR(bufferE[indexA]);
}

esm_OutStream& epi_DataChannel::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(capacityE);
    outA.write(bufferSize());
    outA.write(suppressCopyE);
  } else {
    outA.write("max buffer size = ");
    outA.write(capacityE);
    outA.put('\n');
    outA.write("buffer size =     ");
    outA.write(bufferSize());
    outA.put('\n');
    outA.write("suppress copy =   ");
    outA.writeBoolAscii(suppressCopyE);
    outA.put('\n');
  }
  for (int32 i = 0; i < bufferSize(); ++i) bufferE[i].write(outA);
  return outA;
}

esm_InStream& epi_DataChannel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_DataChannel>(*this, [&]() -> esm_InStream& {
    const char* signature = "esm_InStream& epi_DataChannel::read( esm_InStream& inA )";
    epi_Module::read(inA);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    int32 capacity = 0;
    bool suppress = false;
    if (ascii) inA.read("max buffer size = ");
    inA.read(capacity);
    if (ascii) inA.read("buffer size = ");
    const int32 count = ebs_readCount(inA, minCarrierBytes, signature);
    if (ascii) inA.read("suppress copy = ");
    inA.read(suppress);
    suppressCopyE = suppress;
    // A record holds the carriers it lists and no others.
    bufferE.clear();
    // Returns early when the capacity is unchanged, so the buffer has to be cleared separately
    // beforehand, or old carriers would stay in front of the ones read.
    maxBufferSize(capacity);
    for (int32 i = 0; i < count; ++i) {
      epi_CommonDCR carrier;
      carrier.read(inA);
      // Goes through the normal input, so a carrier that meets a full buffer is read from the
      // stream but not kept.
      in(carrier);
    }
    return inA;
  });
}
