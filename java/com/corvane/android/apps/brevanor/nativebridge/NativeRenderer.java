package com.corvane.android.apps.brevanor.nativebridge;

import android.content.Context;
import android.graphics.Bitmap;
import android.graphics.Point;
import android.graphics.RectF;
import com.corvane.android.apps.brevanor.renderer.EditProcessorInitializationResult;
import com.corvane.android.apps.brevanor.renderer.Look;
import com.corvane.android.apps.brevanor.renderer.PipelineParams;

/**
 * The photo editor's bridge to the native editor library: one editing session per object, plus
 * the process-wide preview renderer and the crop geometry. The application loads the library
 * before it makes a NativeRenderer, calls {@link #allocate} once before any other method and
 * {@link #dispose} when done; the preview methods run on the thread that holds the GL context.
 */
public class NativeRenderer {
  // Read and written by the native side; keep the names.
  private long editProcessorHandle;
  private long editListHandle;
  private boolean isEditListValid;
  private boolean isNDEEnabled;

  public long getEditProcessorHandle() {
    return editProcessorHandle;
  }

  public long getEditListHandle() {
    return editListHandle;
  }

  public boolean isEditListValid() {
    return isEditListValid;
  }

  public boolean isNDEEnabled() {
    return isNDEEnabled;
  }

  // Sessions, pictures and results.
  public native void allocate();

  public native void dispose();

  public native EditProcessorInitializationResult initializeImage(Context source, Bitmap image);

  public native void markProcessorInitialized(boolean initialized);

  public native boolean setPipelineParams(PipelineParams params);

  public native PipelineParams getPipelineParams();

  public native Bitmap computeResultImage(PipelineParams params, boolean isFinal);

  // Edit lists, analysis and looks.
  public native Point initializeEditList(byte[] editList, boolean isNDEEnabled);

  public native byte[] getEditListBytes();

  public native boolean computeEditingData(boolean estimate);

  public native void cancelComputeEditingData();

  public native PipelineParams getAdjustmentsAutoParams(PipelineParams params);

  public native PipelineParams getCropAndRotateAutoParams(PipelineParams params);

  public native Look[] getLooks(int thumbnailSide);

  // The GL preview.
  public native int surfaceCreated(Context context);

  public native boolean surfaceChanged(int width, int height);

  public native boolean drawFrame();

  public native boolean loadLookupTable();

  public native boolean loadPopImageTexture();

  public native boolean setGPUInputImage(Bitmap image, Bitmap banner, float forcedAspectRatio);

  public native Bitmap getScreenShot();

  public native void setForcedAspectRatio(float forcedAspectRatio);

  // Crop and rotate.
  public native void resizeCropRectWithForcedAspectRatio(RectF out, float ratio,
      float straightenAngle, float previousLeft, float previousTop, float previousRight,
      float previousBottom, float requestedLeft, float requestedTop, float requestedRight,
      float requestedBottom);

  public native void changeToDesiredCropRect(RectF out, float rotateAngle, float straightenAngle,
      float flag, float ratio, float left, float top, float right, float bottom);

  public native RectF getImageScreenRect(PipelineParams params);

  public native RectF getUserFriendlyCropCoordinates(PipelineParams params);

  public native boolean isCropWidthConstrained(
      PipelineParams params, float left, float top, float right, float bottom);

  public native float[] computeSmoothFactorForResetRotateAnimation(
      PipelineParams start, PipelineParams end);

  public native PipelineParams computeRotationAnimationPipelineParams(PipelineParams first,
      PipelineParams second, float[] factors, PipelineParams base, float progress);

  public native PipelineParams computeEndPipelineParamsForResetRotateAnimation(
      PipelineParams start, boolean clockwise, PipelineParams end, float targetRotateAngle);

  public native PipelineParams zoomCenterForMove(PipelineParams params);

  public native PipelineParams magicMove(PipelineParams params, int edgeMask, boolean snap,
      float boundsScale, float forcedRatio, float left, float top, float right, float bottom);

  public native PipelineParams magicPinch(
      PipelineParams params, float boundsScale, float left, float top, float right, float bottom);

  public native PipelineParams magicStraighten(
      PipelineParams params, float angleChange, float forcedRatio);

  public native PipelineParams followCrop(PipelineParams params, float newStraightenAngle);

  public native PipelineParams fitAndRotateRect(
      PipelineParams previous, PipelineParams current, float width, float height);
}
