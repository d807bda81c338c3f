/*
 * Plays the normal world against the secure kernel running in the same process. The constructor
 * resets the kernel's state and maps the arenas; after that, calls are packed into a register
 * block and dispatched under one lock, with their buffers taken from an arena that is handed out
 * upwards. Calls that wait for a listener go through RunServing, which runs them on a kernel
 * thread and alternates between that thread and the registered services until the body returns.
 * KeystoreStore is one such service and keeps the saved key store in memory.
 */
#include "platform/normal_world/normal_world.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/soc/soc.h"
#include "platform/vortal/vortal.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/security/keystore.h"
#include "secure/security/rollback.h"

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
  tzbsp_keystore_reset();
  tzbsp_rollback_reset();
}

NormalWorld::~NormalWorld() = default;

SmcAnswer NormalWorld::SmcWithLayout(uint32_t id, uint32_t layout, std::vector<uint64_t> args) {
  std::lock_guard<std::mutex> hold(kernel_lock_);
  // The block holds the id, the layout and up to six arguments. Missing arguments are 0 and
  // further ones are dropped; the kernel's answer comes back in the first four words.
  uint64_t block[8] = {id, layout};
  for (size_t i = 0; i < args.size() && i < 6; ++i) block[2 + i] = args[i];
  tzbsp_smc_dispatch(block);
  return {static_cast<int64_t>(block[0]), {block[1], block[2], block[3]}};
}

SmcAnswer NormalWorld::Smc(uint32_t id, std::vector<uint64_t> args) {
  const tzbsp_smc_entry* row = tzbsp_smc_lookup(id);
  // An id without a table row is still dispatched, with layout 0, so the kernel's own answer to it
  // can be seen.
  return SmcWithLayout(id, row != nullptr ? row->param_spec : 0, std::move(args));
}

uint64_t NormalWorld::Alloc(size_t size) {
  uint64_t at = next_;
  // Rounds the next address up to 16: from an aligned start, 20 bytes advance it by 32. It moves
  // even when the arena is exhausted, so after one failure later calls answer 0 as well.
  next_ = (next_ + size + 15) & ~uint64_t{15};
  if (next_ > kArenaBase + kArenaSize) return 0;
  // The whole block: an arena another test mapped at the same address may
  // be shorter.
  std::memset(phys_ptr(at, size), 0, size);
  return at;
}

uint64_t NormalWorld::Put(const void* data, size_t size) {
  uint64_t at = Alloc(size);
  if (at != 0) std::memcpy(phys_ptr(at, size), data, size);
  return at;
}

uint8_t* NormalWorld::At(uint64_t address) { return static_cast<uint8_t*>(phys_ptr(address, 1)); }

void NormalWorld::RegisterListener(uint32_t id, ListenerService service) {
  // A second registration under the same id replaces the first.
  listeners_[id] = std::move(service);
}

int64_t NormalWorld::ServeListener(uint32_t id, uint8_t* buffer, size_t length) {
  auto it = listeners_.find(id);
  return it == listeners_.end() ? -1 : it->second(buffer, length);
}

bool NormalWorld::ReadLoadWindows() {
  // The fixture is copied in only when the regions cannot be read yet; the second call then parses
  // it.
  if (tzbsp_oem_get_pil_load_regions() == 0) return true;
  std::ifstream f(std::string(DEVCFG_FIXTURE_DIR) + "/devcfg_fixture_pil.bin", std::ios::binary);
  const std::vector<char> blob((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
  void* at = phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, blob.size());
  if (blob.empty() || at == nullptr) return false;
  std::memcpy(at, blob.data(), blob.size());
  return tzbsp_oem_get_pil_load_regions() == 0;
}

int64_t NormalWorld::DeclareAppRegion() {
  if (!ReadLoadWindows()) return -1;
  // Filled in only when empty, so regions and ranges set up beforehand are kept.
  if (g_tzbsp_ddr_regions.count == 0) g_tzbsp_ddr_regions = {{{kArenaBase, 0x10000000}}, 1};
  if (g_tzbsp_ddr_ranges[0][0].size == 0)
    g_tzbsp_ddr_ranges[0][0] = {kArenaBase, 0x3ff00000, 0, {}};
  return Smc(0x32000105, {kAppRegionBase, kAppRegionSize}).value;
}

int64_t NormalWorld::RegisterListenerBuffer(uint32_t id, size_t size) {
  // The extra 0xfff bytes leave room to round up to a page and still hold size bytes. A failed
  // Alloc stays 0 through the rounding.
  const uint64_t buffer = (Alloc(size + 0xfff) + 0xfff) & ~uint64_t{0xfff};
  // Lending programs the buffer's DDR channel.
  if (g_tzbsp_ddr_ranges[0][0].size == 0)
    g_tzbsp_ddr_ranges[0][0] = {kArenaBase, 0x3ff00000, 0, {}};
  SmcAnswer a = Smc(0x32000201, {id, buffer, size});
  // With a value of -2 the actual code is in the first result, as a signed 32-bit number.
  return a.value == -2 ? static_cast<int64_t>(static_cast<int32_t>(a.results[0])) : a.value;
}

void NormalWorld::RunEntry(uint64_t argument) {
  Run* run = reinterpret_cast<Run*>(argument);
  run->body();
  // Set last, because RunServing stops its loop and frees the run once it sees this.
  run->returned = true;
}

bool NormalWorld::RunServing(std::function<void()> body, const uint8_t* ident) {
  runs_.emplace_back(new Run);
  // The thread gets this pointer as its argument; the Run is allocated on its own, so its address
  // holds when runs_ grows.
  Run* run = runs_.back().get();
  run->body = std::move(body);
  run->stack.resize(256 * 1024);
  run->tcb.reset(new tzbsp_thread);
  tzbsp_thread* t = tzbsp_thread_create("nwrun", RunEntry, reinterpret_cast<uint64_t>(run), 20,
                                        run->tcb.get(), run->stack.size(), run->stack.data(),
                                        next_thread_id_++, 0, TZBSP_THREAD_KIND_KERNEL, 1, ident);
  if (t == nullptr || tzbsp_thread_start(t) != 0) return false;
  tzbsp_become_idle();  // the caller's thread yields to the new one
  // Each pass answers the first pending listener in table order. If none is pending while the body
  // is unfinished, the thread waits for something else and the run ends with false. Its Run then
  // stays in runs_, because the thread may still use that stack.
  while (!run->returned) {
    tzbsp_listener* pending = nullptr;
    for (uint32_t i = 0; i < TZBSP_LISTENERS && pending == nullptr; ++i) {
      tzbsp_listener& l = tzbsp_listener_table()[i];
      if (l.id != TZBSP_LISTENER_FREE && l.state == TZBSP_LISTENER_PENDING) pending = &l;
    }
    if (pending == nullptr) return false;
    const uint32_t id = static_cast<uint32_t>(pending->id);
    auto* buffer = static_cast<uint8_t*>(phys_ptr(pending->buffer, pending->size));
    const int64_t served = buffer != nullptr ? ServeListener(id, buffer, pending->size) : -1;
    // The kernel is told only of failure: a service's 264 becomes 0, while -1 is passed on as it
    // is.
    const uint64_t answer = served < 0 ? static_cast<uint64_t>(served) : 0;
    Smc(0x32000203, {id, answer});
    tzbsp_thread_yield();  // the woken thread runs until it waits or ends
  }
  // The thread has stopped and runs no more: its record and stack go.
  tzbsp_thread_destroy(run->tcb.get());
  // Erasing frees the thread's record and stack, so it comes after the thread is destroyed.
  for (auto it = runs_.begin(); it != runs_.end(); ++it) {
    if (it->get() == run) {
      runs_.erase(it);
      break;
    }
  }
  return true;
}

int NormalWorld::ServeTime(uint64_t seconds) {
  clock_ = seconds;
  // The service reads clock_ at each request, so a later ServeTime changes what it answers. The
  // answer is eight bytes of seconds at 4 and a zero status at 12, hence the minimum length of 16.
  RegisterListener(kTimeListener, [this](uint8_t* buffer, size_t length) -> int64_t {
    if (length < 16 || buffer[0] != 2 || buffer[1] != 3) return -1;
    const uint32_t status = 0;
    std::memcpy(buffer + 4, &clock_, 8);
    std::memcpy(buffer + 12, &status, 4);
    return 0;
  });
  return static_cast<int>(RegisterListenerBuffer(kTimeListener, 0x1000));
}

KeystoreStore::KeystoreStore(NormalWorld& nw) {
  nw.RegisterListener(0x3000,
                      [this](uint8_t* buffer, size_t length) { return Serve(buffer, length); });
}

int64_t KeystoreStore::Serve(uint8_t* buffer, size_t length) {
  if (length < 12) return -1;
  // The requests' length words name the part of the buffer they use.
  uint32_t command = 0, asked = 0;
  std::memcpy(&command, buffer, 4);
  std::memcpy(&asked, buffer + 4, 4);
  // The asked length is cut to the buffer and then raised to at least 12, which keeps room - 12
  // below from wrapping. The check on length makes 12 bytes available.
  size_t room = asked < length ? asked : length;
  if (room < 12) room = 12;
  if (faults != nullptr && !faults->powered()) return -1;
  if (command == 0x203) {
    // Without faults each save runs in full and is answered. With them a save uses up a step even
    // when status_ keeps it from being stored.
    const StepFaults::Step step =
        faults != nullptr ? faults->Next() : StepFaults::Step{true, false, true};
    if (status_ == 0 && step.run) {
      const size_t end = room > 8 ? room : 8;
      // A torn save leaves the first half of the new bytes over the old.
      const size_t n = step.half ? (end - 8) / 2 : end - 8;
      // Tearing a 100-byte save over 100 stored bytes replaces the first 50 and keeps the last 50.
      // When no more than that half was stored before, the half is all that remains.
      if (step.half && stored_.size() > n) {
        std::copy(buffer + 8, buffer + 8 + n, stored_.begin());
      } else {
        stored_.assign(buffer + 8, buffer + 8 + n);
      }
      ++saves_;
    }
    // The bytes may have been stored by now, so the kernel can see a failure for a save that took
    // effect.
    if (!step.answer) return -1;
    std::memcpy(buffer + 4, &status_, 4);
    return 8;
  }
  if (command == 0x202) {
    // The saved bytes run to the end of the save's buffer; what does not fit
    // behind the longer load header is the tail of that padding.
    const size_t n = stored_.size() < room - 12 ? stored_.size() : room - 12;
    const uint32_t total = static_cast<uint32_t>(12 + n);
    std::memcpy(buffer + 4, &status_, 4);
    std::memcpy(buffer + 8, &total, 4);
    if (status_ == 0 && n != 0) std::memcpy(buffer + 12, stored_.data(), n);
    return total;
  }
  return -1;
}

}  // namespace normal_world
