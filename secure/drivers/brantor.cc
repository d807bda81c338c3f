// The ultrasonic sensor driver: the configuration record and the register
// values derived from it, the chip initialisation, the transmit state
// machine, the smaller chip operations and the command system call that
// trusted applications reach it through. Every message goes out at level 3.
//
// Caller memory is checked before use, and fixed-size records are copied
// into the kernel before the addresses inside them are checked, so a caller
// cannot change an address between its check and its use.
#include "secure/drivers/brantor.h"

#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"

namespace {

// The chip's registers.
constexpr uint32_t kRegFreqLo = 0x10, kRegFreqHi = 0x11, kRegTbe = 0x14, kRegWake = 0x1d;
constexpr uint32_t kRegMode = 0x50, kRegChipId = 0x53, kRegBandgap = 0x57;
constexpr uint32_t kRegLevel1 = 0x46, kRegLevel2 = 0x4a, kRegLevel3 = 0x49;
constexpr uint32_t kRegCalibration = 0x108, kRegGeometry = 0x206, kRegWakeMask = 0x207;
constexpr uint32_t kRegPairState = 0x262, kRegPairCount = 0x283, kRegSeqControl = 0x2e0;
constexpr uint32_t kRegPulse = 0x261;
constexpr uint8_t kModeActive = 0xfe, kModeIdle = 4;

constexpr uint32_t kCommands = 58;
constexpr char kPrefix[] = "Brantor_Driver_Ioctl: ";

// One LDO's registers and the codes written when its value is invalid.
struct Ldo {
  uint32_t voltage_reg, current_reg;
  uint8_t voltage_default;
};
constexpr Ldo kLdos[5] = {
    {0xc2, 0xc0, 0}, {0x88, 0x86, 54}, {0x8e, 0x8c, 30}, {0xa4, 0xa2, 24}, {0xaa, 0xa8, 17}};
constexpr uint32_t kBiasRegs[8] = {0xba, 0xbb, 0xbc, 0xbd, 0xb2, 0xb3, 0xb4, 0xb5};
constexpr uint8_t kBiasDefaults[8] = {36, 62, 23, 23, 24, 24, 24, 24};

// The pair list until a transmit computation is accepted.
#define BRANTOR_BUILT_IN_PAIRS                                                           \
  {                                                                                      \
    {0x08, 127}, {0x8c, 12}, {0x8d, 144}, {0x9d, 7}, {0x9e, 67}, {0x8e, 9}, {0x8d, 255}, \
        {0x8d, 255}, {0x8d, 12}, {                                                       \
      0x00, 0                                                                            \
    }                                                                                    \
  }
constexpr BrantorTxPair kBuiltInPairs[BRANTOR_TX_PAIRS] = BRANTOR_BUILT_IN_PAIRS;
constexpr uint32_t kBuiltInPairCount = 10;

struct State {
  int16_t delta1, delta2;  // bias 5 and 6 relative to bias 4
  bool calibration_read;
  uint16_t c0, c1;
  uint8_t last_freq[2];
  bool pairs_written;
  BrantorTxPair last_pairs[BRANTOR_TX_PAIRS];
};
State g_state;

uint32_t* ldo_voltage(uint32_t i) { return &g_brantor_config.ldo_voltage1 + 2 * i; }
uint32_t* ldo_current(uint32_t i) { return &g_brantor_config.ldo_current1 + 2 * i; }

// The first failure of a sequence of writes, else 0.
struct Status {
  uint32_t value = 0;
  void add(uint32_t s) {
    if (value == 0) value = s;
  }
};

uint32_t write_ldo(uint32_t i) {
  Status s;
  const uint8_t code = i == 0 ? BrantorLdo1VoltageCode(*ldo_voltage(i))
                              : BrantorVoltageCode(*ldo_voltage(i), kLdos[i].voltage_default);
  s.add(BrantorWrite8(kLdos[i].voltage_reg, code));
  s.add(BrantorWrite8(kLdos[i].current_reg, BrantorCurrentCode(*ldo_current(i))));
  return s.value;
}

uint32_t write_bias(uint32_t i) {
  return BrantorWrite8(kBiasRegs[i],
                       BrantorVoltageCode(g_brantor_config.bias[i], kBiasDefaults[i]));
}

uint32_t write_biases(uint32_t first, uint32_t count) {
  Status s;
  for (uint32_t i = first; i < first + count; ++i) s.add(write_bias(i));
  return s.value;
}

uint32_t write_ldos(uint32_t first, uint32_t count) {
  Status s;
  for (uint32_t i = first; i < first + count; ++i) s.add(write_ldo(i));
  return s.value;
}

// floor(a / b) for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A value in chip time units (7.8125 each), rounded.
int64_t to_units(uint64_t v) { return static_cast<int64_t>((v * 10000 + 39062) / 78125); }

uint32_t transmit() {
  if (BrantorTxSM() != 0) return BRANTOR_FAIL;
  return BrantorWriteTxPairs();
}

void raw_zero() { (void)BrantorSendRaw(0, 0, 0, 0); }
uint32_t raw_wake() { return BrantorSendRaw(0xba, 0xda, 0x00, 0x80); }

uint32_t resume() {
  (void)BrantorFlush();
  raw_wake();
  raw_zero();
  BrantorWrite8(kRegWake, 1);
  BrantorWrite8(kRegWakeMask, 0xff);
  (void)BrantorFlush();
  raw_zero();
  raw_wake();
  const uint32_t last = BrantorSendRaw(0, 0, 0, 0);
  (void)BrantorFlush();
  return last;
}

uint32_t suspend() {
  BrantorWrite8(kRegMode, kModeIdle);
  (void)BrantorFlush();
  BrantorWrite8(kRegWake, 0);
  BrantorWrite8(kRegWakeMask, 0xff);
  (void)BrantorFlush();
  raw_zero();
  raw_wake();
  const uint32_t last = BrantorSendRaw(0, 0, 0, 0);
  BrantorWrite8(kRegWakeMask, 0xff);
  (void)BrantorFlush();
  return last;
}

void read_temp_pair(uint32_t at) {
  BrantorWrite8(0x215, 1);
  BrantorRead8(0x245, &g_brantor_temp[at]);
  BrantorRead8(0x24b, &g_brantor_temp[at + 1]);
}

void measure_temperature() {
  BrantorBatchOff();
  BrantorWrite8(kRegMode, kModeActive);
  tzbsp_busywait(500);
  static const uint8_t kFirst[][2] = {{0x4c, 0},    {0x37, 0},    {0x37, 1},
                                      {0x3f, 0x80}, {0x35, 0x45}, {0x3b, 0x80}};
  for (const auto& w : kFirst) BrantorWrite8(w[0], w[1]);
  read_temp_pair(0);
  BrantorWrite8(0x35, 0x46);
  read_temp_pair(2);
  static const uint8_t kThird[][2] = {{0x37, 0}, {0x34, 3}, {0x36, 1}, {0x37, 1}, {0x35, 0x64}};
  for (const auto& w : kThird) BrantorWrite8(w[0], w[1]);
  read_temp_pair(4);
  static const uint16_t kEnd[][2] = {{0x35, 0},  {0x37, 0},  {0x4c, 0x81},         {0x3f, 0},
                                     {0x230, 1}, {0x230, 2}, {kRegMode, kModeIdle}};
  for (const auto& w : kEnd) BrantorWrite8(w[0], static_cast<uint8_t>(w[1]));
  BrantorBatchOn();
  g_brantor_temp_valid = true;
}

void pulse(uint32_t wait_us, uint32_t repeat) {
  BrantorWrite8(kRegMode, kModeActive);
  tzbsp_busywait(500);
  for (uint32_t i = 0; i < repeat; ++i) {
    BrantorWrite8(kRegPulse, 1);
    (void)BrantorFlush();
    if (wait_us != 0) tzbsp_busywait(wait_us);
  }
  BrantorWrite8(kRegMode, kModeIdle);
}

void transmit_config(uint8_t a, uint8_t b) {
  const uint8_t v14 = a != 0 ? 0 : 2, v80 = a != 0 ? 0 : 0x80;
  BrantorWrite8(kRegTbe, v14);
  BrantorWrite8(0xb8, v80);
  BrantorWrite8(0xb0, v80);
  BrantorWrite8(kRegMode, b != 0 ? 0 : 0xde);
}

void transmit_pattern(uint8_t index, uint8_t mode) {
  BrantorBatchOff();
  const uint32_t reg = 0x8f + index;
  if (mode == 3) {
    static const uint8_t kSweep[4] = {0x20, 0x21, 0x20, 0xa0};
    for (uint8_t v : kSweep) BrantorWrite8(reg, v);
  } else {
    static const uint8_t kValues[3] = {0xa0, 0x20, 0x21};
    BrantorWrite8(reg, kValues[mode]);
  }
  BrantorBatchOn();
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

// ---- command dispatch ----

const tzbsp_app_ctx* caller() {
  tzbsp_thread* t = tzbsp_cur_app();
  return t != nullptr ? static_cast<const tzbsp_app_ctx*>(t->app) : nullptr;
}

bool accessible(uint64_t address, uint64_t length, uint32_t access) {
  return tzbsp_app_buf_accessible(address, length, caller(), access) == 0;
}

void log_tag(const char* tag) { tzbsp_log(3, "%s%s not a valid buffer ptr", kPrefix, tag); }
void log_text(const char* text) { tzbsp_log(3, "%s%s", kPrefix, text); }

// A checked caller buffer: the tag's message when it is not accessible.
bool check(uint64_t address, uint64_t length, uint32_t access, const char* tag) {
  if (accessible(address, length, access)) return true;
  log_tag(tag);
  return false;
}
bool check_text(uint64_t address, uint64_t length, uint32_t access, const char* text) {
  if (accessible(address, length, access)) return true;
  log_text(text);
  return false;
}

uint8_t* mem(uint64_t address, uint64_t length) {
  return length == 0 ? nullptr : static_cast<uint8_t*>(phys_ptr(address, length));
}

// Copies a checked record into the kernel.
bool fetch(uint64_t address, void* out, uint32_t length) {
  const uint8_t* p = mem(address, length);
  if (p == nullptr) return false;
  memcpy(out, p, length);
  return true;
}

bool store(uint64_t address, const void* in, uint32_t length) {
  uint8_t* p = mem(address, length);
  if (p == nullptr) return false;
  memcpy(p, in, length);
  return true;
}

// A u32 argument: checked for reading and fetched.
bool read_u32(uint64_t buf, const char* tag, uint32_t* out) {
  if (buf == 0) return false;
  if (!check(buf, 4, TZBSP_ACCESS_READ, tag)) return false;
  uint8_t b[4];
  if (!fetch(buf, b, 4)) return false;
  *out = le32(b);
  return true;
}

// A record the command reads, or reads and writes back.
bool read_record(uint64_t buf, uint32_t length, uint32_t access, const char* tag, void* out) {
  if (buf == 0) return false;
  if (!check(buf, length, access, tag)) return false;
  return fetch(buf, out, length);
}

uint32_t cmd_temperature(uint64_t buf) {
  static const char kInvalid[] = "ERR : INVALID BRANTOR TEMPERATURE READING !";
  uint8_t rec[16] = {};
  // The record and its target are checked with the buffers, before the
  // command looks at the measurement.
  if (buf != 0 && !read_record(buf, 16, TZBSP_ACCESS_WRITE, "tempa", rec)) return BRANTOR_FAIL;
  const uint64_t target = le64(rec);
  const uint32_t length = le32(rec + 8);
  if (buf != 0 && !check(target, length, TZBSP_ACCESS_WRITE, "tempa")) return BRANTOR_FAIL;
  if (buf == 0 || !g_brantor_temp_valid) {
    tzbsp_log(3, "%s", kInvalid);
    return BRANTOR_FAIL;
  }
  const uint32_t n = length < g_brantor_temp_len ? length : g_brantor_temp_len;
  if (length != 0) {
    uint8_t* out = mem(target, length);
    if (out == nullptr) return BRANTOR_FAIL;
    memset(out, 0, length);
    memcpy(out, g_brantor_temp, n);
  }
  uint8_t count[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  store(buf + 8, count, 4);
  return BRANTOR_OK;
}

uint32_t cmd_sequence(uint64_t buf) {
  static const char kData[] = "seq not in S space!";
  uint8_t rec[16];
  if (!read_record(buf, 16, TZBSP_ACCESS_READ, "SA", rec)) return BRANTOR_FAIL;
  const uint32_t count = le16(rec);
  const uint32_t chip_addr = le16(rec + 6);
  const uint64_t data = le64(rec + 8);
  if (data == 0 && count == 0) return BrantorLoadSequence(nullptr, 0, 0);
  if (!check_text(data, uint64_t{count} * 4, TZBSP_ACCESS_READ, kData)) return BRANTOR_FAIL;
  // A caller's list of no words is still the caller's load: only the
  // bracketing writes, never the built-in sequence that a null list means.
  static const uint32_t kNoWords[1] = {};
  const uint32_t* words =
      count == 0 ? kNoWords : reinterpret_cast<const uint32_t*>(mem(data, uint64_t{count} * 4));
  if (words == nullptr) return BRANTOR_FAIL;
  return BrantorLoadSequence(words, count, chip_addr);
}

// Checks and records the image and scratch buffers of a capture record.
bool capture_buffers(const uint8_t* rec, const char* scratch_tag, const char* image_tag,
                     bool full_text) {
  const BrantorBuffer image = {le64(rec), le32(rec + 8)};
  const BrantorBuffer scratch = {le64(rec + 16), le32(rec + 24)};
  const bool ok_scratch =
      full_text ? check_text(scratch.address, scratch.length, TZBSP_ACCESS_WRITE, scratch_tag)
                : check(scratch.address, scratch.length, TZBSP_ACCESS_WRITE, scratch_tag);
  if (!ok_scratch) return false;
  const bool ok_image = full_text
                            ? check_text(image.address, image.length, TZBSP_ACCESS_WRITE, image_tag)
                            : check(image.address, image.length, TZBSP_ACCESS_WRITE, image_tag);
  if (!ok_image) return false;
  g_brantor_image_buf = image;
  g_brantor_scratch_buf = scratch;
  return true;
}

uint32_t cmd_capture_fixed(uint64_t buf) {
  uint8_t rec[32];
  if (!read_record(buf, 32, TZBSP_ACCESS_READ, "ria", rec)) return BRANTOR_FAIL;
  if (!capture_buffers(rec, "ibuff", "image", false)) return BRANTOR_FAIL;
  g_brantor_temp_valid = true;
  return BrantorImageFixedPlan();
}

uint32_t cmd_capture_caller(uint64_t buf) {
  if (buf == 0) return BRANTOR_FAIL;
  uint8_t rec[40];
  if (!check_text(buf, 40, TZBSP_ACCESS_READ, "ria not in S space!") || !fetch(buf, rec, 40)) {
    return BRANTOR_FAIL;
  }
  if (!capture_buffers(rec, "ibuff not in S space!", "image not in S space!", true)) {
    return BRANTOR_FAIL;
  }
  g_brantor_plan.total_bytes = le32(rec + 28);
  g_brantor_plan.start_value = le16(rec + 32);
  g_brantor_plan.after_start_bursts = le16(rec + 34);
  g_brantor_plan.per_part_bursts = le16(rec + 36);
  return BrantorImageCallerPlan();
}

uint32_t cmd_otp_write(uint64_t buf, uint32_t full) {
  BrantorOtpInfo info = {};
  const uint32_t length = full ? sizeof(info) : BRANTOR_OTP_SHORT_LEN;
  if (!read_record(buf, length, TZBSP_ACCESS_READ, "OTP", &info)) return BRANTOR_FAIL;
  return BrantorOtpWrite(&info, full);
}

uint32_t cmd_otp_read(uint64_t buf, uint32_t full) {
  BrantorOtpInfo info = {};
  const uint32_t length = full ? sizeof(info) : BRANTOR_OTP_SHORT_LEN;
  if (!read_record(buf, length, TZBSP_ACCESS_WRITE, "OTP", &info)) return BRANTOR_FAIL;
  const uint32_t result = BrantorOtpRead(&info, full);
  store(buf, &info, length);
  return result;
}

uint32_t cmd_otp_buffer(uint64_t buf) {
  uint8_t rec[16];
  if (!read_record(buf, 16, TZBSP_ACCESS_READ, "TBa", rec)) return BRANTOR_FAIL;
  const BrantorBuffer target = {le64(rec), le32(rec + 8)};
  if (!check(target.address, target.length, TZBSP_ACCESS_WRITE, "tb")) return BRANTOR_FAIL;
  return BrantorOtpSetBuffer(target);
}

uint32_t cmd_chip_id(uint64_t buf) {
  if (buf == 0 || !check(buf, 4, TZBSP_ACCESS_WRITE, "cid")) return BRANTOR_FAIL;
  const uint32_t id = BrantorReadChipId();
  store(buf, &id, 4);
  return BRANTOR_OK;
}

// Registers read into a caller's buffer of the given length.
uint32_t cmd_read_regs(uint64_t buf, const uint32_t* regs, uint32_t count, uint32_t length,
                       const char* tag) {
  if (buf == 0 || !check(buf, length, TZBSP_ACCESS_WRITE, tag)) return BRANTOR_FAIL;
  uint8_t out[16] = {};
  for (uint32_t i = 0; i < count; ++i) BrantorRead8(regs[i], &out[i]);
  store(buf, out, length);
  return BRANTOR_OK;
}

uint32_t cmd_config(uint64_t buf) {
  if (buf == 0 || !check(buf, sizeof(BrantorConfig), TZBSP_ACCESS_READ, "config")) {
    return BRANTOR_FAIL;
  }
  BrantorConfig in;
  if (!fetch(buf, &in, sizeof(in))) return BRANTOR_FAIL;
  // The words from LDO 1's voltage to level value 3, and from 0x84 to the
  // pulse count; the bandgap settle time and the rest stay the kernel's.
  uint8_t* dst = reinterpret_cast<uint8_t*>(&g_brantor_config);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&in);
  memcpy(dst + 0x20, src + 0x20, 0x80 - 0x20);
  memcpy(dst + 0x84, src + 0x84, 0x98 - 0x84);
  return BrantorApplyConfig();
}

uint32_t dispatch(uint32_t command, uint64_t buf) {
  uint32_t v = 0;
  switch (command) {
    case 1:
      return cmd_capture_fixed(buf);
    case 2:
    case 33:
      if (!read_u32(buf, "TBE", &v)) return BRANTOR_FAIL;
      return BrantorWrite8(kRegTbe, v != 0 ? 0 : 2);
    case 3: {
      if (!read_u32(buf, "Bias", &v)) return BRANTOR_FAIL;
      g_brantor_config.bias[4] = v;
      const uint32_t s = write_bias(4);
      if (s != 0 || g_brantor_chip_variant != 3) return s;
      g_brantor_config.bias[5] = v + static_cast<uint32_t>(static_cast<int32_t>(g_state.delta1));
      write_bias(5);
      g_brantor_config.bias[6] = v + static_cast<uint32_t>(static_cast<int32_t>(g_state.delta2));
      return write_bias(6);
    }
    case 4:
      return cmd_chip_id(buf);
    case 5:
      return cmd_temperature(buf);
    case 6:
      BrantorSetDefaults();
      return BrantorOpen();
    case 7:
    case 48:
      return BRANTOR_OK;
    case 8:
      return BrantorInit();
    case 9:
      return cmd_config(buf);
    case 10:
      return BrantorWakeAndLoad();
    case 11:
      BrantorWake();
      return BrantorWrite8(0x52, 0x55);
    case 12:
    case 13:
      log_text("Invalid IOCTL");
      return BRANTOR_FAIL;
    case 14:
    case 16:
    case 18:
    case 20:
    case 22:
      if (!read_u32(buf, "Voltage", &v)) return BRANTOR_FAIL;
      *ldo_voltage((command - 14) / 2) = v;
      return write_ldo((command - 14) / 2);
    case 15:
    case 17:
    case 19:
    case 21:
    case 23:
      if (!read_u32(buf, "Current", &v)) return BRANTOR_FAIL;
      *ldo_current((command - 15) / 2) = v;
      return write_ldo((command - 15) / 2);
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
      if (!read_u32(buf, "Bias", &v)) return BRANTOR_FAIL;
      g_brantor_config.bias[command - 24] = v;
      return write_bias(command - 24);
    case 32:
      if (!read_u32(buf, "Freq", &v)) return BRANTOR_FAIL;
      if (v < 5000000 || v > 20000000) return BRANTOR_FAIL;
      g_brantor_config.freq_hz = v;
      BrantorSetFreqRegs();
      return transmit();
    case 34:
    case 35:
    case 36:
      return BRANTOR_FAIL;
    case 37:
    case 38:
    case 39: {
      static const char* const kTags[3] = {"RGA", "RGA", "PC"};
      if (!read_u32(buf, kTags[command - 37], &v)) return BRANTOR_FAIL;
      uint32_t* field[3] = {&g_brantor_config.delay1, &g_brantor_config.delay2,
                            &g_brantor_config.pulse_count};
      *field[command - 37] = v;
      return transmit();
    }
    case 40: {
      uint8_t rec[8];
      if (!read_record(buf, 8, TZBSP_ACCESS_READ, "PTx", rec)) return BRANTOR_FAIL;
      pulse(le32(rec), le32(rec + 4));
      return BRANTOR_OK;
    }
    case 41: {
      uint8_t rec[2];
      if (!read_record(buf, 2, TZBSP_ACCESS_READ, "TCfg", rec)) return BRANTOR_FAIL;
      transmit_config(rec[0], rec[1]);
      return BRANTOR_OK;
    }
    case 42:
      return resume();
    case 43:
      return suspend();
    case 44:
      measure_temperature();
      return BRANTOR_OK;
    case 45: {
      uint8_t rec[2];
      if (!read_record(buf, 2, TZBSP_ACCESS_READ, "TPN", rec)) return BRANTOR_FAIL;
      if (rec[0] > 6 || rec[1] > 3) return BRANTOR_FAIL;
      transmit_pattern(rec[0], rec[1]);
      return BRANTOR_OK;
    }
    case 46:
      return cmd_otp_write(buf, 0);
    case 47:
      return cmd_otp_read(buf, 0);
    case 49:
      return cmd_sequence(buf);
    case 50:
      return cmd_otp_buffer(buf);
    case 51: {
      static const uint32_t kRegs[2] = {0x124, 0x123};
      return cmd_read_regs(buf, kRegs, 2, 2, "SN");
    }
    case 52: {
      uint8_t rec[16];
      if (!read_record(buf, 16, TZBSP_ACCESS_READ, "TXSM", rec)) return BRANTOR_FAIL;
      g_brantor_config.freq_hz = le32(rec);
      g_brantor_config.delay1 = le32(rec + 4);
      g_brantor_config.delay2 = le32(rec + 8);
      g_brantor_config.pulse_count = le32(rec + 12);
      BrantorSetFreqRegs();
      return transmit();
    }
    case 53: {
      static const uint32_t kRegs[3] = {0x124, 0x123, 0x122};
      return cmd_read_regs(buf, kRegs, 3, 4, "SN");
    }
    case 54: {
      static const uint32_t kRegs[15] = {0x11c, 0x11b, 0x11a, 0x119, 0x118, 0x117, 0x116, 0x115,
                                         0x114, 0x113, 0x112, 0x111, 0x11d, 0x11e, 0x11f};
      return cmd_read_regs(buf, kRegs, 15, 15, "LOT");
    }
    case 55:
      return cmd_capture_caller(buf);
    case 56:
      if (!read_u32(buf, "TXSMVER", &v)) return BRANTOR_FAIL;
      if (v == g_brantor_chip_variant) return BRANTOR_OK;
      g_brantor_chip_variant = v;
      return transmit();
    case 57:
      return cmd_otp_write(buf, 1);
    case 58:
      return cmd_otp_read(buf, 1);
    default:
      return BRANTOR_FAIL;
  }
}

}  // namespace

extern "C" {

BrantorConfig g_brantor_config;
BrantorGeometry g_brantor_geometry;
uint32_t g_brantor_chip_variant = 2;
uint8_t g_brantor_temp[BRANTOR_TEMP_LEN];
uint32_t g_brantor_temp_len = BRANTOR_TEMP_LEN;
bool g_brantor_temp_valid;
BrantorTxPair g_brantor_tx_pairs[BRANTOR_TX_PAIRS] = BRANTOR_BUILT_IN_PAIRS;
uint32_t g_brantor_tx_pair_count = kBuiltInPairCount;
BrantorImagePlan g_brantor_plan;
BrantorBuffer g_brantor_image_buf;
BrantorBuffer g_brantor_scratch_buf;

uint8_t BrantorVoltageCode(uint32_t value, uint8_t invalid_default) {
  if (value > 17250) return invalid_default;
  if (value < 1500) return 0;
  return static_cast<uint8_t>((value - 1500) / 250);
}

uint8_t BrantorLdo1VoltageCode(uint32_t value) {
  if (value > 25000) return 29;
  if (value < 1875) return 0;
  return static_cast<uint8_t>((value - 1875) / 625);
}

uint8_t BrantorCurrentCode(uint32_t value) {
  switch (value) {
    case 500:
      return 1;
    case 1000:
      return 2;
    case 4000:
      return 3;
    default:
      return 0;  // 2000 and anything unknown
  }
}

uint8_t BrantorLevel1Code(uint32_t v) {
  // Upper bounds of the bands and their codes; 4800..5259 is code 0.
  static const uint16_t kBounds[] = {2160, 2590, 3050, 3510, 3950, 4390, 4800, 5260,
                                     5710, 6100, 6530, 7030, 7500, 7950, 8390};
  static const uint8_t kCodes[] = {1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14};
  for (uint32_t i = 0; i < sizeof(kBounds) / sizeof(kBounds[0]); ++i) {
    if (v < kBounds[i]) return kCodes[i];
  }
  return 15;
}

uint8_t BrantorLevel2Code(uint32_t v) {
  static const uint16_t kBounds[] = {4, 3300, 3430, 3550, 3670, 3800, 3920};
  static const uint8_t kCodes[] = {1, 2, 3, 4, 5, 0, 6};
  for (uint32_t i = 0; i < sizeof(kBounds) / sizeof(kBounds[0]); ++i) {
    if (v < kBounds[i]) return kCodes[i];
  }
  return 7;
}

uint8_t BrantorLevel3Code(uint32_t v) {
  const uint32_t k = (1000u * v) / 625;  // 32-bit product, as the chip's tools compute it
  return static_cast<uint8_t>(((k + 15) % 16) * 16 + 8);
}

void BrantorSetDefaults(void) {
  BrantorConfig& c = g_brantor_config;
  c = {};
  c.bandgap_settle_us = 100000;
  c.ldo_voltage1 = 20000;
  c.ldo_voltage2 = 15000;
  c.ldo_voltage3 = 9000;
  c.ldo_voltage4 = 7250;
  c.ldo_voltage5 = 5000;
  c.ldo_current1 = c.ldo_current2 = c.ldo_current3 = c.ldo_current4 = c.ldo_current5 = 2000;
  static const uint32_t kBias[8] = {10500, 17000, 4000, 1500, 6000, 1500, 1500, 1500};
  memcpy(c.bias, kBias, sizeof(kBias));
  c.freq_hz = 9000000;
  c.level1 = 5000;
  c.level2 = 3740;
  c.unused78 = 600;
  c.level3 = 10000;
  c.delay1 = 9843;
  c.delay2 = 468;
  c.pulse_count = 5000;
  g_brantor_geometry = {2, 3, 20, 4, 9, 3};
}

uint32_t BrantorSetFreqRegs(void) {
  if (!g_state.calibration_read) {
    uint8_t b[4] = {};
    for (uint32_t i = 0; i < 4; ++i) BrantorRead8(kRegCalibration + i, &b[i]);
    g_state.c0 = le16(b);
    g_state.c1 = le16(b + 2);
  }
  const uint32_t khz = g_brantor_config.freq_hz / 1000;
  const uint32_t x = (khz == 0 ? 0 : uint32_t{g_state.c1} * 1000 / khz) - g_state.c0;
  const uint8_t values[2] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)};
  const uint32_t regs[2] = {kRegFreqLo, kRegFreqHi};
  for (uint32_t i = 0; i < 2; ++i) {
    if (!g_state.calibration_read || values[i] != g_state.last_freq[i]) {
      BrantorWrite8(regs[i], values[i]);
      g_state.last_freq[i] = values[i];
    }
  }
  g_state.calibration_read = true;
  return BRANTOR_OK;
}

uint32_t BrantorTxSM(void) {
  const BrantorConfig& c = g_brantor_config;
  if (c.delay1 > 1500 || c.delay2 > 1000) {
    tzbsp_log(3, "BrantorTxSM: bad range gate delay");
    return BRANTOR_FAIL;
  }
  if (c.pulse_count < 250 || c.pulse_count > 15000) {
    tzbsp_log(3, "BrantorTxSM: bad pulse count");
    return BRANTOR_FAIL;
  }
  const uint32_t khz = c.freq_hz / 1000;
  const uint64_t g = ((khz == 0 ? 0 : (c.pulse_count / 250) * 1000000u / khz) + 2) >> 2;
  const int64_t d1 = c.delay1, d2 = c.delay2;
  const int64_t r = to_units(c.delay1), h = to_units(g), t = to_units(c.delay2);
  const bool v3 = g_brantor_chip_variant == 3;
  const uint8_t s1 = v3 ? 0xa4 : 0x85, s2 = v3 ? 0xac : 0x8d, s3 = v3 ? 0xbc : 0x9d,
                s4 = v3 ? 0xcc : 0x8e, s5 = v3 ? 0xdc : 0x9e;
  const int64_t gi = static_cast<int64_t>(g);
  struct Phase {
    int64_t duration;
    uint8_t state;
  };
  const int64_t half = floor_div(270 - r, 2);
  Phase p[10] = {{40, 0x84}, {half, s1}, {269 - r - half, s1}, {205, s2}};
  if (d2 != 0 && gi < d1) {
    p[4] = {h, s3}, p[5] = {r - h, s2}, p[6] = {t, s4}, p[7] = {192, s2}, p[8] = {192, s2};
    p[9] = {32, 0};
  } else if (d2 != 0 && d1 + d2 < gi) {
    const int64_t x = h - r - t, x_half = floor_div(385 - x, 2);
    p[4] = {r, s3}, p[5] = {t, s5}, p[6] = {x, s3}, p[7] = {x_half, s2};
    p[8] = {384 - x - x_half, s2}, p[9] = {32, 0};
  } else if (d2 != 0) {
    p[4] = {r, s3}, p[5] = {h - r, s5}, p[6] = {r - h + t, s4}, p[7] = {192, s2};
    p[8] = {192, s2}, p[9] = {32, 0};
  } else if (gi < d1) {
    p[4] = {h, s3}, p[5] = {r - h, s2}, p[6] = {192, s2}, p[7] = {192, s2}, p[8] = {32, 0};
    p[9] = {32, 0};
  } else {
    p[4] = {r, s3}, p[5] = {h - r, s3}, p[6] = {192, s1}, p[7] = {192, s1}, p[8] = {32, 0};
    p[9] = {32, 0};
  }
  BrantorTxPair list[BRANTOR_TX_PAIRS] = {};
  uint32_t n = 0;
  for (const Phase& ph : p) {
    if (ph.duration <= 0) continue;
    // Durations stay within 32 bits: the largest phase comes from a pulse
    // count of 15000 at 1 kHz.
    int64_t count = ph.duration - 1;
    while (count > 255 && n <= 13) {
      list[n++] = {ph.state, 255};
      count -= 255;
    }
    list[n++] = {ph.state, static_cast<uint8_t>(count & 0xff)};
    if (n == BRANTOR_TX_PAIRS) break;
  }
  memcpy(g_brantor_tx_pairs, list, sizeof(list));
  g_brantor_tx_pair_count = n;
  return BRANTOR_OK;
}

uint32_t BrantorWriteTxPairs(void) {
  uint32_t status = BRANTOR_OK;
  for (uint32_t i = 0; i < BRANTOR_TX_PAIRS; ++i) {
    const BrantorTxPair want =
        i < g_brantor_tx_pair_count ? g_brantor_tx_pairs[i] : BrantorTxPair{};
    BrantorTxPair& last = g_state.last_pairs[i];
    if (!g_state.pairs_written || want.state != last.state) {
      status = BrantorWrite8(kRegPairState + i, want.state);
      last.state = want.state;
    }
    if (!g_state.pairs_written || want.count != last.count) {
      status = BrantorWrite8(kRegPairCount + i, want.count);
      last.count = want.count;
    }
  }
  g_state.pairs_written = true;
  return status;
}

uint32_t BrantorLoadSequence(const uint32_t* words, uint32_t count, uint32_t chip_addr) {
  if (words == nullptr && count == 0) {
    words = g_brantor_placeholder_sequence.words;
    count = BRANTOR_SEQUENCE_WORDS;
    chip_addr = BRANTOR_SEQUENCE_ADDR;
  }
  BrantorWrite8(kRegSeqControl, 2);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t w;
    memcpy(&w, words + i, 4);
    BrantorWrite32(chip_addr + 4 * i, w);
  }
  return BrantorWrite8(kRegSeqControl, 0xa);
}

uint32_t BrantorInit(void) {
  g_state.pairs_written = false;
  g_state.calibration_read = false;
  BrantorBatchOn();
  BrantorWrite32(0x318, 0xffffffff);
  BrantorWrite32(0x350, 3600);
  BrantorWrite32(0x31c, 0x3f);
  BrantorWrite32(0x318, 0);
  (void)BrantorFlush();
  static const uint16_t kFlushed[][2] = {{0x20c, 0}, {0x20e, 0x3f}, {0x250, 0}};
  for (const auto& w : kFlushed) {
    BrantorWrite8(w[0], static_cast<uint8_t>(w[1]));
    (void)BrantorFlush();
  }
  write_ldo(0);
  BrantorWrite8(kRegMode, kModeActive);
  (void)BrantorFlush();
  write_biases(0, 8);
  write_ldos(1, 4);
  (void)BrantorTxSM();
  BrantorWriteTxPairs();
  BrantorSetFreqRegs();
  BrantorWrite8(0x4c, 0x81);
  BrantorWrite8(kRegLevel3, BrantorLevel3Code(g_brantor_config.level3));
  BrantorWrite8(kRegLevel1, BrantorLevel1Code(g_brantor_config.level1));
  BrantorWrite8(kRegLevel2, BrantorLevel2Code(g_brantor_config.level2));
  BrantorWrite8(0x30, 0x10);
  BrantorWrite8(0x20c, 0x10);
  (void)BrantorFlush();
  const uint32_t result = BrantorLoadSequence(nullptr, 0, 0);
  (void)BrantorFlush();
  return result;
}

uint32_t BrantorApplyConfig(void) {
  write_ldo(0);
  write_biases(0, 4);
  const BrantorConfig& c = g_brantor_config;
  g_state.delta1 = static_cast<int16_t>(c.bias[5] - c.bias[4]);
  g_state.delta2 = static_cast<int16_t>(c.bias[6] - c.bias[4]);
  write_biases(4, 4);
  write_ldos(1, 4);
  BrantorSetFreqRegs();
  return transmit();
}

void BrantorWake(void) {
  (void)BrantorFlush();
  raw_zero();
  raw_wake();
  raw_zero();
  BrantorWrite8(kRegMode, kModeIdle);
  (void)BrantorFlush();
  tzbsp_busywait(g_brantor_config.bandgap_settle_us);
  uint8_t bandgap = 0;
  BrantorRead8(kRegBandgap, &bandgap);
  if (bandgap != 1) tzbsp_log(3, "BG Voltage chip status error");
  BrantorWrite8(kRegWake, 1);
  (void)BrantorFlush();
  BrantorWrite8(kRegWakeMask, 0xff);
  (void)BrantorFlush();
  raw_zero();
  raw_wake();
  raw_zero();
}

uint32_t BrantorWakeAndLoad(void) {
  BrantorWake();
  BrantorWrite8(kRegGeometry, static_cast<uint8_t>(g_brantor_geometry.reg206));
  return BrantorOtpLoad();
}

uint32_t BrantorReadChipId(void) {
  uint8_t b[4] = {};
  for (uint32_t i = 0; i < 4; ++i) BrantorRead8(kRegChipId + i, &b[i]);
  return le32(b);
}

void BrantorDriverReset(void) {
  BrantorLinkReset();
  g_brantor_config = {};
  g_brantor_geometry = {};
  g_brantor_chip_variant = 2;
  memset(g_brantor_temp, 0, sizeof(g_brantor_temp));
  g_brantor_temp_len = BRANTOR_TEMP_LEN;
  g_brantor_temp_valid = false;
  memcpy(g_brantor_tx_pairs, kBuiltInPairs, sizeof(kBuiltInPairs));
  g_brantor_tx_pair_count = kBuiltInPairCount;
  g_brantor_plan = {};
  g_brantor_image_buf = {};
  g_brantor_scratch_buf = {};
  g_state = {};
  BrantorOtpReset();
  BrantorImageReset();
}

void Brantor_Driver_Ioctl(uint64_t command_addr, uint64_t buffer_addr, uint64_t result_addr) {
  if (command_addr == 0) return;
  if (!accessible(result_addr, 4, TZBSP_ACCESS_WRITE)) {
    log_tag("returnresult");
    return;
  }
  uint32_t result = BRANTOR_FAIL;
  uint8_t word[4];
  if (!accessible(command_addr, 4, TZBSP_ACCESS_READ) || !fetch(command_addr, word, 4)) {
    log_tag("command");
  } else if (const uint32_t command = le32(word); command < 1 || command > kCommands) {
    log_text("Invalid IOCTL");
  } else {
    result = dispatch(command, buffer_addr);
  }
  store(result_addr, &result, 4);
}

}  // extern "C"
