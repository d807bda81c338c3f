# The editor core's JNI tests: PipelineParams between Java and native code.
add_library(editorcore_jni_test SHARED ${CMAKE_CURRENT_SOURCE_DIR}/editorcore/editorcore_jni_test.cc)
target_link_libraries(editorcore_jni_test PRIVATE editor_core android_log)
phone_jni_library(editorcore_jni_test)

# -Xcheck:jni only warns about a JNI call made while an exception is pending;
# here such a warning fails the test.
add_jni_test(editorcore_pipeline_params CLASS editorcore.PipelineParamsMarshallingTest
  DEPENDS editorcore_jni_test
  PROPERTIES FAIL_REGULAR_EXPRESSION "WARNING in native method")
