// The legacy pipeline buffer record: every generated pipeline entry and every
// PixelBytes describes an image with one. Strides count elements, not bytes;
// the element at (x, y, c, w) lies at
//   host + elem_size * ((x - min[0]) * stride[0] + (y - min[1]) * stride[1]
//                       + (c - min[2]) * stride[2] + (w - min[3]) * stride[3]).
#ifndef EDITOR_CORE_BUFFER_T_H_
#define EDITOR_CORE_BUFFER_T_H_

#include <stdint.h>

#ifndef BUFFER_T_DEFINED
#define BUFFER_T_DEFINED

typedef struct buffer_t {
  uint64_t dev;       // device handle; always 0 in this program
  uint8_t* host;      // address of the element at (min[0], min[1], min[2], min[3])
  int32_t extent[4];  // 0 = x (column), 1 = y (row), 2 = channel, 3 = unused (0)
  int32_t stride[4];
  int32_t min[4];
  int32_t elem_size;  // bytes per element: 1, 2, 4 or 8
  bool host_dirty;
  bool dev_dirty;
  uint8_t padding[10 - sizeof(void*)];
} buffer_t;

#endif  // BUFFER_T_DEFINED

#endif  // EDITOR_CORE_BUFFER_T_H_
