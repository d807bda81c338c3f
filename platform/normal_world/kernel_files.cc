// The kernel's file-system listener over a temporary directory
// (kernel_files.h).
#include "platform/normal_world/kernel_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace normal_world {
namespace {

uint32_t U32(const uint8_t* p) {
  // Copied rather than cast, because a field may lie at any alignment in the buffer.
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void PutI32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }

// The open flags passed on to the host: access mode, create, exclusive,
// truncate and append. Synchronised writes are dropped: a temporary
// directory needs no durability, and they would slow every test down.
constexpr int kOpenFlags = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;

// The buffer each command needs, request and response alike.
size_t Needed(uint32_t command) {
  // An unknown command needs 0, which Run takes as a refusal. An open needs 264: the command word,
  // a 256-byte path and the flags word at 260.
  switch (command) {
    case 0x202:
      return 264;
    case 0x207:
      return 20008;
    case 0x208:
      return 20012;
    case 0x209:
      return 8;
    case 0x20B:
      return 260;
    case 0x20D:
      return 104;
    case 0x20F:
      return 264;
    case 0x216:
      return 516;
    default:
      return 0;
  }
}

// Commands that change the directory: truncating opens, writes, removes,
// made directories and renames.
bool Changes(const uint8_t* request, uint32_t command) {
  // Reads the flags at 260, so the caller checks the length against Needed first.
  return (command == 0x202 && (U32(request + 260) & O_TRUNC) != 0) || command == 0x208 ||
         command == 0x20B || command == 0x20F || command == 0x216;
}

}  // namespace

KernelFiles::KernelFiles(NormalWorld& nw) : HostDirectory("kernel_files") {
  // The service captures this, so the object has to live for as long as nw may call the listener.
  nw.RegisterListener(kListener, [this](uint8_t* b, size_t n) { return Serve(b, n); });
}

KernelFiles::~KernelFiles() {
  // Runs before the base class removes the directory, so no host descriptor is left open on its
  // files.
  for (const auto& f : fds_) close(f.second);
}

int32_t KernelFiles::Open(const uint8_t* request) {
  const std::string path = PathField(request + 4);
  if (path.empty()) return -1;
  const int fd =
      open(HostPath(path).c_str(), static_cast<int>(U32(request + 260)) & kOpenFlags, 0600);
  if (fd < 0) return -1;
  // Numbers count up and are not reused after a close; a failed open uses none.
  const int32_t kernel_fd = next_fd_++;
  fds_[kernel_fd] = fd;
  return kernel_fd;
}

// Answers the bytes of the buffer in use, or -1 when the command is not served. A command that is
// served but fails still returns its size and carries -1 in its result word.
int64_t KernelFiles::Serve(uint8_t* buffer, size_t length) {
  if (length < 8) return -1;
  if (faults == nullptr) return Run(buffer, length, false);
  if (!faults->powered()) return -1;
  // Commands that change nothing, or that Run will refuse, take no fault step, so the steps count
  // just the changing commands.
  if (Needed(U32(buffer)) == 0 || length < Needed(U32(buffer)) || !Changes(buffer, U32(buffer))) {
    return Run(buffer, length, false);
  }
  const StepFaults::Step step = faults->Next();
  if (!step.run) return -1;
  const int64_t r = Run(buffer, length, step.half);
  // A step without an answer reports -1 even though the directory has already changed.
  return step.answer ? r : -1;
}

int64_t KernelFiles::Run(uint8_t* buffer, size_t length, bool half) {
  const uint32_t command = U32(buffer);
  // Recorded before the length check, so a command refused below is listed too, but not one that
  // Serve turned away.
  commands.push_back(command);
  const size_t need = Needed(command);
  if (need == 0 || length < need) return -1;
  const int32_t kernel_fd = static_cast<int32_t>(U32(buffer + 4));
  const auto it = fds_.find(kernel_fd);
  const int fd = it != fds_.end() ? it->second : -1;
  switch (command) {
    case 0x202:
      // The result overwrites the start of the path, which Open has read by then.
      PutI32(buffer + 4, Open(buffer));
      break;
    case 0x207: {
      uint32_t n = U32(buffer + 8);
      // An oversized read is cut to 20000 bytes, which fill the buffer from 4 up to the result
      // word at 20004.
      if (n > kMaxData) n = kMaxData;
      const ssize_t got = fd >= 0 ? read(fd, buffer + 4, n) : -1;
      PutI32(buffer + 20004, static_cast<int32_t>(got));
      break;
    }
    case 0x208: {
      const uint32_t n = U32(buffer + 20008);
      // An oversized write is refused, not shortened. A half step writes n / 2 bytes, and the
      // result word tells that smaller count.
      const ssize_t put = fd >= 0 && n <= kMaxData ? write(fd, buffer + 8, half ? n / 2 : n) : -1;
      PutI32(buffer + 4, static_cast<int32_t>(put));
      break;
    }
    case 0x209:
      if (fd >= 0) {
        close(fd);
        // A descriptor of 0 or more came from the map, so the iterator is valid here.
        fds_.erase(it);
      }
      PutI32(buffer + 4, fd >= 0 ? 0 : -1);
      break;
    case 0x20B: {
      const std::string path = PathField(buffer + 4);
      PutI32(buffer + 4, !path.empty() && unlink(HostPath(path).c_str()) == 0 ? 0 : -1);
      break;
    }
    case 0x20D: {
      struct stat st;
      const bool ok = fd >= 0 && fstat(fd, &st) == 0;
      // Cleared even when the descriptor is unknown, so a failed status leaves no request bytes in
      // the record.
      memset(buffer + 4, 0, 96);
      if (ok) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        memcpy(buffer + 4 + 44, &size, 8);
      }
      PutI32(buffer + 100, ok ? 0 : -1);
      break;
    }
    case 0x20F: {
      // The host keeps the owner's access whatever mode is asked for.
      const std::string path = PathField(buffer + 4);
      const mode_t mode = static_cast<mode_t>(U32(buffer + 260) & 0777) | 0700;
      PutI32(buffer + 4, !path.empty() && mkdir(HostPath(path).c_str(), mode) == 0 ? 0 : -1);
      break;
    }
    case 0x216: {
      // Both paths are copied out before the result word lands on the first one.
      const std::string from = PathField(buffer + 4), to = PathField(buffer + 260);
      PutI32(buffer + 4, !from.empty() && !to.empty() &&
                                 rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0
                             ? 0
                             : -1);
      break;
    }
  }
  // Runs after the result is in place, so it can alter the answer's bytes but not the returned
  // size.
  if (tamper) tamper(command, buffer, length);
  return static_cast<int64_t>(need);
}

}  // namespace normal_world
