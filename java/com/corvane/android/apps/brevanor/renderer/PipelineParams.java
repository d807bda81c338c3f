package com.corvane.android.apps.brevanor.renderer;

/**
 * How the picture of an editing session is rendered: adjustment strengths, vignette, rotation,
 * straightening and crop, the look, the preview's zoom and overlays, and twelve fine adjustments.
 * Native code reads and writes these fields by name; the defaults are the native record's.
 */
public class PipelineParams {
  public float lightStrength = 0f;
  public float colorStrength = 0f;
  public float popStrength = 0f;
  public float vignetteStrength = 0f;
  public float vignetteCenterX = 0.5f;
  public float vignetteCenterY = 0.5f;
  public boolean applyCrop = true;
  /** Radians, a multiple of pi / 2. */
  public float rotateAngle = 0f;
  /** Radians. */
  public float straightenAngle = 0f;
  /** Crop rectangle in normalised view coordinates. */
  public float cropLeft = 0f;
  public float cropTop = 0f;
  public float cropRight = 1f;
  public float cropBottom = 1f;
  /** Index into the look list; 0 is no look. */
  public int look = 0;
  public float lookIntensity = 0.5f;
  public float zoomScale = 1f;
  public float zoomCenterX = 0.5f;
  public float zoomCenterY = 0.5f;
  public float ruleOfThirdsOpacity = 0f;
  public int ruleOfThirdsCount = 3;
  public float bannerOpacity = 0f;
  public float cropAngle = 0f;
  public boolean easterEggShow = false;
  public float easterEggX = 0f;
  public float easterEggY = 0f;
  public float easterEggAngle = 0f;
  public int easterEggFrame = 0;
  /** Preview margins in screen pixels. */
  public float marginLeft = 0f;
  public float marginTop = 0f;
  public float marginRight = 0f;
  public float marginBottom = 0f;
  public float exposure = 0f;
  public float brightness = 0f;
  public float contrast = 0f;
  public float highlights = 0f;
  public float midtones = 0f;
  public float shadows = 0f;
  public float blackPoint = 0f;
  public float saturation = 0f;
  public float temperature = 0f;
  public float tint = 0f;
  public float saturationSkinTone = 0f;
  public float saturationDeepBlue = 0f;

  public PipelineParams() {}
}
