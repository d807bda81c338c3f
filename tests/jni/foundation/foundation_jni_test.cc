// Test-only JNI library of the foundation tests: drives the bitmap crossings,
// the pixel buffers and the asset manager from Java.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <jni.h>
#include <string.h>

#include <mutex>
#include <string>

#include "editor/core/android_bitmap.h"
#include "editor/core/pixel_bytes.h"
#include "platform/android/log/log_capture.h"

using orrimo_editing_mobile_jni_util::CreateAndroidBitmap;
using orrimo_editing_mobile_jni_util::PixelBytesAndroidBitmap;

namespace {

// Lets Java tests check how bitmaps and assets cross into native code. The bitmap functions look
// at a bitmap through a PixelBytesAndroidBitmap view, or fill a source buffer, and pass the result
// to CreateAndroidBitmap; the asset functions work on the AAssetManager behind a Java manager. Log
// records collect in g_log under g_log_mutex until takeLog empties it.
std::mutex g_log_mutex;
std::string g_log;

void CollectLog(int prio, const char* tag, const char* text, void*) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += std::to_string(prio) + "/" + tag + ": " + text;
}

// Asks the Java object itself through its lockCount() method. A result of -1 means that the call
// threw, and the exception stays pending.
int LockCount(JNIEnv* env, jobject bitmap) {
  jclass cls = env->GetObjectClass(bitmap);
  jmethodID lock_count = env->GetMethodID(cls, "lockCount", "()I");
  env->DeleteLocalRef(cls);
  jint count = env->CallIntMethod(bitmap, lock_count);
  return env->ExceptionCheck() ? -1 : count;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_foundation_FoundationNative_captureLog(JNIEnv*, jclass, jboolean on) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.clear();
  android_log_set_sink(on ? CollectLog : nullptr, nullptr);
}

JNIEXPORT jstring JNICALL Java_foundation_FoundationNative_takeLog(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  jstring text = env->NewStringUTF(g_log.c_str());
  g_log.clear();
  return text;
}

// The view of |bitmap|: {host set, extent 0..2, stride 0..2, elem_size, lock
// count while the view lives}.
JNIEXPORT jintArray JNICALL Java_foundation_FoundationNative_view(JNIEnv* env, jclass,
                                                                  jobject bitmap) {
  // Declared outside the block so that the numbers outlive the view, which is destroyed before the
  // Java array is made.
  jint values[9];
  {
    PixelBytesAndroidBitmap view(env, bitmap);
    const buffer_t& b = view.buffer;
    // LockCount has to be called inside this block, since the count of interest is the one held
    // during the view's lifetime.
    jint described[9] = {b.host != nullptr, b.extent[0], b.extent[1],
                         b.extent[2],       b.stride[0], b.stride[1],
                         b.stride[2],       b.elem_size, LockCount(env, bitmap)};
    memcpy(values, described, sizeof(values));
  }
  jintArray result = env->NewIntArray(9);
  env->SetIntArrayRegion(result, 0, 9, values);
  return result;
}

// Java bitmap -> view -> PixelBytes of |layout| -> new Java bitmap.
JNIEXPORT jobject JNICALL Java_foundation_FoundationNative_roundTrip(JNIEnv* env, jclass,
                                                                     jobject bitmap, jint layout) {
  // Outlives the view on purpose: the new bitmap is created from |pixels| only after the view of
  // the source is gone.
  PixelBytes pixels(static_cast<PixelBytes::Layout>(layout));
  {
    PixelBytesAndroidBitmap view(env, bitmap);
    if (!pixels.InitFromBuffer(view.buffer)) return nullptr;
  }
  return CreateAndroidBitmap(env, pixels.buffer);
}

// A new bitmap from |bytes|: |channels| channels of |elem_size| bytes, planar
// (one plane per channel) or interleaved, rows packed.
JNIEXPORT jobject JNICALL Java_foundation_FoundationNative_fromPixels(JNIEnv* env, jclass,
                                                                      jint width, jint height,
                                                                      jint channels, jint elem_size,
                                                                      jboolean planar,
                                                                      jbyteArray bytes) {
  PixelBytes pixels(planar ? PixelBytes::kPlanar : PixelBytes::kInterleaved);
  if (!pixels.InitFromDimensions(width, height, channels, elem_size, 1)) return nullptr;
  jsize length = env->GetArrayLength(bytes);
  // Demands an exact match, so the copy can neither overrun the buffer nor leave part of it
  // unfilled. With stride[3] at 24 (2 x 3 pixels, 4 channels) and elem_size 2, |bytes| must hold
  // 48 bytes.
  if (length != pixels.buffer.stride[3] * elem_size) return nullptr;
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(pixels.buffer.host));
  return CreateAndroidBitmap(env, pixels.buffer);
}

// CreateAndroidBitmap of a source of this size whose pixels must never be read.
JNIEXPORT jobject JNICALL Java_foundation_FoundationNative_createOfSize(JNIEnv* env, jclass,
                                                                        jint width, jint height) {
  // Backs only one pixel, whatever size the extents claim, so reading a second one would leave the
  // array.
  uint8_t pixel[4] = {0, 0, 0, 0};
  buffer_t source;
  memset(&source, 0, sizeof(source));
  source.host = pixel;
  source.extent[0] = width;
  source.extent[1] = height;
  source.extent[2] = 4;
  // Describes packed interleaved rows of four one-byte channels: for width 10 the strides are 4,
  // 40 and 1.
  source.stride[0] = 4;
  source.stride[1] = 4 * width;
  source.stride[2] = 1;
  source.elem_size = 1;
  return CreateAndroidBitmap(env, source);
}

JNIEXPORT jbyteArray JNICALL Java_foundation_FoundationNative_readAsset(JNIEnv* env, jclass,
                                                                        jobject manager,
                                                                        jstring name) {
  AAssetManager* native_manager = AAssetManager_fromJava(env, manager);
  if (native_manager == nullptr) return nullptr;
  const char* chars = env->GetStringUTFChars(name, nullptr);
  AAsset* asset = AAssetManager_open(native_manager, chars, AASSET_MODE_BUFFER);
  // Released before the null check, so the missing-asset path frees the characters too.
  env->ReleaseStringUTFChars(name, chars);
  if (asset == nullptr) return nullptr;
  const jsize length = static_cast<jsize>(AAsset_getLength(asset));
  jbyteArray result = env->NewByteArray(length);
  // The buffer belongs to the asset, so its bytes must be copied into the Java array before
  // AAsset_close.
  env->SetByteArrayRegion(result, 0, length, static_cast<const jbyte*>(AAsset_getBuffer(asset)));
  AAsset_close(asset);
  return result;
}

JNIEXPORT jboolean JNICALL Java_foundation_FoundationNative_sameManager(JNIEnv* env, jclass,
                                                                        jobject a, jobject b) {
  AAssetManager* first = AAssetManager_fromJava(env, a);
  // Compares native pointers, so two distinct Java objects can still match. The null test keeps
  // two failed lookups from counting as the same manager.
  return first != nullptr && first == AAssetManager_fromJava(env, b);
}

}  // extern "C"
