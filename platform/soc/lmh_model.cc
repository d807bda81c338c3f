#include "platform/soc/lmh_model.h"

namespace soc {

constexpr uint64_t LmhModel::kBases[kNodes];

void LmhModel::Attach() {
  for (uint32_t i = 0; i < kNodes; ++i) {
    windows_[i].Bind(this, kBases[i]);
    AttachModel(kBases[i], 0x1000, &windows_[i]);
  }
}

void LmhModel::SetIdentity(uint32_t version, uint32_t caps) {
  for (uint32_t i = 0; i < kNodes; ++i) SetIdentity(i, version, caps);
}

void LmhModel::SetIdentity(uint32_t node, uint32_t version, uint32_t caps) {
  regs_[kBases[node]] = version;
  regs_[kBases[node] + 4] = caps;
}

uint32_t LmhModel::At(uint64_t pa) const {
  auto it = regs_.find(pa);
  return it == regs_.end() ? 0 : it->second;
}

std::vector<uint32_t> LmhModel::Writes(uint64_t pa) const {
  std::vector<uint32_t> out;
  for (const auto& w : writes_)
    if (w.first == pa) out.push_back(w.second);
  return out;
}

uint32_t LmhModel::Read(uint64_t pa) {
  uint32_t v = At(pa);
  uint64_t off = pa & 0xfff;
  if (off == 0x008) {
    auto it = pending_.find(pa);
    if (it != pending_.end()) {
      if (it->second == 0) {
        regs_[pa] &= ~6u;
        pending_.erase(it);
        v = regs_[pa];
      } else {
        --it->second;
      }
    }
  } else if (off == 0x064 && (v & 4) != 0) {
    regs_[pa] = v & ~4u;
  }
  return v;
}

void LmhModel::Write(uint64_t pa, uint32_t value) {
  writes_.push_back({pa, value});
  if ((pa & 0xfff) == 0x000 || (pa & 0xfff) == 0x004 || (pa & 0xfff) == 0x7fc) return;
  if ((pa & 0xfff) == 0x008 && (value & 6) != 0 && (At(pa) & 6) != (value & 6)) {
    ++requests_;
    pending_[pa] = delay_;
  }
  regs_[pa] = value;
}

}  // namespace soc
