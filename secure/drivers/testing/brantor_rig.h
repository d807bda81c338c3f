// The sensor's set-up on the host, shared by the driver tests and the fuzz
// targets: the chip model on SPI slot 0 behind BLSP1's BAM pipes, a stepped
// system counter, and a calling app with its memory regions. Header only
// and free of the test framework, so that a fuzz target can include it.
#ifndef SECURE_DRIVERS_TESTING_BRANTOR_RIG_H_
#define SECURE_DRIVERS_TESTING_BRANTOR_RIG_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/soc/bam_model.h"
#include "platform/soc/brantor_model.h"
#include "platform/soc/kwp_model.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/brantor.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/sched.h"

namespace brantor_rig {

// SPI slot 0's core, BLSP1's BAM and the system counter.
constexpr uint64_t kCore = 0x07575000, kBlsp1Bam = 0x07544000, kCounter = 0x09880000;

// A counter that moves 50 us (960 ticks of 19.2 MHz) on every read, so that
// the driver's long waits (100 ms for the bandgap) take a few reads instead
// of millions.
class SteppedCounter : public soc::Model {
 public:
  uint32_t Read32(uint64_t offset) override {
    if (offset != 0) return 0;
    ticks_ += 960;
    return static_cast<uint32_t>(ticks_);
  }
  void Write32(uint64_t, uint32_t) override {}
  uint64_t ticks() const { return ticks_; }

 private:
  uint64_t ticks_ = 0;
};

// A fresh heap (the link forgets its batch buffer), GPIO controller, BAM
// pipes, SPI slots and sensor driver. False if the GPIO controller does not
// start.
inline bool ResetDrivers() {
  tzbsp_heap_deinit();
  if (tzbsp_tlmm_init() != 0) return false;
  bam_forget();
  tzbsp_spi_reset();
  BrantorDriverReset();
  return true;
}

// Puts the models in their power-on state and attaches them: the counter,
// the SPI core, and BLSP1's BAM with the chip behind its pipes.
inline void AttachChip(SteppedCounter* counter, soc::KwpI2cModel* core, soc::BamModel* bam,
                       soc::BrantorChipModel* chip) {
  *counter = SteppedCounter();
  *core = soc::KwpI2cModel();
  *chip = soc::BrantorChipModel();
  *bam = soc::BamModel(24);
  bam->Connect(chip);
  soc::AttachModel(kCounter, 0x1000, counter);
  core->Attach(kCore);
  soc::AttachModel(kBlsp1Bam, bam->Size(), bam);
}

// Makes the current thread an app (id 7) whose memory is a writable region
// and, if ro is set, a read-only one. The thread, or null if there is none.
inline tzbsp_thread* CallAs(tzbsp_app_ctx* ctx, void* rw, size_t rw_size, const void* ro = nullptr,
                            size_t ro_size = 0) {
  tzbsp_sched_core_init();
  tzbsp_thread* t = tzbsp_cur_app();
  if (t == nullptr) return nullptr;
  *ctx = {};
  ctx->app_id = 7;
  const uint64_t w = reinterpret_cast<uintptr_t>(rw);
  ctx->regions[0] = {w, w, rw_size, TZBSP_ACCESS_WRITE, 0, rw_size};
  if (ro != nullptr) {
    const uint64_t r = reinterpret_cast<uintptr_t>(ro);
    ctx->regions[1] = {r, r, ro_size, TZBSP_ACCESS_READ, 0, ro_size};
  }
  t->app = ctx;
  return t;
}

}  // namespace brantor_rig

#endif  // SECURE_DRIVERS_TESTING_BRANTOR_RIG_H_
