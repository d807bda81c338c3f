package editor;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import android.content.Context;
import android.graphics.Bitmap;
import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import com.corvane.android.apps.orrimo.collage.DevAdozizAdur;
import java.util.List;
import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Real face detection through the library with the synthetic face model in the asset directory:
 * the analysis puts the planted faces into the edit list, and collages find them on any number
 * of threads.
 */
public class FaceDetectionTest {
  private static Context context;

  // Pattern boxes {x, y, side}; the analysis searches pictures of up to 800 pixels at their own
  // size, so the faces come back in the picture's pixels.
  private static final int[][] FACES = {{20, 40, 30}, {60, 260, 60}};

  @BeforeClass
  public static void makeAssets() throws Exception {
    context = EditorFixtures.context(EditorFixtures.assetDirectory());
  }

  @After
  public void tearDown() {
    EditorLog.capture(false);
  }

  private static Bitmap faces(int width, int height, int[][] boxes) {
    Bitmap bitmap = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap.setPixel(x, y, 0xff6e7882);
    for (int[] b : boxes) EditorFixtures.plantFace(bitmap, b[0], b[1], b[2]);
    return bitmap;
  }

  @Test
  public void analysisPutsThePlantedFacesIntoTheEditList() throws Exception {
    EditorLog.capture(true);
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    renderer.initializeEditList(null, true);
    assertTrue(renderer.initializeImage(context, faces(166, 500, FACES)).jniInitializationSuccess);
    assertTrue(EditorLog.take(), renderer.computeEditingData(true));
    String decoded = EditorFixtures.decodeRaw(renderer.getEditListBytes());
    renderer.dispose();

    // The face data's size is the analysed picture's.
    assertTrue(decoded, decoded.contains("\n5 {\n  1 {\n    2: 166\n    3: 500\n"));
    List<EditorFixtures.Face> found = EditorFixtures.facesOf(decoded);
    assertEquals(decoded, FACES.length, found.size());
    for (int[] b : FACES) {
      boolean seen = false;
      for (EditorFixtures.Face f : found) {
        seen |= Math.abs(f.x0 - b[0]) <= 1 && Math.abs(f.y0 - b[1]) <= 1
            && Math.abs(f.x1 - (b[0] + b[2])) <= 1 && Math.abs(f.y1 - (b[1] + b[2])) <= 1
            && f.width == 166 && f.height == 500;
        // (act + 1) / 2 of an accepted detection.
        assertTrue(decoded, f.confidence > 0.5f && f.confidence < 1.0f);
      }
      assertTrue(decoded, seen);
    }
  }

  @Test
  public void analysisOfAPictureWithoutFacesSucceeds() throws Exception {
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    renderer.initializeEditList(null, true);
    assertTrue(renderer.initializeImage(context, EditorFixtures.picture(64, 48))
                   .jniInitializationSuccess);
    assertTrue(renderer.computeEditingData(true));
    String decoded = EditorFixtures.decodeRaw(renderer.getEditListBytes());
    renderer.dispose();
    assertTrue(decoded, decoded.contains("\n5 {\n  1 {\n    2: 64\n    3: 48\n  }\n}\n"));
  }

  @Test
  public void collagesFindTheFacesOnAnyNumberOfThreads() throws Exception {
    Bitmap[] pictures = {faces(166, 500, FACES), faces(500, 250, new int[][] {{100, 50, 60}}),
        faces(300, 300, new int[][] {{150, 150, 30}})};
    DevAdozizAdur bridge = new DevAdozizAdur();
    byte[] oneThread = null;
    for (int threads : new int[] {1, 2, 8}) {
      EditorLog.capture(true);
      byte[] jpeg = bridge.createCollage(pictures, context.getAssets(), threads, 600, 400);
      String log = EditorLog.take();
      assertNotNull(log, jpeg);
      assertFalse(log, log.contains("Face detection failed"));
      // One and two threads detect on the same 500-pixel copies.
      if (threads == 1) oneThread = jpeg;
      if (threads == 2) assertArrayEquals(oneThread, jpeg);
    }
  }
}
