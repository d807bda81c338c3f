// Test helpers around the keystore: a stepped clock for the wrong-password
// delays, and a dynamic keystore opened in its region without storage, with
// keys put into it by the key service itself.
#ifndef SECURE_SECURITY_KEYSTORE_TEST_SUPPORT_H_
#define SECURE_SECURITY_KEYSTORE_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/soc/soc.h"
#include "platform/soc/timer_models.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/timer.h"
#include "secure/security/keystore.h"

namespace keystore_test {

// The timer frame with a counter that moves `step` ticks each time its low
// word is read, so that a delay loop sees time pass at a known rate.
class SteppedClock : public soc::TimerFrameModel {
 public:
  // 19.2 ticks a microsecond: 9600 ticks a low-word read is 1 ms per clock
  // reading (two low-word reads each).
  explicit SteppedClock(uint64_t step = 9600) : step_(step) {}
  uint32_t Read32(uint64_t offset) override {
    if (offset == 0) Advance(step_);
    return soc::TimerFrameModel::Read32(offset);
  }
  void Attach() { soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, this); }
  uint64_t ms() const { return counter() / 19200; }

 private:
  uint64_t step_;
};

// An empty, loaded dynamic keystore in the keystore region.
inline void OpenEmptyDynamic() {
  tzbsp_keystore_handle* h = tzbsp_keystore_dynamic_handle();
  h->image = static_cast<uint8_t*>(phys_ptr(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION_SIZE));
  std::memset(h->image, 0, TZBSP_KEYSTORE_REGION_SIZE);
  h->capacity = TZBSP_KEYSTORE_REGION_SIZE;
  h->name = "VESK_Dynamic";
  h->loaded = 0;
  tzbsp_keystore_create(h);
}

// Generates a key for (key_id, hash) in the open dynamic keystore (the save
// that follows fails without storage and changes nothing) and reads it back.
inline std::vector<uint8_t> InstallKey(const uint8_t* key_id, const uint8_t* hash) {
  tzbsp_keystore_generate_key(0, key_id, hash);
  std::vector<uint8_t> key(32);
  uint32_t tag = TZBSP_KEYSTORE_KEY_TAG, capacity = 32;
  if (tzbsp_keystore_get_key(key_id, hash, &tag, key.data(), &capacity, 1) != 0) key.clear();
  return key;
}

}  // namespace keystore_test

#endif  // SECURE_SECURITY_KEYSTORE_TEST_SUPPORT_H_
