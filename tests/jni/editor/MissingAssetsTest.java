package editor;

import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import java.io.File;
import org.junit.Test;

/**
 * The one-time asset loading of a process whose assets are missing (its own JVM: the loading runs
 * once per process).
 */
public class MissingAssetsTest {
  @Test
  public void missingAssetsLeaveNoLooksAndNoFaceDetection() throws Exception {
    File empty = EditorFixtures.temporaryDirectory("no-assets");
    EditorLog.capture(true);
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    assertTrue(renderer.initializeImage(EditorFixtures.context(empty),
                           EditorFixtures.picture(64, 48))
                   .jniInitializationSuccess);
    String log = EditorLog.take();
    assertTrue(log, EditorLog.loggedError(log, "GetAsset: AAssetManager_open failed."));
    // Every table decodes to nothing, so the session refuses the list for its channels.
    assertTrue(log, EditorLog.loggedError(log, "Cannot initialize the lut image."));
    int refused = log.indexOf("Look LUT does not have 3 channels");
    assertTrue(log, EditorLog.loggedError(log, "Look LUT does not have 3 channels"));
    assertTrue(log, refused >= 0 && log.indexOf("Cannot set the look LUTs.", refused) > refused);

    assertNull(renderer.getLooks(16));
    assertTrue(EditorLog.loggedError(
        EditorLog.take(), "Cannot get look thumbnails from the EditProcessor"));
    // Without a face model the analysis fails at face detection.
    assertFalse(renderer.computeEditingData(true));
    renderer.dispose();
    EditorLog.capture(false);
  }
}
