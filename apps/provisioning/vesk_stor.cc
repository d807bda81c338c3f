// The storage partition client (vesk_stor.h).
#include "apps/provisioning/vesk_stor.h"

#include <string.h>

#include "apps/provisioning/vesk_lib.h"

namespace {

constexpr uint32_t kMagic = 0x4c425450;  // "PTBL"
constexpr uint32_t kVersion = 0x100;
constexpr uint32_t kMaxEntries = 15;
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kEntriesAt = 16;
constexpr uint32_t kWipeLimit = 0x7fffff;  // sectors a blank device is zeroed over at most
// A chunk is (largest transfer - 1024) / 512 sectors: a largest transfer
// of this or less would give chunks of no sector at all.
constexpr uint32_t kNoChunkTransfer = 1024 + VESK_STOR_SECTOR;

enum : uint32_t { kOpen = 0x401, kRead = 0x402, kWrite = 0x403, kList = 0x404 };

struct device_slot {
  uint32_t in_use;
  uint32_t kind;
  uint32_t total;
  uint32_t available;
  uint8_t id[16];
  uint32_t listener_handle;
  uint8_t ptbl[VESK_STOR_SECTOR];
};
static_assert(sizeof(device_slot) == 548, "a device slot is 548 bytes");

struct partition_slot {
  uint32_t in_use;
  uint32_t device;  // device slot index
  uint32_t entry;   // entry index in that device's table
};

device_slot g_devices[3];
partition_slot g_partitions[kMaxEntries];
uint32_t g_largest_transfer;  // of the last open, for every device

uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint16_t get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

uint8_t* entry_at(uint8_t* ptbl, uint32_t j) { return ptbl + kEntriesAt + j * kEntrySize; }
uint32_t entry_count(const uint8_t* ptbl) { return get32(ptbl + 12); }

// The first sector of entry j: sector 1 for the first, else right after
// entry j - 1 (the table keeps 16-bit sector numbers).
uint16_t first_sector_of(uint8_t* ptbl, uint32_t j) {
  if (j == 0) return 1;
  const uint8_t* prev = entry_at(ptbl, j - 1);
  return static_cast<uint16_t>(get16(prev + 4) + get16(prev + 6));
}

// The listener's largest transfer comes from the normal world: the chunk
// is capped so that a message's size stays far inside 32 bits.
constexpr uint32_t kMaxChunk = 2048;  // sectors, 1 MiB of data
uint32_t chunk_sectors() {
  const uint32_t chunk = (g_largest_transfer - 1024) / VESK_STOR_SECTOR;
  return chunk < kMaxChunk ? chunk : kMaxChunk;
}

// One exchange with the storage listener.
int32_t exchange(const void* request, uint32_t request_len, void* response, uint32_t response_len) {
  return vesk_listener_request(VESK_STOR_LISTENER, request, request_len, response, response_len) ==
                 0
             ? 0
             : VESK_STOR_BAD_ARG;
}

// Device sectors [first, first + count) through the listener, in chunks.
// data is null for a write of zeros.
int32_t transfer(const device_slot& d, bool write, uint32_t first, uint32_t count, uint8_t* data) {
  if (count == 0) return VESK_STOR_NO_SLOT;
  const uint32_t chunk = chunk_sectors();
  if (chunk == 0) return VESK_STOR_BAD_ARG;
  const uint32_t most = count < chunk ? count : chunk;
  const uint32_t buffer_len = 24 + most * VESK_STOR_SECTOR;
  auto* buffer = static_cast<uint8_t*>(vesk_malloc(buffer_len));
  if (buffer == nullptr) return VESK_STOR_NO_MEMORY;
  int32_t result = 0;
  for (uint32_t done = 0; done < count && result == 0;) {
    const uint32_t n = count - done < chunk ? count - done : chunk;
    const uint32_t bytes = n * VESK_STOR_SECTOR;
    memset(buffer, 0, buffer_len);
    if (write) {
      const uint32_t req[6] = {kWrite, d.listener_handle, first + done, n, bytes, 24};
      memcpy(buffer, req, sizeof(req));
      if (data != nullptr) memcpy(buffer + 24, data + done * VESK_STOR_SECTOR, bytes);
      uint8_t rsp[20] = {};
      result = exchange(buffer, 24 + bytes, rsp, sizeof(rsp));
      if (result == 0 && get32(rsp) != kWrite) result = VESK_STOR_BAD_ARG;
      if (result == 0 && get32(rsp + 8) != 0) result = static_cast<int32_t>(get32(rsp + 8));
    } else {
      const uint32_t req[6] = {kRead, d.listener_handle, first + done, n, 0, 24};
      const uint32_t rsp_len = bytes + 20;
      result = exchange(req, sizeof(req), buffer, rsp_len);
      if (result == 0 && get32(buffer) != kRead) result = VESK_STOR_BAD_ARG;
      if (result == 0 && get32(buffer + 8) != 0) result = static_cast<int32_t>(get32(buffer + 8));
      if (result == 0 && get32(buffer + 12) != bytes) result = VESK_STOR_BAD_ARG;
      // The data offset comes from the normal world: it must leave the whole
      // chunk inside the response.
      const uint32_t at = result == 0 ? get32(buffer + 16) : 0;
      if (result == 0 && (at > rsp_len || rsp_len - at < bytes)) result = VESK_STOR_BAD_ARG;
      if (result == 0) memcpy(data + done * VESK_STOR_SECTOR, buffer + at, bytes);
    }
    done += n;
  }
  vesk_memset(buffer, 0, buffer_len);
  vesk_free(buffer);
  return result;
}

// Adds {id, sector count} items to a device's table and writes the table.
int32_t add_items(device_slot& d, const uint32_t* ids, const uint32_t* counts, uint32_t items) {
  if (d.in_use != 1 || items > kMaxEntries) return VESK_STOR_BAD_ARG;
  const uint32_t existing = entry_count(d.ptbl);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < items; ++i) sum += counts[i];
  if (sum > 0xffffffffu || existing > kMaxEntries || existing + items > kMaxEntries ||
      sum > d.available) {
    return VESK_STOR_BAD_ARG;
  }
  // The items go into a copy, so that a refusal or a failed write leaves
  // the table as it was.
  uint8_t table[VESK_STOR_SECTOR];
  memcpy(table, d.ptbl, sizeof(table));
  for (uint32_t i = 0; i < items; ++i) {
    const uint32_t j = entry_count(table);
    for (uint32_t k = 0; k < j; ++k) {
      if (get32(entry_at(table, k)) == ids[i]) return VESK_STOR_DUPLICATE;
    }
    uint8_t* e = entry_at(table, j);
    memset(e, 0, kEntrySize);
    put32(e, ids[i]);
    put16(e + 4, first_sector_of(table, j));
    put16(e + 6, static_cast<uint16_t>(counts[i]));
    put32(table + 12, j + 1);
    put32(table + 8, get32(table + 8) + counts[i]);
  }
  const int32_t r = transfer(d, true, 0, 1, table);
  if (r != 0) return r;
  memcpy(d.ptbl, table, sizeof(table));
  d.available -= static_cast<uint32_t>(sum);
  return 0;
}

// The initial partitions the listener names for a blank device.
int32_t add_listed(device_slot& d) {
  uint8_t req[28];
  put32(req, kList);
  put32(req + 4, 0x100);
  put32(req + 8, d.kind);
  memcpy(req + 12, d.id, 16);
  uint8_t rsp[616] = {};
  int32_t r = exchange(req, sizeof(req), rsp, sizeof(rsp));
  if (r != 0) return r;
  if (get32(rsp) != kList) return VESK_STOR_BAD_ARG;
  if (get32(rsp + 4) != 0) return static_cast<int32_t>(get32(rsp + 4));
  const uint32_t items = get32(rsp + 8), at = get32(rsp + 12);
  // No items still writes the empty table: a device left without one would
  // count as blank, and be wiped, at every open.
  if (items > kMaxEntries ||
      (items != 0 && (at > sizeof(rsp) || (sizeof(rsp) - at) / 40 < items))) {
    return VESK_STOR_BAD_ARG;
  }
  uint32_t ids[kMaxEntries] = {}, counts[kMaxEntries] = {};
  for (uint32_t i = 0; i < items; ++i) {
    ids[i] = get32(rsp + at + 40 * i + 32);
    counts[i] = get32(rsp + at + 40 * i + 36);
  }
  return add_items(d, ids, counts, items);
}

int32_t open_app_device(uint32_t kind, const uint8_t* id16, uint64_t* device) {
  uint8_t req[28];
  put32(req, kOpen);
  put32(req + 4, 1);
  put32(req + 8, kind);
  memcpy(req + 12, id16, 16);
  uint32_t rsp[6] = {};
  int32_t r = exchange(req, sizeof(req), rsp, sizeof(rsp));
  if (r != 0) return r;
  if (rsp[0] != kOpen || rsp[1] != 1) return VESK_STOR_BAD_ARG;
  if (rsp[2] != 0) return static_cast<int32_t>(rsp[2]);
  // A largest transfer of 1536 bytes or less leaves no room for a sector in
  // a message: no transfer could make progress.
  if (rsp[4] <= kNoChunkTransfer) return VESK_STOR_BAD_ARG;
  g_largest_transfer = rsp[4];
  for (uint32_t s = 0; s < 3; ++s) {
    if (g_devices[s].in_use == 1 && memcmp(g_devices[s].id, id16, 16) == 0) {
      *device = s + 2;
      return 0;
    }
  }
  uint32_t s = 0;
  while (s < 3 && g_devices[s].in_use == 1) ++s;
  if (s == 3) return VESK_STOR_NO_SLOT;
  if (rsp[5] == 0) return VESK_STOR_BAD_ARG;
  device_slot& d = g_devices[s];
  memset(&d, 0, sizeof(d));
  d.in_use = 1;
  d.kind = kind;
  d.total = rsp[5];
  d.available = rsp[5] - 1;
  memcpy(d.id, id16, 16);
  d.listener_handle = rsp[3];
  r = transfer(d, false, 0, 1, d.ptbl);
  const auto has_table = [](const uint8_t* sector) {
    return get32(sector) == kMagic && get32(sector + 4) == kVersion;
  };
  if (r == 0 && !has_table(d.ptbl)) {
    // Wiping loses everything on the device, so one answer without the
    // table is not enough: sector 0 is read again, and a second answer
    // that differs from the first (or fails) refuses the open instead.
    uint8_t again[512];
    r = transfer(d, false, 0, 1, again);
    if (r == 0 && has_table(again)) {
      memcpy(d.ptbl, again, sizeof(again));
    } else if (r == 0 && memcmp(again, d.ptbl, sizeof(again)) != 0) {
      r = VESK_STOR_BAD_ARG;
    }
  }
  if (r == 0 && has_table(d.ptbl)) {
    // A stored table is the normal world's data: its counts must fit.
    const uint32_t given = get32(d.ptbl + 8);
    if (entry_count(d.ptbl) > kMaxEntries || given > d.total - 1) {
      r = VESK_STOR_BAD_ARG;
    } else {
      d.available = d.total - 1 - given;
    }
  } else if (r == 0) {
    // A blank device: zeroed, then given an empty table and the listener's
    // initial partitions.
    r = transfer(d, true, 0, d.total < kWipeLimit ? d.total : kWipeLimit, nullptr);
    if (r == 0) {
      memset(d.ptbl, 0, sizeof(d.ptbl));
      put32(d.ptbl, kMagic);
      put32(d.ptbl + 4, kVersion);
      r = add_listed(d);
    }
  }
  if (r != 0) {
    memset(&d, 0, sizeof(d));
    return r;
  }
  *device = s + 2;
  return 0;
}

uint32_t number_of(const uint64_t* handle) { return static_cast<uint32_t>(*handle); }

device_slot* app_device(const uint64_t* device) {
  const uint32_t n = number_of(device);
  if (n < 2 || n > 4 || g_devices[n - 2].in_use != 1) return nullptr;
  return &g_devices[n - 2];
}

partition_slot* app_partition(const uint64_t* partition) {
  const uint32_t n = number_of(partition);
  if (n < 1 || n > kMaxEntries || g_partitions[n - 1].in_use != 1) return nullptr;
  return &g_partitions[n - 1];
}

int32_t sys(int32_t number, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint32_t count) {
  const uint64_t a[4] = {a0, a1, a2, a3};
  return static_cast<int32_t>(vesk_syscall(number, a, count, nullptr));
}
uint64_t w(const void* p) { return reinterpret_cast<uint64_t>(p); }

int32_t app_transfer(const uint64_t* partition, bool write, uint32_t first, uint32_t count,
                     uint8_t* buffer) {
  partition_slot* p = app_partition(partition);
  if (p == nullptr || buffer == nullptr) return VESK_STOR_BAD_ARG;
  device_slot& d = g_devices[p->device];
  const uint8_t* e = entry_at(d.ptbl, p->entry);
  const uint32_t sectors = get16(e + 6);
  if (!(first < sectors && count <= sectors && sectors - count >= first)) {
    return VESK_STOR_BAD_ARG;
  }
  return transfer(d, write, get16(e + 4) + first, count, buffer);
}

}  // namespace

extern "C" {

int32_t vesk_stor_open_device(uint32_t kind, const uint8_t* id16, uint64_t* device) {
  if (device == nullptr) return VESK_STOR_BAD_ARG;
  if (kind == VESK_STOR_KIND_RPMB) {
    return sys(VESK_SYS_STOR_OPEN_DEVICE, kind, w(id16), w(device), 0, 3);
  }
  if (id16 == nullptr) return VESK_STOR_BAD_ARG;
  return open_app_device(kind, id16, device);
}

int32_t vesk_stor_open_partition(const uint64_t* device, uint32_t partition_id,
                                 uint64_t* partition) {
  if (device == nullptr || partition == nullptr) return VESK_STOR_BAD_ARG;
  if (number_of(device) == 1) {
    return sys(VESK_SYS_STOR_OPEN_PARTITION, w(device), partition_id, w(partition), 0, 3);
  }
  device_slot* d = app_device(device);
  if (d == nullptr) return VESK_STOR_BAD_ARG;
  const uint32_t ds = static_cast<uint32_t>(d - g_devices);
  uint32_t j = 0;
  const uint32_t n = entry_count(d->ptbl);
  while (j < n && get32(entry_at(d->ptbl, j)) != partition_id) ++j;
  if (j == n) return VESK_STOR_NOT_FOUND;
  int32_t free_slot = -1;
  for (uint32_t s = 0; s < kMaxEntries; ++s) {
    const partition_slot& p = g_partitions[s];
    if (p.in_use == 1 && p.device == ds && p.entry == j) {
      *partition = s + 1;
      return 0;
    }
    if (p.in_use != 1 && free_slot < 0) free_slot = static_cast<int32_t>(s);
  }
  if (free_slot < 0) return VESK_STOR_NO_SLOT;
  g_partitions[free_slot] = {1, ds, j};
  *partition = static_cast<uint32_t>(free_slot) + 1;
  return 0;
}

int32_t vesk_stor_add_partition(const uint64_t* device, uint32_t partition_id, uint16_t sectors) {
  if (device == nullptr) return VESK_STOR_BAD_ARG;
  if (number_of(device) == 1) {
    return sys(VESK_SYS_STOR_ADD_PARTITION, w(device), partition_id, sectors, 0, 3);
  }
  device_slot* d = app_device(device);
  if (d == nullptr) return VESK_STOR_BAD_ARG;
  const uint32_t count = sectors;
  return add_items(*d, &partition_id, &count, 1);
}

int32_t vesk_stor_get_device_info(const uint64_t* device, vesk_stor_device_info* info) {
  if (device == nullptr || info == nullptr) return VESK_STOR_BAD_ARG;
  if (number_of(device) == 1) return sys(VESK_SYS_STOR_DEVICE_INFO, w(device), w(info), 0, 0, 2);
  const device_slot* d = app_device(device);
  if (d == nullptr) return VESK_STOR_BAD_ARG;
  info->kind = d->kind;
  memcpy(info->id, d->id, 16);
  info->sector_size = VESK_STOR_SECTOR;
  info->total_sectors = d->total;
  info->free_sectors = d->available;
  return 0;
}

int32_t vesk_stor_get_partition_info(const uint64_t* partition, vesk_stor_partition_info* info) {
  if (partition == nullptr || info == nullptr) return VESK_STOR_BAD_ARG;
  const uint32_t n = number_of(partition);
  if (n >= 16 && n <= 142) return sys(VESK_SYS_STOR_PARTITION_INFO, w(partition), w(info), 0, 0, 2);
  const partition_slot* p = app_partition(partition);
  if (p == nullptr) return VESK_STOR_BAD_ARG;
  device_slot& d = g_devices[p->device];
  info->kind = d.kind;
  memcpy(info->id, d.id, 16);
  info->sector_size = VESK_STOR_SECTOR;
  info->sectors = get16(entry_at(d.ptbl, p->entry) + 6);
  return 0;
}

int32_t vesk_stor_read_sectors(const uint64_t* partition, uint32_t first, uint32_t count,
                               void* buffer) {
  if (partition == nullptr) return VESK_STOR_BAD_ARG;
  const uint32_t n = number_of(partition);
  if (n >= 16 && n <= 142) {
    return sys(VESK_SYS_STOR_READ, w(partition), first, count, w(buffer), 4);
  }
  return app_transfer(partition, false, first, count, static_cast<uint8_t*>(buffer));
}

int32_t vesk_stor_write_sectors(const uint64_t* partition, uint32_t first, uint32_t count,
                                const void* buffer) {
  if (partition == nullptr) return VESK_STOR_BAD_ARG;
  const uint32_t n = number_of(partition);
  if (n >= 16 && n <= 142) {
    return sys(VESK_SYS_STOR_WRITE, w(partition), first, count, w(buffer), 4);
  }
  return app_transfer(partition, true, first, count,
                      const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)));
}

void vesk_stor_reset(void) {
  memset(g_devices, 0, sizeof(g_devices));
  memset(g_partitions, 0, sizeof(g_partitions));
  g_largest_transfer = 0;
}

}  // extern "C"
