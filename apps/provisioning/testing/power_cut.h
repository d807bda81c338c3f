// Fault injection under the app's storage: the normal world's file store
// (listener 0x7000) and the replay-protected partitions of the app's test
// environment, each update step of them (a file write, remove or rename, a
// sector write) counted, and one step of an update struck by one of four
// faults:
// - kCutAfter: the step is done, then the power goes: nothing answers any
//   more until Restart();
// - kTorn: half the step's bytes are written (a sector write, which the
//   device does whole or not at all, writes nothing; a remove or rename is
//   not done), then the power goes;
// - kFail: the step is refused with no effect (status 5, or a failed call);
// - kAnswerLost: the step is done, but its answer is lost (the exchange
//   fails).
// Reads of the file store can be answered short as well (BadReads).
#ifndef APPS_PROVISIONING_TESTING_POWER_CUT_H_
#define APPS_PROVISIONING_TESTING_POWER_CUT_H_

#include <stdint.h>
#include <string.h>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/testing/storage_fixture.h"

namespace prov_testing {

enum class Fault { kCutAfter, kTorn, kFail, kAnswerLost };

inline const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kCutAfter:
      return "power lost after the step";
    case Fault::kTorn:
      return "step torn";
    case Fault::kFail:
      return "step refused";
    default:
      return "answer lost";
  }
}

class PowerCut {
 public:
  explicit PowerCut(StorageFixture& f) : f_(f) {
    f_.session.env.listener = [this](uint32_t id, uint8_t* buffer, size_t length) {
      return Listener(id, buffer, length);
    };
    f_.session.env.rpmb.fault = [this](bool write, const std::function<void()>& perform) {
      return Sectors(write, perform);
    };
  }
  ~PowerCut() {
    f_.session.env.rpmb.fault = nullptr;
    f_.session.env.listener = [this](uint32_t id, uint8_t* buffer, size_t length) {
      return f_.nw.ServeListener(id, buffer, length);
    };
  }

  // Strikes the step-th update step from now (1 the next) with the fault.
  void Arm(uint32_t step, Fault fault) {
    steps = 0;
    armed_ = step;
    fault_ = fault;
  }
  void Disarm() { armed_ = 0; }
  // Answers `count` file reads from the first-th from now (1 the next) with
  // `keep` of each request's bytes (0: an empty answer), as a normal world
  // that answers badly for a while.
  void BadReads(uint32_t first, uint32_t count, uint32_t keep_halves = 0) {
    reads = 0;
    bad_first_ = first;
    bad_count_ = count;
    keep_half_ = keep_halves != 0;
  }

  uint32_t reads = 0;  // file reads since the last BadReads
  // The power back and the app started afresh: its handle table and every
  // cached record gone (close the handles first; closing needs no store).
  void Restart() {
    powered = true;
    armed_ = 0;
    gp_handles_reset();
    gp_store_reset();
  }

  uint32_t steps = 0;  // update steps since the last Arm
  bool powered = true;
  bool struck = false;  // the armed step came

 private:
  // Whether this update step is the armed one; counts it.
  bool Strikes() {
    ++steps;
    if (armed_ == 0 || steps != armed_) return false;
    struck = true;
    return true;
  }

  int64_t Listener(uint32_t id, uint8_t* buffer, size_t length) {
    if (!powered) return -1;
    uint32_t command = 0;
    if (length >= 4) memcpy(&command, buffer, 4);
    if (id == GP_FILE_LISTENER && command == 0) return Read(buffer, length);
    if (id != GP_FILE_LISTENER || command < 1 || command > 3 || !Strikes())
      return f_.nw.ServeListener(id, buffer, length);
    switch (fault_) {
      case Fault::kCutAfter:
        f_.nw.ServeListener(id, buffer, length);
        powered = false;
        return -1;
      case Fault::kTorn:
        if (command == 1 && length >= 272) {
          uint32_t n;
          memcpy(&n, buffer + 264, 4);
          n /= 2;
          memcpy(buffer + 264, &n, 4);
          if (n != 0) f_.nw.ServeListener(id, buffer, length);
        }
        powered = false;
        return -1;
      case Fault::kFail: {
        const uint32_t status = 5, count = 0;
        memcpy(buffer + 4, &status, 4);
        if (command == 1) memcpy(buffer + 8, &count, 4);
        return command == 1 ? 12 : 8;
      }
      case Fault::kAnswerLost:
        f_.nw.ServeListener(id, buffer, length);
        return -1;
    }
    return -1;
  }

  int64_t Read(uint8_t* buffer, size_t length) {
    ++reads;
    const int64_t answer = f_.nw.ServeListener(GP_FILE_LISTENER, buffer, length);
    if (bad_count_ == 0 || reads < bad_first_ || reads >= bad_first_ + bad_count_) return answer;
    uint32_t count = 0;
    memcpy(&count, buffer + 8, 4);
    count = keep_half_ ? count / 2 : 0;
    memcpy(buffer + 8, &count, 4);
    return answer;
  }

  int64_t Sectors(bool write, const std::function<void()>& perform) {
    if (!powered) return -1;
    if (!write || !Strikes()) {
      perform();
      return 0;
    }
    switch (fault_) {
      case Fault::kCutAfter:
        perform();
        powered = false;
        return -1;
      case Fault::kTorn:
        powered = false;
        return -1;
      case Fault::kFail:
        return -1;
      case Fault::kAnswerLost:
        perform();
        return -1;
    }
    return -1;
  }

  StorageFixture& f_;
  uint32_t armed_ = 0;
  Fault fault_ = Fault::kCutAfter;
  uint32_t bad_first_ = 0, bad_count_ = 0;
  bool keep_half_ = false;
};

}  // namespace prov_testing

#endif  // APPS_PROVISIONING_TESTING_POWER_CUT_H_
