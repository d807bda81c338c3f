package editor;

import android.content.Context;
import android.graphics.Bitmap;
import com.corvane.android.apps.brevanor.nativebridge.NativeRenderer;
import com.corvane.android.apps.brevanor.renderer.EditProcessorInitializationResult;
import com.corvane.android.apps.brevanor.renderer.PipelineParams;
import com.corvane.android.apps.orrimo.collage.DevAdozizAdur;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;

/**
 * The editor end to end on a generated sample picture with two planted faces of the synthetic
 * face model: a session is allocated and initialised, analysed (the faces found are printed), and
 * renders the automatic result; a collage is made of three pictures. Everything is written into
 * the directory given as the only argument; the model is read from the source tree named by
 * phone.source.dir.
 */
public final class EditorDemo {
  private EditorDemo() {}

  private static BufferedImage toImage(Bitmap bitmap) {
    BufferedImage image =
        new BufferedImage(bitmap.getWidth(), bitmap.getHeight(), BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < bitmap.getHeight(); ++y)
      for (int x = 0; x < bitmap.getWidth(); ++x) image.setRGB(x, y, bitmap.getPixel(x, y));
    return image;
  }

  private static void fail(String what) {
    System.err.println("editor demo: " + what);
    System.exit(1);
  }

  public static void main(String[] args) throws Exception {
    System.loadLibrary("editor_native");
    File out = new File(args[0]);
    out.mkdirs();
    Context context = EditorFixtures.context(EditorFixtures.assetDirectory());
    Bitmap sample = EditorFixtures.picture(320, 240);
    EditorFixtures.plantFace(sample, 20, 20, 30);
    EditorFixtures.plantFace(sample, 240, 160, 60);
    EditorFixtures.writePng(toImage(sample), new File(out, "sample.png"));

    NativeRenderer renderer = new NativeRenderer();
    renderer.allocate();
    renderer.initializeEditList(null, true);
    EditProcessorInitializationResult init = renderer.initializeImage(context, sample);
    if (init == null || !init.jniInitializationSuccess) fail("initializeImage failed");
    if (!renderer.computeEditingData(true)) fail("computeEditingData failed");
    PipelineParams auto = renderer.getAdjustmentsAutoParams(new PipelineParams());
    auto = renderer.getCropAndRotateAutoParams(auto);
    if (auto == null) fail("no automatic values");
    System.out.printf("editor demo: automatic light %.3f, colour %.3f, pop %.3f, vignette %.3f%n",
        auto.lightStrength, auto.colorStrength, auto.popStrength, auto.vignetteStrength);
    byte[] editList = renderer.getEditListBytes();
    for (EditorFixtures.Face f : EditorFixtures.facesOf(EditorFixtures.decodeRaw(editList))) {
      System.out.printf("editor demo: face at (%d, %d)-(%d, %d) of %d x %d, confidence %.4f%n",
          f.x0, f.y0, f.x1, f.y1, f.width, f.height, f.confidence);
    }
    Files.write(new File(out, "edit_list.pb").toPath(), editList);
    Bitmap result = renderer.computeResultImage(auto, true);
    if (result == null) fail("computeResultImage failed");
    EditorFixtures.writePng(toImage(result), new File(out, "auto_result.png"));
    renderer.dispose();

    Bitmap[] pictures = {sample, EditorFixtures.picture(200, 300), EditorFixtures.picture(300, 200)};
    byte[] collage = new DevAdozizAdur().createCollage(
        pictures, context.getAssets(), 2, 600, 400);
    if (collage == null) fail("createCollage failed");
    Files.write(new File(out, "collage.jpg").toPath(), collage);
    System.out.println("editor demo: wrote sample.png, auto_result.png (" + result.getWidth()
        + " x " + result.getHeight() + "), edit_list.pb (" + editList.length
        + " bytes) and collage.jpg (" + collage.length + " bytes) into " + out);
  }
}
