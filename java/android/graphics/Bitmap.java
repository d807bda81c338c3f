package android.graphics;

import java.nio.Buffer;
import java.nio.ByteBuffer;

/**
 * Host stand-in for the platform bitmap: width, height, configuration and the pixels in a direct
 * byte buffer, which the jnigraphics stand-in locks for native code. Pixels are stored as the
 * native side sees them: ARGB_8888 as the bytes R, G, B, A of each pixel, rows one after another.
 */
public final class Bitmap {
  /** Pixel configurations, with the format number that native code reads. */
  public enum Config {
    ALPHA_8(8, 1),
    RGB_565(4, 2),
    ARGB_4444(7, 2),
    ARGB_8888(1, 4),
    RGBA_F16(9, 8);

    final int nativeFormat;
    final int bytesPerPixel;

    Config(int nativeFormat, int bytesPerPixel) {
      this.nativeFormat = nativeFormat;
      this.bytesPerPixel = bytesPerPixel;
    }
  }

  // Read by the jnigraphics stand-in through JNI; keep the names.
  private final int mWidth;
  private final int mHeight;
  private final int mRowBytes;
  private final Config mConfig;
  private ByteBuffer mPixels; // null once recycled
  private int mLockCount; // outstanding AndroidBitmap_lockPixels calls

  private Bitmap(int width, int height, Config config, int rowBytes) {
    mWidth = width;
    mHeight = height;
    mConfig = config;
    mRowBytes = rowBytes;
    mPixels = ByteBuffer.allocateDirect(rowBytes * height);
  }

  /** A new bitmap with every byte 0 (transparent black). */
  public static Bitmap createBitmap(int width, int height, Config config) {
    if (config == null)
      throw new NullPointerException("config is null");
    return createBitmap(width, height, config, (long) width * config.bytesPerPixel);
  }

  /**
   * Stand-in only: a bitmap whose rows are {@code rowBytes} long, as platform decoders may make
   * them (rows with padding).
   */
  public static Bitmap createBitmapWithRowBytes(
      int width, int height, Config config, int rowBytes) {
    if (config == null)
      throw new NullPointerException("config is null");
    if (rowBytes < (long) width * config.bytesPerPixel) {
      throw new IllegalArgumentException("rowBytes is shorter than a row");
    }
    return createBitmap(width, height, config, rowBytes);
  }

  private static Bitmap createBitmap(int width, int height, Config config, long rowBytes) {
    if (width <= 0 || height <= 0) {
      throw new IllegalArgumentException("width and height must be > 0");
    }
    if (rowBytes * height > Integer.MAX_VALUE) {
      throw new OutOfMemoryError("bitmap of " + width + "x" + height + " is too large");
    }
    return new Bitmap(width, height, config, (int) rowBytes);
  }

  public int getWidth() {
    return mWidth;
  }

  public int getHeight() {
    return mHeight;
  }

  public int getRowBytes() {
    return mRowBytes;
  }

  public int getByteCount() {
    return mRowBytes * mHeight;
  }

  public Config getConfig() {
    return mConfig;
  }

  public synchronized void recycle() {
    mPixels = null;
  }

  public synchronized boolean isRecycled() {
    return mPixels == null;
  }

  /** Stand-in only: how many native locks of the pixels are outstanding. */
  public synchronized int lockCount() {
    return mLockCount;
  }

  /** The colour at (x, y) as 0xAARRGGBB; ARGB_8888 and ALPHA_8 only. */
  public synchronized int getPixel(int x, int y) {
    int offset = pixelOffset(x, y);
    if (mConfig == Config.ALPHA_8)
      return (mPixels.get(offset) & 0xff) << 24;
    int r = mPixels.get(offset) & 0xff;
    int g = mPixels.get(offset + 1) & 0xff;
    int b = mPixels.get(offset + 2) & 0xff;
    int a = mPixels.get(offset + 3) & 0xff;
    return (a << 24) | (r << 16) | (g << 8) | b;
  }

  /** Stores 0xAARRGGBB at (x, y); ARGB_8888 and ALPHA_8 only. */
  public synchronized void setPixel(int x, int y, int color) {
    int offset = pixelOffset(x, y);
    if (mConfig == Config.ALPHA_8) {
      mPixels.put(offset, (byte) (color >>> 24));
      return;
    }
    mPixels.put(offset, (byte) (color >>> 16));
    mPixels.put(offset + 1, (byte) (color >>> 8));
    mPixels.put(offset + 2, (byte) color);
    mPixels.put(offset + 3, (byte) (color >>> 24));
  }

  /** Copies the pixel bytes, row padding included, into {@code dst} at its position. */
  public synchronized void copyPixelsToBuffer(Buffer dst) {
    ByteBuffer source = pixels().duplicate();
    source.clear();
    asByteBuffer(dst).put(source);
  }

  /** Replaces the pixel bytes, row padding included, from {@code src} at its position. */
  public synchronized void copyPixelsFromBuffer(Buffer src) {
    ByteBuffer source = asByteBuffer(src);
    if (source.remaining() < getByteCount()) {
      throw new RuntimeException("Buffer not large enough for pixels");
    }
    ByteBuffer target = pixels().duplicate();
    target.clear();
    ByteBuffer slice = source.slice();
    slice.limit(getByteCount());
    target.put(slice);
    source.position(source.position() + getByteCount());
  }

  private ByteBuffer pixels() {
    if (mPixels == null)
      throw new IllegalStateException("Can't access a recycled bitmap");
    return mPixels;
  }

  private int pixelOffset(int x, int y) {
    if (mConfig != Config.ARGB_8888 && mConfig != Config.ALPHA_8) {
      throw new UnsupportedOperationException("getPixel/setPixel of " + mConfig);
    }
    if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) {
      throw new IllegalArgumentException("(" + x + ", " + y + ") is outside the bitmap");
    }
    pixels();
    return y * mRowBytes + x * mConfig.bytesPerPixel;
  }

  private static ByteBuffer asByteBuffer(Buffer buffer) {
    if (!(buffer instanceof ByteBuffer)) {
      throw new UnsupportedOperationException("only byte buffers are supported");
    }
    return (ByteBuffer) buffer;
  }
}
