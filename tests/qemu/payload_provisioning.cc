// Normal-world payload of the provisioning run: the harness has placed the
// signed common library at kLibrary and provisioning_app at kImage. The
// payload loads both, registers its buffer for listener 0x7000 (the file
// service of the app's persistent objects) and serves that listener itself
// from a file table in its RAM. It runs provisioning commands the app
// serves without outside hardware (version, the secure-state query, a
// SHA-256 over normal-world data, an AES round trip) and key-store
// commands whose key file goes through the listener (import, export,
// delete), checks every answer, shuts the app down and prints the
// transcript, every listener request with it. The board runs with secure
// boot fused to the build's test root, so the app is authenticated and has
// the key its persistent objects are sealed with.
#include <stdint.h>

#include "tests/qemu/payload_app_lib.h"
#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

// The last words of the client commands, the hashed message and the
// listener's buffer.
constexpr uint64_t kRest = 0x4a003000;
constexpr uint64_t kMessage = 0x4a004000;
constexpr uint32_t kMessageLen = 1000;  // byte i is (i * 13 + 5) & 0xff
// The size of the apps' log ring.
constexpr uint32_t kAppLogSize = 0x2000;
constexpr uint64_t kListenerBuffer = 0x4a100000;
constexpr uint32_t kListenerSize = 0x20000;
constexpr uint32_t kStoreListener = 0x7000;
// Answer words of a command: completed, or waiting for a listener.
constexpr uint64_t kCompleted = 0xee01, kListenerRequest = 0xee02;

// The listener's files: absolute paths, at most kFileMax bytes each.
constexpr uint64_t kFileTable = 0x4c000000;
constexpr uint32_t kFiles = 16, kPathMax = 256, kFileMax = 0x8000;
struct ram_file {
  char path[kPathMax];
  uint32_t used;
  uint32_t size;
  uint8_t data[kFileMax];
};
volatile ram_file* const g_files = reinterpret_cast<volatile ram_file*>(kFileTable);
// Traffic of the listener: requests, and the data bytes written and read.
uint32_t g_requests, g_written, g_read;

constexpr int32_t kMissing = 2, kFailed = 5;

uint32_t get32(const volatile uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(volatile uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void copy(volatile uint8_t* to, const volatile uint8_t* from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
}
void put_text(const volatile char* s, uint32_t most) {
  for (uint32_t i = 0; i < most && s[i] != '\0'; ++i) putc(s[i]);
}

// Whether the path field `field` (kPathMax bytes, zero padded) names file f.
bool same_path(const volatile ram_file& f, const volatile uint8_t* field, const char* suffix) {
  uint32_t n = 0;
  while (n < kPathMax && field[n] != 0) ++n;
  uint32_t s = 0;
  while (suffix[s] != '\0') ++s;
  if (n + s >= kPathMax) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (f.path[i] != static_cast<char>(field[i])) return false;
  }
  for (uint32_t i = 0; i < s; ++i) {
    if (f.path[n + i] != suffix[i]) return false;
  }
  return f.path[n + s] == '\0';
}

volatile ram_file* find(const volatile uint8_t* field, const char* suffix = "") {
  for (uint32_t i = 0; i < kFiles; ++i) {
    if (g_files[i].used != 0 && same_path(g_files[i], field, suffix)) return &g_files[i];
  }
  return nullptr;
}

// A new empty file of that name; null when the name is empty or too long or
// the table is full.
volatile ram_file* create(const volatile uint8_t* field, const char* suffix = "") {
  uint32_t n = 0, s = 0;
  while (n < kPathMax && field[n] != 0) ++n;
  while (suffix[s] != '\0') ++s;
  if (n == 0 || n + s >= kPathMax) return nullptr;
  for (uint32_t i = 0; i < kFiles; ++i) {
    volatile ram_file& f = g_files[i];
    if (f.used != 0) continue;
    for (uint32_t k = 0; k < kPathMax; ++k) {
      f.path[k] = k < n ? static_cast<char>(field[k]) : k < n + s ? suffix[k - n] : '\0';
    }
    f.used = 1;
    f.size = 0;
    return &f;
  }
  return nullptr;
}

// Serves one request of the file service in the listener's buffer, as the
// normal world's file store does: read (0), write (1; a write marked as an
// update's first keeps the file's previous content as its path + ".bak"),
// remove (2; of a missing file as well) and rename (3), status 2 for a
// missing file and 5 for any other failure.
void serve_store(volatile uint8_t* b) {
  ++g_requests;
  const uint32_t command = get32(b);
  int32_t status = 0;
  uint32_t count = 0;
  const volatile uint8_t* path = b + 4;
  const uint32_t offset = get32(b + 260), n = get32(b + 264);
  // The request as it came, before the answer overwrites it.
  puts("payload: store ");
  puts(command == 0   ? "read "
       : command == 1 ? "write "
       : command == 2 ? "remove "
       : command == 3 ? "rename "
                      : "unknown ");
  put_text(reinterpret_cast<const volatile char*>(path), kPathMax);
  if (command == 3) {
    puts(" to ");
    put_text(reinterpret_cast<const volatile char*>(b + 260), kPathMax);
  }
  if (command <= 1) {
    puts(" at ");
    puthex(offset);
    puts(", ");
    puthex(n);
    puts(" bytes");
  }
  switch (command) {
    case 0: {
      volatile ram_file* f = find(path);
      if (12 + uint64_t{n} > kListenerSize) {
        status = kFailed;
      } else if (f == nullptr) {
        status = kMissing;
      } else {
        count = offset >= f->size ? 0 : f->size - offset < n ? f->size - offset : n;
        copy(b + 12, f->data + offset, count);
        g_read += count;
      }
      break;
    }
    case 1: {
      const bool first = get32(b + 268) != 0;
      volatile ram_file* f = find(path);
      if (272 + uint64_t{n} > kListenerSize || uint64_t{offset} + n > kFileMax) {
        status = kFailed;
        break;
      }
      if (first && f != nullptr) {
        volatile ram_file* bak = find(path, ".bak");
        if (bak == nullptr) bak = create(path, ".bak");
        if (bak == nullptr) {
          status = kFailed;
          break;
        }
        copy(bak->data, f->data, f->size);
        bak->size = f->size;
      }
      if (f == nullptr) f = create(path);
      if (f == nullptr) {
        status = kFailed;
        break;
      }
      // A write past the end leaves zeros in the gap.
      for (uint32_t i = f->size; i < offset; ++i) f->data[i] = 0;
      copy(f->data + offset, b + 272, n);
      if (offset + n > f->size) f->size = offset + n;
      count = n;
      g_written += n;
      break;
    }
    case 2: {
      if (volatile ram_file* f = find(path)) f->used = 0;
      break;
    }
    case 3: {
      volatile ram_file* f = find(path);
      const volatile uint8_t* to = b + 260;
      if (f == nullptr) {
        status = kMissing;
        break;
      }
      if (volatile ram_file* old = find(to)) old->used = 0;
      uint32_t k = 0;
      for (; k < kPathMax - 1 && to[k] != 0; ++k) f->path[k] = static_cast<char>(to[k]);
      for (; k < kPathMax; ++k) f->path[k] = '\0';
      break;
    }
    default:
      status = kFailed;
      break;
  }
  puts(" -> status ");
  puthex(static_cast<uint32_t>(status));
  if (command <= 1) {
    puts(", ");
    puthex(count);
    puts(" bytes");
  }
  putc('\n');
  put32(b + 4, static_cast<uint32_t>(status));
  if (command <= 1) put32(b + 8, count);
}

// Sends a client command and serves each listener request the app makes on
// the way, answering it with SMC 0x32000203: x0..x3 of the command's final
// answer in out.
void command(uint64_t id, uint32_t request_len, uint32_t response_len, uint64_t* out) {
  send_command(id, kRequest, request_len, kResponse, response_len, kRest, out);
  for (uint32_t round = 0; round < 1000; ++round) {
    if (out[0] != 0 || out[1] != 1 || out[2] != kListenerRequest) return;
    if (out[3] != kStoreListener) {
      put_answer("payload: request for a listener it did not register -> ", out);
      return;
    }
    serve_store(reinterpret_cast<volatile uint8_t*>(kListenerBuffer));
    // The answer value 0: the request was served (its status is in the
    // buffer).
    smc(0x32000203, 0x2, kStoreListener, 0, out);
  }
}

volatile uint8_t* request() { return reinterpret_cast<volatile uint8_t*>(kRequest); }
volatile uint8_t* response() { return reinterpret_cast<volatile uint8_t*>(kResponse); }

void clear(volatile uint8_t* at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) at[i] = 0;
}

// A command of the given words (request_len bytes, the rest zero) that must
// complete: its final answer printed as `what`; false when it did not.
bool run_command(const char* what, uint64_t id, const uint32_t* words, uint32_t n_words,
                 uint32_t request_len, uint32_t response_len) {
  clear(request(), request_len);
  clear(response(), response_len);
  for (uint32_t i = 0; i < n_words; ++i) put32(request() + 4 * i, words[i]);
  uint64_t out[4];
  command(id, request_len, response_len, out);
  puts("payload: ");
  puts(what);
  put_answer(" -> ", out);
  return expect(what, out[2], static_cast<int64_t>(kCompleted));
}

void put_bytes(const volatile uint8_t* at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    putc("0123456789abcdef"[at[i] >> 4]);
    putc("0123456789abcdef"[at[i] & 0xf]);
  }
}

// Version and the secure-state query, which looks for the app's state file
// through the listener: there is none, so the device is not locked.
bool queries(uint64_t id) {
  const uint32_t version[1] = {11};
  bool ok = run_command("version command", id, version, 1, 4, 12);
  ok = expect("version", get32(response() + 4), 40000) && ok;
  ok = expect("version status", get32(response() + 8), 0) && ok;
  const uint32_t info[2] = {102, 3};
  ok = run_command("secure-state query", id, info, 2, 8, 8) && ok;
  ok = expect("secure state locked", get32(response() + 4), 0) && ok;
  return ok;
}

// SHA-256 over kMessageLen bytes of normal-world memory, lent to the app
// by address: init, update, final. The digest is printed for the test to
// compare with an independent one.
bool hash(uint64_t id) {
  auto* message = reinterpret_cast<volatile uint8_t*>(kMessage);
  for (uint32_t i = 0; i < kMessageLen; ++i) message[i] = static_cast<uint8_t>(i * 13 + 5);
  const uint32_t init[2] = {4, 2};
  bool ok = run_command("hash init", id, init, 2, 8, 8);
  ok = expect("hash init status", get32(response() + 4), 0) && ok;
  const uint32_t update[3] = {5, kMessageLen, static_cast<uint32_t>(kMessage)};
  ok = run_command("hash update", id, update, 3, 12, 8) && ok;
  ok = expect("hash update status", get32(response() + 4), 0) && ok;
  const uint32_t final_words[2] = {6, 32};
  ok = run_command("hash final", id, final_words, 2, 8, 40) && ok;
  ok = expect("hash final status", get32(response() + 36), 0) && ok;
  puts("payload: sha256 of the message ");
  put_bytes(response() + 4, 32);
  putc('\n');
  return ok;
}

// AES under the device key: 48 bytes encrypted, the ciphertext differs
// from them, and decrypting it gives them back.
bool aes(uint64_t id) {
  constexpr uint32_t kLen = 48;
  volatile uint8_t plain[kLen], cipher[kLen];
  for (uint32_t i = 0; i < kLen; ++i) plain[i] = static_cast<uint8_t>(0xa0 + i);
  bool ok = true;
  for (uint32_t direction = 0; direction < 2; ++direction) {
    clear(request(), 2060);
    put32(request(), 14);
    copy(request() + 4, direction == 0 ? plain : cipher, kLen);
    put32(request() + 2052, kLen);
    put32(request() + 2056, direction);
    clear(response(), 2056);
    uint64_t out[4];
    command(id, 2060, 2056, out);
    put_answer(direction == 0 ? "payload: aes encrypt -> " : "payload: aes decrypt -> ", out);
    ok = expect("aes command", out[2], static_cast<int64_t>(kCompleted)) && ok;
    ok = expect("aes status", get32(response() + 2052), 0) && ok;
    bool same = true;
    if (direction == 0) {
      copy(cipher, response() + 4, kLen);
      for (uint32_t i = 0; i < kLen; ++i) same = same && cipher[i] == plain[i];
      ok = expect("aes ciphertext differs", same ? 0 : 1, 1) && ok;
    } else {
      for (uint32_t i = 0; i < kLen; ++i) same = same && response()[4 + i] == plain[i];
      ok = expect("aes round trip", same ? 1 : 0, 1) && ok;
    }
  }
  return ok;
}

// The key store: a 16-byte exportable key imported as key 7 (its file
// written through the listener, sealed under the app's key), exported
// (read back through it) and compared; a key never stored is refused; the
// key is deleted and no longer exported.
bool key_store(uint64_t id) {
  constexpr uint32_t kKeyId = 7, kKeyLen = 16;
  volatile uint8_t key[kKeyLen];
  for (uint32_t i = 0; i < kKeyLen; ++i) key[i] = static_cast<uint8_t>(0x3c ^ (i * 29));
  clear(request(), 16 + kKeyLen);
  put32(request(), 103);
  put32(request() + 4, kKeyId);
  put32(request() + 8, 1);  // exportable
  put32(request() + 12, kKeyLen);
  copy(request() + 16, key, kKeyLen);
  clear(response(), 8);
  const uint32_t written = g_written;
  uint64_t out[4];
  command(id, 16 + kKeyLen, 8, out);
  put_answer("payload: key import -> ", out);
  bool ok = expect("key import", out[2], static_cast<int64_t>(kCompleted));
  ok = expect("key import status", get32(response() + 4), 0) && ok;
  ok = expect("key file written through the listener", g_written > written ? 1 : 0, 1) && ok;

  const uint32_t read = g_read;
  const uint32_t export_words[2] = {104, kKeyId};
  ok = run_command("key export", id, export_words, 2, 8, 2060) && ok;
  ok = expect("key export status", get32(response() + 2056), 0) && ok;
  ok = expect("key export length", get32(response() + 4), kKeyLen) && ok;
  bool same = true;
  for (uint32_t i = 0; i < kKeyLen; ++i) same = same && response()[8 + i] == key[i];
  ok = expect("exported key is the imported one", same ? 1 : 0, 1) && ok;
  ok = expect("key file read back through the listener", g_read > read ? 1 : 0, 1) && ok;

  const uint32_t missing[2] = {104, 8};
  ok = run_command("export of a key never stored", id, missing, 2, 8, 2060) && ok;
  ok = expect("export of a key never stored status", get32(response() + 2056), 4) && ok;

  const uint32_t remove[2] = {106, kKeyId};
  ok = run_command("key delete", id, remove, 2, 8, 8) && ok;
  ok = expect("key delete status", get32(response() + 4), 0) && ok;
  ok = run_command("key export after the delete", id, export_words, 2, 8, 2060) && ok;
  ok = expect("key export after the delete status", get32(response() + 2056), 4) && ok;
  return ok;
}

// The app's log lines, as the ring holds them (printable text only).
void put_app_log() {
  auto* ring = reinterpret_cast<const volatile char*>(kAppLog);
  bool start = true;
  for (uint32_t i = 0; i < kAppLogSize; ++i) {
    const char c = ring[i];
    if (c < ' ' || c > '~') {
      if (!start) putc('\n');
      start = true;
      continue;
    }
    if (start) puts("payload: app log: ");
    start = false;
    putc(c);
  }
  if (!start) putc('\n');
}

void put_files() {
  for (uint32_t i = 0; i < kFiles; ++i) {
    if (g_files[i].used == 0) continue;
    puts("payload: store holds ");
    put_text(g_files[i].path, kPathMax);
    puts(", ");
    puthex(g_files[i].size);
    puts(" bytes\n");
  }
}

}  // namespace

extern "C" [[noreturn]] void payload_main(uint64_t, uint64_t) {
  puts("payload: running at EL2\n");
  const uint64_t size = elf_file_size(kImage), library_size = elf_file_size(kLibrary);
  if (size == 0 || library_size == 0) {
    puts("payload: app or library image missing in RAM\n");
    semihost_exit(1);
  }
  for (uint32_t i = 0; i < kFiles; ++i) g_files[i].used = 0;
  bool ok = declare_app_region();
  static const smc_case kListener = {
      "store listener registered",
      {0x32000201, 0x83, kStoreListener, kListenerBuffer, kListenerSize},
      1,
      {0}};
  ok = run(kListener) && ok;
  ok = register_app_log(kAppLogSize) && ok;
  uint64_t out[4];
  load_image(0x32000107, kLibrary, library_size, out);
  put_answer("payload: library load -> ", out);
  ok = expect("library load", out[0], 0) && ok;
  load_image(0x32000101, kImage, size, out);
  put_answer("payload: app start -> ", out);
  ok = expect("app start", out[0], 0) && ok;
  const uint64_t id = out[3];
  if (out[0] == 0) {
    ok = queries(id) && ok;
    ok = hash(id) && ok;
    ok = aes(id) && ok;
    ok = key_store(id) && ok;
    static smc_case shutdown = {"app shutdown", {0x32000102, 0x1, 0}, 1, {0}};
    shutdown.regs[2] = id;
    ok = run(shutdown) && ok;
    send_command(id, kRequest, 4, kResponse, 12, kRest, out);
    ok = expect("command after shutdown", out[1], -19) && ok;
  }
  put_app_log();
  put_files();
  puts("payload: store requests ");
  puthex(g_requests);
  puts(", data bytes written ");
  puthex(g_written);
  puts(", read ");
  puthex(g_read);
  putc('\n');
  static const smc_case kDeregister = {
      "store listener deregistered", {0x32000202, 0x1, kStoreListener}, 1, {0}};
  ok = run(kDeregister) && ok;
  puts(ok ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(ok ? 0 : 1);
}
