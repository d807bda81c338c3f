// The crypto engine on the host bus, behind its BAM's pipes 0 (in) and 1
// (out), over the shared device body (platform/devices/ce_device.h, which
// says what the engine does and its register conventions). Tests set the
// version and hardware keys and read the command elements it received.
#ifndef PLATFORM_SOC_CE_MODEL_H_
#define PLATFORM_SOC_CE_MODEL_H_

#include <stdint.h>

#include <vector>

#include "platform/devices/ce_device.h"
#include "platform/soc/bam_model.h"
#include "platform/soc/soc.h"

namespace soc {

constexpr uint64_t kCeBase = kCeDeviceBase;
constexpr uint64_t kCeSize = kCeDeviceSize;
constexpr uint64_t kCeBamBase = kCeDeviceBamBase;
constexpr uint64_t kCeBamSize = kCeDeviceBamSize;

class CeModel : public Model, public BamPeripheral {
 public:
  CeModel() { ce_device_reset(&dev_); }
  uint32_t Read32(uint64_t offset) override { return ce_device_read(&dev_, offset); }
  void Write32(uint64_t offset, uint32_t value) override { ce_device_write(&dev_, offset, value); }

  void Command(uint32_t, uint32_t reg, uint32_t command, uint32_t data, uint32_t mask) override {
    commands_.push_back({reg, data, mask});
    ce_device_command(&dev_, reg, command, data, mask);
  }
  void Input(uint32_t, const uint8_t* data, uint32_t size) override {
    ce_device_input(&dev_, data, size);
  }
  uint32_t Output(uint32_t, uint8_t* dst, uint32_t max) override {
    return ce_device_output(&dev_, dst, max);
  }

  void SetVersion(uint32_t major, uint32_t minor) { dev_.version = (major << 24) | (minor << 16); }
  // The two keys the engine holds in hardware (32 bytes each).
  void SetHardwareKey(uint32_t index, const uint8_t key[32]);

  struct Write {
    uint32_t reg;  // 24-bit bus address
    uint32_t data;
    uint32_t mask;
  };
  // Every command element received since the last reset, in order.
  const std::vector<Write>& Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  // Operations run, and input descriptors that broke the version 5.0 rule.
  uint32_t Operations() const { return dev_.operations; }
  uint32_t MisalignedInputs() const { return dev_.misaligned; }
  uint32_t Reg(uint32_t offset) const { return offset < kCeSize ? dev_.regs[offset / 4] : 0; }

 private:
  ce_device dev_;
  std::vector<Write> commands_;
};

// The engine and its BAM that soc::Reset attached.
CeModel& CryptoEngine();
BamModel& CryptoEngineBam();

// AES and Triple DES blocks of the engine, exposed for their own test.
inline void CeAesEncrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16],
                         uint8_t out[16]) {
  ce_device_aes_encrypt(key, key_len, in, out);
}
inline void CeAesDecrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16],
                         uint8_t out[16]) {
  ce_device_aes_decrypt(key, key_len, in, out);
}
inline void CeDes3Block(const uint8_t key[24], bool encrypt, const uint8_t in[8], uint8_t out[8]) {
  ce_device_des3_block(key, encrypt, in, out);
}

}  // namespace soc

#endif  // PLATFORM_SOC_CE_MODEL_H_
