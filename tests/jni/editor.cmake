# The editor's end-to-end JNI tests: libeditor_native loaded by the JVM, with
# the application's assets made by the test in a temporary directory.
add_library(editor_jni_test SHARED ${CMAKE_CURRENT_SOURCE_DIR}/editor/editor_jni_test.cc)
target_link_libraries(editor_jni_test PRIVATE editor_gpu_testing android_log jni_headers)
phone_jni_library(editor_jni_test)

foreach(test_class NativeRendererScenarioTest CropRotateEntriesTest CollageBridgeTest
                   MissingAssetsTest MissingLookTableTest MismatchedLookTablesTest
                   FaceDetectionTest)
  add_jni_test(editor_${test_class} CLASS editor.${test_class}
    DEPENDS editor_native editor_jni_test
    PROPERTIES FAIL_REGULAR_EXPRESSION "WARNING in native method")
endforeach()
