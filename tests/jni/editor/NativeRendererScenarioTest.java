package editor;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import android.content.Context;
import android.graphics.Bitmap;
import android.graphics.Point;
import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import com.corvane.android.apps.brevanor.renderer.EditProcessorInitializationResult;
import com.corvane.android.apps.brevanor.renderer.Look;
import com.corvane.android.apps.brevanor.renderer.PipelineParams;
import java.util.function.Function;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/** The editing session entries of NativeRenderer through the real library. */
public class NativeRendererScenarioTest {
  private static final int WIDTH = 64;
  private static final int HEIGHT = 48;
  private static Context context;

  // An EditList whose data carries field_3 = (4000, 3000).
  private static final byte[] LIST_WITH_SIZE = {
      0x2a, 0x08, 0x1a, 0x06, 0x08, (byte) 0xa0, 0x1f, 0x10, (byte) 0xb8, 0x17};
  // A length-delimited field that runs past the end.
  private static final byte[] NOT_AN_EDIT_LIST = {0x0a, 0x05, 0x01};

  @BeforeClass
  public static void loadAssets() throws Exception {
    context = EditorFixtures.context(EditorFixtures.assetDirectory());
    // The first initializeImage of the process loads the assets.
    NativeRenderer first = new NativeRenderer();
    EditorLog.capture(true);
    first.allocate();
    assertNotNull(first.initializeImage(context, EditorFixtures.picture(WIDTH, HEIGHT)));
    first.dispose();
    String log = EditorLog.take();
    assertFalse(log, log.contains("AAssetManager_open failed"));
    assertFalse(log, log.contains("Cannot set the look LUTs."));
  }

  @Before
  public void setUp() {
    EditorLog.capture(true);
  }

  @After
  public void tearDown() {
    EditorLog.capture(false);
  }

  private static NativeRenderer openedSession(byte[] list, boolean nde) {
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    renderer.initializeEditList(list, nde);
    EditProcessorInitializationResult result =
        renderer.initializeImage(context, EditorFixtures.picture(WIDTH, HEIGHT));
    assertTrue(result.jniInitializationSuccess);
    assertTrue(result.setEditListSuccess);
    return renderer;
  }

  @Test
  public void aSessionFromAllocateToDispose() {
    NativeRenderer renderer = openedSession(null, true);
    assertNotEquals(0, renderer.getEditProcessorHandle());
    assertTrue(renderer.computeEditingData(true));

    PipelineParams mine = new PipelineParams();
    mine.look = 3;
    PipelineParams auto = renderer.getAdjustmentsAutoParams(mine);
    assertNotNull(auto);
    assertEquals(3, auto.look);
    assertNotNull(renderer.getCropAndRotateAutoParams(new PipelineParams()));

    byte[] bytes = renderer.getEditListBytes();
    assertNotNull(bytes);
    assertTrue(bytes.length > 0);

    Look[] looks = renderer.getLooks(16);
    assertEquals(15, looks.length);
    assertEquals("", looks[0].name);
    assertEquals("Eris", looks[14].name);
    assertEquals(0xDB4437, looks[1].color);
    assertEquals(10603, looks[1].firstId);
    assertEquals(10602, looks[1].secondId);
    assertEquals(16, looks[5].thumbnail.getWidth());
    assertEquals(16, looks[5].thumbnail.getHeight());

    PipelineParams params = new PipelineParams();
    params.lightStrength = 0.3f;
    params.look = 2;
    assertTrue(renderer.setPipelineParams(params));
    assertEquals(0.3f, renderer.getPipelineParams().lightStrength, 0.0f);
    Bitmap preview = renderer.computeResultImage(params, false);
    assertNotNull(preview);
    assertEquals(WIDTH, preview.getWidth());
    assertEquals(HEIGHT, preview.getHeight());
    Bitmap result = renderer.computeResultImage(params, true);
    assertNotNull(result);
    // A final render uses up the picture.
    EditorLog.take();
    assertNull(renderer.computeResultImage(params, true));
    assertTrue(EditorLog.loggedError(
        EditorLog.take(), "Cannot compute result image from the EditProcessor."));

    renderer.dispose();
    assertEquals(0, renderer.getEditProcessorHandle());
    renderer.dispose();  // nothing left to free

    // The list the session wrote is accepted by a new session.
    NativeRenderer again = openedSession(bytes, true);
    again.dispose();
  }

  @Test
  public void editListsPendingUntilThePicture() {
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    assertEquals(new Point(4000, 3000), renderer.initializeEditList(LIST_WITH_SIZE, false));
    assertTrue(renderer.isEditListValid());
    assertFalse(renderer.isNDEEnabled());
    long first = renderer.getEditListHandle();
    assertNotEquals(0, first);
    // A second list replaces the first; null bytes keep what is pending.
    renderer.initializeEditList(LIST_WITH_SIZE, false);
    assertNotEquals(0, renderer.getEditListHandle());
    assertNull(renderer.initializeEditList(null, false));
    assertNotEquals(0, renderer.getEditListHandle());

    EditProcessorInitializationResult result =
        renderer.initializeImage(context, EditorFixtures.picture(WIDTH, HEIGHT));
    assertTrue(result.jniInitializationSuccess);
    assertTrue(result.setEditListSuccess);
    assertEquals(0, renderer.getEditListHandle());
    // NDE off: an empty list, without asking the session.
    assertArrayEquals(new byte[0], renderer.getEditListBytes());

    // A list still pending at dispose is freed with the session.
    renderer.initializeEditList(LIST_WITH_SIZE, true);
    renderer.dispose();
    assertEquals(0, renderer.getEditListHandle());
  }

  @Test
  public void aListWithNowhereToWaitIsDroppedWithOneRecord() {
    RendererFieldsWithoutEditListHandle target = new RendererFieldsWithoutEditListHandle();
    EditorLog.take();
    assertNull(EditorLog.initializeEditListOn(target, new byte[0], true));
    assertTrue(target.isNDEEnabled);
    assertTrue(target.isEditListValid);
    String log = EditorLog.take();
    String missing = "Could not get renderer editListHandle field id";
    assertEquals(log, 1, log.split(missing, -1).length - 1);
    assertTrue(log, EditorLog.loggedError(log, missing));
  }

  @Test
  public void disposeOfAnObjectWithoutEditListHandleLogsNothing() {
    RendererFieldsWithoutEditListHandle target = new RendererFieldsWithoutEditListHandle();
    EditorLog.allocateOn(target);
    assertNotEquals(0, target.editProcessorHandle);
    EditorLog.take();
    EditorLog.disposeOn(target);
    assertEquals(0, target.editProcessorHandle);
    assertEquals("", EditorLog.take());
  }

  @Test
  public void unparsableEditListFailsTheNextPicture() {
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    assertNull(renderer.initializeEditList(NOT_AN_EDIT_LIST, true));
    assertFalse(renderer.isEditListValid());
    assertTrue(EditorLog.loggedError(
        EditorLog.take(), "initializeEditList: Cannot parse editlist from string."));
    EditProcessorInitializationResult result =
        renderer.initializeImage(context, EditorFixtures.picture(WIDTH, HEIGHT));
    assertTrue(result.jniInitializationSuccess);
    assertFalse(result.setEditListSuccess);
    renderer.dispose();
  }

  @Test
  public void pictureTheSessionCannotTakeKeepsThePendingList() {
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    renderer.initializeEditList(LIST_WITH_SIZE, true);
    EditProcessorInitializationResult result = renderer.initializeImage(
        context, Bitmap.createBitmap(WIDTH, HEIGHT, Bitmap.Config.ALPHA_8));
    assertFalse(result.jniInitializationSuccess);
    assertTrue(result.setEditListSuccess);
    assertNotEquals(0, renderer.getEditListHandle());
    renderer.dispose();
  }

  @Test
  public void analysisWithoutEstimationAnswersTheDefaultAutomaticValues() {
    NativeRenderer renderer = openedSession(null, true);
    assertTrue(renderer.computeEditingData(false));
    PipelineParams mine = new PipelineParams();
    mine.look = 4;
    mine.vignetteCenterX = 0.1f;
    mine.lightStrength = 0.7f;
    PipelineParams auto = renderer.getAdjustmentsAutoParams(mine);
    assertEquals(0.0f, auto.lightStrength, 0.0f);
    assertEquals(0.0f, auto.colorStrength, 0.0f);
    assertEquals(0.0f, auto.popStrength, 0.0f);
    assertEquals(0.0f, auto.vignetteStrength, 0.0f);
    assertEquals(0.5f, auto.vignetteCenterX, 0.0f);
    assertEquals(0.5f, auto.vignetteCenterY, 0.0f);
    assertEquals(4, auto.look);
    renderer.dispose();
  }

  @Test
  public void cancelBeforeAnalysisStopsIt() {
    NativeRenderer renderer = openedSession(null, true);
    renderer.cancelComputeEditingData();
    renderer.cancelComputeEditingData();
    assertFalse(renderer.computeEditingData(true));
    renderer.dispose();
  }

  private static final class Row {
    final String message;
    final Function<NativeRenderer, Object> call;

    Row(String message, Function<NativeRenderer, Object> call) {
      this.message = message;
      this.call = call;
    }
  }

  @Test
  public void everySessionEntryWithoutSessionLogsItsOwnMessage() {
    Bitmap picture = EditorFixtures.picture(WIDTH, HEIGHT);
    PipelineParams params = new PipelineParams();
    Row[] rows = {
        new Row("initialize: invalid edit processor handle.",
            r -> r.initializeImage(context, picture)),
        new Row("setPipelineParams: invalid edit processor handle.",
            r -> r.setPipelineParams(params) ? "true" : null),
        new Row("getPipelineParams: invalid edit processor handle.", r -> r.getPipelineParams()),
        new Row("renderResult: invalid edit processor handle.",
            r -> r.computeResultImage(params, false)),
        new Row("getEditListBytes: invalid edit processor handle.", r -> r.getEditListBytes()),
        new Row("computeEditingData: invalid edit processor handle.",
            r -> r.computeEditingData(true) ? "true" : null),
        new Row("cancelComputeEditingData: invalid edit processor handle.", r -> {
          r.cancelComputeEditingData();
          return null;
        }),
        new Row("getAdjustmentsAutoParams: invalid edit processor handle.",
            r -> r.getAdjustmentsAutoParams(params)),
        new Row("getCropAndRotateAutoParams: invalid edit processor handle.",
            r -> r.getCropAndRotateAutoParams(params)),
        new Row("getLooks: invalid edit processor handle.", r -> r.getLooks(16)),
        new Row("surfaceChanged: invalid edit processor handle.",
            r -> r.surfaceChanged(10, 10) ? "true" : null),
        new Row("loadPopImageTexture: invalid edit processor handle.",
            r -> r.loadPopImageTexture() ? "true" : null),
        new Row("setGPUInputImage: invalid edit processor handle.",
            r -> r.setGPUInputImage(picture, picture, 0.0f) ? "true" : null),
    };
    for (Row row : rows) {
      NativeRenderer renderer = new NativeRenderer();
      EditorLog.take();
      assertNull(row.message, row.call.apply(renderer));
      String log = EditorLog.take();
      assertTrue(row.message + " in " + log, EditorLog.loggedError(log, row.message));
    }
    NativeRenderer never = new NativeRenderer();
    never.dispose();
    assertEquals("", EditorLog.take());
  }
}
