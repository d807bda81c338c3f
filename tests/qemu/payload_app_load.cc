// Normal-world payload of the app-load test: the harness has placed a signed
// app image in normal-world RAM at kImage and, for provisioning_app, the
// signed common library at kLibrary. The payload declares the secure-app
// region, loads the library when it is there (SMC 0x32000107), asks the app
// manager to start the image (SMC 0x32000101) and checks each answer; with
// the library it also checks the app's answers to client commands.
#include <stdint.h>

#include "tests/qemu/payload_app_lib.h"
#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

// The last words of the client commands.
constexpr uint64_t kRest = 0x4a002000;
// What the response buffers hold before a command.
constexpr uint32_t kFill = 0xeeeeeeee;
// The size of the apps' log ring.
constexpr uint32_t kAppLogSize = 0x1000;

void start_app(uint64_t size, uint64_t* out) { load_image(0x32000101, kImage, size, out); }

void send(uint64_t id, uint64_t request_len, uint64_t response_len, uint64_t* out) {
  send_command(id, kRequest, request_len, kResponse, response_len, kRest, out);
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
  bool ok = declare_app_region();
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
    ok = register_app_log(kAppLogSize) && ok;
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
