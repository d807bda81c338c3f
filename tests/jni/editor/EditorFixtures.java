package editor;

import android.content.Context;
import android.content.res.AssetManager;
import android.content.res.Resources;
import android.graphics.Bitmap;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import javax.imageio.ImageIO;

/** Small stand-ins for the application's assets and pictures. */
final class EditorFixtures {
  private EditorFixtures() {}

  /**
   * An asset directory with fifteen look tables (34 x 289 RGB, each a colour cube of 17 nodes a
   * side, inverted for every look but the first), an easter-egg sheet, the synthetic face model
   * under both face model names and a white-balance model.
   */
  static File assetDirectory() throws IOException {
    File dir = Files.createTempDirectory("editor-assets").toFile();
    dir.deleteOnExit();
    File luts = new File(dir, "luts");
    File faces = new File(dir, "face_detection");
    luts.mkdirs();
    faces.mkdirs();
    for (int i = 0; i < 15; ++i) {
      writePng(lookTable(i != 0), new File(luts, i + ".png"));
    }
    BufferedImage sheet = new BufferedImage(8, 4, BufferedImage.TYPE_INT_ARGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) sheet.setRGB(x, y, 0xff00ff00);
    writePng(sheet, new File(dir, "easter_egg.png"));
    byte[] model = faceModel();
    Files.write(new File(faces, "YKDspeed_702.emd").toPath(), model);
    Files.write(new File(faces, "YKDprec_505_frontalonly.emd").toPath(), model);
    Files.write(new File(dir, "colorchecker_model.dat").toPath(), new byte[16]);
    return dir;
  }

  /** The synthetic face model's record, from the source tree named by phone.source.dir. */
  static byte[] faceModel() throws IOException {
    String source = System.getProperty("phone.source.dir");
    if (source == null) throw new IOException("phone.source.dir is not set");
    return Files.readAllBytes(new File(source, "editor/face/synthetic_face.emd").toPath());
  }

  /**
   * Draws the pattern the synthetic face model finds, with its top-left corner at (x, y) and the
   * given side: 3 x 3 cells of light skin, dark eyes in the outer cells of the middle row, a dark
   * mouth in the centre of the bottom row. With the default face sizes the model finds sides of
   * 30 x 2^k pixels.
   */
  static void plantFace(Bitmap bitmap, int x, int y, int side) {
    for (int py = Math.max(y, 0); py < Math.min(y + side, bitmap.getHeight()); ++py) {
      int row = (py - y) * 3 / side;
      for (int px = Math.max(x, 0); px < Math.min(x + side, bitmap.getWidth()); ++px) {
        int column = (px - x) * 3 / side;
        boolean dark = (row == 1 && column != 1) || (row == 2 && column == 1);
        int v = dark ? 30 : 200;
        bitmap.setPixel(px, py, 0xff000000 | (v << 16) | (v << 8) | v);
      }
    }
  }

  static BufferedImage lookTable(boolean inverted) {
    BufferedImage table = new BufferedImage(34, 289, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < 289; ++y) {
      for (int x = 0; x < 34; ++x) {
        int[] node = {x % 17, y % 17, y / 17};
        int rgb = 0;
        for (int c = 0; c < 3; ++c) {
          int v = Math.min(255, node[c] * 16);
          rgb = (rgb << 8) | (inverted ? 255 - v : v);
        }
        table.setRGB(x, y, rgb);
      }
    }
    return table;
  }

  static void writePng(BufferedImage image, File file) throws IOException {
    if (!ImageIO.write(image, "png", file)) throw new IOException("no PNG writer");
  }

  static Context context(File assets) {
    return new Context(new Resources(), new AssetManager(assets.getPath()));
  }

  /** A picture with a smooth gradient and a bright disc, ARGB_8888. */
  static Bitmap picture(int width, int height) {
    Bitmap bitmap = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int r = 40 + 150 * x / width;
        int g = 60 + 120 * y / height;
        int b = 90;
        int dx = x - width / 2, dy = y - height / 2;
        if (dx * dx + dy * dy < width * height / 16) {
          r = 230;
          g = 210;
          b = 180;
        }
        bitmap.setPixel(x, y, 0xff000000 | (r << 16) | (g << 8) | b);
      }
    }
    return bitmap;
  }
}
