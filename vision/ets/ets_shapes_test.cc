/*
 * Checks the shapes by writing them to text and binary records, reading them back, and comparing
 * the geometry with hand-worked values. Polygon area and containment are also compared with
 * separate double-precision reference functions on pseudo-random polygons. The fixture calls
 * ets_init() before each test body, and the small helpers build expected bytes and polygons for
 * the cases. Record texts are compared character by character, so blanks and line ends count as
 * part of the format.
 */
#include "vision/ets/ets_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_library.h"

namespace {

class EtsShapesTest : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so ets_init() is called repeatedly when several
  // tests run in one process and has to tolerate that.
  void SetUp() override { ets_init(); }
};

// Copies the bit pattern with memcpy, since reading a float through an integer pointer is
// undefined, and hands it to le32() to form the expected bytes.
std::string f32(float valueA) {
  uint32 bits;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

// The array is sized first because the loop assigns through the index and does not append.
ets_FloatPolygon polygon(const std::vector<std::pair<float, float>>& pointsA) {
  ets_FloatPolygon p;
  p.size(static_cast<int32>(pointsA.size()));
  for (size_t i = 0; i < pointsA.size(); ++i) {
    p[static_cast<int32>(i)] = ets_Float2DVec(pointsA[i].first, pointsA[i].second);
  }
  return p;
}

TEST_F(EtsShapesTest, ArrayRecords) {
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ets_Float2DVecArr()), "ets_Float2DVecArr size = 0 (  )");
  ets_Float2DVecArr empty;
  // The text with no elements still has both blanks between the parentheses, exactly as the writer
  // produces them.
  ebs_readRecord(esm_IO_ASCII, "ets_Float2DVecArr size = 0 (  )", empty);
  EXPECT_EQ(empty.size(), 0);
  const ets_FloatPolygon square = polygon({{0, 0}, {1.5f, 0}});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, square), "ets_FloatPolygon size = 2 ( ( 0, 0 ), ( 1.5, 0 ) )");
  ets_FloatPolygon back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, square), back);
  EXPECT_TRUE(back == square);

  ets_Int2DVecArr ints;
  // The reader accepts this heading as well as the class name, while the writer produces only the
  // class-name form checked below.
  ebs_readRecord(esm_IO_ASCII, "Int2DVec array size = 2 ( ( 1, 2 ), ( 3, 4 ) )", ints);
  ASSERT_EQ(ints.size(), 2);
  EXPECT_EQ(ints[1].y, 4);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ints), "ets_Int2DVecArr size = 2 ( ( 1, 2 ), ( 3, 4 ) )");
  ets_Int2DVecArr fromNew;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, ints), fromNew);
  EXPECT_EQ(fromNew[0].x, 1);
  ets_Int2DVecArr fromOld;
  // This binary layout starts with a zero word, followed by the count 1 and the coordinates 7 and
  // -8. The cast gives the two's complement bits of -8, so the check on y also covers the sign.
  ebs_readRecord(esm_IO_BINARY, le32(0) + le32(1) + le32(7) + le32(static_cast<uint32>(-8)),
                 fromOld);
  ASSERT_EQ(fromOld.size(), 1);
  EXPECT_EQ(fromOld[0].y, -8);
  ets_Int2DVecArr binary;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, ints), binary);
  EXPECT_EQ(binary[1].x, 3);
  // The integer arrays take "( " and ", " with their blanks.
  EXPECT_NE(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_ASCII, "ets_Int2DVecArr size = 1 ((1, 2))", ints); }),
            "");

  ets_Float3DVecArr points;
  points.size(1);
  points[0] = ets_Float3DVec(1, 2, 3);
  // This array's text ends with a line end, which the 2D arrays do not write.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, points), "ets_Float3DVecArr size = 1 ( ( 1, 2, 3 ) )\n");

  ets_Float3DMatArr mats;
  // The first matrix comes without its class name and the second with it; the reader has to take
  // both in one array.
  ebs_readRecord(esm_IO_ASCII,
                 "ets_Float3DMatArr size = 2\n( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n"
                 "ets_Float3DMat ( ( 2, 0, 0 ), ( 0, 2, 0 ), ( 0, 0, 2 ) )\n",
                 mats);
  ASSERT_EQ(mats.size(), 2);
  EXPECT_EQ(mats[1](2, 2), 2);
  // Only the start of the text is compared, which pins the class name in front of the first
  // matrix.
  const std::string head = "ets_Float3DMatArr size = 2\nets_Float3DMat ( ( 1, 0, 0 )";
  EXPECT_EQ(ebs_record(esm_IO_ASCII, mats).substr(0, head.size()), head);
  ets_Float3DMatArr matsBack;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, mats), matsBack);
  EXPECT_TRUE(matsBack[1] == mats[1]);
}

TEST_F(EtsShapesTest, ArrayAssignments) {
  ets_Int2DVecArr ints;
  ints.size(2);
  ints[0] = ets_Int2DVec(1, 2);
  ints[1] = ets_Int2DVec(3, 4);
  ets_Float2DVecArr floats;
  // The cast to ebs_Object picks the virtual assignment, which decides by the class of the source
  // at run time.
  floats = static_cast<const ebs_Object&>(ints);
  EXPECT_TRUE(floats == polygon({{1, 2}, {3, 4}}));
  ets_Float3DVecArr points;
  points.size(1);
  points[0] = ets_Float3DVec(1, 2, 3);
  // Going from 3D to 2D keeps x and y and drops z, so (1, 2, 3) becomes (1, 2).
  floats = static_cast<const ebs_Object&>(points);
  EXPECT_TRUE(floats == polygon({{1, 2}}));
  // The conversion works in one direction only: integers go into a float array, but a float array
  // is refused by the integer one.
  EXPECT_EQ(ebs_errorText([&] { ints = static_cast<const ebs_Object&>(floats); }),
            "ert_Error ebs_Object& ets_Int2DVecArr::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ets_Float2DVecArr&' into 'ets_Int2DVecArr&'");
  // Elements are compared with a tolerance, so a difference of 0.00005 at 1 counts as equal.
  // Arrays of different length are unequal even where their common elements match.
  EXPECT_TRUE(polygon({{1, 0}}) == polygon({{1.00005f, 0}}));
  EXPECT_FALSE(polygon({{1, 0}}) == polygon({{1, 0}, {1, 0}}));
}

TEST_F(EtsShapesTest, RectangleRecords) {
  const ets_FloatRect rect(0, 0, 10, 5.5f);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, rect),
            "ets_FloatRect vecMin = ( 0, 0 ) vecMax = ( 10, 5.5 ) ");
  // The binary body is four floats after the class id, the minimum corner first, with x before y.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, rect),
            binaryClassId(0x1013) + f32(0) + f32(0) + f32(10) + f32(5.5f));
  ets_FloatRect back;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, rect), back);
  EXPECT_TRUE(back == rect);
  // The dynamic_cast to a reference throws if clone() returns another class, so this checks the
  // type of the copy as well as its corners.
  const ebs_ObjectPtr copy = rect.clone();
  EXPECT_TRUE(dynamic_cast<const ets_FloatRect&>(*copy) == rect);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ets_IntRect(1, 2, 3, 4)),
            "ets_IntRect vecMin = ( 1, 2 ) vecMax = ( 3, 4 ) ");
  ets_FloatRectObj boxed;
  boxed.rectE = rect;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, boxed),
            "ets_FloatRectObj ets_FloatRect vecMin = ( 0, 0 ) vecMax = ( 10, 5.5 ) ");
  ets_FloatRect unboxed;
  // A plain rectangle takes its corners from a boxed one, but the assignment the other way round,
  // tested next, is an error.
  unboxed = static_cast<const ebs_Object&>(boxed);
  EXPECT_TRUE(unboxed == rect);
  EXPECT_EQ(ebs_errorText([&] { boxed = static_cast<const ebs_Object&>(rect); }),
            "ert_Error ebs_Object& ets_FloatRectObj::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_FloatRect&' into 'ets_FloatRectObj&'");
}

TEST_F(EtsShapesTest, Rectangles) {
  const ets_IntRect r(0, 0, 10, 5);
  // For corners (0, 0) and (10, 5) the inside points run from 0 to 9 in x and from 0 to 4 in y.
  EXPECT_TRUE(r.isInside(9, 4));
  EXPECT_FALSE(r.isInside(10, 4));
  EXPECT_FALSE(r.isInside(0, 5));
  EXPECT_FALSE(r.isEmpty());
  // Zero width is enough to be empty, although the height here is 5.
  EXPECT_TRUE(ets_IntRect(3, 3, 3, 8).isEmpty());
  // In the disjoint case the larger minimum is 20 and the smaller maximum is 10. The expected
  // maximum is 20, so the result is an empty rectangle and not an inverted one. The second pair
  // overlaps in x from 5 to 10 and in y from 0 to 5.
  const struct {
    ets_FloatRect a, b, expected;
  } cuts[] = {{{0, 0, 10, 10}, {20, 20, 30, 30}, {20, 20, 20, 20}},
              {{0, 0, 10, 10}, {5, -5, 15, 5}, {5, 0, 10, 5}}};
  for (const auto& c : cuts) {
    ets_FloatRect cut;
    EXPECT_TRUE(cut.intersection(c.a, c.b) == c.expected);
    ets_IntRect icut;
    // The corners are whole numbers, so truncating them to integers loses nothing and both classes
    // can share the expected values.
    icut.intersection(ets_IntRect(c.a), ets_IntRect(c.b));
    EXPECT_TRUE(ets_FloatRect(icut) == c.expected);
  }
  EXPECT_TRUE(ets_FloatRect(0, 0, 4, 4).expand(1) == ets_FloatRect(-1, -1, 5, 5));
  // The maximum corner moves first, from 4 to 1. The minimum would then go from 0 to 3 but is held
  // at 1, leaving an empty rectangle.
  EXPECT_TRUE(ets_FloatRect(0, 0, 4, 4).expand(-3) == ets_FloatRect(1, 1, 1, 1));

  // The sides grow from 2 to 4, giving the factor 2, and the minimum corner (0, 0) has to land on
  // (10, 10), which gives the offset.
  const ets_Float2DAlt scale =
      ets_FloatRect(0, 0, 2, 2).alt(ets_FloatRect(10, 10, 14, 14), ets_TRANS_SCALE);
  EXPECT_TRUE(scale.mat == ets_Float2DMat(2, 0, 0, 2));
  EXPECT_TRUE(scale.vec == ets_Float2DVec(10, 10));
  // Without scaling the centres are matched: (1, 1) moves to (12, 12), so the offset is 11 and not
  // 10.
  const ets_Float2DAlt shift =
      ets_FloatRect(0, 0, 2, 2).alt(ets_FloatRect(10, 10, 14, 14), ets_TRANS);
  EXPECT_TRUE(shift.mat == ets_Float2DMat(1, 0, 0, 1));
  EXPECT_TRUE(shift.vec == ets_Float2DVec(11, 11));
  EXPECT_EQ(ebs_errorText([] { ets_FloatRect().alt(ets_FloatRect(), ets_RIGID_L2); }),
            "ert_Error ets_Float2DAlt ets_FloatRect::alt( const ets_FloatRect& rectA, ets_AltType "
            "altTypeA ) const: altType 'ets_RIGID_L2' is not handled");

  // Half the width and half the height are taken on each side of the centre: 5 - 2 and 5 + 2 in x,
  // 5 - 1 and 5 + 1 in y.
  ets_FloatRect centred(ets_Float2DVec(5, 5), 4, 2);
  EXPECT_TRUE(centred == ets_FloatRect(3, 4, 7, 6));
  ets_FloatRect rescaled;
  // The section is 40 x 40 and starts at (10, 20). In x, (30 - 10) * 20 / 40 = 10; in y, (40 - 20)
  // * 10 / 40 = 5.
  rescaled.rescale(ets_FloatRect(10, 20, 30, 40), ets_IntRect(10, 20, 50, 60), 20, 10);
  EXPECT_TRUE(rescaled == ets_FloatRect(0, 0, 10, 5));
  ets_IntRect rounded;
  // Conversion type 1 rounds to the nearest integer with halves going up: 0.5 becomes 1, -0.5
  // becomes 0, 2.5 becomes 3, and 3.4 becomes 3.
  rounded.import(ets_FloatRect(0.5f, -0.5f, 2.5f, 3.4f), 1);
  EXPECT_EQ(rounded.vecMin.x, 1);
  EXPECT_EQ(rounded.vecMin.y, 0);
  EXPECT_EQ(rounded.vecMax.x, 3);
  EXPECT_EQ(rounded.vecMax.y, 3);

  const ets_IntPolygon fromRect(ets_FloatRect(0.9f, -0.9f, 2.5f, 3.7f));
  ASSERT_EQ(fromRect.size(), 4);
  const int32 expected[4][2] = {{0, 0}, {2, 0}, {2, 3}, {0, 3}};
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_EQ(fromRect[i].x, expected[i][0]);
    EXPECT_EQ(fromRect[i].y, expected[i][1]);
  }
}

// Independent references: the shoelace sum in double and the crossing test
// on half-open vertical spans.
double shoelace(const ets_FloatPolygon& pA) {
  double sum = 0;
  for (int32 i = 0; i < pA.size(); ++i) {
    // The modulo joins the last vertex to the first and so closes the polygon.
    const int32 j = (i + 1) % pA.size();
    // Casting the first factor makes each product a double one. For the unit square the terms are
    // 0, 1, 1 and 0, so the area is 2 / 2 = 1.
    sum += static_cast<double>(pA[i].x) * pA[j].y - static_cast<double>(pA[j].x) * pA[i].y;
  }
  return sum / 2;
}

// Follows a ray from the point towards larger x and flips the result at each edge it crosses, so
// an odd number of crossings means inside.
bool crossingInside(const ets_FloatPolygon& pA, double xA, double yA) {
  bool inside = false;
  for (int32 i = 0, j = pA.size() - 1; i < pA.size(); j = i++) {
    const double xi = pA[i].x, yi = pA[i].y, xj = pA[j].x, yj = pA[j].y;
    // The first condition is false for horizontal edges, which keeps yj - yi from being zero in
    // the division after it.
    if ((yi > yA) != (yj > yA) && xA < (xj - xi) * (yA - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

double edgeDistance(const ets_FloatPolygon& pA, double xA, double yA) {
  double best = 1e30;
  for (int32 i = 0; i < pA.size(); ++i) {
    const int32 j = (i + 1) % pA.size();
    const double ax = pA[i].x, ay = pA[i].y, dx = pA[j].x - ax, dy = pA[j].y - ay;
    // Projects the point onto the edge and then clamps t to the segment. A repeated vertex gives 0
    // / 0 here, and std::fmin passes over the resulting NaN, so such an edge leaves best as it
    // was.
    double t = ((xA - ax) * dx + (yA - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    best = std::fmin(best, std::hypot(xA - ax - t * dx, yA - ay - t * dy));
  }
  return best;
}

TEST_F(EtsShapesTest, PolygonAreaAndInside) {
  const ets_FloatPolygon square = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(square.area(), 1);
  EXPECT_EQ(polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}}).area(), -1);
  EXPECT_EQ(polygon({{0, 0}, {1, 1}}).area(), 0);
  EXPECT_TRUE(square.isInside(0.5f, 0.5f));
  EXPECT_FALSE(square.isInside(1.5f, 0.5f));
  EXPECT_FALSE(polygon({{0, 0}, {5, 5}}).isInside(1, 1));
  // A ray through a vertex counts once: the start vertex of an edge belongs
  // to it, its end vertex does not.
  const ets_FloatPolygon diamond = polygon({{1, 0}, {2, 1}, {1, 2}, {0, 1}});
  EXPECT_TRUE(diamond.isInside(0.5f, 1));
  EXPECT_FALSE(diamond.isInside(-0.5f, 1));
  // Edges whose height is below 1e-20 are skipped; the float nearest to
  // 1e-20 lies just below it, so a strip of that height contains nothing.
  const float thin = 1e-20f;
  EXPECT_FALSE(polygon({{0, 0}, {10, 0}, {10, thin}, {0, thin}}).isInside(5, thin / 2));
  const ets_FloatRect box = diamond.boundingBox();
  EXPECT_TRUE(box == ets_FloatRect(0, 0, 2, 2));
  // With no vertices the minimum is the largest float, so the box of an empty polygon does not
  // describe an area.
  EXPECT_EQ(ets_FloatPolygon().boundingBox().vecMin.x, 3.4028235e38f);

  // A fixed seed makes each run test the same polygons and points. The unsigned arithmetic wraps
  // by definition, and the shift leaves out the low bits, which repeat soonest in such a
  // generator.
  uint32 seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xffff) / 65536.0;
  };
  for (int32 shape = 0; shape < 20; ++shape) {
    const int32 n = 3 + shape % 9;
    std::vector<std::pair<float, float>> points;
    for (int32 k = 0; k < n; ++k) {
      // Each vertex stays within the first 80 percent of its own angular slot, so the angles rise
      // strictly and the vertices run counter-clockwise. The radius lies between 1 and 5.
      const double angle = 2 * M_PI * (k + 0.8 * next()) / n, radius = 1 + 4 * next();
      points.emplace_back(static_cast<float>(radius * std::cos(angle)),
                          static_cast<float>(radius * std::sin(angle)));
    }
    const ets_FloatPolygon p = polygon(points);
    EXPECT_NEAR(p.area(), shoelace(p), 1e-5 * std::fabs(shoelace(p)));
    for (int32 k = 0; k < 50; ++k) {
      const float x = static_cast<float>(12 * next() - 6), y = static_cast<float>(12 * next() - 6);
      // Close to an edge, float and double arithmetic may rightly disagree about the side, so
      // those points are left out.
      if (edgeDistance(p, x, y) < 1e-3) continue;
      EXPECT_EQ(p.isInside(x, y), crossingInside(p, x, y)) << shape << " " << x << " " << y;
    }
  }
  ets_FloatPolygon scaled;
  // A section of 2 x 4 goes onto 4 x 4, which doubles x and leaves y alone.
  scaled.rescale(square, ets_FloatRect(0, 0, 2, 4), 4, 4);
  EXPECT_TRUE(scaled == polygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
}

TEST_F(EtsShapesTest, Lines) {
  const ets_Line a(ets_Double2DVec(0, 0), ets_Double2DVec(1, 0));
  // The other line is x = 2, and with a direction of length 1 the parameter equals the distance
  // from the start.
  EXPECT_EQ(a.intersection(ets_Line(ets_Double2DVec(2, -1), ets_Double2DVec(0, 1))), 2);
  EXPECT_EQ(a.intersection(ets_Line(ets_Double2DVec(0, 1), ets_Double2DVec(-3, 0))),
            3.4028234663852886e38);
  // Independent: solve s1 + t d1 = s2 + u d2 by Cramer's rule.
  const ets_Line b(ets_Double2DVec(1, 2), ets_Double2DVec(2, 1));
  const ets_Line c(ets_Double2DVec(-1, 5), ets_Double2DVec(1, -3));
  // The determinant is 2 * 3 + 1 * 1 = 7 and the numerator is -2 * 3 + 1 * 3 = -3, so t is -3/7.
  // The lines meet behind the start of b, which the result shows by its sign.
  const double det = b.direction.x * -c.direction.y + c.direction.x * b.direction.y;
  const double rx = c.start.x - b.start.x, ry = c.start.y - b.start.y;
  EXPECT_NEAR(b.intersection(c), (rx * -c.direction.y + c.direction.x * ry) / det, 1e-12);
  // A line writes its two fields without a class name in front.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, b), "start = ( 1, 2 )\ndirection = ( 2, 1 )\n");
  ets_Line back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, b), back);
  EXPECT_EQ(back.direction.x, 2);
}

TEST_F(EtsShapesTest, Triangles) {
  ets_Triangle3D t;
  t.p1 = ets_Float3DVec(0, 0, 1);
  t.p2 = ets_Float3DVec(1, 0, 2);
  t.p3 = ets_Float3DVec(0, 1, 3);
  const std::string text = ebs_record(esm_IO_ASCII, t);
  EXPECT_EQ(
      text,
      "ets_Triangle3D 1.00\n{\n\tp1 = ( 0, 0, 1 )\n\tp2 = ( 1, 0, 2 )\n\tp3 = ( 0, 1, 3 )\n}\n");
  // The class id is followed by the version as an integer, 100 standing for the 1.00 of the text
  // form.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, t).substr(0, 10), binaryClassId(0x1033) + le32(100));
  ets_Triangle3D back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, t), back);
  EXPECT_TRUE(back == t);
  ets_Triangle3D reordered;
  // Fields may come in any order and may repeat. The last value wins, so p1 ends as (0, 0, 1) and
  // not (9, 9, 9).
  ebs_readRecord(esm_IO_ASCII,
                 "ets_Triangle3D 1.00 { p3 = ( 0, 1, 3 ) p1 = ( 9, 9, 9 ) "
                 "p2 = ( 1, 0, 2 ) p1 = ( 0, 0, 1 ) }",
                 reordered);
  EXPECT_TRUE(reordered == t);
  // An unknown field name ends the field list, so the error is about the missing closing brace.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "ets_Triangle3D 1.00 { p4 = ( 1 ) }", reordered);
            }).find("'}' expected"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "ets_Triangle3D 1.01 { }", reordered);
            }).find("newer"),
            std::string::npos);

  // Counter-clockwise: inside, an edge point is outside.
  EXPECT_TRUE(t.isInside(ets_Float2DVec(0.2f, 0.2f)));
  EXPECT_FALSE(t.isInside(ets_Float2DVec(0.5f, 0)));
  EXPECT_FALSE(t.isInside(ets_Float2DVec(1, 1)));
  ets_Triangle3D clockwise = t;
  // Swapping two vertices reverses the winding, and the same edge point that was outside before
  // now counts as inside.
  std::swap(clockwise.p2, clockwise.p3);
  EXPECT_TRUE(clockwise.isInside(ets_Float2DVec(0.5f, 0)));

  ets_Triangle3D target;
  target.p1 = ets_Float3DVec(1, 1, 0);
  target.p2 = ets_Float3DVec(3, 1, 0);
  target.p3 = ets_Float3DVec(1, 3, 0);
  // The edges (1, 0) and (0, 1) go to (2, 0) and (0, 2), which form the matrix, and p1 goes to (1,
  // 1), which is the offset.
  const ets_Float2DAlt alt = t.alt(target);
  EXPECT_TRUE(alt.mat == ets_Float2DMat(2, 0, 0, 2));
  EXPECT_TRUE(alt.vec == ets_Float2DVec(1, 1));
  ets_Triangle3D flat;
  // A triangle left at its defaults gives no usable edges. The expected result is the default
  // matrix together with the target's p1 as offset.
  const ets_Float2DAlt degenerate = flat.alt(target);
  EXPECT_TRUE(degenerate.mat == ets_Float2DMat());
  EXPECT_TRUE(degenerate.vec == ets_Float2DVec(1, 1));

  ets_Float3DVecArr points;
  points.size(2);
  points[1] = ets_Float3DVec(4, 5, 6);
  ets_Triangle3D picked;
  // An index may be used twice: p1 and p3 both take points[1], and p2 takes points[0].
  picked.set(ets_Int3DVec(1, 0, 1), points);
  EXPECT_EQ(picked.p3.z, 6);
  EXPECT_EQ(picked.p2.z, 0);
  // Index 2 is past the end of the two points and has to raise an error.
  EXPECT_NE(ebs_errorText([&] { picked.set(ets_Int3DVec(0, 2, 1), points); }), "");
  EXPECT_TRUE(picked.boundingBox() == ets_FloatRect(0, 0, 4, 5));
}

}  // namespace
