# The foundation's JNI tests: Java bitmaps through the pixel buffers and back,
# and assets served to native code.
add_library(foundation_jni_test SHARED ${CMAKE_CURRENT_SOURCE_DIR}/foundation/foundation_jni_test.cc)
target_link_libraries(foundation_jni_test PRIVATE editor_pixels android_android android_log)
phone_jni_library(foundation_jni_test)

add_jni_test(foundation_bitmap_bridge CLASS foundation.BitmapBridgeTest DEPENDS foundation_jni_test)
add_jni_test(foundation_asset_manager CLASS foundation.AssetManagerTest DEPENDS foundation_jni_test)
