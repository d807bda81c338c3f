// Rectangle<T>: an axis-aligned rectangle in corner form, used by the collage
// engine for cells and crops in normalised units (float) and for pixel
// rectangles (int).
#ifndef EDITOR_COLLAGE_RECTANGLE_H_
#define EDITOR_COLLAGE_RECTANGLE_H_

#include <limits>

namespace orrimo_editing_collage {

template <class T>
struct Rectangle {
  // The empty accumulator: every corner on the far side of the other.
  Rectangle()
      : x0(std::numeric_limits<T>::max()),
        y0(std::numeric_limits<T>::max()),
        x1(-std::numeric_limits<T>::max()),
        y1(-std::numeric_limits<T>::max()) {}
  Rectangle(T left, T top, T right, T bottom) : x0(left), y0(top), x1(right), y1(bottom) {}

  // The rectangle of |width| x |height| whose top left corner is (x, y).
  static Rectangle FromOriginAndSize(T x, T y, T width, T height) {
    return Rectangle(x, y, x + width, y + height);
  }

  T Width() const { return x1 - x0; }
  T Height() const { return y1 - y0; }

  bool operator==(const Rectangle& other) const {
    return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
  }

  T x0;  // left
  T y0;  // top
  T x1;  // right
  T y1;  // bottom
};

}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_RECTANGLE_H_
