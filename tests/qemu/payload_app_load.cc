// Normal-world payload of the app-load test: the harness has placed a signed
// app image in normal-world RAM at kImage and, for provisioning_app, the
// signed common library at kLibrary. The payload declares the secure-app
// region, loads the library when it is there (SMC 0x32000107), asks the app
// manager to start the image (SMC 0x32000101) and checks each answer; with
// the library it also checks the app's answers to client commands.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

constexpr uint64_t kImage = 0x48000000;
constexpr uint64_t kLibrary = 0x49000000;
constexpr uint64_t kRegion = 0x50000000;
constexpr uint64_t kRegionSize = 0x1000000;
// Normal-world buffers of the client commands.
constexpr uint64_t kRequest = 0x4a000000;
constexpr uint64_t kResponse = 0x4a001000;
constexpr uint64_t kRest = 0x4a002000;
// What the response buffers hold before a command.
constexpr uint32_t kFill = 0xeeeeeeee;
// The apps' log ring (SMC 0x32000106).
constexpr uint64_t kAppLog = 0x4a010000;
constexpr uint32_t kAppLogSize = 0x1000;

uint64_t read64(uint64_t at) { return *reinterpret_cast<const volatile uint64_t*>(at); }
uint32_t read32(uint64_t at) { return *reinterpret_cast<const volatile uint32_t*>(at); }
uint16_t read16(uint64_t at) { return *reinterpret_cast<const volatile uint16_t*>(at); }

// The file length of the 64-bit ELF image at `at`: the end of its last
// segment or of its section table, whichever is later; 0 when it is no
// 64-bit ELF file.
uint64_t elf_file_size(uint64_t at) {
  if (read32(at) != 0x464c457f || (read32(at + 4) & 0xff) != 2) return 0;
  const uint64_t phoff = read64(at + 32), shoff = read64(at + 40);
  const uint16_t phentsize = read16(at + 54), phnum = read16(at + 56);
  const uint16_t shentsize = read16(at + 58), shnum = read16(at + 60);
  uint64_t end = shoff + uint64_t{shentsize} * shnum;
  for (uint16_t i = 0; i < phnum; ++i) {
    const uint64_t ph = at + phoff + uint64_t{i} * phentsize;
    const uint64_t seg_end = read64(ph + 8) + read64(ph + 32);
    if (seg_end > end) end = seg_end;
  }
  return end;
}

// SMC `id` (0x32000101 an app, 0x32000107 the common library) over the
// image of `size` bytes at `at`: x0..x3 of the answer in out.
void load_image(uint32_t id, uint64_t at, uint64_t size, uint64_t* out) {
  uint64_t regs[8];
  for (uint64_t& r : regs) r = 0;
  regs[0] = id;
  regs[1] = 0x3;
  regs[3] = size;
  regs[4] = at;
  payload_smc(regs);
  for (int i = 0; i < 4; ++i) out[i] = regs[i];
}

void start_app(uint64_t size, uint64_t* out) { load_image(0x32000101, kImage, size, out); }

// A client command (SMC 0x30000001) to app `id` over the request and
// response buffers: x0..x3 of the answer in out.
void send(uint64_t id, uint64_t request_len, uint64_t response_len, uint64_t* out) {
  uint64_t regs[8];
  for (uint64_t& r : regs) r = 0;
  regs[0] = 0x30000001;
  regs[1] = 0x885;
  regs[2] = id;
  regs[3] = kRequest;
  regs[4] = request_len;
  // A call of five arguments: x5 points at the last two, as 32-bit words.
  auto* rest = reinterpret_cast<volatile uint32_t*>(kRest);
  rest[0] = static_cast<uint32_t>(kResponse);
  rest[1] = static_cast<uint32_t>(response_len);
  regs[5] = kRest;
  payload_smc(regs);
  for (int i = 0; i < 4; ++i) out[i] = regs[i];
}

void put_answer(const char* what, const uint64_t* out) {
  puts(what);
  for (int i = 0; i < 4; ++i) {
    puthex(out[i]);
    putc(' ');
  }
  putc('\n');
}

void put_words(volatile uint32_t* at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    puthex(at[i]);
    putc(' ');
  }
  putc('\n');
}

// Whether the apps' log ring holds `text`.
bool app_log_has(const char* text) {
  auto* ring = reinterpret_cast<const volatile char*>(kAppLog);
  for (uint32_t at = 0; at < kAppLogSize; ++at) {
    uint32_t n = 0;
    while (text[n] != '\0' && at + n < kAppLogSize && ring[at + n] == text[n]) ++n;
    if (text[n] == '\0') return true;
  }
  return false;
}

// The app's version, then random bytes twice, through its client commands:
// each answer is checked, and every response byte past what the command
// writes keeps the fill.
bool client_commands(uint64_t id) {
  auto* req = reinterpret_cast<volatile uint32_t*>(kRequest);
  auto* rsp = reinterpret_cast<volatile uint32_t*>(kResponse);
  uint64_t out[4];
  req[0] = 11;
  for (int i = 0; i < 4; ++i) rsp[i] = kFill;
  send(id, 4, 12, out);
  put_answer("payload: version command -> ", out);
  puts("payload: version response ");
  put_words(rsp, 4);
  bool ok = expect("version command", out[1], 0);
  ok = expect("version", rsp[1], 40000) && ok;
  ok = expect("version status", rsp[2], 0) && ok;
  ok = expect("past the version response", rsp[3], kFill) && ok;

  // 16 random bytes: words 1 to 4 of the response, the status at byte 2052.
  uint32_t first[4];
  for (int round = 0; round < 2; ++round) {
    req[0] = 101;
    req[1] = 16;
    for (int i = 0; i < 6; ++i) rsp[i] = kFill;
    rsp[513] = kFill;
    send(id, 8, 2056, out);
    put_answer("payload: random command -> ", out);
    puts("payload: random response ");
    put_words(rsp, 6);
    ok = expect("random command", out[1], 0) && ok;
    ok = expect("random status", rsp[513], 0) && ok;
    ok = expect("past the random bytes", rsp[5], kFill) && ok;
    // Random bytes: not the fill, and another request gives others.
    bool filled = true, same = true;
    for (int i = 0; i < 4; ++i) {
      filled = filled && rsp[1 + i] == kFill;
      if (round == 0) first[i] = rsp[1 + i];
      same = same && first[i] == rsp[1 + i];
    }
    ok = expect("random bytes written", filled ? 1 : 0, 0) && ok;
    if (round == 1) ok = expect("random bytes differ", same ? 1 : 0, 0) && ok;
  }
  return ok;
}

}  // namespace

extern "C" [[noreturn]] void payload_main(uint64_t, uint64_t) {
  puts("payload: running at EL2\n");
  const uint64_t size = elf_file_size(kImage);
  if (size == 0) {
    puts("payload: no app image in RAM\n");
    semihost_exit(1);
  }
  static const smc_case kRegionCase = {
      "secure-app region", {0x32000105, 0x22, kRegion, kRegionSize}, 1, {0}};
  bool ok = run(kRegionCase);
  uint64_t out[4];
  const uint64_t library_size = elf_file_size(kLibrary);
  const bool library = library_size != 0;
  if (library) {
    load_image(0x32000107, kLibrary, library_size, out);
    put_answer("payload: library load -> ", out);
    ok = expect("library load", out[0], 0) && ok;
    // Loaded once per width: a second load changes nothing.
    load_image(0x32000107, kLibrary, library_size, out);
    ok = expect("library load again", out[0], 0) && ok;
    // The app logs through the library's log sink into this ring.
    auto* ring = reinterpret_cast<volatile uint32_t*>(kAppLog);
    for (uint32_t i = 0; i < kAppLogSize / 4; ++i) ring[i] = 0;
    static const smc_case kLogCase = {
        "app log ring", {0x32000106, 0x22, kAppLog, kAppLogSize}, 1, {0}};
    ok = run(kLogCase) && ok;
  }
  start_app(size, out);
  put_answer("payload: app start -> ", out);
  const uint64_t id = out[3];  // x3: the app's id
  uint64_t again[4];
  start_app(size, again);
  if (out[0] != 0) {
    // A failed start leaves nothing behind: the same image starts the same
    // way again.
    ok = expect("app start again, same answer", again[1], static_cast<int64_t>(out[1])) && ok;
    puts(ok ? "payload: PASS\n" : "payload: FAIL\n");
    semihost_exit(ok ? 0 : 1);
  }
  ok = expect("app start", out[0], 0) && ok;
  // The app runs: the same image does not start a second time.
  ok = expect("app start again", again[1], -38) && ok;

  if (library) {
    ok = client_commands(id) && ok;
    // The app's start-up and its version command logged through the
    // library, under the mask the app set.
    ok = expect("app log: init", app_log_has("Prov service Init") ? 1 : 0, 1) && ok;
    ok = expect("app log: version", app_log_has("vesk_version 40000") ? 1 : 0, 1) && ok;
  } else {
    // Without the library's cache callbacks the lent buffers cannot be
    // made visible to the app: the command is refused.
    send(id, 4, 12, out);
    put_answer("payload: command without the library -> ", out);
    ok = expect("command without the library", out[1], -1) && ok;
  }

  // Shut down (SMC 0x32000102): the app is gone, its id unknown.
  static smc_case shutdown = {"app shutdown", {0x32000102, 0x1, 0}, 1, {0}};
  shutdown.regs[2] = id;
  ok = run(shutdown) && ok;
  uint64_t gone[4];
  send(id, 4, 12, gone);
  put_answer("payload: command after shutdown -> ", gone);
  ok = expect("command after shutdown", gone[1], -19) && ok;
  if (library) {
    // Forgotten (SMC 0x32000108), the library's pages go back and the
    // kernel no longer calls its callbacks: the app starts again without
    // it, and its commands are refused as without a library.
    static const smc_case kForget = {"library forgotten", {0x32000108, 0x0}, 1, {0}};
    ok = run(kForget) && ok;
    start_app(size, out);
    put_answer("payload: app start without the library -> ", out);
    ok = expect("app start without the library", out[0], 0) && ok;
    send(out[3], 4, 12, gone);
    put_answer("payload: command after the library is forgotten -> ", gone);
    ok = expect("command after the library is forgotten", gone[1], -1) && ok;
  }
  puts(ok ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(ok ? 0 : 1);
}
