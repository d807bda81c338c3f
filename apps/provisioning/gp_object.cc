// The app's persistent objects: the TEE entry points over the data files
// (gp_data.cc) and the index (gp_index.cc), the object handles and their
// contexts, and the handle table that enforces the access and sharing rules
// between handles open on the same object. Where the TEE API would panic,
// these entry points return the error and the caller goes on.
#include <string.h>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/vesk_lib.h"

namespace {

// Implements the TEE persistent object calls by joining three records: the data file, the index
// entry that makes an object exist, and an in-memory slot that counts the handles open on it. A
// typical call checks its arguments, refreshes the handle from the index, lets gpData_* do the
// work and commits the result through the index. Creation writes data before the index entry, and
// deletion removes the entry before the data. A handle freed because of a corrupt result is gone
// for the caller too, so code after such a result must not touch it. The handle slots are shared
// without a lock, so calls must come one at a time.
#define GP_FAIL(r) gp_log_failure(__func__, __LINE__, (r))
// A failure where the interface would stop the app: logged, told to the
// panic hook, and returned.
#define GP_PANIC(r) (gp_log_failure(__func__, __LINE__, (r)), vesk_panic_hook(r), (r))
// The library's check of a handle or enumerator given to an entry point.
#define GP_CHECK(object)                                                         \
  do {                                                                           \
    if (vesk_check_hook(object) != 0) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS); \
  } while (0)

constexpr char kAppName[] = "prov";  // the running app's name (its module name)
// Both bits are added to the flags of each handle made here, and TEE_SeekObjectData requires both.
constexpr uint32_t kHandleFlags = TEE_HANDLE_FLAG_PERSISTENT | TEE_HANDLE_FLAG_INITIALIZED;
constexpr uint32_t kSizeLimit = 0x80000000u;  // transfers, initial data and sizes stay below

// One slot stands for one open object, however many handles it has. The last five fields count how
// many of those handles asked for each right, so share_read equal to open_count means that all of
// them allow others to read.
struct gpHandleEntry {
  uint8_t in_use;
  uint8_t object_id[GP_OBJECT_ID_MAX];
  uint64_t object_id_len;
  int32_t open_count;
  uint8_t write_meta, read, write, share_read, share_write;
};

gpHandleEntry g_table[GP_MAX_HANDLES];
// The number of slots in use, that is of different open objects, not of handles.
uint32_t g_in_use;

bool has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// Finds the slot by object ID alone. The ID in the context must therefore match the one in the
// slot for as long as the handle is open, which is why a rename changes both.
gpHandleEntry* find_entry(const gpObjectContext* ctx) {
  for (gpHandleEntry& e : g_table) {
    if (e.in_use && e.object_id_len == ctx->object_id_len &&
        memcmp(e.object_id, ctx->object_id, ctx->object_id_len) == 0)
      return &e;
  }
  return nullptr;
}

// The callers have checked that len fits the field. Clearing it first leaves no bytes of a longer
// earlier ID.
void set_id(gpObjectContext* ctx, const void* id, uint32_t len) {
  memset(ctx->object_id, 0, sizeof(ctx->object_id));
  memcpy(ctx->object_id, id, len);
  ctx->object_id_len = len;
}

// Fills in the name and identity that the index code needs: the name leads to the index file, and
// the identity is the key of its version. It has to run before any index or data call on the
// context. After a failure the ready mark stays clear, so a later call tries again.
uint32_t gpCommon_Init_App_Info(gpObjectContext* ctx) {
  if (ctx->app_info_ready) return TEE_SUCCESS;
  memset(ctx->app_name, 0, sizeof(ctx->app_name));
  memcpy(ctx->app_name, kAppName, sizeof(kAppName) - 1);
  if (vesk_get_app_id_info(ctx->app_identity, sizeof(ctx->app_identity)) != 0)
    return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  ctx->app_info_ready = 1;
  return TEE_SUCCESS;
}

// Wipes the buffers before freeing them. count must be the number of elements already filled in,
// since the buffer pointer of each one that is not a plain value is followed.
void gpCommon_Free_Attributes(gp_attribute* list, uint32_t count) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (has(list[i].id, GP_ATTR_VALUE)) continue;
    void* b = list[i].content.ref.buffer;
    if (b != nullptr) {
      memset(b, 0, list[i].content.ref.length);
      vesk_free(b);
    }
  }
  memset(list, 0, count * sizeof(gp_attribute));
  vesk_free(list);
}

// Makes a deep copy, so the handle does not depend on the caller's attributes afterwards. On
// failure h->attributes is null and what was allocated so far has been freed.
uint32_t gpCommon_Copy_Attributes(gpObjectHandle* h, const gpObjectHandle* from) {
  h->attributes = nullptr;
  if (from->attributes == nullptr || from->attribute_count == 0) {
    h->attribute_count = 0;  // a count without an array describes nothing to store
    return TEE_SUCCESS;
  }
  // The heap takes 32-bit sizes: an array that does not fit is not made.
  const uint64_t bytes = uint64_t{from->attribute_count} * sizeof(gp_attribute);
  auto* list = bytes <= 0xffffffffu
                   ? static_cast<gp_attribute*>(vesk_malloc(static_cast<uint32_t>(bytes)))
                   : nullptr;
  if (list == nullptr) return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < from->attribute_count; ++i) {
    const gp_attribute& a = from->attributes[i];
    list[i].id = a.id;
    if (has(a.id, GP_ATTR_VALUE)) {
      list[i].content.value = a.content.value;
      continue;
    }
    const uint64_t n = a.content.ref.length;
    // A length at or above the limit is treated like a failed allocation, before the cast to 32
    // bits could shorten it.
    void* b = n >= kSizeLimit ? nullptr : vesk_malloc(static_cast<uint32_t>(n));
    if (b == nullptr) {
      // Only the first i elements own a buffer, so only those are released. Element i has its ID
      // but no buffer yet.
      gpCommon_Free_Attributes(list, i);
      return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
    }
    if (n != 0) memcpy(b, a.content.ref.buffer, n);
    list[i].content.ref.buffer = b;
    list[i].content.ref.length = n;
  }
  h->attributes = list;
  return TEE_SUCCESS;
}

// Frees the memory of a handle but not its slot in g_table. gpHandler_Close_Handle must run first
// for a handle that was opened, because it needs the ID and the flags that are wiped here.
void gpCommon_Free_Handle(gpObjectHandle* h) {
  if (h == nullptr) return;
  gpObjectContext* ctx = h->context;
  if (ctx != nullptr) {
    // The keys are wiped before the context goes back to the heap.
    memset(ctx->cipher_key, 0, sizeof(ctx->cipher_key));
    memset(ctx->mac_key, 0, sizeof(ctx->mac_key));
    vesk_free(ctx);
  }
  gpCommon_Free_Attributes(h->attributes, h->attribute_count);
  memset(h, 0, sizeof(*h));
  vesk_free(h);
}

uint32_t gpCommon_Init_Handles(gpObjectHandle* h, const void* id, uint32_t len, uint32_t flags,
                               const gpObjectHandle* attributes) {
  set_id(h->context, id, len);
  h->context->first_write = 0;
  h->context->app_info_ready = 0;
  h->data_position = 0;
  // One below kSizeLimit: 0x80000000 - 1 = 0x7fffffff.
  h->max_object_size = 0x7fffffff;
  h->data_size = 0;
  h->flags = flags + kHandleFlags;
  h->reserved_a = h->reserved_b = 0;
  // An object without attributes keeps the zeros that new_handle left in the type, size and usage
  // fields.
  if (attributes == nullptr) return TEE_SUCCESS;
  if (attributes->flags == 0) GP_PANIC(TEE_ERROR_BAD_PARAMETERS);  // used all the same
  h->object_type = attributes->object_type;
  h->object_size = attributes->object_size;
  h->object_usage = attributes->object_usage;
  h->attribute_count = attributes->attribute_count;
  h->attribute_word = attributes->attribute_word;
  const uint32_t r = gpCommon_Copy_Attributes(h, attributes);
  // The count goes back to zero to match the null list, since the index entry stores the count.
  if (r != TEE_SUCCESS) h->attribute_count = 0;
  return r;
}

// A zero-filled handle with its context; null when either allocation fails.
gpObjectHandle* new_handle() {
  // The handle and its context are made together and freed together, so code that gets a handle
  // from here can use h->context without a check.
  auto* h = static_cast<gpObjectHandle*>(vesk_malloc(sizeof(gpObjectHandle)));
  if (h == nullptr) return nullptr;
  auto* ctx = static_cast<gpObjectContext*>(vesk_malloc(sizeof(gpObjectContext)));
  if (ctx == nullptr) {
    vesk_free(h);
    return nullptr;
  }
  h->context = ctx;
  return h;
}

// Grants or refuses a handle by the access and sharing flags, then counts it. Every check comes
// before the first change, so a refused handle leaves the slot as it was.
uint32_t handler_Open_Handle(gpObjectHandle* h) {
  if (g_in_use >= GP_MAX_HANDLES) return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  const uint32_t f = h->flags;
  if (gpHandleEntry* e = find_entry(h->context)) {
    // Access to the metadata is exclusive, so it conflicts with any handle already open. Reading
    // needs all open handles to share it: with two open and one sharing, 2 != 1 is a conflict. The
    // last two tests look the other way: if someone already reads or writes, the new handle must
    // share that.
    const bool conflict = has(f, TEE_DATA_FLAG_ACCESS_WRITE_META) || e->write_meta != 0 ||
                          (has(f, TEE_DATA_FLAG_ACCESS_READ) && e->open_count != e->share_read) ||
                          (has(f, TEE_DATA_FLAG_ACCESS_WRITE) && e->open_count != e->share_write) ||
                          (e->read != 0 && !has(f, TEE_DATA_FLAG_SHARE_READ)) ||
                          (e->write != 0 && !has(f, TEE_DATA_FLAG_SHARE_WRITE));
    if (conflict) return GP_FAIL(TEE_ERROR_ACCESS_CONFLICT), TEE_ERROR_ACCESS_CONFLICT;
    e->read += has(f, TEE_DATA_FLAG_ACCESS_READ);
    e->write += has(f, TEE_DATA_FLAG_ACCESS_WRITE);
    e->share_read += has(f, TEE_DATA_FLAG_SHARE_READ);
    e->share_write += has(f, TEE_DATA_FLAG_SHARE_WRITE);
    e->open_count += 1;
    return TEE_SUCCESS;
  }
  for (gpHandleEntry& e : g_table) {
    if (e.in_use) continue;
    memset(&e, 0, sizeof(e));
    e.in_use = 1;
    e.open_count = 1;
    memcpy(e.object_id, h->context->object_id, h->context->object_id_len);
    e.object_id_len = h->context->object_id_len;
    e.write_meta = has(f, TEE_DATA_FLAG_ACCESS_WRITE_META);
    e.read = has(f, TEE_DATA_FLAG_ACCESS_READ);
    e.write = has(f, TEE_DATA_FLAG_ACCESS_WRITE);
    e.share_read = has(f, TEE_DATA_FLAG_SHARE_READ);
    e.share_write = has(f, TEE_DATA_FLAG_SHARE_WRITE);
    ++g_in_use;
    return TEE_SUCCESS;
  }
  // Reached only if g_in_use reports a free slot and the table has none, that is when the two
  // disagree.
  return GP_FAIL(TEE_ERROR_BAD_STATE), TEE_ERROR_BAD_STATE;
}

// Takes back what handler_Open_Handle counted, so h->flags must be the same as when the handle was
// opened. A changed flag would leave a count too high or make it wrap below zero.
uint32_t gpHandler_Close_Handle(gpObjectHandle* h) {
  gpHandleEntry* e = find_entry(h->context);
  if (e == nullptr) return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  const uint32_t f = h->flags;
  e->write_meta -= has(f, TEE_DATA_FLAG_ACCESS_WRITE_META);
  e->read -= has(f, TEE_DATA_FLAG_ACCESS_READ);
  e->write -= has(f, TEE_DATA_FLAG_ACCESS_WRITE);
  e->share_read -= has(f, TEE_DATA_FLAG_SHARE_READ);
  e->share_write -= has(f, TEE_DATA_FLAG_SHARE_WRITE);
  // The last handle clears the slot, which frees it for another object.
  if (e->open_count-- == 1) {
    memset(e, 0, sizeof(*e));
    --g_in_use;
  }
  return TEE_SUCCESS;
}

// The index is asked first, so an ID that does not exist fails before a slot is taken. It also
// fills in the handle's sizes, type and usage and the context's file name and version.
uint32_t gpHandler_Open_Handle(gpObjectHandle* h) {
  uint32_t r = gpIndex_Get_Entry(h->context, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  h->data_position = 0;
  r = handler_Open_Handle(h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  return TEE_SUCCESS;
}

uint32_t gpHandler_Create_Handle(gpObjectHandle* h) {
  uint32_t r = gpIndex_Create_Entry(h->context, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  r = handler_Open_Handle(h);
  if (r != TEE_SUCCESS) {
    // Without a slot the handle could not be used or closed properly, so the new index entry is
    // taken back and the caller sees the create as refused.
    gpIndex_Delete_Entry(h->context, h);
    return GP_FAIL(r), r;
  }
  return TEE_SUCCESS;
}

uint32_t gpHandler_Update_Handle(gpObjectHandle* h) {
  const uint32_t r = gpIndex_Set_Entry(h->context, h);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// Removes the index entry and releases the slot, but touches neither the data file nor the
// handle's memory. The slot is released even when the index fails, and the index error is the one
// reported.
uint32_t gpHandler_Delete_Handle(gpObjectHandle* h) {
  const uint32_t r = gpIndex_Delete_Entry(h->context, h);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  const uint32_t c = gpHandler_Close_Handle(h);
  return r != TEE_SUCCESS ? r : c;
}

uint32_t gpHandler_Rename_Handle(gpObjectHandle* h, const void* new_id, uint32_t new_len) {
  if (new_id == nullptr || new_len == 0 || new_len > GP_OBJECT_ID_MAX)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  gpHandleEntry* e = find_entry(h->context);
  if (e == nullptr) return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  // The index comes first because it looks the object up by the old ID, still in the context. If
  // it fails, the slot and the context keep the old ID and still match each other.
  const uint32_t r = gpIndex_Rename_Entry(h->context, new_id, new_len, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  memset(e->object_id, 0, sizeof(e->object_id));
  memcpy(e->object_id, new_id, new_len);
  e->object_id_len = new_len;
  // Only this handle's context is updated. That is enough because TEE_RenamePersistentObject asks
  // for metadata access, which keeps other handles off the object.
  set_id(h->context, new_id, new_len);
  return TEE_SUCCESS;
}

bool valid_id(const void* id, uint32_t len) {
  return id != nullptr && len != 0 && len <= GP_OBJECT_ID_MAX;
}

// The object's data size, version and fields as its index entry has them:
// the index is the one record every handle of an object shares, so a write
// through another handle, or an update whose answer was lost, is seen here.
uint32_t refresh(gpObjectHandle* h) {
  // The position is not part of the entry, so the handle keeps its own place in the data.
  const uint32_t r = gpIndex_Get_Entry(h->context, h);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// refresh() at the start of an entry point: a corrupt index releases the
// handle, as every corrupt result of an entry point does.
uint32_t refresh_or_release(gpObjectHandle* h) {
  const uint32_t r = refresh(h);
  // The slot is released before the memory, because closing reads the handle. After this code the
  // caller has to return without using h.
  if (r == TEE_ERROR_CORRUPT_OBJECT) {
    gpHandler_Close_Handle(h);
    gpCommon_Free_Handle(h);
  }
  return r;
}

// The steps after a write or truncation changed the data file: the index
// entry takes the new size and version, which commits the update. A corrupt
// data file loses its index entry and the handle. Any other failure leaves
// the committed state in the store; the cached records are dropped so that
// the next call reads what the store holds.
uint32_t after_change(gpObjectHandle* h, uint32_t r) {
  if (r == TEE_ERROR_CORRUPT_OBJECT) {
    gpHandler_Delete_Handle(h);
    gpCommon_Free_Handle(h);
    return r;
  }
  // gpHandler_Update_Handle writes the entry from the handle, so it runs only after the data
  // change succeeded and left the new size and version there.
  if (r == TEE_SUCCESS) r = gpHandler_Update_Handle(h);
  if (r == TEE_SUCCESS) return r;
  gp_store_forget();
  if (r == TEE_ERROR_CORRUPT_OBJECT) {
    // The index failed, not the object: its files stay.
    gpHandler_Close_Handle(h);
    gpCommon_Free_Handle(h);
    return r;
  }
  // The handle may carry the size or version of the failed change; this puts the committed values
  // back. Its own result is ignored, and the caller gets the first error.
  refresh(h);  // else the next call reads the entry again
  return r;
}

}  // namespace

extern "C" {

uint32_t TEE_OpenPersistentObject(uint32_t storage_id, const void* object_id, uint32_t id_len,
                                  uint32_t flags, gpObjectHandle** object) {
  if (storage_id != TEE_STORAGE_PRIVATE)
    return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  if (id_len > GP_OBJECT_ID_MAX) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  if (!valid_id(object_id, id_len) || object == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  *object = nullptr;
  gpObjectHandle* h = new_handle();
  if (h == nullptr) return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  set_id(h->context, object_id, id_len);
  // The flags must be in place before gpHandler_Open_Handle, which decides on conflicts from them
  // and counts them.
  h->flags = flags + kHandleFlags;
  uint32_t r = gpCommon_Init_App_Info(h->context);
  if (r == TEE_SUCCESS) {
    // A corrupt index is the index's failure, not the object's: its data
    // file stays.
    r = gpHandler_Open_Handle(h);
    // The slot is taken by now, so a failure to open the data must give it back. Corrupt data also
    // costs the object its index entry; any other failure leaves the object listed for another
    // try.
    if (r == TEE_SUCCESS) {
      r = gpData_Open_Object(h->context, h);
      if (r == TEE_ERROR_CORRUPT_OBJECT)
        gpHandler_Delete_Handle(h);
      else if (r != TEE_SUCCESS)
        gpHandler_Close_Handle(h);
    }
  }
  if (r != TEE_SUCCESS) {
    gpCommon_Free_Handle(h);
    return GP_FAIL(r), r;
  }
  *object = h;
  return TEE_SUCCESS;
}

uint32_t TEE_CreatePersistentObject(uint32_t storage_id, const void* object_id, uint32_t id_len,
                                    uint32_t flags, const gpObjectHandle* attributes,
                                    const void* initial_data, uint32_t initial_len,
                                    gpObjectHandle** object) {
  if (storage_id != TEE_STORAGE_PRIVATE)
    return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  if (id_len > GP_OBJECT_ID_MAX) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  if (!valid_id(object_id, id_len) || object == nullptr || initial_len >= kSizeLimit)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  *object = nullptr;
  gpObjectHandle* h = new_handle();
  if (h == nullptr) return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  // An ID already in use is not noticed here. It comes up when the index refuses the entry below,
  // and the new data file is then deleted again.
  uint32_t r = gpCommon_Init_Handles(h, object_id, id_len, flags, attributes);
  if (r == TEE_SUCCESS) r = gpCommon_Init_App_Info(h->context);
  if (r != TEE_SUCCESS) {
    gpCommon_Free_Handle(h);
    return GP_FAIL(r), r;
  }
  // The data file gets its initial data before the index names the object:
  // the index entry is the one step that makes the object exist, with all
  // its data, so a lost power never leaves it empty.
  r = gpData_Create_Object(h->context, h);
  // The position is zero at this point, so the initial data goes to the start of the file.
  if (r == TEE_SUCCESS && initial_data != nullptr && initial_len != 0)
    r = gpData_Write_Data(h->context, initial_data, initial_len, h);
  if (r != TEE_SUCCESS) {
    gpData_Delete_Object(h->context, h);
    gpCommon_Free_Handle(h);
    return GP_FAIL(r), r;
  }
  // The new handle starts at byte 0, not behind the initial data.
  h->data_position = 0;
  r = gpHandler_Create_Handle(h);
  if (r != TEE_SUCCESS) {
    // A refused entry (the ID in use, a full index) leaves the store as it
    // was; after a failed index write the entry may yet have landed, and
    // the data file stays for it.
    if (r == TEE_ERROR_ACCESS_CONFLICT || r == TEE_ERROR_OUT_OF_MEMORY)
      gpData_Delete_Object(h->context, h);
    else
      gp_store_forget();
    // No slot is held here: gpHandler_Create_Handle fails either before it takes one or because it
    // got none. Freeing the memory is therefore enough.
    gpCommon_Free_Handle(h);
    return GP_FAIL(r), r;
  }
  *object = h;
  return TEE_SUCCESS;
}

// Both steps run even if the first fails, and an error from the data side is reported before one
// from the slot. The handle is freed unless one of them answers TEE_ERROR_ITEM_NOT_FOUND, so after
// other errors the pointer is gone as well.
uint32_t gpCommon_Close_Object(gpObjectHandle* object) {
  if (object == nullptr || object->context == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  const uint32_t t = gpHandler_Close_Handle(object);
  const uint32_t d = gpData_Close_Object(object->context, object);
  if (t != TEE_ERROR_ITEM_NOT_FOUND && d != TEE_ERROR_ITEM_NOT_FOUND) gpCommon_Free_Handle(object);
  const uint32_t r = d != TEE_SUCCESS ? d : t;
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// Copies what the handle holds, without reading the index. A size changed through another handle
// shows up here after this handle's next refresh.
uint32_t gpCommon_Get_Object_Info(const gpObjectHandle* object, gpObjectInfo* info) {
  if (object == nullptr || info == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  info->object_type = object->object_type;
  info->object_size = object->object_size;
  info->max_object_size = object->max_object_size;
  info->object_usage = object->object_usage;
  info->data_size = object->data_size;
  info->data_position = object->data_position;
  info->handle_flags = object->flags;
  return TEE_SUCCESS;
}

// Null counts as already closed and succeeds. Once the checks have passed, the handle is freed
// whatever the result, so the caller must not use it again even after an error.
uint32_t TEE_CloseAndDeletePersistentObject1(gpObjectHandle* object) {
  if (object == nullptr) return TEE_SUCCESS;
  GP_CHECK(object);
  if (object->context == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!has(object->flags, TEE_DATA_FLAG_ACCESS_WRITE_META))
    return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  // The index entry goes first and is the commit; the files go only once it
  // is gone, so a failed or lost delete leaves the object whole or gone.
  uint32_t r = gpIndex_Delete_Entry(object->context, object);
  // The slot is released whether or not the index entry went, because the handle is freed in both
  // cases.
  gpHandler_Close_Handle(object);
  if (r != TEE_SUCCESS) {
    GP_FAIL(r);
    gp_store_forget();
    gpCommon_Free_Handle(object);
    return r;
  }
  // The context still has the file name, as deleting the index entry does not change it. It must
  // be used before the handle is freed.
  r = gpData_Delete_Object(object->context, object);
  gpCommon_Free_Handle(object);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

void TEE_CloseAndDeletePersistentObject(gpObjectHandle* object) {
  TEE_CloseAndDeletePersistentObject1(object);
}

uint32_t TEE_ReadObjectData(gpObjectHandle* object, void* buffer, uint32_t size, uint32_t* count) {
  if (object == nullptr) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  GP_CHECK(object);
  if (object->context == nullptr || buffer == nullptr || count == nullptr || size == 0 ||
      size >= kSizeLimit)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!has(object->flags, TEE_DATA_FLAG_ACCESS_READ)) return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  *count = 0;
  // The refresh brings in the size and version that another handle may have committed since the
  // last call, so the read works with the current file.
  uint32_t r = refresh_or_release(object);
  if (r != TEE_SUCCESS) return r;
  r = gpData_Read_Data(object->context, buffer, size, count, object);
  if (r == TEE_ERROR_CORRUPT_OBJECT) {
    // The data itself is corrupt, so the object loses its index entry along with the handle. A
    // corrupt index, by contrast, was dealt with above and leaves the object's files alone.
    gpHandler_Delete_Handle(object);
    gpCommon_Free_Handle(object);
  }
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t TEE_WriteObjectData(gpObjectHandle* object, const void* buffer, uint32_t size) {
  if (object == nullptr) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  GP_CHECK(object);
  if (object->context == nullptr || buffer == nullptr || size == 0 || size >= kSizeLimit)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!has(object->flags, TEE_DATA_FLAG_ACCESS_WRITE)) return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  // The sum is made in 64 bits. Position 0xfffffff0 plus size 0x20 is 0x100000010, which is
  // refused; in 32 bits it would wrap to 0x10 and pass.
  if (static_cast<uint64_t>(object->data_position) + size > 0xffffffffull)
    return GP_FAIL(TEE_ERROR_OVERFLOW), TEE_ERROR_OVERFLOW;
  // The refresh matters even more before a change: the commit rewrites the whole index entry from
  // the handle, so old values would overwrite those of another handle.
  uint32_t r = refresh_or_release(object);
  if (r != TEE_SUCCESS) return r;
  r = after_change(object, gpData_Write_Data(object->context, buffer, size, object));
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t TEE_TruncateObjectData(gpObjectHandle* object, uint32_t size) {
  if (object == nullptr) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  GP_CHECK(object);
  // A size of 0 is allowed here, unlike in a read or write, and asks for empty data.
  if (object->context == nullptr || size >= kSizeLimit)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!has(object->flags, TEE_DATA_FLAG_ACCESS_WRITE)) return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  uint32_t r = refresh_or_release(object);
  if (r != TEE_SUCCESS) return r;
  r = after_change(object, gpData_Trunc_Data(object->context, size, object));
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t TEE_SeekObjectData(gpObjectHandle* object, int32_t offset, uint32_t whence) {
  if (object == nullptr) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  GP_CHECK(object);
  if (object->context == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if ((object->flags & kHandleFlags) != kHandleFlags) return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  // Only a seek from the end depends on the data size, so only that one reads the index. A failed
  // refresh leaves the handle open and its position unchanged.
  uint32_t r = whence == TEE_DATA_SEEK_END ? refresh(object) : TEE_SUCCESS;
  if (r != TEE_SUCCESS) return r;
  r = gpData_Seek_Data(object->context, offset, whence, object);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t TEE_RenamePersistentObject(gpObjectHandle* object, const void* new_id, uint32_t new_len) {
  if (new_len > GP_OBJECT_ID_MAX) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  // A null handle skips the hook and is turned away below with an error instead of a panic.
  if (object != nullptr) GP_CHECK(object);
  if (object == nullptr || object->context == nullptr || !valid_id(new_id, new_len))
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!has(object->flags, TEE_DATA_FLAG_ACCESS_WRITE_META))
    return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  const uint32_t r = gpHandler_Rename_Handle(object, new_id, new_len);
  // A conflict or a bad ID is refused before anything is written, so the cached records still
  // hold. After other failures the rename may or may not have reached the store, and the next call
  // has to read it again.
  if (r != TEE_SUCCESS && r != TEE_ERROR_ACCESS_CONFLICT && r != TEE_ERROR_BAD_PARAMETERS)
    gp_store_forget();
  if (r == TEE_ERROR_CORRUPT_OBJECT) {
    // The index failed, not the object: its files stay.
    gpHandler_Close_Handle(object);
    gpCommon_Free_Handle(object);
  }
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// The enumerator gets a context of its own with the app's name and identity, which is all the
// index code needs to find the entries. No object is opened and no slot is taken.
uint32_t TEE_AllocatePersistentObjectEnumerator(gpEnumerator** enumerator) {
  if (enumerator == nullptr) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  *enumerator = nullptr;
  auto* e = static_cast<gpEnumerator*>(vesk_malloc(sizeof(gpEnumerator)));
  auto* ctx = static_cast<gpObjectContext*>(vesk_malloc(sizeof(gpObjectContext)));
  if (e == nullptr || ctx == nullptr) {
    vesk_free(e);
    vesk_free(ctx);
    return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  }
  const uint32_t r = gpCommon_Init_App_Info(ctx);
  if (r != TEE_SUCCESS) {
    vesk_free(ctx);
    vesk_free(e);
    return GP_FAIL(r), r;
  }
  e->context = ctx;
  *enumerator = e;
  return TEE_SUCCESS;
}

void TEE_FreePersistentObjectEnumerator(gpEnumerator* enumerator) {
  if (enumerator == nullptr) {
    GP_FAIL(TEE_ERROR_BAD_PARAMETERS);
    return;
  }
  // The check is written out because GP_CHECK returns a code, which a function without a result
  // cannot do.
  if (vesk_check_hook(enumerator) != 0) {
    GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
    return;
  }
  if (enumerator->context != nullptr) {
    memset(enumerator->context, 0, sizeof(gpObjectContext));
    vesk_free(enumerator->context);
  }
  vesk_free(enumerator);
}

void TEE_ResetPersistentObjectEnumerator(gpEnumerator* enumerator) {
  if (enumerator == nullptr) {
    GP_FAIL(TEE_ERROR_BAD_PARAMETERS);
    return;
  }
  if (vesk_check_hook(enumerator) != 0) {
    GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
    return;
  }
  // After a reset TEE_GetNextPersistentObject reports TEE_ERROR_ITEM_NOT_FOUND until the
  // enumerator is started again.
  enumerator->started = 0;
  enumerator->next_index = 0;
  enumerator->object_count = 0;
}

uint32_t TEE_StartPersistentObjectEnumerator(gpEnumerator* enumerator, uint32_t storage_id) {
  if (storage_id != TEE_STORAGE_PRIVATE)
    return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  if (enumerator == nullptr) return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  GP_CHECK(enumerator);
  if (enumerator->context == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  uint32_t count = 0;
  const uint32_t r = gpIndex_Get_Index_Info(enumerator->context, &count);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  // An empty index is reported at the start, and the enumerator keeps the state it had.
  if (count == 0) return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  enumerator->object_count = count;
  // Starting again goes back to the first slot. The count is stored for information; the walk ends
  // when the index has no further entry, not when the count is reached.
  enumerator->next_index = 0;
  enumerator->started = 1;
  return TEE_SUCCESS;
}

uint32_t TEE_GetNextPersistentObject(gpEnumerator* enumerator, gpObjectInfo* info, void* object_id,
                                     uint32_t* id_len) {
  if (enumerator == nullptr || object_id == nullptr || id_len == nullptr)
    return GP_PANIC(TEE_ERROR_BAD_PARAMETERS);
  GP_CHECK(enumerator);
  if (enumerator->context == nullptr)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!enumerator->started) return GP_FAIL(TEE_ERROR_ITEM_NOT_FOUND), TEE_ERROR_ITEM_NOT_FOUND;
  // A handle on the stack serves only to receive the fields of the entry. It has no context and
  // must not be given to the other functions.
  gpObjectHandle entry = {};
  uint8_t id[GP_OBJECT_ID_MAX] = {};
  uint64_t len = 0;
  const uint32_t r =
      gpIndex_Get_Enum_Entry(enumerator->context, &enumerator->next_index, &entry, id, &len);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  if (len > GP_OBJECT_ID_MAX) len = GP_OBJECT_ID_MAX;
  // Up to GP_OBJECT_ID_MAX bytes are copied, and *id_len is only written, not read as a limit. The
  // caller's buffer must have room for an ID of full length.
  memcpy(object_id, id, len);
  *id_len = static_cast<uint32_t>(len);
  if (info != nullptr) {
    *info = {};
    info->object_type = entry.object_type;
    info->object_size = entry.object_size;
    info->max_object_size = entry.max_object_size;
    info->object_usage = entry.object_usage;
    info->data_size = entry.data_size;
    info->reserved_a = entry.reserved_a;
  }
  return TEE_SUCCESS;
}

// Replaces the whole contents and commits through after_change like a write. A null buffer is
// accepted when size is 0.
uint32_t gp_Replace_Object_Data(gpObjectHandle* object, const void* buffer, uint32_t size) {
  if (object == nullptr || object->context == nullptr || (buffer == nullptr && size != 0) ||
      size >= kSizeLimit)
    return GP_FAIL(TEE_ERROR_BAD_PARAMETERS), TEE_ERROR_BAD_PARAMETERS;
  if (!has(object->flags, TEE_DATA_FLAG_ACCESS_WRITE)) return GP_PANIC(TEE_ERROR_ACCESS_DENIED);
  uint32_t r = refresh_or_release(object);
  if (r != TEE_SUCCESS) return r;
  const uint32_t position = object->data_position;
  r = after_change(object, gpData_Replace_Data(object->context, buffer, size, object));
  // A failed replace puts the position back to where the caller had it. After a corrupt result the
  // handle has been freed, so it must not be written to.
  if (r != TEE_SUCCESS && r != TEE_ERROR_CORRUPT_OBJECT) object->data_position = position;
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// Empties the slots without freeing any handle. A handle still open then has no slot, and closing
// it reports TEE_ERROR_ITEM_NOT_FOUND.
void gp_handles_reset(void) {
  memset(g_table, 0, sizeof(g_table));
  g_in_use = 0;
}

}  // extern "C"
