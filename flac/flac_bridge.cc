#include "flac/flac_bridge.h"

#include <android/log.h>

#include <stdarg.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

extern "C" {

FLAC__StreamEncoder* encoder = nullptr;
int init_status = 0;
int ok = 1;
int audioBufferChunkSize = 0;
jmethodID compressionHandler = nullptr;
jobject compressionHandlerClass = nullptr;

}  // extern "C"

namespace {

constexpr char kTag[] = "PravNative";

JavaVM* g_vm = nullptr;
// Channel count of the current stream: a chunk holds whole frames of this many samples.
int g_channels = 0;

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  __android_log_vprint(ANDROID_LOG_INFO, kTag, format, args);
  va_end(args);
}

// What compressChunk logs for each failed encoder state; states without a text log nothing.
const char* StateText(FLAC__StreamEncoderState state) {
  switch (state) {
    case FLAC__STREAM_ENCODER_UNINITIALIZED:
      return "NOT OK FLAC__STREAM_ENCODER_UNINITIALIZED";
    case FLAC__STREAM_ENCODER_OGG_ERROR:
      return " NOT OK FLAC__STREAM_ENCODER_OGG_ERROR";
    case FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR:
      return " NOT OK FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR";
    case FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA:
      return "FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA";
    case FLAC__STREAM_ENCODER_CLIENT_ERROR:
      return " NOT OK FLAC__STREAM_ENCODER_CLIENT_ERROR";
    case FLAC__STREAM_ENCODER_IO_ERROR:
      return " NOT OK FLAC__STREAM_ENCODER_IO_ERROR";
    case FLAC__STREAM_ENCODER_FRAMING_ERROR:
      return " NOT OK FLAC__STREAM_ENCODER_FRAMING_ERROR";
    case FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR:
      return " NOT OK FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR";
    default:
      return nullptr;
  }
}

// Finishes and frees the current encoder (libFLAC may still deliver bytes to the
// current object meanwhile), then drops the reference to that object.
void EndStream(JNIEnv* env) {
  if (encoder != nullptr) {
    if (!FLAC__stream_encoder_finish(encoder)) {
      ok = 0;
      Log("Finishing NOT OK");
    }
    FLAC__stream_encoder_delete(encoder);
    encoder = nullptr;
  }
  if (compressionHandlerClass != nullptr) {
    env->DeleteGlobalRef(compressionHandlerClass);
    compressionHandlerClass = nullptr;
  }
}

// Looks up handleCompressedAudio([B)V in the named class. The method is later
// invoked on |object|, so the class must be one that |object| is an instance of.
// Failures are logged and the lookup exception cleared: init reports nothing to Java.
jmethodID FindHandler(JNIEnv* env, jobject object, jstring class_name) {
  if (class_name == nullptr) {
    Log("No class name for handleCompressedAudio");
    return nullptr;
  }
  const char* chars = env->GetStringUTFChars(class_name, nullptr);
  if (chars == nullptr) return nullptr;
  std::string name(chars);
  env->ReleaseStringUTFChars(class_name, chars);

  jclass cls = env->FindClass(name.c_str());
  if (cls == nullptr) {
    env->ExceptionClear();
    Log("Cannot find class %s", name.c_str());
    return nullptr;
  }
  jmethodID method = env->GetMethodID(cls, "handleCompressedAudio", "([B)V");
  if (method == nullptr) {
    env->ExceptionClear();
    Log("Cannot find handleCompressedAudio([B)V in %s", name.c_str());
  } else if (!env->IsInstanceOf(object, cls)) {
    Log("The encoder object is not a %s", name.c_str());
    method = nullptr;
  }
  env->DeleteLocalRef(cls);
  return method;
}

// libFLAC takes the rate as unsigned; it goes through a float as it always has,
// which is exact for every real rate. Negative rates become 0.
unsigned SampleRate(jint rate) {
  float value = static_cast<float>(rate);
  return value > 0 ? static_cast<unsigned>(value) : 0u;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved) {
  g_vm = vm;
  return JNI_VERSION_1_6;
}

FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder* /*encoder*/,
                                             const FLAC__byte buffer[], size_t bytes,
                                             uint32_t /*samples*/, uint32_t /*current_frame*/,
                                             void* /*client_data*/) {
  JNIEnv* env = nullptr;
  if (g_vm == nullptr ||
      (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK &&
       g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)) {
    Log("Failed to Attach to JNI");
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  // Bytes that cannot reach Java would leave a hole in the stream: stop the encoder instead.
  if (env == nullptr || compressionHandler == nullptr || compressionHandlerClass == nullptr) {
    Log("No handleCompressedAudio to deliver to");
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  // An earlier delivery threw: its exception goes back to the Java caller untouched.
  if (env->ExceptionCheck() || bytes > static_cast<size_t>(INT32_MAX)) {
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  jsize length = static_cast<jsize>(bytes);
  jbyteArray array = env->NewByteArray(length);
  if (array == nullptr) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(buffer));
  env->CallVoidMethod(compressionHandlerClass, compressionHandler, array);
  env->DeleteLocalRef(array);
  if (env->ExceptionCheck()) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

JNIEXPORT void JNICALL Java_pravello_tondrel_FLACStreamEncoder_init(
    JNIEnv* env, jobject thiz, jint sample_rate, jint channels, jint chunk_size,
    jint bits_per_sample, jint compression_level, jstring class_name) {
  // One stream per process: a new one ends the previous one first.
  EndStream(env);

  ok = 1;
  audioBufferChunkSize = chunk_size;
  g_channels = channels;
  compressionHandlerClass = env->NewGlobalRef(thiz);
  compressionHandler = FindHandler(env, thiz, class_name);
  if (compressionHandler == nullptr) {
    ok = 0;
    EndStream(env);
    return;
  }

  encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) {
    ok = 0;
    Log("Error allocating encoder");
    return;
  }
  ok &= FLAC__stream_encoder_set_verify(encoder, false);
  ok &=
      FLAC__stream_encoder_set_compression_level(encoder, static_cast<unsigned>(compression_level));
  ok &= FLAC__stream_encoder_set_channels(encoder, static_cast<unsigned>(channels));
  ok &= FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<unsigned>(bits_per_sample));
  ok &= FLAC__stream_encoder_set_sample_rate(encoder, SampleRate(sample_rate));
  if (!ok) {
    Log("Initializing failed not OK");
    return;
  }
  init_status =
      FLAC__stream_encoder_init_stream(encoder, writeCallback, nullptr, nullptr, nullptr, nullptr);
  if (init_status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    ok = 0;
    Log("Initializing failed");
  }
}

JNIEXPORT void JNICALL Java_pravello_tondrel_FLACStreamEncoder_compressChunk(JNIEnv* env,
                                                                             jobject thiz,
                                                                             jshortArray samples) {
  if (encoder == nullptr) {
    ok = 0;
    Log("Compression NOT OK: no encoder");
    return;
  }
  if (samples == nullptr) {
    ok = 0;
    Log("Compression NOT OK: no samples");
    return;
  }

  // Only whole frames of the samples the array holds, at most one chunk, are submitted.
  int held =
      std::min(std::max(audioBufferChunkSize, 0), static_cast<int>(env->GetArrayLength(samples)));
  int frames = g_channels > 0 ? held / g_channels : 0;
  int count = frames * g_channels;
  if (g_channels > 0 && count < held)
    Log("Dropping %d samples of an incomplete frame", held - count);

  std::unique_ptr<FLAC__int32[]> buffer(new (std::nothrow) FLAC__int32[count]);
  if (buffer == nullptr) {
    ok = 0;
    Log("Compression NOT OK: no memory for %d samples", count);
    return;
  }
  jshort* elements = env->GetShortArrayElements(samples, nullptr);
  if (elements == nullptr) {
    ok = 0;
    return;
  }
  std::copy(elements, elements + count, buffer.get());
  env->ReleaseShortArrayElements(samples, elements, JNI_ABORT);

  ok = FLAC__stream_encoder_process_interleaved(encoder, buffer.get(),
                                                static_cast<unsigned>(frames));
  if (!ok) {
    if (const char* text = StateText(FLAC__stream_encoder_get_state(encoder))) Log("%s", text);
    Log("Compression NOT OK ");
  }
}

JNIEXPORT void JNICALL Java_pravello_tondrel_FLACStreamEncoder_finishIt(JNIEnv* env, jobject thiz) {
  if (encoder == nullptr) Log("Finishing NOT OK: no encoder");
  EndStream(env);
}

}  // extern "C"
