package android.content.res;

/**
 * Host stand-in for the platform's asset manager: the assets are the files under one directory,
 * which the libandroid stand-in serves to native code by their relative names.
 */
public final class AssetManager {
  // Read by the libandroid stand-in through JNI; keep the name.
  private final String mDirectory;

  public AssetManager(String directory) {
    if (directory == null)
      throw new NullPointerException("directory is null");
    mDirectory = directory;
  }

  public String getDirectory() {
    return mDirectory;
  }
}
