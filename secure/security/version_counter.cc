// The version counters (version_counter.h): the counter paths, the load of
// the table with its MAC, length and RPMB checks, the store that always
// writes the backup of the last image first, the RPMB block, and the six
// system calls. The state is kernel-global; one event lock keeps counter
// calls from interleaving while one of them waits for the normal world.
#include "secure/security/version_counter.h"

#include <string.h>

#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/sched.h"
#include "secure/security/kernel_fs.h"
#include "secure/security/rpmb.h"

namespace {

// Events.
constexpr uint32_t kEvNoRpmb = 0x0F000007;
constexpr uint32_t kEvBadArg = 0x0FFFFFFE, kEvKeys = 0x0FFFFFFD, kEvRpmbOpen = 0x0FFFFFFC,
                   kEvCreatePartition = 0x0FFFFFFB, kEvOpenPartition = 0x0FFFFFFA,
                   kEvSectorRead = 0x0FFFFFF9, kEvBadBlock = 0x0FFFFFF8, kEvAlloc = 0x0FFFFFF7,
                   kEvCipher = 0x0FFFFFF6, kEvCipherParam = 0x0FFFFFF5, kEvEncrypt = 0x0FFFFFF4,
                   kEvDecrypt = 0x0FFFFFF3, kEvNoIv = 0x0FFFFFF2, kEvOpen = 0x0FFFFFF1,
                   kEvStatus = 0x0FFFFFF0, kEvLength = 0x0FFFFFEF, kEvRead = 0x0FFFFFEE,
                   kEvWriteShort = 0x0FFFFFEC, kEvMoveBackup = 0x0FFFFFEB, kEvRemove = 0x0FFFFFEA,
                   kEvHmac = 0x0FFFFFE9, kEvMacMismatch = 0x0FFFFFE8, kEvNoMagic = 0x0FFFFFE7,
                   kEvExists = 0x0FFFFFE6, kEvNoMatch = 0x0FFFFFE5, kEvBlockWrite = 0x0FFFFFE4,
                   kEvOwner = 0x0FFFFFE3, kEvDirSet = 0x0FFFFFE2, kEvDirUnset = 0x0FFFFFE1,
                   kEvFirstBlock = 0x0FFFFFE0, kEvLoading = 0x0FFFFFDC, kEvStale = 0x0FFFFFD9,
                   kEvStaleBackup = 0x0FFFFFD8, kEvMadeDir = 0x0FFFFFD7;

constexpr int kLevelDir = 2;

constexpr char kCipherLabel[] = "tzbsp version counter cipher key label";
constexpr char kMacLabel[] = "tzbsp version counter hmac key label";
// The contexts of the two key derivations: constants of the kernel that
// must never change, or stored counter files could no longer be read.
constexpr uint8_t kCipherContext[32] = {'V', 'c', '7', 'K', 'p', '2', 'Q', 'x', 'W', 'm', '9',
                                        'L', 'd', '4', 'T', 'r', 'B', 'z', '6', 'N', 'h', '1',
                                        'S', 'f', '8', 'G', 'y', '3', 'J', 'e', '5', 'A'};
constexpr uint8_t kMacContext[32] = {'H', 'm', '4', 'R', 'v', '8', 'C', 'k', 'Z', '2', 'w',
                                     'P', 'n', '6', 'X', 't', 'D', '0', 'q', 'L', '7', 'b',
                                     'F', 's', '3', 'Y', 'g', '9', 'M', 'u', '1', 'E'};

constexpr uint32_t kCipherAes256 = 1, kModeCbc = 1, kHmacSha256 = 2;
constexpr uint32_t kFirstTable = TZBSP_VC_HEADER + TZBSP_VC_ENTRY + TZBSP_VC_TRAILER;  // 144
constexpr uint32_t kDirMode = 7;
constexpr uint32_t kMaxDir = 128;
constexpr uint16_t kPartitionSectors = 4;

struct State {
  char* dir;
  char* file;
  char* backup;
  uint8_t* table;  // the plain table; its last 48 bytes hold no table data
  uint32_t length;
  uint8_t* image;  // the last file image read or written
  uint32_t image_length;
  uint8_t cipher_key[32];
  uint8_t mac_key[32];
  uint64_t device;
  uint64_t partition;
  uint8_t block[TZBSP_RPMB_SECTOR];
  bool rpmb_off;
  bool loaded;
  int state;
  bool from_backup;
  bool fresh_ok;  // no table yet, and one may be started
  bool read_io;   // the last file read failed in the exchange, not in its content
  bool lock_ready;
  tzbsp_event lock;
};
State g;

void event(uint32_t code) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{code}); }
void event(uint32_t code, uint64_t value) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{code}, value);
}
void event_at(int level, uint32_t code, uint64_t a, uint64_t b) {
  tzbsp_log(level, "(%x %lx %lx)", uint64_t{code}, a, b);
}
uint64_t sval(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
uint64_t addr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void wr64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }

void release(uint8_t** buffer, uint32_t length) {
  if (*buffer != nullptr) {
    memset(*buffer, 0, length);
    tzbsp_free(*buffer);
  }
  *buffer = nullptr;
}
void drop_table() {
  release(&g.table, g.length);
  g.length = 0;
}
void drop_image() {
  release(&g.image, g.image_length);
  g.image_length = 0;
}

// Entries of a table of length bytes (its header and trailer excluded).
uint32_t entries_in(uint32_t length) {
  return length < TZBSP_VC_HEADER + TZBSP_VC_TRAILER
             ? 0
             : (length - TZBSP_VC_HEADER - TZBSP_VC_TRAILER) / TZBSP_VC_ENTRY;
}
uint8_t* entry(uint8_t* table, uint32_t i) { return table + TZBSP_VC_HEADER + TZBSP_VC_ENTRY * i; }
uint64_t table_counter(const uint8_t* table) { return rd64(table + 8); }
// Byte 16 of the header marks a table that was bound to the RPMB block: such
// a table is never taken while RPMB answers that it holds no key, since a
// key, once programmed, stays.
constexpr uint32_t kBoundAt = 16;
bool table_bound(const uint8_t* table) { return table[kBoundAt] != 0; }

bool rpmb_in_use() { return !g.rpmb_off && tzbsp_oem_get_counter_enable_rpmb() != 0; }

int owner_of_caller(uint8_t* out) {
  tzbsp_ident_ref ref = {nullptr, 0};
  if (tzbsp_cur_app_ident(&ref) != 0 || ref.ident == nullptr || ref.length != 8) {
    event(kEvOwner);
    return -1;
  }
  memcpy(out, ref.ident, 8);
  return 0;
}

// Counter calls run one at a time.
class CallLock {
 public:
  CallLock() {
    if (!g.lock_ready) {
      tzbsp_event_init(&g.lock, true, true);
      g.lock_ready = true;
    }
    tzbsp_event_wait_forever(&g.lock);
  }
  ~CallLock() { tzbsp_event_signal(&g.lock, 0); }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
};

// --- RPMB ----------------------------------------------------------------

// Opens the RPMB service once, when the device maker wants the counters
// bound to it. No usable RPMB (-21, -14) switches the binding off for the
// rest of the boot.
int rpmb_open() {
  if (g.rpmb_off || g.device != 0 || tzbsp_oem_get_counter_enable_rpmb() == 0) return 0;
  const int r = tzbsp_rpmb_open_device(TZBSP_RPMB_DEVICE_KIND, 0, &g.device);
  if (r == 0) return 0;
  g.device = 0;
  if (r == -21 || r == -14) {
    event(kEvNoRpmb);
    g.rpmb_off = true;
    return 0;
  }
  event(kEvRpmbOpen, sval(r));
  return r;
}

// The block into g.block: 0, 3 for a fresh block (the magic written in
// memory), 20 for an invalid one, 24 when the partition cannot be reached.
int rpmb_read() {
  if (g.device == 0 || g.partition == 0) {
    if (rpmb_open() != 0 || g.device == 0) return TZBSP_VC_RPMB;
    int r = tzbsp_rpmb_open_partition(&g.device, 0, &g.partition, TZBSP_RPMB_CALLER_KERNEL);
    if (r == -4) {
      if (tzbsp_rpmb_add_partition(&g.device, 0, kPartitionSectors, TZBSP_RPMB_CALLER_KERNEL) !=
          0) {
        event(kEvCreatePartition);
        return TZBSP_VC_RPMB;
      }
      r = tzbsp_rpmb_open_partition(&g.device, 0, &g.partition, TZBSP_RPMB_CALLER_KERNEL);
      if (r != 0) {
        event(kEvOpenPartition);
        g.partition = 0;
        return TZBSP_VC_RPMB;
      }
    } else if (r != 0) {
      g.partition = 0;
      return TZBSP_VC_RPMB;
    }
  }
  memset(g.block, 0, sizeof(g.block));
  if (tzbsp_rpmb_partition_read(&g.partition, TZBSP_VC_RPMB_SECTOR, 1, g.block,
                                TZBSP_RPMB_CALLER_KERNEL) != 0) {
    event(kEvSectorRead);
    return TZBSP_VC_RPMB;
  }
  if (rd32(g.block) == TZBSP_VC_MAGIC) {
    if (rd32(g.block + 4) >= 2) {
      event(kEvBadBlock, TZBSP_VC_BAD_BLOCK);
      return TZBSP_VC_BAD_BLOCK;
    }
    return 0;
  }
  memset(g.block, 0, sizeof(g.block));
  wr32(g.block, TZBSP_VC_MAGIC);
  return TZBSP_VC_NOT_FOUND;
}

// Binds the block to the table counter: 0, or 24 (state 3).
int rpmb_write(const uint8_t* table) {
  wr64(g.block + 8, table_counter(table));
  const int r = tzbsp_rpmb_partition_write(&g.partition, TZBSP_VC_RPMB_SECTOR, 1, g.block,
                                           TZBSP_RPMB_CALLER_KERNEL);
  if (r != 0) {
    event(kEvBlockWrite, sval(r));
    g.state = TZBSP_VC_NOT_FOUND;
    return TZBSP_VC_RPMB;
  }
  return 0;
}

// --- Files ---------------------------------------------------------------

// Reads the counter file at path into the table and the image: its length
// must suit the layout, its MAC must match, and its length must hold whole
// entries, as many as its count says, before the table is kept.
int read_file(const char* path) {
  if (path == nullptr || g.table != nullptr) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  event(kEvLoading, addr(path));
  g.length = 0;
  g.read_io = false;
  const int fd = tzbsp_fs_open(path, TZBSP_FS_OPEN_READ);
  if (fd < 0) {
    event(kEvOpen, addr(path));
    return TZBSP_VC_NO_FILE;
  }
  int rc = 0;
  uint8_t record[TZBSP_FS_STAT_SIZE];
  uint32_t length = 0;
  if (tzbsp_fs_fstat(fd, record) != 0) {
    event(kEvStatus);
    rc = TZBSP_VC_NO_FILE;
  } else {
    const uint64_t size = rd64(record + TZBSP_FS_STAT_FILE_SIZE_AT);
    length = static_cast<uint32_t>(size);
    if (size == 0 || length == 0) rc = TZBSP_VC_NO_FILE;
  }
  if (rc == 0 &&
      (length < TZBSP_VC_HEADER + TZBSP_VC_TRAILER || (length - TZBSP_VC_TRAILER) % 16 != 0)) {
    // Checked before the MAC, whose input would otherwise underflow.
    event(kEvLength, length);
    rc = TZBSP_VC_FAILED;
  }
  if (rc == 0) {
    g.table = static_cast<uint8_t*>(tzbsp_malloc(length));
    g.image = static_cast<uint8_t*>(tzbsp_malloc(length));
    if (g.table == nullptr || g.image == nullptr) {
      if (g.table != nullptr) tzbsp_free(g.table);
      if (g.image != nullptr) tzbsp_free(g.image);
      g.table = g.image = nullptr;
      event(kEvAlloc, length);
      rc = TZBSP_VC_NO_MEMORY;
    }
  }
  if (rc == 0) {
    g.length = g.image_length = length;
    const int got = tzbsp_fs_read(fd, g.image, length);
    if (got < 0 || static_cast<uint32_t>(got) != length) {
      event_at(TZBSP_LOG_ERROR, kEvRead, length, sval(got));
      g.read_io = true;
      rc = TZBSP_VC_FAILED;
    }
  }
  if (rc == 0) {
    memcpy(g.table, g.image, length);
    rc = tzbsp_version_counter_mac(g.table, length, 1);
    if (rc == 0) rc = tzbsp_version_counter_crypt(g.table, length, 1);
    const uint32_t entry_bytes = length - TZBSP_VC_HEADER - TZBSP_VC_TRAILER;
    if (rc == 0 && (entry_bytes % TZBSP_VC_ENTRY != 0 || rd32(g.table + 4) != entries_in(length))) {
      event(kEvLength, length);
      rc = TZBSP_VC_FAILED;
    }
  }
  tzbsp_fs_close(fd);
  if (rc != 0 && rc != TZBSP_VC_NO_FILE) {
    drop_table();
    drop_image();
  }
  if (rc == TZBSP_VC_NO_FILE) g.length = 0;
  return rc;
}

// Writes table (length bytes) as the counter file; *image receives its
// encrypted and MACed copy, which the caller keeps only once the whole
// update has succeeded.
int write_file(const uint8_t* table, uint32_t length, uint8_t** image) {
  *image = nullptr;
  if (table == nullptr || length == 0) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  const int fd = tzbsp_fs_open(g.file, TZBSP_FS_OPEN_WRITE);
  if (fd < 0) {
    event(kEvOpen, addr(g.file));
    return TZBSP_VC_NO_FILE;
  }
  int rc = 0;
  uint8_t* sealed = static_cast<uint8_t*>(tzbsp_malloc(length));
  if (sealed == nullptr) {
    event(kEvAlloc, length);
    rc = TZBSP_VC_NO_MEMORY;
  }
  if (rc == 0) {
    memcpy(sealed, table, length);
    rc = tzbsp_version_counter_crypt(sealed, length, 0);
    if (rc == 0) rc = tzbsp_version_counter_mac(sealed, length, 0);
  }
  if (rc == 0 && tzbsp_fs_write(fd, sealed, length) != static_cast<int>(length)) {
    event(kEvWriteShort);
    rc = TZBSP_VC_FAILED;
  }
  tzbsp_fs_close(fd);
  if (rc != 0) {
    release(&sealed, length);
    return rc;
  }
  *image = sealed;
  return 0;
}

// Copies the last image to the backup before an update changes anything.
int write_backup() {
  const int fd = tzbsp_fs_open(g.backup, TZBSP_FS_OPEN_WRITE);
  if (fd < 0) {
    event(kEvOpen, addr(g.backup));
    return TZBSP_VC_NO_FILE;
  }
  int rc = 0;
  if (g.image == nullptr ||
      tzbsp_fs_write(fd, g.image, g.image_length) != static_cast<int>(g.image_length)) {
    event(kEvWriteShort);
    rc = TZBSP_VC_FAILED;
  }
  tzbsp_fs_close(fd);
  return rc;
}

// Stores the new table t (length bytes) and, with RPMB in use, binds the
// block to its counter. Only then does t become the table in memory and its
// image the one the next backup copies: a failure leaves the old table and
// image (state 3), so that memory never runs ahead of what a reboot reads.
int store(uint8_t* t, uint32_t length, bool rpmb) {
  if (rpmb) t[kBoundAt] = 1;
  uint8_t* image = nullptr;
  int rc = write_file(t, length, &image);
  if (rc == 0 && rpmb) rc = rpmb_write(t);
  if (rc != 0) {
    g.state = TZBSP_VC_NOT_FOUND;
    release(&t, length);
    release(&image, length);
    return rc;
  }
  drop_table();
  drop_image();
  g.table = t;
  g.length = g.image_length = length;
  g.image = image;
  return 0;
}

// The caller's entry of identifier id: 0 with *found, 3 none (or no table),
// 1 no magic or no owner.
int find(const uint8_t* id, uint8_t** found) {
  *found = nullptr;
  if (g.table == nullptr) return TZBSP_VC_NOT_FOUND;
  if (rd32(g.table) != TZBSP_VC_MAGIC) {
    event(kEvNoMagic);
    return TZBSP_VC_FAILED;
  }
  uint8_t owner[8];
  if (owner_of_caller(owner) != 0) return TZBSP_VC_FAILED;
  const uint32_t n = entries_in(g.length);
  const uint32_t count = rd32(g.table + 4) < n ? rd32(g.table + 4) : n;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = entry(g.table, i);
    if (memcmp(e, owner, 8) == 0 && memcmp(e + 8, id, TZBSP_VC_ID) == 0) {
      *found = e;
      return 0;
    }
  }
  return TZBSP_VC_NOT_FOUND;
}

char* joined(const char* a, const char* b, size_t size) {
  char* s = static_cast<char*>(tzbsp_malloc(size));
  if (s == nullptr) {
    event(kEvAlloc, size);
    return nullptr;
  }
  const size_t n = strlen(a);
  memcpy(s, a, n);
  memcpy(s + n, b, strlen(b) + 1);
  return s;
}

void free_path(char** p) {
  if (*p != nullptr) tzbsp_free(*p);
  *p = nullptr;
}

// The backup in place of a counter file that is missing, damaged or older
// than the block: taken when it reads and, with RPMB, carries the block's
// counter. 0, 41 when it is missing or empty, else 1.
int load_backup(bool rpmb, bool stale) {
  drop_table();
  drop_image();
  const int r = read_file(g.backup);
  if (r == TZBSP_VC_NO_FILE) {
    if (stale) event(kEvRead, kEvNoMatch);
    return r;
  }
  if (r != 0) {
    event(kEvRead, kEvNoMatch);
    return TZBSP_VC_FAILED;
  }
  if (rpmb && table_counter(g.table) != rd64(g.block + 8)) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx %lx %lx)", uint64_t{kEvStaleBackup},
              table_counter(g.table), rd64(g.block + 8), uint64_t{0}, uint64_t{0});
    event(kEvNoMatch);
    drop_table();
    drop_image();
    return TZBSP_VC_FAILED;
  }
  g.from_backup = true;
  return 0;
}

// The load's steps 6 to 9 once the RPMB block is known. Every update
// writes the backup of the last committed image before it touches the
// counter file, so a torn, damaged or emptied counter file falls back to
// the backup; a missing table is started afresh only when nothing was ever
// bound (RPMB) or neither file exists (files alone).
int load_files(bool rpmb) {
  bool file_missing = false;
  g.from_backup = false;
  int state = read_file(g.file);
  if (state == TZBSP_VC_NO_FILE) {
    file_missing = true;
    if (rpmb && rd32(g.block + 4) == 0) {
      state = 0;
      g.fresh_ok = true;
    } else {
      state = load_backup(rpmb, false);
      g.fresh_ok = !rpmb && state == TZBSP_VC_NO_FILE;
    }
  } else if (state != 0) {
    event(kEvRead, sval(state));
    // A failed exchange is no sign of a damaged file: refuse and read it
    // again at the next call.
    if (g.read_io) return state;
    if (load_backup(rpmb, false) == 0) state = 0;
  } else if (rpmb && table_counter(g.table) != rd64(g.block + 8)) {
    tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx %lx %lx)", uint64_t{kEvStale}, table_counter(g.table),
              rd64(g.block + 8), uint64_t{0}, uint64_t{0});
    state = load_backup(rpmb, true) == 0 ? 0 : TZBSP_VC_FAILED;
  }
  if (state == 0 && g.table != nullptr && !rpmb && table_bound(g.table) &&
      tzbsp_oem_get_counter_enable_rpmb() != 0) {
    // RPMB claims to hold no key, yet this table was bound to it: the
    // answer is not the device's.
    event(kEvNoMatch);
    return TZBSP_VC_FAILED;
  }
  if (state == 0 && g.from_backup && g.table != nullptr) {
    if (tzbsp_fs_remove(g.file) != 0) event(kEvRemove);
    if (tzbsp_fs_rename(g.backup, g.file) != 0) event(kEvMoveBackup);
  }
  if (file_missing) {
    const int r = tzbsp_fs_mkdir(g.dir, kDirMode);
    event_at(kLevelDir, kEvMadeDir, addr(g.dir), sval(r));
  }
  return state;
}

// Loads the table once per boot. A load that could not read a usable table
// stays undone, so that the next call tries again once the normal world
// answers properly, and no call mistakes the missing table for a fresh one.
int load() {
  if (g.loaded) return g.state;
  int state = 0;
  g.fresh_ok = false;
  if (tzbsp_version_counter_derive_keys() != 0) {
    event(kEvKeys);
    state = TZBSP_VC_FAILED;
  } else if (rpmb_open() != 0) {
    state = TZBSP_VC_FAILED;
  } else {
    const bool rpmb = rpmb_in_use();
    if (rpmb) {
      const int r = rpmb_read();
      if (r == TZBSP_VC_NOT_FOUND) {
        // No counter file can be bound to a fresh block.
        if (g.file != nullptr) {
          tzbsp_fs_remove(g.file);
          tzbsp_fs_remove(g.backup);
        }
      } else if (r != 0) {
        state = r;
      }
    }
    if (state == 0) {
      if (g.file == nullptr) {
        event(kEvDirUnset);
        state = TZBSP_VC_FAILED;
      } else {
        state = load_files(rpmb);
      }
    }
  }
  g.loaded = state == 0 || (state == TZBSP_VC_NO_FILE && g.fresh_ok);
  g.state = state;
  if (state != 0) {
    drop_table();
    drop_image();
  }
  return state;
}

// The first table: one entry, bound to the RPMB block when RPMB is in use.
// A block that says a table exists binds one this boot has not read: the
// create is refused and the next call loads again.
int create_first(const uint8_t* owner, const uint8_t* id, uint64_t value) {
  rpmb_open();
  const bool rpmb = rpmb_in_use();
  if (rpmb) {
    const int r = rpmb_read();
    if (r != 0 && r != TZBSP_VC_NOT_FOUND) {
      event(kEvFirstBlock);
      return r;
    }
    if (rd32(g.block + 4) != 0) {
      g.loaded = false;
      return TZBSP_VC_NO_FILE;
    }
  }
  uint8_t* t = static_cast<uint8_t*>(tzbsp_malloc(kFirstTable));
  if (t == nullptr) {
    event(kEvAlloc, kFirstTable);
    return TZBSP_VC_NO_MEMORY;
  }
  memset(t, 0, kFirstTable);
  wr32(t, TZBSP_VC_MAGIC);
  if (rpmb) wr64(t + 8, rd64(g.block + 8));
  wr32(t + 4, 1);
  memcpy(entry(t, 0), owner, 8);
  memcpy(entry(t, 0) + 8, id, TZBSP_VC_ID);
  wr64(entry(t, 0) + 40, value);
  if (rpmb) {
    wr32(g.block, TZBSP_VC_MAGIC);
    wr32(g.block + 4, 1);
  }
  const int rc = store(t, kFirstTable, rpmb);
  if (rc != 0) return rc;
  g.state = 0;
  g.fresh_ok = false;
  return 0;
}

int create(const uint8_t* id, uint64_t value) {
  if (id == nullptr) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  uint8_t owner[8];
  if (owner_of_caller(owner) != 0) return TZBSP_VC_FAILED;
  const int l = load();
  if (l != 0 && l != TZBSP_VC_NO_FILE) return l;
  if (g.table == nullptr) return g.fresh_ok ? create_first(owner, id, value) : l;

  uint8_t* e = nullptr;
  if (find(id, &e) == 0) {
    event_at(TZBSP_LOG_ERROR, kEvExists, rd64(e + 40), value);
    return TZBSP_VC_EXISTS;
  }
  int rc = write_backup();
  if (rc != 0) return rc;
  const uint32_t length = g.length + TZBSP_VC_ENTRY;
  if (rd32(g.table + 4) == 0xFFFFFFFF || length < g.length) return TZBSP_VC_FULL;
  uint8_t* t = static_cast<uint8_t*>(tzbsp_malloc(length));
  if (t == nullptr) {
    event(kEvAlloc, length);
    return TZBSP_VC_NO_MEMORY;
  }
  memset(t, 0, length);
  memcpy(t, g.table, g.length - TZBSP_VC_TRAILER);
  const bool rpmb = rpmb_in_use();
  if (rpmb) wr64(t + 8, table_counter(t) + 1);
  wr32(t + 4, rd32(t + 4) + 1);
  uint8_t* fresh = t + g.length - TZBSP_VC_TRAILER;
  memcpy(fresh, owner, 8);
  memcpy(fresh + 8, id, TZBSP_VC_ID);
  wr64(fresh + 40, value);
  return store(t, length, rpmb);
}

// Increment and delete: the caller's entry, or 0 with nothing written when
// there is none. Both build the new table beside the one in memory.
int update(const uint8_t* id, bool remove) {
  if (id == nullptr) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  uint8_t owner[8];
  if (owner_of_caller(owner) != 0) return TZBSP_VC_FAILED;
  const int l = load();
  if (l != 0) return l;
  if (g.table == nullptr) return TZBSP_VC_RPMB;
  uint8_t* e = nullptr;
  const int f = find(id, &e);
  if (f == TZBSP_VC_FAILED) return f;
  if (e == nullptr) return 0;
  int rc = write_backup();
  if (rc != 0) return rc;
  const bool rpmb = rpmb_in_use();
  const uint32_t length = remove ? g.length - TZBSP_VC_ENTRY : g.length;
  uint8_t* t = static_cast<uint8_t*>(tzbsp_malloc(length));
  if (t == nullptr) {
    event(kEvAlloc, length);
    return TZBSP_VC_NO_MEMORY;
  }
  memset(t, 0, length);
  const uint32_t before = static_cast<uint32_t>(e - g.table);
  if (remove) {
    const uint32_t after = g.length - TZBSP_VC_TRAILER - before - TZBSP_VC_ENTRY;
    memcpy(t, g.table, before);
    memcpy(t + before, e + TZBSP_VC_ENTRY, after);
    wr32(t + 4, rd32(t + 4) - 1);
  } else {
    memcpy(t, g.table, g.length - TZBSP_VC_TRAILER);
    wr64(t + before + 40, rd64(e + 40) + 1);
  }
  if (rpmb) wr64(t + 8, table_counter(t) + 1);
  return store(t, length, rpmb);
}

int get(const uint8_t* id, uint64_t* value) {
  if (id == nullptr || value == nullptr) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  *value = 0;
  g.state = rpmb_open();
  if (rpmb_in_use()) {
    const int r = rpmb_read();
    if (r != 0 && r != TZBSP_VC_NOT_FOUND) {
      event(kEvSectorRead, sval(r));
      return r;
    }
  }
  const int l = load();
  if (l != 0) return l;
  uint8_t* e = nullptr;
  const int f = find(id, &e);
  if (f != 0) return f;
  *value = rd64(e + 40);
  return 0;
}

}  // namespace

extern "C" {

int tzbsp_version_counter_derive_keys(void) {
  if (tzbsp_kdf(nullptr, 0, reinterpret_cast<const uint8_t*>(kCipherLabel),
                sizeof(kCipherLabel) - 1, kCipherContext, sizeof(kCipherContext), g.cipher_key,
                sizeof(g.cipher_key)) != 0 ||
      tzbsp_kdf(nullptr, 0, reinterpret_cast<const uint8_t*>(kMacLabel), sizeof(kMacLabel) - 1,
                kMacContext, sizeof(kMacContext), g.mac_key, sizeof(g.mac_key)) != 0) {
    return TZBSP_VC_FAILED;
  }
  return 0;
}

int tzbsp_version_counter_crypt(uint8_t* image, uint32_t length, int decrypt) {
  if (image == nullptr || length == 0) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  tzbsp_cipher_ctx* ctx = nullptr;
  if (tzbsp_cipher_init(kCipherAes256, &ctx) != 0) {
    event(kEvCipher);
    return TZBSP_VC_FAILED;
  }
  int rc = 0;
  const uint32_t n = length - TZBSP_VC_TRAILER;
  uint8_t* iv = image + n;
  if (length < TZBSP_VC_TRAILER + TZBSP_VC_HEADER || n % 16 != 0) {
    event(kEvLength);
    rc = TZBSP_VC_FAILED;
  } else if (!decrypt && tzbsp_prng_getdata(iv, 16) != 16) {
    event(kEvNoIv);
    rc = TZBSP_VC_FAILED;
  }
  if (rc == 0) {
    int p = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_IV, iv, 16);
    if (p == 0) p = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_KEY, g.cipher_key, 32);
    if (p == 0) p = tzbsp_cipher_set_param(ctx, TZBSP_CIPHER_PARAM_MODE, &kModeCbc, 4);
    if (p != 0) {
      event(kEvCipherParam, sval(p));
      rc = TZBSP_VC_FAILED;
    }
  }
  if (rc == 0) {
    uint32_t out = n;
    const int c = decrypt ? tzbsp_cipher_decrypt(ctx, image, n, image, &out)
                          : tzbsp_cipher_encrypt(ctx, image, n, image, &out);
    if (c != 0 || out != n) {
      event(decrypt ? kEvDecrypt : kEvEncrypt, sval(c));
      rc = TZBSP_VC_FAILED;
    }
  }
  tzbsp_cipher_free_ctx(ctx);
  return rc;
}

int tzbsp_version_counter_mac(uint8_t* image, uint32_t length, int check) {
  if (image == nullptr || length < 32) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  uint8_t mac[32];
  if (tzbsp_hmac(kHmacSha256, image, length - 32, g.mac_key, sizeof(g.mac_key), mac) != 0) {
    event(kEvHmac);
    return TZBSP_VC_FAILED;
  }
  if (!check) {
    memcpy(image + length - 32, mac, 32);
    return 0;
  }
  if (tzbsp_memcmp_consttime(mac, image + length - 32, 32) != 0) {
    event(kEvMacMismatch);
    return TZBSP_VC_FAILED;
  }
  return 0;
}

int tzbsp_version_counter_load(void) {
  CallLock lock;
  return load();
}

int tzbsp_version_counter_set_dir(const char* path, uint32_t length) {
  CallLock lock;
  if (path == nullptr || length < 2 || length > kMaxDir || path[length - 1] != 0 ||
      path[0] != '/' || path[length - 2] != '/' || strlen(path) != length - 1) {
    event(kEvBadArg, path == nullptr ? 0 : length);
    return TZBSP_VC_BAD_ARG;
  }
  if (g.dir != nullptr) {
    event(kEvDirSet);
    return TZBSP_VC_EXISTS;
  }
  g.dir = joined(path, "tz/", length + 3);
  g.file = g.dir != nullptr ? joined(g.dir, "tz_counter", length + 13) : nullptr;
  g.backup = g.dir != nullptr ? joined(g.dir, "tz_counter.bak", length + 17) : nullptr;
  if (g.backup == nullptr) {
    free_path(&g.dir);
    free_path(&g.file);
    free_path(&g.backup);
    return TZBSP_VC_NO_MEMORY;
  }
  return 0;
}

int tzbsp_version_counter_create(const uint8_t* id, uint64_t value) {
  CallLock lock;
  return create(id, value);
}

int tzbsp_version_counter_get(const uint8_t* id, uint64_t* value) {
  CallLock lock;
  return get(id, value);
}

int tzbsp_version_counter_increment(const uint8_t* id) {
  CallLock lock;
  return update(id, false);
}

int tzbsp_version_counter_delete(const uint8_t* id) {
  CallLock lock;
  return update(id, true);
}

int tzbsp_version_counter_get_rpmb(uint64_t* value) {
  if (value == nullptr) {
    event(kEvBadArg);
    return TZBSP_VC_BAD_ARG;
  }
  CallLock lock;
  *value = 0;
  rpmb_open();
  if (!rpmb_in_use()) return 0;
  const int r = rpmb_read();
  if (r != 0 && r != TZBSP_VC_NOT_FOUND) return r;
  if (rd32(g.block) != TZBSP_VC_MAGIC) {
    event(kEvRpmbOpen);
    return TZBSP_VC_FAILED;
  }
  *value = rd64(g.block + 8);
  return 0;
}

void tzbsp_version_counter_reset(void) {
  // A boot starts with a fresh heap: what the old state pointed at is gone.
  memset(&g, 0, sizeof(g));
}

void tzbsp_version_counter_release(void) {
  free_path(&g.dir);
  free_path(&g.file);
  free_path(&g.backup);
  drop_table();
  drop_image();
  tzbsp_version_counter_reset();
}

const char* tzbsp_version_counter_path(int which) {
  return which == 0 ? g.dir : which == 1 ? g.file : g.backup;
}

const uint8_t* tzbsp_version_counter_table(uint32_t* length) {
  if (length != nullptr) *length = g.length;
  return g.table;
}

}  // extern "C"
