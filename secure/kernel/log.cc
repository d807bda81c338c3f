#include "secure/kernel/log.h"

#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr uint32_t kDccTries = 0x10000;

tzbsp_diag* g_diag;
uint8_t g_log_initialised;
tzbsp_spin_lock_t g_log_lock;
tzbsp_log_header g_header_copy;
uint32_t g_dcc_budget = 5;

// The ring being written; valid only under the log lock.
char* g_ring_text;
tzbsp_log_header* g_ring_header;
uint32_t g_ring_size;

// The scratch bit that says the area was laid out during this power cycle.
bool diag_already_laid_out() {
  uint32_t v = hwio_read32(tzbsp_layout::kChipVersionReg);
  uint32_t family = (v >> 16) & 0xfff;
  if (family == 4 || (family == 0 && (v & 0xff00) >= 0x300)) {
    return (hwio_read32(tzbsp_layout::kBootScratchReg) & (1u << 4)) != 0;
  }
  return (hwio_read32(tzbsp_layout::kOldScratchReg) & (1u << 20)) != 0;
}

struct conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
};

// Widths and precisions come from the caller's format and values; one
// beyond the int range saturates (no string or field is that long).
constexpr int kMaxCount = 0x7fffffff;

int saturate(uint64_t v) { return v > uint64_t{kMaxCount} ? kMaxCount : static_cast<int>(v); }

int read_count(const char*& f) {
  uint64_t v = 0;
  while (*f >= '0' && *f <= '9') {
    v = v * 10 + static_cast<uint64_t>(*f++ - '0');
    if (v > uint64_t{kMaxCount}) v = uint64_t{kMaxCount} + 1;
  }
  return saturate(v);
}

void repeat(char c, int n, tzbsp_log_out_fn out, void* ctx) {
  for (; n > 0; --n) out(c, ctx);
}

void emit_number(uint64_t magnitude, bool negative, bool is_signed, int radix, const conversion& s,
                 tzbsp_log_out_fn out, void* ctx) {
  char digits[64];
  int n = 0;
  uint64_t v = magnitude;
  do {
    digits[n++] = kDigits[v % radix];
    v /= radix;
  } while (v != 0 && n < 64);
  char sign = 0;
  if (is_signed) {
    if (negative) {
      sign = '-';
    } else if (s.plus) {
      sign = '+';
    } else if (s.space) {
      sign = ' ';
    }
  }
  const char* prefix = "";
  if (s.alt && magnitude != 0) {
    if (radix == 8) prefix = "0";
    if (radix == 16) prefix = "0x";
  }
  int prefix_len = static_cast<int>(strlen(prefix));
  int len = n + prefix_len + (sign ? 1 : 0);
  int pad = s.width > len ? s.width - len : 0;
  bool zero_fill = s.zero && !s.left;
  if (!s.left && !zero_fill) repeat(' ', pad, out, ctx);
  if (sign) out(sign, ctx);
  for (const char* p = prefix; *p; ++p) out(*p, ctx);
  if (zero_fill) repeat('0', pad, out, ctx);
  while (n > 0) out(digits[--n], ctx);
  if (s.left) repeat(' ', pad, out, ctx);
}

void emit_string(const char* str, const conversion& s, tzbsp_log_out_fn out, void* ctx) {
  if (str == nullptr) str = "";
  int len = 0;
  while (str[len] != '\0' && (s.precision < 0 || len < s.precision)) ++len;
  int pad = s.width > len ? s.width - len : 0;
  if (!s.left) repeat(' ', pad, out, ctx);
  for (int i = 0; i < len; ++i) out(str[i], ctx);
  if (s.left) repeat(' ', pad, out, ctx);
}

// %b: a value and a description whose first byte is the radix, then groups
// of a bit number with a name, or two bit numbers (a field) with a name.
void emit_bits(uint64_t value, const char* desc, tzbsp_log_out_fn out, void* ctx) {
  if (desc == nullptr || *desc == '\0') return;
  int radix = static_cast<uint8_t>(*desc++);
  if (radix < 2 || radix > 16) radix = 16;
  tzbsp_log_print_num(value, radix, out, ctx);
  if (value == 0) return;
  bool any = false;
  while (*desc != '\0') {
    int n = static_cast<uint8_t>(*desc++);
    int m = -1;
    if (*desc != '\0' && static_cast<uint8_t>(*desc) <= 32) m = static_cast<uint8_t>(*desc++);
    const char* name = desc;
    while (static_cast<uint8_t>(*desc) > 32) ++desc;
    int name_len = static_cast<int>(desc - name);
    bool print;
    uint64_t field = 0;
    if (m < 0) {
      print = n >= 1 && n <= 64 && ((value >> (n - 1)) & 1) != 0;
    } else {
      int lo = (m < n ? m : n), hi = (m < n ? n : m);
      if (lo < 1) lo = 1;
      int width = hi - lo + 1;
      field = (value >> (lo - 1)) & (width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1));
      print = true;
    }
    if (!print) continue;
    out(any ? ',' : '<', ctx);
    any = true;
    for (int i = 0; i < name_len; ++i) out(name[i], ctx);
    if (m >= 0) tzbsp_log_print_num(field, radix, out, ctx);
  }
  if (any) out('>', ctx);
}

void vformat(const char* f, va_list* ap, tzbsp_log_out_fn out, int radix, void* ctx) {
  while (*f != '\0') {
    char c = *f++;
    if (c != '%') {
      out(c, ctx);
      continue;
    }
    conversion s;
    for (;; ++f) {
      if (*f == '-') {
        s.left = true;
      } else if (*f == '+') {
        s.plus = true;
      } else if (*f == ' ') {
        s.space = true;
      } else if (*f == '#') {
        s.alt = true;
      } else if (*f == '0') {
        s.zero = true;
      } else {
        break;
      }
    }
    if (*f == '*') {
      int64_t w = va_arg(*ap, int64_t);
      uint64_t magnitude = static_cast<uint64_t>(w);
      if (w < 0) {
        s.left = true;
        magnitude = 0 - magnitude;
      }
      s.width = saturate(magnitude);
      ++f;
    } else {
      s.width = read_count(f);
    }
    if (*f == '.') {
      ++f;
      s.precision = 0;
      if (*f == '*') {
        int64_t p = va_arg(*ap, int64_t);
        s.precision = p < 0 ? -1 : saturate(static_cast<uint64_t>(p));
        ++f;
      } else {
        s.precision = read_count(f);
      }
    }
    if (*f == 'l') ++f;
    char conv = *f;
    if (conv == '\0') return;
    ++f;
    switch (conv) {
      case 'd':
      case 'D':
      case 'r':
      case 'R':
      case 'z':
      case 'Z': {
        int64_t v = va_arg(*ap, int64_t);
        int r = (conv == 'd' || conv == 'D') ? 10 : (conv == 'z' || conv == 'Z') ? 16 : radix;
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        emit_number(mag, v < 0, true, r, s, out, ctx);
        break;
      }
      case 'u':
      case 'U':
      case 'o':
      case 'O':
      case 'x':
      case 'X':
      case 'n':
      case 'N': {
        uint64_t v = va_arg(*ap, uint64_t);
        int r = (conv == 'u' || conv == 'U')   ? 10
                : (conv == 'o' || conv == 'O') ? 8
                : (conv == 'x' || conv == 'X') ? 16
                                               : radix;
        emit_number(v, false, false, r, s, out, ctx);
        break;
      }
      case 'c':
        out(static_cast<char>(va_arg(*ap, uint64_t)), ctx);
        break;
      case 's':
        emit_string(va_arg(*ap, const char*), s, out, ctx);
        break;
      case 'b':
      case 'B': {
        uint64_t v = va_arg(*ap, uint64_t);
        emit_bits(v, va_arg(*ap, const char*), out, ctx);
        break;
      }
      default:
        out(conv, ctx);
        break;
    }
  }
}

}  // namespace

extern "C" {

tzbsp_diag* tzbsp_diag_area(void) { return g_diag; }

tzbsp_log_header* tzbsp_log_header_copy(void) { return &g_header_copy; }

void tzbsp_diag_init(uint64_t pa) {
  auto* diag = static_cast<tzbsp_diag*>(phys_ptr(pa, sizeof(tzbsp_diag)));
  if (diag == nullptr || phys_ptr(tzbsp_layout::kDiagPublished, 4) == nullptr) {
    tzbsp_loop_forever();
  }
  phys_write32(tzbsp_layout::kDiagPublished, static_cast<uint32_t>(pa));
  g_diag = diag;
  if (!diag_already_laid_out() || diag->magic != TZBSP_DIAG_MAGIC) {
    memset(diag, 0, sizeof(*diag));
    diag->magic = TZBSP_DIAG_MAGIC;
    diag->version = TZBSP_DIAG_VERSION;
    diag->four = 4;
    diag->region1_offset = 0x28;
    diag->region2_offset = 0xa8;
    diag->region3_offset = 0x148;
    diag->stats_offset = 0x16c;
    diag->log_offset = 0xb90;
    diag->log_size = TZBSP_DIAG_LOG_SIZE;
    diag->region4_offset = 0xb6c;
    memset(diag->region1, 0xff, sizeof(diag->region1));
    diag->stats_count = TZBSP_INT_STATS;
    for (tzbsp_int_stat& st : diag->stats) st.free = 1;
  }
  g_header_copy = diag->header;
  tzbsp_log_init();
}

void tzbsp_log_init(void) {
  if (!g_log_initialised) g_log_initialised = 1;
  tzbsp_spin_init(&g_log_lock);
}

void tzbsp_log(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tzbsp_log_va(level, format, ap);
  va_end(ap);
}

void tzbsp_log_va(int level, const char* format, va_list ap) {
  (void)level;
  if (g_diag == nullptr) return;
  tzbsp_log_write(format, ap, g_diag->log, &g_header_copy, g_diag->log_size);
}

void tzbsp_log_write(const char* format, va_list ap, char* text, tzbsp_log_header* header,
                     uint32_t size) {
  if (!g_log_initialised || !tzbsp_debug_output_allowed() || format == nullptr || text == nullptr ||
      header == nullptr || size == 0) {
    return;
  }
  uint32_t saved = tzbsp_int_save_disable();
  tzbsp_spin_lock(&g_log_lock);
  if (header->pos >= size) header->pos = 0;
  g_ring_text = text;
  g_ring_header = header;
  g_ring_size = size;
  tzbsp_log_format(format, ap);
  tzbsp_log_end_line();
  // The positions go in front of the text, which a caller's buffer may place
  // at any address: stored byte by byte, never as an aligned structure.
  tzbsp_log_header stored = {header->wrap, header->pos};
  memcpy(text - sizeof(stored), &stored, sizeof(stored));
  g_ring_text = nullptr;
  g_ring_header = nullptr;
  g_ring_size = 0;
  tzbsp_spin_unlock(&g_log_lock);
  tzbsp_int_restore(saved);
}

void tzbsp_log_format(const char* format, va_list ap) {
  tzbsp_log_vformat(format, ap, tzbsp_log_putc_crlf, 16, nullptr);
}

void tzbsp_log_vformat(const char* format, va_list ap, tzbsp_log_out_fn out, int radix,
                       void* context) {
  if (format == nullptr || out == nullptr) return;
  va_list copy;
  va_copy(copy, ap);
  vformat(format, &copy, out, radix, context);
  va_end(copy);
}

void tzbsp_log_print_num(uint64_t value, int radix, tzbsp_log_out_fn out, void* context) {
  char digits[64];
  int n = 0;
  do {
    digits[n++] = kDigits[value % radix];
    value /= radix;
  } while (value != 0 && n < 64);
  while (n > 0) out(digits[--n], context);
}

void tzbsp_log_putc(char c) {
  if (TZBSP_LOG_CHANNELS & 1) tzbsp_log_ring_putc(c);
  if (TZBSP_LOG_CHANNELS & 2) tzbsp_dcc_putc(c);
  if (TZBSP_LOG_CHANNELS & 4) tzbsp_target_console_putc(c);
}

void tzbsp_log_ring_putc(char c) {
  if (g_ring_text == nullptr || g_ring_header == nullptr || g_ring_size == 0) return;
  g_ring_text[g_ring_header->pos] = c;
  g_ring_header->pos = static_cast<uint16_t>((g_ring_header->pos + 1) % g_ring_size);
  if (g_ring_header->pos == 0) ++g_ring_header->wrap;
}

void tzbsp_dcc_putc(char c) {
  if (g_dcc_budget == 0 || !tzbsp_jtag_debug_allowed()) return;
  if (tzbsp_dcc_write(c, kDccTries) != 0) --g_dcc_budget;
}

void tzbsp_log_putc_crlf(char c, void* context) {
  (void)context;
  if (c == '\n') tzbsp_log_putc('\r');
  tzbsp_log_putc(c);
}

void tzbsp_log_end_line(void) {
  tzbsp_log_putc('\r');
  tzbsp_log_putc('\n');
}

}  // extern "C"

static_assert(sizeof(tzbsp_log_header) == 4, "ring header is two u16 words");
