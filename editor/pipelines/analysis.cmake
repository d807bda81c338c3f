# Copy and resize, colour statistics, histograms, the tilt angle, the partial
# Haar filter and the automatic crop built on it. Included by CMakeLists.txt.

# name generator-name source: one pipeline per registered generator.
function(phone_analysis_pipeline name generator source)
  if(NOT TARGET ${generator})
    phone_halide_generator(${generator} ${source})
  endif()
  phone_halide_pipeline(${name} GENERATOR ${generator} GENERATOR_NAME ${name}
    RUNTIME editor_pipelines_runtime)
endfunction()

phone_analysis_pipeline(copy_image_uint8_filter copy_image_uint8_filter_gen
  copy_image_uint8_filter_gen.cc)
phone_analysis_pipeline(resize_image_bilinear resize_image_bilinear_gen
  resize_image_bilinear_gen.cc)
phone_analysis_pipeline(rgb_to_ycbcr rgb_to_ycbcr_gen rgb_to_ycbcr_gen.cc)
phone_analysis_pipeline(saturation_from_ycbcr saturation_from_ycbcr_gen
  saturation_from_ycbcr_gen.cc)
phone_analysis_pipeline(shadows_saturation_from_ycbcr saturation_from_ycbcr_gen
  saturation_from_ycbcr_gen.cc)
phone_analysis_pipeline(image_histogram histograms_gen histograms_gen.cc)
phone_analysis_pipeline(single_channel_image_histogram histograms_gen histograms_gen.cc)
phone_analysis_pipeline(skin_tone_histogram histograms_gen histograms_gen.cc)
phone_analysis_pipeline(auto_rotate_no_resampling auto_rotate_no_resampling_gen
  auto_rotate_no_resampling_gen.cc)
phone_analysis_pipeline(partial_haar_filter_2_levels partial_haar_filter_2_levels_gen
  partial_haar_filter_2_levels_gen.cc)

list(APPEND PIPELINES
  copy_image_uint8_filter_hl
  resize_image_bilinear_hl
  rgb_to_ycbcr_hl
  saturation_from_ycbcr_hl
  shadows_saturation_from_ycbcr_hl
  image_histogram_hl
  single_channel_image_histogram_hl
  skin_tone_histogram_hl
  partial_haar_filter_2_levels_hl
  auto_rotate_no_resampling_hl
)
list(APPEND PIPELINE_SOURCES
  auto_rotate_no_resampling.cc
  color_statistics.cc
  editing/algorithms/content_detection/auto_crop.cc
  editing/algorithms/content_detection/detail_mask.cc
  editing/filters/halide/haar_util.cc
  copy_image_uint8_filter.cc
  histograms.cc
  partial_haar_filter_2_levels.cc
  resize_image_bilinear.cc
)
list(APPEND PIPELINE_TESTS
  analysis_contract_test.cc
  auto_rotate_test.cc
  auto_crop_test.cc
  color_statistics_test.cc
  copy_resize_test.cc
)
list(APPEND PIPELINE_LIBRARIES editor_pixels editor_schema)
# The host build's hand-written paths for the resize and the RGB-to-planes
# copy; the AArch64 build runs the generated pipelines alone.
if(NOT PHONE_HALIDE_TARGET MATCHES "^arm-64")
  list(APPEND PIPELINE_SOURCES copy_rgb_to_planes.cc resize_bilinear_rows.cc)
endif()
