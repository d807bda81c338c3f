// The index file and the version table of the app's persistent objects
// (gp_store.h).
#include <string.h>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/vesk_lib.h"
#include "apps/provisioning/vesk_stor.h"

namespace {

// Keeps two records for the app's persistent objects: an index that maps object IDs to sizes, data
// file names and versions, and a small table that remembers which version of the index is current.
// Index calls go through load_index, work on the copy in g_index and, when they change it, end in
// write_index, which stores the file and then records its new version in the table. An index file
// whose version differs from the recorded one is refused. The table lives in an RPMB partition or
// in the "vTable" file. The cached state is shared without a lock, so calls must come one at a
// time.
#define GP_FAIL(r) gp_log_failure(__func__, __LINE__, (r))

// Index header and entry layout.
constexpr uint32_t kIndexVersion = 32, kIndexName = 36, kIndexEntries = 79, kEntrySize = 157;
// Version table layout.
constexpr uint32_t kTableEntries = 6, kTableEntry = 13;
// "vTable" file layout.
constexpr uint32_t kFileName = 32, kFileTable = 68, kFileFlag = 580;
// The partition is created with four sectors, but the table is read from and written to sector 0
// alone.
constexpr uint32_t kRpmbSectors = 4;

// Bytes 0 to 31 hold the MAC over everything after them, 32 to 35 the version, 36 to 78 the padded
// app name, and the entries follow from 79. Entry 2, for example, starts at 79 + 2 * 157 = 393.
uint8_t g_index[GP_INDEX_SIZE];
char g_index_owner[36];
// Lets load_index use g_index as it stands for the app named in g_index_owner. Clearing it is
// enough to force a fresh read from the store.
bool g_index_owned;

// Byte 0 counts the used slots, byte 1 holds the capacity, bytes 2 to 5 the largest version set so
// far, and the slots follow from 6. A slot is 13 bytes: a used flag, an 8-byte identity and a
// 4-byte version.
uint8_t g_table[GP_VTABLE_SIZE];
bool g_table_loaded;
bool g_rpmb_decided, g_rpmb_enabled;
// These stay set when a later step of init_rpmb fails, so a retry goes on with the device or
// partition already open. gp_store_forget leaves them alone; gp_store_reset clears them.
bool g_rpmb_device_open, g_rpmb_partition_open, g_partition_id_known;
uint64_t g_rpmb_device, g_rpmb_partition;
uint32_t g_partition_id;

// The fields sit at odd offsets, such as 79 + 73 = 152 + 157 * j, so they are copied instead of
// read through a cast pointer. The stored bytes follow the byte order of the machine.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// The app's name zero-padded to n bytes.
void padded_name(const gpObjectContext* ctx, uint8_t* out, uint32_t n) {
  memset(out, 0, n);
  // The name field is 36 bytes long. With n = 43, as in the index header, the last 7 bytes stay
  // zero, and check_index compares those as well.
  memcpy(out, ctx->app_name, 36 < n ? 36 : n);
}

uint8_t* index_entry(uint32_t j) { return g_index + kIndexEntries + kEntrySize * j; }
uint8_t* table_entry(uint32_t k) { return g_table + kTableEntries + kTableEntry * k; }

// ----- Version table.

uint32_t partition_id(const gpObjectContext* ctx) {
  // The partition ID is the first four bytes of a hash over the padded name, so the same app name
  // leads to the same partition on each start. A failed hash returns 0, which could also be a real
  // ID; callers must test g_partition_id_known instead of the value.
  if (!g_partition_id_known) {
    uint8_t name[36];
    padded_name(ctx, name, sizeof(name));
    uint8_t digest[32];
    if (vesk_hash(3, name, sizeof(name), digest, sizeof(digest)) != 0) return 0;
    g_partition_id = get32(digest);
    g_partition_id_known = true;
  }
  return g_partition_id;
}

// An empty table still carries its capacity in byte 1, which check_table_file compares when it
// reads the shorter file form.
void empty_table() {
  memset(g_table, 0, sizeof(g_table));
  g_table[1] = GP_VERSION_CAPACITY;
}

// Reads one candidate table file and copies its table into g_table only after the checks pass, so
// a refused file leaves the table in memory untouched. The caller chooses between the main file
// and its backup.
uint32_t check_table_file(gpObjectContext* ctx, const char* path, void*) {
  uint8_t file[GP_VTABLE_FILE_SIZE];
  uint32_t got = 0;
  uint32_t r = gpFileIO_Read_File(ctx, path, file, sizeof(file), 0, &got);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  bool ok;
  if (got == GP_VTABLE_FILE_SIZE) {
    // A table written without its flag predates the MAC; it is read as it
    // stands so that the objects it guards stay readable.
    ok = file[kFileFlag] == 0 || gpCrypto_Integrity_Verify(ctx, file + 32, GP_VTABLE_FILE_SIZE - 32,
                                                           nullptr, 0, file, 32) == TEE_SUCCESS;
  } else if (got == GP_VTABLE_FILE_SIZE - 1) {
    ok = file[kFileTable + 1] == GP_VERSION_CAPACITY && file[kFileTable + 1] >= file[kFileTable];
  } else {
    ok = false;
  }
  uint8_t name[36];
  padded_name(ctx, name, sizeof(name));
  // The name ties the file to this app: a well-formed table stored under another app's name is
  // refused as corrupt.
  if (!ok || memcmp(file + kFileName, name, sizeof(name)) != 0) {
    return GP_FAIL(TEE_ERROR_CORRUPT_OBJECT), TEE_ERROR_CORRUPT_OBJECT;
  }
  memcpy(g_table, file + kFileTable, GP_VTABLE_SIZE);
  return TEE_SUCCESS;
}

// The table file with `table`; the first write makes the listener keep the
// stored table as the backup. A failed write leaves both as they are.
uint32_t write_table_file(gpObjectContext* ctx, const uint8_t* table) {
  char path[GP_PATH_MAX + 8];
  uint32_t r = gpCommon_Get_File_Path(ctx, "vTable", path, GP_PATH_MAX);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  uint8_t file[GP_VTABLE_FILE_SIZE];
  memset(file, 0, sizeof(file));
  padded_name(ctx, file + kFileName, 36);
  memcpy(file + kFileTable, table, GP_VTABLE_SIZE);
  // The flag has to be set before the MAC is made, because the MAC covers the bytes from 32 on,
  // flag included, and a nonzero flag is what makes check_table_file verify it.
  file[kFileFlag] = 1;
  r = gpCrypto_Integrity_Protect(ctx, file + 32, GP_VTABLE_FILE_SIZE - 32, nullptr, file);
  if (r != TEE_SUCCESS) return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  // The caller's value is put back after the write, whatever its result, so the context's own next
  // write is not affected by this one.
  const uint8_t saved = ctx->first_write;
  ctx->first_write = 1;
  uint32_t done = 0;
  r = gpFileIO_Write_File(ctx, path, file, sizeof(file), 0, &done);
  ctx->first_write = saved;
  if (r != TEE_SUCCESS || done != sizeof(file))
    return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  return TEE_SUCCESS;
}

// Stores `table` and only then makes it the table in memory. After a failed
// store the table is read again on next use: the store may have landed
// with its answer lost, and what the store holds is the truth.
uint32_t store_table(gpObjectContext* ctx, const uint8_t* table) {
  uint32_t r = TEE_SUCCESS;
  if (g_rpmb_enabled) {
    uint8_t sector[GP_VTABLE_SIZE];
    memcpy(sector, table, sizeof(sector));
    if (vesk_stor_write_sectors(&g_rpmb_partition, 0, 1, sector) != 0) r = TEE_ERROR_GENERIC;
  } else {
    r = write_table_file(ctx, table);
  }
  if (r != TEE_SUCCESS) {
    // g_table still holds the previous contents here, but init_table will empty and reload it
    // before anyone uses it again.
    g_table_loaded = false;
    return GP_FAIL(r), r;
  }
  memcpy(g_table, table, GP_VTABLE_SIZE);
  return TEE_SUCCESS;
}

// Whether the app has files in the store: `name` or its backup answers a
// read (a listener failure counts as present, so nothing is started over).
bool file_present(gpObjectContext* ctx, const char* name) {
  char path[GP_PATH_MAX + 8];
  if (gpCommon_Get_File_Path(ctx, name, path, GP_PATH_MAX) != TEE_SUCCESS) return true;
  for (int pass = 0; pass < 2; ++pass) {
    uint8_t byte = 0;
    uint32_t got = 0;
    // Reading one byte is enough to learn whether the file is there. An empty file counts as
    // present too, unless the read reports it as not found.
    if (gpFileIO_Read_File(ctx, path, &byte, 1, 0, &got) != TEE_ERROR_ITEM_NOT_FOUND) return true;
    const size_t n = strnlen(path, GP_PATH_MAX);
    // The five bytes include the terminator. Path buffers are GP_PATH_MAX + 8 bytes long, so the
    // suffix fits even behind a path of full length.
    memcpy(path + n, ".bak", 5);
  }
  return false;
}

// Opens the device and the partition, creating the partition on first use, and reads the table
// into g_table. The caller tells two kinds of failure apart by g_rpmb_enabled: cleared means the
// table file is to be used instead, still set means the error stands.
uint32_t init_rpmb(gpObjectContext* ctx) {
  const uint32_t id = partition_id(ctx);
  if (!g_partition_id_known) return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  if (!g_rpmb_device_open) {
    const int32_t r = vesk_stor_open_device(VESK_STOR_KIND_RPMB, nullptr, &g_rpmb_device);
    if (r == -21 || r == -14) {
      // No replay-protected storage on this device: the table lives in its
      // file from now on. An index without a table file was anchored in the
      // partition, though: then the partition is only out of reach for now,
      // and a fresh table file would lose every object.
      char app[37];
      memcpy(app, ctx->app_name, 36);
      app[36] = '\0';
      if (!file_present(ctx, "vTable") && file_present(ctx, app)) {
        return GP_FAIL(TEE_ERROR_STORAGE_NOT_AVAILABLE), TEE_ERROR_STORAGE_NOT_AVAILABLE;
      }
      g_rpmb_enabled = false;
      return TEE_ERROR_ITEM_NOT_FOUND;
    }
    if (r != 0) return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
    g_rpmb_device_open = true;
  }
  if (!g_rpmb_partition_open) {
    int32_t r = vesk_stor_open_partition(&g_rpmb_device, id, &g_rpmb_partition);
    if (r == VESK_STOR_NOT_FOUND) {
      r = vesk_stor_add_partition(&g_rpmb_device, id, kRpmbSectors);
      if (r == 0) r = vesk_stor_open_partition(&g_rpmb_device, id, &g_rpmb_partition);
      // A new partition is seeded with the table in memory, which init_table has just emptied.
      // Without this the read below would take whatever a new sector holds for a table.
      if (r == 0) r = vesk_stor_write_sectors(&g_rpmb_partition, 0, 1, g_table);
    }
    if (r != 0) return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
    g_rpmb_partition_open = true;
  }
  if (vesk_stor_read_sectors(&g_rpmb_partition, 0, 1, g_table) != 0) {
    // A failed read may have filled part of g_table, so the table is emptied before the error goes
    // back.
    empty_table();
    return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  }
  return TEE_SUCCESS;
}

// Loads the table once and keeps it until g_table_loaded is cleared. It tries the partition first
// when RPMB is in use, then the file, then the file's backup. The functions that look up or change
// versions call it before they touch g_table.
uint32_t init_table(gpObjectContext* ctx) {
  if (g_table_loaded) return TEE_SUCCESS;
  empty_table();
  if (version_Is_Rpmb_Usage_Enabled(ctx) == 1) {
    const uint32_t r = init_rpmb(ctx);
    if (r == TEE_SUCCESS) {
      g_table_loaded = true;
      return r;
    }
    // With RPMB still in use, a failure must not fall through to the file, because a table found
    // or created there would not be the one the partition holds.
    if (g_rpmb_enabled) return r;
    empty_table();
  }
  char path[GP_PATH_MAX + 8];
  uint32_t r = gpCommon_Get_File_Path(ctx, "vTable", path, GP_PATH_MAX);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  r = check_table_file(ctx, path, nullptr);
  if (r == TEE_ERROR_CORRUPT_OBJECT) r = check_table_file(ctx, path, nullptr);  // one bad answer
  if (r == TEE_ERROR_CORRUPT_OBJECT || r == TEE_ERROR_ITEM_NOT_FOUND) {
    const uint32_t first = r;
    char bak[GP_PATH_MAX + 8];
    memcpy(bak, path, sizeof(path));
    const size_t n = strnlen(bak, GP_PATH_MAX);
    memcpy(bak + n, ".bak", 5);
    const uint32_t second = check_table_file(ctx, bak, nullptr);
    if (second == TEE_SUCCESS) {
      // check_table_file has already loaded the backup into g_table. The rename makes it the main
      // file again, so that the next write has a good table to keep as its backup; if the rename
      // fails, the load fails as well.
      r = gpFileIO_Rename_File(ctx, bak, path) == TEE_SUCCESS ? TEE_SUCCESS : first;
    } else if (first == TEE_ERROR_ITEM_NOT_FOUND && second == TEE_ERROR_ITEM_NOT_FOUND) {
      // A fresh table is started only when both the file and its backup are missing. If one is
      // missing and the other corrupt, the load fails instead, since an empty table would make the
      // existing index unreadable.
      empty_table();
      r = write_table_file(ctx, g_table);
    } else {
      r = TEE_ERROR_GENERIC;
    }
  }
  if (r != TEE_SUCCESS) {
    empty_table();
    // TEE_ERROR_ITEM_NOT_FOUND must not leave this function: write_index and load_index take that
    // code from gpVersion_Get_Version to mean that the identity has no slot, not that the table
    // could not be loaded.
    if (r != TEE_ERROR_STORAGE_NOT_AVAILABLE) r = TEE_ERROR_GENERIC;
    return GP_FAIL(r), r;
  }
  g_table_loaded = true;
  return TEE_SUCCESS;
}

// The highest version ever set in this table for any identity. Deleting a slot does not lower it,
// so a recreated index starts above it: with 9 here, the new index gets version 10.
uint32_t largest() { return get32(g_table + 2); }

int32_t find_identity(const uint8_t* identity) {
  for (uint32_t k = 0; k < GP_VERSION_CAPACITY; ++k) {
    const uint8_t* e = table_entry(k);
    if (e[0] == 1 && memcmp(e + 1, identity, 8) == 0) return static_cast<int32_t>(k);
  }
  return -1;
}

// ----- Index.

uint32_t check_index(gpObjectContext* ctx, const char* path, void*) {
  uint32_t version = 0;
  uint32_t r = gpVersion_Get_Version(ctx, ctx->app_identity, 8, &version);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  uint32_t got = 0;
  r = gpFileIO_Read_File(ctx, path, g_index, GP_INDEX_SIZE, 0, &got);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  uint8_t name[43];
  padded_name(ctx, name, sizeof(name));
  if (got != GP_INDEX_SIZE ||
      gpCrypto_Integrity_Verify(ctx, g_index + 32, GP_INDEX_SIZE - 32, nullptr, 0, g_index, 32) !=
          TEE_SUCCESS ||
      memcmp(g_index + kIndexName, name, sizeof(name)) != 0 ||
      get32(g_index + kIndexVersion) != version) {
    return GP_FAIL(TEE_ERROR_CORRUPT_OBJECT), TEE_ERROR_CORRUPT_OBJECT;
  }
  return TEE_SUCCESS;
}

uint32_t index_path(gpObjectContext* ctx, char* path) {
  // The name may fill all 36 bytes and leave no room for a terminator, hence the copy with one
  // byte more.
  char app[37];
  memcpy(app, ctx->app_name, 36);
  app[36] = '\0';
  return gpCommon_Get_File_Path(ctx, app, path, GP_PATH_MAX);
}

uint32_t load_index(gpObjectContext* ctx) {
  // The cached index serves repeated calls for the same app without a read. A context with another
  // app name drops it and loads that app's index.
  if (g_index_owned && memcmp(g_index_owner, ctx->app_name, 36) == 0) return TEE_SUCCESS;
  g_index_owned = false;
  char path[GP_PATH_MAX + 8];
  uint32_t r = index_path(ctx, path);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  r = gp_read_checked(ctx, path, check_index, nullptr);
  if (r == TEE_ERROR_ITEM_NOT_FOUND) {
    // Neither the index nor its backup exists: its version entry goes, so
    // that the fresh index gets a version no older copy can have. A damaged
    // index keeps its entry: the objects stay listed for a later, better
    // answer of the store, and no fresh index is started over them.
    char app[37];
    memcpy(app, ctx->app_name, 36);
    app[36] = '\0';
    uint32_t version = 0;
    if (gpVersion_Get_Version(ctx, ctx->app_identity, 8, &version) == TEE_SUCCESS &&
        file_present(ctx, app)) {
      // The store has files and the table has a version, so the index did exist. Reporting it as
      // corrupt keeps gpIndex_Create_Entry from starting an empty one, which it does on
      // TEE_ERROR_ITEM_NOT_FOUND.
      r = TEE_ERROR_CORRUPT_OBJECT;
    } else {
      gpVersion_Delete_Version(ctx, ctx->app_identity, 8);
    }
  }
  if (r != TEE_SUCCESS) {
    // What was read did not pass the checks, so nothing of it stays in memory.
    memset(g_index, 0, sizeof(g_index));
    return GP_FAIL(r), r;
  }
  memcpy(g_index_owner, ctx->app_name, 36);
  g_index_owned = true;
  return TEE_SUCCESS;
}

// Commits g_index as it stands. The version goes up by one from the index's own slot, or from the
// largest version when it has none: a slot at 7 gives 8 even if the largest is 9.
uint32_t write_index(gpObjectContext* ctx) {
  uint32_t version = 0;
  uint32_t r = gpVersion_Get_Version(ctx, ctx->app_identity, 8, &version);
  if (r == TEE_ERROR_ITEM_NOT_FOUND) r = gpVersion_Get_Version(ctx, nullptr, 0, &version);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  gpVersion_Inc_Version(&version);
  put32(g_index + kIndexVersion, version);
  padded_name(ctx, g_index + kIndexName, 43);
  // The MAC is made last because it covers the version and the name put in just above.
  r = gpCrypto_Integrity_Protect(ctx, g_index + 32, GP_INDEX_SIZE - 32, nullptr, g_index);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  char path[GP_PATH_MAX + 8];
  r = index_path(ctx, path);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  // From here on the memory copy is ahead of the committed one. Ownership comes back only after
  // the version is recorded, so a failure in between makes the next load_index read the store.
  g_index_owned = false;
  const uint8_t saved = ctx->first_write;
  ctx->first_write = 1;
  uint32_t done = 0;
  r = gpFileIO_Write_File(ctx, path, g_index, GP_INDEX_SIZE, 0, &done);
  ctx->first_write = saved;
  if (r == TEE_SUCCESS && done != GP_INDEX_SIZE) r = TEE_ERROR_GENERIC;
  // Recording the version is the commit. Before it, the stored index still
  // matches the table through its backup (the listener keeps it on this
  // first write), so a failure here or a lost power leaves the committed
  // index readable; it is loaded again on next use.
  if (r == TEE_SUCCESS) r = gpVersion_Set_Version(ctx, ctx->app_identity, 8, version);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  memcpy(g_index_owner, ctx->app_name, 36);
  g_index_owned = true;
  return TEE_SUCCESS;
}

// The length is compared as well as the bytes, so "ab" does not match a stored "abc". The bound of
// 64 is tested before memcmp, which keeps the comparison inside the ID field.
bool id_matches(const uint8_t* e, const uint8_t* id, uint64_t len) {
  uint64_t stored;
  memcpy(&stored, e + 65, 8);
  return e[0] == 1 && stored == len && len <= 64 &&
         memcmp(e + 1, id, static_cast<size_t>(len)) == 0;
}

// Returns the first match. There should be just one, since creating and renaming entries both
// refuse an ID already listed.
int32_t find_entry(const gpObjectContext* ctx) {
  for (uint32_t j = 0; j < GP_INDEX_ENTRIES; ++j) {
    if (id_matches(index_entry(j), ctx->object_id, ctx->object_id_len)) {
      return static_cast<int32_t>(j);
    }
  }
  return -1;
}

// Rewrites the whole entry from the context and the handle, so both must hold current values; a
// stale field would replace the stored one.
void fill_entry(uint8_t* e, const gpObjectContext* ctx, const gpObjectHandle* h) {
  memset(e, 0, kEntrySize);
  e[0] = 1;
  const uint64_t len = ctx->object_id_len <= 64 ? ctx->object_id_len : 64;
  memcpy(e + 1, ctx->object_id, static_cast<size_t>(len));
  memcpy(e + 65, &len, 8);
  put32(e + 73, h->object_size);
  put32(e + 77, h->max_object_size);
  memcpy(e + 81, ctx->file_name, 43);
  // The file name takes 43 bytes, 81 to 123, and this ends it in its last byte. The data size
  // follows directly at 124.
  e[123] = 0;
  put32(e + 124, h->data_size);
  put32(e + 128, ctx->version);
  put32(e + 132, h->object_type);
  put32(e + 136, h->object_usage);
  put32(e + 140, h->attribute_count);
  put32(e + 144, h->attribute_word);
  put32(e + 148, h->reserved_b);
  put32(e + 152, h->reserved_a);
}

// Restores the handle's share of an entry. The file name and the version belong to the context,
// and gpIndex_Get_Entry copies them itself. The position and the flags are not stored, so the
// handle keeps its own.
void read_entry(const uint8_t* e, gpObjectHandle* h) {
  h->object_size = get32(e + 73);
  h->max_object_size = get32(e + 77);
  h->data_size = get32(e + 124);
  h->object_type = get32(e + 132);
  h->object_usage = get32(e + 136);
  h->attribute_count = get32(e + 140);
  h->attribute_word = get32(e + 144);
  h->reserved_b = get32(e + 148);
  h->reserved_a = get32(e + 152);
}

}  // namespace

extern "C" {

uint32_t version_Is_Rpmb_Usage_Enabled(gpObjectContext* ctx) {
  (void)ctx;
  // The setting is looked up once. When init_rpmb finds no device and turns RPMB off, that answer
  // therefore holds until gp_store_reset.
  if (!g_rpmb_decided) {
    g_rpmb_decided = true;
    static const char kName[] = "vortal_gppo_rpmb_enablement";
    uint8_t record[12] = {};
    uint32_t total = 0;
    const int32_t r = vesk_get_config_prop(kName, sizeof(kName), record, sizeof(record), &total);
    // RPMB is used unless the property was read and its word at offset 8 is zero. A failed lookup
    // counts as enabled.
    g_rpmb_enabled = r != 0 || get32(record + 8) != 0;
  }
  return g_rpmb_enabled ? 1 : 0;
}

uint32_t gpVersion_Get_Version(gpObjectContext* ctx, const uint8_t* identity, uint32_t length,
                               uint32_t* version) {
  if (ctx == nullptr || version == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = init_table(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  // Without an identity the caller gets the largest version in the table, and the length is not
  // looked at.
  if (identity == nullptr) {
    *version = largest();
    return TEE_SUCCESS;
  }
  if (length != 8) return TEE_ERROR_BAD_PARAMETERS;
  const int32_t k = find_identity(identity);
  if (k < 0) return TEE_ERROR_ITEM_NOT_FOUND;
  *version = get32(table_entry(static_cast<uint32_t>(k)) + 9);
  return TEE_SUCCESS;
}

uint32_t gpVersion_Set_Version(gpObjectContext* ctx, const uint8_t* identity, uint32_t length,
                               uint32_t version) {
  if (ctx == nullptr || identity == nullptr || length != 8) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = init_table(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  // The change is made on a copy, which becomes the table once stored.
  uint8_t table[GP_VTABLE_SIZE];
  memcpy(table, g_table, sizeof(table));
  const int32_t k = find_identity(identity);
  uint8_t* e = nullptr;
  if (k >= 0) {
    e = table + kTableEntries + kTableEntry * static_cast<uint32_t>(k);
  } else {
    if (table[0] >= GP_VERSION_CAPACITY)
      return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
    // The scan reads g_table while the change goes into the copy. Both have the same slots at this
    // point, so the index found in one is right for the other.
    uint32_t free_k = 0;
    while (free_k < GP_VERSION_CAPACITY && table_entry(free_k)[0] == 1) ++free_k;
    if (free_k == GP_VERSION_CAPACITY)
      return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
    e = table + kTableEntries + kTableEntry * free_k;
    e[0] = 1;
    memcpy(e + 1, identity, 8);
    table[0] = static_cast<uint8_t>(table[0] + 1);
  }
  put32(e + 9, version);
  // The largest version only rises: setting 5 while it stands at 9 leaves 9.
  if (version > get32(table + 2)) put32(table + 2, version);
  r = store_table(ctx, table);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t gpVersion_Delete_Version(gpObjectContext* ctx, const uint8_t* identity, uint32_t length) {
  if (ctx == nullptr || identity == nullptr || length != 8) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = init_table(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const int32_t k = find_identity(identity);
  if (k < 0) return TEE_ERROR_ITEM_NOT_FOUND;
  uint8_t table[GP_VTABLE_SIZE];
  memcpy(table, g_table, sizeof(table));
  // Clears the slot but leaves the largest version in bytes 2 to 5, which is what keeps a deleted
  // version from being given out again.
  memset(table + kTableEntries + kTableEntry * static_cast<uint32_t>(k), 0, kTableEntry);
  if (table[0] != 0) table[0] = static_cast<uint8_t>(table[0] - 1);
  r = store_table(ctx, table);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

void gpVersion_Inc_Version(uint32_t* version) {
  if (version != nullptr) *version += 1;
}

uint32_t gpIndex_Create_Entry(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = load_index(ctx);
  // No index exists yet, so one is built around this first entry. Any other load failure is
  // returned, because writing a new index then would drop the entries already stored.
  if (r == TEE_ERROR_ITEM_NOT_FOUND) {
    memset(g_index, 0, sizeof(g_index));
    fill_entry(index_entry(0), ctx, h);
    return write_index(ctx);
  }
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  if (find_entry(ctx) >= 0) return GP_FAIL(TEE_ERROR_ACCESS_CONFLICT), TEE_ERROR_ACCESS_CONFLICT;
  for (uint32_t j = 0; j < GP_INDEX_ENTRIES; ++j) {
    // The first free slot is taken, so slots freed by deletes are filled again and the order of
    // entries says nothing about their age.
    if (index_entry(j)[0] != 1) {
      fill_entry(index_entry(j), ctx, h);
      r = write_index(ctx);
      if (r != TEE_SUCCESS) GP_FAIL(r);
      return r;
    }
  }
  return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
}

uint32_t gpIndex_Delete_Entry(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = load_index(ctx);
  // Deleting an entry that is not listed succeeds, so a delete can be repeated after an unclear
  // result.
  if (r == TEE_ERROR_ITEM_NOT_FOUND) return TEE_SUCCESS;
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const int32_t j = find_entry(ctx);
  if (j < 0) return TEE_SUCCESS;
  memset(index_entry(static_cast<uint32_t>(j)), 0, kEntrySize);
  r = write_index(ctx);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t gpIndex_Get_Entry(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  const uint32_t r = load_index(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const int32_t j = find_entry(ctx);
  if (j < 0) return TEE_ERROR_ITEM_NOT_FOUND;
  const uint8_t* e = index_entry(static_cast<uint32_t>(j));
  read_entry(e, h);
  memcpy(ctx->file_name, e + 81, 43);
  // The context's name is ended here too, so it is a proper string whatever the stored bytes were.
  ctx->file_name[42] = '\0';
  ctx->version = get32(e + 128);
  return TEE_SUCCESS;
}

uint32_t gpIndex_Set_Entry(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = load_index(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const int32_t j = find_entry(ctx);
  if (j < 0) return TEE_ERROR_ITEM_NOT_FOUND;
  fill_entry(index_entry(static_cast<uint32_t>(j)), ctx, h);
  r = write_index(ctx);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t gpIndex_Rename_Entry(gpObjectContext* ctx, const void* new_id, uint32_t new_len,
                              gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr || new_id == nullptr || new_len == 0 || new_len > 64) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  uint32_t r = load_index(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const auto* id = static_cast<const uint8_t*>(new_id);
  // The new ID is checked against all entries, the object's own included, so renaming an object to
  // its present ID is a conflict.
  for (uint32_t j = 0; j < GP_INDEX_ENTRIES; ++j) {
    if (id_matches(index_entry(j), id, new_len)) {
      return GP_FAIL(TEE_ERROR_ACCESS_CONFLICT), TEE_ERROR_ACCESS_CONFLICT;
    }
  }
  const int32_t j = find_entry(ctx);
  if (j < 0) return TEE_ERROR_ITEM_NOT_FOUND;
  uint8_t* e = index_entry(static_cast<uint32_t>(j));
  // All 64 bytes are cleared first, so a short new ID leaves no tail of a longer old one behind
  // it.
  memset(e + 1, 0, 64);
  memcpy(e + 1, id, new_len);
  const uint64_t len = new_len;
  memcpy(e + 65, &len, 8);
  r = write_index(ctx);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t gpIndex_Get_Index_Info(gpObjectContext* ctx, uint32_t* count) {
  if (ctx == nullptr || count == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  *count = 0;
  const uint32_t r = load_index(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  for (uint32_t j = 0; j < GP_INDEX_ENTRIES; ++j) *count += index_entry(j)[0] == 1 ? 1 : 0;
  return TEE_SUCCESS;
}

// *next is a slot number, not a count of results. With slots 0 and 3 in use, the first call
// returns slot 0 and sets 1, the second returns slot 3 and sets 4, and the third reports the end.
// An entry created in a slot already passed is not seen until the caller starts over.
uint32_t gpIndex_Get_Enum_Entry(gpObjectContext* ctx, uint32_t* next, gpObjectHandle* info,
                                uint8_t* id, uint64_t* id_len) {
  if (ctx == nullptr || next == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  const uint32_t r = load_index(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  for (uint32_t j = *next; j < GP_INDEX_ENTRIES; ++j) {
    const uint8_t* e = index_entry(j);
    if (e[0] != 1) continue;
    uint64_t len;
    memcpy(&len, e + 65, 8);
    if (len > 64) len = 64;
    if (info != nullptr) read_entry(e, info);
    if (id != nullptr) memcpy(id, e + 1, static_cast<size_t>(len));
    if (id_len != nullptr) *id_len = len;
    *next = j + 1;
    return TEE_SUCCESS;
  }
  *next = GP_INDEX_ENTRIES;
  return TEE_ERROR_ITEM_NOT_FOUND;
}

// Makes the next call read the index and the table from the store again. Used after a failure that
// leaves it unclear what was stored. The RPMB choice and the open partition are kept.
void gp_store_forget(void) {
  gp_data_forget();
  g_index_owned = false;
  g_table_loaded = false;
}

// Returns the state to that of a fresh start, the RPMB decision included. Nothing in the store is
// touched.
void gp_store_reset(void) {
  gp_data_reset();
  memset(g_index, 0, sizeof(g_index));
  memset(g_index_owner, 0, sizeof(g_index_owner));
  g_index_owned = false;
  memset(g_table, 0, sizeof(g_table));
  g_table_loaded = false;
  g_rpmb_decided = g_rpmb_enabled = false;
  g_rpmb_device_open = g_rpmb_partition_open = g_partition_id_known = false;
  g_rpmb_device = g_rpmb_partition = 0;
  g_partition_id = 0;
}

}  // extern "C"
