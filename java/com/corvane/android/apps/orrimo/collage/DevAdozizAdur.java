package com.corvane.android.apps.orrimo.collage;

import android.content.res.AssetManager;
import android.graphics.Bitmap;

/**
 * The collage feature's bridge to the native editor library: lays out two to nine pictures,
 * finds their faces and returns the collage as JPEG bytes.
 */
public class DevAdozizAdur {
  /** The largest side worth decoding an input picture at for a collage of |count| pictures. */
  public native int computeMaxSizeForInput(int count, int size);

  /**
   * The collage of |pictures| (ARGB_8888) as a JPEG stream of about |width| x |height| pixels,
   * faces found on |threads| threads with the model from |assets|; null on failure.
   */
  public native byte[] createCollage(
      Bitmap[] pictures, AssetManager assets, int threads, int width, int height);
}
