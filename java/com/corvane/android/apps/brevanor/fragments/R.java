package com.corvane.android.apps.brevanor.fragments;

/** The application's resource ids that the native editor reads. */
public final class R {
  public static final class dimen {
    public static final int vqx_crop_rectangle_border_width = 0x7f070001;
    public static final int vqx_crop_rectangle_border_width_old = 0x7f070002;
    public static final int vqx_crop_rectangle_corner_size = 0x7f070003;
    public static final int vqx_crop_rectangle_corner_size_old = 0x7f070004;
    public static final int vqx_crop_frame_corner_width = 0x7f070005;
    public static final int vqx_crop_rectangle_rule_of_thirds_width = 0x7f070006;
    public static final int vqx_easter_egg_size = 0x7f070007;
  }

  public static final class color {
    public static final int vqx_main_background = 0x7f060001;
    public static final int vqx_crop_fixed_aspect_ratio = 0x7f060002;
  }
}
