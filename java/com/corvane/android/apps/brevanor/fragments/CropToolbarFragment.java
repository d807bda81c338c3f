package com.corvane.android.apps.brevanor.fragments;

/** The crop tool's toolbar; the native editor reads its aspect-ratio flag. */
public class CropToolbarFragment {
  // Read by the native side; keep the name. Not final, so that a test can switch it.
  public static boolean IS_ASPECT_RATIO_SUPPORT_ENABLED = true;
}
