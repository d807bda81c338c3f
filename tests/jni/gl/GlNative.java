package gl;

import android.content.Context;
import android.graphics.Bitmap;

/** The natives of the gl_jni_test library. */
final class GlNative {
  static {
    System.loadLibrary("gl_jni_test");
  }

  private GlNative() {}

  /** True when |log| holds a record of |priority| whose text contains |text|. */
  static boolean logged(String log, int priority, String text) {
    for (String line : log.split("\n")) {
      if (line.startsWith(priority + "/native: ") && line.contains(text))
        return true;
    }
    return false;
  }

  static native void captureLog(boolean on);

  static native String takeLog();

  static native long editProcessorOf(Object renderer);

  static native boolean setFields(
      Object renderer, long processor, long list, boolean valid, boolean nde);

  static native String readFields(Object renderer);

  static native String lockBitmap(Bitmap bitmap);

  static native int surfaceCreated(Context context, int width, int height);

  static native int maxTextureSize();

  static native int[] frameStyle();

  static native String entriesWithoutSession(Bitmap image, Bitmap banner);

  static native Bitmap drawAndShoot(Bitmap image, Bitmap banner, int width, int height);
}
