package editor;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import android.content.Context;
import android.graphics.Bitmap;
import android.graphics.RectF;
import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import com.corvane.android.apps.brevanor.renderer.PipelineParams;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

/** The crop and rotate entries over a preview of a 64 x 48 picture on a 200 x 100 surface. */
public class CropRotateEntriesTest {
  private static final float PI = (float) Math.PI;
  private static NativeRenderer renderer;

  @BeforeClass
  public static void preview() throws Exception {
    Context context = EditorFixtures.context(EditorFixtures.assetDirectory());
    EditorLog.makeGlContext(200, 100);
    renderer = new NativeRenderer();
    renderer.allocate();
    Bitmap picture = EditorFixtures.picture(64, 48);
    assertTrue(renderer.initializeImage(context, picture).jniInitializationSuccess);
    assertTrue(renderer.surfaceCreated(context) > 0);
    assertTrue(renderer.surfaceChanged(200, 100));
    Bitmap banner = Bitmap.createBitmap(4, 4, Bitmap.Config.ARGB_8888);
    assertTrue(renderer.setGPUInputImage(picture, banner, 0.0f));
  }

  @AfterClass
  public static void done() {
    renderer.dispose();
  }

  private static PipelineParams crop(float left, float top, float right, float bottom) {
    PipelineParams p = new PipelineParams();
    p.cropLeft = left;
    p.cropTop = top;
    p.cropRight = right;
    p.cropBottom = bottom;
    return p;
  }

  @Test
  public void thePictureFillsTheSurfaceHeight() {
    RectF rect = renderer.getImageScreenRect(new PipelineParams());
    assertEquals(100.0f, rect.height(), 1e-3f);
    assertEquals(100.0f * 64 / 48, rect.width(), 1e-3f);
    assertEquals(200.0f, rect.left + rect.right, 1e-3f);
  }

  @Test
  public void aClockwiseResetTurnsTheCropByAQuarterTurn() {
    PipelineParams start = crop(0.1f, 0.2f, 0.6f, 0.9f);
    PipelineParams end = renderer.computeEndPipelineParamsForResetRotateAnimation(
        start, true, new PipelineParams(), PI / 2);
    assertArrayEquals(new float[] {0.1f, 0.1f, 0.8f, 0.6f},
        new float[] {end.cropLeft, end.cropTop, end.cropRight, end.cropBottom}, 1e-6f);
    assertEquals(PI / 2, end.rotateAngle, 0.0f);

    // A target equal to the start angle hands the end params back unchanged.
    PipelineParams unchanged = crop(0.3f, 0.3f, 0.4f, 0.4f);
    PipelineParams same =
        renderer.computeEndPipelineParamsForResetRotateAnimation(start, true, unchanged, 0.0f);
    assertEquals(0.3f, same.cropLeft, 0.0f);
    assertEquals(0.4f, same.cropBottom, 0.0f);
  }

  @Test
  public void smoothFactorsAtTheEndsOfTheStraightenRange() {
    PipelineParams end = new PipelineParams();
    end.rotateAngle = PI / 2;
    float q = renderer.getImageScreenRect(end).width()
        / renderer.getImageScreenRect(new PipelineParams()).height();
    float[][] cases = {{-PI / 4, 1.0f, q}, {PI / 4, q, 1.0f}};
    for (float[] c : cases) {
      PipelineParams start = new PipelineParams();
      start.straightenAngle = c[0];
      float[] factors = renderer.computeSmoothFactorForResetRotateAnimation(start, end);
      assertArrayEquals(new float[] {c[1], c[2]}, factors, 1e-5f);
    }
    assertArrayEquals(new float[] {1.0f, 1.0f},
        renderer.computeSmoothFactorForResetRotateAnimation(end, end), 0.0f);
  }

  @Test
  public void rotationAnimationStartsAtTheFirstParams() {
    PipelineParams first = new PipelineParams();
    first.straightenAngle = 0.1f;
    first.zoomScale = 1.5f;
    PipelineParams second = new PipelineParams();
    second.rotateAngle = PI / 2;
    PipelineParams at0 = renderer.computeRotationAnimationPipelineParams(
        first, second, new float[] {1.2f, 0.8f}, new PipelineParams(), 0.0f);
    assertEquals(0.1f, at0.straightenAngle, 0.0f);
    assertEquals(0.0f, at0.rotateAngle, 0.0f);
    assertEquals(1.5f, at0.zoomScale, 1e-6f);
    // Past the switch the second params' quarter turn holds.
    PipelineParams late = renderer.computeRotationAnimationPipelineParams(
        first, second, new float[] {1.2f, 0.8f}, new PipelineParams(), 0.9f);
    assertEquals(PI / 2, late.rotateAngle, 0.0f);
    assertNull(renderer.computeRotationAnimationPipelineParams(
        first, second, new float[] {1.0f}, new PipelineParams(), 0.5f));
  }

  @Test
  public void zoomCenterStaysAtZoomOne() {
    PipelineParams p = new PipelineParams();
    p.zoomCenterX = 0.3f;
    p.zoomCenterY = 0.6f;
    PipelineParams moved = renderer.zoomCenterForMove(p);
    assertEquals(0.3f, moved.zoomCenterX, 0.0f);
    assertEquals(0.6f, moved.zoomCenterY, 0.0f);
  }

  @Test
  public void gesturesKeepTheCropInsideThePicture() {
    PipelineParams p = crop(0.2f, 0.2f, 0.8f, 0.8f);
    // Dragging the left edge past the picture stops at its side.
    PipelineParams moved =
        renderer.magicMove(p, 1, false, 1.0f, 0.0f, -0.5f, 0.2f, 0.8f, 0.8f);
    assertTrue(moved.cropLeft >= -1e-6f);
    assertEquals(0.8f, moved.cropRight, 1e-6f);
    PipelineParams pinched = renderer.magicPinch(p, 1.0f, -0.2f, -0.2f, 1.2f, 1.2f);
    assertTrue(pinched.cropLeft >= -1e-6f && pinched.cropRight <= 1.0f + 1e-6f);
    assertTrue(pinched.cropTop >= -1e-6f && pinched.cropBottom <= 1.0f + 1e-6f);
    // The argument object is never modified.
    assertEquals(0.2f, p.cropLeft, 0.0f);

    RectF out = new RectF();
    renderer.changeToDesiredCropRect(out, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    float pixelAspect = out.width() * 64 / (out.height() * 48);
    assertEquals(1.0f, pixelAspect, 1e-3f);
    assertNotNull(renderer.getUserFriendlyCropCoordinates(p));
  }
}
