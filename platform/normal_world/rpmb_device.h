// A replay-protected memory block behind the normal world's RPMB listener
// (0x2000), written from the JEDEC RPMB rules for eMMC and UFS devices: a
// one-time authentication key register, a write counter, HMAC-SHA-256 over
// the 284-byte frame tails (computed with the host's crypto library, not
// the kernel's), nonce echo, the device result codes and reliable-write
// groups of at most the reliable-write count. The listener side speaks the
// kernel's message format (device query, read and write exchanges,
// partition list) and places each response right after the four header
// words. Faults can be injected into the next response.
#ifndef PLATFORM_NORMAL_WORLD_RPMB_DEVICE_H_
#define PLATFORM_NORMAL_WORLD_RPMB_DEVICE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/normal_world/step_faults.h"

namespace normal_world {

class RpmbDevice {
 public:
  enum class Type : uint32_t { kEmmc = 3, kUfs = 9 };
  // Faults in the next response frame(s): a changed nonce, a changed MAC,
  // a write counter one above the device's, device result 7 (key not
  // programmed).
  enum class Fault { kNone, kNonce, kMac, kCounter, kResult7 };

  struct Config {
    Type type = Type::kEmmc;
    uint32_t total_sectors = 512;  // 512-byte sectors
    uint32_t rel_write = 2;        // reliable-write count
    bool speaks_v2 = true;         // answers the version-2 device query
  };

  // One write exchange as the device saw it.
  struct WriteExchange {
    uint32_t frames;
    uint32_t group;
    std::vector<uint16_t> group_addresses;  // first half-sector of each group
  };

  explicit RpmbDevice(const Config& config);

  // The listener service: answers the request in buffer in place.
  int64_t Serve(uint8_t* buffer, size_t length);

  // State.
  bool key_programmed() const { return key_programmed_; }
  const uint8_t* key() const { return key_; }
  uint32_t counter() const { return counter_; }
  void set_counter(uint32_t c) { counter_ = c; }
  // Programs the key register directly (a device provisioned earlier).
  void ProgramKey(const uint8_t key[32]);
  // Storage by 512-byte sector.
  uint8_t* Sector(uint32_t sector) { return &storage_[size_t{sector} * 512]; }
  const uint8_t* config_block() const { return config_block_; }

  // The partition list of command 0x104: {name, id, sector count}.
  struct ListedPartition {
    std::string name;
    uint32_t id;
    uint32_t sectors;
  };
  std::vector<ListedPartition> listed;

  // Fault and listener-status injection for the next response.
  void InjectFault(Fault f) { fault_ = f; }
  void InjectStatus(uint32_t status) { status_ = status; }
  // Changes the next response after it is built (malformed answers).
  std::function<void(uint8_t* buffer, size_t length)> tamper;
  // Power cuts and failures of the write exchanges, when set.
  StepFaults* faults = nullptr;

  // What the device saw.
  uint32_t exchanges(uint32_t command) const;
  std::vector<uint32_t> queried_versions;
  std::vector<WriteExchange> writes;
  uint32_t key_program_requests = 0;

 private:
  void Query(uint8_t* b, size_t length);
  void Read(uint8_t* b, size_t length);
  void Write(uint8_t* b, size_t length);
  void List(uint8_t* b, size_t length);
  // Authenticated write group of n frames at f; the device result.
  uint16_t WriteGroup(const uint8_t* f, uint32_t n);
  void Mac(const uint8_t* tails, size_t n, uint8_t* out) const;
  void ApplyFault(uint8_t* frame, bool after_mac);

  Config config_;
  bool key_programmed_ = false;
  uint8_t key_[32] = {};
  uint32_t counter_ = 0;
  std::vector<uint8_t> storage_;
  uint8_t config_block_[256] = {};
  Fault fault_ = Fault::kNone;
  uint32_t status_ = 0;
  uint32_t counts_[5] = {};
};

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_RPMB_DEVICE_H_
