package editor;

import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import java.awt.image.BufferedImage;
import java.io.File;
import org.junit.Test;

/**
 * A look table whose size differs from the first one's is refused as a whole: no looks and no
 * atlas (its own JVM: the loading runs once per process).
 */
public class MismatchedLookTablesTest {
  @Test
  public void aLargerTableRefusesTheLooks() throws Exception {
    File assets = EditorFixtures.assetDirectory();
    EditorFixtures.writePng(
        new BufferedImage(68, 289, BufferedImage.TYPE_INT_RGB), new File(assets, "luts/7.png"));
    EditorLog.capture(true);
    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    assertTrue(renderer.initializeImage(EditorFixtures.context(assets),
                           EditorFixtures.picture(64, 48))
                   .jniInitializationSuccess);
    String log = EditorLog.take();
    assertTrue(log, EditorLog.loggedError(
        log, "LoadAssets: look table 7.png differs in size from the first."));
    assertTrue(log, EditorLog.loggedError(log, "Cannot set the look LUTs."));
    assertNull(renderer.getLooks(16));
    renderer.dispose();
    EditorLog.capture(false);
  }
}
