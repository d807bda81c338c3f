// Image capture from the sensor chip: the whole exchange (the register
// writes that start the readout, the burst reads, and the readout itself in
// parts of at most 8190 bytes, each announced by its length in register
// 0x350) goes out as one frame list in the caller's scratch buffer, and the
// chip's answer comes back in place. The image data is then copied into the
// caller's image buffer. Before and after the transfer the chip is checked
// for a lock-up and, when one is found, reset and configured again.
//
// The frame list is written only within the scratch buffer and the image
// only within the image buffer.
#include <string.h>

#include "secure/drivers/brantor.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint32_t kPartSize = 8190;
constexpr uint16_t kLeadInBursts = 3;
constexpr uint32_t kResetAttempts = 5;

// Readout registers.
constexpr uint32_t kRegReadoutEnable = 0x20e, kRegStartLo = 0x2e1, kRegStartHi = 0x2e2;
constexpr uint32_t kRegReadoutMode = 0x230, kRegTrigger = 0x17, kRegReadoutStart = 0x2e4;
constexpr uint32_t kRegPartLength = 0x350, kRegMode = 0x50;
constexpr uint8_t kModeIdle = 4;
constexpr uint32_t kRegTrim = 0x121;  // 0x121..0x124

// The bandgap words are checked only in a readout this long (941 × 32).
constexpr uint32_t kBandgapMinLength = 30112;
constexpr uint32_t kBandgapLow = 11240, kBandgapHigh = 15531;

// The frame list's fixed stretches: the start writes before the lead-in
// bursts, the two trigger writes and the closing mode write.
constexpr uint64_t kStartLen = 7 * BRANTOR_WRITE8_LEN;
constexpr uint64_t kTriggerLen = 2 * BRANTOR_WRITE8_LEN;
constexpr uint64_t kCloseLen = BRANTOR_WRITE8_LEN;
constexpr uint64_t kPartFramesLen = BRANTOR_WRITE32_LEN + BRANTOR_BLOCK_HEADER_LEN;

// The parts of a readout in list order: the remainder first, then the full
// parts. False when more than the table holds are needed.
bool split_parts(const BrantorImagePlan& plan, BrantorImagePart* parts, uint32_t* count) {
  const uint32_t full = plan.total_bytes / plan.part_size;
  const uint32_t rest = plan.total_bytes % plan.part_size;
  const uint64_t n = uint64_t{full} + (rest != 0 ? 1 : 0);
  if (n > BRANTOR_IMAGE_PARTS) return false;
  *count = 0;
  if (rest != 0) parts[(*count)++] = {0, rest};
  for (uint32_t i = 0; i < full; ++i) parts[(*count)++] = {0, plan.part_size};
  return true;
}

// The frame list's length for the plan and its parts.
uint64_t list_length(const BrantorImagePlan& plan, const BrantorImagePart* parts, uint32_t count,
                     bool has_rest) {
  uint64_t n = kStartLen + uint64_t{BRANTOR_BURST_LEN} * plan.lead_in_bursts + kTriggerLen +
               uint64_t{BRANTOR_BURST_LEN} * plan.after_start_bursts + kCloseLen;
  for (uint32_t i = 0; i < count; ++i) {
    n += kPartFramesLen + parts[i].length;
    if (i > 0 || !has_rest) n += uint64_t{BRANTOR_BURST_LEN} * plan.per_part_bursts;
  }
  return n;
}

// Appends frames to the list; the caller has made sure they fit.
struct ListWriter {
  uint8_t* base;
  uint32_t pos = 0;

  void write8(uint32_t reg, uint8_t value) { pos += BrantorFrameWrite8(base + pos, reg, value); }
  void bursts(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) pos += BrantorFrameBurstRead(base + pos);
  }
  // The length announcement and block-read header of a part; its data
  // bytes (already zero) follow.
  void part(BrantorImagePart* p) {
    pos += BrantorFrameWrite32(base + pos, kRegPartLength, p->length);
    pos += BrantorFrameBlockRead(base + pos);
    p->position = pos;
    pos += p->length;
  }
};

void build_list(const BrantorImagePlan& plan, uint8_t* scratch, bool has_rest) {
  ListWriter w{scratch};
  w.write8(kRegReadoutEnable, 0x10);
  w.write8(kRegStartLo, static_cast<uint8_t>(plan.start_value));
  w.write8(kRegStartHi, static_cast<uint8_t>((plan.start_value >> 8) & 7));
  static constexpr uint8_t kModes[] = {3, 1, 0, 2};
  for (uint8_t mode : kModes) w.write8(kRegReadoutMode, mode);
  w.bursts(plan.lead_in_bursts);
  w.write8(kRegTrigger, 0);
  w.write8(kRegReadoutStart, 1);
  w.bursts(plan.after_start_bursts);
  for (uint32_t i = 0; i < g_brantor_part_count; ++i) {
    if (i > 0 || !has_rest) w.bursts(plan.per_part_bursts);
    w.part(&g_brantor_parts[i]);
  }
  w.write8(kRegMode, kModeIdle);
}

// The temperature record from the first part's leading bytes, each byte
// pair exchanged.
void extract_temperature(const uint8_t* scratch, uint32_t list_len) {
  if (g_brantor_part_count == 0 ||
      uint64_t{g_brantor_parts[0].position} + BRANTOR_TEMP_LEN > list_len) {
    tzbsp_log(3, "Invalid input to func extract temp data");
    return;
  }
  const uint8_t* p = scratch + g_brantor_parts[0].position;
  for (uint32_t i = 0; i < BRANTOR_TEMP_LEN; i += 2) {
    g_brantor_temp[i] = p[i + 1];
    g_brantor_temp[i + 1] = p[i];
  }
  g_brantor_temp_len = BRANTOR_TEMP_LEN;
}

// The parts back to back into the image buffer, the first without its
// header bytes. Each copy is cut to the space left, rounded down to an even
// count; the position still advances by the part's whole contribution.
void copy_image(const uint8_t* scratch, uint32_t header_bytes) {
  const BrantorBuffer& img = g_brantor_image_buf;
  uint8_t* out = static_cast<uint8_t*>(img.length ? phys_ptr(img.address, img.length) : nullptr);
  if (out == nullptr) return;
  uint64_t at = 0;
  for (uint32_t i = 0; i < g_brantor_part_count; ++i) {
    const BrantorImagePart& part = g_brantor_parts[i];
    const uint32_t skip = i == 0 ? (header_bytes < part.length ? header_bytes : part.length) : 0;
    const uint64_t size = part.length - skip;
    if (at < img.length) {
      uint64_t n = img.length - at < size ? img.length - at : size;
      n &= ~uint64_t{1};
      memcpy(out + at, scratch + part.position + skip, n);
    }
    at += size;
  }
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" {

BrantorImagePart g_brantor_parts[BRANTOR_IMAGE_PARTS];
uint32_t g_brantor_part_count;

void BrantorImageReset(void) {
  memset(g_brantor_parts, 0, sizeof(g_brantor_parts));
  g_brantor_part_count = 0;
}

bool BrantorChipIdValid(uint32_t id) {
  return id == 0x02100300 || id == 0x02100400 || id == 0x02100401 || id == 0x02100402;
}

uint32_t BrantorImageFixedPlan(void) {
  const BrantorGeometry& g = g_brantor_geometry;
  const uint32_t temp_bytes = 6 * g.temp_groups;
  g_brantor_plan.total_bytes = g.frames * (temp_bytes + g.n * g.n * g.p * g.q);
  g_brantor_plan.part_size = kPartSize;
  g_brantor_plan.header_bytes = temp_bytes * g.frames;
  g_brantor_plan.start_value = 4;
  g_brantor_plan.after_start_bursts = 12;
  g_brantor_plan.per_part_bursts = 0;
  g_brantor_plan.lead_in_bursts = kLeadInBursts;
  return BrantorImage();
}

uint32_t BrantorImageCallerPlan(void) {
  g_brantor_plan.part_size = kPartSize;
  g_brantor_plan.header_bytes = 0;
  g_brantor_plan.lead_in_bursts = kLeadInBursts;
  return BrantorImage();
}

uint32_t BrantorImage(void) {
  static const char kSetupFailed[] = "BrantorImage: error setting up SPITx buffer";
  const BrantorImagePlan& plan = g_brantor_plan;
  (void)BrantorFlush();
  BrantorImagePart parts[BRANTOR_IMAGE_PARTS] = {};
  uint32_t count = 0;
  if (plan.part_size == 0 || !split_parts(plan, parts, &count)) {
    tzbsp_log(3, "Insufficient Space for image parts");
    tzbsp_log(3, "%s", kSetupFailed);
    return BRANTOR_FAIL;
  }
  const bool has_rest = plan.total_bytes % plan.part_size != 0;
  const uint64_t len = list_length(plan, parts, count, has_rest);
  const BrantorBuffer& sb = g_brantor_scratch_buf;
  uint8_t* scratch = static_cast<uint8_t*>(sb.length ? phys_ptr(sb.address, sb.length) : nullptr);
  if (scratch == nullptr || len > sb.length) {
    // The list must fit the scratch buffer whole: nothing is written or sent.
    tzbsp_log(3, "%s", kSetupFailed);
    return BRANTOR_FAIL;
  }
  const uint32_t list_len = static_cast<uint32_t>(len);
  memcpy(g_brantor_parts, parts, sizeof(parts));
  g_brantor_part_count = count;
  memset(scratch, 0, sb.length);
  build_list(plan, scratch, has_rest);

  uint32_t result = checkBrantorHWCrash(nullptr, 0);
  if (result != 0) {
    tzbsp_log(3, "BrantorImage: checkBrantorHWCrash before image read\n");
    return result;
  }
  (void)BrantorSpiReadBlock(scratch, list_len);
  // The bandgap words lie at bytes 10..23 of the first part's data; they are
  // looked at only where the list holds them.
  const uint8_t* first = nullptr;
  if (count > 0 && uint64_t{g_brantor_parts[0].position} + 24 <= list_len) {
    first = scratch + g_brantor_parts[0].position;
  }
  result = checkBrantorHWCrash(first, list_len);
  if (result != 0) {
    tzbsp_log(3, "BrantorImage: checkBrantorHWCrash after image read\n");
    return result;
  }
  if (plan.header_bytes != 0) extract_temperature(scratch, list_len);
  copy_image(scratch, plan.header_bytes);
  return BRANTOR_OK;
}

uint32_t checkBrantorHWCrash(const uint8_t* data, uint32_t length) {
  if (!BrantorChipIdValid(BrantorReadChipId())) {
    tzbsp_log(3, "ChipID read failure during lockup detection reseting the chip\n");
    return BrantorReset();
  }
  uint8_t trim[4] = {};
  for (uint32_t i = 0; i < 4; ++i) BrantorRead8(kRegTrim + i, &trim[i]);
  (void)BrantorFlush();
  const bool all_zero = (trim[0] | trim[1] | trim[2] | trim[3]) == 0;
  const bool all_ones = (trim[0] & trim[1] & trim[2] & trim[3]) == 0xff;
  if (all_zero) {
    tzbsp_log(3,
              "Trim copy not executed condition failure during lockup detection, resting the "
              "chip\n");
    return BrantorReset();
  }
  if (all_ones) {
    tzbsp_log(3,
              "OTP not programmed condition failure during lockup detection reseting the chip\n");
    return BrantorReset();
  }
  if (data != nullptr && length >= kBandgapMinLength) {
    const uint32_t diff = uint32_t{le16(data + 22)} - uint32_t{le16(data + 10)};
    if (diff < kBandgapLow || diff >= kBandgapHigh) {
      tzbsp_log(3, "Brantor: Bandgap voltage range not valid, reseting the chip\n");
      return BrantorReset();
    }
  }
  return BRANTOR_OK;
}

uint32_t BrantorReset(void) {
  for (uint32_t attempt = 0; attempt < kResetAttempts; ++attempt) {
    (void)BrantorFlush();
    (void)BrantorSendRaw(0xba, 0xda, 0x00, 0x00);
    (void)BrantorFlush();
    (void)BrantorSendRaw(0, 0, 0, 0);
    (void)BrantorFlush();
    tzbsp_busywait(40);
    (void)BrantorWakeAndLoad();
    (void)BrantorInit();
    (void)BrantorApplyConfig();
    if (BrantorChipIdValid(BrantorReadChipId())) {
      tzbsp_log(3, "BrantorImage: Brantor locked up successfully reset");
      return BRANTOR_LOCKED_UP_RESET;
    }
  }
  tzbsp_log(3, "BrantorImage: Brantor locked up count not reset");
  return BRANTOR_FAIL;
}

}  // extern "C"
