package editor;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import android.content.res.AssetManager;
import android.graphics.Bitmap;
import com.corvane.android.apps.orrimo.collage.DevAdozizAdur;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/** DevAdozizAdur through the real library: a collage of generated pictures, and its failures. */
public class CollageBridgeTest {
  private static AssetManager assets;
  private final DevAdozizAdur bridge = new DevAdozizAdur();

  @BeforeClass
  public static void makeAssets() throws Exception {
    assets = new AssetManager(EditorFixtures.assetDirectory().getPath());
  }

  @Before
  public void setUp() {
    EditorLog.capture(true);
  }

  @After
  public void tearDown() {
    EditorLog.capture(false);
  }

  private static Bitmap[] pictures(int count) {
    Bitmap[] result = new Bitmap[count];
    for (int i = 0; i < count; ++i) result[i] = EditorFixtures.picture(60 + 10 * i, 40 + 5 * i);
    return result;
  }

  private static String exiftool(File file) throws Exception {
    Process p = new ProcessBuilder(
        "exiftool", "-s3", "-XMP-KCreations:Type", "-File:FileType", "-File:ImageWidth",
        file.getPath())
                    .redirectErrorStream(true)
                    .start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(out, 0, p.waitFor());
    return out;
  }

  @Test
  public void aCollageIsAJpegWithTheCollageMark() throws Exception {
    for (int threads : new int[] {2, 4}) {
      byte[] jpeg = bridge.createCollage(pictures(3), assets, threads, 400, 300);
      assertNotNull(EditorLog.take(), jpeg);
      assertArrayEquals(new byte[] {(byte) 0xff, (byte) 0xd8}, new byte[] {jpeg[0], jpeg[1]});
      File file = File.createTempFile("collage", ".jpg");
      file.deleteOnExit();
      Files.write(file.toPath(), jpeg);
      String tags = exiftool(file);
      assertTrue(tags, tags.startsWith("KOrrimoCollage\nJPEG\n"));
    }
  }

  @Test
  public void maxSizePassesSizeAndCount() {
    int small = bridge.computeMaxSizeForInput(2, 100);
    assertEquals(800, small);
    assertTrue(bridge.computeMaxSizeForInput(2, 4000) > 800);
  }

  @Test
  public void failures() throws Exception {
    Bitmap[] unsupported = {EditorFixtures.picture(40, 30),
        Bitmap.createBitmap(40, 30, Bitmap.Config.RGB_565)};
    Object[][] rows = {
        {"AAssetManager_open failed.",
            new AssetManager(EditorFixtures.temporaryDirectory("no-assets").toString()), pictures(2), 2},
        {"Failed to load Bitmap", assets, null, 2},
        {"Failed to load Bitmap", assets, unsupported, 2},
        {"createCollage: the thread count must not be negative.", assets, pictures(2), -1},
    };
    for (Object[] row : rows) {
      EditorLog.take();
      assertNull((String) row[0],
          bridge.createCollage((Bitmap[]) row[2], (AssetManager) row[1], (Integer) row[3], 200,
              200));
      String log = EditorLog.take();
      assertTrue(row[0] + " in " + log, EditorLog.loggedError(log, (String) row[0]));
    }
  }
}
