// The trusted-app library linked into provisioning_app: the only way the app
// reaches anything outside itself. System calls into the kernel, kernel
// service objects fetched by service id from the environment object, the
// function table the common library `vortal` installs at open, the app heap,
// logging, the secure-file-system wrappers and small memory and string
// helpers. The code uses only the C library's headers, so that it builds
// against the app's own C library as well as the host's.
#ifndef APPS_PROVISIONING_VESK_LIB_H_
#define APPS_PROVISIONING_VESK_LIB_H_

#include <stddef.h>
#include <stdint.h>

union vesk_arg;
typedef int32_t (*vesk_invoke_fn)(void* ctx, uint32_t op, vesk_arg* args, uint32_t counts);

// An object reference {invoke function, context}: 16 bytes.
struct vesk_obj {
  vesk_invoke_fn invoke;
  void* ctx;
};
// One argument entry: a buffer {address, length} or an object.
union vesk_arg {
  struct {
    void* ptr;
    uint64_t size;
  } b;
  vesk_obj o;
};
static_assert(sizeof(vesk_arg) == 16, "argument entries are 16 bytes");

constexpr uint32_t VESK_OP_RETAIN = 0xfffe;
constexpr uint32_t VESK_OP_RELEASE = 0xffff;

constexpr uint32_t vesk_counts(uint32_t in_bufs, uint32_t out_bufs, uint32_t in_objs,
                               uint32_t out_objs) {
  return in_bufs | out_bufs << 4 | in_objs << 8 | out_objs << 12;
}
inline uint32_t vesk_counts_in_bufs(uint32_t c) { return c & 0xf; }
inline uint32_t vesk_counts_out_bufs(uint32_t c) { return c >> 4 & 0xf; }
inline uint32_t vesk_counts_in_objs(uint32_t c) { return c >> 8 & 0xf; }
inline uint32_t vesk_counts_out_objs(uint32_t c) { return c >> 12 & 0xf; }

// Service ids of the kernel's service objects the app uses.
enum vesk_service_id : uint32_t {
  VESK_SVC_DEVICE_ID = 0x0C,
  VESK_SVC_MEM_OWNER = 0x0F,
  VESK_SVC_RANDOM = 0x11,
  VESK_SVC_SHARED_BUF = 0x17,
  VESK_SVC_FUSE_ROWS = 0x1C,
  VESK_SVC_CIPHER = 0x23,
  VESK_SVC_HASH = 0x26,  // + algorithm - 1: 0x27 SHA-1, 0x28 SHA-256
  VESK_SVC_HMAC = 0x29,
  VESK_SVC_GPIO = 0x2D,
  VESK_SVC_LISTENER = 0x30,
};

// System-call numbers the library issues.
enum vesk_syscall_number : int32_t {
  VESK_SYS_EXIT = -0x100,
  VESK_SYS_ABORT = -0xf4,
  VESK_SYS_OBJECT_CALL = -0xf3,
  VESK_SYS_THREAD_END = -0xf2,
  VESK_SYS_PREPARE_NS_READ = -0xfa,
  VESK_SYS_PREPARE_SECURE_READ = -0xf9,
  VESK_SYS_SECURE_STATE = -0x4b,
  VESK_SYS_GET_CONFIG_PROP = -0x5f,
  VESK_SYS_GET_APP_ID_INFO = -0x61,
  VESK_SYS_STOR_OPEN_DEVICE = -0x23,
  VESK_SYS_STOR_OPEN_PARTITION = -0x24,
  VESK_SYS_STOR_ADD_PARTITION = -0x25,
  VESK_SYS_STOR_DEVICE_INFO = -0x26,
  VESK_SYS_STOR_PARTITION_INFO = -0x27,
  VESK_SYS_STOR_READ = -0x28,
  VESK_SYS_STOR_WRITE = -0x29,
  // Calls the library offers that this app does not make.
  VESK_SYS_RPMB_CONFIG_READ = -0x2a,
  VESK_SYS_RPMB_CONFIG_WRITE = -0x2b,
  VESK_SYS_WAIT_FOR_REQUEST = -0xfe,
  VESK_SYS_FIXED_FUSE_WORD = -0xf8,
  VESK_SYS_STORE_KERNEL_WORD = -0xf7,
  VESK_SYS_READ_KERNEL_WORD = -0xf6,
  VESK_SYS_CHECK_BUFFERS = -0xf5,
  VESK_SYS_SEAL = -0x2f,
  VESK_SYS_UNSEAL = -0x30,
  VESK_SYS_KEYSTORE_ENTRY = -0x42,
  VESK_SYS_KEYSTORE_ENTRY_OUT = -0x43,
  VESK_SYS_KEYSTORE_SERVICE = -0x5d,
  VESK_SYS_PIPE_KEY_DERIVE = -0x5e,
  VESK_SYS_PIPE_SET_KEY = -0x5c,
  VESK_SYS_PIPE_CONFIG = -0x5b,
  VESK_SYS_SERIAL_GPIO_LOCK = -0x7a,
  VESK_SYS_FLAG_UNSUPPORTED = -0x8,
  VESK_SYS_FLAG_READ = -0x9,
  VESK_SYS_FLAG_SET = -0xa,
};

// The common library's table (installed at open): byte 0 the 32-bit address
// of the heap operations, bytes 16, 24 and 32 the function groups.
struct vesk_service_table {
  uint64_t heap_ops;
  uint64_t reserved;
  uint64_t group16;
  uint64_t group24;
  uint64_t group32;
};

// Offsets (in 8-byte words) of the heap operations.
enum vesk_heap_slot : uint32_t {
  VESK_HEAP_APP_MALLOC = 0,
  VESK_HEAP_APP_FREE = 1,
  VESK_HEAP_ALLOC = 4,
  VESK_HEAP_USABLE = 5,
  VESK_HEAP_REALLOC = 6,
  VESK_HEAP_FREE = 7,
  VESK_HEAP_TEARDOWN = 8,
};

// What the app hands to the common library's start routine.
struct vesk_lib_config {
  uint64_t heap_context;     // 80 bytes
  uint64_t heap_descriptor;  // 18 bytes
  uint32_t heap_start;
  uint32_t heap_size;
  uint64_t callbacks;
};
// Called with the address of the app's service-table pointer and of its
// vesk_lib_config.
typedef int32_t (*vesk_lib_init_fn)(uint64_t service_table_out, uint64_t config);

extern "C" {

// The gate: up to six argument words; answers x0 (the low word) and, for
// the object call, x1 in *high.
int64_t vesk_syscall(int32_t number, const uint64_t* args, uint32_t count, uint64_t* high);

// Library state the app's start-up code fills.
extern vesk_obj vesk_env_object;
extern uint64_t vesk_service_table_ptr;  // where vortal stores its table
extern uint64_t* vesk_heap_ops;
extern uint8_t vesk_heap_context[80];
extern uint8_t vesk_heap_descriptor[24];
// Forgets the cached service objects (released) and the library's tables.
void vesk_lib_reset(void);

// System-call stubs.
[[noreturn]] void vesk_app_exit(int32_t status, uint64_t record);
[[noreturn]] void vesk_app_abort(void);
int64_t vesk_kernel_object_call(uint64_t handle, uint32_t op, vesk_arg* args, uint32_t counts,
                                uint32_t* kept_mask);
void vesk_thread_end(void);
int32_t vesk_prepare_shared_buf_for_nosecure_read(uint64_t address, uint32_t length);
int32_t vesk_prepare_shared_buf_for_secure_read(uint64_t address, uint32_t length);
int32_t vesk_get_secure_state(uint8_t* state8);
// The app's view of a registered normal-world buffer (the kernel maps it at
// its own address); null when it is not mapped.
const void* vesk_shared_buf_view(uint64_t address, uint32_t length);

// Service objects: the cached lookup (19 ids have a slot) and the raw fetch.
vesk_obj vesk_get_service_object(uint32_t id);
int32_t vesk_fetch_service_object(uint32_t id, vesk_obj* out);
void vesk_obj_release(vesk_obj* o);

// Kernel service wrappers: 0 or -1 unless stated.
int32_t vesk_fuse_read_row(uint32_t row, uint32_t* low, uint32_t* high, uint32_t* status);
int32_t vesk_fuse_write_row(uint32_t row, uint32_t low, uint32_t high, uint32_t* status);
int32_t vesk_is_ns_range(uint64_t address, uint64_t length);  // 1 normal-world memory
uint32_t vesk_read_status_word(void);
uint32_t vesk_get_random(void* out, uint32_t length);  // bytes produced
int32_t vesk_register_shared_buffer(uint64_t address, uint64_t length);
int32_t vesk_deregister_shared_buffer(uint64_t address);
int32_t vesk_tlmm_get_gpio_id(const char* name, uint32_t name_len, uint32_t* id);
int32_t vesk_tlmm_release_gpio_id(uint32_t id);
int32_t vesk_tlmm_config_gpio_id(uint32_t id, uint32_t direction, uint32_t pull, uint32_t drive);
int32_t vesk_tlmm_select_gpio_id_out(uint32_t id, uint32_t level);
int32_t vesk_tlmm_select_gpio_id_mode(uint32_t id, uint32_t mode);

// Cipher and digest contexts: one uncached service object each.
struct vesk_ctx {
  vesk_obj obj;
};
int32_t vesk_cipher_init(uint32_t index, vesk_ctx** ctx);
int32_t vesk_cipher_set_param(vesk_ctx* ctx, uint32_t param, const void* value, uint32_t length);
int32_t vesk_cipher_get_param(vesk_ctx* ctx, uint32_t param, void* out, uint32_t length);
int32_t vesk_cipher_encrypt(vesk_ctx* ctx, const void* in, uint32_t in_len, void* out,
                            uint32_t* out_len);
int32_t vesk_cipher_decrypt(vesk_ctx* ctx, const void* in, uint32_t in_len, void* out,
                            uint32_t* out_len);
void vesk_cipher_free_ctx(vesk_ctx* ctx);
constexpr uint32_t VESK_CIPHER_PARAM_KEY = 0, VESK_CIPHER_PARAM_IV = 1, VESK_CIPHER_PARAM_MODE = 2,
                   VESK_CIPHER_PARAM_PAD = 3;
int32_t vesk_hash_init(uint32_t algorithm, vesk_ctx** ctx);  // 0 or 1
int32_t vesk_hash_update(vesk_ctx* ctx, const void* data, uint32_t length);
int32_t vesk_hash_final(vesk_ctx* ctx, void* digest, uint32_t length);
void vesk_hash_free_ctx(vesk_ctx* ctx);
// One-call digest (algorithm 2 SHA-1, 3 SHA-256): 0 or 1.
int32_t vesk_hash(uint32_t algorithm, const void* data, uint32_t length, void* digest,
                  uint32_t digest_len);
// One-call HMAC (algorithm 1 SHA-1, 2 SHA-256; a 20- or 32-byte MAC): 0 or -1.
int32_t vesk_hmac(uint32_t algorithm, const void* key, uint32_t key_len, const void* data,
                  uint32_t length, void* mac, uint32_t mac_len);

// One request to a normal-world listener: 0, or 1 on failure or without the
// listener service.
int32_t vesk_listener_request(uint32_t listener, const void* request, uint32_t request_len,
                              void* response, uint32_t response_len);
// A property of the common library's configuration: the record {u32 type,
// u32 value length, value} into out and its length into *result_len; the
// kernel's status.
int32_t vesk_get_config_prop(const char* name, uint32_t name_len, void* out, uint32_t out_size,
                             uint32_t* result_len);
// The app's 8-byte certificate identifier into buffer: the kernel's status.
int32_t vesk_get_app_id_info(void* buffer, uint32_t length);

// The library's further system calls (this app makes none of them); each
// answers the kernel's result.
// The replay-protected device's 58-byte configuration record; a null
// record gives -2 without a call.
int32_t vesk_rpmb_config_read(void* record);
int32_t vesk_rpmb_config_write(const void* record);
int32_t vesk_wait_for_request(void);
int32_t vesk_read_fixed_fuse_word(uint32_t* out);
int32_t vesk_store_kernel_word(uint32_t value);
int32_t vesk_read_kernel_word(void);
int32_t vesk_check_buffers(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len);
// App-bound sealing: name (36 bytes), input, its length, output, address of
// the output capacity that receives the produced length.
int32_t vesk_seal_data(uint32_t name, uint32_t data, uint32_t length, uint32_t out,
                       uint32_t out_len);
int32_t vesk_unseal_data(uint32_t name, uint32_t blob, uint32_t length, uint32_t out,
                         uint32_t out_len);
// Keystore entry operations over the 32-byte record {u64 data, u32 length,
// u64 name reference, u8 from-application flag} built on the stub's stack,
// its name text empty (the kernel gives the caller's name).
int32_t vesk_keystore_entry(uint64_t data, uint32_t length);
int32_t vesk_keystore_entry_out(uint64_t data, uint32_t length, uint64_t a, uint64_t b, uint64_t c,
                                uint64_t d);
int32_t vesk_keystore_service(uint32_t word, uint64_t first32, uint64_t second32);
int32_t vesk_pipe_key_derive(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint64_t input64);
int32_t vesk_pipe_set_key(uint32_t slot, uint32_t key_type);
int32_t vesk_pipe_config(uint32_t slot, uint32_t mode, const uint8_t bytes[4]);
int32_t vesk_serial_gpio_lock(uint32_t a, uint32_t b);
int32_t vesk_flag_unsupported(uint32_t a, uint32_t b, uint32_t c, uint32_t bit);
int32_t vesk_read_flag_bit(uint32_t bit, uint8_t* out, uint32_t out_len);
int32_t vesk_set_flag_bit(uint32_t bit);

// Service-table stubs: the slot's answer, or the missing value (-1 for
// the key derivation, 1 for the big-number and RSA slots).
int32_t vesk_kdf(const void* key, uint32_t key_len, const void* label, uint32_t label_len,
                 const void* context, uint32_t context_len, void* out, uint32_t out_len);
// Big numbers are 524-byte records (129 words least significant first, the
// count of used words, a flag word). From big-endian bytes: 0 or nonzero.
constexpr uint32_t VESK_BN_SIZE = 524;
int32_t vesk_bn_from_bytes(void* bn, const void* bytes, uint32_t length);
int32_t vesk_bn_byte_length(const void* bn);
// The RSA service: raises the k-byte `block` with the key record {u32 key
// type; e, d, n, p, q, qInv, dP, dQ} into `out` (*out_len holds its
// capacity and receives the modulus length). Key type 0 raises to the
// public exponent, 1 to the private exponent, 2 through the CRT numbers.
// 0 on success.
int32_t vesk_rsa_exptmod(const void* key, const uint8_t* block, uint32_t k, uint8_t* out,
                         int32_t* out_len, uint32_t key_type);
uint32_t vesk_log_set_mask(uint32_t mask);
uint32_t vesk_log_get_mask(void);
// Any other slot of the table (group 16, 24 or 32 and the slot's byte
// offset), its arguments forwarded: the slot's answer, or when missing 1
// for groups 16 and 24 (group 24 slot 64: its first argument), -1 for
// group 32.
int64_t vesk_service_slot(uint32_t group, uint32_t offset, uint64_t a0, uint64_t a1, uint64_t a2,
                          uint64_t a3, uint64_t a4, uint64_t a5);

// Logging: silent until the library is up. Formatted into 120 bytes.
void vesk_log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The environment object's log (operation 1): formatted into 160 bytes.
void vesk_env_vlog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Heap: vesk_malloc zero-fills; the lib_ pair is what vortal receives.
void* vesk_malloc(uint32_t size);
void* vesk_realloc(void* block, uint32_t size, uint32_t* old_size);
void vesk_free(void* block);
void* vesk_lib_malloc(uint32_t size);
void vesk_lib_free(void* block);

// Secure file system over the app's persistent objects (gp_store.h), all
// in the app's private storage; paths are the objects' IDs.
enum : uint32_t {
  VESK_O_RDWR = 2,
  VESK_O_WRONLY = 1,
  VESK_O_CREAT = 0x40,
  VESK_O_TRUNC = 0x200,
  VESK_O_APPEND = 0x400,
};
uint32_t vesk_sfs_open(const char* path, uint32_t flags);  // handle, 0 on failure
int32_t vesk_sfs_close(uint32_t handle);
int32_t vesk_sfs_read(uint32_t handle, void* buffer, int32_t count);
int32_t vesk_sfs_write(uint32_t handle, const void* buffer, int32_t count);
int32_t vesk_sfs_seek(uint32_t handle, int32_t offset, uint32_t whence);
int32_t vesk_sfs_getSize(uint32_t handle, uint32_t* size);
int32_t vesk_sfs_rm(const char* path);
// Makes the file at path hold exactly `count` bytes from data, creating it
// when missing, in one update: a failure or a lost power leaves the old
// content (or no file). 0, else the failure's result code.
int32_t vesk_sfs_put(const char* path, const void* data, uint32_t count);
// One entry of the file list: the object's name (at most 129 bytes and a
// terminating zero) and its data size.
struct vesk_sfs_file {
  char name[132];
  uint32_t data_size;
};
static_assert(sizeof(vesk_sfs_file) == 136, "file-list entries are 136 bytes");
// The app's objects in an allocated list (null, with count 0, when there
// are none); 0, or 1 on failure. vesk_sfs_clean_file_list frees it.
int32_t vesk_sfs_get_file_list(vesk_sfs_file** list, uint32_t* count);
void vesk_sfs_clean_file_list(vesk_sfs_file* list);
// *enabled: whether the objects' versions live in replay-protected storage;
// 1 only for a missing flag pointer.
int32_t vesk_sfs_is_anti_rollback_enabled(uint32_t* enabled);
uint32_t vesk_sfs_last_error(void);
// Forgets the open handles (their memory went with the app's heap).
void vesk_sfs_reset(void);

// Small helpers.
uint32_t vesk_memcpy_bounded(void* dst, uint32_t dst_size, const void* src, uint32_t src_size);
void* vesk_memset(void* dst, int byte, uint32_t count);
int32_t vesk_memcmp_consttime(const void* a, const void* b, uint32_t length);
uint32_t vesk_strlcat(char* dst, const char* src, uint32_t size);
// Told of a bad parameter where the object interface would stop the app;
// it returns and the caller goes on with its error.
void vesk_panic_hook(uint32_t code);
// Asked about a handle or enumerator before it is used: 0 to go on.
uint32_t vesk_check_hook(const void* object);

}  // extern "C"

#endif  // APPS_PROVISIONING_VESK_LIB_H_
