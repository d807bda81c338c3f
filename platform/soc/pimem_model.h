// Register model of the protected internal memory (PIMEM) block: a base
// word and three size words that hold only their size field (bits 24-20, a
// count of MiB), a control word and four syndrome registers.
#ifndef PLATFORM_SOC_PIMEM_MODEL_H_
#define PLATFORM_SOC_PIMEM_MODEL_H_

#include <stdint.h>

#include "platform/soc/soc.h"

namespace soc {

class PimemModel : public Model {
 public:
  static constexpr uint64_t kBase = 0x00038000;
  static constexpr uint64_t kSize = 0x100;

  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;

  // Attaches a fresh model at kBase.
  static PimemModel* Attach();

  uint32_t base_word = 0;
  uint32_t size_word[4] = {};
  uint32_t control = 0;
  uint32_t syndrome[4] = {};
};

}  // namespace soc

#endif  // PLATFORM_SOC_PIMEM_MODEL_H_
