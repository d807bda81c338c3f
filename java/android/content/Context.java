package android.content;

import android.content.res.AssetManager;
import android.content.res.Resources;

/** Host stand-in for the platform's context: the application's resources and assets. */
public class Context {
  private final Resources mResources;
  private final AssetManager mAssets;

  public Context(Resources resources, AssetManager assets) {
    mResources = resources;
    mAssets = assets;
  }

  public Resources getResources() {
    return mResources;
  }

  public AssetManager getAssets() {
    return mAssets;
  }
}
