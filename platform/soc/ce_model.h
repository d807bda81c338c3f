// The crypto engine on the host bus, behind its BAM's pipes 0 (in) and 1
// (out). Register writes arrive as command elements; writing a go register
// arms the engine for the segment size it holds, and the engine runs once
// that many bytes came in on pipe 0: it hashes (SHA-1, SHA-256), computes an
// AES-CMAC, or ciphers (AES-128/256 in ECB, CBC, CTR, XTS and CCM, Triple
// DES in ECB and CBC), sends the ciphered segment out on pipe 1 (after it,
// on the last CCM encryption piece, the MAC in a 64-byte line) and, when the
// go data asks for it, the 128-byte results dump. A cipher pass whose
// authentication word names a hash also hashes its segment (the input, or
// the output with bit 14); bit 6 of that word (HMAC) changes nothing here,
// as the crypto API builds HMAC from plain hashes. A failed CCM
// authentication sets status bit 31. The engine's version is
// settable; on version 5.0 only counter mask 0 exists and data must come in
// whole 64-byte lines from a 64-byte boundary.
//
// Register conventions of this engine: key and IV/counter registers hold
// their bytes as big-endian words; the authentication IV registers hold the
// hash state words byte-reversed (a register's little-endian bytes are the
// digest's bytes), and so does the CMAC chaining value.
#ifndef PLATFORM_SOC_CE_MODEL_H_
#define PLATFORM_SOC_CE_MODEL_H_

#include <stdint.h>

#include <deque>
#include <map>
#include <vector>

#include "platform/soc/bam_model.h"
#include "platform/soc/soc.h"

namespace soc {

constexpr uint64_t kCeBase = 0x0067A000;
constexpr uint64_t kCeSize = 0x4000;
constexpr uint64_t kCeBamBase = 0x00644000;
constexpr uint64_t kCeBamSize = 0x9000;

class CeModel : public Model, public BamPeripheral {
 public:
  CeModel();
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  void Command(uint32_t reg, uint32_t command, uint32_t data, uint32_t mask) override;
  void Input(const uint8_t* data, uint32_t size) override;
  std::deque<uint8_t>& Output() override { return output_; }

  void SetVersion(uint32_t major, uint32_t minor) { version_ = (major << 24) | (minor << 16); }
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
  uint32_t Operations() const { return operations_; }
  uint32_t MisalignedInputs() const { return misaligned_; }
  uint32_t Reg(uint32_t offset) const;

 private:
  void Run();
  void AuthHash();
  void Hash(const uint8_t* data, uint32_t size, bool last);
  void Ccm(uint32_t start, uint32_t size, std::vector<uint8_t>* line);
  void Cmac(const uint8_t* data, uint32_t size, bool last, const uint8_t* key, uint32_t key_len);
  bool Cipher(uint8_t* data, uint32_t size);
  void LoadKey(uint32_t offset, uint8_t* key, uint32_t bytes) const;
  void Dump();

  uint32_t version_ = 0x05010000;
  std::map<uint32_t, uint32_t> regs_;
  uint8_t hw_keys_[2][32] = {};
  int go_key_ = -1;  // hardware key the go register chose, or -1
  bool armed_ = false;
  bool dump_ = false;
  uint32_t needed_ = 0;
  std::vector<uint8_t> segment_;
  std::deque<uint8_t> output_;
  std::vector<Write> commands_;
  uint32_t operations_ = 0;
  uint32_t misaligned_ = 0;
};

// The engine and its BAM that soc::Reset attached.
CeModel& CryptoEngine();
BamModel& CryptoEngineBam();

// AES and Triple DES blocks of the engine, exposed for their own test.
void CeAesEncrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]);
void CeAesDecrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]);
void CeDes3Block(const uint8_t key[24], bool encrypt, const uint8_t in[8], uint8_t out[8]);

}  // namespace soc

#endif  // PLATFORM_SOC_CE_MODEL_H_
