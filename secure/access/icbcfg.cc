// DDR segment reader (icbcfg.h).
#include "secure/access/icbcfg.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint64_t kInfo = 0x1020;
constexpr uint64_t kInfo2 = 0x1030;
constexpr uint64_t kSegments = 0x2200;
constexpr uint64_t kChannelStride = 0x80;
constexpr uint64_t kSegmentStride = 0x10;
constexpr uint32_t kAddressBits = 0xfff00000u;
constexpr uint32_t kInterleave = 1u << 10;
constexpr uint32_t kWideVersion = 0x21;

bool empty(const icbcfg_segment_entry& e) { return e.size == 0; }

icbcfg_segment_entry entry(uint64_t start, uint64_t size, uint8_t interleaved) {
  icbcfg_segment_entry e = {};
  e.start = start;
  e.size = size;
  e.interleaved = interleaved;
  return e;
}

// Takes hole h out of the channel's entries; false when a split has no free
// entry after the split one.
bool subtract(icbcfg_segment_entry* entries, uint32_t segments, icbcfg_segment_entry* h) {
  const uint64_t b = h->start, t = h->size;
  for (uint32_t m = 0; m < segments; ++m) {
    icbcfg_segment_entry& e = entries[m];
    if (empty(e)) continue;
    const uint64_t a = e.start, end = a + e.size;
    // A hole equal to the whole segment also lands here and leaves size 0, an empty entry that
    // keeps its old start. With a segment at 0x80000000 of size 0x80000000 and a hole at
    // 0xc0000000 of size 0x40000000, both end at 0x100000000 and 0x40000000 remains.
    if (end == b + t && b >= a) {  // the hole ends the segment
      e.size -= t;
    } else if (b > a && end > b + t) {  // the hole lies inside
      // Tested before anything is written, so a refused split leaves the entry and the hole as
      // they were.
      if (m + 1 >= ICBCFG_SEGMENTS || !empty(entries[m + 1])) return false;
      // The tail keeps the interleave flag of the segment it came from. A hole of 0x10000000 at
      // 0x90000000 in 0x80000000..0x100000000 puts 0x60000000 at 0xa0000000 here and leaves
      // 0x10000000 in front.
      entries[m + 1] = entry(b + t, end - (b + t), e.interleaved);
      e.size = b - a;
    } else if (b == a && t < e.size) {  // the hole starts the segment
      e.start = a + t;
      e.size -= t;
    } else {
      continue;
    }
    // Size 0 marks the hole as used, so the later passes in icbcfg_collect_segments skip it.
    h->size = 0;
    return true;
  }
  // A hole that matches no entry is not an error: it keeps its size and the entries stay
  // unchanged.
  return true;
}

void clip(icbcfg_segment_entry* e, const icbcfg_region* regions, uint32_t count) {
  for (uint32_t r = 0; r < count; ++r) {
    // The end is exclusive. An entry that starts below a region and runs into it is not cut by
    // that region.
    if (e->start < regions[r].start || e->start >= regions[r].end) continue;
    if (e->start + e->size > regions[r].end) e->size = regions[r].end - e->start;
    return;
  }
}

// A property's value (numbers) or address (structures) and length.
bool property(const tzbsp_devcfg_handle* h, const char* name, tzbsp_devcfg_prop* p) {
  return tzbsp_devcfg_get_prop(h, name, 0, p) == 0;
}

// The length is checked before an address is formed, and phys_ptr gets the property's full length
// rather than the minimum.
const void* structure(const tzbsp_devcfg_prop& p, uint64_t min_length) {
  if (p.length < min_length) return nullptr;
  return phys_ptr(p.value, p.length);
}

}  // namespace

extern "C" {

// Needs hal->base set and leaves hal->segments alone. An info word of 0x21000200 gives major
// version 0x21 and 2 channels.
void bimc_hal_read_info(bimc_hal_info* hal) {
  const uint32_t info = hwio_read32(hal->base + kInfo);
  hal->info_byte0 = info & 0xff;
  hal->channels = (info >> 8) & 0xff;
  hal->info_byte2 = (info >> 16) & 0xff;
  hal->major_version = info >> 24;
  hal->info2_high = hwio_read32(hal->base + kInfo2) >> 16;
}

void bimc_hal_get_segment(const bimc_hal_info* hal, uint32_t c, uint32_t s, bimc_segment* out) {
  if (s >= hal->segments) return;
  // Channel 1, segment 2 sits at base + 0x2200 + 0x80 + 0x20 = base + 0x22a0, with the base words
  // at +0x0 and +0x4 and the mask words at +0x8 and +0xc.
  const uint64_t reg = hal->base + kSegments + kChannelStride * c + kSegmentStride * s;
  const uint32_t base_low = hwio_read32(reg);
  *out = {};
  if ((base_low & 1) == 0) return;
  const uint32_t mask_low = hwio_read32(reg + 0x8);
  const bool wide = hal->major_version >= kWideVersion;
  uint64_t start = base_low & kAddressBits;
  uint64_t mask = mask_low & kAddressBits;
  uint64_t ones = 0xffffffffu;
  // The upper words add address bits 32 to 35. The width in ones has to grow with them, or the
  // size below would lose those bits.
  if (wide) {
    start |= uint64_t{hwio_read32(reg + 0x4) & 0xf} << 32;
    mask |= uint64_t{hwio_read32(reg + 0xc) & 0xf} << 32;
    ones = 0xfffffffffull;
  }
  out->valid = true;
  out->start = start;
  // The clear bits of the mask span the segment: mask 0xc0000000 leaves 0x3fffffff, plus one is
  // 0x40000000. Without ones, the inverted bits above the address width would count as size.
  out->size = (ones & ~mask) + 1;
  out->subtractive = (base_low & 2) != 0;
  out->interleave = (mask_low & kInterleave) == 0 ? 0 : (base_low & kInterleave) != 0 ? 1 : 2;
}

int icbcfg_collect_segments(const bimc_hal_info* hal, const uint32_t* channel_map,
                            uint32_t channels, uint32_t segments, icbcfg_ddr_segments* out) {
  memset(out, 0, sizeof(*out));
  // This bound also protects holes[] and the table row below, since neither hole_count nor used
  // can pass segments.
  if (channels > ICBCFG_CHANNELS || segments > ICBCFG_SEGMENTS) return -1;
  for (uint32_t c = 0; c < channels; ++c) {
    // hal->channels has to be filled in before this call. A failure here or in a split leaves the
    // channels already handled in the table.
    if (channel_map[c] >= hal->channels) return -1;
    icbcfg_segment_entry holes[ICBCFG_SEGMENTS] = {};
    uint32_t hole_count = 0, used = 0;
    // All decoders of the channel are sorted first, so a hole may have a lower segment number than
    // the segment it cuts.
    for (uint32_t s = 0; s < segments; ++s) {
      bimc_segment seg = {};
      bimc_hal_get_segment(hal, channel_map[c], s, &seg);
      if (!seg.valid) continue;
      const icbcfg_segment_entry e = entry(seg.start, seg.size, seg.interleave != 0);
      if (seg.subtractive) {
        holes[hole_count++] = e;
      } else {
        // Ordinary segments are packed from entry 0 whatever their decoder number, which leaves
        // the free entries for splits at the end.
        out->channel[c][used++] = e;
      }
    }
    for (uint32_t pass = 0; pass < hole_count; ++pass) {
      for (uint32_t h = 0; h < hole_count; ++h) {
        if (!empty(holes[h]) && !subtract(out->channel[c], segments, &holes[h])) return -1;
      }
    }
  }
  return 0;
}

void icbcfg_merge_segments(icbcfg_ddr_segments* table, uint32_t channels,
                           const icbcfg_region* regions, uint32_t region_count) {
  for (uint32_t c = 0; c < channels && c < ICBCFG_CHANNELS; ++c) {
    icbcfg_segment_entry* e = table->channel[c];
    int j = -1;
    for (uint32_t i = 0; i < ICBCFG_SEGMENTS; ++i) {
      if (empty(e[i])) continue;
      // Copied because e[i] is cleared before e[j] is written, and the two can be the same entry.
      // As j does not run ahead of i, no unread entry is overwritten.
      const icbcfg_segment_entry next = e[i];
      if (j >= 0 && next.interleaved == e[j].interleaved &&
          (next.start == e[j].start + e[j].size || next.start + next.size == e[j].start)) {
        if (next.start < e[j].start) e[j].start = next.start;
        e[j].size += next.size;
        if (static_cast<int>(i) != j) e[i] = {};
      } else {
        ++j;
        e[i] = {};
        e[j] = next;
      }
      // Clipping happens at each step, so the next touching test sees the clipped end: a segment
      // adjoining the part cut off no longer merges.
      clip(&e[j], regions, region_count);
    }
    // Also wipes the start left in entries that a hole emptied. With no segments j is -1 and the
    // whole row is cleared.
    for (uint32_t k = static_cast<uint32_t>(j + 1); k < ICBCFG_SEGMENTS; ++k) e[k] = {};
  }
}

int icbcfg_read_info(const char* device, icbcfg_info* info) {
  *info = {};
  tzbsp_devcfg_handle h;
  if (tzbsp_devcfg_get_handle(device, &h) != 0) return -1;
  tzbsp_devcfg_prop channels, segments, region_count, regions, hal, channel_map, safe_reset;
  if (!property(&h, "num_channels", &channels) || !property(&h, "num_segments", &segments) ||
      !property(&h, "map_ddr_region_count", &region_count) ||
      !property(&h, "map_ddr_regions", &regions) || !property(&h, "bimc_hal_info", &hal) ||
      !property(&h, "channel_map", &channel_map) || !property(&h, "safe_reset_seg", &safe_reset)) {
    return -1;
  }
  info->num_channels = static_cast<uint32_t>(channels.value);
  info->num_segments = static_cast<uint32_t>(segments.value);
  // Regions beyond the structure's own size are not read.
  const uint64_t room = regions.length / sizeof(icbcfg_region);
  info->map_ddr_region_count =
      static_cast<uint32_t>(region_count.value < room ? region_count.value : room);
  info->map_ddr_regions = static_cast<const icbcfg_region*>(
      structure(regions, uint64_t{info->map_ddr_region_count} * sizeof(icbcfg_region)));
  info->hal_info = static_cast<const bimc_hal_info*>(structure(hal, sizeof(bimc_hal_info)));
  info->channel_map = static_cast<const uint32_t*>(
      structure(channel_map, uint64_t{info->num_channels} * sizeof(uint32_t)));
  info->safe_reset_seg = static_cast<const icbcfg_safe_reset_seg*>(
      structure(safe_reset, sizeof(icbcfg_safe_reset_seg)));
  // A null region pointer is accepted only with a count of 0, in which case merging clips nothing.
  if ((info->map_ddr_regions == nullptr && info->map_ddr_region_count != 0) ||
      info->hal_info == nullptr || info->channel_map == nullptr ||
      info->safe_reset_seg == nullptr) {
    return -1;
  }
  return 0;
}

int icbcfg_get_ddr_segments(const char* device, icbcfg_ddr_segments* out) {
  if (device == nullptr || out == nullptr) return 1;
  icbcfg_info info;
  if (icbcfg_read_info(device, &info) != 0) return -1;
  // A local copy, because reading the registers writes to the description while the configuration
  // is only read. It must be refreshed before collecting, which relies on its channel count and
  // major version.
  bimc_hal_info hal = *info.hal_info;
  bimc_hal_read_info(&hal);
  if (icbcfg_collect_segments(&hal, info.channel_map, info.num_channels, info.num_segments, out) !=
      0) {
    return -1;
  }
  icbcfg_merge_segments(out, info.num_channels, info.map_ddr_regions, info.map_ddr_region_count);
  return 0;
}

}  // extern "C"
