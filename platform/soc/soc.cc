#include "platform/soc/soc.h"
#include "platform/soc/smmu_model.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/devices/smem_image.h"
#include "platform/soc/access_unit_model.h"
#include "platform/soc/bimc_model.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/clock_model.h"
#include "platform/soc/fuserom_model.h"
#include "platform/soc/ice_model.h"
#include "platform/soc/km_model.h"
#include "platform/soc/prng_model.h"
#include "platform/soc/timer_models.h"
#include "platform/soc/translation.h"
#include "secure/drivers/smem_location.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smem.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/monitor.h"

namespace soc {
namespace {

constexpr int kCpus = 4;

struct Attachment {
  uint64_t base;
  uint64_t size;
  Model* model;
};

struct Arena {
  uint64_t base;
  uint64_t size;
  uint8_t* mem;
};

std::recursive_mutex g_mu;
}  // namespace
std::function<uint64_t(const uint64_t* regs)> g_secondary;
namespace {
PlainRegisters g_plain;
std::vector<Attachment> g_models;
std::vector<BusAccess> g_bus_log;
std::vector<Arena> g_arenas;
bool g_host_memory = true;
std::function<void(uint64_t pa, uint64_t len)> g_phys_hook;
uint64_t g_regs[kCpus][SYSREG_COUNT];
std::vector<SysOp> g_ops[kCpus];
thread_local uint32_t t_cpu = 0;

Model* FindModel(uint64_t pa, uint64_t* offset) {
  for (auto it = g_models.rbegin(); it != g_models.rend(); ++it) {
    if (pa >= it->base && pa < it->base + it->size) {
      *offset = pa - it->base;
      return it->model;
    }
  }
  *offset = pa;
  return &g_plain;
}

void ResetRegisters(uint32_t cpu) {
  for (uint64_t& r : g_regs[cpu]) r = 0;
  g_regs[cpu][SYSREG_MPIDR_EL1] = 0x80000000u | ((cpu >> 1) << 8) | (cpu & 1);
  g_regs[cpu][SYSREG_MIDR_EL1] = 0x411fd070;  // a generic core: no chip-only registers
  g_regs[cpu][SYSREG_CTR_EL0] = 4u << 16;     // 64-byte lines
  g_regs[cpu][SYSREG_DAIF] = 0x3c0;
  g_regs[cpu][SYSREG_CURRENTEL] = 1u << 2;
  g_ops[cpu].clear();
}

}  // namespace

uint32_t PlainRegisters::Read32(uint64_t offset) {
  auto it = values_.find(offset);
  return it == values_.end() ? 0 : it->second;
}

void PlainRegisters::Write32(uint64_t offset, uint32_t value) { values_[offset] = value; }

void AttachModel(uint64_t base, uint64_t size, Model* model) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  g_models.push_back({base, size, model});
}

const std::vector<BusAccess>& BusLog() { return g_bus_log; }
void ClearBusLog() {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  g_bus_log.clear();
  g_bus_log.shrink_to_fit();
}
void ClearRecords() {
  ClearBusLog();
  CryptoEngine().ClearCommands();
  CryptoEngineBam().ClearServed();
}

uint32_t PeekRegister(uint64_t pa) { return g_plain.Read32(pa); }
void PokeRegister(uint64_t pa, uint32_t value) { g_plain.Write32(pa, value); }

void* MapArena(uint64_t base, uint64_t size) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  for (const Arena& a : g_arenas) {
    if (a.base == base && a.size == size) {
      std::memset(a.mem, 0, size);
      return a.mem;
    }
  }
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  // A base mapped before with another size (by an earlier test of the same
  // process) now reaches the new memory; the old stays mapped for a pointer
  // still held, but no address leads to it any more.
  for (Arena& a : g_arenas) {
    if (a.base == base) {
      a = {base, size, static_cast<uint8_t*>(mem)};
      return mem;
    }
  }
  g_arenas.push_back({base, size, static_cast<uint8_t*>(mem)});
  return mem;
}

bool ArenaPhysical(uint64_t host, uint64_t* pa) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  for (const Arena& a : g_arenas) {
    uint64_t mem = reinterpret_cast<uint64_t>(a.mem);
    if (host >= mem && host - mem < a.size) {
      *pa = a.base + (host - mem);
      return true;
    }
  }
  return false;
}

namespace {
constexpr uint64_t kAliasBase = 0x900000000ull;
constexpr uint32_t kAliasShift = 30;
constexpr uint32_t kAliasSlots = 28;  // up to the top of 36 bits
uint64_t g_alias_slot[kAliasSlots];   // host address >> 30, or 0 when free
}  // namespace

bool HostAlias(uint64_t host, uint64_t* pa) {
  if (host >> 40 == 0) return false;
  std::lock_guard<std::recursive_mutex> l(g_mu);
  const uint64_t key = host >> kAliasShift;
  const uint64_t offset = host & ((1ull << kAliasShift) - 1);
  auto alias = [&](uint32_t i) {
    g_alias_slot[i] = key;
    *pa = kAliasBase + (uint64_t{i} << kAliasShift) + offset;
    return true;
  };
  for (uint32_t i = 0; i < kAliasSlots; ++i) {
    if (g_alias_slot[i] == key) return alias(i);
  }
  // A buffer may run on into the next (or start in the previous) host
  // gigabyte; the devices read it as one physical range, so neighbouring
  // gigabytes get neighbouring slots where they can.
  for (uint32_t i = 0; i < kAliasSlots; ++i) {
    if (g_alias_slot[i] != key - 1 && g_alias_slot[i] != key + 1) continue;
    const uint32_t next = g_alias_slot[i] == key - 1 ? i + 1 : i - 1;
    if (next < kAliasSlots && g_alias_slot[next] == 0) return alias(next);
  }
  // A gigabyte without a neighbour takes the middle of three free slots,
  // which keeps both of its neighbours' slots free.
  for (uint32_t i = 1; i + 1 < kAliasSlots; i += 3) {
    if (g_alias_slot[i - 1] == 0 && g_alias_slot[i] == 0 && g_alias_slot[i + 1] == 0) {
      return alias(i);
    }
  }
  for (uint32_t i = 0; i < kAliasSlots; ++i) {
    if (g_alias_slot[i] == 0) return alias(i);
  }
  return false;
}

void ForgetHostAliases() {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  for (uint64_t& slot : g_alias_slot) slot = 0;
}

uint64_t HostLinearEnd(uint64_t host) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  uint64_t end = UINT64_MAX;
  for (const Arena& a : g_arenas) {
    uint64_t mem = reinterpret_cast<uint64_t>(a.mem);
    if (host >= mem && host - mem < a.size) return mem + a.size;
    if (mem > host && mem < end) end = mem;
  }
  if (host >> 40 == 0) return end < (uint64_t{1} << 40) ? end : uint64_t{1} << 40;
  uint64_t slot_end = (host | ((uint64_t{1} << kAliasShift) - 1));
  slot_end = slot_end == UINT64_MAX ? UINT64_MAX : slot_end + 1;
  return end < slot_end ? end : slot_end;
}

void SetHostMemoryOutsideArenas(bool on) { g_host_memory = on; }

void SetPhysLookupHook(const std::function<void(uint64_t pa, uint64_t len)>& fn) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  g_phys_hook = fn;
}

void MapDefaultArenas() {
  using namespace tzbsp_layout;
  MapArena(kOnChipBase, kOnChipSize);
  MapArena(kDumpMainArea, 0x100000);
  MapArena(kSecureDdrBase, kSecureDdrSize);
  MapArena(kKernelHeapAndLocks, kKernelHeapAndLocksEnd - kKernelHeapAndLocks);
  MapArena(kSecureChannelPages, kSecureChannelPagesSize);
  // The boot chain leaves no target-information record: SMEM is at its
  // default place.
  MapArena(TZBSP_SMEM_TARGET_INFO_PTR & ~uint64_t{0xfff}, 0x1000);
  MapArena(TZBSP_SMEM_DEFAULT_BASE, TZBSP_SMEM_DEFAULT_SIZE);
  LayOutSmem();
}

uint8_t* Smem() {
  return static_cast<uint8_t*>(phys_ptr(TZBSP_SMEM_DEFAULT_BASE, TZBSP_SMEM_DEFAULT_SIZE));
}

void LayOutSmem() {
  std::memset(Smem(), 0, TZBSP_SMEM_DEFAULT_SIZE);
  smem_image_init(Smem(), TZBSP_SMEM_DEFAULT_SIZE);
  smem_forget();
}

void* PlaceSmemItem(uint32_t type, const void* data, uint32_t size) {
  return smem_image_place(Smem(), type, data, size);
}

void RemoveSmemItem(uint32_t type) { smem_image_remove(Smem(), type); }

void SetCurrentCpu(uint32_t cpu) { t_cpu = cpu % kCpus; }
uint32_t CurrentCpu() { return t_cpu; }

void RunOnCpu(uint32_t cpu, const std::function<void()>& fn) {
  std::thread t([cpu, &fn] {
    SetCurrentCpu(cpu);
    fn();
  });
  t.join();
}

uint64_t& Reg(tzbsp_sysreg reg) { return g_regs[t_cpu][reg]; }
uint64_t& RegOf(uint32_t cpu, tzbsp_sysreg reg) { return g_regs[cpu % kCpus][reg]; }
std::vector<SysOp>& OpLog(uint32_t cpu) { return g_ops[cpu % kCpus]; }

void SetSecondaryContext(const std::function<uint64_t(const uint64_t* regs)>& fn) {
  g_secondary = fn;
}

void Reset() {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  g_secondary = nullptr;
  g_phys_hook = nullptr;
  g_plain.values().clear();
  g_models.clear();
  g_bus_log.clear();
  for (const Arena& a : g_arenas) std::memset(a.mem, 0, a.size);
  ResetTranslation();
  for (uint32_t cpu = 0; cpu < kCpus; ++cpu) ResetRegisters(cpu);
  // Blocks every kernel path expects to answer: the secure watchdog and the
  // timer frame (tests attach their own instances over these).
  static WatchdogModel watchdog;
  static TimerFrameModel timer_frame;
  watchdog = WatchdogModel();
  timer_frame = TimerFrameModel();
  g_models.push_back({0x004aa000, 0x1000, &watchdog});
  g_models.push_back({0x09880000, 0x1000, &timer_frame});
  FuseRom() = FuseRomModel();
  g_models.push_back({kFuseRomBase, kFuseRomSize, &FuseRom()});
  KeyManager() = KeyManagerModel();
  g_models.push_back({kKmBase, kKmSize, &KeyManager()});
  // The chip's counter runs on its own: a tick per read of its low word.
  timer_frame.set_free_running(true);
  Clocks() = ClockModel();
  g_models.push_back({kClockDeviceBase, kClockDeviceSize, &Clocks()});
  // After the clock controller: protection unit 9's registers sit inside its
  // block, from 0x390000.
  AttachAccessUnits();
  Prng() = PrngModel();
  g_models.push_back({kPrngDeviceBase, kPrngDeviceSize, &Prng()});
  Smmus().Attach();
  Ice(0) = IceModel();
  Ice(1) = IceModel();
  g_models.push_back({kIceUfsBase, kIceDeviceSize, &Ice(0)});
  g_models.push_back({kIceEmmcBase, kIceDeviceSize, &Ice(1)});
  CryptoEngine() = CeModel();
  CryptoEngineBam() = BamModel();
  CryptoEngineBam().Connect(&CryptoEngine());
  g_models.push_back({kCeBase, kCeSize, &CryptoEngine()});
  g_models.push_back({kCeBamBase, kCeBamSize, &CryptoEngineBam()});
  Bimc().Attach();
  std::memset(&g_tzbsp_mon, 0, sizeof(g_tzbsp_mon));
  std::memset(&g_tzbsp_mon_target, 0, sizeof(g_tzbsp_mon_target));
  t_cpu = 0;
}

std::string LogText() {
  tzbsp_diag* d = tzbsp_diag_area();
  if (d == nullptr) return "";
  uint32_t pos = d->header.pos < d->log_size ? d->header.pos : 0;
  std::string out;
  if (d->header.wrap > 0) out.append(d->log + pos, d->log_size - pos);
  out.append(d->log, pos);
  return out;
}

}  // namespace soc

using soc::g_mu;

extern "C" {

char tzbsp_mon_warm_entry[4];

uint32_t hwio_read32(uint64_t pa) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  uint64_t off;
  soc::Model* m = soc::FindModel(pa, &off);
  uint32_t v = m->Read32(off);
  soc::g_bus_log.push_back({false, pa, v});
  return v;
}

void hwio_write32(uint64_t pa, uint32_t value) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  uint64_t off;
  soc::Model* m = soc::FindModel(pa, &off);
  soc::g_bus_log.push_back({true, pa, value});
  m->Write32(off, value);
}

uint64_t hwio_read64(uint64_t pa) {
  return hwio_read32(pa) | (uint64_t{hwio_read32(pa + 4)} << 32);
}

void hwio_write64(uint64_t pa, uint64_t value) {
  hwio_write32(pa, static_cast<uint32_t>(value));
  hwio_write32(pa + 4, static_cast<uint32_t>(value >> 32));
}

void hwio_barrier(void) {}

uint64_t sysreg_read(tzbsp_sysreg reg) { return soc::g_regs[soc::t_cpu][reg]; }

void sysreg_write(tzbsp_sysreg reg, uint64_t value) { soc::g_regs[soc::t_cpu][reg] = value; }

void sysreg_op(tzbsp_sysop op, uint64_t arg) {
  if (op == SYSOP_WFE || op == SYSOP_WFI) {
    std::this_thread::yield();
    return;
  }
  // The full-system barriers order this CPU's stores before its later loads,
  // which the host's own memory order alone does not.
  if (op == SYSOP_DSB_SY || op == SYSOP_DMB_SY) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return;
  }
  if (op == SYSOP_ISB || op == SYSOP_SEV) return;
  // The zeroing block of the cores these models stand for is 64 bytes.
  if (op == SYSOP_DC_ZVA) std::memset(reinterpret_cast<void*>(arg & ~uint64_t{63}), 0, 64);
  // The host has no stage 2: a walk through both stages ends where stage 1
  // does, and no page is read-only.
  if (op == SYSOP_AT_S1E1R || op == SYSOP_AT_S12E1R || op == SYSOP_AT_S12E1W) {
    soc::g_regs[soc::t_cpu][SYSREG_PAR_EL1] = soc::TranslateRead(arg);
  }
  std::vector<soc::SysOp>& log = soc::g_ops[soc::t_cpu];
  if (log.size() < 65536) log.push_back({op, arg});
}

uint64_t sysreg_at_s1e1r_extent(uint64_t va) { return soc::TranslateExtent(va); }

void* phys_ptr(uint64_t pa, uint64_t len) {
  std::lock_guard<std::recursive_mutex> l(g_mu);
  for (const soc::Arena& a : soc::g_arenas) {
    if (pa >= a.base && pa - a.base <= a.size && len <= a.size - (pa - a.base)) {
      if (soc::g_phys_hook) soc::g_phys_hook(pa, len);
      return a.mem + (pa - a.base);
    }
  }
  // Outside every arena the address is the test's own host memory (normal-
  // world buffers in host tests); the secure ranges are always arenas.
  if (!soc::g_host_memory) return nullptr;
  if (pa >= soc::kAliasBase &&
      pa < soc::kAliasBase + (uint64_t{soc::kAliasSlots} << soc::kAliasShift)) {
    uint64_t i = (pa - soc::kAliasBase) >> soc::kAliasShift;
    uint64_t off = pa & ((1ull << soc::kAliasShift) - 1);
    if (soc::g_alias_slot[i] == 0 || len > (1ull << soc::kAliasShift)) return nullptr;
    // A range past the slot's end goes on into the following slot, which
    // holds (or, while free, is given) the following host gigabyte.
    uint64_t room = (1ull << soc::kAliasShift) - off;
    for (uint64_t j = i; room < len; ++j) {
      if (j + 1 >= soc::kAliasSlots) return nullptr;
      bool taken = false;
      for (uint64_t slot : soc::g_alias_slot) taken |= slot == soc::g_alias_slot[j] + 1;
      if (soc::g_alias_slot[j + 1] == 0 && !taken)
        soc::g_alias_slot[j + 1] = soc::g_alias_slot[j] + 1;
      if (soc::g_alias_slot[j + 1] != soc::g_alias_slot[j] + 1) return nullptr;
      room += 1ull << soc::kAliasShift;
    }
    return reinterpret_cast<void*>((soc::g_alias_slot[i] << soc::kAliasShift) + off);
  }
  for (const tzbsp_layout::range& r : tzbsp_layout::kSecureRanges) {
    if (pa < r.base + r.size && pa + len > r.base) return nullptr;
  }
  return reinterpret_cast<void*>(pa);
}

// The kernel's monitor calls run the monitor's own service code on the
// calling simulated CPU, as an SMC from secure EL1 would.
void tzbsp_monitor_call_regs(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                             uint64_t* out) {
  if (x0 == TZBSP_MON_SECONDARY_ENTER && soc::g_secondary) {
    const uint64_t regs[5] = {x0, x1, x2, x3, x4};
    for (int i = 0; i < 8; ++i) out[i] = 0;
    out[0] = soc::g_secondary(regs);
    return;
  }
  tzbsp_mon_frame frame = {};
  frame.regs[0] = x0;
  frame.regs[1] = x1;
  frame.regs[2] = x2;
  frame.regs[3] = x3;
  frame.regs[4] = x4;
  soc::Reg(SYSREG_ESR_EL3) = uint64_t{0x17} << 26;
  uint64_t scr = tzbsp_mon_exception(&frame, TZBSP_VEC_A64_SYNC, 0xe00);
  soc::Reg(SYSREG_SCR_EL3) = scr;
  for (int i = 0; i < 8; ++i) out[i] = frame.regs[i];
}

uint64_t tzbsp_monitor_call(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                            uint64_t x5, uint64_t x6, uint64_t x7) {
  tzbsp_mon_frame frame = {};
  uint64_t regs[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
  for (int i = 0; i < 8; ++i) frame.regs[i] = regs[i];
  soc::Reg(SYSREG_ESR_EL3) = uint64_t{0x17} << 26;
  soc::Reg(SYSREG_SCR_EL3) = tzbsp_mon_exception(&frame, TZBSP_VEC_A64_SYNC, 0xe00);
  return frame.regs[0];
}

void tzbsp_fp_save(tzbsp_fp_ctx* ctx) { std::memset(ctx, 0, sizeof(*ctx)); }
void tzbsp_fp_restore(const tzbsp_fp_ctx* ctx) { (void)ctx; }

// The host's fatal stop ends the process: a death test checks the status
// and reads what the stop left in the shared arenas.
void tzbsp_target_halt(uint32_t code) {
  std::string text = soc::LogText();
  for (char& c : text) {
    if (c == '\0') c = '.';
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fprintf(stderr, "\nhalt %u\n", code);
  std::fflush(stderr);
  _exit(soc::kHaltExitStatus);
}

void tzbsp_target_console_putc(char c) { std::fputc(c, stderr); }

}  // extern "C"
