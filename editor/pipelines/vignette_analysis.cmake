# The four small pipelines behind the vignette score: grey conversion, box
# blur, contrast stretch and Gaussian-weighted mean.
foreach(pipeline grayscale_filter box_filter_grayscale normalize_filter gaussian_weighted_mean)
  phone_halide_generator(${pipeline}_gen ${pipeline}_gen.cc)
  phone_halide_pipeline(${pipeline} GENERATOR ${pipeline}_gen RUNTIME editor_pipelines_runtime)
  list(APPEND PIPELINES ${pipeline}_hl)
  list(APPEND PIPELINE_SOURCES ${pipeline}.cc)
endforeach()
# The box blur for windows of at most 5 into an output apart from the input.
phone_halide_pipeline(box_filter_grayscale_small_window GENERATOR box_filter_grayscale_gen
  GENERATOR_NAME box_filter_grayscale RUNTIME editor_pipelines_runtime PARAMS small_window=true)
list(APPEND PIPELINES box_filter_grayscale_small_window_hl)
phone_halide_pipeline(grayscale_filter_plain GENERATOR grayscale_filter_gen
  GENERATOR_NAME grayscale_filter RUNTIME editor_pipelines_runtime PARAMS plain_schedule=true)
list(APPEND PIPELINE_TESTING_LIBRARIES grayscale_filter_plain_hl)
list(APPEND PIPELINE_TESTS vignette_analysis_test.cc)
# The host build's hand-written blur of small windows; the AArch64 build runs
# the generated pipelines alone.
if(NOT PHONE_HALIDE_TARGET MATCHES "^arm-64")
  list(APPEND PIPELINE_SOURCES box_filter_rows.cc)
endif()
