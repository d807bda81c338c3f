# The pop chain (pop details with its structure mask, face protection mask,
# pop blender), the straighten-crop-rotate warps and the vignette filter.
foreach(pipeline
    pop_face_protection_mask
    pop_blender
    vignette_v2_filter
    crop_and_rotate_uint8_planar
    affine)
  phone_halide_generator(${pipeline}_gen ${pipeline}_gen.cc)
  phone_halide_pipeline(${pipeline} GENERATOR ${pipeline}_gen RUNTIME editor_pipelines_runtime)
  list(APPEND PIPELINES ${pipeline}_hl)
  list(APPEND PIPELINE_SOURCES ${pipeline}.cc)
endforeach()

list(APPEND PIPELINE_SOURCES editing/filters/halide/image_straighten_and_crop_util.cc)
list(APPEND PIPELINE_LIBRARIES editor_core_geometry)
list(APPEND PIPELINE_TESTS warp_test.cc)
list(APPEND PIPELINE_TESTS pop_blender_test.cc)
list(APPEND PIPELINE_TESTS vignette_v2_filter_test.cc)

phone_halide_generator(structure_mask_gen structure_mask_gen.cc)
phone_halide_pipeline(structure_mask GENERATOR structure_mask_gen RUNTIME editor_pipelines_runtime)
list(APPEND PIPELINES structure_mask_hl)
list(APPEND PIPELINE_SOURCES structure_mask.cc)
list(APPEND PIPELINE_TESTING_SOURCES testing/structure_mask_reference.cc)
list(APPEND PIPELINE_TESTS structure_mask_test.cc)
