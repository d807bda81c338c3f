package android.os;

/** Host stand-in for the platform's build information. */
public class Build {
  /** The platform's version; a test may set another SDK level. */
  public static class VERSION { public static int SDK_INT = 33; }
}
