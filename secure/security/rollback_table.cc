// The replay-protected version table: sector 0 of the kernel's partition 0
// (4 sectors) holds the global version and one version per trusted
// application certificate identifier. The table is read once and kept; every
// record writes the sector again. Partition 0 belongs to the kernel whatever
// thread first opens it.
#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/log.h"
#include "secure/security/rollback.h"
#include "secure/security/rollback_internal.h"
#include "secure/security/rpmb.h"

namespace {

constexpr uint32_t kPartitionSectors = 4;
constexpr uint32_t kEntriesAt = 32;
constexpr uint32_t kEntry = 12;

uint8_t g_table[TZBSP_RPMB_SECTOR];
bool g_loaded;
uint64_t g_device, g_partition;
uint8_t g_current_id[8];

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

void event(uint32_t code, uint64_t value) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{code}, value);
}

uint32_t count() { return rd32(g_table + 4); }
uint8_t* entry(uint32_t i) { return g_table + kEntriesAt + kEntry * i; }

bool zero_id() {
  for (uint8_t b : g_current_id) {
    if (b != 0) return false;
  }
  return true;
}

// The application entry counts only on a secured production device.
bool app_in_force() {
  return tzbsp_rollback_rpmb_enforced() && !tzbsp_boot_debug_allowed() &&
         tzbsp_rpmb_device_secured() == 1;
}

int read_sector() {
  memset(g_table, 0, sizeof(g_table));
  return tzbsp_rpmb_partition_read(&g_partition, 0, 1, g_table, TZBSP_RPMB_CALLER_KERNEL);
}
int write_sector() {
  return tzbsp_rpmb_partition_write(&g_partition, 0, 1, g_table, TZBSP_RPMB_CALLER_KERNEL);
}

uint8_t* current_entry() {
  const uint32_t n = count();
  for (uint32_t i = 0; i < n && i < TZBSP_ROLLBACK_TABLE_ENTRIES; ++i) {
    if (memcmp(entry(i), g_current_id, 8) == 0) return entry(i);
  }
  return nullptr;
}

void log_id(uint32_t code, uint64_t last) {
  event(code, rd32(g_current_id));
  event(code, rd32(g_current_id + 4));
  event(code, last);
}

}  // namespace

extern "C" {

uint8_t* tzbsp_rollback_current_id(void) { return g_current_id; }

int tzbsp_rollback_table_open(void) {
  if (g_device != 0 && g_partition != 0) return 0;
  if (g_device == 0) {
    const int rc = tzbsp_rpmb_open_device(TZBSP_RPMB_DEVICE_KIND, 0, &g_device);
    if (rc != 0) return rc;
  }
  int rc = tzbsp_rpmb_open_partition(&g_device, 0, &g_partition, TZBSP_RPMB_CALLER_KERNEL);
  if (rc == -4) {
    rc = tzbsp_rpmb_add_partition(&g_device, 0, kPartitionSectors, TZBSP_RPMB_CALLER_KERNEL);
    if (rc != 0) return rc;
    rc = tzbsp_rpmb_open_partition(&g_device, 0, &g_partition, TZBSP_RPMB_CALLER_KERNEL);
  }
  return rc;
}

}  // extern "C"

void tzbsp_rollback_table_reset(void) {
  memset(g_table, 0, sizeof(g_table));
  g_loaded = false;
  g_device = g_partition = 0;
}

int tzbsp_rollback_table_get(int32_t id, uint32_t* version) {
  if (id == TZBSP_ROLLBACK_ID_APP) {
    if (!app_in_force()) return 0;
    if (zero_id()) return -1;
  }
  if (!g_loaded) {
    int rc = tzbsp_rollback_table_open();
    if (rc != 0) {
      event(0x8000011, static_cast<uint32_t>(rc));
      return rc;
    }
    rc = read_sector();
    if (rc != 0) {
      event(0x8000012, static_cast<uint32_t>(rc));
      return rc;
    }
    g_loaded = true;
    if (rd32(g_table + 8) != TZBSP_ROLLBACK_TABLE_MAGIC) {
      // A fresh (or damaged) table: start it with the current application.
      memset(g_table, 0, sizeof(g_table));
      wr32(g_table, 1);
      wr32(g_table + 8, TZBSP_ROLLBACK_TABLE_MAGIC);
      memcpy(entry(0), g_current_id, 8);
      wr32(g_table + 4, 1);
      rc = write_sector();
      if (rc != 0) event(0x8000013, static_cast<uint32_t>(rc));
    }
  }
  if (count() > TZBSP_ROLLBACK_TABLE_ENTRIES) return -1;
  if (id == TZBSP_ROLLBACK_ID_GLOBAL) {
    *version = rd32(g_table + 12);
    return 0;
  }
  if (const uint8_t* e = current_entry()) {
    *version = rd32(e + 8);
    return 0;
  }
  const uint32_t n = count();
  if (n == TZBSP_ROLLBACK_TABLE_ENTRIES) return 0;
  memcpy(entry(n), g_current_id, 8);
  wr32(entry(n) + 8, 0);
  wr32(g_table + 4, n + 1);
  const int rc = write_sector();
  if (rc != 0) log_id(0x8000013, static_cast<uint32_t>(rc));
  return 0;
}

int tzbsp_rollback_table_record(int32_t id, uint32_t version) {
  if (id == TZBSP_ROLLBACK_ID_APP) {
    if (!app_in_force()) return 0;
    if (zero_id()) return -2;
  }
  int rc = tzbsp_rollback_table_open();
  if (rc != 0) {
    event(0x8000017, static_cast<uint32_t>(rc));
    return rc;
  }
  if (!g_loaded) {
    // A record reads the sector but never repairs it: a damaged table is
    // not overwritten here.
    rc = read_sector();
    if (rc != 0) {
      event(0x8000024, static_cast<uint32_t>(rc));
      return -1;
    }
    if (rd32(g_table + 8) != TZBSP_ROLLBACK_TABLE_MAGIC) return -3;
    if (count() > TZBSP_ROLLBACK_TABLE_ENTRIES) {
      event(0x8000019, count());
      return -23;
    }
  }
  // A version is only ever raised: a caller that read a lower one (an
  // answer that was not the device's, or an older table) records nothing.
  // The sector changes in memory only once it is stored.
  uint8_t* field = g_table + 12;
  if (id != TZBSP_ROLLBACK_ID_GLOBAL) {
    uint8_t* e = current_entry();
    if (e == nullptr) {
      log_id(0x800001b, 0);
      return -1;
    }
    field = e + 8;
  }
  const uint32_t stored = rd32(field);
  if (version <= stored) return 0;
  wr32(field, version);
  rc = write_sector();
  if (rc != 0) {
    wr32(field, stored);
    if (id == TZBSP_ROLLBACK_ID_GLOBAL) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x)", static_cast<uint64_t>(static_cast<uint32_t>(rc)));
    } else {
      event(0x800001a, static_cast<uint32_t>(rc));
    }
    return rc;
  }
  return 0;
}
