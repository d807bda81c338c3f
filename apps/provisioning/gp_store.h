// The storage under the app's persistent objects: one data file per object
// (a MAC'd meta record, an encrypted attribute segment and encrypted data
// segments), one index file per app listing its objects, and one version
// table per app anchoring the index version against roll-back, kept in a
// replay-protected partition or, without one, in a MAC'd "vTable" file.
// Files live in the normal world and are reached through storage listener
// 0x7000; every file may have a backup companion (its path + ".bak") that
// the listener keeps on a first write and from which damaged files are
// recovered. All stored integers are little-endian, unaligned.
#ifndef APPS_PROVISIONING_GP_STORE_H_
#define APPS_PROVISIONING_GP_STORE_H_

#include <stddef.h>
#include <stdint.h>

// Result codes (the TEE Internal Core API values).
constexpr uint32_t TEE_SUCCESS = 0;
constexpr uint32_t TEE_ERROR_GENERIC = 0xffff0000;
constexpr uint32_t TEE_ERROR_ACCESS_DENIED = 0xffff0001;
constexpr uint32_t TEE_ERROR_ACCESS_CONFLICT = 0xffff0003;
constexpr uint32_t TEE_ERROR_BAD_PARAMETERS = 0xffff0006;
constexpr uint32_t TEE_ERROR_BAD_STATE = 0xffff0007;
constexpr uint32_t TEE_ERROR_ITEM_NOT_FOUND = 0xffff0008;
constexpr uint32_t TEE_ERROR_OUT_OF_MEMORY = 0xffff000c;
constexpr uint32_t TEE_ERROR_OVERFLOW = 0xffff300f;
constexpr uint32_t TEE_ERROR_MAC_INVALID = 0xffff3071;
constexpr uint32_t TEE_ERROR_CORRUPT_OBJECT = 0xf0100001;
constexpr uint32_t TEE_ERROR_STORAGE_NOT_AVAILABLE = 0xf0100003;

constexpr uint32_t TEE_STORAGE_PRIVATE = 1;
constexpr uint32_t TEE_DATA_FLAG_ACCESS_READ = 0x1, TEE_DATA_FLAG_ACCESS_WRITE = 0x2,
                   TEE_DATA_FLAG_ACCESS_WRITE_META = 0x4, TEE_DATA_FLAG_SHARE_READ = 0x10,
                   TEE_DATA_FLAG_SHARE_WRITE = 0x20, TEE_DATA_FLAG_OVERWRITE = 0x400;
constexpr uint32_t TEE_HANDLE_FLAG_PERSISTENT = 0x10000, TEE_HANDLE_FLAG_INITIALIZED = 0x20000;
constexpr uint32_t TEE_DATA_SEEK_SET = 0, TEE_DATA_SEEK_CUR = 1, TEE_DATA_SEEK_END = 2;
constexpr uint32_t GP_MAX_HANDLES = 52;
constexpr uint32_t GP_OBJECT_ID_MAX = 64;

constexpr uint32_t GP_FILE_LISTENER = 0x7000;
constexpr uint32_t GP_FILE_CHUNK = 512000;  // data bytes one listener request carries at most
constexpr uint32_t GP_PATH_MAX = 128;
constexpr uint32_t GP_META_SIZE = 4096;
constexpr uint32_t GP_SEGMENT_ENTRIES = 71;
constexpr uint32_t GP_INDEX_SIZE = 8192;
constexpr uint32_t GP_INDEX_ENTRIES = 51;
constexpr uint32_t GP_VTABLE_SIZE = 512;
constexpr uint32_t GP_VTABLE_FILE_SIZE = 581;
constexpr uint32_t GP_VERSION_CAPACITY = 38;
constexpr uint32_t GP_ATTR_VALUE = 0x20000000;  // identifier bit of a value attribute

// Meta record layout (offsets in the data file's first 4096 bytes).
constexpr uint32_t GP_META_VERSION = 32, GP_META_NAME = 36, GP_META_ATTR_COUNT = 79,
                   GP_META_ATTR_LEN = 83, GP_META_IN_USE = 87, GP_META_TABLE = 91,
                   GP_SEGMENT_ENTRY = 56;

// One attribute: a reference {buffer, length} or a value {a, b}.
struct gp_attribute {
  uint32_t id;
  union {
    struct {
      void* buffer;
      uint64_t length;
    } ref;
    struct {
      uint32_t a, b;
    } value;
  } content;
};
static_assert(sizeof(gp_attribute) == 24, "attribute records are 24 bytes");

struct gpObjectContext {
  uint8_t object_id[64];
  uint64_t object_id_len;
  char app_name[36];
  uint8_t app_info_ready;
  uint8_t app_identity[8];
  char file_name[43];
  uint32_t version;
  uint8_t first_write;
  uint8_t cipher_key[32];
  uint8_t mac_key[32];
  uint8_t keys_ready;
};

struct gpObjectHandle {
  uint32_t object_type;
  uint32_t object_size;
  uint32_t max_object_size;
  uint32_t object_usage;
  uint32_t data_size;
  uint32_t data_position;
  uint32_t flags;
  uint32_t reserved_a;
  gp_attribute* attributes;
  uint32_t attribute_count;
  uint32_t attribute_word;
  uint32_t reserved_b;
  uint64_t reserved0;
  gpObjectContext* context;
  uint64_t reserved1;
};

// The seven standard information words and the stored object's reserved
// word A (filled by the enumerator only).
struct gpObjectInfo {
  uint32_t object_type;
  uint32_t object_size;
  uint32_t max_object_size;
  uint32_t object_usage;
  uint32_t data_size;
  uint32_t data_position;
  uint32_t handle_flags;
  uint32_t reserved_a;
};

struct gpEnumerator {
  uint8_t started;
  uint32_t next_index;
  uint32_t object_count;
  gpObjectContext* context;
};

extern "C" {

// ----- Persistent objects of the app's private storage (storage id 1).
// An attributes object given to create is read for its object type and
// size, usage, handle flags, attribute array, count and attribute word.
uint32_t TEE_OpenPersistentObject(uint32_t storage_id, const void* object_id, uint32_t id_len,
                                  uint32_t flags, gpObjectHandle** object);
uint32_t TEE_CreatePersistentObject(uint32_t storage_id, const void* object_id, uint32_t id_len,
                                    uint32_t flags, const gpObjectHandle* attributes,
                                    const void* initial_data, uint32_t initial_len,
                                    gpObjectHandle** object);
uint32_t TEE_CloseAndDeletePersistentObject1(gpObjectHandle* object);
void TEE_CloseAndDeletePersistentObject(gpObjectHandle* object);
uint32_t TEE_ReadObjectData(gpObjectHandle* object, void* buffer, uint32_t size, uint32_t* count);
uint32_t TEE_WriteObjectData(gpObjectHandle* object, const void* buffer, uint32_t size);
uint32_t TEE_TruncateObjectData(gpObjectHandle* object, uint32_t size);
uint32_t TEE_SeekObjectData(gpObjectHandle* object, int32_t offset, uint32_t whence);
uint32_t TEE_RenamePersistentObject(gpObjectHandle* object, const void* new_id, uint32_t new_len);
uint32_t TEE_AllocatePersistentObjectEnumerator(gpEnumerator** enumerator);
void TEE_FreePersistentObjectEnumerator(gpEnumerator* enumerator);
void TEE_ResetPersistentObjectEnumerator(gpEnumerator* enumerator);
uint32_t TEE_StartPersistentObjectEnumerator(gpEnumerator* enumerator, uint32_t storage_id);
uint32_t TEE_GetNextPersistentObject(gpEnumerator* enumerator, gpObjectInfo* info, void* object_id,
                                     uint32_t* id_len);
uint32_t gpCommon_Close_Object(gpObjectHandle* object);
uint32_t gpCommon_Get_Object_Info(const gpObjectHandle* object, gpObjectInfo* info);
// Empties the handle table (a fresh start of the app).
void gp_handles_reset(void);
// Replaces the whole data stream of an object open for writing with `size`
// bytes in one update: afterwards the object holds either its old or its
// new content, whatever happens to the store on the way. The data position
// moves to the end.
uint32_t gp_Replace_Object_Data(gpObjectHandle* object, const void* buffer, uint32_t size);

// ----- Paths, keys, crypto and listener requests.
uint32_t gpCommon_Get_File_Path(gpObjectContext* ctx, const char* file_name, char* path,
                                uint32_t size);
uint32_t gpCrypto_Encrypt(gpObjectContext* ctx, uint8_t* buffer, uint32_t length, uint8_t* iv,
                          uint32_t iv_len);
uint32_t gpCrypto_Decrypt(gpObjectContext* ctx, uint8_t* buffer, uint32_t length, const uint8_t* iv,
                          uint32_t iv_len);
uint32_t gpCrypto_Integrity_Protect(gpObjectContext* ctx, const uint8_t* data, uint32_t length,
                                    uint8_t* digest, uint8_t* mac);
uint32_t gpCrypto_Integrity_Verify(gpObjectContext* ctx, const uint8_t* data, uint32_t length,
                                   const uint8_t* digest, uint32_t digest_len, const uint8_t* mac,
                                   uint32_t mac_len);
uint32_t gpFileIO_Read_File(gpObjectContext* ctx, const char* path, uint8_t* buffer,
                            uint32_t length, uint32_t offset, uint32_t* count);
uint32_t gpFileIO_Write_File(gpObjectContext* ctx, const char* path, const uint8_t* buffer,
                             uint32_t length, uint32_t offset, uint32_t* count);
uint32_t gpFileIO_Remove_File(gpObjectContext* ctx, const char* path);
uint32_t gpFileIO_Rename_File(gpObjectContext* ctx, const char* path, const char* new_path);

// ----- Data files.
uint32_t gpData_Create_Object(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpData_Open_Object(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpData_Close_Object(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpData_Delete_Object(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpData_Read_Data(gpObjectContext* ctx, void* buffer, uint32_t size, uint32_t* count,
                          gpObjectHandle* handle);
uint32_t gpData_Write_Data(gpObjectContext* ctx, const void* buffer, uint32_t size,
                           gpObjectHandle* handle);
uint32_t gpData_Trunc_Data(gpObjectContext* ctx, uint32_t size, gpObjectHandle* handle);
// The data stream becomes exactly `size` bytes from buffer, in one update.
uint32_t gpData_Replace_Data(gpObjectContext* ctx, const void* buffer, uint32_t size,
                             gpObjectHandle* handle);
// Moves the data position: whence 0 from the start, 1 from the position, 2
// from the data size; a position before 0 becomes 0, one past the data size
// is allowed, one past 32 bits is TEE_ERROR_OVERFLOW (position unchanged).
uint32_t gpData_Seek_Data(gpObjectContext* ctx, int32_t offset, uint32_t whence,
                          gpObjectHandle* handle);

// ----- Index and version table.
uint32_t gpIndex_Create_Entry(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpIndex_Delete_Entry(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpIndex_Get_Entry(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpIndex_Set_Entry(gpObjectContext* ctx, gpObjectHandle* handle);
uint32_t gpIndex_Rename_Entry(gpObjectContext* ctx, const void* new_id, uint32_t new_len,
                              gpObjectHandle* handle);
uint32_t gpIndex_Get_Index_Info(gpObjectContext* ctx, uint32_t* count);
// The in-use entry at or after *next: its handle fields into info (the
// data size and handle flags 0), its ID; *next moves past it.
uint32_t gpIndex_Get_Enum_Entry(gpObjectContext* ctx, uint32_t* next, gpObjectHandle* info,
                                uint8_t* id, uint64_t* id_len);

uint32_t gpVersion_Get_Version(gpObjectContext* ctx, const uint8_t* identity, uint32_t length,
                               uint32_t* version);
uint32_t gpVersion_Set_Version(gpObjectContext* ctx, const uint8_t* identity, uint32_t length,
                               uint32_t version);
uint32_t gpVersion_Delete_Version(gpObjectContext* ctx, const uint8_t* identity, uint32_t length);
void gpVersion_Inc_Version(uint32_t* version);
uint32_t version_Is_Rpmb_Usage_Enabled(gpObjectContext* ctx);

// Forgets the process-wide state: root path, keys, meta, index and table
// buffers and the replay-protected storage decision (a fresh load).
void gp_store_reset(void);
// Drops the cached meta record, index and version table after a failed
// update: what the store holds is read again on next use.
void gp_store_forget(void);

// Internal to the storage layers: the shared file helpers of the data
// layer that the index and the version table use as well.
uint32_t gp_read_checked(gpObjectContext* ctx, const char* path,
                         uint32_t (*check)(gpObjectContext*, const char*, void*), void* arg);
uint32_t gp_generate_keys(gpObjectContext* ctx);
void gp_log_failure(const char* where, int line, uint32_t result);
void gp_data_reset(void);
void gp_data_forget(void);

}  // extern "C"

#endif  // APPS_PROVISIONING_GP_STORE_H_
