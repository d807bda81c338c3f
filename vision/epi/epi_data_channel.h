#ifndef VISION_EPI_EPI_DATA_CHANNEL_H_
#define VISION_EPI_EPI_DATA_CHANNEL_H_

// epi_DataChannel, a module that buffers carriers first in, first out with
// a fixed capacity: in() queues a deep copy of its input (or takes over the
// input's object set when copies are suppressed), out() hands back the
// oldest queued carrier, approved, or an unapproved one when the channel is
// empty. A full channel drops its inputs. Only buffered carriers take
// memory, so a capacity read from a record allocates nothing.

#include "vision/epi/epi_module.h"
#include "vision/ert/ert_tmpl_list.h"

class epi_DataChannel : public epi_Module {
 public:
  epi_DataChannel() = default;
  epi_DataChannel(const epi_DataChannel& channelA) : ert_RefCounter(), epi_Module() {
    *this = channelA;
  }
  ~epi_DataChannel() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using epi_Module::operator=;
  // The other's capacity, then each of its buffered carriers through in().
  virtual epi_DataChannel& operator=(const epi_DataChannel& channelA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // No buffer (capacity 0), copies not suppressed.
  void free() override;

  epi_CommonDCR& dcr() const override { return outputE; }
  void inProcess() const override;
  void outProcess() const override;
  // A carrier is buffered.
  bool approved() const override { return !empty(); }
  epi_DataFlowType dataFlowType() const override { return epi_DATA_CONTAINER; }

  virtual int32 maxBufferSize() const { return capacityE; }
  virtual int32 bufferSize() const { return bufferE.size(); }
  virtual bool full() const { return bufferSize() == capacityE; }
  virtual bool empty() const { return bufferSize() == 0; }
  // A new capacity drops the buffered carriers; the same one keeps them.
  virtual void maxBufferSize(int32 sizeA);
  // Drops the buffered carriers.
  virtual void clear() { bufferE.clear(); }

  // The carrier indexA steps after the oldest, sharing its set.
  epi_CommonDCR operator[](int32 indexA) const;

  bool suppressCopyE = false;

 private:
  int32 capacityE = 0;
  // Oldest first.
  mutable ert_TmplList<epi_CommonDCR> bufferE;
  mutable epi_CommonDCR outputE;
};

#endif  // VISION_EPI_EPI_DATA_CHANNEL_H_
