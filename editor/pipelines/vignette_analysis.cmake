# The four small pipelines behind the vignette score: grey conversion, box
# blur, contrast stretch and Gaussian-weighted mean.
foreach(pipeline grayscale_filter box_filter_grayscale normalize_filter gaussian_weighted_mean)
  phone_halide_generator(${pipeline}_gen ${pipeline}_gen.cc)
  phone_halide_pipeline(${pipeline} GENERATOR ${pipeline}_gen RUNTIME editor_pipelines_runtime)
  list(APPEND PIPELINES ${pipeline}_hl)
  list(APPEND PIPELINE_SOURCES ${pipeline}.cc)
endforeach()
list(APPEND PIPELINE_TESTS vignette_analysis_test.cc)
