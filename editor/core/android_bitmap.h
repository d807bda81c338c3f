// The two crossings between Java bitmaps and the editor's images: a view that
// locks a Java bitmap and describes its pixels as a buffer_t while it lives,
// and CreateAndroidBitmap, which copies an image into a new ARGB_8888 bitmap.
#ifndef EDITOR_CORE_ANDROID_BITMAP_H_
#define EDITOR_CORE_ANDROID_BITMAP_H_

#include <jni.h>

#include "editor/core/buffer_t.h"

namespace orrimo_editing_mobile_jni_util {

// The pixels of an RGBA_8888 bitmap (4 interleaved channels, R G B A in memory)
// or of an A_8 bitmap (1 channel), rows without padding, as an 8-bit image.
// Any other bitmap leaves the view empty (null host, zero extents); so does a
// lock that fails (null host). Make it on the stack around one use; it must
// end on the thread whose environment it was given.
class PixelBytesAndroidBitmap {
 public:
  PixelBytesAndroidBitmap(JNIEnv* env, jobject bitmap);
  PixelBytesAndroidBitmap(const PixelBytesAndroidBitmap&) = delete;
  PixelBytesAndroidBitmap& operator=(const PixelBytesAndroidBitmap&) = delete;
  // Unlocks the pixels and releases the bitmap.
  virtual ~PixelBytesAndroidBitmap();

  // The locked pixels; host is null when the view holds no image.
  buffer_t buffer;

 private:
  JNIEnv* env_ = nullptr;
  jobject bitmap_ = nullptr;  // global reference; null when the view holds no bitmap
};

// A new ARGB_8888 Java bitmap of the source's width and height holding the
// source's first min(channels, 4) channels; a three-channel source gets alpha
// 255. Null, with no Java exception left pending, when the source has no
// pixels, its elements are not one byte, or the bitmap cannot be made or
// locked. The caller owns the returned local reference.
jobject CreateAndroidBitmap(JNIEnv* env, const buffer_t& source);

}  // namespace orrimo_editing_mobile_jni_util

#endif  // EDITOR_CORE_ANDROID_BITMAP_H_
