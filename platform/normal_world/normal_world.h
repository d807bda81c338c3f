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
  // The normal world's DDR window and the secure-app region it declares.
  static constexpr uint64_t kArenaBase = 0x80000000;
  static constexpr uint64_t kArenaSize = 0x400000;
  static constexpr uint64_t kAppRegionBase = 0x84000000;
  static constexpr uint64_t kAppRegionSize = 0x400000;

  // Resets the kernel's host state (a fresh boot with the trusted-app
  // manager started) and maps the normal world's arenas.
  NormalWorld();
  ~NormalWorld();

  // One SMC with the parameter layout the table gives `id`.
  SmcAnswer Smc(uint32_t id, std::vector<uint64_t> args = {});
  // The same with an explicit parameter layout word.
  SmcAnswer SmcWithLayout(uint32_t id, uint32_t layout, std::vector<uint64_t> args);

  // Normal-world memory: a fresh block of `size` bytes (16-byte aligned,
  // zeroed), and the bytes at a physical address.
  uint64_t Alloc(size_t size);
  uint64_t Put(const void* data, size_t size);
  uint8_t* At(uint64_t address);

  void RegisterListener(uint32_t id, ListenerService service);
  // Runs listener `id` over its shared buffer; -1 when none is registered.
  int64_t ServeListener(uint32_t id, uint8_t* buffer, size_t length);

  // Registers a page-aligned buffer of `size` bytes for listener `id` with
  // the kernel (SMC 0x32000201); 0 or the kernel's result.
  int RegisterKernelListener(uint32_t id, size_t size);
  // Runs body on a kernel thread (as app `app_id`, none for 0) and answers
  // each listener request it makes with the service registered for that
  // id (SMC 0x32000203), until body returns; false when it is left waiting
  // for a listener that no service answers.
  bool RunServingListeners(std::function<void()> body, uint32_t app_id = 0);

  // Listener 11, the time service of the certificate checks, answered from
  // a settable clock (seconds since 1970-01-01). A request has bytes 0 and
  // 1 = 2, 3; the answer holds the clock as a 64-bit word at offset 4 and
  // the service's status word (0) at offset 12.
  static constexpr uint32_t kTimeListener = 11;
  int ServeTime(uint64_t seconds);
  void SetClock(uint64_t seconds) { clock_ = seconds; }

 private:
  struct KernelRun;

  std::mutex kernel_lock_;  // one call at a time
  uint64_t next_ = kArenaBase;
  std::map<uint32_t, ListenerService> listeners_;
  uint64_t clock_ = 0;
  // Threads of RunServingListeners stay alive with the harness: one that
  // never finished still belongs to the kernel's scheduler.
  std::vector<std::unique_ptr<KernelRun>> runs_;
  uint32_t next_thread_id_ = 0x400;
};

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_NORMAL_WORLD_H_
