package foundation;

import android.content.res.AssetManager;
import android.graphics.Bitmap;

/** The test-only native library of the foundation tests. */
final class FoundationNative {
  static {
    System.loadLibrary("foundation_jni_test");
  }

  static final int INTERLEAVED = 0;
  static final int PLANAR = 1;
  static final int ROW_INTERLEAVED = 2;

  private FoundationNative() {}

  /** Collects the native log records from now on (or stops), dropping what was collected. */
  static native void captureLog(boolean on);

  /** The records collected since the last call, each as "priority/tag: text". */
  static native String takeLog();

  /**
   * The view of a bitmap: host set (1 or 0), extent 0..2, stride 0..2, element size, and the
   * bitmap's lock count while the view lives.
   */
  static native int[] view(Bitmap bitmap);

  /** The bitmap through a view, a PixelBytes of the layout and CreateAndroidBitmap. */
  static native Bitmap roundTrip(Bitmap bitmap, int layout);

  /** CreateAndroidBitmap of an image made from bytes (planes one after another, or interleaved). */
  static native Bitmap fromPixels(
      int width, int height, int channels, int elemSize, boolean planar, byte[] bytes);

  /** CreateAndroidBitmap of a source of this size. */
  static native Bitmap createOfSize(int width, int height);

  /** The whole asset, or null when it cannot be opened. */
  static native byte[] readAsset(AssetManager manager, String name);

  static native boolean sameManager(AssetManager a, AssetManager b);
}
