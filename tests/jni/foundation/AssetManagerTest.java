package foundation;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import android.content.res.AssetManager;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The asset manager stand-in serves the files under its directory to native code. */
public class AssetManagerTest {
  @Rule public TemporaryFolder folder = new TemporaryFolder();

  private AssetManager assetsWith(String name, byte[] bytes) throws Exception {
    File root = folder.newFolder("assets");
    File file = new File(root, name);
    file.getParentFile().mkdirs();
    Files.write(file.toPath(), bytes);
    return new AssetManager(root.getPath());
  }

  @Test
  public void readsAWholeAssetByItsRelativeName() throws Exception {
    byte[] model = "model bytes \u0000\u0001".getBytes(StandardCharsets.UTF_8);
    AssetManager assets = assetsWith("face_detection/model.emd", model);
    assertArrayEquals(model, FoundationNative.readAsset(assets, "face_detection/model.emd"));
    assertArrayEquals(model, FoundationNative.readAsset(assets, "face_detection/./model.emd"));
  }

  @Test
  public void emptyAssetHasLengthZero() throws Exception {
    AssetManager assets = assetsWith("empty", new byte[0]);
    assertArrayEquals(new byte[0], FoundationNative.readAsset(assets, "empty"));
  }

  @Test
  public void namesThatAreNoAssetAreRefused() throws Exception {
    File secret = folder.newFile("secret");
    Files.write(secret.toPath(), new byte[] {42});
    AssetManager assets = assetsWith("dir/a", new byte[] {1});
    String[] refused = {
        "missing", "dir", "", "../secret", "dir/../../secret", secret.getPath(), "dir/.."};
    for (String name : refused) {
      assertNull(name, FoundationNative.readAsset(assets, name));
    }
  }

  @Test
  public void oneNativeManagerPerDirectory() throws Exception {
    AssetManager assets = assetsWith("a", new byte[] {1});
    AssetManager again = new AssetManager(assets.getDirectory());
    AssetManager other = new AssetManager(folder.newFolder("other").getPath());
    assertTrue(FoundationNative.sameManager(assets, again));
    assertFalse(FoundationNative.sameManager(assets, other));
  }
}
