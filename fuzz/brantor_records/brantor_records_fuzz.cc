// The sensor driver's OTP records and image capture over the chip model.
// Input byte 0 picks the path:
// - even: OTP. The next 128 bytes are the OTP, held by the chip or by an
//   external buffer (bit 1 of byte 0); then up to 48 operations, one byte each
//   (read, write of a record built from the following bytes, load). The
//   external buffer's neighbours and the caller's short records must stay
//   whole.
// - odd: capture. A caller's plan (total, start value, bursts) and the
//   scratch and image buffer lengths follow, then the chip's readout. Both
//   buffers are followed by guard bytes that must stay whole.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/fuzz_input.h"
#include "platform/soc/bam_model.h"
#include "platform/soc/brantor_model.h"
#include "platform/soc/kwp_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/brantor.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/drivers/testing/brantor_rig.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xc3;

brantor_rig::SteppedCounter g_counter;
soc::KwpI2cModel g_core;
soc::BamModel g_bam(24);
soc::BrantorChipModel g_chip;

// A fresh kernel, chip and driver, the link opened and the chip
// initialised. The kernel reset also empties the bus and log records.
void Fresh() {
  static uint8_t ddr_regions[96];
  if (tzbsp_host_kernel_reset(ddr_regions) != 0) fuzz_fail("kernel reset failed");
  const std::vector<char>& blob = FuzzDevcfgOnce(BRANTOR_DEVCFG_BLOB);
  memcpy(phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, blob.size()), blob.data(), blob.size());
  if (!brantor_rig::ResetDrivers()) fuzz_fail("no GPIO controller");
  brantor_rig::AttachChip(&g_counter, &g_core, &g_bam, &g_chip);
  BrantorSetDefaults();
  if (BrantorOpen() != 0) fuzz_fail("the link does not open");
  (void)BrantorInit();
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void CheckGuard(const std::vector<uint8_t>& buf, size_t from, const char* what) {
  for (size_t i = from; i < buf.size(); ++i) {
    if (buf[i] != kGuardByte) fuzz_fail("%s written at %zu past its end", what, i - from);
  }
}

void Otp(const uint8_t* data, size_t size) {
  if (size < 129) return;
  Fresh();
  std::vector<uint8_t> ext(BRANTOR_OTP_LEN + kGuard, kGuardByte);
  // The calling app owns the buffer but not its guard bytes.
  static tzbsp_app_ctx ctx;
  if (brantor_rig::CallAs(&ctx, ext.data(), BRANTOR_OTP_LEN) == nullptr) fuzz_fail("no app thread");
  if (data[0] & 2) {
    memcpy(ext.data(), data + 1, BRANTOR_OTP_LEN);
    (void)BrantorOtpSetBuffer({reinterpret_cast<uintptr_t>(ext.data()), BRANTOR_OTP_LEN});
  } else {
    memcpy(g_chip.Otp().data(), data + 1, BRANTOR_OTP_LEN);
    BrantorWakeAndLoad();
  }
  // A load reads 127 registers one by one: a few dozen operations say all.
  for (size_t i = 129, ops = 0; i < size && ops < 48; ++ops) {
    const uint8_t op = data[i++];
    const uint32_t full = op & 1;
    switch ((op >> 1) % 3) {
      case 0: {
        uint8_t rec[sizeof(BrantorOtpInfo) + kGuard];
        memset(rec, kGuardByte, sizeof(rec));
        BrantorOtpInfo info;
        memcpy(&info, rec, sizeof(info));
        (void)BrantorOtpRead(&info, full);
        if (!full &&
            memcmp(reinterpret_cast<uint8_t*>(&info) + BRANTOR_OTP_SHORT_LEN,
                   rec + BRANTOR_OTP_SHORT_LEN, sizeof(info) - BRANTOR_OTP_SHORT_LEN) != 0) {
          fuzz_fail("a short read wrote past its 20 bytes");
        }
        break;
      }
      case 1: {
        BrantorOtpInfo info = {};
        const size_t n = size - i < sizeof(info) ? size - i : sizeof(info);
        memcpy(&info, data + i, n);
        i += n;
        const uint32_t before = g_brantor_otp.latest_slot;
        const bool loaded = g_brantor_otp.loaded;
        if (BrantorOtpWrite(&info, full) == 0 && (!loaded || before >= 7)) {
          fuzz_fail("a write succeeded with slot %u, loaded %d", before, loaded);
        }
        break;
      }
      default:
        (void)BrantorOtpLoad();
        break;
    }
    if (g_brantor_otp.loaded && (g_brantor_otp.latest_slot < 3 || g_brantor_otp.latest_slot > 7)) {
      fuzz_fail("latest slot %u", g_brantor_otp.latest_slot);
    }
  }
  CheckGuard(ext, BRANTOR_OTP_LEN, "the external OTP buffer");
  tzbsp_cur_app()->app = nullptr;
}

void Capture(const uint8_t* data, size_t size) {
  if (size < 21) return;
  Fresh();
  g_brantor_plan.total_bytes = U32(data + 1) % 40000;
  g_brantor_plan.start_value = static_cast<uint16_t>(U32(data + 5));
  g_brantor_plan.after_start_bursts = static_cast<uint16_t>(data[9] | (data[10] & 1) << 8);
  g_brantor_plan.per_part_bursts = data[11] % 64;
  const uint32_t scratch_len = U32(data + 13) % 80000, image_len = U32(data + 17) % 40000;
  std::vector<uint8_t> scratch(scratch_len + kGuard, kGuardByte);
  std::vector<uint8_t> image(image_len + kGuard, kGuardByte);
  g_brantor_scratch_buf = {reinterpret_cast<uintptr_t>(scratch.data()), scratch_len};
  g_brantor_image_buf = {reinterpret_cast<uintptr_t>(image.data()), image_len};
  g_chip.SetReadout(std::vector<uint8_t>(data + 21, data + size));
  if (data[12] & 1) g_chip.LockUp(data[12] >> 1 & 7);
  const uint32_t result = data[0] & 2 ? BrantorImageFixedPlan() : BrantorImageCallerPlan();
  if (result != 0 && result != 1 && result != 13) fuzz_fail("capture result %u", result);
  CheckGuard(scratch, scratch_len, "the scratch buffer");
  CheckGuard(image, image_len, "the image buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  if (data[0] & 1) {
    Capture(data, size);
  } else {
    Otp(data, size);
  }
  return 0;
}
