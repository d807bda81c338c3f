// The loaded looks. Position i of the list is the look that PipelineParams
// selects with look = i; 0 stands for no look and is never rendered as one.
#ifndef EDITOR_CORE_LOOK_LIST_H_
#define EDITOR_CORE_LOOK_LIST_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_mobile {

struct LookEntry {
  // The look's lookup table as decoded from its PNG: 8-bit, 3 channels, interleaved.
  std::unique_ptr<PixelBytes> lookup_table;
  std::string name;  // handed to Java
  uint32_t color;    // 0xRRGGBB, handed to Java
  int32_t firstId;   // carried to Java unchanged
  int32_t secondId;  // carried to Java unchanged
};

using LookList = std::vector<LookEntry>;

// Looks from this index on render in grey.
constexpr int32_t kFirstGrayscaleLook = 13;

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_LOOK_LIST_H_
