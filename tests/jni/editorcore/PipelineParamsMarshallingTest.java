package editorcore;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import android.graphics.Bitmap;
import com.corvane.android.apps.brevanor.renderer.Look;
import com.corvane.android.apps.brevanor.renderer.PipelineParams;
import java.lang.reflect.Field;
import java.util.Arrays;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** PipelineParams between Java and the native record: ReadPipelineParams, NewJavaPipelineParams. */
public class PipelineParamsMarshallingTest {
  /** The record's 48 fields in order; the five straighten-crop fields are native only. */
  private static final List<String> RECORD_ORDER = Arrays.asList(
      "lightStrength", "colorStrength", "popStrength", "vignetteStrength", "vignetteCenterX",
      "vignetteCenterY", "applyCrop", "rotateAngle", "straightenAngle", "cropLeft", "cropTop",
      "cropRight", "cropBottom", "look", "lookIntensity", "zoomScale", "zoomCenterX",
      "zoomCenterY", "ruleOfThirdsOpacity", "ruleOfThirdsCount", "bannerOpacity", "cropAngle",
      "easterEggShow", "easterEggX", "easterEggY", "easterEggAngle", "easterEggFrame",
      "hasStraightenCrop", "straightenCropLeft", "straightenCropTop", "straightenCropRight",
      "straightenCropBottom", "marginLeft", "marginTop", "marginRight", "marginBottom", "exposure",
      "brightness", "contrast", "highlights", "midtones", "shadows", "blackPoint", "saturation",
      "temperature", "tint", "saturationSkinTone", "saturationDeepBlue");
  private static final String PENDING =
      "6/native: pipeline_params.cc:";
  private static final String PENDING_TEXT =
      "Java exception occurred, but is not immediately handled.";

  /** Has rows 1 to 20 only: the read stops at bannerOpacity. */
  static class StopsAtBanner {
    public float lightStrength, colorStrength, popStrength, vignetteStrength;
    public float vignetteCenterX, vignetteCenterY;
    public boolean applyCrop;
    public float rotateAngle, straightenAngle, cropLeft, cropTop, cropRight, cropBottom;
    public int look;
    public float lookIntensity, zoomScale, zoomCenterX, zoomCenterY, ruleOfThirdsOpacity;
    public int ruleOfThirdsCount;
  }

  /** Every Java field except saturationSkinTone. */
  static class LacksSkinTone extends StopsAtBanner {
    public float bannerOpacity, cropAngle;
    public boolean easterEggShow;
    public float easterEggX, easterEggY, easterEggAngle;
    public int easterEggFrame;
    public float marginLeft, marginTop, marginRight, marginBottom;
    public float exposure, brightness, contrast, highlights, midtones, shadows, blackPoint;
    public float saturation, temperature, tint, saturationDeepBlue;
  }

  @Before
  public void startLog() {
    EditorCoreNative.captureLog(true);
  }

  @After
  public void stopLog() {
    EditorCoreNative.captureLog(false);
  }

  /** Gives every declared field of |object| (and its superclasses) a value of its own. */
  private static void fillDistinct(Object object) throws IllegalAccessException {
    for (Class<?> c = object.getClass(); c != Object.class; c = c.getSuperclass()) {
      for (Field field : c.getDeclaredFields()) {
        int index = RECORD_ORDER.indexOf(field.getName());
        if (index < 0) continue;
        if (field.getType() == float.class) {
          field.setFloat(object, -3.5f + 0.3125f * index);
        } else if (field.getType() == int.class) {
          field.setInt(object, 1000 * index - 7);
        } else {
          field.setBoolean(object, !field.getBoolean(object));
        }
      }
    }
  }

  private static double valueOf(Object object, String name) throws ReflectiveOperationException {
    Field field = object.getClass().getField(name);
    if (field.getType() == boolean.class) return field.getBoolean(object) ? 1 : 0;
    if (field.getType() == int.class) return field.getInt(object);
    return field.getFloat(object);
  }

  private static int countOf(String text, String part) {
    int count = 0;
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) ++count;
    return count;
  }

  @Test
  public void everyJavaFieldRoundTripsThroughTheNativeRecord() throws Exception {
    PipelineParams params = new PipelineParams();
    fillDistinct(params);
    PipelineParams back = EditorCoreNative.roundTrip(params);
    assertNotNull(back);
    Field[] fields = PipelineParams.class.getFields();
    assertEquals(43, fields.length);
    for (Field field : fields) {
      assertEquals(field.getName(), valueOf(params, field.getName()),
          valueOf(back, field.getName()), 0.0);
    }
    assertEquals("", EditorCoreNative.takeLog());
  }

  @Test
  public void readFillsTheRecordAndKeepsTheNativeOnlyFields() throws Exception {
    PipelineParams params = new PipelineParams();
    fillDistinct(params);
    EditorCoreNative.read(params);
    double[] record = EditorCoreNative.lastRead();
    double[] defaults = EditorCoreNative.defaults();
    for (int i = 0; i < RECORD_ORDER.size(); ++i) {
      String name = RECORD_ORDER.get(i);
      double expected = name.startsWith("straightenCrop") || name.equals("hasStraightenCrop")
          ? defaults[i]
          : valueOf(params, name);
      assertEquals(name, expected, record[i], 0.0);
    }
  }

  @Test
  public void defaultsAgreeOnBothSides() throws Exception {
    assertTrue(EditorCoreNative.defaultRecordSurvivesJava());
    EditorCoreNative.read(new PipelineParams());
    assertArrayEquals(EditorCoreNative.defaults(), EditorCoreNative.lastRead(), 0.0);
    double[] defaults = EditorCoreNative.defaults();
    assertEquals(0.5, defaults[RECORD_ORDER.indexOf("vignetteCenterX")], 0.0);
    assertEquals(1.0, defaults[RECORD_ORDER.indexOf("applyCrop")], 0.0);
    assertEquals(3.0, defaults[RECORD_ORDER.indexOf("ruleOfThirdsCount")], 0.0);
    assertEquals(1.0, defaults[RECORD_ORDER.indexOf("straightenCropBottom")], 0.0);
    assertEquals("", EditorCoreNative.takeLog());
  }

  /** Reads |object|, which must leave NoSuchFieldError pending, and returns the record. */
  private static double[] readExpectingMissingField(Object object, String missing) {
    try {
      EditorCoreNative.read(object);
      fail("no NoSuchFieldError for " + missing);
    } catch (NoSuchFieldError expected) {
      assertTrue(expected.getMessage(), expected.getMessage().contains(missing));
    }
    String log = EditorCoreNative.takeLog();
    assertEquals(log, 1, countOf(log, PENDING_TEXT));
    assertTrue(log, log.startsWith(PENDING));
    return EditorCoreNative.lastRead();
  }

  @Test
  public void aMissingFineAdjustmentStopsTheReadThere() throws Exception {
    LacksSkinTone object = new LacksSkinTone();
    fillDistinct(object);
    double[] record = readExpectingMissingField(object, "saturationSkinTone");
    for (String name : Arrays.asList("exposure", "brightness", "midtones", "tint", "marginBottom",
             "easterEggFrame", "lightStrength")) {
      assertEquals(name, valueOf(object, name), record[RECORD_ORDER.indexOf(name)], 0.0);
    }
    assertEquals(0.0, record[RECORD_ORDER.indexOf("saturationSkinTone")], 0.0);
    assertEquals("read stops at the first missing field", 0.0,
        record[RECORD_ORDER.indexOf("saturationDeepBlue")], 0.0);
  }

  @Test
  public void aMissingNamedFieldStopsTheReadThere() throws Exception {
    StopsAtBanner object = new StopsAtBanner();
    fillDistinct(object);
    double[] record = readExpectingMissingField(object, "bannerOpacity");
    double[] defaults = EditorCoreNative.defaults();
    int banner = RECORD_ORDER.indexOf("bannerOpacity");
    for (int i = 0; i < RECORD_ORDER.size(); ++i) {
      String name = RECORD_ORDER.get(i);
      double expected = i < banner ? valueOf(object, name) : defaults[i];
      assertEquals(name, expected, record[i], 0.0);
    }
  }

  @Test
  public void nativeCodeBuildsLooksThroughTheirConstructor() {
    Bitmap thumbnail = Bitmap.createBitmap(4, 4, Bitmap.Config.ARGB_8888);
    Look look = EditorCoreNative.newLook(thumbnail, "Vivid", 0x3366cc, 7, 12);
    assertNotNull(look);
    assertTrue(look.thumbnail == thumbnail);
    assertEquals("Vivid", look.name);
    assertEquals(0x3366cc, look.color);
    assertEquals(7, look.firstId);
    assertEquals(12, look.secondId);
  }
}
