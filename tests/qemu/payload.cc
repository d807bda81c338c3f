// Normal-world test payload: runs at EL2 on CPU 0 after the secure side has
// booted, issues SMCs, prints a transcript on the normal-world UART and ends
// the run through semihosting with 0 when every answer was the expected one.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

namespace {

using namespace payload;

const smc_case kCases[] = {
    {"call count", {0x8200ff00}, 1, {81}},
    {"call uid", {0x8200ff01}, 4, {1, 2, 3, 4}},
    {"revision", {0x8200ff03}, 2, {1, 0}},
    {"other query", {0x8200ff02}, 1, {-1}},
    {"unknown id", {0x02000999, 0x0}, 4, {-1, 0, 0, 0}},
    {"wrong argument count", {0x02000302, 0x1, kNsBuffer, 16}, 4, {-5, 0, 0, 0}},
    {"wrong parameter layout", {0x02000302, 0x12, kNsBuffer, 16}, 4, {-10, 0, 0, 0}},
    {"secure buffer", {0x02000302, 0x22, 0x0e000000, 16}, 4, {-8, 0, 0, 0}},
    {"handler error", {0x02000302, 0x22, kNsBuffer, 16}, 2, {-2, -4}},
    {"trivial handler", {0x0200030f, 0x1, 0}, 2, {0, 0}},
    {"available: table id", {0x02000601, 0x1, 0x0200030f}, 2, {0, 1}},
    {"available: monitor id", {0x02000601, 0x1, 0xc4000003}, 2, {0, 1}},
    {"available: unknown id", {0x02000601, 0x1, 0x84000010}, 2, {0, 0}},
    {"size table: key 10", {0x02000603, 0x1, 10}, 4, {0, 0x1000000, 0, 0}},
    {"size table: key 8", {0x02000603, 0x1, 8}, 4, {0, 0, 0, 0}},
    {"size table: key 12", {0x02000603, 0x1, 12}, 4, {0, 0, 0, 0}},
    {"answered by the monitor", {0x3400fa04}, 1, {-4}, true},
    {"answered by the monitor, SMC64", {0xf400fa04}, 1, {-4}, true},
    {"id 3", {3}, 1, {-1}, true},
    {"random bytes, 512", {0x02000a01, 0x22, kNsBuffer + 0x1000, 512}, 2, {0, 0}},
    {"random bytes, 513", {0x02000a01, 0x22, kNsBuffer + 0x1000, 513}, 2, {-2, -16}},
    {"random bytes into secure memory", {0x02000a01, 0x22, 0x0e000000, 16}, 4, {-8, 0, 0, 0}},
    // The request at +0x2000 names engine 0, slot 1, a raw key (see payload_main).
    {"raw key into a reserved pipe slot", {0x32000504, 0x22, kNsBuffer + 0x2000, 80}, 2, {-2, -63}},
    // The configuration at +0x4001 (an odd address) holds 2000, 1500 and 1000 MHz.
    {"dcvs: configure", {0x02000d0b, 0x22, kNsBuffer + 0x4001, 44}, 2, {0, 0}},
    {"dcvs: configuration in secure memory", {0x02000d0b, 0x22, 0x0e000000, 44}, 4, {-8, 0, 0, 0}},
    {"dcvs: level out of range", {0x02000d0a, 0x3, 3, 10000, 5000}, 2, {-2, 0}},
    // The trusted-app manager.
    {"query of an unknown app", {0x32000104, 0x1, 5}, 2, {-2, -33}},
    {"look-up of an unknown name",
     {0x32000103, 0x22, kNsBuffer + 0x3000, 4},
     4,
     {0, 0xffffffff, 0, 0}},
    {"app image in secure memory", {0x32000101, 0x3, 0, 64, 0x0e000000}, 2, {-2, -261}},
    {"common libraries forgotten", {0x32000108, 0x0}, 2, {0, 0}},
    {"pipe-key slot above 31", {0x32001502, 0x2, 40, 10}, 2, {-2, -4}},
    // The board's fuses are all unblown and its fuse controller answers; the
    // boot chain's record does not allow debug (bit 6).
    {"security state", {0x02000604, 0x0}, 4, {0, 0x7d, 0, 0}},
    {"security state into 7 bytes", {0x02000606, 0x22, kNsBuffer + 0x5000, 7}, 2, {-2, -16}},
};

// Writes the DCVS configuration of three levels at +0x4001, byte by byte.
[[maybe_unused]] void put_dcvs_config() {
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(kNsBuffer + 0x4001);
  static const uint32_t words[4] = {3, 2000000000u, 1500000000u, 1000000000u};
  for (int i = 0; i < 44; ++i)
    p[i] = i < 16 ? static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4))) : 0;
}

// Twenty-five low-load reports at level 0 advise the slower level (1) on
// the twenty-fifth only; the advice comes again five reports later.
[[maybe_unused]] int dcvs_reports() {
  int failures = 0;
  for (int i = 1; i <= 30; ++i) {
    volatile uint64_t busy = 5000;  // keeps the block from being copied as a whole
    uint64_t regs[8] = {0x02000d0a, 0x3, 0, 10000, busy, 0, 0, 0};
    payload_smc(regs);
    int64_t want = i == 25 || i == 30 ? 1 : 0;
    if (regs[0] != 0 || static_cast<int64_t>(regs[1]) != want) {
      puts("payload: dcvs report ");
      puthex(static_cast<uint64_t>(i));
      puts(" WRONG\n");
      ++failures;
    }
  }
  puts(failures == 0 ? "payload: dcvs advice ok\n" : "payload: dcvs advice WRONG\n");
  return failures;
}

// Whether the 512 random bytes of the case above arrived: no run of 8 zero
// bytes (the buffer starts zero, so a stretch left unwritten shows as one;
// random bytes hold such a run about once in 10^16 calls, while a count of
// scattered zeros would fail about once in a thousand).
[[maybe_unused]] bool random_bytes_arrived() {
  const volatile uint8_t* p = reinterpret_cast<const volatile uint8_t*>(kNsBuffer + 0x1000);
  int run = 0, longest = 0;
  for (int i = 0; i < 512; ++i) {
    run = p[i] == 0 ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  puts("payload: random bytes ");
  for (int i = 0; i < 8; ++i) puthex(p[i]), putc(' ');
  puts(longest < 8 ? "ok\n" : "WRONG\n");
  return longest < 8;
}

}  // namespace

extern "C" [[noreturn]] void payload_main(void) {
  uint64_t el;
  asm volatile("mrs %0, currentel" : "=r"(el));
  puts("payload: running at EL");
  putc(static_cast<char>('0' + ((el >> 2) & 3)));
  puts("\n");
#if defined(PAYLOAD_PSCI)
  // PSCI calls reach the kernel's PSCI entry through the monitor.
  static const smc_case kPsci[] = {
      {"PSCI_VERSION", {0x84000000}, 1, {0x10000}, true},
      {"PSCI_FEATURES PSCI_VERSION", {0x8400000a, 0x84000000}, 1, {0}, true},
      {"PSCI_FEATURES CPU_ON SMC64", {0x8400000a, 0xc4000003}, 1, {0}, true},
      {"PSCI_FEATURES AFFINITY_INFO", {0x8400000a, 0x84000004}, 1, {0}, true},
      {"PSCI_FEATURES PSCI_VERSION SMC64", {0x8400000a, 0xc4000000}, 1, {-1}, true},
      {"PSCI_FEATURES unknown", {0x8400000a, 0x8400001f}, 1, {-1}, true},
  };
  int failures = 0;
  for (const smc_case& c : kPsci) failures += run(c) ? 0 : 1;
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
#elif defined(PAYLOAD_CAPTURE)
  // The test image arms the warm boot's debug condition; CPU 1, powered on,
  // then takes the monitor's memory-capture path instead of entering the
  // kernel, and the routine it returns into at EL3 records what it found.
  int failures = 0;
  failures += expect("capture armed", smc(0x3f000015), 0) ? 0 : 1;
  failures += expect("CPU_ON cpu 0x1", smc(0xc4000003, 1, 0x40200000, 0x1001), 0) ? 0 : 1;
  uint64_t out[4] = {};
  wait_for(
      [&out] {
        smc(0x3f000016, 0, 0, 0, out);
        return out[1] != 0;
      },
      2000);
  failures += expect("capture: EL and SPSR_EL3", out[1], 0x31cd) ? 0 : 1;
  failures += expect("capture: debug word, ELR_EL3 at the entry", out[2], 0x11) ? 0 : 1;
  failures += expect("capture: cache RAM padding", out[3], 0xdead) ? 0 : 1;
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
#elif defined(PAYLOAD_ENGINE)
  // The test image's hash and key-derivation SMCs, which run on the board's
  // crypto engine: "abc" and a message of several engine pieces, digests
  // printed for the test to compare with independent references.
  volatile uint8_t* msg = reinterpret_cast<volatile uint8_t*>(kNsBuffer);
  constexpr uint64_t kLong = 70000;
  volatile uint8_t* digest = reinterpret_cast<volatile uint8_t*>(kNsBuffer + 0x20000);
  volatile uint8_t* key = reinterpret_cast<volatile uint8_t*>(kNsBuffer + 0x21000);
  for (uint64_t i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
  static const struct {
    const char* what;
    uint64_t id, length, out_length;
  } kSteps[] = {
      {"sha1 abc", 0x3f000013, 3, 20},
      {"sha256 abc", 0x3f000013, 3, 32},
      {"sha256 long", 0x3f000013, kLong, 32},
      {"kdf 20", 0x3f000014, 16, 20},
  };
  int failures = 0;
  for (const auto& step : kSteps) {
    bool kdf = step.id == 0x3f000014;
    uint64_t length = step.length;
    for (uint64_t i = 0; i < length && !kdf; ++i) {
      msg[i] = length == 3 ? static_cast<uint8_t>("abc"[i]) : static_cast<uint8_t>(i * 31 + 7);
    }
    uint64_t regs[8] = {};
    regs[0] = step.id;
    regs[1] = 0x214;
    regs[2] = kdf ? kNsBuffer + 0x21000 : kNsBuffer;
    regs[3] = length;
    regs[4] = kNsBuffer + 0x20000;
    regs[5] = step.out_length;
    payload_smc(regs);
    puts("payload: ");
    puts(step.what);
    puts(" ");
    for (uint64_t i = 0; i < step.out_length; ++i) {
      putc("0123456789abcdef"[digest[i] >> 4]);
      putc("0123456789abcdef"[digest[i] & 15]);
    }
    puts(regs[0] == 0 ? "\n" : " FAILED\n");
    if (regs[0] != 0) ++failures;
  }
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
#elif defined(PAYLOAD_EL1_FAULT)
  // The dispatcher answers before the faulting service is asked for.
  if (!run(kCases[0])) semihost_exit(1);
  uint64_t regs[8] = {0x3f000003, 0x0};
  puts("payload: asking for the test service that faults in the kernel\n");
  payload_smc(regs);
  puts("payload: FAIL (the faulting service returned)\n");
  semihost_exit(1);
#elif defined(PAYLOAD_EL3_FAULT)
  // The test image's echo SMC: 32-bit ids see their argument registers cut
  // to 32 bits and read 4-byte words from the extra-argument array; 64-bit
  // ids get both unchanged.
  volatile uint32_t* array32 = reinterpret_cast<volatile uint32_t*>(kNsBuffer + 0x100);
  array32[0] = kNsBuffer + 0x200;
  array32[1] = 0x10;
  volatile uint64_t* array64 = reinterpret_cast<volatile uint64_t*>(kNsBuffer + 0x300);
  array64[0] = kNsBuffer + 0x400;
  array64[1] = 0x20;
  static const smc_case kEcho[] = {
      {"echo, 32-bit",
       {0x3f000002, 0x885, 0xffffffff00000007, kNsBuffer, 0xffffffff00000010, kNsBuffer + 0x100},
       4,
       {0, 7, static_cast<int64_t>(kNsBuffer + 0x200), 0x10}},
      {"echo, 64-bit",
       {0x7f000002, 0x885, 0xffffffff00000007, kNsBuffer, 0x10, kNsBuffer + 0x300},
       4,
       {0, static_cast<int64_t>(0xffffffff00000007), static_cast<int64_t>(kNsBuffer + 0x400),
        0x20}},
      {"echo, array in secure memory",
       {0x3f000002, 0x885, 7, kNsBuffer, 0x10, 0x0e000000},
       4,
       {-6, 0, 0, 0}},
  };
  int failures = 0;
  for (const smc_case& c : kEcho) failures += run(c) ? 0 : 1;
  puts(failures == 0 ? "payload: echo PASS\n" : "payload: echo FAIL\n");
  uint64_t regs[8] = {0x3f000001, 0x0};
  puts("payload: asking for the test service that faults at EL3\n");
  payload_smc(regs);
  puts("payload: FAIL (the faulting service returned)\n");
  semihost_exit(1);
#else
  int failures = 0;
  volatile uint8_t* random = reinterpret_cast<volatile uint8_t*>(kNsBuffer + 0x1000);
  for (int i = 0; i < 512; ++i) random[i] = 0;
  volatile uint32_t* key_request = reinterpret_cast<volatile uint32_t*>(kNsBuffer + 0x2000);
  const uint32_t header[4] = {0, 1, 1, 2};  // engine, slot, key kinds, flags (raw key)
  for (int i = 0; i < 20; ++i) key_request[i] = i < 4 ? header[i] : 0x11111111u * i;
  put_dcvs_config();
  for (const smc_case& c : kCases) failures += run(c) ? 0 : 1;
  failures += dcvs_reports();
  if (!random_bytes_arrived()) ++failures;
  // The crash-dump descriptor the secure side published at cold boot.
  const volatile uint32_t* desc = reinterpret_cast<const volatile uint32_t*>(0x862fc000);
  puts("payload: crash-dump descriptor ");
  for (int i = 0; i < 4; ++i) putc(static_cast<char>(desc[0] >> (8 * i)));
  puts(" version ");
  puthex(desc[1]);
  puts(", entries ");
  puthex(desc[2]);
  puts("\n");
  if (((el >> 2) & 3) != 2) ++failures;
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
#endif
}
