// The normal world's file system as the kernel's file-system listener (10)
// serves it, over a temporary directory: open with the Linux open flags the
// kernel passes (less synchronised writes), read and write of at most 20000
// bytes a command, close, remove, a 96-byte status record (the file size as
// a 64-bit value at byte 44), make-directory and rename. Descriptors start
// at 1. Every command answers its result word (-1 on failure) as a Linux
// call would.
#ifndef PLATFORM_NORMAL_WORLD_KERNEL_FILES_H_
#define PLATFORM_NORMAL_WORLD_KERNEL_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/normal_world/host_dir.h"
#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/step_faults.h"

namespace normal_world {

class KernelFiles : public HostDirectory {
 public:
  static constexpr uint32_t kListener = 10;
  static constexpr uint32_t kMaxData = 20000;
  explicit KernelFiles(NormalWorld& nw);
  ~KernelFiles();

  int64_t Serve(uint8_t* buffer, size_t length);

  // Descriptors the kernel holds open.
  size_t open_files() const { return fds_.size(); }
  // The commands served, in order.
  std::vector<uint32_t> commands;
  // Changes each answer after it is built (malformed or short answers).
  std::function<void(uint32_t command, uint8_t* buffer, size_t length)> tamper;
  // Power cuts and failures of the changing commands, when set.
  StepFaults* faults = nullptr;

 private:
  int64_t Run(uint8_t* buffer, size_t length, bool half);
  int32_t Open(const uint8_t* request);
  std::map<int32_t, int> fds_;  // kernel descriptor -> host descriptor
  int32_t next_fd_ = 1;
};

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_KERNEL_FILES_H_
