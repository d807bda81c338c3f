// The collage entries of DevAdozizAdur: Java bitmaps become the collage
// engine's pictures, their faces are found on a pool of the caller's thread
// count, and the engine's JPEG bytes go back to Java.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "editor/base/logging.h"
#include "editor/collage/collage_client.h"
#include "editor/collage/collage_engine.h"
#include "editor/collage/collage_layout.h"
#include "editor/collage/face_detection_multi_threads.h"
#include "editor/collage/output_image.h"
#include "editor/core/android_bitmap.h"
#include "editor/core/pixel_bytes.h"

namespace {

using orrimo_editing_collage::CollagePicture;
using orrimo_editing_collage::CollagePictures;
using orrimo_editing_collage::OutputImage;
using orrimo_editing_collage::OutputImageForAndroid;
using orrimo_editing_collage::Rectangle;

const char kCollageFaceModelAsset[] = "face_detection/YKDprec_505_frontalonly.emd";

// The host side of the collage engine: owns the pictures and the canvas and
// keeps the error text of a failed collage.
class CollageClientForAndroid : public orrimo_editing_collage::CollageClient {
 public:
  // The slots start out empty; CreateCollage fills each one before detection and drawing use them.
  CollageClientForAndroid(int32_t width, int32_t height, size_t num_pictures)
      : pictures(num_pictures), width_(width), height_(height) {}

  int32_t NumPictures() override { return static_cast<int32_t>(pictures.size()); }
  int32_t OutputWidth() override { return width_; }
  int32_t OutputHeight() override { return height_; }

  // The client keeps ownership: the returned pointer holds until the next call, which frees the
  // earlier canvas, or until the client ends. The size getters report the requested size even when
  // Init fails.
  OutputImage* CreateOutputImage(int32_t width, int32_t height) override {
    output_ = std::make_unique<OutputImageForAndroid>();
    width_ = width;
    height_ = height;
    if (!output_->Init(width, height)) return nullptr;
    return output_.get();
  }

  // The downcast holds as long as |image| came from CreateOutputImage, which makes only this type;
  // DrawPhoto relies on the same.
  uint8_t* GetOutputBuffer(OutputImage* image) override {
    return static_cast<OutputImageForAndroid*>(image)->GetData();
  }

  // |index| must lie between 0 and NumPictures() - 1, and that picture must already be loaded,
  // because its pixels are used directly.
  void DrawPhoto(int32_t index, const Rectangle<float>& source, const Rectangle<float>& target,
                 OutputImage* image, Closure*) override {
    static_cast<OutputImageForAndroid*>(image)->DrawPhoto(index, pictures[index]->pixels, source,
                                                          target);
  }

  void SetError(const std::string& text) override { error = text; }

  CollagePictures pictures;
  // Stays empty while all goes well; CreateCollage takes any text here as a failure.
  std::string error;

 private:
  int32_t width_;
  int32_t height_;
  std::unique_ptr<OutputImageForAndroid> output_;
};

// Kept for the life of the process once the first call has read it.
std::once_flag g_model_once;
// Never deleted, so no destructor can take the bytes from a thread that is still detecting when
// the process exits.
std::string* g_model = nullptr;

// Copies |bitmap| into |picture|; false when it cannot be locked or copied.
bool LoadPicture(JNIEnv* env, jobject bitmap, CollagePicture* picture) {
  if (bitmap == nullptr) return false;
  // The view is local to this function, so the pixels are copied into buffers the picture owns and
  // can be used after it returns.
  orrimo_editing_mobile_jni_util::PixelBytesAndroidBitmap view(env, bitmap);
  const buffer_t& source = view.buffer;
  if (source.host == nullptr) return false;
  if (!picture->pixels.InitFromDimensions(source.extent[0], source.extent[1], source.extent[2],
                                          source.elem_size, 1) ||
      !CopyBufferContents(&source, &picture->pixels.buffer)) {
    return false;
  }
  picture->width = picture->pixels.buffer.extent[0];
  picture->height = picture->pixels.buffer.extent[1];
  return true;
}

// Loads every picture, finds the faces, then builds the JPEG, and returns null at the first step
// that fails, so Java gets either a whole collage or nothing.
jbyteArray CreateCollage(JNIEnv* env, jobjectArray bitmaps, jobject assets, jint num_threads,
                         jint width, jint height) {
  // A count of 0 is let through; only negative ones are refused.
  if (num_threads < 0) {
    LOG(ERROR) << "createCollage: the thread count must not be negative.";
    return nullptr;
  }
  AAssetManager* manager = AAssetManager_fromJava(env, assets);
  AAsset* asset = manager == nullptr
                      ? nullptr
                      : AAssetManager_open(manager, kCollageFaceModelAsset, AASSET_MODE_BUFFER);
  if (asset == nullptr) {
    LOG(ERROR) << "AAssetManager_open failed.";
    return nullptr;
  }
  // Concurrent first calls wait here until one of them has filled g_model, and later calls skip
  // the read. The bytes are copied because the buffer belongs to the asset, which is closed right
  // after.
  std::call_once(g_model_once, [asset] {
    const void* buffer = AAsset_getBuffer(asset);
    const off_t length = AAsset_getLength(asset);
    // Without a buffer this makes an empty string, so g_model is never null past this point.
    g_model = new std::string(buffer == nullptr ? 0 : static_cast<size_t>(length), '\0');
    if (buffer != nullptr) g_model->assign(static_cast<const char*>(buffer), length);
  });
  AAsset_close(asset);

  // GetArrayLength must not be given null, so a null array counts as 0 here and is turned away
  // below.
  const jsize count = bitmaps == nullptr ? 0 : env->GetArrayLength(bitmaps);
  CollageClientForAndroid client(width, height, static_cast<size_t>(count));
  // Declared after the client, so it is destroyed first and never outlives the pictures and the
  // canvas.
  orrimo_editing_collage::CollageEngine engine;
  if (bitmaps == nullptr) {
    LOG(ERROR) << "Failed to load Bitmap";
    return nullptr;
  }
  for (jsize i = 0; i < count; ++i) {
    client.pictures[i] = std::make_unique<CollagePicture>();
    jobject bitmap = env->GetObjectArrayElement(bitmaps, i);
    const bool loaded = LoadPicture(env, bitmap, client.pictures[i].get());
    // Local references last until the native method returns and their number is limited, so each
    // one is dropped as soon as its pixels are copied.
    if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
    if (!loaded) {
      // A collage with a blank cell would be reported as a good one.
      LOG(ERROR) << "Failed to load Bitmap";
      return nullptr;
    }
  }

  {
    // The block ends the detector's life before the engine starts on the collage.
    orrimo_editing_collage::FaceDetectionMultiThreads detection;
    // The second argument depends on the thread count: 2 threads give 500, 3 give 800.
    if (!detection.DetectFaces(*g_model, num_threads < 3 ? 500 : 800, false, num_threads,
                               &client.pictures)) {
      LOG(ERROR) << "Face detection failed";
      return nullptr;
    }
  }
  const std::string jpeg = engine.CreateCollage(client.pictures, &client);
  // An error text counts even when the engine returned bytes, so a collage that failed on the way
  // is not passed on.
  if (!client.error.empty() || jpeg.empty()) return nullptr;
  jbyteArray result = env->NewByteArray(static_cast<jsize>(jpeg.size()));
  // A failed allocation leaves an OutOfMemoryError pending; clearing it makes this failure look
  // like the others, a plain null.
  if (result == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  env->SetByteArrayRegion(result, 0, static_cast<jsize>(jpeg.size()),
                          reinterpret_cast<const jbyte*>(jpeg.data()));
  return result;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL
Java_com_corvane_android_apps_orrimo_collage_DevAdozizAdur_computeMaxSizeForInput(JNIEnv*, jobject,
                                                                                  jint count,
                                                                                  jint size) {
  // Java passes the count first and the engine takes the size first; both are integers, so a swap
  // would compile unnoticed.
  return orrimo_editing_collage::ComputeMaxSizeForInput(size, count);
}

JNIEXPORT jbyteArray JNICALL
Java_com_corvane_android_apps_orrimo_collage_DevAdozizAdur_createCollage(JNIEnv* env, jobject,
                                                                         jobjectArray bitmaps,
                                                                         jobject assets,
                                                                         jint num_threads,
                                                                         jint width, jint height) {
  return CreateCollage(env, bitmaps, assets, num_threads, width, height);
}

}  // extern "C"
