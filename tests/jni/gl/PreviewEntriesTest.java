package gl;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import android.content.Context;
import android.content.res.Resources;
import android.graphics.Bitmap;
import android.os.Build;
import com.corvane.android.apps.brevanor.fragments.CropToolbarFragment;
import com.corvane.android.apps.brevanor.fragments.R;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

public class PreviewEntriesTest {
  private static final int WIDTH = 32;
  private static final int HEIGHT = 24;

  private static Resources fullResources() {
    return new Resources()
        .putColor(R.color.vqx_main_background, 0x80112233)
        .putColor(R.color.vqx_crop_fixed_aspect_ratio, 0xff445566)
        .putDimensionPixelSize(R.dimen.vqx_crop_rectangle_border_width, 3)
        .putDimensionPixelSize(R.dimen.vqx_crop_rectangle_border_width_old, 4)
        .putDimensionPixelSize(R.dimen.vqx_crop_rectangle_corner_size, 20)
        .putDimensionPixelSize(R.dimen.vqx_crop_rectangle_corner_size_old, 22)
        .putDimensionPixelSize(R.dimen.vqx_crop_frame_corner_width, 5)
        .putDimensionPixelSize(R.dimen.vqx_crop_rectangle_rule_of_thirds_width, 6)
        .putDimensionPixelSize(R.dimen.vqx_easter_egg_size, 64);
  }

  @Before
  public void setUp() {
    GlNative.captureLog(true);
    CropToolbarFragment.IS_ASPECT_RATIO_SUPPORT_ENABLED = true;
    Build.VERSION.SDK_INT = 33;
  }

  @After
  public void tearDown() {
    GlNative.captureLog(false);
    CropToolbarFragment.IS_ASPECT_RATIO_SUPPORT_ENABLED = true;
    Build.VERSION.SDK_INT = 33;
  }

  @Test
  public void surfaceCreatedReadsTheStyleAndAnswersTheMaximumTextureSize() {
    int answer = GlNative.surfaceCreated(new Context(fullResources(), null), WIDTH, HEIGHT);
    assertTrue(answer > 0);
    assertEquals(GlNative.maxTextureSize(), answer);
    assertArrayEquals(
        new int[] {-1, 0x11, 0x22, 0x33, 0x80, 3, 20, 5, 6, 0x44, 0x55, 0x66, 1, 64, 0},
        GlNative.frameStyle());
    String log = GlNative.takeLog();
    assertTrue(log, !log.contains("6/"));
  }

  @Test
  public void withoutAspectRatioSupportTheOldSizesAreReadAndOldPlatformsUseCompatibilityMode() {
    CropToolbarFragment.IS_ASPECT_RATIO_SUPPORT_ENABLED = false;
    Build.VERSION.SDK_INT = 15;
    int answer = GlNative.surfaceCreated(new Context(fullResources(), null), WIDTH, HEIGHT);
    assertEquals(GlNative.maxTextureSize(), answer);
    // The corner width keeps its starting value 2.
    assertArrayEquals(
        new int[] {-1, 0x11, 0x22, 0x33, 0x80, 4, 22, 2, 6, 0x44, 0x55, 0x66, 0, 64, 1},
        GlNative.frameStyle());
    assertTrue(!GlNative.takeLog().contains("surfaceCreated failed."));
  }

  @Test
  public void missingResourcesKeepTheirStartingValues() {
    Resources some = new Resources().putDimensionPixelSize(R.dimen.vqx_easter_egg_size, 48);
    int answer = GlNative.surfaceCreated(new Context(some, null), WIDTH, HEIGHT);
    assertEquals(GlNative.maxTextureSize(), answer);
    assertArrayEquals(
        new int[] {-1, 0, 0, 0, 255, 2, 10, 2, 1, 0, 0, 0, 1, 48, 0}, GlNative.frameStyle());
    assertTrue(GlNative.logged(GlNative.takeLog(), 6, "vqx_main_background"));

    // No resources at all: the starting style, programs still built.
    answer = GlNative.surfaceCreated(new Context(null, null), WIDTH, HEIGHT);
    assertEquals(GlNative.maxTextureSize(), answer);
    assertEquals(-1, GlNative.frameStyle()[0]);
    assertTrue(!GlNative.takeLog().contains("surfaceCreated failed."));
  }

  @Test
  public void sessionEntriesWithoutASessionFail() {
    GlNative.surfaceCreated(new Context(fullResources(), null), WIDTH, HEIGHT);
    GlNative.takeLog();
    Bitmap image = Bitmap.createBitmap(4, 4, Bitmap.Config.ARGB_8888);
    assertEquals("false false false", GlNative.entriesWithoutSession(image, image));
    String log = GlNative.takeLog();
    assertTrue(log, GlNative.logged(log, 6, "surfaceChanged: invalid edit processor handle."));
    assertTrue(log, GlNative.logged(log, 6, "loadPopImageTexture: invalid edit processor handle."));
    assertTrue(log, GlNative.logged(log, 6, "setGPUInputImage: invalid edit processor handle."));
  }

  @Test
  public void aNeutralFrameComesBackAsABitmapOfThePicture() {
    GlNative.surfaceCreated(new Context(fullResources(), null), WIDTH, HEIGHT);
    Bitmap image = Bitmap.createBitmap(WIDTH, HEIGHT, Bitmap.Config.ARGB_8888);
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        image.setPixel(x, y, y < HEIGHT / 2 ? 0xffc83214 : 0xff1464c8);
      }
    }
    Bitmap banner = Bitmap.createBitmap(8, 2, Bitmap.Config.ARGB_8888);
    Bitmap shot = GlNative.drawAndShoot(image, banner, WIDTH, HEIGHT);
    assertNotNull(GlNative.takeLog(), shot);
    assertEquals(WIDTH, shot.getWidth());
    assertEquals(HEIGHT, shot.getHeight());
    assertEquals(Bitmap.Config.ARGB_8888, shot.getConfig());
    // The top half is the picture's top half: the read-back is turned upright.
    assertClose(0xffc83214, shot.getPixel(5, 2));
    assertClose(0xff1464c8, shot.getPixel(5, HEIGHT - 3));
  }

  private static void assertClose(int expected, int actual) {
    for (int shift = 0; shift < 32; shift += 8) {
      int e = (expected >>> shift) & 0xff;
      int a = (actual >>> shift) & 0xff;
      assertTrue(String.format("expected %08x, got %08x", expected, actual), Math.abs(e - a) <= 2);
    }
  }
}
