package editorcore;

import android.graphics.Bitmap;
import com.corvane.android.apps.brevanor.renderer.Look;
import com.corvane.android.apps.brevanor.renderer.PipelineParams;

/** The test-only native library of the editor core's JNI tests. */
final class EditorCoreNative {
  static {
    System.loadLibrary("editorcore_jni_test");
  }

  private EditorCoreNative() {}

  /** Collects the native log records from now on (or stops), dropping what was collected. */
  static native void captureLog(boolean on);

  /** The records collected since the last call, each as "priority/tag: text". */
  static native String takeLog();

  /** The object read into the native record and written back into a new Java object. */
  static native PipelineParams roundTrip(Object params);

  /** Reads the object into the native record that lastRead() describes. */
  static native void read(Object params);

  /** The 48 fields of the last record read, in record order (booleans as 0 or 1). */
  static native double[] lastRead();

  /** The 48 fields of a default native record. */
  static native double[] defaults();

  /** NewJavaPipelineParams then ReadPipelineParams of a default record gives it back unchanged. */
  static native boolean defaultRecordSurvivesJava();

  /** A Look built through the constructor signature native code uses. */
  static native Look newLook(Bitmap thumbnail, String name, int color, int firstId, int secondId);
}
