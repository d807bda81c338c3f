# JNI tests of flacbridge: the FLAC stream encoder driven through
# pravello.tondrel.FLACStreamEncoder, its output checked with the flac tools.
add_library(flac_bridge_log SHARED ${CMAKE_CURRENT_SOURCE_DIR}/flac/bridge_log.cc)
target_link_libraries(flac_bridge_log PRIVATE android_log jni_headers)
phone_jni_library(flac_bridge_log)

add_jni_test(flac_stream_encoder CLASS pravello.tondrel.FLACStreamEncoderTest)
add_jni_test(flac_bridge_failures CLASS pravello.tondrel.FLACBridgeFailureTest)
