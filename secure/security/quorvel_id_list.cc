#include "secure/security/quorvel_id_list.h"

#include <string.h>

#include "secure/kernel/kernel_deps.h"

namespace {

uint64_t read_be(const uint8_t* p, uint32_t width) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace

quorvel_id_list* quorvel_id_list_parse(const uint8_t* data, uint16_t length, uint32_t width) {
  if (data == nullptr || (width != 2 && width != 4 && width != 8)) return nullptr;
  const uint32_t count_width = width == 2 ? 2 : 4;
  if (length < count_width) return nullptr;
  const uint64_t ranges = read_be(data, count_width);
  const uint64_t range_bytes = ranges * 2 * width;
  if (range_bytes > length - count_width) return nullptr;
  const uint64_t rest = length - count_width - range_bytes;
  if (rest % width != 0) return nullptr;
  const uint64_t values = rest / width;

  // Both counts are bounded by the 16-bit value length.
  const size_t items = static_cast<size_t>(2 * ranges + values);
  auto* list = static_cast<quorvel_id_list*>(tzbsp_malloc(sizeof(quorvel_id_list) + items * 8));
  if (list == nullptr) return nullptr;
  list->width = width;
  list->range_count = static_cast<uint32_t>(ranges);
  list->value_count = static_cast<uint32_t>(values);
  list->ranges = reinterpret_cast<uint64_t*>(list + 1);
  list->values = list->ranges + 2 * ranges;
  const uint8_t* p = data + count_width;
  for (size_t i = 0; i < items; ++i, p += width) list->ranges[i] = read_be(p, width);
  return list;
}

bool quorvel_id_list_contains(const quorvel_id_list* list, uint64_t value) {
  if (list == nullptr) return false;
  for (uint32_t i = 0; i < list->range_count; ++i) {
    if (list->ranges[2 * i] <= value && value <= list->ranges[2 * i + 1]) return true;
  }
  for (uint32_t i = 0; i < list->value_count; ++i) {
    if (list->values[i] == value) return true;
  }
  return false;
}

bool quorvel_id_list_is_empty(const quorvel_id_list* list) {
  return list == nullptr || (list->range_count == 0 && list->value_count == 0);
}

void quorvel_id_list_free(quorvel_id_list* list) { tzbsp_free(list); }
