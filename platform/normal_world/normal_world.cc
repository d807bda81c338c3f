#include "platform/normal_world/normal_world.h"

#include <cstring>

#include "platform/soc/soc.h"
#include "platform/vortal/vortal.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/testing/host_kernel.h"

namespace normal_world {

NormalWorld::NormalWorld() {
  tzbsp_host_kernel_reset();
  // The heap and the crypto engine's driver state of an earlier boot lived
  // in memory the reset cleared.
  tzbsp_heap_deinit();
  tzbsp_smc_results_forget();
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  soc::MapArena(kArenaBase, kArenaSize);
  soc::MapArena(kAppRegionBase, kAppRegionSize);
  tzbsp_sched_core_init();
  tzbsp_app_deps_reset();
  tzbsp_app_mgr_init();
  vortal_reset();
}

NormalWorld::~NormalWorld() = default;

SmcAnswer NormalWorld::SmcWithLayout(uint32_t id, uint32_t layout, std::vector<uint64_t> args) {
  std::lock_guard<std::mutex> hold(kernel_lock_);
  uint64_t block[8] = {id, layout};
  for (size_t i = 0; i < args.size() && i < 6; ++i) block[2 + i] = args[i];
  tzbsp_smc_dispatch(block);
  return {static_cast<int64_t>(block[0]), {block[1], block[2], block[3]}};
}

SmcAnswer NormalWorld::Smc(uint32_t id, std::vector<uint64_t> args) {
  const tzbsp_smc_entry* row = tzbsp_smc_lookup(id);
  return SmcWithLayout(id, row != nullptr ? row->param_spec : 0, std::move(args));
}

uint64_t NormalWorld::Alloc(size_t size) {
  uint64_t at = next_;
  next_ = (next_ + size + 15) & ~uint64_t{15};
  if (next_ > kArenaBase + kArenaSize) return 0;
  std::memset(At(at), 0, size);
  return at;
}

uint64_t NormalWorld::Put(const void* data, size_t size) {
  uint64_t at = Alloc(size);
  if (at != 0) std::memcpy(At(at), data, size);
  return at;
}

uint8_t* NormalWorld::At(uint64_t address) { return static_cast<uint8_t*>(phys_ptr(address, 1)); }

void NormalWorld::RegisterListener(uint32_t id, ListenerService service) {
  listeners_[id] = std::move(service);
}

int64_t NormalWorld::ServeListener(uint32_t id, uint8_t* buffer, size_t length) {
  auto it = listeners_.find(id);
  return it == listeners_.end() ? -1 : it->second(buffer, length);
}

struct NormalWorld::KernelRun {
  std::function<void()> body;
  bool returned = false;
  std::vector<uint8_t> stack = std::vector<uint8_t>(64 * 1024);
  tzbsp_thread tcb = {};

  static void Entry(uint64_t arg) {
    auto* run = reinterpret_cast<KernelRun*>(arg);
    run->body();
    run->returned = true;
  }
};

int NormalWorld::RegisterKernelListener(uint32_t id, size_t size) {
  // Lending a buffer programs a partition on the normal world's DDR channel.
  g_tzbsp_ddr_ranges[0][0] = {kArenaBase, 0x3ff00000, 0, {}};
  const uint64_t buffer = (Alloc(size + 0xfff) + 0xfff) & ~uint64_t{0xfff};
  const SmcAnswer a = Smc(0x32000201, {id, buffer, size});
  // The handlers' results travel in the first result word.
  return static_cast<int>(a.value == -2 ? static_cast<int64_t>(a.results[0]) : a.value);
}

bool NormalWorld::RunServingListeners(std::function<void()> body, uint32_t app_id) {
  runs_.emplace_back(new KernelRun);
  KernelRun* run = runs_.back().get();
  run->body = std::move(body);
  tzbsp_thread* t = tzbsp_thread_create("nw_run", KernelRun::Entry, reinterpret_cast<uint64_t>(run),
                                        20, &run->tcb, run->stack.size(), run->stack.data(),
                                        next_thread_id_++, 0, TZBSP_THREAD_KIND_KERNEL, 1, nullptr);
  if (t == nullptr) return false;
  if (app_id != 0) t->app = tzbsp_app_ctx_by_id(app_id);
  if (tzbsp_thread_start(t) != 0) return false;
  tzbsp_become_idle();  // this thread yields to the new one until it blocks or ends
  while (!run->returned) {
    const uint64_t id = tzbsp_listener_busy_id();
    const tzbsp_listener* pending = nullptr;
    for (uint32_t i = 0; i < TZBSP_LISTENERS; ++i) {
      const tzbsp_listener& l = tzbsp_listener_table()[i];
      if (l.id == id && l.state == TZBSP_LISTENER_PENDING) pending = &l;
    }
    if (pending == nullptr || listeners_.count(static_cast<uint32_t>(id)) == 0) return false;
    const int64_t value = ServeListener(static_cast<uint32_t>(id), At(pending->buffer),
                                        static_cast<size_t>(pending->size));
    Smc(0x32000203, {id, static_cast<uint64_t>(value)});
    tzbsp_thread_yield();  // the answered thread runs until it blocks or ends
  }
  return true;
}

int NormalWorld::ServeTime(uint64_t seconds) {
  clock_ = seconds;
  RegisterListener(kTimeListener, [this](uint8_t* buffer, size_t length) -> int64_t {
    if (length < 16 || buffer[0] != 2 || buffer[1] != 3) return -1;
    const uint32_t status = 0;
    std::memcpy(buffer + 4, &clock_, 8);
    std::memcpy(buffer + 12, &status, 4);
    return 0;
  });
  return RegisterKernelListener(kTimeListener, 0x1000);
}

}  // namespace normal_world
