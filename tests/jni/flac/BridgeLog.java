package pravello.tondrel;

import java.util.Arrays;
import java.util.List;

/** Collects what native code logs, as "priority/tag: text" lines (test helper). */
final class BridgeLog {
  static {
    System.loadLibrary("flac_bridge_log");
  }

  private BridgeLog() {}

  /** Starts collecting, forgetting earlier lines. */
  static native void start();

  static native void stop();

  private static native String[] drain();

  /** The lines logged since the last call (or since start). */
  static List<String> lines() {
    return Arrays.asList(drain());
  }
}
