// The simulated chip behind the secure kernel's seams on the host: a
// register-model bus for hwio, one system-register file per simulated CPU,
// physical memory arenas, host threads standing in for CPUs, and a monitor
// that runs the real monitor code against the register file.
#ifndef PLATFORM_SOC_SOC_H_
#define PLATFORM_SOC_SOC_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "secure/kernel/sysreg.h"

namespace soc {

// A hardware block on the bus. Offsets are relative to the block's base.
class Model {
 public:
  virtual ~Model() = default;
  virtual uint32_t Read32(uint64_t offset) = 0;
  virtual void Write32(uint64_t offset, uint32_t value) = 0;
};

// Registers that hold what was written (the default for unmodelled blocks).
class PlainRegisters : public Model {
 public:
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;
  std::map<uint64_t, uint32_t>& values() { return values_; }

 private:
  std::map<uint64_t, uint32_t> values_;
};

struct BusAccess {
  bool write;
  uint64_t pa;
  uint32_t value;
};

// Attaches a model over [base, base + size); later attachments win.
void AttachModel(uint64_t base, uint64_t size, Model* model);
// Every access since the last Reset (or ClearBusLog), in order.
const std::vector<BusAccess>& BusLog();
// Forgets the accesses so far (long-running programs such as fuzz targets).
void ClearBusLog();
// Forgets every record the chip's models keep of what they were asked (the
// bus accesses, the crypto engine's commands, the descriptors its BAM
// served): a program that runs the kernel for input after input without a
// Reset calls it after each one, or the records grow without bound.
void ClearRecords();
// The value a plain register at pa holds (or 0).
uint32_t PeekRegister(uint64_t pa);
void PokeRegister(uint64_t pa, uint32_t value);

// Physical memory: backs [base, base + size) with zeroed memory shared with
// forked children (death tests see the same bytes).
void* MapArena(uint64_t base, uint64_t size);
// The physical address of host memory inside an arena (what the stage-1
// translation gives for it); false outside every arena.
bool ArenaPhysical(uint64_t host, uint64_t* pa);
// The physical address the host's own memory (stacks, heap, static data,
// above 2^40) is seen at by DMA engines, whose descriptors hold 36 address
// bits: each 1 GiB of it that gets translated takes the next 1 GiB of a
// window from 0x900000000; phys_ptr answers for the window.
bool HostAlias(uint64_t host, uint64_t* pa);
// Frees every alias slot (slots are otherwise kept for the life of the
// process): later translations start from an empty window, and aliases handed
// out before no longer answer.
void ForgetHostAliases();
// The end of the stretch from host over which the translation above moves
// linearly with the address: the end of host's arena or 1 GiB alias slot, or
// the start of the next arena or the alias range above an address that
// translates to itself (UINT64_MAX when nothing lies above).
uint64_t HostLinearEnd(uint64_t host);
// Whether an address outside every arena is the process's own memory (the
// default: host tests hand the kernel buffers of their own). A fuzz target
// turns this off, so that only arenas back physical addresses.
void SetHostMemoryOutsideArenas(bool on);
// Runs fn(pa, len) each time the kernel looks up a range inside an arena,
// before it reads there: a test's other master (a normal world racing the
// kernel) can change the memory between two reads. Reset clears it.
void SetPhysLookupHook(const std::function<void(uint64_t pa, uint64_t len)>& fn);
// The arenas the kernel's fixed addresses need (on-chip RAM, the dump
// memory, the secure carve-outs and the published records).
void MapDefaultArenas();
// Shared memory as the boot chain leaves it (MapDefaultArenas lays it out
// empty at its default place and makes the kernel forget its view): its
// bytes, and items placed there as another processor allocates them.
uint8_t* Smem();
void LayOutSmem();
void* PlaceSmemItem(uint32_t type, const void* data, uint32_t size);
void RemoveSmemItem(uint32_t type);

// Simulated CPUs: the calling thread runs as `cpu` (0..3) from now on.
void SetCurrentCpu(uint32_t cpu);
uint32_t CurrentCpu();
// Runs fn on a new host thread acting as `cpu`, and joins it.
void RunOnCpu(uint32_t cpu, const std::function<void()>& fn);

// System registers of the current CPU.
uint64_t& Reg(tzbsp_sysreg reg);
uint64_t& RegOf(uint32_t cpu, tzbsp_sysreg reg);
struct SysOp {
  tzbsp_sysop op;
  uint64_t arg;
};
std::vector<SysOp>& OpLog(uint32_t cpu);

// The secondary secure context: when set, monitor call 0x3400fa01 from the
// kernel is answered by fn (x0..x4 in regs; its result becomes x0).
void SetSecondaryContext(const std::function<uint64_t(const uint64_t* regs)>& fn);

// Back to power-on: registers, bus, arenas zeroed, CPU 0.
void Reset();

// The text of the kernel's log ring in write order.
std::string LogText();

// Exit status of a host process whose fatal path reached the halt step.
constexpr int kHaltExitStatus = 0x5a;

}  // namespace soc

#endif  // PLATFORM_SOC_SOC_H_
