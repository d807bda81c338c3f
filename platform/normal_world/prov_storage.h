// The normal world's storage for provisioning_app, each over a temporary
// directory of its own that goes with the object:
// - listener 0x7000, the file service of the app's persistent objects:
//   read, write, remove and rename of files named by absolute paths (kept
//   under the directory), at most 512000 data bytes a request, status 2 for
//   a missing file (a removal of one succeeds), and on a write marked as an update's first the
//   file's previous content kept as its path + ".bak";
// - listener 0x2001, storage devices of the app: each device (kind and
//   16-byte identifier) a file of 512-byte sectors, opened, read, written
//   and asked for its initial partitions.
#ifndef PLATFORM_NORMAL_WORLD_PROV_STORAGE_H_
#define PLATFORM_NORMAL_WORLD_PROV_STORAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/normal_world/host_dir.h"
#include "platform/normal_world/normal_world.h"

namespace normal_world {

class FileStore : public HostDirectory {
 public:
  static constexpr uint32_t kListener = 0x7000;
  static constexpr uint32_t kMaxData = 512000;
  explicit FileStore(NormalWorld& nw);

  int64_t Serve(uint8_t* buffer, size_t length);

  // Every request answers this status while it is not 0.
  int32_t forced_status = 0;
  // The n-th write request from now (1 the next) answers status 5.
  uint32_t fail_write_in = 0;
  // Traffic: requests, the write requests among them, and the data bytes
  // they carried.
  uint64_t requests = 0, writes = 0, data_bytes = 0;
};

class StorageDevices {
 public:
  static constexpr uint32_t kListener = 0x2001;
  explicit StorageDevices(NormalWorld& nw);

  int64_t Serve(uint8_t* buffer, size_t length);

  // What an open reports for every device: its size in sectors and the
  // listener's largest transfer in bytes.
  uint32_t total_sectors = 1000;
  uint32_t largest_transfer = 4096;
  // The partitions the list command names {id, sectors}.
  std::vector<std::pair<uint32_t, uint32_t>> initial_partitions;
  // The status every command answers while it is not 0.
  uint32_t forced_status = 0;
  // Requests by command, in order: {command, first sector, count}.
  struct Request {
    uint32_t command, first, count;
  };
  std::vector<Request> log;

  // Sector s of device `handle` (as the open answered it).
  std::vector<uint8_t> Sector(uint32_t handle, uint32_t s) const;
  void PutSector(uint32_t handle, uint32_t s, const std::vector<uint8_t>& bytes);

 private:
  std::string DeviceFile(uint32_t handle) const;
  HostDirectory files_;
  std::vector<std::string> keys_;  // kind and identifier of each handle - 1
};

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_PROV_STORAGE_H_
