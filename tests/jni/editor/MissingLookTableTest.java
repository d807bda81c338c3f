package editor;

import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import java.io.File;
import org.junit.Test;

/**
 * One look table missing among tables of one size: the session refuses the look list for its
 * channels, and the renderer still gets the atlas (its own JVM: the loading runs once per process).
 */
public class MissingLookTableTest {
  @Test
  public void aMissingTableRefusesTheLooksButNotTheAtlas() throws Exception {
    File assets = EditorFixtures.assetDirectory();
    assertTrue(new File(assets, "luts/9.png").delete());
    EditorLog.capture(true);
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    assertTrue(renderer.initializeImage(EditorFixtures.context(assets),
                           EditorFixtures.picture(64, 48))
                   .jniInitializationSuccess);
    String log = EditorLog.take();
    assertTrue(log, EditorLog.loggedError(log, "GetAsset: AAssetManager_open failed."));
    assertFalse(log, log.contains("differs in size"));
    int refused = log.indexOf("Look LUT does not have 3 channels");
    assertTrue(log, EditorLog.loggedError(log, "Look LUT does not have 3 channels"));
    assertTrue(log, refused >= 0 && log.indexOf("Cannot set the look LUTs.", refused) > refused);
    assertNull(renderer.getLooks(16));

    // The renderer holds the atlas (without a surface it cannot upload it yet).
    EditorLog.makeGlContext(64, 48);
    renderer.loadLookupTable();
    log = EditorLog.take();
    assertFalse(log, log.contains("Cannot set lookup table texture when null"));
    renderer.dispose();
    EditorLog.capture(false);
  }
}
