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

# pop_details with and without the structure mask: the wrapper picks one.
phone_halide_generator(pop_details_gen pop_details_gen.cc)
foreach(variant with_mask without_mask)
  if(variant STREQUAL with_mask)
    set(use_mask true)
  else()
    set(use_mask false)
  endif()
  phone_halide_pipeline(pop_details_${variant}
    GENERATOR pop_details_gen GENERATOR_NAME pop_details RUNTIME editor_pipelines_runtime
    PARAMS use_structure_mask=${use_mask})
  list(APPEND PIPELINES pop_details_${variant}_hl)
endforeach()
list(APPEND PIPELINE_SOURCES pop_details.cc)
list(APPEND PIPELINE_TESTS pop_details_test.cc)
list(APPEND PIPELINE_SOURCES editing/filters/halide/pop_blender_util.cc)
list(APPEND PIPELINE_TESTS pop_blender_util_test.cc)
