// The sensor chip's OTP: a kernel copy of its 128 bytes, the latest
// calibration record among the user records 4..7, its decoded form for
// applications, and new records appended by programming the chip again.
// An application may hand in a buffer of its own that stands in for the
// chip's OTP; while it is set, every load and program goes to it instead.
//
// Records 0..3 are read and programmed back unchanged. A record's byte 0 is
// its type: 0..3 programmed, anything above empty.
#include <string.h>

#include "secure/apps/app_objects.h"
#include "secure/drivers/brantor.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/phys.h"

namespace {

// The chip's OTP registers: the data window (byte i at 0x100 + i, all but the
// last byte), the program count, the control and status registers, and the
// mode register the sequences switch around them.
constexpr uint32_t kRegWindow = 0x100, kWindowLen = 127, kRegCount = 0x17f;
constexpr uint32_t kRegControl = 0x250, kRegStatus = 0x251, kRegMode = 0x50;
constexpr uint8_t kModeActive = 0xfe, kModeIdle = 4;
constexpr uint8_t kStatusMask = 7, kStatusLoaded = 1, kStatusProgrammed = 3;

constexpr uint32_t kFirstUser = 4, kLastUser = 7, kNoUserRecord = 3;
constexpr uint8_t kNoSlot = 0xff;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t voltage(uint8_t code) { return 1500 + 250 * uint32_t{code}; }

// The external buffer's 128 bytes, or null when none is set or the calling
// app may not write them. The address was checked when the buffer was
// given, but it is used by later commands, possibly another app's: it is
// checked again against the app of each use.
uint8_t* external() {
  const uint64_t address = g_brantor_otp.external;
  if (address == 0 || tzbsp_app_buf_writable(address, BRANTOR_OTP_LEN) != 0) return nullptr;
  return static_cast<uint8_t*>(phys_ptr(address, BRANTOR_OTP_LEN));
}

// Runs an OTP sequence with batching off and the chip in its active mode,
// then puts both back.
void enter_otp_mode() {
  BrantorBatchOff();
  BrantorWrite8(kRegMode, kModeActive);
  tzbsp_busywait(500);
}
void leave_otp_mode() {
  BrantorWrite8(kRegControl, 0);
  BrantorWrite8(kRegMode, kModeIdle);
  BrantorBatchOn();
}

uint32_t load_from_chip() {
  enter_otp_mode();
  BrantorWrite8(kRegControl, 0x40);
  BrantorWrite8(kRegControl, 0x4c);
  tzbsp_busywait(60);
  BrantorWrite8(kRegControl, 0x40);
  uint8_t status = 0;
  BrantorRead8(kRegStatus, &status);
  if ((status & kStatusMask) != kStatusLoaded) {
    // The chip is left in its active mode with batching off, as it stands.
    g_brantor_otp.loaded = false;
    return BRANTOR_FAIL;
  }
  g_brantor_otp.loaded = true;
  for (uint32_t i = 0; i < kWindowLen; ++i) BrantorRead8(kRegWindow + i, &g_brantor_otp.bytes[i]);
  leave_otp_mode();
  return BRANTOR_OK;
}

uint32_t program_chip(uint32_t count) {
  enter_otp_mode();
  for (uint32_t i = 0; i < count; ++i) BrantorWrite8(kRegWindow + i, g_brantor_otp.bytes[i]);
  BrantorWrite8(kRegCount, static_cast<uint8_t>(count));
  BrantorWrite8(kRegControl, 0x40);
  BrantorWrite8(kRegControl, 0x41);
  BrantorWrite8(kRegControl, 0x43);
  tzbsp_busywait(5);
  BrantorWrite8(kRegControl, 0x4b);
  tzbsp_busywait(50000);
  BrantorWrite8(kRegControl, 0x43);
  BrantorWrite8(kRegControl, 0x41);
  BrantorWrite8(kRegControl, 0x40);
  uint8_t status = 0;
  BrantorRead8(kRegStatus, &status);
  const uint32_t result = (status & kStatusMask) == kStatusProgrammed ? BRANTOR_OK : BRANTOR_FAIL;
  tzbsp_busywait(20);
  leave_otp_mode();
  return result;
}

// Decodes one user record of type 1..3 into the fields after the slot.
void decode(const uint8_t* r, BrantorOtpInfo* info) {
  info->v1 = voltage(r[1]);
  info->freq_hz = 250000 * uint32_t{r[2]};
  if (r[0] == 1) {
    // A is stored as x in steps of 7.8125, rounded to the nearest whole.
    info->a = (uint32_t{r[3]} * 78125 + 5000) / 10000;
    info->b = le16(r + 4);
  } else {
    info->a = le16(r + 4);
    info->b = le16(r + 6);
  }
  if (r[0] == 3) {
    info->v2 = voltage(r[8]);
    info->v3 = voltage(r[9]);
    info->k = r[10];
  } else {
    info->v2 = info->v3 = 1500;
    info->k = 2;
  }
}

}  // namespace

extern "C" {

BrantorOtpShadow g_brantor_otp;

void BrantorOtpReset(void) { g_brantor_otp = {}; }

uint8_t BrantorOtpVoltageCode(uint32_t millivolts) {
  return static_cast<uint8_t>((millivolts - 1500) / 250);
}

uint8_t BrantorOtpFreqCode(uint32_t hz) { return static_cast<uint8_t>(hz / 250000); }

uint32_t BrantorOtpLoad(void) {
  if (g_brantor_otp.external != 0) {
    const uint8_t* ext = external();
    if (ext == nullptr) {
      g_brantor_otp.loaded = false;
      return BRANTOR_FAIL;
    }
    memcpy(g_brantor_otp.bytes, ext, BRANTOR_OTP_LEN);
    g_brantor_otp.loaded = true;
  } else if (load_from_chip() != BRANTOR_OK) {
    return BRANTOR_FAIL;
  }
  uint8_t slot = 0;
  BrantorOtpInfo info = {};
  (void)BrantorOtpLatest(&slot, &info);
  return BRANTOR_OK;
}

uint32_t BrantorOtpProgram(uint32_t count) {
  if (count < 1 || count > kWindowLen) return BRANTOR_FAIL;
  if (g_brantor_otp.external != 0) {
    uint8_t* ext = external();
    if (ext == nullptr) return BRANTOR_FAIL;
    memcpy(ext, g_brantor_otp.bytes, count);
    return BRANTOR_OK;
  }
  return program_chip(count);
}

uint32_t BrantorOtpLatest(uint8_t* slot, BrantorOtpInfo* record) {
  if (!g_brantor_otp.loaded) return BRANTOR_FAIL;
  *slot = kNoSlot;
  g_brantor_otp.latest_slot = kNoUserRecord;
  for (uint32_t r = kLastUser; r >= kFirstUser; --r) {
    const uint8_t* rec = &g_brantor_otp.bytes[r * BRANTOR_OTP_RECORD_LEN];
    if (rec[0] > 3) continue;
    g_brantor_otp.latest_slot = r;
    // A type-0 record takes its slot but carries no data.
    if (rec[0] != 0) {
      *slot = static_cast<uint8_t>(r);
      decode(rec, record);
    }
    break;
  }
  return BRANTOR_OK;
}

uint32_t BrantorOtpRead(BrantorOtpInfo* info, uint32_t full) {
  uint8_t slot = kNoSlot;
  BrantorOtpInfo record = {};
  const uint32_t result = BrantorOtpLatest(&slot, &record);
  if (result != BRANTOR_OK || slot == kNoSlot) {
    info->slot = kNoSlot;
    return result;
  }
  record.slot = static_cast<uint8_t>(slot - kFirstUser);
  // Only the fields are written: the caller's padding stays as it came.
  info->slot = record.slot;
  info->v1 = record.v1;
  info->a = record.a;
  info->freq_hz = record.freq_hz;
  info->b = record.b;
  if (full) {
    info->v2 = record.v2;
    info->v3 = record.v3;
    info->k = record.k;
  }
  return BRANTOR_OK;
}

uint32_t BrantorOtpWrite(const BrantorOtpInfo* info, uint32_t full) {
  if (g_brantor_otp.latest_slot >= kLastUser) return BRANTOR_FAIL;
  if (!g_brantor_otp.loaded) return BRANTOR_FAIL;
  const uint32_t slot = g_brantor_otp.latest_slot + 1;
  uint8_t* r = &g_brantor_otp.bytes[slot * BRANTOR_OTP_RECORD_LEN];
  r[0] = 3;
  r[1] = BrantorOtpVoltageCode(info->v1);
  r[2] = BrantorOtpFreqCode(info->freq_hz);
  r[3] = 0;
  put_le16(r + 4, info->a);
  put_le16(r + 6, info->b);
  r[8] = full ? BrantorOtpVoltageCode(info->v2) : 0;
  r[9] = full ? BrantorOtpVoltageCode(info->v3) : 0;
  r[10] = full ? info->k : 2;
  r[11] = 0;
  // Every earlier record is programmed again with its own value; the new
  // record's last two bytes are left out.
  const uint32_t result = BrantorOtpProgram(slot * BRANTOR_OTP_RECORD_LEN + 14);
  (void)BrantorOtpLoad();
  return result;
}

uint32_t BrantorOtpSetBuffer(BrantorBuffer buffer) {
  const uint64_t wanted =
      buffer.address != 0 && buffer.length >= BRANTOR_OTP_LEN ? buffer.address : 0;
  const bool had = g_brantor_otp.external != 0;
  g_brantor_otp.external = wanted;
  // A load follows only when the source changes between chip and buffer.
  if (had == (wanted != 0)) return BRANTOR_OK;
  return BrantorOtpLoad();
}

}  // extern "C"
