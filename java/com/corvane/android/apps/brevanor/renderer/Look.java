package com.corvane.android.apps.brevanor.renderer;

import android.graphics.Bitmap;

/** One entry of the looks strip, built by native code: thumbnail, name, colour and two ids. */
public class Look {
  public final Bitmap thumbnail;
  public final String name;
  /** 0xRRGGBB. */
  public final int color;
  public final int firstId;
  public final int secondId;

  public Look(Bitmap thumbnail, String name, int color, int firstId, int secondId) {
    this.thumbnail = thumbnail;
    this.name = name;
    this.color = color;
    this.firstId = firstId;
    this.secondId = secondId;
  }
}
