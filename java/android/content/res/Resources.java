package android.content.res;

import java.util.HashMap;
import java.util.Map;

/**
 * Host stand-in for the platform's resources: dimension and colour values by resource id, as the
 * application (or a test) puts them in.
 */
public class Resources {
  /** Thrown for an id that has no value of the asked kind. */
  public static class NotFoundException extends RuntimeException {
    public NotFoundException(String name) {
      super(name);
    }
  }

  private final Map<Integer, Integer> mDimensions = new HashMap<>();
  private final Map<Integer, Integer> mColors = new HashMap<>();

  public Resources putDimensionPixelSize(int id, int pixels) {
    mDimensions.put(id, pixels);
    return this;
  }

  public Resources putColor(int id, int argb) {
    mColors.put(id, argb);
    return this;
  }

  public int getDimensionPixelSize(int id) {
    Integer value = mDimensions.get(id);
    if (value == null)
      throw new NotFoundException("dimension resource 0x" + Integer.toHexString(id));
    return value;
  }

  public int getColor(int id) {
    Integer value = mColors.get(id);
    if (value == null)
      throw new NotFoundException("colour resource 0x" + Integer.toHexString(id));
    return value;
  }
}
