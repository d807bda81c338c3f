#ifndef VISION_ERT_ERT_TYPES_H_
#define VISION_ERT_ERT_TYPES_H_

// Fixed-width integer names used throughout the vision library's interfaces
// and stored records.

#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

#endif  // VISION_ERT_ERT_TYPES_H_
