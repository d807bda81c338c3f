/*
 * Implements float and integer rectangles, polygons, a parametric line and a triangle of 3D
 * points, with conversions, geometry and stream records. Object assignments select a source type
 * by class id and then use the typed assignments. Each reader consumes exactly the order its
 * writer produces in binary and runs inside ebs_readKeepingOnFailure, since members are filled one
 * after another and a late error would otherwise leave a half-read shape. Plain set stores
 * rectangle corners as given, whereas intersection and expand keep the minimum from exceeding the
 * maximum. The alt methods compute the affine transform that carries the shape itself towards the
 * one passed in.
 */
#include "vision/ets/ets_shapes.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"

namespace {

// Null when either the class id or the C++ type does not fit, which lets a caller try several
// source types in turn. The index has to be the one that T returns from its classId.
template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

// The largest finite float, used as the starting bound when searching for minima and maxima.
constexpr float floatMax = 3.4028235e38f;

// A rectangle's record after its class header: the two corners, labelled in
// ascii streams.
template <typename Vec>
void writeCorners(esm_OutStream& outA, const Vec& minA, const Vec& maxA) {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("vecMin = ");
  minA.write(outA);
  if (ascii) outA.write(" vecMax = ");
  maxA.write(outA);
  // The closing blank separates the record from text that follows it, and is part of the expected
  // ascii form.
  if (ascii) outA.write(" ");
}

// Requires the labels in the order writeCorners emits them; binary streams hold the two corners
// bare. The minimum is already overwritten if reading the maximum fails, so a caller that must
// keep its old corners needs a guard around this.
template <typename Vec>
void readCorners(esm_InStream& inA, Vec& minA, Vec& maxA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("vecMin =");
  minA.read(inA);
  if (ascii) inA.read("vecMax =");
  maxA.read(inA);
}

}  // namespace

// ---------------------------------------------------------------- ets_FloatRect

ets_FloatRect::ets_FloatRect(const ets_Float2DVec& centerA, float widthA, float heightA) {
  set(centerA, widthA, heightA);
}

// Scales about the centre, not the origin: (0, 0)-(4, 2) with factor 0.5 has centre (2, 1) and
// becomes (1, 0.5)-(3, 1.5).
ets_FloatRect::ets_FloatRect(const ets_FloatRect& rectA, float factorA) {
  set(rectA.center(), (rectA.vecMax.x - rectA.vecMin.x) * factorA,
      (rectA.vecMax.y - rectA.vecMin.y) * factorA);
}

ets_FloatRect::ets_FloatRect(const ets_IntRect& rectA)
    : vecMin(rectA.vecMin), vecMax(rectA.vecMax) {}

ets_FloatRect::ets_FloatRect(const ebs_Object& objectA) { *this = objectA; }

ets_FloatRect& ets_FloatRect::set(float x1A, float y1A, float x2A, float y2A) {
  vecMin = ets_Float2DVec(x1A, y1A);
  vecMax = ets_Float2DVec(x2A, y2A);
  return *this;
}

ets_FloatRect& ets_FloatRect::set(const ets_Float2DVec& centerA, float widthA, float heightA) {
  // Everything is copied to doubles before a corner is stored, so centerA may refer to a corner of
  // this very rectangle. The wider type also defers rounding to float until the end: centre 3 and
  // width 5 give 0.5 and 5.5.
  const double w = widthA, h = heightA, cx = centerA.x, cy = centerA.y;
  vecMin = ets_Float2DVec(static_cast<float>(ert_fma(w, -0.5, cx)),
                          static_cast<float>(ert_fma(h, -0.5, cy)));
  vecMax = ets_Float2DVec(static_cast<float>(ert_fma(w, 0.5, cx)),
                          static_cast<float>(ert_fma(h, 0.5, cy)));
  return *this;
}

ets_FloatRect& ets_FloatRect::operator=(const ets_FloatRect& rectA) {
  vecMin = rectA.vecMin;
  vecMax = rectA.vecMax;
  return *this;
}

ets_FloatRect& ets_FloatRect::operator=(const ets_IntRect& rectA) {
  vecMin = rectA.vecMin;
  vecMax = rectA.vecMax;
  return *this;
}

// Accepts three kinds, each tried by its class id; for a rectangle object the contained rectangle
// is taken. There is no return at the end because the last call throws.
ebs_Object& ets_FloatRect::operator=(const ebs_Object& objectA) {
  if (const auto* rect = kindOf<ets_FloatRect>(objectA, 19)) return *this = *rect;
  if (const auto* rect = kindOf<ets_IntRect>(objectA, 26)) return *this = *rect;
  if (const auto* rect = kindOf<ets_FloatRectObj>(objectA, 30)) return *this = rect->rectE;
  ebs_throwCannotConvert("ets_FloatRect", objectA, true);
}

bool ets_FloatRect::operator==(const ets_FloatRect& rectA) const {
  return vecMin == rectA.vecMin && vecMax == rectA.vecMax;
}

const ebs_ClassId& ets_FloatRect::classId() const { return ets_cid(19); }

esm_OutStream& ets_FloatRect::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return writeCorners(outA);
}

esm_InStream& ets_FloatRect::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_FloatRect>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return readCorners(inA);
  });
}

// The corners without the class header, which write puts in front. The leading :: reaches the
// template above, which this member's name would otherwise hide.
esm_OutStream& ets_FloatRect::writeCorners(esm_OutStream& outA) const {
  ::writeCorners(outA, vecMin, vecMax);
  return outA;
}

esm_InStream& ets_FloatRect::readCorners(esm_InStream& inA) {
  ::readCorners(inA, vecMin, vecMax);
  return inA;
}

ets_Float2DVec ets_FloatRect::center() const {
  return {(vecMin.x + vecMax.x) * 0.5f, (vecMin.y + vecMax.y) * 0.5f};
}

double ets_FloatRect::diagonal() const { return (vecMax - vecMin).norm(); }

// A negative dA shrinks the rectangle. The maximum moves first because the minimum is then limited
// to it: x from 0 to 2 with dA = -3 gives maximum -1 and minimum min(3, -1) = -1, an empty range
// instead of an inverted one.
ets_FloatRect& ets_FloatRect::expand(float dA) {
  vecMax.x += dA;
  vecMin.x = std::min(vecMin.x - dA, vecMax.x);
  vecMax.y += dA;
  vecMin.y = std::min(vecMin.y - dA, vecMax.y);
  return *this;
}

// Disjoint inputs give zero extent, not a negative one: for x ranges 0 to 1 and 3 to 4, x1 is 3
// and x2 is raised from 1 to 3. The four bounds are computed before set stores them, so either
// argument may be this rectangle.
ets_FloatRect& ets_FloatRect::intersection(const ets_FloatRect& aA, const ets_FloatRect& bA) {
  const float x1 = std::max(aA.vecMin.x, bA.vecMin.x);
  const float y1 = std::max(aA.vecMin.y, bA.vecMin.y);
  const float x2 = std::max(std::min(aA.vecMax.x, bA.vecMax.x), x1);
  const float y2 = std::max(std::min(aA.vecMax.y, bA.vecMax.y), y1);
  return set(x1, y1, x2, y2);
}

// Converts from coordinates within a section to an image of widthA by heightA that the section
// fills. With a section from x = 10 to 20 and width 100, x = 15 becomes 5 * 100 / 10 = 50. The
// section must have a nonzero extent in both directions, as both are divisors.
ets_FloatRect& ets_FloatRect::rescale(const ets_FloatRect& srcA, const ets_IntRect& sectionA,
                                      int32 widthA, int32 heightA) {
  const double extentX = ert_wrapSub(sectionA.vecMax.x, sectionA.vecMin.x);
  const double extentY = ert_wrapSub(sectionA.vecMax.y, sectionA.vecMin.y);
  auto scaled = [&](const ets_Float2DVec& pA) {
    const float dx = pA.x - static_cast<float>(sectionA.vecMin.x);
    const float dy = pA.y - static_cast<float>(sectionA.vecMin.y);
    return ets_Float2DVec(static_cast<float>(dx * static_cast<double>(widthA) / extentX),
                          static_cast<float>(dy * static_cast<double>(heightA) / extentY));
  };
  // Both corners are computed before either is stored, so srcA may be this rectangle.
  const ets_Float2DVec low = scaled(srcA.vecMin), high = scaled(srcA.vecMax);
  vecMin = low;
  vecMax = high;
  return *this;
}

// Maps just the two stored corners. After a rotation the result is not the bounding box of the
// mapped area, and a map that mirrors x leaves vecMin.x above vecMax.x.
ets_FloatRect& ets_FloatRect::transform(const ets_VectorMap2D& mapA) {
  vecMin = mapA.map(vecMin);
  vecMax = mapA.map(vecMax);
  return *this;
}

// The transform takes points of this rectangle to rectA. It starts as the identity, so each case
// fills in only what differs from it.
ets_Float2DAlt ets_FloatRect::alt(const ets_FloatRect& rectA, ets_AltType altTypeA) const {
  ets_Float2DAlt result;
  result.setIdentity();
  switch (altTypeA) {
    case ets_IDENTITY:
      break;
    case ets_TRANS:
      result.vec = rectA.center() - center();
      break;
    // Two upright rectangles tell nothing about rotation, so these types share one answer: a
    // uniform scale from the ratio of the diagonals. Differing aspect ratios are therefore not
    // matched, only centre and diagonal.
    case ets_TRANS_SCALE:
    case ets_RIGID:
    case ets_LINEAR:
    case ets_RIGID_MIRROR: {
      double own = diagonal();
      // Keeps the division defined when this rectangle is a single point.
      if (own < 1e-20) own = 1e-20;
      const float s = static_cast<float>(rectA.diagonal() / own);
      const ets_Float2DVec c = center(), target = rectA.center();
      result.mat = ets_Float2DMat(s, 0, 0, s);
      // Chosen so that the centre lands on the target centre after scaling: with s = 2, centre 1
      // and target 5 the offset is 3, and 2 * 1 + 3 = 5.
      result.vec = ets_Float2DVec(target.x - s * c.x, target.y - s * c.y);
      break;
    }
    default:
      throw ert_Error(
          "%s: altType '%s' is not handled",
          "ets_Float2DAlt ets_FloatRect::alt( const ets_FloatRect& rectA, ets_AltType altTypeA ) "
          "const",
          ets_string(altTypeA).cStr());
  }
  return result;
}

// ---------------------------------------------------------------- ets_IntRect

ets_IntRect::ets_IntRect(const ets_FloatRect& rectA) : vecMin(rectA.vecMin), vecMax(rectA.vecMax) {}

ets_IntRect& ets_IntRect::set(int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
  vecMin = ets_Int2DVec(x1A, y1A);
  vecMax = ets_Int2DVec(x2A, y2A);
  return *this;
}

ets_IntRect& ets_IntRect::operator=(const ets_IntRect& rectA) {
  vecMin = rectA.vecMin;
  vecMax = rectA.vecMax;
  return *this;
}

ets_IntRect& ets_IntRect::operator=(const ets_FloatRect& rectA) {
  vecMin = rectA.vecMin;
  vecMax = rectA.vecMax;
  return *this;
}

ebs_Object& ets_IntRect::operator=(const ebs_Object& objectA) {
  if (const auto* rect = kindOf<ets_IntRect>(objectA, 26)) return *this = *rect;
  if (const auto* rect = kindOf<ets_FloatRect>(objectA, 19)) return *this = *rect;
  ebs_throwCannotConvert("ets_IntRect", objectA, true);
}

const ebs_ClassId& ets_IntRect::classId() const { return ets_cid(26); }

esm_OutStream& ets_IntRect::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeCorners(outA, vecMin, vecMax);
  return outA;
}

esm_InStream& ets_IntRect::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_IntRect>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readCorners(inA, vecMin, vecMax);
    return inA;
  });
}

ets_IntRect& ets_IntRect::intersection(const ets_IntRect& aA, const ets_IntRect& bA) {
  const int32 x1 = std::max(aA.vecMin.x, bA.vecMin.x);
  const int32 y1 = std::max(aA.vecMin.y, bA.vecMin.y);
  const int32 x2 = std::max(std::min(aA.vecMax.x, bA.vecMax.x), x1);
  const int32 y2 = std::max(std::min(aA.vecMax.y, bA.vecMax.y), y1);
  return set(x1, y1, x2, y2);
}

ets_IntRect& ets_IntRect::import(const ets_FloatRect& rectA, ebs_FloatConvType convTypeA) {
  // Both corners are converted into locals first, so the rectangle changes only once the two
  // conversions are done. The conversion type is the caller's choice, unlike in the plain
  // assignment from a float rectangle.
  ets_Int2DVec low, high;
  low.import(rectA.vecMin, convTypeA);
  high.import(rectA.vecMax, convTypeA);
  vecMin = low;
  vecMax = high;
  return *this;
}

// ---------------------------------------------------------------- ets_FloatRectObj

ets_FloatRectObj& ets_FloatRectObj::operator=(const ets_FloatRectObj& objA) {
  rectE = objA.rectE;
  return *this;
}

ebs_Object& ets_FloatRectObj::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_FloatRectObj>(objectA, ets_cid(30), true);
}

const ebs_ClassId& ets_FloatRectObj::classId() const { return ets_cid(30); }

// The contained rectangle writes its complete record, so two class headers follow each other, and
// read has to consume both.
esm_OutStream& ets_FloatRectObj::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return rectE.write(outA);
}

esm_InStream& ets_FloatRectObj::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_FloatRectObj>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return rectE.read(inA);
  });
}

// ---------------------------------------------------------------- ets_FloatPolygon

ets_FloatPolygon& ets_FloatPolygon::operator=(const ets_FloatPolygon& polygonA) {
  ets_Float2DVecArr::operator=(polygonA);
  return *this;
}

ets_FloatPolygon& ets_FloatPolygon::operator=(const ert_TmplArr<ets_Float2DVec>& arrA) {
  ets_Float2DVecArr::operator=(arrA);
  return *this;
}

const ebs_ClassId& ets_FloatPolygon::classId() const { return ets_cid(18); }

// The box starts inverted, so the first point replaces all four bounds. A polygon without points
// returns that inverted box, with the minimum at floatMax and the maximum at -floatMax; callers
// have to expect it.
ets_FloatRect ets_FloatPolygon::boundingBox() const {
  ets_FloatRect box(floatMax, floatMax, -floatMax, -floatMax);
  for (int32 i = 0; i < sizeE; ++i) {
    box.vecMin.x = std::min(box.vecMin.x, arrPtrE[i].x);
    box.vecMin.y = std::min(box.vecMin.y, arrPtrE[i].y);
    box.vecMax.x = std::max(box.vecMax.x, arrPtrE[i].x);
    box.vecMax.y = std::max(box.vecMax.y, arrPtrE[i].y);
  }
  return box;
}

// Half the sum of the cross products of neighbouring points, with a sign that depends on
// direction: (0, 0), (1, 0), (1, 1) gives 0.5 and the reverse order -0.5. Fewer than three points
// enclose nothing and give 0.
float ets_FloatPolygon::area() const {
  if (sizeE < 3) return 0;
  float sum = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& p = arrPtrE[i];
    // The last point is joined to the first, so the closing edge is included without storing a
    // point twice.
    const ets_Float2DVec& q = arrPtrE[i + 1 < sizeE ? i + 1 : 0];
    sum += ert_fma(p.x, q.y, -(p.y * q.x));
  }
  return 0.5f * sum;
}

// Counts the edges that the horizontal line through the point meets at or beyond xA; an odd count
// means inside. For the square from (0, 0) to (2, 2) and the point (1, 1), the edge at x = 2
// counts and the one at x = 0 does not, giving 1.
bool ets_FloatPolygon::isInside(float xA, float yA) const {
  if (sizeE < 3) return false;
  int32 crossings = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& p = arrPtrE[i];
    const ets_Float2DVec& q = arrPtrE[i + 1 < sizeE ? i + 1 : 0];
    const float dy = p.y - q.y;
    // A horizontal edge has no single crossing and would divide by nearly zero.
    if (std::fabs(dy) < 1e-20) continue;
    const float t = (p.y - yA) / dy;
    if (t < 0 || t >= 1) continue;
    const float xc = p.x + (q.x - p.x) * t;
    if (xc >= xA) ++crossings;
  }
  return (crossings & 1) != 0;
}

ets_FloatPolygon& ets_FloatPolygon::rescale(const ets_Float2DVecArr& srcA,
                                            const ets_FloatRect& sectionA, int32 widthA,
                                            int32 heightA) {
  const float fx = static_cast<float>(widthA) / (sectionA.vecMax.x - sectionA.vecMin.x);
  const float fy = static_cast<float>(heightA) / (sectionA.vecMax.y - sectionA.vecMin.y);
  // When srcA is this polygon the size already fits. Each point is copied to p before its slot is
  // overwritten, which makes working in place possible.
  if (&srcA != this) size(srcA.size());
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ets_Float2DVec p = srcA[i];
    arrPtrE[i] = ets_Float2DVec((p.x - sectionA.vecMin.x) * fx, (p.y - sectionA.vecMin.y) * fy);
  }
  return *this;
}

// Moves the vertices alone; the edges between them stay straight even if the map would bend them.
ets_FloatPolygon& ets_FloatPolygon::transform(const ets_VectorMap2D& mapA) {
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] = mapA.map(arrPtrE[i]);
  return *this;
}

// ---------------------------------------------------------------- ets_IntPolygon

ets_IntPolygon::ets_IntPolygon(const ert_TmplArr<ets_Float2DVec>& arrA) { *this = arrA; }

// Goes round from the minimum corner along x first, the direction in which ets_FloatPolygon::area
// counts positive.
ets_IntPolygon::ets_IntPolygon(const ets_IntRect& rectA) {
  size(4);
  arrPtrE[0] = ets_Int2DVec(rectA.vecMin.x, rectA.vecMin.y);
  arrPtrE[1] = ets_Int2DVec(rectA.vecMax.x, rectA.vecMin.y);
  arrPtrE[2] = ets_Int2DVec(rectA.vecMax.x, rectA.vecMax.y);
  arrPtrE[3] = ets_Int2DVec(rectA.vecMin.x, rectA.vecMax.y);
}

// Converts to integer corners first, so that polygon points on one side share the same converted
// coordinate.
ets_IntPolygon::ets_IntPolygon(const ets_FloatRect& rectA) : ets_IntPolygon(ets_IntRect(rectA)) {}

ets_IntPolygon& ets_IntPolygon::operator=(const ets_IntPolygon& polygonA) {
  ets_Int2DVecArr::operator=(polygonA);
  return *this;
}

ets_IntPolygon& ets_IntPolygon::operator=(const ert_TmplArr<ets_Float2DVec>& arrA) {
  convertPoints(arrA, [](const ets_Float2DVec& vA) { return ets_Int2DVec(vA); });
  return *this;
}

const ebs_ClassId& ets_IntPolygon::classId() const { return ets_cid(25); }

// ---------------------------------------------------------------- ets_Line

const ebs_ClassId& ets_Line::classId() const { return ets_cid(28); }

// Writes no class header, unlike the rectangles and the triangle: a binary record is just the
// start and the direction. The reader accordingly has no class id to check.
esm_OutStream& ets_Line::write(esm_OutStream& outA) const {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("start = ");
  start.write(outA);
  if (ascii) outA.write("\ndirection = ");
  direction.write(outA);
  if (ascii) outA.write("\n");
  return outA;
}

esm_InStream& ets_Line::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Line>(*this, [&]() -> esm_InStream& {
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("start =");
    start.read(inA);
    if (ascii) inA.read("direction =");
    direction.read(inA);
    return inA;
  });
}

void ets_Line::set(const ets_Double2DVec& startA, const ets_Double2DVec& directionA) {
  start = startA;
  direction = directionA;
}

// Returns the parameter t for which start + t * direction lies on lineA, in multiples of this
// direction's length. From (0, 0) along (2, 0) against a line through (4, -1) along (0, 1), n is
// (-1, 0), den -2 and num -4, so t = 2 and the point is (4, 0).
double ets_Line::intersection(const ets_Line& lineA) const {
  const ets_Double2DVec n(-lineA.direction.y, lineA.direction.x);
  const double den = direction * n;
  const double num = (lineA.start - start) * n;
  // Parallel lines, or a zero direction, have no single crossing; the result is then a value as
  // large as a float can hold, which callers must test for before using it as a parameter.
  if (std::fabs(den) < 2.938736052218037e-39) return 3.4028234663852886e38;
  return num / den;
}

// ---------------------------------------------------------------- ets_Triangle3D

ebs_Object& ets_Triangle3D::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Triangle3D>(objectA, ets_cid(51), true);
}

bool ets_Triangle3D::operator==(const ebs_Object& objectA) const {
  // A null result means another kind of object, which compares unequal without an error.
  const auto* triangle = kindOf<ets_Triangle3D>(objectA, 51);
  return triangle != nullptr && p1 == triangle->p1 && p2 == triangle->p2 && p3 == triangle->p3;
}

const ebs_ClassId& ets_Triangle3D::classId() const { return ets_cid(51); }

esm_OutStream& ets_Triangle3D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), 100, true);
  // Binary records hold the three points in fixed order without labels; the braces, labels and
  // indentation exist in ascii streams alone.
  if (outA.ioTypeE != esm_IO_ASCII) {
    p1.write(outA);
    p2.write(outA);
    p3.write(outA);
    return outA;
  }
  outA.write("{\n");
  outA.incIndent();
  const ets_Float3DVec* points[] = {&p1, &p2, &p3};
  const char* labels[] = {"p1 = ", "p2 = ", "p3 = "};
  for (int32 i = 0; i < 3; ++i) {
    outA.write(labels[i]);
    points[i]->write(outA);
    outA.write("\n");
  }
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& ets_Triangle3D::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Triangle3D>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), 100, true);
    if (inA.ioTypeE != esm_IO_ASCII) {
      p1.read(inA);
      p2.read(inA);
      p3.read(inA);
      return inA;
    }
    inA.read("{");
    ets_Float3DVec* points[] = {&p1, &p2, &p3};
    const char* keys[] = {"p1", "p2", "p3"};
    // The labelled points may come in any order, and an absent one is no error. One pass takes all
    // three if they are in order; p2 before p1 merely needs a further pass.
    while (!inA.test("}")) {
      bool found = false;
      for (int32 i = 0; i < 3; ++i) {
        if (!inA.test(keys[i])) continue;
        inA.read("=");
        points[i]->read(inA);
        found = true;
      }
      // Text that is neither a label nor the closing brace is reported here; without this the loop
      // would test the same text for ever.
      if (!found) inA.parseError("'}' expected");
    }
    return inA;
  });
}

ets_Triangle3D& ets_Triangle3D::operator=(const ets_Triangle3D& triangleA) {
  if (&triangleA == this) return *this;
  p1 = triangleA.p1;
  p2 = triangleA.p2;
  p3 = triangleA.p3;
  return *this;
}

namespace {

// Index positions outside the point array would read beyond it.
void checkIndices(const ets_Int3DVec& indexA, int32 sizeA) {
  for (int32 index : {indexA.x, indexA.y, indexA.z}) {
    if (index < 0 || index >= sizeA) {
      throw ert_RangeError("%s:\nindex %i is not within [0, %i)",
                           "ets_Triangle3D& ets_Triangle3D::set( const ets_Int3DVec& indexA, ... )",
                           index, sizeA);
    }
  }
}

}  // namespace

ets_Triangle3D& ets_Triangle3D::set(const ets_Int3DVec& indexA,
                                    const ets_Float3DVecArr& pointArrA) {
  // All three indices are checked before the first point is assigned, so a bad index leaves the
  // triangle unchanged.
  checkIndices(indexA, pointArrA.size());
  p1 = pointArrA[indexA.x];
  p2 = pointArrA[indexA.y];
  p3 = pointArrA[indexA.z];
  return *this;
}

ets_Triangle3D& ets_Triangle3D::set(const ets_Int3DVec& indexA,
                                    const ets_Float2DVecArr& pointArrA) {
  checkIndices(indexA, pointArrA.size());
  p1 = pointArrA[indexA.x];
  p2 = pointArrA[indexA.y];
  p3 = pointArrA[indexA.z];
  return *this;
}

// The box of the triangle's projection onto x and y; z plays no part.
ets_FloatRect ets_Triangle3D::boundingBox() const {
  return ets_FloatRect(std::min({p1.x, p2.x, p3.x}), std::min({p1.y, p2.y, p3.y}),
                       std::max({p1.x, p2.x, p3.x}), std::max({p1.y, p2.y, p3.y}));
}

// Inside means that the point lies on the same side of all three edges, so either vertex order
// works. For (0, 0), (4, 0), (0, 4) the point (1, 1) gives true three times; (5, 5) gives false
// for the edge p2 to p3 and is outside. Just x and y are used.
bool ets_Triangle3D::isInside(const ets_Float2DVec& vecA) const {
  auto side = [&](const ets_Float3DVec& uA, const ets_Float3DVec& vA) {
    return (vA.x - uA.x) * (vecA.y - uA.y) > (vA.y - uA.y) * (vecA.x - uA.x);
  };
  const bool bc = side(p2, p3), ca = side(p3, p1), ab = side(p1, p2);
  return bc == ca && ca == ab;
}

// Solves for the affine transform that takes the x and y of the three points to those of
// triangleA. The columns of s and d are the edges from p1, so the matrix is d times the inverse of
// s. This triangle must have a nonzero area in x and y, or s has no inverse.
ets_Float2DAlt ets_Triangle3D::alt(const ets_Triangle3D& triangleA) const {
  ets_Float2DMat s(p2.x - p1.x, p3.x - p1.x, p2.y - p1.y, p3.y - p1.y);
  const ets_Float2DMat d(triangleA.p2.x - triangleA.p1.x, triangleA.p3.x - triangleA.p1.x,
                         triangleA.p2.y - triangleA.p1.y, triangleA.p3.y - triangleA.p1.y);
  s.invert();
  ets_Float2DAlt result;
  result.mat = d * s;
  // Fixes the offset so that p1 lands on the other p1. From (0, 0), (1, 0), (0, 1) to (2, 3), (4,
  // 3), (2, 5) the matrix is twice the identity and the offset (2, 3).
  result.vec =
      ets_Float2DVec(triangleA.p1.x, triangleA.p1.y) - result.mat.map(ets_Float2DVec(p1.x, p1.y));
  return result;
}
