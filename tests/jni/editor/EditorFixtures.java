package editor;

import android.content.Context;
import android.content.res.AssetManager;
import android.content.res.Resources;
import android.graphics.Bitmap;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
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
    File dir = temporaryDirectory("editor-assets");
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

  /** A new directory under the temporary directory, removed with everything in it at exit. */
  static File temporaryDirectory(String prefix) throws IOException {
    Path dir = Files.createTempDirectory(prefix);
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      try (Stream<Path> paths = Files.walk(dir)) {
        paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
      } catch (IOException e) {
        // Already gone: nothing to remove.
      }
    }));
    return dir.toFile();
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

  /** The text protoc --decode_raw makes of |bytes|. */
  static String decodeRaw(byte[] bytes) throws Exception {
    Process p = new ProcessBuilder("protoc", "--decode_raw").start();
    p.getOutputStream().write(bytes);
    p.getOutputStream().close();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    String error = new String(p.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
    if (p.waitFor() != 0) throw new IOException("protoc --decode_raw failed: " + error);
    return out;
  }

  /** One face record of an edit list: detector box, picture size and confidence. */
  static final class Face {
    int x0, y0, x1, y1, width, height;
    float confidence;
  }

  /**
   * The face records of an edit list decoded by protoc --decode_raw (data 5, face data 1, faces
   * 4): the detector box (field 2: points 1 and 2 of x 1 and y 2), the picture size (fields 3 and
   * 4) and the confidence (field 11). Only records that also carry an upright, frontal pose
   * (fields 7-9 zero) and nothing else are taken: those of the synthetic face model.
   */
  static List<Face> facesOf(String decoded) {
    Pattern face = Pattern.compile("(?m)^ {4}4 \\{\n {6}2 \\{\n {8}1 \\{\n {10}1: (\\d+)\n"
        + " {10}2: (\\d+)\n {8}\\}\n {8}2 \\{\n {10}1: (\\d+)\n {10}2: (\\d+)\n {8}\\}\n"
        + " {6}\\}\n {6}3: (\\d+)\n {6}4: (\\d+)\n {6}7: 0x00000000\n {6}8: 0x00000000\n"
        + " {6}9: 0x00000000\n {6}11: 0x([0-9a-f]{8})\n {4}\\}\n");
    List<Face> result = new ArrayList<>();
    Matcher m = face.matcher(decoded);
    while (m.find()) {
      Face f = new Face();
      f.x0 = Integer.parseInt(m.group(1));
      f.y0 = Integer.parseInt(m.group(2));
      f.x1 = Integer.parseInt(m.group(3));
      f.y1 = Integer.parseInt(m.group(4));
      f.width = Integer.parseInt(m.group(5));
      f.height = Integer.parseInt(m.group(6));
      f.confidence = Float.intBitsToFloat(Integer.parseUnsignedInt(m.group(7), 16));
      result.add(f);
    }
    return result;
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
