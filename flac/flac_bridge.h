// flacbridge: one process-wide FLAC stream encoder for the Java class
// pravello.tondrel.FLACStreamEncoder. Java starts a stream with init, feeds
// interleaved 16-bit PCM with compressChunk and ends it with finishIt; every
// block of encoded bytes is handed back to the Java object that called init,
// as a new byte array, through its handleCompressedAudio([B)V.
//
// The state lives in exported globals under these names; callers serialise
// init, compressChunk and finishIt on one stream.
#ifndef FLAC_FLAC_BRIDGE_H_
#define FLAC_FLAC_BRIDGE_H_

#include <FLAC/stream_encoder.h>
#include <jni.h>

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The current encoder; null before init and after finishIt.
extern FLAC__StreamEncoder* encoder;
// Last result of the stream initialisation (0 = OK).
extern int init_status;
// 1 at load; 1 while the last configuration or compression step succeeded, else 0.
extern int ok;
// Number of 16-bit samples in every chunk, all channels together.
extern int audioBufferChunkSize;
// handleCompressedAudio, signature "([B)V".
extern jmethodID compressionHandler;
// Global reference to the Java encoder object that called init; the callback is invoked on it.
extern jobject compressionHandlerClass;

// libFLAC's write callback: delivers |bytes| encoded bytes to Java.
FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder* encoder,
                                             const FLAC__byte buffer[], size_t bytes,
                                             uint32_t samples, uint32_t current_frame,
                                             void* client_data);

JNIEXPORT void JNICALL Java_pravello_tondrel_FLACStreamEncoder_init(
    JNIEnv* env, jobject thiz, jint sample_rate, jint channels, jint chunk_size,
    jint bits_per_sample, jint compression_level, jstring class_name);
JNIEXPORT void JNICALL Java_pravello_tondrel_FLACStreamEncoder_compressChunk(JNIEnv* env,
                                                                             jobject thiz,
                                                                             jshortArray samples);
JNIEXPORT void JNICALL Java_pravello_tondrel_FLACStreamEncoder_finishIt(JNIEnv* env, jobject thiz);

}  // extern "C"

#endif  // FLAC_FLAC_BRIDGE_H_
