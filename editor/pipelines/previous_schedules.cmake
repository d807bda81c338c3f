# The schedules that the resize, box blur and tilt pipelines had
# before their present ones: references that tests and benchmarks compare the
# present ones with byte for byte. They are linked into editor_pipelines_testing
# only, never into a deliverable. Included by CMakeLists.txt.
# The tilt builds its former schedule behind a parameter of the
# present generator; the resize and the box blur, whose
# definitions changed throughout, keep their former generators under testing/.
foreach(pipeline auto_rotate_no_resampling)
  phone_halide_pipeline(previous_${pipeline} GENERATOR ${pipeline}_gen GENERATOR_NAME ${pipeline}
    RUNTIME editor_pipelines_runtime PARAMS previous_schedule=true)
  list(APPEND PIPELINE_TESTING_LIBRARIES previous_${pipeline}_hl)
endforeach()
foreach(pipeline resize_image_bilinear box_filter_grayscale)
  phone_halide_generator(previous_${pipeline}_gen testing/previous_${pipeline}_gen.cc)
  phone_halide_pipeline(previous_${pipeline} GENERATOR previous_${pipeline}_gen
    RUNTIME editor_pipelines_runtime)
  list(APPEND PIPELINE_TESTING_LIBRARIES previous_${pipeline}_hl)
endforeach()
list(APPEND PIPELINE_TESTING_SOURCES testing/previous_schedules.cc)
list(APPEND PIPELINE_TESTS schedule_equivalence_test.cc)
