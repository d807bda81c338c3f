// The normal world of the host tests: it owns normal-world arenas (DDR that
// the ownership table gives the normal world), issues SMCs through the
// dispatcher's entry point one call at a time, and serves listeners by id.
// Each listener's service is registered by the tests that need it.
#ifndef PLATFORM_NORMAL_WORLD_NORMAL_WORLD_H_
#define PLATFORM_NORMAL_WORLD_NORMAL_WORLD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/normal_world/step_faults.h"

struct tzbsp_thread;

namespace normal_world {

// What an SMC answered: x0 and the three result words.
struct SmcAnswer {
  int64_t value;
  uint64_t results[3];
};

// A listener's service: the request bytes in the shared buffer, answered in
// place; returns the response length or a negative error.
using ListenerService = std::function<int64_t(uint8_t* buffer, size_t length)>;

class NormalWorld {
 public:
  // The normal world's DDR window and the secure-app region it declares,
  // at the start of the secure-app window.
  static constexpr uint64_t kArenaBase = 0x80000000;
  static constexpr uint64_t kArenaSize = 0x400000;
  static constexpr uint64_t kAppRegionBase = 0x86600000;
  static constexpr uint64_t kAppRegionSize = 0x400000;

  // The peripheral-image load windows, read as the kernel's start-up reads
  // them from the board's configuration; when the configuration in place
  // holds none, the board's own ("devcfg_fixture_pil": a 16 MiB secure-app
  // window) is placed as blob 1 first. Whether they were read.
  static bool ReadLoadWindows();

  // Resets the kernel's host state (a fresh boot with the trusted-app
  // manager started) and maps the normal world's arenas.
  NormalWorld();
  ~NormalWorld();

  // One SMC with the parameter layout the table gives `id`.
  SmcAnswer Smc(uint32_t id, std::vector<uint64_t> args = {});
  // The same with an explicit parameter layout word.
  SmcAnswer SmcWithLayout(uint32_t id, uint32_t layout, std::vector<uint64_t> args);
  // Declares the secure-app region (SMC 0x32000105) after reading the load
  // windows and listing the DDR the kernel keeps and its access-control
  // channel, which the declaration checks and programs; the SMC's answer.
  int64_t DeclareAppRegion();

  // Normal-world memory: a fresh block of `size` bytes (16-byte aligned,
  // zeroed), and the bytes at a physical address.
  uint64_t Alloc(size_t size);
  uint64_t Put(const void* data, size_t size);
  uint8_t* At(uint64_t address);

  void RegisterListener(uint32_t id, ListenerService service);
  // Runs listener `id` over its shared buffer; -1 when none is registered.
  int64_t ServeListener(uint32_t id, uint8_t* buffer, size_t length);
  // Registers listener `id` with the kernel over a fresh page-aligned buffer
  // of `size` bytes (SMC 0x32000201); the SMC's answer.
  int64_t RegisterListenerBuffer(uint32_t id, size_t size);

  // Runs body on a kernel thread of its own (with the 8-byte owner
  // identifier ident, when given) and, each time it waits for a listener,
  // serves the request from the registered services and answers it (the
  // answer is 0, or the service's negative error). True when body returned;
  // false when it still waits for something else.
  bool RunServing(std::function<void()> body, const uint8_t* ident = nullptr);

  // Listener 11, the time service of the certificate checks, answered from
  // a settable clock (seconds since 1970-01-01). A request has bytes 0 and
  // 1 = 2, 3; the answer holds the clock as a 64-bit word at offset 4 and
  // the service's status word (0) at offset 12.
  static constexpr uint32_t kTimeListener = 11;
  int ServeTime(uint64_t seconds);
  void SetClock(uint64_t seconds) { clock_ = seconds; }

 private:
  struct Run {
    std::function<void()> body;
    bool returned = false;
    std::vector<uint8_t> stack;
    std::unique_ptr<tzbsp_thread> tcb;
  };
  static void RunEntry(uint64_t argument);
  std::vector<std::unique_ptr<Run>> runs_;
  uint32_t next_thread_id_ = 0x700;

  std::mutex kernel_lock_;  // one call at a time
  uint64_t next_ = kArenaBase;
  std::map<uint32_t, ListenerService> listeners_;
  uint64_t clock_ = 0;
};

// The keystore's storage behind listener 0x3000: a save (0x203) keeps the
// images it sends, a load (0x202) returns what the last save sent.
class KeystoreStore {
 public:
  explicit KeystoreStore(NormalWorld& nw);
  // What the last save sent (the bytes after its 8-byte header).
  std::vector<uint8_t>& stored() { return stored_; }
  // The status the next requests answer (0: success).
  void set_status(uint32_t status) { status_ = status; }
  int saves() const { return saves_; }
  // Power cuts and failures of the saves, when set.
  StepFaults* faults = nullptr;

 private:
  int64_t Serve(uint8_t* buffer, size_t length);
  std::vector<uint8_t> stored_;
  uint32_t status_ = 0;
  int saves_ = 0;
};

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_NORMAL_WORLD_H_
