#include "tests/qemu/payload_app_lib.h"

#include "tests/qemu/payload_lib.h"

namespace payload {

uint64_t read64(uint64_t at) { return *reinterpret_cast<const volatile uint64_t*>(at); }
uint32_t read32(uint64_t at) { return *reinterpret_cast<const volatile uint32_t*>(at); }
uint16_t read16(uint64_t at) { return *reinterpret_cast<const volatile uint16_t*>(at); }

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

void send_command(uint64_t id, uint64_t request, uint64_t request_len, uint64_t response,
                  uint64_t response_len, uint64_t rest, uint64_t* out) {
  uint64_t regs[8];
  for (uint64_t& r : regs) r = 0;
  regs[0] = 0x30000001;
  regs[1] = 0x885;
  regs[2] = id;
  regs[3] = request;
  regs[4] = request_len;
  // A call of five arguments: x5 points at the last two, as 32-bit words.
  auto* words = reinterpret_cast<volatile uint32_t*>(rest);
  words[0] = static_cast<uint32_t>(response);
  words[1] = static_cast<uint32_t>(response_len);
  regs[5] = rest;
  payload_smc(regs);
  for (int i = 0; i < 4; ++i) out[i] = regs[i];
}

bool declare_app_region() {
  static const smc_case kRegionCase = {
      "secure-app region", {0x32000105, 0x22, kRegion, kRegionSize}, 1, {0}};
  return run(kRegionCase);
}

bool register_app_log(uint32_t size) {
  auto* ring = reinterpret_cast<volatile uint32_t*>(kAppLog);
  for (uint32_t i = 0; i < size / 4; ++i) ring[i] = 0;
  static smc_case log_case = {"app log ring", {0x32000106, 0x22, kAppLog, 0}, 1, {0}};
  log_case.regs[3] = size;
  return run(log_case);
}

void put_answer(const char* what, const uint64_t* out) {
  puts(what);
  for (int i = 0; i < 4; ++i) {
    puthex(out[i]);
    putc(' ');
  }
  putc('\n');
}

}  // namespace payload
