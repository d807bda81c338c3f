package foundation;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import android.graphics.Bitmap;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** Java bitmaps into native code and back: PixelBytesAndroidBitmap and CreateAndroidBitmap. */
public class BitmapBridgeTest {
  @Before
  public void startLog() {
    FoundationNative.captureLog(true);
  }

  @After
  public void stopLog() {
    FoundationNative.captureLog(false);
  }

  private static Bitmap patterned(int width, int height) {
    Bitmap bitmap = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bitmap.setPixel(x, y, (x * 37 + y * 11) << 24 | (x * 9) << 16 | (y * 5) << 8 | (x ^ y));
      }
    }
    return bitmap;
  }

  @Test
  public void rgbaViewDescribesTheLockedPixels() {
    Bitmap bitmap = patterned(5, 3);
    int[] view = FoundationNative.view(bitmap);
    assertArrayEquals(new int[] {1, 5, 3, 4, 4, 20, 1, 1, 1}, view);
    assertEquals("the view unlocks when it ends", 0, bitmap.lockCount());
    assertEquals("", FoundationNative.takeLog());
  }

  @Test
  public void alphaViewHasOneChannel() {
    Bitmap bitmap = Bitmap.createBitmap(7, 2, Bitmap.Config.ALPHA_8);
    assertArrayEquals(new int[] {1, 7, 2, 1, 1, 7, 1, 1, 1}, FoundationNative.view(bitmap));
    assertEquals(0, bitmap.lockCount());
  }

  @Test
  public void otherFormatsAndPaddedRowsGiveAnEmptyView() {
    int[] empty = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (Bitmap.Config config :
        new Bitmap.Config[] {Bitmap.Config.RGB_565, Bitmap.Config.RGBA_F16}) {
      Bitmap bitmap = Bitmap.createBitmap(4, 4, config);
      assertArrayEquals(config.toString(), empty, FoundationNative.view(bitmap));
      assertLogged("Unsupported image format.");
      assertEquals(0, bitmap.lockCount());
    }
    Bitmap padded = Bitmap.createBitmapWithRowBytes(4, 4, Bitmap.Config.ARGB_8888, 32);
    assertArrayEquals(empty, FoundationNative.view(padded));
    assertLogged("Unsupported image layout.");
  }

  /** Exactly one error record with this text was written. */
  private static void assertLogged(String text) {
    String log = FoundationNative.takeLog();
    assertTrue(log,
        log.matches("6/native: android_bitmap\\.cc:[0-9]+ " + text.replace(".", "\\.") + "\n"));
  }

  @Test
  public void failedLockLeavesHostNull() {
    Bitmap bitmap = patterned(3, 3);
    bitmap.recycle();
    assertArrayEquals(new int[] {0, 3, 3, 4, 4, 12, 1, 1, 0}, FoundationNative.view(bitmap));
    assertEquals(0, bitmap.lockCount());
  }

  @Test
  public void bitmapSurvivesTheTripThroughEveryLayout() {
    Bitmap source = patterned(9, 4);
    for (int layout : new int[] {FoundationNative.INTERLEAVED, FoundationNative.PLANAR,
             FoundationNative.ROW_INTERLEAVED}) {
      Bitmap back = FoundationNative.roundTrip(source, layout);
      assertNotNull(back);
      assertEquals(Bitmap.Config.ARGB_8888, back.getConfig());
      assertEquals(9, back.getWidth());
      assertEquals(4, back.getHeight());
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 9; ++x) {
          assertEquals("layout " + layout, source.getPixel(x, y), back.getPixel(x, y));
        }
      }
      assertEquals(0, back.lockCount());
    }
    assertEquals(0, source.lockCount());
  }

  @Test
  public void alphaBitmapComesBackInTheRedChannel() {
    Bitmap alpha = Bitmap.createBitmap(3, 2, Bitmap.Config.ALPHA_8);
    alpha.setPixel(2, 1, 0x7f000000);
    Bitmap back = FoundationNative.roundTrip(alpha, FoundationNative.PLANAR);
    assertEquals(0x007f0000, back.getPixel(2, 1));
    assertEquals(0, back.getPixel(0, 0));
  }

  @Test
  public void threeChannelSourceBecomesOpaque() {
    // Planes R, G, B of a 2 x 2 image.
    byte[] planes = {1, 2, 3, 4, 10, 20, 30, 40, (byte) 200, (byte) 201, (byte) 202, (byte) 203};
    for (boolean planar : new boolean[] {true, false}) {
      byte[] bytes = planar ? planes : interleave(planes, 4, 3);
      Bitmap bitmap = FoundationNative.fromPixels(2, 2, 3, 1, planar, bytes);
      assertEquals(0xff010ac8, bitmap.getPixel(0, 0));
      assertEquals(0xff0428cb, bitmap.getPixel(1, 1));
    }
  }

  @Test
  public void fourChannelSourceKeepsItsAlphaAndOneChannelFillsRed() {
    byte[] rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    Bitmap four = FoundationNative.fromPixels(2, 1, 4, 1, false, rgba);
    assertEquals(0x04010203, four.getPixel(0, 0));
    assertEquals(0x08050607, four.getPixel(1, 0));

    Bitmap one = FoundationNative.fromPixels(2, 1, 1, 1, true, new byte[] {9, (byte) 250});
    assertEquals(0x00090000, one.getPixel(0, 0));
    assertEquals(0x00fa0000, one.getPixel(1, 0));
  }

  @Test
  public void sourceOfWideElementsIsRefused() {
    assertNull(FoundationNative.fromPixels(2, 1, 1, 2, true, new byte[4]));
  }

  @Test
  public void failedCreateBitmapGivesNullAndNoPendingException() {
    // Bitmap.createBitmap throws IllegalArgumentException, then OutOfMemoryError; a pending
    // exception would be thrown here when the native call returns.
    assertNull(FoundationNative.createOfSize(0, 5));
    assertNull(FoundationNative.createOfSize(50000, 50000));
  }

  private static byte[] interleave(byte[] planes, int pixels, int channels) {
    byte[] out = new byte[planes.length];
    for (int p = 0; p < pixels; ++p) {
      for (int c = 0; c < channels; ++c) out[p * channels + c] = planes[c * pixels + p];
    }
    return out;
  }
}
