/*
 * Refuses null descriptors by name, then wraps the boxes as 2-D float32 and the mask as 2-D uint8
 * for the compiled pipeline, whose result code is returned unchanged.
 */
#include "editor/pipelines/pop_face_protection_mask.h"

#include "editor/pipelines/legacy_buffer.h"
#include "pop_face_protection_mask_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int pop_face_protection_mask(int width, int height, buffer_t* face_bounding_boxes,
                                        int num_faces, buffer_t* mask) {
  if (int error =
          CheckBuffersNotNull({{face_bounding_boxes, "face_bounding_boxes"}, {mask, "mask"}})) {
    return error;
  }
  LegacyBuffer boxes(face_bounding_boxes, halide_type_of<float>(), 2);
  LegacyBuffer out(mask, halide_type_of<uint8_t>(), 2);
  // Width and height go on unchecked; the pipeline declares their lower limit of 0 itself.
  return pop_face_protection_mask_hl(width, height, boxes.get(), num_faces, out.get());
}
