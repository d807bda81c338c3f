// The file-system client over listener 10 (kernel_fs.h). Each command
// acquires the listener (waiting while another command holds it), checks
// that its buffer holds the command's request and response, sends it with
// the result words of the SMC being served and releases the listener once
// on every path that acquired it.
#include "secure/security/kernel_fs.h"

#include <string.h>

#include "secure/apps/app_listener.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"

namespace {

constexpr uint32_t kEvBadArg = 0x0F00FFFE;
constexpr uint32_t kEvWriteBuffer = 0x0F00FFFD;
constexpr uint32_t kEvExchange = 0x0F000001;
constexpr uint32_t kEvRenameOld = 0x0F000004, kEvRenameNew = 0x0F000005;
constexpr uint32_t kEvRenameNull = 0x0F000006;

// Request and response layouts.
// The word after the path: open flags, or the make-directory mode.
constexpr uint32_t kWordAt = 260, kNewPathAt = 260;
constexpr uint32_t kDataAt = 4, kWriteDataAt = 8;
constexpr uint32_t kReadCountAt = 4 + TZBSP_FS_MAX_DATA;
constexpr uint32_t kWriteLengthAt = 8 + TZBSP_FS_MAX_DATA;
constexpr uint32_t kStatResultAt = 4 + TZBSP_FS_STAT_SIZE;

void event(uint32_t code) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{code}); }
void event(uint32_t code, uint64_t value) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{code}, value);
}
void event(uint32_t code, uint64_t a, uint64_t b) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", uint64_t{code}, a, b);
}

uint64_t addr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// One command's hold on the listener.
class Exchange {
 public:
  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() { Release(); }

  // Acquires the listener and clears the request area; false (and nothing
  // held) when the listener is missing or its buffer cannot hold both the
  // request and the response.
  bool Begin(uint32_t request, uint32_t response) {
    if (tzbsp_listener_acquire(TZBSP_FS_LISTENER_ID, &listener_) != 0) {
      listener_ = nullptr;
      return false;
    }
    const uint64_t size = tzbsp_listener_get_buf_len(listener_);
    const uint32_t need = request > response ? request : response;
    if (size < need) {
      Release();
      return false;
    }
    buffer_ = static_cast<uint8_t*>(phys_ptr(tzbsp_listener_get_buf(listener_), need));
    if (buffer_ == nullptr) {
      Release();
      return false;
    }
    memset(buffer_, 0, request);
    return true;
  }

  // Hands the request to the normal world: 0, or the failure or non-zero
  // answer (logged).
  int Send() {
    const int r = tzbsp_listener_send(listener_, tzbsp_smc_cur_results());
    if (r != 0) event(kEvExchange, static_cast<uint64_t>(static_cast<int64_t>(r)));
    return r;
  }

  void Release() {
    if (listener_ != nullptr) tzbsp_listener_release(listener_);
    listener_ = nullptr;
    buffer_ = nullptr;
  }

  uint8_t* at(uint32_t offset) { return buffer_ + offset; }
  void put(uint32_t offset, uint32_t v) { memcpy(buffer_ + offset, &v, 4); }
  int32_t get(uint32_t offset) const {
    int32_t v;
    memcpy(&v, buffer_ + offset, 4);
    return v;
  }
  // Copies path into the field at offset: false when it does not fit.
  bool put_path(uint32_t offset, const char* path) {
    const size_t n = strnlen(path, TZBSP_FS_PATH_FIELD);
    if (n >= TZBSP_FS_PATH_FIELD) return false;
    memcpy(buffer_ + offset, path, n);
    buffer_[offset + n] = 0;
    return true;
  }

 private:
  tzbsp_listener* listener_ = nullptr;
  uint8_t* buffer_ = nullptr;
};

// A command of one path and an optional word after it: the result word.
int path_command(uint32_t command, const char* path, bool with_word, uint32_t word) {
  const uint32_t request = with_word ? 264 : 260;
  Exchange x;
  if (!x.Begin(request, 8)) return -1;
  x.put(0, command);
  if (!x.put_path(4, path)) {
    event(kEvBadArg, strnlen(path, TZBSP_FS_PATH_FIELD));
    return -1;
  }
  if (with_word) x.put(kWordAt, word);
  const int r = x.Send();
  if (r != 0) return r;
  return x.get(4);
}

// Open and make-directory refuse an empty path or one of 256 characters or
// more before they ask for the listener.
bool path_length_ok(const char* path) {
  if (path == nullptr) {
    event(kEvBadArg);
    return false;
  }
  const size_t n = strnlen(path, TZBSP_FS_PATH_FIELD);
  if (n == 0 || n >= TZBSP_FS_PATH_FIELD) {
    event(kEvBadArg, n);
    return false;
  }
  return true;
}

int descriptor_command(uint32_t command, int fd) {
  if (fd == 0) {
    event(kEvBadArg);
    return -1;
  }
  Exchange x;
  if (!x.Begin(8, 8)) return -1;
  x.put(0, command);
  x.put(4, static_cast<uint32_t>(fd));
  const int r = x.Send();
  if (r != 0) return r;
  return x.get(4);
}

}  // namespace

extern "C" {

int tzbsp_fs_open(const char* path, uint32_t flags) {
  if (!path_length_ok(path)) return -1;
  return path_command(TZBSP_FS_CMD_OPEN, path, true, flags);
}

int tzbsp_fs_mkdir(const char* path, uint32_t mode) {
  if (!path_length_ok(path)) return -1;
  return path_command(TZBSP_FS_CMD_MKDIR, path, true, mode);
}

int tzbsp_fs_remove(const char* path) {
  if (path == nullptr) {
    event(kEvBadArg);
    return -1;
  }
  return path_command(TZBSP_FS_CMD_REMOVE, path, false, 0);
}

int tzbsp_fs_rename(const char* old_path, const char* new_path) {
  if (old_path == nullptr || new_path == nullptr) {
    event(kEvRenameNull, addr(old_path), addr(new_path));
    return -1;
  }
  Exchange x;
  if (!x.Begin(516, 8)) return -1;
  x.put(0, TZBSP_FS_CMD_RENAME);
  if (!x.put_path(4, old_path)) {
    event(kEvRenameOld);
    return -1;
  }
  if (!x.put_path(kNewPathAt, new_path)) {
    event(kEvRenameNew);
    return -1;
  }
  const int r = x.Send();
  if (r != 0) return r;
  return x.get(4);
}

int tzbsp_fs_close(int fd) { return descriptor_command(TZBSP_FS_CMD_CLOSE, fd); }

int tzbsp_fs_fstat(int fd, uint8_t* record) {
  if (fd == 0 || record == nullptr) {
    event(kEvBadArg);
    return -1;
  }
  Exchange x;
  if (!x.Begin(8, kStatResultAt + 4)) return -1;
  x.put(0, TZBSP_FS_CMD_FSTAT);
  x.put(4, static_cast<uint32_t>(fd));
  const int r = x.Send();
  if (r != 0) return r;
  memcpy(record, x.at(4), TZBSP_FS_STAT_SIZE);
  return x.get(kStatResultAt);
}

int tzbsp_fs_read(int fd, uint8_t* buffer, uint32_t count) {
  if (fd == 0 || buffer == nullptr) {
    event(kEvBadArg);
    return 0;
  }
  Exchange x;
  if (!x.Begin(12, kReadCountAt + 4)) return -1;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t want = count - done < TZBSP_FS_MAX_DATA ? count - done : TZBSP_FS_MAX_DATA;
    memset(x.at(0), 0, 12);
    x.put(0, TZBSP_FS_CMD_READ);
    x.put(4, static_cast<uint32_t>(fd));
    x.put(8, want);
    if (x.Send() != 0) break;
    const int32_t c = x.get(kReadCountAt);
    if (c < 0) return -1;
    const uint32_t got = static_cast<uint32_t>(c);
    // An answer of nothing, or of more than was left or fits the data area,
    // ends the read with what arrived so far.
    if (got == 0 || got > count || done > count - got || got > TZBSP_FS_MAX_DATA) break;
    memcpy(buffer + done, x.at(kDataAt), got);
    done += got;
  }
  return static_cast<int>(done);
}

int tzbsp_fs_write(int fd, const uint8_t* buffer, uint32_t count) {
  if (fd == 0 || buffer == nullptr) {
    event(kEvBadArg);
    return 0;
  }
  Exchange x;
  if (!x.Begin(kWriteLengthAt + 4, 8)) {
    event(kEvWriteBuffer);
    return -1;
  }
  uint32_t done = 0;
  while (done < count) {
    const uint32_t chunk = count - done < TZBSP_FS_MAX_DATA ? count - done : TZBSP_FS_MAX_DATA;
    memset(x.at(0), 0, kWriteLengthAt + 4);
    x.put(0, TZBSP_FS_CMD_WRITE);
    x.put(4, static_cast<uint32_t>(fd));
    memcpy(x.at(kWriteDataAt), buffer + done, chunk);
    x.put(kWriteLengthAt, chunk);
    if (x.Send() != 0) break;
    const int32_t c = x.get(4);
    if (c < 0) return -1;
    // Nothing written ends the write; a count above the chunk sent is not
    // believed (it would run the write past the caller's bytes).
    if (c == 0 || static_cast<uint32_t>(c) > chunk) break;
    done += static_cast<uint32_t>(c);
  }
  return static_cast<int>(done);
}

}  // extern "C"
