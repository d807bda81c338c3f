package editor;

/** The native log records of the editor, as the tests read them. */
final class EditorLog {
  static {
    System.loadLibrary("editor_jni_test");
    System.loadLibrary("editor_native");
  }

  private EditorLog() {}

  /** True when |log| holds an error record whose text is exactly |text|. */
  static boolean loggedError(String log, String text) {
    for (String line : log.split("\n")) {
      if (line.equals("6/native: " + text) || line.matches("6/native: \\S+:\\d+ \\Q" + text + "\\E"))
        return true;
    }
    return false;
  }

  static native void capture(boolean on);

  static native String take();

  static native void makeGlContext(int width, int height);

  /**
   * The library's NativeRenderer.initializeEditList entry called on |target|, which may be an
   * object of another class.
   */
  static native Object initializeEditListOn(Object target, byte[] editList, boolean isNDEEnabled);

  /** The library's NativeRenderer.allocate entry called on |target|. */
  static native void allocateOn(Object target);

  /** The library's NativeRenderer.dispose entry called on |target|. */
  static native void disposeOn(Object target);
}
