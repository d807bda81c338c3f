// Normal-world payload of the app-load test: the harness has placed a signed
// app image in normal-world RAM at kImage. The payload declares the
// secure-app region, asks the app manager to start the image (SMC
// 0x32000101) and prints each answer; the secure log shows how far the load
// and the app's start-up at EL0 got.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

constexpr uint64_t kImage = 0x48000000;
constexpr uint64_t kRegion = 0x50000000;
constexpr uint64_t kRegionSize = 0x1000000;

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

// SMC 0x32000101 over the image: x0..x3 of the answer in out.
void start_app(uint64_t size, uint64_t* out) {
  uint64_t regs[8];
  for (uint64_t& r : regs) r = 0;
  regs[0] = 0x32000101;
  regs[1] = 0x3;
  regs[3] = size;
  regs[4] = kImage;
  payload_smc(regs);
  for (int i = 0; i < 4; ++i) out[i] = regs[i];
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
  start_app(size, out);
  puts("payload: app start -> ");
  for (int i = 0; i < 3; ++i) {
    puthex(out[i]);
    putc(' ');
  }
  putc('\n');
  // A failed start leaves nothing behind: the same image starts the same
  // way again.
  uint64_t again[4];
  start_app(size, again);
  ok = expect("app start again, same answer", again[1], static_cast<int64_t>(out[1])) && ok;
  puts(ok ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(ok ? 0 : 1);
}
