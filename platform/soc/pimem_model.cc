#include "platform/soc/pimem_model.h"

#include <memory>

namespace soc {
namespace {

constexpr uint32_t kField = 0x01f00000;
std::unique_ptr<PimemModel> g_model;

}  // namespace

uint32_t PimemModel::Read32(uint64_t offset) {
  if (offset == 0x10) return base_word;
  if (offset == 0x1c) return control;
  if (offset == 0x18 || offset == 0x20 || offset == 0x28) return size_word[(offset - 0x10) / 8];
  if (offset >= 0x7c && offset < 0x8c) return syndrome[(offset - 0x7c) / 4];
  return 0;
}

void PimemModel::Write32(uint64_t offset, uint32_t value) {
  if (offset == 0x10) base_word = value & kField;
  if (offset == 0x1c) control = value;
  if (offset == 0x18 || offset == 0x20 || offset == 0x28) {
    size_word[(offset - 0x10) / 8] = value & kField;
  }
}

PimemModel* PimemModel::Attach() {
  g_model = std::make_unique<PimemModel>();
  AttachModel(kBase, kSize, g_model.get());
  return g_model.get();
}

}  // namespace soc
