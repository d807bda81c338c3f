// Test hook of the log stand-in: a sink that receives every record (priority,
// tag, text) in addition to the standard-error line. Not part of the platform
// interface; only tests call it.
#ifndef PLATFORM_ANDROID_LOG_LOG_CAPTURE_H_
#define PLATFORM_ANDROID_LOG_LOG_CAPTURE_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*android_log_sink_fn)(int prio, const char* tag, const char* text, void* context);

// Installs |sink| (null removes it). Records are delivered under a lock, one at a time.
void android_log_set_sink(android_log_sink_fn sink, void* context);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_ANDROID_LOG_LOG_CAPTURE_H_
