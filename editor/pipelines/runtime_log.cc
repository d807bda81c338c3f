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

// The allocator's failure is reported with the program's own wording.
extern "C" int halide_error_out_of_memory(void* user_context) {
  halide_error(user_context, "Out of memory (halide_malloc returned NULL)");
  return halide_error_code_out_of_memory;
}
