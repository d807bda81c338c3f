# The GL preview's JNI tests: the NativeRenderer object's fields and session
# lookup, bitmap locks, and the preview entries on an EGL pbuffer context
# (software rasteriser, no display) with the resources read from Java.
add_library(gl_jni_test SHARED ${CMAKE_CURRENT_SOURCE_DIR}/gl/gl_jni_test.cc)
target_link_libraries(gl_jni_test PRIVATE editor_gpu editor_gpu_testing android_log)
phone_jni_library(gl_jni_test)

add_jni_test(gl_native_renderer_lookup CLASS gl.NativeRendererLookupTest DEPENDS gl_jni_test
  PROPERTIES FAIL_REGULAR_EXPRESSION "WARNING in native method")
add_jni_test(gl_preview_entries CLASS gl.PreviewEntriesTest DEPENDS gl_jni_test
  PROPERTIES FAIL_REGULAR_EXPRESSION "WARNING in native method")
