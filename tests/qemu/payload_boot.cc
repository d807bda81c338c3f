// Normal-world payload of the boot-information and crash-dump tests. It has
// a second entry (its own section, placed at 0x40300000 when linked) that
// notes it was taken and goes on to the ordinary entry; the payload prints
// where it was entered and with which x0 and x1, whether EL0 may use the
// performance monitor, and the crash-dump descriptor and the published dump
// record. Then, by build:
//   PAYLOAD_WDOG_DEBUG:   asks for the watchdog debug stop (SMC 0x02000108),
//                         which must not return;
//   PAYLOAD_WDOG_REFUSED: the watchdog SMCs are refused (crash dumps not
//                         allowed on this device);
//   otherwise it ends the run with 0.
#include <stdint.h>

#include "tests/qemu/payload_lib.h"

extern "C" void payload_entry(void);

extern "C" {
// The entry the payload was entered at: payload_entry unless the second
// entry overwrote it (initialised data, which the entry does not clear).
void (*volatile g_entered_at)(void) = payload_entry;
}

asm(R"(
    .pushsection .second_entry, "ax"
    .global payload_second_entry
payload_second_entry:
    adr     x9, payload_second_entry
    ldr     x10, =g_entered_at
    str     x9, [x10]
    b       payload_entry
    .ltorg
    .popsection
)");

namespace {

using namespace payload;

constexpr uint64_t kDumpDescriptor = 0x862fc000;
// The board's published dump record (the phone keeps it in shared on-chip
// memory; this board in normal-world RAM).
constexpr uint64_t kDumpRecord = 0x40100748;
constexpr uint32_t kPmud = 0x44554d50;
constexpr uint32_t kLcvs = 0x5356434c;

void put_word(const char* name, uint64_t value) {
  puts(name);
  puthex(value);
}

void put_magic(uint32_t magic) {
  for (int i = 0; i < 4; ++i) putc(static_cast<char>(magic >> (8 * i)));
}

// The crash-dump descriptor and the record that publishes it; false when
// either is not what the cold boot writes.
bool read_dump_records() {
  const volatile uint32_t* desc = reinterpret_cast<const volatile uint32_t*>(kDumpDescriptor);
  const volatile uint32_t* rec = reinterpret_cast<const volatile uint32_t*>(kDumpRecord);
  puts("payload: crash-dump descriptor ");
  put_magic(desc[0]);
  put_word(" version ", desc[1]);
  put_word(", entries ", desc[2]);
  puts("\n");
  puts("payload: dump record ");
  put_magic(rec[0]);
  put_word(" descriptor ", rec[2] | uint64_t{rec[3]} << 32);
  puts(" ");
  put_magic(rec[4]);
  put_word(" cpus ", rec[5]);
  put_word(" clusters ", rec[6]);
  puts("\n");
  bool ok = desc[0] == kPmud && desc[1] == 1 && desc[2] >= 1 && desc[2] <= 6;
  ok = ok && rec[0] == kPmud && rec[2] == kDumpDescriptor && rec[3] == 0 && rec[4] == kLcvs;
  return ok && rec[5] == 1 && rec[6] == 1;
}

}  // namespace

extern "C" [[noreturn]] void payload_main(uint64_t x0, uint64_t x1) {
  uint64_t el;
  asm volatile("mrs %0, currentel" : "=r"(el));
  put_word("payload: entered at ", reinterpret_cast<uint64_t>(g_entered_at));
  put_word(" x0=", x0);
  put_word(" x1=", x1);
  puts(" at EL");
  putc(static_cast<char>('0' + ((el >> 2) & 3)));
  puts("\n");
  int failures = ((el >> 2) & 3) == 2 ? 0 : 1;
  // Each CPU's start-up gives applications the performance monitor when
  // the boot allows debug.
  uint64_t pmu;
  asm volatile("mrs %0, pmuserenr_el0" : "=r"(pmu));
  put_word("payload: pmu user access ", pmu & 1);
  puts("\n");
  if (!read_dump_records()) ++failures;
#if defined(PAYLOAD_WDOG_DEBUG)
  if (failures != 0) {
    puts("payload: FAIL\n");
    semihost_exit(1);
  }
  puts("payload: asking for the watchdog debug stop\n");
  uint64_t regs[8] = {0x02000108, 0x1, 1};
  payload_smc(regs);
  put_word("payload: FAIL (the watchdog debug SMC returned ", regs[0]);
  puts(")\n");
  semihost_exit(1);
#elif defined(PAYLOAD_WDOG_REFUSED)
  static const smc_case kRefused[] = {
      {"watchdog debug stop refused", {0x02000108, 0x1, 1}, 2, {-2, -4}},
      {"watchdog debug stop refused, zero", {0x02000108, 0x1, 0}, 2, {-2, -4}},
      {"watchdog configuration refused", {0x02000107, 0x1, 1}, 2, {-2, -4}},
      {"still answering", {0x8200ff03}, 2, {1, 0}},
  };
  for (const smc_case& c : kRefused) failures += run(c) ? 0 : 1;
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
#else
  puts(failures == 0 ? "payload: PASS\n" : "payload: FAIL\n");
  semihost_exit(failures == 0 ? 0 : 1);
#endif
}
