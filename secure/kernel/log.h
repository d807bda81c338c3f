// Kernel log: the diagnostic area, its log ring and the formatter behind
// tzbsp_log. Output happens only while debug output is allowed.
#ifndef SECURE_KERNEL_LOG_H_
#define SECURE_KERNEL_LOG_H_

#include <stdarg.h>
#include <stdint.h>

constexpr uint32_t TZBSP_DIAG_MAGIC = 0x747a6461;  // "adzt"
constexpr uint32_t TZBSP_DIAG_VERSION = 0x00080000;
constexpr uint32_t TZBSP_DIAG_SIZE = 0x2000;
constexpr uint32_t TZBSP_DIAG_LOG_SIZE = 0x1470;
constexpr int TZBSP_DIAG_CPUS = 4;
constexpr int TZBSP_INT_STATS = 64;

// Region 2: per-CPU entry and return counters.
struct tzbsp_diag_cpu_counters {
  uint32_t warm_entries;
  uint32_t warm_done;
  uint32_t pc_entries;
  uint32_t pc_returns;
  uint32_t psci_entries;
  uint32_t psci_returns;
  uint8_t unused[16];
};

struct tzbsp_diag_fatal {
  uint32_t last_code;
  uint32_t stops;
};

struct tzbsp_int_stat {
  uint8_t reserved[2];
  uint8_t free;  // byte 2: 1 when the record is free
  uint8_t reserved2;
  uint32_t irq;
  char name[8];
  uint8_t reserved3[8];
  uint32_t count[4];
};

struct tzbsp_log_header {
  uint16_t wrap;
  uint16_t pos;
};

// The diagnostic area (8 KB), published for outside debug tools.
struct tzbsp_diag {
  uint32_t magic;
  uint32_t version;
  uint32_t four;
  uint32_t region1_offset;
  uint32_t region2_offset;
  uint32_t region3_offset;
  uint32_t stats_offset;
  uint32_t log_offset;
  uint32_t log_size;
  uint32_t region4_offset;
  uint8_t region1[128];
  tzbsp_diag_cpu_counters region2[TZBSP_DIAG_CPUS];
  tzbsp_diag_fatal region3[TZBSP_DIAG_CPUS];
  uint32_t stats_count;
  tzbsp_int_stat stats[TZBSP_INT_STATS];
  uint32_t region4[TZBSP_DIAG_CPUS][2];
  tzbsp_log_header header;
  char log[TZBSP_DIAG_LOG_SIZE];
};
static_assert(sizeof(tzbsp_int_stat) == 40, "statistics records are 40 bytes");
static_assert(sizeof(tzbsp_diag) == TZBSP_DIAG_SIZE, "the diagnostic area is 8 KB");

// Log levels (carried, never filtered).
enum tzbsp_log_level {
  TZBSP_LOG_LEVEL_1 = 1,
  TZBSP_LOG_ERROR = 3,
  TZBSP_LOG_FATAL = 4,
  TZBSP_LOG_APP = 5
};

// Output channels: bit 0 the log ring, bit 1 the debug communications
// channel, bit 2 the target's own console (QEMU's secure UART).
#ifndef TZBSP_LOG_CHANNELS
#define TZBSP_LOG_CHANNELS 1
#endif

typedef void (*tzbsp_log_out_fn)(char c, void* context);

extern "C" {

// The diagnostic area in use (null before tzbsp_diag_init).
tzbsp_diag* tzbsp_diag_area(void);
// Lays the area out at `pa` (or keeps it when the hardware scratch bit says
// it was laid out in this power cycle) and publishes its address.
void tzbsp_diag_init(uint64_t pa);

// Every numeric argument is a 64-bit word: pass uint64_t or int64_t values.
void tzbsp_log(int level, const char* format, ...);
void tzbsp_log_va(int level, const char* format, va_list ap);
// Ring writer. `header` is the caller's private copy of the ring positions:
// the positions are read only from it (a position outside the ring starts
// over at 0) and copied to the ring's own header, the 4 bytes before `text`.
void tzbsp_log_write(const char* format, va_list ap, char* text, tzbsp_log_header* header,
                     uint32_t size);
void tzbsp_log_format(const char* format, va_list ap);
void tzbsp_log_vformat(const char* format, va_list ap, tzbsp_log_out_fn out, int radix,
                       void* context);
void tzbsp_log_print_num(uint64_t value, int radix, tzbsp_log_out_fn out, void* context);
void tzbsp_log_putc(char c);
void tzbsp_log_ring_putc(char c);
void tzbsp_dcc_putc(char c);
void tzbsp_log_putc_crlf(char c, void* context);
void tzbsp_log_end_line(void);
void tzbsp_log_init(void);

// The kernel's private copy of the diagnostic ring's header.
tzbsp_log_header* tzbsp_log_header_copy(void);

// Target console output for channel bit 2 (platform code).
void tzbsp_target_console_putc(char c);

}  // extern "C"

#endif  // SECURE_KERNEL_LOG_H_
