// The app's normal-world storage (prov_storage.h).
#include "platform/normal_world/prov_storage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace normal_world {
namespace {

// Copies through memcpy because a field in a shared buffer need not be aligned; the value is in
// the host's byte order.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void Put(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

constexpr int32_t kMissing = 2, kFailed = 5;

}  // namespace

// The service holds this object's address, so the object must neither move nor go away while nw
// can still serve the listener.
FileStore::FileStore(NormalWorld& nw) : HostDirectory("prov_files") {
  nw.RegisterListener(kListener, [this](uint8_t* b, size_t n) { return Serve(b, n); });
}

// A request too short for its command's fixed fields returns -1 with no status written; other
// failures go into the word at offset 4 and the return value is the answer's length. Reads and
// writes also carry a byte count at offset 8.
int64_t FileStore::Serve(uint8_t* buffer, size_t length) {
  ++requests;
  if (length < 8) return -1;
  const uint32_t command = U32(buffer);
  int32_t status = 0;
  size_t answer = 8;
  uint32_t count = 0;
  auto finish = [&]() -> int64_t {
    Put(buffer + 4, static_cast<uint32_t>(forced_status != 0 ? forced_status : status));
    if (command <= 1) Put(buffer + 8, forced_status != 0 ? 0 : count);
    return static_cast<int64_t>(answer);
  };
  // Answered before the switch, so no file is touched, and neither the writes counter nor the
  // fail_write_in countdown moves.
  if (forced_status != 0) {
    answer = command <= 1 ? 12 : 8;
    return finish();
  }
  switch (command) {
    case 0: {  // read
      // Request: path field at 4 (256 bytes), file offset at 260, byte count at 264. The answer's
      // data starts at 12 and so overwrites the request, which is why path, offset and n are
      // copied out first.
      answer = 12;
      if (length < 268) return -1;
      const std::string path = PathField(buffer + 4);
      const uint32_t offset = U32(buffer + 260), n = U32(buffer + 264);
      // The sum is taken in size_t so that a large n cannot wrap. The largest read, 512000 bytes,
      // needs a buffer of 512012.
      if (path.empty() || n > kMaxData || length < 12 + size_t{n}) {
        status = kFailed;
        break;
      }
      const int fd = open(HostPath(path).c_str(), O_RDONLY);
      if (fd < 0) {
        status = errno == ENOENT ? kMissing : kFailed;
        break;
      }
      // A read that meets the end of the file is a success with a smaller count: 100 bytes asked
      // at offset 60 of a 100-byte file give count 40 and an answer of 52 bytes. At or past the
      // end the count is 0.
      const ssize_t got = pread(fd, buffer + 12, n, offset);
      close(fd);
      if (got < 0) {
        status = kFailed;
        break;
      }
      count = static_cast<uint32_t>(got);
      data_bytes += count;
      answer = 12 + count;
      break;
    }
    // Same fields as a read, then the first-write mark at 268 and the data from 272. The answer is
    // 12 bytes whatever the amount written.
    case 1: {  // write
      ++writes;
      answer = 12;
      if (length < 272) return -1;
      const std::string path = PathField(buffer + 4);
      const uint32_t offset = U32(buffer + 260), n = U32(buffer + 264);
      const bool first = U32(buffer + 268) != 0;
      if (path.empty() || n > kMaxData || length < 272 + size_t{n}) {
        status = kFailed;
        break;
      }
      // Counts down only on well-formed writes. With 3 set, two writes go through, the third fails
      // before touching the disk, and the counter rests at 0, which turns the fault off.
      if (fail_write_in != 0 && --fail_write_in == 0) {
        status = kFailed;
        break;
      }
      const std::string host = HostPath(path);
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
      // The copy must come before the open and pwrite below, which change the file in place. Later
      // writes of the same update leave the mark at 0, or they would replace the backup with
      // half-updated content.
      if (first && std::filesystem::exists(host)) {
        std::filesystem::copy_file(host, host + ".bak",
                                   std::filesystem::copy_options::overwrite_existing, ec);
      }
      // Opened without O_TRUNC, so bytes outside the written range stay. This lets a large object
      // arrive in several requests: a second one at offset 512000 keeps what the first one wrote.
      const int fd = open(host.c_str(), O_WRONLY | O_CREAT, 0600);
      if (fd < 0) {
        status = kFailed;
        break;
      }
      const ssize_t put = pwrite(fd, buffer + 272, n, offset);
      close(fd);
      if (put < 0) {
        status = kFailed;
        break;
      }
      count = static_cast<uint32_t>(put);
      data_bytes += count;
      break;
    }
    case 2: {  // remove
      if (length < 260) return -1;
      const std::string path = PathField(buffer + 4);
      if (path.empty()) {
        status = kFailed;
      } else if (unlink(HostPath(path).c_str()) != 0 && errno != ENOENT) {
        // Removing a file that is not there leaves what was asked for.
        status = kFailed;
      }
      break;
    }
    case 3: {  // rename
      // 516 is the command word and two 256-byte path fields: 4 + 256 + 256.
      if (length < 516) return -1;
      const std::string from = PathField(buffer + 4), to = PathField(buffer + 260);
      if (from.empty() || to.empty()) {
        status = kFailed;
      } else if (rename(HostPath(from).c_str(), HostPath(to).c_str()) != 0) {
        status = errno == ENOENT ? kMissing : kFailed;
      }
      break;
    }
    default:
      status = kFailed;
      break;
  }
  return finish();
}

StorageDevices::StorageDevices(NormalWorld& nw) : files_("prov_devices") {
  nw.RegisterListener(kListener, [this](uint8_t* b, size_t n) { return Serve(b, n); });
}

// Handles start at 1, so the first device opened lives in "/device1".
std::string StorageDevices::DeviceFile(uint32_t handle) const {
  return files_.HostPath("/device" + std::to_string(handle));
}

// Yields 512 zero bytes when the device has no file or the sector lies past its end, so a caller
// cannot tell these cases from a sector of zeros.
std::vector<uint8_t> StorageDevices::Sector(uint32_t handle, uint32_t s) const {
  std::vector<uint8_t> out(512, 0);
  const int fd = open(DeviceFile(handle).c_str(), O_RDONLY);
  if (fd >= 0) {
    if (pread(fd, out.data(), 512, off_t{s} * 512) < 0) out.assign(512, 0);
    close(fd);
  }
  return out;
}

// Works past the listener: no log entry, no range check against total_sectors. Input beyond 512
// bytes is cut, and shorter input leaves the rest of the sector as it was.
void StorageDevices::PutSector(uint32_t handle, uint32_t s, const std::vector<uint8_t>& bytes) {
  const int fd = open(DeviceFile(handle).c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return;
  if (pwrite(fd, bytes.data(), bytes.size() < 512 ? bytes.size() : 512, off_t{s} * 512) < 0) {
    // the test sees the sector unchanged
  }
  close(fd);
}

// The 24 bytes required here cover the longest fixed header of the sector commands, so their
// fields can be read and their 20-byte answers written without further checks.
int64_t StorageDevices::Serve(uint8_t* buffer, size_t length) {
  if (length < 24) return -1;
  const uint32_t command = U32(buffer);
  switch (command) {
    case 0x401: {  // open device
      const std::string key(reinterpret_cast<const char*>(buffer + 8), 20);
      uint32_t handle = 0;
      // Opening the same key again finds its old handle, and with it the earlier content. A handle
      // is the key's index plus 1, which leaves 0 to mean none.
      for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) handle = static_cast<uint32_t>(i + 1);
      }
      if (handle == 0) {
        keys_.push_back(key);
        handle = static_cast<uint32_t>(keys_.size());
        const int fd = open(DeviceFile(handle).c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd >= 0) {
          // Extending the empty file makes each sector read as zeros: 1000 sectors give 512000
          // bytes. The size is set on a device's first open only, so a later change of
          // total_sectors does not resize it.
          if (ftruncate(fd, off_t{total_sectors} * 512) != 0) handle = 0;
          close(fd);
        }
      }
      log.push_back({command, 0, 0});
      const uint32_t rsp[6] = {0x401,
                               1,
                               forced_status != 0 ? forced_status : (handle ? 0u : 5u),
                               handle,
                               largest_transfer,
                               total_sectors};
      memcpy(buffer, rsp, sizeof(rsp));
      return 24;
    }
    case 0x402: {  // read sectors
      const uint32_t handle = U32(buffer + 4), first = U32(buffer + 8), count = U32(buffer + 12);
      log.push_back({command, first, count});
      // Widened first: 0x800000 sectors times 512 is 2^32, which would wrap to 0 in 32 bits and
      // pass the length check.
      const uint64_t bytes = uint64_t{count} * 512;
      uint32_t status = forced_status;
      if (status == 0 && (20 + bytes > length || handle == 0 || handle > keys_.size() ||
                          uint64_t{first} + count > total_sectors)) {
        status = 5;
      }
      if (status == 0) {
        const int fd = open(DeviceFile(handle).c_str(), O_RDONLY);
        // A partial read counts as a failure, because the answer has no way to report fewer
        // sectors than asked.
        if (fd < 0 || pread(fd, buffer + 20, bytes, off_t{first} * 512) != ssize_t(bytes)) {
          status = 5;
        }
        if (fd >= 0) close(fd);
      }
      // Written last, since it replaces the request's own fields. The final word, 20, is the
      // offset of the data.
      const uint32_t head[5] = {0x402, 0, status, status == 0 ? uint32_t(bytes) : 0, 20};
      memcpy(buffer, head, sizeof(head));
      return static_cast<int64_t>(20 + (status == 0 ? bytes : 0));
    }
    case 0x403: {  // write sectors
      const uint32_t handle = U32(buffer + 4), first = U32(buffer + 8), count = U32(buffer + 12);
      const uint32_t bytes = U32(buffer + 16), at = U32(buffer + 20);
      log.push_back({command, first, count});
      uint32_t status = forced_status;
      // The data may start anywhere in the buffer, at the offset the request names, but its byte
      // count must match the sector count exactly: 3 sectors need 1536.
      if (status == 0 &&
          (bytes != uint64_t{count} * 512 || at + uint64_t{bytes} > length || handle == 0 ||
           handle > keys_.size() || uint64_t{first} + count > total_sectors)) {
        status = 5;
      }
      if (status == 0) {
        const int fd = open(DeviceFile(handle).c_str(), O_WRONLY);
        if (fd < 0 || pwrite(fd, buffer + at, bytes, off_t{first} * 512) != ssize_t(bytes)) {
          status = 5;
        }
        if (fd >= 0) close(fd);
      }
      const uint32_t head[5] = {0x403, 0, status, 0, 0};
      memcpy(buffer, head, sizeof(head));
      return 20;
    }
    case 0x404: {  // initial partitions
      log.push_back({command, 0, 0});
      if (length < 616) return -1;
      memset(buffer, 0, 616);
      // 616 bytes hold a 16-byte header and 15 entries of 40 bytes; partitions beyond the
      // fifteenth are left out.
      const uint32_t n =
          static_cast<uint32_t>(initial_partitions.size() < 15 ? initial_partitions.size() : 15);
      const uint32_t head[4] = {0x404, forced_status, n, 16};
      memcpy(buffer, head, sizeof(head));
      for (uint32_t i = 0; i < n; ++i) {
        // The id and the sector count take the last 8 bytes of the entry; the 32 bytes before them
        // stay zero from the memset.
        Put(buffer + 16 + 40 * i + 32, initial_partitions[i].first);
        Put(buffer + 16 + 40 * i + 36, initial_partitions[i].second);
      }
      return 616;
    }
    default:
      return -1;
  }
}

}  // namespace normal_world
