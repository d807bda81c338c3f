# The schedules that the resize, box blur and tilt pipelines had
# before their present ones: references that tests and benchmarks compare the
# present ones with byte for byte. They are linked into editor_pipelines_testing
# only, never into a deliverable. Included by CMakeLists.txt.
# Their definitions changed with their schedules, so each keeps its former
# generator under testing/.
foreach(pipeline resize_image_bilinear box_filter_grayscale auto_rotate_no_resampling)
  phone_halide_generator(previous_${pipeline}_gen testing/previous_${pipeline}_gen.cc)
  phone_halide_pipeline(previous_${pipeline} GENERATOR previous_${pipeline}_gen
    RUNTIME editor_pipelines_runtime)
  list(APPEND PIPELINE_TESTING_LIBRARIES previous_${pipeline}_hl)
endforeach()
list(APPEND PIPELINE_TESTING_SOURCES testing/previous_schedules.cc)
list(APPEND PIPELINE_TESTS schedule_equivalence_test.cc)
