package com.corvane.android.apps.brevanor.renderer;

/** What NativeRenderer.initializeImage reports: the picture's and the pending edit list's fate. */
public class EditProcessorInitializationResult {
  // Written by the native side; keep the names.
  public boolean jniInitializationSuccess;
  public boolean setEditListSuccess;

  public EditProcessorInitializationResult() {}
}
