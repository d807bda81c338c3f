/*
 * Fades an image toward an average gray value a outside a region: a pixel p becomes weight * p +
 * (1 - weight) * a, the weight being toneDecFactorE raised to a distance. The region is what a
 * border band leaves free, a rectangle or a polygon. The suppress() forms with a destination work
 * on a copy of the source there; one of the averaging methods first leaves its mean in
 * avgGrayValueE, and the pixels are then toned through a Plane. That member holds the latest
 * average only, so averaging has to come before toning in every call. The rest copies, writes and
 * reads the two settings.
 */
#include "vision/eim/eim_tone_down.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"

namespace {

constexpr int32 recordVersion = 100;
// What ets_Line reports for parallel lines.
constexpr double noCrossing = 3.4028234663852886e38;

// Indexed by the enumerator's value, so the order must follow the enum. ASCII records contain
// these words; after a change of one, records already written no longer parse.
const char* const avgTypeNames[] = {"PixelAvgBackground", "PixelAvgNodes"};

// The pixels of a byte or float image, read as doubles.
class Plane {
 public:
  // Keeps a pointer to the caller's image and copies no pixels, so the image must outlive the
  // Plane. The visitor sets the one pointer that fits the type.
  explicit Plane(const eim_Image& imageA) {
    eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE>(imageA, [&](const auto& imageA) {
      if constexpr (std::is_same_v<decltype(imageA), const eim_ByteImage&>) {
        bytes_ = &imageA;
      } else {
        floats_ = &imageA;
      }
    });
  }

  // Has to be asked before the size or a pixel: for other types both pointers stay null, and the
  // methods below would go through a null floats_.
  bool supported() const { return bytes_ != nullptr || floats_ != nullptr; }
  int32 width() const { return bytes_ != nullptr ? bytes_->widthE : floats_->widthE; }
  int32 height() const { return bytes_ != nullptr ? bytes_->heightE : floats_->heightE; }
  double at(int32 xA, int32 yA) const {
    return bytes_ != nullptr ? bytes_->pixel(xA, yA) : floats_->pixel(xA, yA);
  }
  // The pixel pulled toward aA: weightA p + (1 - weightA) aA, a byte result
  // truncated (negative ones give 0, the low eight bits kept).
  void tone(int32 xA, int32 yA, double pA, double weightA, double aA) const {
    // A weight of 1 keeps the pixel and 0 gives the average: p = 200, aA = 100 and weight 0.25
    // make 50 + 75 = 125.
    const double value = std::fma(weightA, pA, (1 - weightA) * aA);
    if (bytes_ != nullptr) {
      // Plane stores const pointers so that it can also wrap a source that is only read. tone() is
      // therefore meant for a Plane over an image the caller may change.
      const_cast<eim_ByteImage*>(bytes_)->pixel(xA, yA) = eim_toByte(value);
    } else {
      const_cast<eim_FloatImage*>(floats_)->pixel(xA, yA) = static_cast<float>(value);
    }
  }
  void tone(int32 xA, int32 yA, double weightA, double aA) const {
    tone(xA, yA, at(xA, yA), weightA, aA);
  }

 private:
  const eim_ByteImage* bytes_ = nullptr;
  const eim_FloatImage* floats_ = nullptr;
};

// messageA is a format with one %s, which receives the name of the image's type.
[[noreturn]] void unsupported(const char* messageA, const eim_Image& imageA) {
  const ebs_String name = eim_imageTypeName(imageA.type());
  throw ert_Error(messageA, name.cStr());
}

// f^t for the integer distances t of one call, computed once each.
class Powers {
 public:
  explicit Powers(double fA) : f_(fA) {}
  double operator()(int64 tA) {
    // A negative exponent cannot index the table, and the upper limit keeps it to 65536 entries
    // when a rectangle lies far from the image.
    if (tA < 0 || tA >= 1 << 16) return std::pow(f_, static_cast<double>(tA));
    // Fills all gaps up to tA: a first call with 3 stores f^0 to f^3, and later calls up to 3 only
    // look up.
    while (static_cast<int64>(table_.size()) <= tA) {
      table_.push_back(std::pow(f_, static_cast<double>(table_.size())));
    }
    return table_[static_cast<size_t>(tA)];
  }

 private:
  double f_;
  std::vector<double> table_;
};

// Distance d = k / sqrt(2), limited to 0 .. nA and truncated. A factor
// without a logarithm (0 or below, NaN) leaves k without a value: d is 0.
int32 sampleDistance(double kA, int32 nA) {
  const double d = kA * 0.7071067811865476;
  // Tested before the clamp, because clamp passes NaN through and converting NaN to an integer is
  // undefined.
  if (std::isnan(d)) return 0;
  return static_cast<int32>(std::clamp(d, 0.0, static_cast<double>(nA)));
}

// The mean of the outermost rows and columns.
double edgeMean(const Plane& planeA) {
  // Adds 2w + 2h samples, the corners twice, which is why the divisor is 2(w + h). The image must
  // have at least one pixel; suppress() returns earlier on an empty one.
  const int32 w = planeA.width(), h = planeA.height();
  double sum = 0;
  for (int32 x = 0; x < w; ++x) sum += planeA.at(x, 0) + planeA.at(x, h - 1);
  for (int32 y = 0; y < h; ++y) sum += planeA.at(0, y) + planeA.at(w - 1, y);
  return sum / (2.0 * (w + h));
}

struct Vec {
  double x, y;
  Vec operator+(Vec vA) const { return {x + vA.x, y + vA.y}; }
  Vec operator-(Vec vA) const { return {x - vA.x, y - vA.y}; }
  Vec operator*(double sA) const { return {x * sA, y * sA}; }
  double dot(Vec vA) const { return x * vA.x + y * vA.y; }
  double norm() const { return std::sqrt(x * x + y * y); }
  // A quarter turn: (1, 0) becomes (0, 1), which points down in an image.
  Vec perp() const { return {-y, x}; }
  // Two equal neighbouring polygon vertices give an edge of length 0; the zero vector then avoids
  // a division by 0.
  Vec unit() const {
    const double n = norm();
    return n > 0 ? Vec{x / n, y / n} : Vec{0, 0};
  }
};

Vec vecOf(const ets_Int2DVec& vA) { return {static_cast<double>(vA.x), static_cast<double>(vA.y)}; }
ets_Line lineOf(Vec startA, Vec directionA) {
  return ets_Line(ets_Double2DVec(startA.x, startA.y), ets_Double2DVec(directionA.x, directionA.y));
}

int32 truncTo(double vA) { return ert_truncSat<int32>(vA); }

}  // namespace

// ---------------------------------------------------------------- eim_PixelAvgType

ebs_String& operator<<(ebs_String& stringA, eim_PixelAvgType pixelAvgTypeA) {
  // Guards the array access below against a number that was cast to the enum.
  if (pixelAvgTypeA != PixelAvgBackground && pixelAvgTypeA != PixelAvgNodes) {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, eim_PixelAvgType pixelAvgTypeA ): undefined "
        "pixel average type");
  }
  // Replaces what the string held; nothing is appended.
  stringA = avgTypeNames[pixelAvgTypeA];
  return stringA;
}

const ebs_String& operator>>(const ebs_String& stringA, eim_PixelAvgType& pixelAvgTypeA) {
  for (const int32 value : {PixelAvgBackground, PixelAvgNodes}) {
    if (stringA == avgTypeNames[value]) {
      pixelAvgTypeA = static_cast<eim_PixelAvgType>(value);
      return stringA;
    }
  }
  // Reached when neither name matches exactly; pixelAvgTypeA has not been touched then.
  throw ert_Error(
      "const ebs_String& operator>>( const ebs_String& stringA, eim_PixelAvgType& pixelAvgTypeA "
      "): could not parse '%s'",
      stringA.cStr());
}

// Doubles as a validity check: write(), read() and compAvgGrayValue() call it for the exception
// that an unnamed value raises.
ebs_String eim_string(eim_PixelAvgType pixelAvgTypeA) {
  ebs_String name;
  name << pixelAvgTypeA;
  return name;
}

esm_OutStream& operator<<(esm_OutStream& outA, eim_PixelAvgType pixelAvgTypeA) {
  return outA.write(eim_string(pixelAvgTypeA).cStr());
}

esm_InStream& operator>>(esm_InStream& inA, eim_PixelAvgType& pixelAvgTypeA) {
  ebs_String word;
  word.readWord(inA);
  word >> pixelAvgTypeA;
  return inA;
}

// ---------------------------------------------------------------- object

eim_ToneDownBckSpp::eim_ToneDownBckSpp(const eim_ToneDownBckSpp& suppressorA)
    : ert_RefCounter(), eim_BackgrSuppr() {
  *this = suppressorA;
}

ebs_Object& eim_ToneDownBckSpp::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<eim_ToneDownBckSpp>(objectA, classId(), true);
}

// Copies the settings but not avgGrayValueE, which suppress() computes afresh before it tones.
eim_ToneDownBckSpp& eim_ToneDownBckSpp::operator=(const eim_ToneDownBckSpp& suppressorA) {
  toneDecFactorE = suppressorA.toneDecFactorE;
  pixelAvgTypeE = suppressorA.pixelAvgTypeE;
  return *this;
}

const ebs_ClassId& eim_ToneDownBckSpp::classId() const { return eim_classIdArr[25]; }

esm_OutStream& eim_ToneDownBckSpp::write(esm_OutStream& outA) const {
  // ASCII records carry labels and the type's name, binary ones the bare numbers. read() expects
  // the same fields in the same order, so the two methods must change together.
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  const ebs_String avgType = eim_string(pixelAvgTypeE);  // throws before anything is written
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  if (ascii) outA.write("tone decrease factor per pixel = ");
  outA.write(toneDecFactorE);
  if (ascii) {
    outA.write("\npixel average type = ").write(avgType.cStr()).put('\n');
  } else {
    outA.write(static_cast<int32>(pixelAvgTypeE));
  }
  return outA;
}

esm_InStream& eim_ToneDownBckSpp::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_ToneDownBckSpp>(*this, [&]() -> esm_InStream& {
    ebs_ClassId next;
    next.tryRead(inA);
    if (next.number == 0) ebs_refuseCutClassId(inA);
    // A record that does not begin with an id of this class's kind ends in a warning: the version
    // and the fields are not read, and the settings stay as they were.
    if (next.number == 0 || !next.isKindOf(classId())) {
      ert_warning(
          "esm_InStream& eim_ToneDownBckSpp::read( esm_InStream& inA ): old format detected");
      return inA;
    }
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    // Collected in locals and assigned after the last check, so an exception halfway leaves
    // neither setting changed alone.
    double factor = 0;
    eim_PixelAvgType avgType = PixelAvgBackground;
    if (ascii) inA.read("tone decrease factor per pixel =");
    inA.read(factor);
    if (ascii) {
      inA.read("pixel average type =");
      inA >> avgType;
    } else {
      int32 value = 0;
      inA.read(value);
      avgType = static_cast<eim_PixelAvgType>(value);
      eim_string(avgType);  // throws for a value without a name
    }
    toneDecFactorE = factor;
    pixelAvgTypeE = avgType;
    return inA;
  });
}

// ---------------------------------------------------------------- averages

void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue(const eim_Image& imageA,
                                                       int32 borderDistanceA) const {
  const Plane plane(imageA);
  if (!plane.supported()) {
    unsupported(
        "void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image& imageA, int32 "
        "borderDistanceA ) const: unsupported image type \"%s\"",
        imageA);
  }
  const int32 w = plane.width(), h = plane.height(), d = borderDistanceA;
  double sum = 0;
  int64 pairs = 0;
  // Each step adds two opposite pixels, hence the divisor 2 * pairs. With w = h = 10 and d = 2, x
  // runs from 2 to 6 and y from 3 to 5: 8 pairs, 16 pixels.
  for (int32 x = d; x <= w - d - 2; ++x, ++pairs) sum += plane.at(x, d) + plane.at(x, h - d - 1);
  for (int32 y = d + 1; y <= h - d - 3; ++y, ++pairs)
    sum += plane.at(d, y) + plane.at(w - d - 1, y);
  // A ring without pixels takes the mean of the image's edges instead.
  avgGrayValueE = pairs > 0 ? sum / (2.0 * pairs) : edgeMean(plane);
}

void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue(const eim_Image& imageA,
                                                       const ets_IntRect& rectA,
                                                       int32 distanceA) const {
  const Plane plane(imageA);
  if (!plane.supported()) {
    unsupported(
        "void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image& imageA, const "
        "ets_IntRect& rectA, int32 distanceA ) const: unsupported image type \"%s\"",
        imageA);
  }
  const int32 w = plane.width(), h = plane.height();
  // The rectangle may lie partly or wholly outside the image, and 64 bits keep its shifted
  // coordinates from overflowing.
  const int64 x1 = static_cast<int64>(rectA.vecMin.x) + distanceA;
  const int64 y1 = static_cast<int64>(rectA.vecMin.y) + distanceA;
  const int64 x2 = static_cast<int64>(rectA.vecMax.x) - distanceA;
  const int64 y2 = static_cast<int64>(rectA.vecMax.y) - distanceA;
  const int64 cx1 = std::max<int64>(x1, 0), cx2 = std::min<int64>(x2, w - 1);
  const int64 cy1 = std::max<int64>(y1, 0), cy2 = std::min<int64>(y2, h - 1);
  double sum = 0;
  int64 count = 0;
  // Averages the outline of the rectangle shrunk by distanceA, as far as it lies in the image. A
  // corner is added with its row and again with its column; count grows with each sample, so the
  // quotient remains a mean.
  for (const int64 y : {y1, y2}) {
    if (y < 0 || y >= h) continue;
    for (int64 x = cx1; x <= cx2; ++x, ++count) {
      sum += plane.at(static_cast<int32>(x), static_cast<int32>(y));
    }
  }
  for (const int64 x : {x1, x2}) {
    if (x < 0 || x >= w) continue;
    for (int64 y = cy1; y <= cy2; ++y, ++count) {
      sum += plane.at(static_cast<int32>(x), static_cast<int32>(y));
    }
  }
  // An outline entirely outside the image leaves count at 0, and the image's edges stand in.
  avgGrayValueE = count > 0 ? sum / static_cast<double>(count) : edgeMean(plane);
}

void eim_ToneDownBckSpp::compAvgGrayValue(const eim_Image& imageA,
                                          const ets_IntPolygon& polygonA) const {
  const Plane plane(imageA);
  if (!plane.supported()) {
    unsupported(
        "eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image&, const "
        "ets_IntPolygon& ): image type \"%s\" not supported",
        imageA);
  }
  eim_string(pixelAvgTypeE);  // throws for a type without a name
  const int32 w = plane.width(), h = plane.height(), n = polygonA.sizeE;
  double sum = 0;
  int32 count = 0;
  // The polygon form alone consults pixelAvgTypeE; the band and the rectangle sample their outline
  // whatever its value.
  if (pixelAvgTypeE == PixelAvgBackground) {
    const double k = samplingDistance();
    for (int32 i = 0; i < n; ++i) {
      const Vec p = vecOf(polygonA[i]);
      // The edge arriving at p sets the direction, and vertex 0 takes the closing edge from the
      // last vertex. perp() points out of the polygon only for the vertex order that suppress()
      // sets up before it calls here.
      const Vec normal = (p - vecOf(polygonA[i == 0 ? n - 1 : i - 1])).perp().unit();
      const Vec s = p + normal * k;
      // A sample beyond the border moves to the nearest edge pixel, so each vertex counts. The
      // limits need an image of at least one pixel.
      const int32 x = truncTo(std::clamp(s.x, 0.0, static_cast<double>(w - 1)));
      const int32 y = truncTo(std::clamp(s.y, 0.0, static_cast<double>(h - 1)));
      sum += plane.at(x, y);
      ++count;
    }
  } else {
    for (int32 i = 0; i < n; ++i) {
      const ets_Int2DVec& p = polygonA[i];
      // Unlike the background samples, vertices outside the image are left out, not moved to its
      // edge.
      if (p.x < 0 || p.x >= w || p.y < 0 || p.y >= h) continue;
      sum += plane.at(p.x, p.y);
      ++count;
    }
  }
  // Without a sample, as for a polygon with no vertices, the average is 0 and not the mean of the
  // image's edges.
  avgGrayValueE = count > 0 ? sum / count : 0;
}

// ---------------------------------------------------------------- border band and rectangle

void eim_ToneDownBckSpp::suppress(eim_Image& imageA, int32 widthA) {
  suppress(imageA, widthA, imageA);
}

void eim_ToneDownBckSpp::suppress(const eim_Image& srcImageA, int32 widthA, eim_Image& dstImageA) {
  // The copy is made before any check, so the destination has changed even when the band is empty
  // or the type is refused.
  if (&srcImageA != &dstImageA) dstImageA = srcImageA;
  const int32 w = dstImageA.width(), h = dstImageA.height();
  // Half of each side is the limit, so opposite bands cannot overlap: 10 x 8 pixels with widthA 6
  // give n = min(4, 6, 5) = 4.
  const int32 n = std::min({h >> 1, widthA, w >> 1});
  if (n <= 0 || dstImageA.size() == 0) return;
  // Has to precede the loops, which overwrite pixels that the sampled ring may include.
  computeAvgBackgroundGrayValue(dstImageA, sampleDistance(samplingDistance(), n));
  const Plane plane(dstImageA);
  if (!plane.supported()) {
    unsupported(
        "eim_ToneDownBckSpp::suppress( const eim_Image& srcImageA, int32 widthA, eim_Image& "
        "dstImageA ): image type \"%s\" not supported",
        dstImageA);
  }
  const double a = avgGrayValueE;
  Powers f(toneDecFactorE);
  for (int32 i = 0; i < n; ++i) {
    // Rows i and h - 1 - i are shortened by i at both ends; the column loop below covers what they
    // leave out. The outermost ring gets f^n, the innermost f^1.
    for (int32 x = i; x <= w - 1 - i; ++x) {
      plane.tone(x, i, f(n - i), a);
      plane.tone(x, h - 1 - i, f(n - i), a);
    }
  }
  for (int32 y = 0; y < h; ++y) {
    // Stopping before the diagonal keeps a pixel from being toned twice, which would apply its
    // weight twice. In a 10 x 10 image with n = 3, row 1 has m = 1, so only x = 0 and x = 9 are
    // done here.
    const int32 m = std::min({y, n, h - 1 - y});
    for (int32 j = 0; j < m; ++j) {
      plane.tone(j, y, f(n - j), a);
      plane.tone(w - 1 - j, y, f(n - j), a);
    }
  }
}

void eim_ToneDownBckSpp::suppress(eim_Image& imageA, const ets_IntRect& rectA, int32 widthA) {
  suppress(imageA, rectA, widthA, imageA);
}

void eim_ToneDownBckSpp::suppress(const eim_Image& srcImageA, const ets_IntRect& rectA,
                                  int32 widthA, eim_Image& dstImageA) {
  if (&srcImageA != &dstImageA) dstImageA = srcImageA;
  const int64 x1 = rectA.vecMin.x, y1 = rectA.vecMin.y, x2 = rectA.vecMax.x, y2 = rectA.vecMax.y;
  // A reversed rectangle gives a negative n and, like a width of 0, ends the call after the copy.
  const int64 n = std::min({static_cast<int64>(widthA), (x2 - x1) >> 1, (y2 - y1) >> 1});
  if (n <= 0 || dstImageA.size() == 0) return;
  computeAvgBackgroundGrayValue(dstImageA, rectA,
                                sampleDistance(samplingDistance(), static_cast<int32>(n)));
  const Plane plane(dstImageA);
  if (!plane.supported()) {
    unsupported(
        "eim_ToneDownBckSpp::suppress( const eim_Image&, const ets_IntRect&, int32, eim_Image& ): "
        "image type \"%s\" not supported",
        dstImageA);
  }
  const double a = avgGrayValueE;
  // For a rectangle from 10 to 30 both ways and n = 5 the inner one runs from 15 to 25. Pixel (15,
  // 20) gets f^1, (10, 20) f^6 and (0, 0) f^16, while (16, 20) stays as it is.
  const int64 innerX1 = x1 + n, innerX2 = x2 - n, innerY1 = y1 + n, innerY2 = y2 - n;
  Powers f(toneDecFactorE);
  // Every pixel on the inner rectangle's outline or outside it gets
  // f^(1 + c), c its Chebyshev distance to the inner rectangle.
  for (int32 y = 0; y < plane.height(); ++y) {
    const int64 dy = std::max<int64>({innerY1 - y, y - innerY2, 0});
    for (int32 x = 0; x < plane.width(); ++x) {
      const int64 dx = std::max<int64>({innerX1 - x, x - innerX2, 0});
      const bool inside = x > innerX1 && x < innerX2 && y > innerY1 && y < innerY2;
      if (!inside) plane.tone(x, y, f(1 + std::max(dx, dy)), a);
    }
  }
}

// ---------------------------------------------------------------- polygon

void eim_ToneDownBckSpp::suppress(const eim_Image& imageA, const ets_IntPolygon& polygonA) {
  if (imageA.type() != eim_BYTE_IMAGE) {
    unsupported(
        "void eim_ToneDownBckSpp::suppress( const eim_Image& imageA, const ets_IntPolygon& "
        "polygonA ): image type \"%s\" not supported",
        imageA);
  }
  // The other overload reads its source while it writes, so it needs a separate destination. The
  // result is a byte image, hence the type check above, and an exception leaves imageA unchanged.
  eim_ByteImage result;
  suppress(imageA, polygonA, result);
  // The interface hands the image in as const; the in-place form writes it
  // all the same.
  const_cast<eim_Image&>(imageA) = result;
}

void eim_ToneDownBckSpp::suppress(const eim_Image& srcImageA, const ets_IntPolygon& polygonA,
                                  eim_Image& dstImageA) {
  if (&srcImageA == &dstImageA) {
    suppress(srcImageA, polygonA);
    return;
  }
  const int32 w = srcImageA.width(), h = srcImageA.height(), count = polygonA.sizeE;
  const ets_Line borders[4] = {lineOf({0, 0}, {1, 0}), lineOf({0, 0}, {0, 1}),
                               lineOf({0, static_cast<double>(h - 1)}, {1, 0}),
                               lineOf({static_cast<double>(w - 1), 0}, {0, 1})};
  // Clockwise in image coordinates (a negative shoelace sum) as given, else
  // reversed.
  double s = 0;
  for (int32 i = 0; i < count; ++i) {
    const ets_Int2DVec& p = polygonA[i];
    const ets_Int2DVec& q = polygonA[i + 1 < count ? i + 1 : 0];
    s += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
  }
  ets_IntPolygon polygon(polygonA);
  // From here on perp() of an edge points out of a simple polygon, as the sampling and dist()
  // require. The square (0,0), (0,10), (10,10), (10,0) sums to -200 and stays; its first edge runs
  // along (0,1), whose perp() is (-1,0), away from the square.
  if (s >= 0) std::reverse(polygon.arrPtrE, polygon.arrPtrE + count);

  dstImageA = srcImageA;
  if (dstImageA.size() == 0) return;
  compAvgGrayValue(dstImageA, polygon);
  const Plane source(srcImageA), plane(dstImageA);
  if (!plane.supported() || !source.supported()) {
    unsupported(
        "eim_ToneDownBckSpp::suppress( const eim_Image& srcImageA, const ets_IntPolygon& "
        "polygonA, eim_Image& dstImageA ): image type \"%s\" not supported",
        dstImageA);
  }
  const double a = avgGrayValueE, f = toneDecFactorE, tol = toleranceE;
  // Wraps at both ends. The inner % can be negative, so count is added: with count = 4, -1 becomes
  // 3 and 5 becomes 1.
  auto vertex = [&](int32 iA) { return vecOf(polygon[((iA % count) + count) % count]); };
  auto inImage = [&](Vec pA) {
    const int32 x = truncTo(pA.x), y = truncTo(pA.y);
    return x >= 0 && x < w && y >= 0 && y < h;
  };
  for (int32 i = 0; i < count; ++i) {
    // v1 to v2 is the current edge; v0 and v3 are needed only for the directions of the edges next
    // to it.
    const Vec v0 = vertex(i - 1), v1 = vertex(i), v2 = vertex(i + 1), v3 = vertex(i + 2);
    const Vec u = (v1 - v0).unit(), e = (v2 - v1).unit(), v = (v3 - v2).unit();
    const double length = (v2 - v1).norm();
    const ets_Line lines[3] = {lineOf(v1, (u + e).perp()), lineOf(v1, e),
                               lineOf(v2, (e + v).perp())};
    // Where the band behind the edge meets the image border: at most one
    // point from each line, two in all.
    Vec points[2];
    int32 kinds[2] = {0, 0};
    int32 found = 0;
    for (int32 kind = 1; kind <= 3 && found < 2; ++kind) {
      const ets_Line& line = lines[kind - 1];
      for (const ets_Line& border : borders) {
        const double t = line.intersection(border);
        // The edge has a unit direction, so its t is the distance from v1 and must fall strictly
        // between the vertices. The other two are rays: any t from 0 on counts, except the value
        // for parallel lines.
        const bool accepted = kind == 2 ? t > 0 && t < length : t >= 0 && t < noCrossing;
        if (!accepted) continue;
        const Vec p = Vec{line.start.x, line.start.y} + Vec{line.direction.x, line.direction.y} * t;
        if (!inImage(p)) continue;
        points[found] = p;
        kinds[found++] = kind;
        break;
      }
    }
    if (found < 2) continue;

    int64 yMin = truncTo(std::min(points[0].y, points[1].y));
    int64 yMax = truncTo(std::max(points[0].y, points[1].y));
    // The border points alone miss the rows between the border and a vertex. In a 100 x 100 image,
    // the edge (30,70) to (70,70) of a square has both points in row 99; its vertices extend the
    // rows to 70 to 99.
    if (kinds[0] == 1) {
      yMin = std::min<int64>(yMin, truncTo(v1.y));
      yMax = std::max<int64>(yMax, truncTo(v1.y));
    }
    if (kinds[0] < 3 && kinds[1] == 3) {
      yMin = std::min<int64>(yMin, truncTo(v2.y));
      yMax = std::max<int64>(yMax, truncTo(v2.y));
    }
    // Rays that end on the left and the right border enclose the whole bottom of the image, or its
    // top when their order is reversed, although no point or vertex lies in that last row.
    if (points[0].x < tol && points[1].x > (w - 1) - tol) {
      yMax = h - 1;
    } else if (points[1].x < tol && points[0].x > (w - 1) - tol) {
      yMin = 0;
    }
    // Rows outside the image have nothing to tone (a vertex may lie
    // outside).
    yMin = std::max<int64>(yMin, 0);
    yMax = std::min<int64>(yMax, h - 1);

    const Vec normal = e.perp();
    auto dist = [&](double xA, double yA) { return (Vec{xA, yA} - v1).dot(normal); };
    for (int64 row = yMin; row <= yMax; ++row) {
      const int32 y = static_cast<int32>(row);
      const ets_Line across = lineOf({0, static_cast<double>(y)}, {1, 0});
      auto crossing = [&](const ets_Line& lineA, double& tA) {
        tA = lineA.intersection(across);
        return lineA.start.x + lineA.direction.x * tA;
      };
      double xMin = 0, xMax = w - 1;
      // The sign of direction.y tells on which side of a line the band lies. For the first ray,
      // upward means the band is to its left, so the crossing limits xMax; downward, it limits
      // xMin. The edge and the second ray limit xMax when they run downward.
      if (kinds[0] == 1) {
        double t0;
        const double x = crossing(lines[0], t0);
        // tol accepts a crossing that rounding puts just before the vertex. A line parallel to the
        // row fails the test and sets no limit, so its x is not used.
        if (t0 >= -tol && t0 < noCrossing) {
          if (lines[0].direction.y < 0) {
            xMax = std::min(xMax, x);
            xMin = 0;
          } else {
            xMin = std::max(x, 0.0);
          }
        }
      }
      if (kinds[0] < 3 && kinds[1] >= 2) {
        double t1;
        const double x = crossing(lines[1], t1);
        if (t1 >= -tol && t1 <= length + tol) {
          if (lines[1].direction.y > 0) {
            xMax = std::min(xMax, x);
          } else {
            xMin = std::max(xMin, x);
          }
        }
      }
      if (kinds[1] == 3) {
        double t2;
        const double x = crossing(lines[2], t2);
        if (t2 >= -tol && t2 < noCrossing) {
          if (lines[2].direction.y > 0) {
            xMax = std::min(xMax, x);
          } else {
            xMin = std::max(xMin, x);
          }
        }
      }
      int32 left = std::clamp(truncTo(xMin), 0, w - 1);
      const int32 right = std::clamp(truncTo(xMax), 0, w - 1);
      const int32 span = right - left;
      double ts = dist(left, y);
      const double te = dist(right, y);
      // Truncation can put the first pixel on the polygon's side of the edge, where the distance
      // is negative. With a factor of 0.9 and a distance of -0.5 the weight would be about 1.05
      // and push the pixel away from the average.
      if (ts < 0 && left < right) ts = dist(++left, y);
      const double slope = span > 0 ? (te - ts) / span : 0;
      // Two powers serve the whole row: adding slope to the exponent is the same as multiplying
      // the weight by f^slope. In a row parallel to the edge slope is 0 and the weight stays
      // constant.
      double weight = std::pow(f, ts);
      const double step = std::pow(f, slope);
      for (int32 x = left; x <= right; ++x, weight *= step) {
        // Reads the untouched source, not the destination: where the bands of two edges share a
        // pixel, the later edge replaces the earlier result and the weights do not multiply.
        plane.tone(x, y, source.at(x, y), weight, a);
      }
    }
  }
}
