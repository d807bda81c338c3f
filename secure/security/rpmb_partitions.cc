// RPMB partitions: the partition table kept in the first sectors of the
// RPMB, the open of the service, the partition calls of apps and kernel
// modules, the device configuration calls and the erase.
//
// The table image stays in memory once the service is open. Every change
// is made on the image and written back; a change that fails to reach the
// device is undone in the image.
#include <string.h>

#include "secure/apps/app_listener.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/sched.h"
#include "secure/security/rpmb.h"
#include "secure/security/rpmb_internal.h"

namespace {

constexpr uint32_t kItem = 40;
constexpr uint32_t kItemName = 36;  // a listed name is shorter than this
constexpr uint32_t kReady = TZBSP_RPMB_READY;

struct handle_slot {
  uint32_t in_use;
  tzbsp_rpmb_device* device;
  tzbsp_rpmb_ptbl_entry* entry;
};

tzbsp_rpmb_device g_device;
handle_slot g_slots[TZBSP_RPMB_PTBL_V2_ENTRIES];
// Set once the device is found to carry a 15-entry table; kept across an
// erase.
bool g_v1_mode;

uint32_t limit(void) { return g_v1_mode ? TZBSP_RPMB_PTBL_V1_ENTRIES : TZBSP_RPMB_PTBL_V2_ENTRIES; }

uint8_t* image(void) { return reinterpret_cast<uint8_t*>(&g_device.table); }

void clear_image(void) { memset(&g_device.table, 0, sizeof(g_device.table)); }

bool ready(void) { return g_device.initialised != 0 && g_device.state == kReady; }

bool device_handle_ok(const uint64_t* device) {
  uint32_t first = 0;
  if (device == nullptr) return false;
  memcpy(&first, device, 4);
  return first == 1;
}

uint32_t get_le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put_le32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// The calling thread's 8-byte owner identifier: 0, -20 unavailable, -2 of
// another length.
int caller_owner(uint8_t* out) {
  tzbsp_ident_ref ref = {nullptr, 0};
  if (tzbsp_cur_app_ident(&ref) != 0 || ref.ident == nullptr) return -20;
  if (ref.length != 8) return -2;
  memcpy(out, ref.ident, 8);
  return 0;
}

// Apps must own the entry; kernel modules pass unchecked.
int check_owner(const tzbsp_rpmb_ptbl_entry* entry, uint32_t caller, uint32_t event) {
  if (caller == TZBSP_RPMB_CALLER_KERNEL) return 0;
  uint8_t owner[8];
  const int r = caller_owner(owner);
  if (r != 0) return r;
  if (memcmp(owner, entry->owner, 8) != 0) {
    rpmb_log(event);
    return -22;
  }
  return 0;
}

int owner_by_name(const uint8_t* item, uint8_t* out) {
  char name[kItemName + 1];
  memcpy(name, item, kItemName);
  name[kItemName] = '\0';
  if (strlen(name) >= kItemName) return -2;
  if (strcmp(name, "dpc") == 0) {
    memset(out, 0, 8);
    return 0;
  }
  return tzbsp_hash_app_name(name, out, 8) == 0 ? 0 : -20;
}

// Handle words live in the caller's memory, which may place them at any
// alignment: they are copied bytewise.
uint64_t load_handle(const uint64_t* handle) {
  uint64_t h;
  memcpy(&h, handle, sizeof(h));
  return h;
}

void store_handle(uint64_t* handle, uint64_t value) { memcpy(handle, &value, sizeof(value)); }

// The partition-handle slot a handle word names, or null.
handle_slot* slot_of(const uint64_t* handle) {
  if (handle == nullptr) return nullptr;
  const uint64_t h = load_handle(handle);
  if (h < TZBSP_RPMB_HANDLE_BASE || h - TZBSP_RPMB_HANDLE_BASE >= limit()) return nullptr;
  handle_slot* s = &g_slots[h - TZBSP_RPMB_HANDLE_BASE];
  if (!s->in_use || s->device == nullptr || s->entry == nullptr) return nullptr;
  return s;
}

// Table chunk (sector) that holds entry e of a 127-entry table.
uint32_t chunk_of(uint32_t e) { return (e + 1) / 32; }

// Writes the table entries from first_new to the last one back, and the
// header.
int write_table(uint32_t first_new) {
  if (g_device.table.version == TZBSP_RPMB_PTBL_V1)
    return tzbsp_rpmb_write_frames(0, 1, image(), 0);
  const uint32_t last = g_device.table.count - 1;
  for (uint32_t j = chunk_of(last) + 1; j-- > chunk_of(first_new);) {
    const int r = tzbsp_rpmb_write_frames(j, 2, image() + j * TZBSP_RPMB_SECTOR, 0);
    if (r != 0) return r;
  }
  if (chunk_of(first_new) != 0) return tzbsp_rpmb_write_frames(0, 2, image(), 0);
  return 0;
}

int fail_open(int r) {
  rpmb_log(0x500001D, r);
  clear_image();
  return r;
}

// Reads the table image from the device; the zero-fill flag out.
int load_table(uint32_t* zero_fill) {
  clear_image();
  int r = tzbsp_rpmb_read_frames(0, 1, image());
  if (r != 0) return r;
  const tzbsp_rpmb_ptbl& t = g_device.table;
  if (t.magic == TZBSP_RPMB_PTBL_MAGIC && t.version == TZBSP_RPMB_PTBL_V1) {
    *zero_fill = 0;
    return 0;
  }
  if (t.magic == TZBSP_RPMB_PTBL_MAGIC && t.version == TZBSP_RPMB_PTBL_V2) {
    r = tzbsp_rpmb_read_frames(0, 8, image());
    if (r != 0) return r;
  }
  *zero_fill = get_le32(image()) != 0 && get_le32(image() + 4) != 0 ? 1 : 0;
  return 0;
}

// The open's last step: the service is ready; free sectors from the table.
void become_ready(uint32_t total, uint32_t zero_fill) {
  g_device.state = kReady;
  g_device.initialised = 1;
  g_device.total = total;
  tzbsp_rpmb_ptbl& t = g_device.table;
  const bool magic = t.magic == TZBSP_RPMB_PTBL_MAGIC;
  if (t.given == 0) {
    g_device.free = total - 8;
    clear_image();
    t.magic = TZBSP_RPMB_PTBL_MAGIC;
    t.version = TZBSP_RPMB_PTBL_V2;
    tzbsp_rpmb_create_listed_partitions(zero_fill);
  } else if (magic && t.version == TZBSP_RPMB_PTBL_V1) {
    g_device.free = t.given < total - 1 ? total - 1 - t.given : 0;
    g_v1_mode = true;
  } else if (magic && t.version == TZBSP_RPMB_PTBL_V2) {
    g_device.free = t.given < total - 8 ? total - 8 - t.given : 0;
  }
}

void put_info_head(uint8_t* out) {
  memset(out, 0, 24);
  put_le32(out, TZBSP_RPMB_DEVICE_KIND);
  put_le32(out + 20, TZBSP_RPMB_SECTOR);
}

}  // namespace

extern "C" {

tzbsp_rpmb_device* tzbsp_rpmb_device_record(void) { return &g_device; }

void tzbsp_rpmb_reset(void) {
  tzbsp_rpmb_frames_reset();
  memset(&g_device, 0, sizeof(g_device));
  memset(g_slots, 0, sizeof(g_slots));
  g_v1_mode = false;
}

int tzbsp_rpmb_open_device(uint32_t kind, uint64_t identifier, uint64_t* handle) {
  (void)identifier;
  if (handle == nullptr || kind != TZBSP_RPMB_DEVICE_KIND) {
    rpmb_log(0x500001D, -2);
    return -2;
  }
  if (g_device.initialised) {
    store_handle(handle, 1);
    return 0;
  }
  uint32_t total = 0;
  int r = tzbsp_rpmb_query_device(&total, 2);
  if (r == -5) r = tzbsp_rpmb_query_device(&total, 1);
  if (r != 0) return fail_open(r);
  uint32_t zero_fill = 0;
  r = tzbsp_rpmb_read_counter();
  if (r == -14) {
    if (tzbsp_oem_get_rpmb_autoprovisioning()) {
      rpmb_log(0x500001C, -21);
      return fail_open(-21);
    }
    const int p = tzbsp_rpmb_provision_key(0);
    rpmb_log(0x500001C, p);
    if (p != 0) return fail_open(-14);
    clear_image();
  } else if (r == 0) {
    if (tzbsp_rpmb_provisioned_mark() == 0 && tzbsp_rpmb_device_secured() == 1) {
      const int m = tzbsp_rpmb_mark_provisioned();
      if (m != 0) {
        rpmb_log(0x500001A, m);
        return fail_open(-1);
      }
    }
    r = load_table(&zero_fill);
    if (r != 0) return fail_open(r);
  } else {
    return fail_open(r);
  }
  become_ready(total, zero_fill);
  store_handle(handle, 1);
  return 0;
}

int tzbsp_rpmb_create_listed_partitions(uint32_t zero_fill) {
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x5000018);
    return -1;
  }
  if (x.length < 16) {
    rpmb_log(0x5000052);
    rpmb_release(&x);
    return -2;
  }
  x.set_word(0, TZBSP_RPMB_CMD_LIST);
  x.set_word(1, 0x100);
  x.set_word(2, 3);
  int r = rpmb_send(&x);
  if (r == 0 && x.word(1) != 0) r = static_cast<int32_t>(x.word(1));
  if (r != 0) {
    rpmb_release(&x);
    return r;
  }
  const uint32_t n = x.word(2), at = x.word(3);
  if (x.word(0) != TZBSP_RPMB_CMD_LIST || n > limit() || at > x.length ||
      uint64_t{n} * kItem > x.length - at) {
    rpmb_log(0x5000019);
    rpmb_release(&x);
    return -2;
  }
  tzbsp_listener* held = x.listener;
  x.listener = nullptr;  // handed on: the addition releases it
  return tzbsp_rpmb_add_partitions(&g_device, n, x.buffer + at, held, zero_fill, 1,
                                   TZBSP_RPMB_CALLER_KERNEL);
}

int tzbsp_rpmb_add_partitions(tzbsp_rpmb_device* device, uint32_t n, const uint8_t* items,
                              tzbsp_listener* held, uint32_t zero_fill, uint32_t by_name,
                              uint32_t caller) {
  const uint32_t l = limit();
  if (device == nullptr || items == nullptr || held == nullptr || n > l || !device->initialised) {
    rpmb_log(0x5000013);
    tzbsp_listener_release(held);
    return -2;
  }
  tzbsp_rpmb_ptbl& t = device->table;
  uint64_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) sum += get_le32(items + k * kItem + 36);
  if (sum > 0xffffffffu || uint64_t{t.count} + n > 0xffffffffu) {
    rpmb_log(0x5000013);
    tzbsp_listener_release(held);
    return -2;
  }
  if (t.count + n > l || sum > device->free) {
    rpmb_log(0x5000014);
    tzbsp_listener_release(held);
    return -2;
  }
  if (n == 0) {
    rpmb_log(0x5000017, -1);
    tzbsp_listener_release(held);
    return -1;
  }
  // A failed addition leaves the image as it was.
  tzbsp_rpmb_ptbl before;
  memcpy(&before, &t, sizeof(before));
  const uint32_t first_new = t.count;
  int r = 0;
  for (uint32_t k = 0; k < n && r == 0; ++k) {
    const uint8_t* item = items + k * kItem;
    const uint32_t id = get_le32(item + 32), sectors = get_le32(item + 36);
    const uint32_t i = t.count;
    if (i >= l) {
      rpmb_log(0x5000015);
      r = -2;
      break;
    }
    uint32_t first = t.version == TZBSP_RPMB_PTBL_V1 ? 1 : 8;
    if (i > 0) {
      first = uint32_t{t.entries[i - 1].first} + t.entries[i - 1].count;
      for (uint32_t e = 0; e < i; ++e) {
        if (t.entries[e].id == id) r = -19;
      }
      if (r != 0) {
        rpmb_log(0x5000016);
        break;
      }
    }
    tzbsp_rpmb_ptbl_entry& entry = t.entries[i];
    t.count = i + 1;
    entry.id = id;
    entry.first = static_cast<uint16_t>(first);
    entry.count = static_cast<uint16_t>(sectors);
    t.given += sectors;
    if (by_name) {
      r = owner_by_name(item, entry.owner);
    } else if (caller == TZBSP_RPMB_CALLER_KERNEL) {
      memset(entry.owner, 0, 8);
    } else {
      r = caller_owner(entry.owner);
    }
  }
  tzbsp_listener_release(held);
  if (r == 0) {
    // The device writes: whatever they fail with is reported with its result.
    if (zero_fill) {
      r = tzbsp_rpmb_zero_sectors(t.entries[first_new].first, static_cast<uint32_t>(sum));
    }
    if (r == 0) r = write_table(first_new);
    if (r != 0) rpmb_log(0x5000017, r);
  }
  if (r != 0) {
    memcpy(&t, &before, sizeof(before));
    return r;
  }
  device->free -= static_cast<uint32_t>(sum);
  return 0;
}

int tzbsp_rpmb_add_partition(const uint64_t* device, uint32_t id, uint16_t sectors,
                             uint32_t caller) {
  if (!device_handle_ok(device) || !ready()) return -2;
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x500004E);
    return -1;
  }
  uint8_t item[kItem] = {};
  put_le32(item + 32, id);
  put_le32(item + 36, sectors);
  return tzbsp_rpmb_add_partitions(&g_device, 1, item, x.listener, 0, 0, caller);
}

int tzbsp_rpmb_alloc_handle(tzbsp_rpmb_device* device, uint32_t entry, uint64_t* handle) {
  const uint32_t l = limit();
  if (device == nullptr || handle == nullptr || entry >= l) return -2;
  tzbsp_rpmb_ptbl_entry* e = &device->table.entries[entry];
  for (uint32_t s = 0; s < l; ++s) {
    handle_slot& slot = g_slots[s];
    if (!slot.in_use) {
      slot = {1, device, e};
      store_handle(handle, s + TZBSP_RPMB_HANDLE_BASE);
      return 0;
    }
    if (slot.device == device && slot.entry == e) {
      store_handle(handle, s + TZBSP_RPMB_HANDLE_BASE);
      return 0;
    }
  }
  rpmb_log(0x5000001);
  return -6;
}

int tzbsp_rpmb_open_partition(const uint64_t* device, uint32_t id, uint64_t* handle,
                              uint32_t caller) {
  if (handle == nullptr || !device_handle_ok(device) || !ready()) return -2;
  const tzbsp_rpmb_ptbl& t = g_device.table;
  const uint32_t n = t.count < TZBSP_RPMB_PTBL_V2_ENTRIES ? t.count : TZBSP_RPMB_PTBL_V2_ENTRIES;
  uint32_t found = n;
  for (uint32_t e = 0; e < n && found == n; ++e) {
    if (t.entries[e].id == id) found = e;
  }
  if (found == n) {
    rpmb_log(0x500001E);
    return -4;
  }
  const int r = check_owner(&t.entries[found], caller, 0x5000054);
  if (r != 0) return r;
  return tzbsp_rpmb_alloc_handle(&g_device, found, handle);
}

int tzbsp_rpmb_get_info(const uint64_t* device, uint8_t* out) {
  if (out == nullptr || !device_handle_ok(device) || !ready()) return -2;
  put_info_head(out);
  put_le32(out + 24, g_device.total);
  put_le32(out + 28, g_device.free);
  return 0;
}

int tzbsp_rpmb_get_partition_info(const uint64_t* partition, uint8_t* out) {
  const handle_slot* s = slot_of(partition);
  if (out == nullptr || s == nullptr || s->device->state != kReady) return -2;
  put_info_head(out);
  put_le32(out + 24, s->entry->count);
  return 0;
}

}  // extern "C"

namespace {

// The checks that partition reads and writes share: the slot, the bounds
// and the owner. The entry out.
int check_transfer(const uint64_t* partition, uint32_t first, uint32_t count, const void* buffer,
                   uint32_t caller, uint32_t event, const tzbsp_rpmb_ptbl_entry** out) {
  const handle_slot* s = slot_of(partition);
  if (buffer == nullptr || s == nullptr || s->device->state != kReady) return -2;
  const uint32_t n = s->entry->count;
  if (first >= n || uint64_t{first} + count > n) return -2;
  const int r = check_owner(s->entry, caller, event);
  if (r != 0) return r;
  *out = s->entry;
  return 0;
}

}  // namespace

extern "C" {

int tzbsp_rpmb_partition_read(const uint64_t* partition, uint32_t first, uint32_t count,
                              uint8_t* buffer, uint32_t caller) {
  const tzbsp_rpmb_ptbl_entry* e = nullptr;
  const int r = check_transfer(partition, first, count, buffer, caller, 0x5000055, &e);
  if (r != 0) return r;
  return tzbsp_rpmb_read_frames(e->first + first, 2 * count, buffer);
}

int tzbsp_rpmb_partition_write(const uint64_t* partition, uint32_t first, uint32_t count,
                               const uint8_t* buffer, uint32_t caller) {
  const tzbsp_rpmb_ptbl_entry* e = nullptr;
  const int r = check_transfer(partition, first, count, buffer, caller, 0x5000056, &e);
  if (r != 0) return r;
  return tzbsp_rpmb_write_frames(e->first + first, 2 * count, buffer, 0);
}

int tzbsp_rpmb_erase(void) {
  if (tzbsp_rpmb_device_secured() == 1) {
    rpmb_log(0x5000024);
    return -1;
  }
  if (!g_device.initialised) {
    uint64_t handle = 0;
    const int r = tzbsp_rpmb_open_device(TZBSP_RPMB_DEVICE_KIND, 0, &handle);
    if (r != 0) {
      rpmb_log(0x5000025, r);
      return r;
    }
  }
  const int r = tzbsp_rpmb_zero_sectors(0, g_device.total - g_device.free);
  if (r != 0) return r;
  memset(&g_device, 0, sizeof(g_device));
  memset(g_slots, 0, sizeof(g_slots));
  return 0;
}

int tzbsp_rpmb_build_config_read_frame(uint8_t* frame, const tzbsp_rpmb_config_record* record,
                                       uint8_t* nonce_out) {
  if (frame == nullptr || record == nullptr || nonce_out == nullptr) return -2;
  memset(frame, 0, TZBSP_RPMB_FRAME);
  if (tzbsp_prng_getdata(nonce_out, TZBSP_RPMB_NONCE_LEN) != TZBSP_RPMB_NONCE_LEN) {
    rpmb_log(0x5000061);
    return -16;
  }
  memcpy(frame + TZBSP_RPMB_OFF_NONCE, nonce_out, TZBSP_RPMB_NONCE_LEN);
  rpmb_put_be16(frame + TZBSP_RPMB_OFF_TYPE, TZBSP_RPMB_REQ_CONFIG_READ);
  if (rpmb_is_ufs()) {
    rpmb_put_be16(frame + TZBSP_RPMB_OFF_BLOCKS, 1);
    frame[TZBSP_RPMB_OFF_DATA] = record->bytes[0];
  }
  return 0;
}

int tzbsp_rpmb_build_config_write_frame(uint8_t* frame, const tzbsp_rpmb_config_record* record) {
  if (frame == nullptr || record == nullptr) return -2;
  memset(frame, 0, TZBSP_RPMB_FRAME);
  const uint8_t* rec = record->bytes;
  uint8_t* data = frame + TZBSP_RPMB_OFF_DATA;
  rpmb_put_be16(frame + TZBSP_RPMB_OFF_TYPE, TZBSP_RPMB_REQ_CONFIG_WRITE);
  rpmb_put_be16(frame + TZBSP_RPMB_OFF_BLOCKS, 1);
  if (rpmb_is_ufs()) {
    const uint32_t count = rec[1];
    if (count > 4) return -2;
    data[0] = rec[0];
    data[1] = static_cast<uint8_t>(count * 16);
    for (uint32_t e = 0; e < count; ++e) {
      const uint8_t* s = rec + 2 + 14 * e;
      uint8_t* d = data + 16 + 16 * e;
      d[0] = static_cast<uint8_t>((s[1] & 3) << 1 | (s[0] & 1));
      for (int b = 0; b < 8; ++b) d[4 + b] = s[2 + 7 - b];    // block address
      for (int b = 0; b < 4; ++b) d[12 + b] = s[10 + 3 - b];  // block count
    }
  } else {
    if (rec[1] > 1) return -2;
    uint64_t selector;
    memcpy(&selector, rec + 4, 8);
    if (selector == 1) {
      data[255] = rec[2];
    } else if (selector == 2) {
      data[255] = rec[3];
    } else {
      return -2;
    }
    rpmb_put_be16(frame + TZBSP_RPMB_OFF_ADDRESS, static_cast<uint32_t>(selector));
  }
  rpmb_put_be32(frame + TZBSP_RPMB_OFF_COUNTER, tzbsp_rpmb_get_counter());
  const int r = rpmb_mac_frame(frame);
  if (r == -1) {
    rpmb_log(0x5000062);
    return -1;
  }
  if (r != 0) {
    rpmb_log(0x5000063);
    return -15;
  }
  rpmb_counter_advance();
  return 0;
}

int tzbsp_rpmb_config_read(tzbsp_rpmb_config_record* record) {
  if (record == nullptr) return -2;
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x5000057);
    return -1;
  }
  if (x.length < 816) {
    rpmb_log(0x5000058);
    rpmb_release(&x);
    return -1;
  }
  // Worked on a copy: the caller's record changes only on success.
  tzbsp_rpmb_config_record out;
  memcpy(&out, record, sizeof(out));
  rpmb_single_frame_request(x, TZBSP_RPMB_CMD_READ, 0, 1);
  uint8_t expected[TZBSP_RPMB_NONCE_LEN];
  int r = tzbsp_rpmb_build_config_read_frame(x.buffer + TZBSP_RPMB_FRAMES_AT, &out, expected);
  uint8_t* frame = nullptr;
  if (r != 0) {
    rpmb_log(0x5000059, r);
  } else if ((r = rpmb_read_single_frame(x, expected, TZBSP_RPMB_REQ_CONFIG_READ, 0x500005B,
                                         0x500005A, &frame)) == 0) {
    const uint8_t* data = frame + TZBSP_RPMB_OFF_DATA;
    if (rpmb_is_ufs()) {
      if (data[1] > 0x4F) {
        rpmb_log(0x500005A);
        r = -2;
      } else {
        out.bytes[1] = static_cast<uint8_t>(data[1] >> 4);
        for (uint32_t e = 0; e < out.bytes[1]; ++e) {
          const uint8_t* s = data + 16 + 16 * e;
          uint8_t* d = out.bytes + 2 + 14 * e;
          d[0] = s[0] & 1;
          d[1] = (s[0] >> 1) & 3;
          memcpy(d + 2, s + 4, 12);
        }
      }
    } else {
      out.bytes[1] = 1;
      out.bytes[2] = data[254];
      out.bytes[3] = data[253];
      memset(out.bytes + 4, 0, 12);
    }
  }
  rpmb_release(&x);
  if (r == 0) memcpy(record, &out, sizeof(out));
  return r;
}

int tzbsp_rpmb_config_write(const tzbsp_rpmb_config_record* record) {
  if (record == nullptr) return -2;
  tzbsp_rpmb_config_record in;
  memcpy(&in, record, sizeof(in));
  rpmb_exchange x;
  if (rpmb_acquire(&x) != 0) {
    rpmb_log(0x500005C);
    return -1;
  }
  if (x.length < 536) {
    rpmb_log(0x500005D);
    rpmb_release(&x);
    return -1;
  }
  rpmb_single_frame_request(x, TZBSP_RPMB_CMD_WRITE, 256, 1);
  int r = tzbsp_rpmb_build_config_write_frame(x.buffer + TZBSP_RPMB_FRAMES_AT, &in);
  if (r != 0) {
    rpmb_log(0x500005E, r);
  } else if ((r = rpmb_send(&x)) != 0 || (r = static_cast<int32_t>(x.word(1))) != 0) {
    rpmb_log(0x5000060, r);
  } else if (!rpmb_write_response_fits(x)) {
    rpmb_log(0x500005F);
    r = -2;
  } else {
    r = tzbsp_rpmb_check_write_response(x.buffer + x.word(3), TZBSP_RPMB_REQ_CONFIG_WRITE);
    if (r != 0) rpmb_log(0x5000060, r);
  }
  rpmb_release(&x);
  return r;
}

}  // extern "C"
