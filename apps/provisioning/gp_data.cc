// Paths, keys, crypto, listener requests and the data files of the app's
// persistent objects (gp_store.h).
#include <string.h>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/vesk_lib.h"

namespace {

// The log call gives no value, so call sites pair it with the comma operator: "return GP_FAIL(r),
// r;" logs first and then returns the code. It is a macro so that __func__ and __LINE__ name the
// place of the failure.
#define GP_FAIL(r) gp_log_failure(__func__, __LINE__, (r))

const char kDefaultRoot[] = "/persist/data/";
// These four texts feed the key derivation in gp_generate_keys. Changing a single character gives
// other keys, and objects already encrypted under the old cipher key no longer decrypt.
const char kCipherLabel[] = "GP Persistent Object Cipher Label";
const char kCipherContext[] = "GP Persistent Object Cipher Context";
const char kMacLabel[] = "GP Persistent Object Hmac Label";
const char kMacContext[] = "GP Persistent Object Hmac Context";
// Exactly 64 characters, so a random byte modulo 64 picks each of them equally often (256 / 64 =
// 4). There is no '/' among them, which keeps a generated name within one path component.
const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

char g_root[GP_PATH_MAX];
// Set on the first load_root call whatever its outcome, so the root stays fixed until
// gp_data_reset.
bool g_root_set;
uint8_t g_cipher_key[32], g_mac_key[32];
// True only when both keys were derived; a failure leaves it false and the next call tries again.
bool g_keys;
// The meta record of one object and the data file it belongs to (file names
// are unique, object IDs change with a rename).
uint8_t g_meta[GP_META_SIZE];
// An empty string means that g_meta holds no usable record. Code that changes g_meta ahead of a
// write clears the owner when the write fails, so a half-changed record is not taken for the
// stored one.
char g_meta_owner[43];

// Copies the bytes instead of casting the pointer, because fields in requests and records need not
// be aligned. The value is in the machine's own byte order.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Fills g_root once, from the configuration property or, if that can't be used, from the default.
// A failed lookup is not repeated: the default then holds until gp_data_reset.
void load_root() {
  if (g_root_set) return;
  g_root_set = true;
  static const char kName[] = "vortal_gppo_root_path";
  uint8_t record[40] = {};
  uint32_t total = 0;
  const int32_t r = vesk_get_config_prop(kName, sizeof(kName), record, sizeof(record), &total);
  const uint32_t value_len = get32(record + 4);
  // The record is an 8-byte header followed by the value, so the two lengths must agree: a total
  // of 20 needs a value length of 12. Any mismatch, or a record larger than the local buffer,
  // selects the default root.
  if (r != 0 || total < 9 || total > 41 || value_len + 8 != total || total > sizeof(record)) {
    memcpy(g_root, kDefaultRoot, sizeof(kDefaultRoot));
    return;
  }
  // The first value byte belongs to the blob's own format and the last is
  // the terminator.
  uint32_t n = value_len >= 2 ? value_len - 2 : 0;
  // With a total of 20 the value is 12 bytes and n is 10: bytes 9 to 18 are copied. The cap leaves
  // one zero byte of g_root as the terminator.
  if (n > GP_PATH_MAX - 1) n = GP_PATH_MAX - 1;
  memset(g_root, 0, sizeof(g_root));
  memcpy(g_root, record + 9, n);
}

// The cache counts as valid only if both the name and the version match. A context that has moved
// to another version therefore reads its record again instead of using an outdated segment table.
bool owns_meta(const gpObjectContext* ctx) {
  return g_meta_owner[0] != '\0' && memcmp(g_meta_owner, ctx->file_name, 43) == 0 &&
         get32(g_meta + GP_META_VERSION) == ctx->version;
}
void forget_meta() { memset(g_meta_owner, 0, sizeof(g_meta_owner)); }
void take_meta(const gpObjectContext* ctx) {
  memcpy(g_meta_owner, ctx->file_name, 43);
  g_meta_owner[42] = '\0';
}

// Entry layout: file offset at 0, length at 4, the 16-byte IV at 8 and the 32-byte digest of the
// encrypted segment at 24. The index is not checked here, so callers keep it below
// GP_SEGMENT_ENTRIES.
uint8_t* entry(uint32_t i) { return g_meta + GP_META_TABLE + GP_SEGMENT_ENTRY * i; }
uint32_t entry_offset(uint32_t i) { return get32(entry(i)); }
uint32_t entry_length(uint32_t i) { return get32(entry(i) + 4); }
uint32_t in_use() { return get32(g_meta + GP_META_IN_USE); }
uint32_t attr_len() { return get32(g_meta + GP_META_ATTR_LEN); }
// Entry 0 describes the attribute segment when the object has attributes; data segments then start
// at entry 1. Without attributes the data starts at entry 0.
uint32_t first_data_entry(const gpObjectHandle* h) { return h->attribute_count != 0 ? 1 : 0; }

// A first-used entry follows the one before it.
void follow(uint32_t i) {
  // Entry i - 1 must already be set up. If it has offset 9000 and length 4096, entry i gets offset
  // 13096 and length 4096, so the data segments of an object share one length.
  put32(entry(i), entry_offset(i - 1) + entry_length(i - 1));
  put32(entry(i) + 4, entry_length(i - 1));
}

// The distinction matters to read_recovered: a file that is not found leads on to the backup,
// while any other listener status, or -1 for a failed exchange, ends the read at once.
uint32_t map_status(int32_t status) {
  if (status == 0) return TEE_SUCCESS;
  if (status == 2) return TEE_ERROR_ITEM_NOT_FOUND;
  return TEE_ERROR_STORAGE_NOT_AVAILABLE;
}

bool path_ok(const char* path) { return path != nullptr && strnlen(path, 130) <= GP_PATH_MAX; }

// The field is a fixed 256 bytes in the request. Copying at most 255 into a cleared field
// guarantees the terminator and sends no leftover memory after the path.
void put_path(uint8_t* field, const char* path) {
  memset(field, 0, 256);
  const size_t n = strnlen(path, 255);
  memcpy(field, path, n);
}

// Listener transfers of N bytes at file offset F in requests of at most
// 512000 bytes; the listener status (or -1 for a failed exchange) and the
// bytes done.
int32_t file_read(const char* path, uint8_t* buffer, uint32_t length, uint32_t offset,
                  uint32_t* done) {
  *done = 0;
  // The response buffer is sized for the largest single request, not the whole transfer. A read of
  // 1200000 bytes goes out as 512000, 512000 and 176000 when each answer is full.
  const uint32_t most = length < GP_FILE_CHUNK ? length : GP_FILE_CHUNK;
  auto* request = static_cast<uint8_t*>(vesk_malloc(268));
  auto* response = static_cast<uint8_t*>(vesk_malloc(most + 12));
  int32_t status = 0;
  if (request == nullptr || response == nullptr) status = -1;
  while (status == 0 && *done < length) {
    const uint64_t at = static_cast<uint64_t>(offset) + *done;
    // The request holds a 32-bit offset. Stopping here returns status 0 with a short byte count
    // instead of wrapping round to the start of the file.
    if (at > 0xffffffffu) break;
    const uint32_t n = length - *done < GP_FILE_CHUNK ? length - *done : GP_FILE_CHUNK;
    put32(request, 0);
    put_path(request + 4, path);
    put32(request + 260, static_cast<uint32_t>(at));
    put32(request + 264, n);
    if (vesk_listener_request(GP_FILE_LISTENER, request, 268, response, n + 12) != 0) {
      status = -1;
      break;
    }
    status = static_cast<int32_t>(get32(response + 4));
    if (status != 0) break;
    const uint32_t count = get32(response + 8);
    // A count of 0 ends the transfer, as at the end of the file, and status stays 0; callers have
    // to compare the bytes done with the length they wanted. A count above n is refused because
    // the copy below would run past the response data and the caller's buffer.
    if (count == 0 || count > n) break;
    memcpy(buffer + *done, response + 12, count);
    *done += count;
  }
  vesk_free(request);
  if (response != nullptr) vesk_memset(response, 0, most + 12);
  vesk_free(response);
  return status;
}

int32_t file_write(const char* path, const uint8_t* buffer, uint32_t length, uint32_t offset,
                   uint8_t first_write, uint32_t* done) {
  *done = 0;
  const uint32_t most = length < GP_FILE_CHUNK ? length : GP_FILE_CHUNK;
  auto* request = static_cast<uint8_t*>(vesk_malloc(272 + most));
  int32_t status = request == nullptr ? -1 : 0;
  uint8_t response[12];
  while (status == 0 && *done < length) {
    const uint64_t at = static_cast<uint64_t>(offset) + *done;
    if (at > 0xffffffffu) break;
    const uint32_t n = length - *done < GP_FILE_CHUNK ? length - *done : GP_FILE_CHUNK;
    put32(request, 1);
    put_path(request + 4, path);
    put32(request + 260, static_cast<uint32_t>(at));
    put32(request + 264, n);
    // Just the first request of a transfer carries the flag. Later chunks continue the same file
    // and must not start a new update.
    put32(request + 268, *done == 0 ? first_write : 0);
    memcpy(request + 272, buffer + *done, n);
    // Cleared for each request, so that an answer the listener did not fill in reads as a count of
    // 0 and ends as a short write, not as the previous chunk's success.
    memset(response, 0, sizeof(response));
    if (vesk_listener_request(GP_FILE_LISTENER, request, 272 + n, response, 12) != 0) {
      status = -1;
      break;
    }
    status = static_cast<int32_t>(get32(response + 4));
    if (status != 0) break;
    const uint32_t count = get32(response + 8);
    if (count == 0 || count > n) break;
    *done += count;
  }
  if (request != nullptr) vesk_memset(request, 0, 272 + most);
  vesk_free(request);
  return status;
}

// Works in place: input and output are the same buffer, which suits counter mode because the
// length does not change. The out_len comparison turns a partial result into an error. Without a
// context the global key is used, so gp_generate_keys must have succeeded before.
uint32_t run_cipher(gpObjectContext* ctx, uint8_t* buffer, uint32_t length, const uint8_t* iv,
                    bool encrypt) {
  vesk_ctx* c = nullptr;
  if (vesk_cipher_init(1, &c) != 0) return TEE_ERROR_GENERIC;
  const uint8_t* key = ctx != nullptr ? ctx->cipher_key : g_cipher_key;
  const uint32_t mode = 2;  // counter mode
  uint32_t out_len = length;
  const bool ok = vesk_cipher_set_param(c, VESK_CIPHER_PARAM_IV, iv, 16) == 0 &&
                  vesk_cipher_set_param(c, VESK_CIPHER_PARAM_KEY, key, 32) == 0 &&
                  vesk_cipher_set_param(c, VESK_CIPHER_PARAM_MODE, &mode, 4) == 0 &&
                  (encrypt ? vesk_cipher_encrypt(c, buffer, length, buffer, &out_len)
                           : vesk_cipher_decrypt(c, buffer, length, buffer, &out_len)) == 0 &&
                  out_len == length;
  vesk_cipher_free_ctx(c);
  return ok ? TEE_SUCCESS : TEE_ERROR_GENERIC;
}

// Scratch path shared by read_meta and gpData_Open_Object. Each call to read_meta that misses the
// cache overwrites it, so it has to be rebuilt before every use.
char g_path[GP_PATH_MAX + 8];

// The caller's buffer must hold GP_PATH_MAX + 8 bytes. Clearing it first supplies the terminator,
// since only the four characters of the suffix are copied.
void backup_path(const char* path, char* bak) {
  memset(bak, 0, GP_PATH_MAX + 8);
  const size_t n = strnlen(path, GP_PATH_MAX);
  memcpy(bak, path, n);
  memcpy(bak + n, ".bak", 4);
}

// The recovery pattern: the main file, else its backup. A main file that
// fails its check is read a second time first, so that one short or empty
// answer of the listener is not taken for a damaged file. Nothing is
// removed: a file that fails stays for a later, better answer. A good backup
// replaces the main file when `replaces` (if given) agrees.
uint32_t read_recovered(gpObjectContext* ctx, const char* path,
                        uint32_t (*check)(gpObjectContext*, const char*, void*), void* arg,
                        bool (*replaces)(gpObjectContext*, const char*)) {
  uint32_t first = check(ctx, path, arg);
  if (first == TEE_ERROR_CORRUPT_OBJECT) first = check(ctx, path, arg);
  if (first != TEE_ERROR_CORRUPT_OBJECT && first != TEE_ERROR_ITEM_NOT_FOUND) return first;
  char bak[GP_PATH_MAX + 8];
  backup_path(path, bak);
  // The check fills the caller's buffers, so a backup that passes has already delivered its data.
  // If it fails too, the error of the main file is returned, not that of the backup.
  if (check(ctx, bak, arg) != TEE_SUCCESS) return GP_FAIL(first), first;
  if (replaces != nullptr && !replaces(ctx, bak)) return TEE_SUCCESS;
  // A failed rename fails the whole read, even though the backup was good, and again reports the
  // main file's error.
  if (gpFileIO_Rename_File(ctx, bak, path) != TEE_SUCCESS) return GP_FAIL(first), first;
  return TEE_SUCCESS;
}

// A backup that gave a good segment replaces the main file only when it
// holds the same meta record: an older backup would take the object back.
bool same_meta(gpObjectContext* ctx, const char* bak) {
  // Reads into its own buffer, because g_meta is the record to compare with. Running out of memory
  // or a failed or short read counts as "not the same": the backup then stays where it is, and
  // read_recovered still returns its data.
  auto* meta = static_cast<uint8_t*>(vesk_malloc(GP_META_SIZE));
  if (meta == nullptr) return false;
  uint32_t got = 0;
  const bool same = gpFileIO_Read_File(ctx, bak, meta, GP_META_SIZE, 0, &got) == TEE_SUCCESS &&
                    got == GP_META_SIZE && memcmp(meta, g_meta, GP_META_SIZE) == 0;
  vesk_free(meta);
  return same;
}

uint32_t data_path(gpObjectContext* ctx, char* path) {
  return gpCommon_Get_File_Path(ctx, ctx->file_name, path, GP_PATH_MAX);
}

// ----- Meta record.

uint32_t check_meta(gpObjectContext* ctx, const char* path, void* arg) {
  // Reads straight into g_meta, so the cache must have been forgotten before. The first 32 bytes
  // are the digest of the rest.
  const auto* h = static_cast<const gpObjectHandle*>(arg);
  uint32_t got = 0;
  uint32_t r = gpFileIO_Read_File(ctx, path, g_meta, GP_META_SIZE, 0, &got);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  r = TEE_ERROR_CORRUPT_OBJECT;
  // The digest is tested before the fields are used. The version test turns an uncommitted or
  // outdated file into a corrupt one, which sends read_recovered to the backup. The in_use limit
  // keeps later table indexes within the record. A short read also counts as corrupt and gets the
  // second attempt.
  if (got == GP_META_SIZE &&
      gpCrypto_Integrity_Verify(ctx, g_meta + 32, GP_META_SIZE - 32, nullptr, 0, g_meta, 32) ==
          TEE_SUCCESS &&
      get32(g_meta + GP_META_ATTR_COUNT) == h->attribute_count &&
      memcmp(g_meta + GP_META_NAME, ctx->file_name, 43) == 0 &&
      get32(g_meta + GP_META_VERSION) == ctx->version && in_use() <= GP_SEGMENT_ENTRIES) {
    return TEE_SUCCESS;
  }
  GP_FAIL(r);
  return r;
}

// Every data operation that needs the segment table comes through here first. The owner is cleared
// before the read and set only after success, so a failure can't leave the previous object's name
// on a foreign record. Of the handle, just the attribute count is used, for the check.
uint32_t read_meta(gpObjectContext* ctx, gpObjectHandle* h) {
  if (owns_meta(ctx)) return TEE_SUCCESS;
  memset(g_meta, 0, sizeof(g_meta));
  forget_meta();
  uint32_t r = data_path(ctx, g_path);
  if (r == TEE_SUCCESS) r = gp_read_checked(ctx, g_path, check_meta, h);
  if (r != TEE_SUCCESS) {
    memset(g_meta, 0, sizeof(g_meta));
    return GP_FAIL(r), r;
  }
  take_meta(ctx);
  return TEE_SUCCESS;
}

// A failed or short write leaves the file as the listener has it: the
// index still names the committed version, whose copy is the main file or
// its backup, so the object reads as before. The cached meta record is
// forgotten and read back from the store next time.
uint32_t write_checked(gpObjectContext* ctx, const uint8_t* data, uint32_t length,
                       uint32_t offset) {
  char path[GP_PATH_MAX + 8];
  uint32_t r = data_path(ctx, path);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  uint32_t done = 0;
  r = gpFileIO_Write_File(ctx, path, data, length, offset, &done);
  // Whatever the result, the flag is spent by one write. The segments that follow the meta record
  // in the same update then go out without it.
  ctx->first_write = 0;
  if (r == TEE_SUCCESS && done == length) return TEE_SUCCESS;
  // A short write arrives with a success code, so it needs an error of its own.
  if (r == TEE_SUCCESS) r = TEE_ERROR_GENERIC;
  forget_meta();
  GP_FAIL(r);
  return r;
}

// The digest covers everything after itself. All changes to the table, the counts and the version
// must be in g_meta before this call, including the IV and digest of each segment.
uint32_t write_meta(gpObjectContext* ctx) {
  const uint32_t r =
      gpCrypto_Integrity_Protect(ctx, g_meta + 32, GP_META_SIZE - 32, nullptr, g_meta);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  return write_checked(ctx, g_meta, GP_META_SIZE, 0);
}

// ----- Segments.

struct segment_arg {
  uint32_t i;
  uint32_t size;
  uint8_t* buffer;
};

// Needs a valid g_meta, which supplies the segment's offset, IV and digest. The digest is over the
// encrypted bytes, so it is verified before decryption; counter mode alone would turn altered
// bytes into wrong data without an error.
uint32_t check_segment(gpObjectContext* ctx, const char* path, void* arg) {
  auto* s = static_cast<segment_arg*>(arg);
  uint32_t got = 0;
  uint32_t r = gpFileIO_Read_File(ctx, path, s->buffer, s->size, entry_offset(s->i), &got);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  if (got != s->size || gpCrypto_Integrity_Verify(ctx, s->buffer, s->size, entry(s->i) + 24, 32,
                                                  nullptr, 0) != TEE_SUCCESS) {
    return GP_FAIL(TEE_ERROR_CORRUPT_OBJECT), TEE_ERROR_CORRUPT_OBJECT;
  }
  return gpCrypto_Decrypt(ctx, s->buffer, s->size, entry(s->i) + 8, 16);
}

// Segment i into buffer (size bytes), decrypted; a segment not written yet
// leaves the buffer as it is.
uint32_t read_segment(gpObjectContext* ctx, uint32_t i, uint32_t size, uint8_t* buffer) {
  // Callers clear the buffer beforehand, so a segment that was never written reads as zeros.
  if (i >= in_use()) return TEE_SUCCESS;
  char path[GP_PATH_MAX + 8];
  uint32_t r = data_path(ctx, path);
  segment_arg s = {i, size, buffer};
  if (r == TEE_SUCCESS) r = read_recovered(ctx, path, check_segment, &s, same_meta);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// Wipes before freeing, since these buffers hold decrypted attributes or data at some point.
// Accepting null lets error paths call it for an allocation that failed.
void release(uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr) return;
  vesk_memset(buffer, 0, size);
  vesk_free(buffer);
}

// Sets entry g up when the object has no data segment yet.
void first_segment(const gpObjectHandle* h, uint32_t size) {
  const uint32_t g = first_data_entry(h);
  // The length set here is kept for the life of the object's table, because every position is
  // turned into a segment number by dividing by it. The change is in memory only until write_meta
  // stores it.
  if (entry_length(g) != 0) return;
  // Data follows the meta record directly, or the attribute segment when there is one.
  put32(entry(g), g != 0 ? GP_META_SIZE + attr_len() : GP_META_SIZE);
  put32(entry(g) + 4, size);
}

// One update of an object's data: the bytes [p, p + n) from src, the data
// zero-filled from its size up to p when p lies past it, then the data size
// `size`. Every segment the update touches is prepared in memory first; the
// new meta record then goes out as the update's first write, so that the
// listener keeps the committed file as the backup, and the segments follow.
// Until the index names the new version (the caller's next step) the
// committed copy stays readable: a main file with the new meta record fails
// the version check and its backup is taken. The handle and the context
// change only when every write landed.
uint32_t update_data(gpObjectContext* ctx, gpObjectHandle* h, uint32_t p, const uint8_t* src,
                     uint32_t n, uint32_t size) {
  // The callers run first_segment beforehand, so s is not zero in the divisions below.
  const uint32_t g = first_data_entry(h), s = entry_length(g), d = h->data_size;
  // The touched range starts at the old end when p lies past it, so the gap is included. Callers
  // make sure that p + n does not overflow.
  const uint32_t lo = d < p ? d : p, hi = p + n;
  const uint32_t first = lo / s + g;
  // Example with g = 1, s = 4096, d = 5000, p = 10000, n = 100: lo is 5000 and hi 10100, so first
  // is 2 and count is 2, entries 2 and 3. A shrinking truncation has lo equal to hi; count is 0
  // and just the meta record is written.
  const uint32_t count = hi > lo ? (hi - 1) / s + g - first + 1 : 0;
  uint8_t* buffer = nullptr;
  uint32_t r = TEE_SUCCESS;
  if (count != 0) {
    if (static_cast<uint64_t>(count) * s <= 0xffffffffu)
      buffer = static_cast<uint8_t*>(vesk_malloc(count * s));
    if (buffer == nullptr) {
      // The caller may already have set up the first entry in g_meta. Forgetting the record drops
      // that change, as nothing was stored.
      forget_meta();
      return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
    }
  }
  // The new number is kept aside during the loop. read_segment compares with the stored in_use, so
  // segments first made by this update are taken as unwritten and not looked for in the file.
  uint32_t used = in_use();
  for (uint32_t k = 0; r == TEE_SUCCESS && k < count; ++k) {
    const uint32_t i = first + k;
    uint8_t* seg = buffer + static_cast<size_t>(k) * s;
    // An entry that kept its length after a truncation is reused at its old offset; only one that
    // was never set up is placed here.
    if (i > g && entry_length(i) == 0) follow(i);
    memset(seg, 0, s);
    // A segment is encrypted and digested as a whole, so the bytes the update does not touch have
    // to be read back first.
    r = read_segment(ctx, i, s, seg);
    if (r != TEE_SUCCESS) break;
    const uint32_t start = (i - g) * s, end = start + s;
    // Zeros over [d, p), the data over [p, p + n).
    if (d < p) {
      // In the example above, entry 2 covers 4096 to 8192 and is cleared from 5000 on. Entry 3
      // starts at 8192 and is cleared up to 10000. This also removes old bytes that an earlier
      // truncation left behind the data's end.
      const uint32_t z0 = d > start ? d : start, z1 = p < end ? p : end;
      if (z1 > z0) memset(seg + (z0 - start), 0, z1 - z0);
    }
    const uint32_t c0 = p > start ? p : start, c1 = p + n < end ? p + n : end;
    // In entry 3 of the example c0 is 10000 and c1 is 10100, so 100 bytes go to offset 1808 of the
    // segment. In entry 2 c0 is past c1 and nothing is copied. A truncation passes no source.
    if (src != nullptr && c1 > c0) memcpy(seg + (c0 - start), src + (c0 - p), c1 - c0);
    // Encryption puts a new IV into the entry, and the digest is then taken over the encrypted
    // bytes. check_segment undoes the two steps in the opposite order.
    r = gpCrypto_Encrypt(ctx, seg, s, entry(i) + 8, 16);
    if (r == TEE_SUCCESS) r = gpCrypto_Integrity_Protect(ctx, seg, s, entry(i) + 24, nullptr);
    if (used < i + 1) used = i + 1;
  }
  if (r == TEE_SUCCESS) {
    // Since size is below the old size, the segment holding byte number size was already in use.
    // With g = 1, s = 4096 and size = 5000 the result is 3: the attributes and two data segments.
    // Later entries keep their offsets but no longer count as written.
    if (size < d) used = size / s + g + 1;
    put32(g_meta + GP_META_IN_USE, used);
    // Just the record gets the new version here. The context keeps the old one until all writes
    // have succeeded, so a failed update still looks for the committed version.
    put32(g_meta + GP_META_VERSION, ctx->version + 1);
    ctx->first_write = 1;
    r = write_meta(ctx);
    // write_checked clears the flag as well, but write_meta can fail at the digest before reaching
    // it. The flag must not leak into an unrelated write.
    ctx->first_write = 0;
  }
  for (uint32_t k = 0; r == TEE_SUCCESS && k < count; ++k) {
    r = write_checked(ctx, buffer + static_cast<size_t>(k) * s, s, entry_offset(first + k));
  }
  release(buffer, count * s);
  if (r != TEE_SUCCESS) {
    // g_meta now describes a version that was not completed, so the next operation has to read the
    // record from the store again.
    forget_meta();
    return GP_FAIL(r), r;
  }
  // After this the context's version equals the one in g_meta, and take_meta makes the record
  // valid for the next call without another read.
  ctx->version += 1;
  h->data_size = size;
  take_meta(ctx);
  return TEE_SUCCESS;
}

}  // namespace

extern "C" {

void gp_log_failure(const char* where, int line, uint32_t result) {
  vesk_log(8, "\"%s:%d retvalue=[0x%x]\"", where, line, result);
}

// Derives both global keys once, then copies them into a context the first time it is seen. Crypto
// calls run this themselves, so callers need no separate setup. A null context is allowed and
// prepares just the global keys.
uint32_t gp_generate_keys(gpObjectContext* ctx) {
  if (!g_keys) {
    const bool ok = vesk_kdf(nullptr, 32, kCipherLabel, sizeof(kCipherLabel) - 1, kCipherContext,
                             sizeof(kCipherContext) - 1, g_cipher_key, 32) == 0 &&
                    vesk_kdf(nullptr, 32, kMacLabel, sizeof(kMacLabel) - 1, kMacContext,
                             sizeof(kMacContext) - 1, g_mac_key, 32) == 0;
    if (!ok) {
      // If either derivation fails both keys are wiped, so no mixed pair of a derived and an empty
      // key remains.
      vesk_memset(g_cipher_key, 0, 32);
      vesk_memset(g_mac_key, 0, 32);
      return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
    }
    g_keys = true;
  }
  if (ctx != nullptr && ctx->keys_ready == 0) {
    memcpy(ctx->cipher_key, g_cipher_key, 32);
    memcpy(ctx->mac_key, g_mac_key, 32);
    ctx->keys_ready = 1;
  }
  return TEE_SUCCESS;
}

// Passes no `replaces` test, so any backup that passes the check is renamed over the main file.
// For the meta record this is enough, because check_meta already demands the context's own
// version.
uint32_t gp_read_checked(gpObjectContext* ctx, const char* path,
                         uint32_t (*check)(gpObjectContext*, const char*, void*), void* arg) {
  return read_recovered(ctx, path, check, arg, nullptr);
}

uint32_t gpCommon_Get_File_Path(gpObjectContext* ctx, const char* file_name, char* path,
                                uint32_t size) {
  if (ctx == nullptr || file_name == nullptr || path == nullptr || size == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  load_root();
  // The path is the root, the application name, a slash and the file name. With the default root,
  // a 36-character application name and a generated name that makes 14 + 36 + 1 + 42 = 93
  // characters. The smaller of the two limits applies to each append.
  const uint32_t bound = size < GP_PATH_MAX ? size : GP_PATH_MAX;
  char app[37];
  // The name may fill all 36 bytes without a terminator, so it is copied into a buffer with room
  // for one.
  memcpy(app, ctx->app_name, 36);
  app[36] = '\0';
  path[0] = '\0';
  vesk_strlcat(path, g_root, bound);
  vesk_strlcat(path, app, bound);
  vesk_strlcat(path, "/", bound);
  vesk_strlcat(path, file_name, bound);
  return TEE_SUCCESS;
}

uint32_t gpCrypto_Encrypt(gpObjectContext* ctx, uint8_t* buffer, uint32_t length, uint8_t* iv,
                          uint32_t iv_len) {
  uint32_t r = gp_generate_keys(ctx);
  if (r != TEE_SUCCESS) return r;
  if (iv == nullptr || iv_len != 16 || buffer == nullptr || length == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  // The IV is an output, drawn anew for each call: counter mode must not use the same key and IV
  // for two different contents. The random source returns the number of bytes it gave, and fewer
  // than 16 is a failure. The caller has to store the IV with the data.
  if (vesk_get_random(iv, 16) < 16) return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  r = run_cipher(ctx, buffer, length, iv, true);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t gpCrypto_Decrypt(gpObjectContext* ctx, uint8_t* buffer, uint32_t length, const uint8_t* iv,
                          uint32_t iv_len) {
  uint32_t r = gp_generate_keys(ctx);
  if (r != TEE_SUCCESS) return r;
  if (iv == nullptr || iv_len != 16 || buffer == nullptr || length == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  r = run_cipher(ctx, buffer, length, iv, false);
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// Computes the plain hash, the keyed MAC or both, depending on which output is given. The data is
// not changed. Asking for neither is an error, and gpCrypto_Integrity_Verify relies on that.
uint32_t gpCrypto_Integrity_Protect(gpObjectContext* ctx, const uint8_t* data, uint32_t length,
                                    uint8_t* digest, uint8_t* mac) {
  const uint32_t r = gp_generate_keys(ctx);
  if (r != TEE_SUCCESS) return r;
  if (data == nullptr || (digest == nullptr && mac == nullptr)) return TEE_ERROR_BAD_PARAMETERS;
  if (digest != nullptr && vesk_hash(3, data, length, digest, 32) != 0) {
    return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  }
  const uint8_t* key = ctx != nullptr ? ctx->mac_key : g_mac_key;
  if (mac != nullptr && vesk_hmac(2, key, 32, data, length, mac, 32) != 0) {
    return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  }
  return TEE_SUCCESS;
}

uint32_t gpCrypto_Integrity_Verify(gpObjectContext* ctx, const uint8_t* data, uint32_t length,
                                   const uint8_t* digest, uint32_t digest_len, const uint8_t* mac,
                                   uint32_t mac_len) {
  if ((digest != nullptr && digest_len != 32) || (mac != nullptr && mac_len != 32)) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  uint8_t d[32], m[32];
  // Recomputes just the values the caller supplied. With neither a digest nor a MAC this call
  // returns an error, so a check with nothing to compare can't succeed.
  const uint32_t r = gpCrypto_Integrity_Protect(ctx, data, length, digest != nullptr ? d : nullptr,
                                                mac != nullptr ? m : nullptr);
  if (r != TEE_SUCCESS) return r;
  int32_t diff = 0;
  // Both comparisons always run to their end and their results are joined, so the time taken does
  // not tell which byte or which value differed.
  if (digest != nullptr) diff |= vesk_memcmp_consttime(d, digest, 32);
  if (mac != nullptr) diff |= vesk_memcmp_consttime(m, mac, 32);
  return diff == 0 ? TEE_SUCCESS : TEE_ERROR_MAC_INVALID;
}

// Success means that the listener reported no error, not that all bytes came. A file shorter than
// asked gives success with a smaller count, which callers must compare with the length.
uint32_t gpFileIO_Read_File(gpObjectContext* ctx, const char* path, uint8_t* buffer,
                            uint32_t length, uint32_t offset, uint32_t* count) {
  (void)ctx;
  if (!path_ok(path) || buffer == nullptr || count == nullptr || length == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  const uint32_t r = map_status(file_read(path, buffer, length, offset, count));
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// The context is required here, unlike for reading, because its first_write flag goes into the
// request. A short write also returns success, with the smaller number in count.
uint32_t gpFileIO_Write_File(gpObjectContext* ctx, const char* path, const uint8_t* buffer,
                             uint32_t length, uint32_t offset, uint32_t* count) {
  if (ctx == nullptr || !path_ok(path) || buffer == nullptr || count == nullptr || length == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  const uint32_t r = map_status(file_write(path, buffer, length, offset, ctx->first_write, count));
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

uint32_t gpFileIO_Remove_File(gpObjectContext* ctx, const char* path) {
  (void)ctx;
  if (!path_ok(path)) return TEE_ERROR_BAD_PARAMETERS;
  uint8_t request[260];
  put32(request, 2);
  put_path(request + 4, path);
  uint8_t response[8] = {};
  if (vesk_listener_request(GP_FILE_LISTENER, request, sizeof(request), response, 8) != 0) {
    return GP_FAIL(TEE_ERROR_STORAGE_NOT_AVAILABLE), TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
  // The listener's status is returned without a log entry.
  return map_status(static_cast<int32_t>(get32(response + 4)));
}

uint32_t gpFileIO_Rename_File(gpObjectContext* ctx, const char* path, const char* new_path) {
  (void)ctx;
  if (!path_ok(path) || !path_ok(new_path)) return TEE_ERROR_BAD_PARAMETERS;
  // Four bytes for the command and two path fields of 256 bytes each; the old path comes first.
  uint8_t request[516];
  put32(request, 3);
  put_path(request + 4, path);
  put_path(request + 260, new_path);
  uint8_t response[8] = {};
  if (vesk_listener_request(GP_FILE_LISTENER, request, sizeof(request), response, 8) != 0) {
    return GP_FAIL(TEE_ERROR_STORAGE_NOT_AVAILABLE), TEE_ERROR_STORAGE_NOT_AVAILABLE;
  }
  const uint32_t r = map_status(static_cast<int32_t>(get32(response + 4)));
  if (r != TEE_SUCCESS) GP_FAIL(r);
  return r;
}

// Picks a random file name, builds the meta record and stores the attributes, if any. No data
// segment is set up: its entry stays zero until first_segment finds length 0. The cache owner
// remains empty until the end, so a failure at any step leaves no usable cached record.
uint32_t gpData_Create_Object(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  memset(g_meta, 0, sizeof(g_meta));
  forget_meta();
  uint8_t random[42];
  if (vesk_get_random(random, sizeof(random)) < sizeof(random)) {
    return GP_FAIL(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC;
  }
  // A random byte of 200 gives index 200 % 64 = 8, the character 'I'.
  for (int i = 0; i < 42; ++i) ctx->file_name[i] = kNameChars[random[i] % 64];
  ctx->file_name[42] = '\0';
  memcpy(g_meta + GP_META_NAME, ctx->file_name, 43);
  put32(g_meta + GP_META_ATTR_COUNT, h->attribute_count);
  uint32_t a = 0;
  for (uint32_t i = 0; i < h->attribute_count; ++i) {
    const gp_attribute& at = h->attributes[i];
    // The sum is an upper bound. A value and a reference of 5000 bytes count 12 + 5012 = 5024,
    // while the records below take 12 + 5008 = 5020. Counting at least 12 for each record is also
    // what the limit in gpData_Open_Object depends on.
    const uint64_t add = (at.id & GP_ATTR_VALUE) != 0 ? 12 : 12 + at.content.ref.length;
    // Compared with the room that is left, so the 32-bit sum can't wrap and lead to a buffer too
    // small for the records.
    if (add > 0xffffffffu - a) return GP_FAIL(TEE_ERROR_OVERFLOW), TEE_ERROR_OVERFLOW;
    a += static_cast<uint32_t>(add);
  }
  if (a < GP_META_SIZE) a = GP_META_SIZE;
  put32(g_meta + GP_META_ATTR_LEN, a);
  uint32_t version = 0;
  // The name and version must be in the record before its digest is made, and ctx->version must
  // agree with it, or check_meta would later refuse the file.
  uint32_t r = gpVersion_Get_Version(ctx, nullptr, 0, &version);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  ctx->version = version;
  put32(g_meta + GP_META_VERSION, version);
  if (h->attribute_count != 0) {
    auto* buffer = static_cast<uint8_t*>(vesk_malloc(a));
    if (buffer == nullptr) return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
    uint32_t at = 0;
    for (uint32_t i = 0; i < h->attribute_count; ++i) {
      const gp_attribute& attr = h->attributes[i];
      put32(buffer + at, attr.id);
      if ((attr.id & GP_ATTR_VALUE) != 0) {
        put32(buffer + at + 4, attr.content.value.a);
        put32(buffer + at + 8, attr.content.value.b);
        at += 12;
      } else {
        // {identifier, length, bytes}: A counts 12 bytes for it, so the
        // records never reach the segment's end.
        const uint32_t n = static_cast<uint32_t>(attr.content.ref.length);
        put32(buffer + at + 4, n);
        if (n != 0) memcpy(buffer + at + 8, attr.content.ref.buffer, n);
        at += 8 + n;
      }
    }
    put32(entry(0), GP_META_SIZE);
    put32(entry(0) + 4, a);
    put32(g_meta + GP_META_IN_USE, 1);
    // The IV and digest of this segment go into entry 0, so the meta record can be written only
    // after this. It is also the last write: a creation that stops early leaves no complete record
    // at the start of the file.
    r = gpCrypto_Encrypt(ctx, buffer, a, entry(0) + 8, 16);
    if (r == TEE_SUCCESS) r = gpCrypto_Integrity_Protect(ctx, buffer, a, entry(0) + 24, nullptr);
    ctx->first_write = 0;
    if (r == TEE_SUCCESS) r = write_checked(ctx, buffer, a, GP_META_SIZE);
    release(buffer, a);
    if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  }
  r = write_meta(ctx);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  take_meta(ctx);
  return TEE_SUCCESS;
}

namespace {

struct attr_arg {
  uint8_t* buffer;
  uint32_t size;
};

// Like check_segment, but for the attribute segment, which always sits right after the meta record
// and is described by entry 0. g_meta must belong to this object before the call.
uint32_t check_attributes(gpObjectContext* ctx, const char* path, void* arg) {
  auto* s = static_cast<attr_arg*>(arg);
  uint32_t got = 0;
  uint32_t r = gpFileIO_Read_File(ctx, path, s->buffer, s->size, GP_META_SIZE, &got);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  if (got != s->size || gpCrypto_Integrity_Verify(ctx, s->buffer, s->size, entry(0) + 24, 32,
                                                  nullptr, 0) != TEE_SUCCESS) {
    return GP_FAIL(TEE_ERROR_CORRUPT_OBJECT), TEE_ERROR_CORRUPT_OBJECT;
  }
  return gpCrypto_Decrypt(ctx, s->buffer, s->size, entry(0) + 8, 16);
}

// The count is the number of finished records, not the size of the list. Value records own no
// memory; reference records own their copied bytes.
void free_attributes(gp_attribute* list, uint32_t count) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    if ((list[i].id & GP_ATTR_VALUE) == 0) vesk_free(list[i].content.ref.buffer);
  }
  vesk_free(list);
}

}  // namespace

// Loads the meta record and, if there are attributes, unpacks them into a new list. On success the
// handle receives the list and the copies in it; on failure they are freed and the handle's
// pointer is not changed.
uint32_t gpData_Open_Object(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  uint32_t r = read_meta(ctx, h);
  if (r != TEE_SUCCESS || h->attribute_count == 0) return r;
  const uint32_t a = attr_len();
  // Each record takes at least 12 bytes of the segment.
  if (h->attribute_count > a / 12)
    return GP_FAIL(TEE_ERROR_CORRUPT_OBJECT), TEE_ERROR_CORRUPT_OBJECT;
  auto* buffer = static_cast<uint8_t*>(vesk_malloc(a));
  auto* list = static_cast<gp_attribute*>(vesk_malloc(h->attribute_count * sizeof(gp_attribute)));
  if (buffer == nullptr || list == nullptr) {
    release(buffer, a);
    vesk_free(list);
    return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  }
  attr_arg s = {buffer, a};
  r = data_path(ctx, g_path);
  if (r == TEE_SUCCESS) r = read_recovered(ctx, g_path, check_attributes, &s, same_meta);
  uint32_t at = 0, made = 0;
  // Value records {identifier, a, b}, reference records {identifier,
  // length, bytes}; a record cut by the segment's end makes it corrupt.
  for (; r == TEE_SUCCESS && made < h->attribute_count; ++made) {
    // at never exceeds a, so the subtraction can't wrap. The first 8 bytes are common to both
    // record kinds and are checked before the kind is known.
    if (a - at < 8) {
      r = TEE_ERROR_CORRUPT_OBJECT;
      break;
    }
    gp_attribute& attr = list[made];
    attr.id = get32(buffer + at);
    if ((attr.id & GP_ATTR_VALUE) != 0) {
      if (a - at < 12) {
        r = TEE_ERROR_CORRUPT_OBJECT;
        break;
      }
      attr.content.value.a = get32(buffer + at + 4);
      attr.content.value.b = get32(buffer + at + 8);
      at += 12;
      continue;
    }
    const uint32_t n = get32(buffer + at + 4);
    // Written as a subtraction because at + 8 + n could wrap. With 100 bytes left, n may be at
    // most 92.
    if (n > a - at - 8) {
      r = TEE_ERROR_CORRUPT_OBJECT;
      break;
    }
    void* copy = n != 0 ? vesk_malloc(n) : nullptr;
    if (n != 0 && copy == nullptr) {
      r = TEE_ERROR_OUT_OF_MEMORY;
      break;
    }
    if (n != 0) memcpy(copy, buffer + at + 8, n);
    attr.content.ref.buffer = copy;
    attr.content.ref.length = n;
    at += 8 + n;
  }
  release(buffer, a);
  if (r != TEE_SUCCESS) {
    // A break skips the increment, so made leaves out the record that failed. That one owns no
    // copy yet.
    free_attributes(list, made);
    return GP_FAIL(r), r;
  }
  h->attributes = list;
  return TEE_SUCCESS;
}

// There is nothing to flush, because writes go to the listener within the call that makes them.
uint32_t gpData_Close_Object(gpObjectContext* ctx, gpObjectHandle* h) {
  return ctx == nullptr || h == nullptr ? TEE_ERROR_BAD_PARAMETERS : TEE_SUCCESS;
}

uint32_t gpData_Delete_Object(gpObjectContext* ctx, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  char path[GP_PATH_MAX + 8];
  uint32_t r = data_path(ctx, path);
  if (r != TEE_SUCCESS) return r;
  // The cached record may belong to another object, which then keeps it.
  if (owns_meta(ctx)) forget_meta();
  r = gpFileIO_Remove_File(ctx, path);
  const size_t n = strnlen(path, GP_PATH_MAX);
  // The backup has to go too: read_recovered would otherwise find it and rename it back to the
  // main file. Both removals are attempted, and the main file's error takes precedence over the
  // backup's.
  memcpy(path + n, ".bak", 5);
  const uint32_t r2 = gpFileIO_Remove_File(ctx, path);
  return r != TEE_SUCCESS ? r : r2;
}

uint32_t gpData_Read_Data(gpObjectContext* ctx, void* out, uint32_t size, uint32_t* count,
                          gpObjectHandle* h) {
  if (ctx == nullptr || out == nullptr || count == nullptr || h == nullptr || size == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  *count = 0;
  uint32_t p = h->data_position;
  // Reading at or past the end is not an error; it succeeds with a count of 0 and no file access.
  if (h->data_size == 0 || p >= h->data_size) return TEE_SUCCESS;
  uint32_t r = read_meta(ctx, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const uint32_t g = first_data_entry(h), s = entry_length(g);
  // The handle claims data but the table has no data segment. Going on would divide by zero.
  if (s == 0) return GP_FAIL(TEE_ERROR_CORRUPT_OBJECT), TEE_ERROR_CORRUPT_OBJECT;
  auto* buffer = static_cast<uint8_t*>(vesk_malloc(s));
  if (buffer == nullptr) return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  auto* dst = static_cast<uint8_t*>(out);
  // Example with s = 4096, a position of 5000, 10000 bytes asked and a data size of 12000: the
  // first round starts at offset 904 and copies 3192 bytes, the second copies 3808. The result is
  // 7000 bytes and the position ends at 12000.
  for (uint32_t i = p / s + g; *count < size && p < h->data_size; ++i) {
    if (i >= GP_SEGMENT_ENTRIES) break;
    // Needed in each round, because read_segment leaves the buffer alone for an unwritten segment
    // and the previous segment's bytes would show through.
    memset(buffer, 0, s);
    r = read_segment(ctx, i, s, buffer);
    if (r != TEE_SUCCESS) break;
    const uint32_t o = p % s;
    uint32_t n = size - *count;
    if (n > s - o) n = s - o;
    if (n > h->data_size - p) n = h->data_size - p;
    memcpy(dst + *count, buffer + o, n);
    p += n;
    *count += n;
  }
  release(buffer, s);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  // The position moves only when all segments were read, so a failed call can be repeated from the
  // same place.
  h->data_position = p;
  return TEE_SUCCESS;
}

uint32_t gpData_Write_Data(gpObjectContext* ctx, const void* in, uint32_t size, gpObjectHandle* h) {
  if (ctx == nullptr || in == nullptr || h == nullptr || size == 0) {
    return TEE_ERROR_BAD_PARAMETERS;
  }
  uint32_t r = read_meta(ctx, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const uint32_t g = first_data_entry(h);
  const uint32_t p = h->data_position;
  // update_data works with 32-bit positions, so the end of the write must fit before it is called.
  if (static_cast<uint64_t>(p) + size > 0xffffffffu) {
    return GP_FAIL(TEE_ERROR_OVERFLOW), TEE_ERROR_OVERFLOW;
  }
  // The first write fixes the segment length: 100 bytes give 4096, and 10000 bytes give 10000.
  // Later writes use the length already in the table.
  const uint32_t planned = entry_length(g) != 0 ? entry_length(g) : (size > 4096 ? size : 4096);
  // Checked before first_segment changes the table, so a refused write leaves the cached record as
  // it was. The limit counts one segment more when the end falls exactly on a segment border.
  if ((static_cast<uint64_t>(p) + size) / planned + g >= GP_SEGMENT_ENTRIES) {
    return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  }
  first_segment(h, planned);
  const uint32_t end = p + size;
  // A write inside the data keeps the old size; one that ends past it extends the object. A
  // position past the end makes update_data fill the gap with zeros.
  r = update_data(ctx, h, p, static_cast<const uint8_t*>(in), size,
                  h->data_size > end ? h->data_size : end);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  h->data_position = end;
  return TEE_SUCCESS;
}

// Growing fills the new bytes with zeros; shrinking rewrites just the meta record. The position is
// not moved: if it now lies past the end, reads return nothing and a write fills the gap.
uint32_t gpData_Trunc_Data(gpObjectContext* ctx, uint32_t size, gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr) return TEE_ERROR_BAD_PARAMETERS;
  if (size == h->data_size) return TEE_SUCCESS;
  uint32_t r = read_meta(ctx, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const uint32_t g = first_data_entry(h);
  first_segment(h, 4096);
  const uint32_t s = entry_length(g);
  if (size > h->data_size && g + size / s > GP_SEGMENT_ENTRIES - 1) {
    // Unlike in gpData_Write_Data, first_segment has already run here and may have changed g_meta,
    // so a refusal must drop the cached record.
    forget_meta();
    return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  }
  r = update_data(ctx, h, size, nullptr, 0, size);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  return TEE_SUCCESS;
}

// Moves only the handle's position, without file access. A target before the start becomes 0,
// while one past the end is accepted. whence 0 counts from the start, 1 from the position and 2
// from the data size.
uint32_t gpData_Seek_Data(gpObjectContext* ctx, int32_t offset, uint32_t whence,
                          gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr || whence > 2) return TEE_ERROR_BAD_PARAMETERS;
  if (whence == 0) {
    h->data_position = offset < 0 ? 0 : static_cast<uint32_t>(offset);
    return TEE_SUCCESS;
  }
  const uint32_t base = whence == 1 ? h->data_position : h->data_size;
  if (offset < 0) {
    // Widened first, because the lowest 32-bit value has no positive counterpart in 32 bits. An
    // offset of -300 from a base of 100 gives 0.
    const uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(offset));
    h->data_position = back > base ? 0 : base - back;
    return TEE_SUCCESS;
  }
  const uint32_t ahead = static_cast<uint32_t>(offset);
  if (ahead > 0xffffffffu - base) return TEE_ERROR_OVERFLOW;
  h->data_position = base + ahead;
  return TEE_SUCCESS;
}

uint32_t gpData_Replace_Data(gpObjectContext* ctx, const void* in, uint32_t size,
                             gpObjectHandle* h) {
  if (ctx == nullptr || h == nullptr || (in == nullptr && size != 0))
    return TEE_ERROR_BAD_PARAMETERS;
  // An empty replacement is a truncation to 0, which is why a null input is allowed with size 0.
  // The position stays unchanged on this path.
  if (size == 0) return gpData_Trunc_Data(ctx, 0, h);
  uint32_t r = read_meta(ctx, h);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  const uint32_t g = first_data_entry(h);
  const uint32_t planned = entry_length(g) != 0 ? entry_length(g) : (size > 4096 ? size : 4096);
  if (size / planned + g >= GP_SEGMENT_ENTRIES)
    return GP_FAIL(TEE_ERROR_OUT_OF_MEMORY), TEE_ERROR_OUT_OF_MEMORY;
  first_segment(h, planned);
  // Writes from position 0 with the new size as the data size. If the old data was longer,
  // update_data lowers the number of segments in use.
  r = update_data(ctx, h, 0, static_cast<const uint8_t*>(in), size, size);
  if (r != TEE_SUCCESS) return GP_FAIL(r), r;
  h->data_position = size;
  return TEE_SUCCESS;
}

// For callers that change the stored state by another way: the next operation reads the meta
// record from the file again.
void gp_data_forget(void) { forget_meta(); }

// Returns the module to its state before first use; the root and the keys are then obtained again
// on demand. Contexts with keys_ready set keep their own copies of the keys.
void gp_data_reset(void) {
  memset(g_root, 0, sizeof(g_root));
  g_root_set = false;
  vesk_memset(g_cipher_key, 0, 32);
  vesk_memset(g_mac_key, 0, 32);
  g_keys = false;
  memset(g_meta, 0, sizeof(g_meta));
  forget_meta();
}

}  // extern "C"
