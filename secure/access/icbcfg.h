// The DDR segment reader: where DDR lies, from the memory controller's
// address-decoder segments as device "/dev/icbcfg/boot" describes the
// controller, with the holes of subtractive segments taken out and touching
// segments merged.
#ifndef SECURE_ACCESS_ICBCFG_H_
#define SECURE_ACCESS_ICBCFG_H_

#include <stdint.h>

constexpr uint32_t ICBCFG_CHANNELS = 2;
constexpr uint32_t ICBCFG_SEGMENTS = 5;

// One entry of the caller's table; size 0 is an empty entry.
struct icbcfg_segment_entry {
  uint64_t start;
  uint64_t size;
  uint8_t interleaved;
  uint8_t reserved[7];
};
static_assert(sizeof(icbcfg_segment_entry) == 24, "segment entries are 24 bytes");
struct icbcfg_ddr_segments {
  icbcfg_segment_entry channel[ICBCFG_CHANNELS][ICBCFG_SEGMENTS];
};
static_assert(sizeof(icbcfg_ddr_segments) == 240, "the segment table is 240 bytes");

// The memory-controller description ("bimc_hal_info"): the register base
// and segment count from the configuration, the rest from the controller's
// information registers.
struct bimc_hal_info {
  uint64_t base;
  uint32_t reserved0;
  uint32_t info_byte2;
  uint32_t major_version;
  uint32_t info2_high;
  uint32_t info_byte0;
  uint32_t channels;
  uint32_t reserved1;
  uint32_t segments;
};
static_assert(sizeof(bimc_hal_info) == 40, "the controller description is 40 bytes");

// One address-decoder segment as read.
struct bimc_segment {
  bool valid;
  uint64_t start;
  uint64_t size;
  bool subtractive;
  uint32_t interleave;  // 0 none, 1 in base and mask, 2 in the mask only
};

// A DDR region {start, end} that clips merged segments ("map_ddr_regions").
struct icbcfg_region {
  uint64_t start;
  uint64_t end;
};
static_assert(sizeof(icbcfg_region) == 16, "DDR regions are 16 bytes");

// The segment kept across a safe reset ("safe_reset_seg").
struct icbcfg_safe_reset_seg {
  uint64_t start;
  uint64_t size;
};

// The bus information of a device such as "/dev/icbcfg/boot": its counts and
// its structures, read where the configuration holds them.
struct icbcfg_info {
  uint32_t num_channels;
  uint32_t num_segments;
  uint32_t map_ddr_region_count;  // no more than "map_ddr_regions" holds
  const icbcfg_region* map_ddr_regions;
  const bimc_hal_info* hal_info;
  const uint32_t* channel_map;  // a hardware channel per channel
  const icbcfg_safe_reset_seg* safe_reset_seg;
};

extern "C" {

// Reads the controller's information registers into the description.
void bimc_hal_read_info(bimc_hal_info* hal);
// Segment s of hardware channel c; a segment number not below the
// description's count leaves *out as it was.
void bimc_hal_get_segment(const bimc_hal_info* hal, uint32_t c, uint32_t s, bimc_segment* out);

// The segments of the channels in channel_map into the table, holes taken
// out: 0, or -1 when the channels or segments do not fit the table, a mapped
// channel is not on the controller, or a split finds no free entry after it
// (nothing is dropped silently and nothing written outside the table).
int icbcfg_collect_segments(const bimc_hal_info* hal, const uint32_t* channel_map,
                            uint32_t channels, uint32_t segments, icbcfg_ddr_segments* out);
// Touching entries of one interleave mode merge; each entry is clipped to
// the first region that holds its start.
void icbcfg_merge_segments(icbcfg_ddr_segments* table, uint32_t channels,
                           const icbcfg_region* regions, uint32_t region_count);

// The seven properties of the named device into info: 0, or -1 when one is
// missing or shorter than its use (a channel map without a word per
// channel, a controller description or safe-reset segment cut short).
int icbcfg_read_info(const char* device, icbcfg_info* info);

// The whole reader over the named device: 0, 1 for a null argument, -1 when
// a property is missing or the table would not hold the segments. Merged
// entries are clipped to the device's DDR regions.
int icbcfg_get_ddr_segments(const char* device, icbcfg_ddr_segments* out);

}  // extern "C"

#endif  // SECURE_ACCESS_ICBCFG_H_
