// The Halide runtime's error and print hooks: the program defines them so
// that runtime messages reach the Android log under the tag "halide".
#include <HalideRuntime.h>
#include <android/log.h>

extern "C" void halide_error(void* user_context, const char* message) {
  __android_log_write(ANDROID_LOG_ERROR, "halide", message);
}

extern "C" void halide_print(void* user_context, const char* message) {
  __android_log_write(ANDROID_LOG_INFO, "halide", message);
}
