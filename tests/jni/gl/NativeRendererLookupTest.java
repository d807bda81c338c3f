package gl;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import android.graphics.Bitmap;
import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

public class NativeRendererLookupTest {
  /** A class without the renderer's fields. */
  static class NotARenderer { long unrelated = 42; }

  @Before
  public void setUp() {
    GlNative.captureLog(true);
  }

  @After
  public void tearDown() {
    GlNative.captureLog(false);
  }

  @Test
  public void fieldsRoundTripThroughTheHelpers() {
    NativeRenderer renderer = new NativeRenderer();
    assertEquals(0, GlNative.editProcessorOf(renderer));
    assertEquals("0 false false", GlNative.readFields(renderer));

    assertTrue(GlNative.setFields(renderer, 0x1234567890L, 0x55aa55aaL, true, true));
    assertEquals(0x1234567890L, renderer.getEditProcessorHandle());
    assertEquals(0x1234567890L, GlNative.editProcessorOf(renderer));
    assertEquals(0x55aa55aaL, renderer.getEditListHandle());
    assertTrue(renderer.isEditListValid());
    assertTrue(renderer.isNDEEnabled());
    assertEquals(0x55aa55aaL + " true true", GlNative.readFields(renderer));
    assertEquals("", GlNative.takeLog());
  }

  @Test
  public void anObjectWithoutTheFieldsHasNoSessionAndNoPendingException() {
    NotARenderer other = new NotARenderer();
    assertEquals(0, GlNative.editProcessorOf(other));
    String log = GlNative.takeLog();
    assertTrue(log, GlNative.logged(log, 6, "Could not get renderer editProcessorHandle field id"));

    assertEquals("- - -", GlNative.readFields(other));
    log = GlNative.takeLog();
    assertTrue(log, log.contains("Could not get renderer editListHandle field id"));
    assertTrue(log, log.contains("Could not get renderer isEditListValid field id"));
    assertTrue(log, log.contains("Could not get renderer isNDEEnabled field id"));

    assertFalse(GlNative.setFields(other, 1, 2, true, false));
    assertEquals(42, other.unrelated);

    assertEquals(0, GlNative.editProcessorOf(null));
    assertTrue(GlNative.takeLog().contains("Could not get renderer object class"));
  }

  @Test
  public void scopedBitmapLockTakesOnlyRgba8888() {
    Bitmap rgba = Bitmap.createBitmap(7, 3, Bitmap.Config.ARGB_8888);
    assertEquals("7x3 locks=1", GlNative.lockBitmap(rgba));
    assertEquals(0, rgba.lockCount());
    assertEquals("", GlNative.takeLog());

    Bitmap rgb565 = Bitmap.createBitmap(7, 3, Bitmap.Config.RGB_565);
    assertEquals("none", GlNative.lockBitmap(rgb565));
    assertEquals(0, rgb565.lockCount());
    assertTrue(GlNative.logged(GlNative.takeLog(), 6, "ScopedBitmapLock: Wrong bitmap format."));
  }
}
