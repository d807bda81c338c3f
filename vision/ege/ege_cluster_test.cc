// Point clusters, ball clusters and cluster arrays: records against golden
// texts and independently built binary images, geometry, the radius rules,
// painting through the recording surface, and the factory.

#include "vision/ege/ege_cluster_arr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ege/ege_library.h"
#include "vision/egr/testing/egr_recording_graphics.h"

namespace {

// SetUp runs before each test, so ege_init() is called many times in one process and has to put up
// with that.
class EgeClusterTest : public testing::Test {
 protected:
  void SetUp() override { ege_init(); }
};

ege_Cluster2D cluster2D(std::initializer_list<ets_Float2DVec> pointsA) {
  ege_Cluster2D cluster;
  for (const ets_Float2DVec& p : pointsA) cluster.append(p);
  return cluster;
}

ege_Cluster3D cluster3D(std::initializer_list<ets_Float3DVec> pointsA) {
  ege_Cluster3D cluster;
  for (const ets_Float3DVec& p : pointsA) cluster.append(p);
  return cluster;
}

// Each append gives its point radius 0, and the second loop then overwrites the radii in order.
// radiiA must not be longer than pointsA, since the index is not checked here; missing radii stay
// 0.
ege_BallCluster2D ball(std::initializer_list<ets_Float2DVec> pointsA,
                       std::initializer_list<float> radiiA) {
  ege_BallCluster2D cluster;
  for (const ets_Float2DVec& p : pointsA) cluster.append(p);
  int32 i = 0;
  for (float r : radiiA) cluster.radiusArr[i++] = r;
  return cluster;
}

// A plane object that is not a cluster.
class OtherObject2D : public ege_Object2D {
 public:
  // The stubs cover the pure virtual methods so that the class can be created. classId() and
  // paint() are left to the base, so messages call it 'ege_Object2D' and painting reaches the base
  // form that throws.
  ets_Float2DVec center() const override { return ets_Float2DVec(); }
  OtherObject2D& operator+=(const ets_Float2DVec&) override { return *this; }
  OtherObject2D& scale(const ets_Float2DVec&, float) override { return *this; }
  OtherObject2D& rotate(const ets_Float2DVec&, float) override { return *this; }
  OtherObject2D& rescale(const ege_Object2D&, const ets_FloatRect&, float, float) override {
    return *this;
  }
  OtherObject2D& invRescale(const ege_Object2D&, const ets_FloatRect&, float, float) override {
    return *this;
  }
  OtherObject2D& transform(const ets_VectorMap2D&) override { return *this; }
};

// Copies the bit pattern, so the expected bytes do not come from the stream code under test: 1 is
// 0x3F800000 and gives the bytes 00 00 80 3F.
std::string floatBytes(float valueA) {
  uint32 bits;
  memcpy(&bits, &valueA, 4);
  return le32(bits);
}

// ---------------------------------------------------------------- records

TEST_F(EgeClusterTest, AsciiRecordsMatchTheirGoldenTexts) {
  const ege_Cluster2D c2 = cluster2D({{1, 2}, {3.5f, -4}});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, c2), "ege_Cluster2D 1.00 size = 2\n( 1, 2 )\n( 3.5, -4 )\n");

  const ege_BallCluster2D b = ball({{1, 2}, {3.5f, -4}}, {0.5f, 2});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, b),
            "ege_BallCluster2D 1.00 size = 2\n( 1, 2 )\n( 3.5, -4 )\n"
            "ege_BallCluster2D version = 1.00 \nradius arr = ets_FloatVec size = 2 ( 0.5, 2 )\n");

  const ege_Cluster3D c3 = cluster3D({{1, 2, 3}, {-1, 0.25f, 0}});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, c3),
            "ege_Cluster3D ege_Object3D version = 1.00 \nversion nr. of ege_Cluster3D = 1.00 \n"
            "size = 2\n( 1, 2, 3 )\n( -1, 0.25, 0 )\n");

  // The second cluster stays empty and still writes a full record with size = 0. The line break
  // before its comma belongs to the last point of the first cluster.
  ege_Cluster2DArr arr2;
  arr2.size(2);
  arr2[0] = cluster2D({{1, 2}});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, arr2),
            "ege_Cluster2DArr ege_Cluster2DArr version = 1.00 \nsize = 2 ( ege_Cluster2D 1.00 "
            "size = 1\n( 1, 2 )\n, ege_Cluster2D 1.00 size = 0\n )");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ege_Cluster3DArr()),
            "ege_Cluster3DArr ege_Cluster3DArr version = 1.00 \nsize = 0 (  )");
}

TEST_F(EgeClusterTest, BinaryRecordsAreLittleEndianImages) {
  const std::string v100 = le32(100);
  const ege_Cluster2D c2 = cluster2D({{1, -2}});
  EXPECT_EQ(ebs_record(esm_IO_BINARY, c2),
            binaryClassId(0x3002) + v100 + le32(1) + floatBytes(1) + floatBytes(-2));
  const ege_Cluster3D c3 = cluster3D({{1, 2, 3}});
  // v100 appears twice: once for the ege_Object3D part and once for the cluster.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, c3), binaryClassId(0x3006) + v100 + v100 + le32(1) +
                                               floatBytes(1) + floatBytes(2) + floatBytes(3));
  const ege_BallCluster2D b = ball({{1, -2}}, {4});
  // The radii are a complete object record inside the ball's record, with a class id of their own
  // before count and values.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, b), binaryClassId(0x3004) + v100 + le32(1) + floatBytes(1) +
                                              floatBytes(-2) + v100 + binaryClassId(0x1014) +
                                              le32(1) + floatBytes(4));
}

TEST_F(EgeClusterTest, RecordsReadBack) {
  ege_Cluster2DArr arr2;
  arr2.size(2);
  arr2[0] = cluster2D({{1, 2}, {-3, 4.5f}});
  arr2[1] = cluster2D({{7, 8}});
  ege_Cluster3DArr arr3;
  arr3.size(1);
  arr3[0] = cluster3D({{1, 2, 3}, {4, 5, 6}});
  const ege_BallCluster2D b = ball({{1, 2}, {3, 4}}, {0.5f, 7});
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const ege_Cluster2DArr empty;
    const std::vector<const ebs_Object*> objects = {&arr2[0], &b, &arr3[0], &arr2, &arr3, &empty};
    for (const ebs_Object* object : objects) {
      const std::string bytes = ebs_record(type, *object);
      ebs_ObjectPtr back = object->classId().create();
      // The pointer took a reference of its own, so the one from create() is given back and the
      // object dies with the pointer.
      back->unref();
      const int64 end = ebs_readRecord(type, bytes, *back);
      // Everything is read but, in text, the closing line break.
      EXPECT_EQ(bytes.find_first_not_of("\n", static_cast<size_t>(end)), std::string::npos)
          << object->classId().name;
      EXPECT_TRUE(*back == *object) << object->classId().name << " " << type;
    }
    // The comparison above covers class, count and points but not radii, because ege_BallCluster2D
    // inherits operator== from ege_Cluster2D; the radii are therefore checked by hand.
    ege_BallCluster2D readBall;
    ebs_readRecord(type, ebs_record(type, b), readBall);
    ASSERT_EQ(readBall.radiusArr.size(), 2);
    EXPECT_EQ(readBall.radiusArr[1], 7);
  }
}

TEST_F(EgeClusterTest, NewerVersionsAreRefused) {
  const std::string refused =
      "ert_Error void ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId classIdA ) "
      "const: in class '%s' of version '1.00':\nDetected data block with higher version number "
      "'1.01'.\nProbably an update of the VXT library is required.";
  auto expected = [&](const char* classA) {
    return std::string(ebs_format(refused.c_str(), classA).cStr());
  };
  struct Case {
    std::string text;
    ebs_Object* object;
    const char* named;
  };
  ege_Cluster2D c2;
  ege_BallCluster2D b;
  ege_Cluster3D c3;
  ege_Cluster2DArr arr;
  // A record with several parts is refused at the first part that is too new: the ball passes the
  // cluster part at 1.00 and fails on its own 1.01, and the 3D cluster can fail in its base part
  // or in its own.
  const std::vector<Case> cases = {
      {"ege_Cluster2D 1.01 size = 0\n", &c2, "ege_Cluster2D"},
      {"ege_BallCluster2D 1.00 size = 0\nege_BallCluster2D version = 1.01 \nradius arr = "
       "ets_FloatVec size = 0 (  )\n",
       &b, "ege_BallCluster2D"},
      {"ege_Cluster3D ege_Object3D version = 1.01 \n", &c3, "ege_Object3D"},
      {"ege_Cluster3D ege_Object3D version = 1.00 \nversion nr. of ege_Cluster3D = 1.01 \n", &c3,
       "ege_Cluster3D"},
      {"ege_Cluster2DArr ege_Cluster2DArr version = 1.01 \nsize = 0 (  )", &arr,
       "ege_Cluster2DArr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, *c.object); }),
              expected(c.named))
        << c.text;
  }
  // Older versions are read.
  ebs_readRecord(esm_IO_ASCII, "ege_Cluster2D 0.99 size = 1\n( 5, 6 )\n", c2);
  EXPECT_TRUE(c2 == cluster2D({{5, 6}}));
}

TEST_F(EgeClusterTest, DamagedRecordsAreRefusedBeforeUse) {
  ege_Cluster2D c2;
  // A count beyond the bytes left, and a short count.
  EXPECT_NE(ebs_errorText([&] {
              // The record announces 1000 points, 8000 bytes, and ends right after the count.
              ebs_readRecord(esm_IO_BINARY, binaryClassId(0x3002) + le32(100) + le32(1000), c2);
            }),
            "");
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, binaryClassId(0x3002) + le32(100) + "\1", c2);
            }),
            "");
  // Radii must match the points they belong to.
  ege_BallCluster2D b;
  // Both lists are well formed by themselves; the record is refused because their lengths differ.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(
                  esm_IO_ASCII,
                  "ege_BallCluster2D 1.00 size = 2\n( 1, 2 )\n( 3, 4 )\nege_BallCluster2D "
                  "version = 1.00 \nradius arr = ets_FloatVec size = 1 ( 3 )\n",
                  b);
            }).find("1 radii for 2 points"),
            std::string::npos);
}

// ---------------------------------------------------------------- factory and assignment

TEST_F(EgeClusterTest, FactoryCreatesTheClusterClasses) {
  for (uint32 number : {0x3002u, 0x3004u, 0x3006u, 0x300cu, 0x300du}) {
    const ebs_ObjectPtr object(ege_create(number));
    object->unref();  // the pointer holds the only reference
    EXPECT_EQ(object->classId().number, number);
  }
  EXPECT_EQ(ebs_errorText([] { ege_create(0x3001); }),
            "ert_Error ebs_Object* ege_create( uint32 classIdA ): creation of class 'ege_Object2D' "
            "is disabled or not implemented");
}

TEST_F(EgeClusterTest, AssignmentsConvertBetweenDimensions) {
  ege_Cluster2D c2;
  // The cast selects the ebs_Object overload, which chooses the conversion by the run-time class:
  // (1, 2, 3) loses its z here, and (1, 2) gains z = 0 below.
  c2 = static_cast<const ebs_Object&>(cluster3D({{1, 2, 3}, {4, 5, 6}}));
  EXPECT_TRUE(c2 == cluster2D({{1, 2}, {4, 5}}));
  ege_Cluster3D c3;
  c3 = static_cast<const ebs_Object&>(cluster2D({{1, 2}}));
  EXPECT_TRUE(c3 == cluster3D({{1, 2, 0}}));
  EXPECT_EQ(ebs_errorText([&] { c2 = static_cast<const ebs_Object&>(ege_Cluster2DArr()); }),
            "ert_Error ebs_Object& ege_Cluster2D::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ege_Cluster2DArr&' into 'ege_Cluster2D&'");
  // A cluster and a ball cluster with equal points are not equal objects.
  EXPECT_FALSE(cluster2D({{1, 2}}) == ball({{1, 2}}, {1}));
  // A ball cluster takes the radii of a ball, the points alone of a cluster.
  ege_BallCluster2D b = ball({{0, 0}}, {3});
  b = static_cast<const ebs_Object&>(ball({{1, 1}, {2, 2}}, {4, 5}));
  EXPECT_EQ(b.radiusArr[1], 5);
  b = static_cast<const ebs_Object&>(cluster2D({{1, 1}, {2, 2}}));
  EXPECT_EQ(b.radiusArr.size(), 2);
}

TEST_F(EgeClusterTest, ArrayCopiesHoldTheirClusters) {
  ege_Cluster2DArr arr;
  arr.size(2);
  arr[0] = cluster2D({{1, 2}});
  arr[1] = cluster2D({{3, 4}, {5, 6}});
  // Clone, object reference and copy all copy the clusters.
  const ebs_ObjectPtr clone = arr.clone();
  EXPECT_TRUE(*clone == arr);
  const ebs_ObjectRef ref(arr);
  EXPECT_TRUE(ref == arr);
  const ege_Cluster2DArr copy(arr);
  ASSERT_EQ(copy.size(), 2);
  EXPECT_TRUE(copy[1] == arr[1]);
  // Freeing the source shows that the copy owns its points: copy[1] still has two.
  arr.free();
  EXPECT_EQ(arr.size(), 0);
  EXPECT_EQ(copy[1].size(), 2);

  ege_Cluster3DArr arr3;
  arr3.size(1);
  arr3[0] = cluster3D({{1, 2, 3}});
  ege_Cluster3DArr other;
  other = static_cast<const ebs_Object&>(arr3);
  EXPECT_TRUE(other == arr3);
  EXPECT_FALSE(other == ege_Cluster3DArr());
}

// ---------------------------------------------------------------- geometry

TEST_F(EgeClusterTest, CentreBoxAndSpread) {
  const ege_Cluster2D empty;
  EXPECT_TRUE(empty.center() == ets_Float2DVec(0, 0));
  EXPECT_TRUE(empty.boundingBox() == ets_FloatRect(0, 0, 0, 0));
  EXPECT_EQ(empty.rmsDistance(), 0);
  EXPECT_EQ(cluster2D({{3, 4}}).rmsDistance(), 0);
  const ege_Cluster2D c = cluster2D({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
  EXPECT_TRUE(c.center() == ets_Float2DVec(2, 1));
  EXPECT_TRUE(c.boundingBox() == ets_FloatRect(0, 0, 4, 2));
  // The centre is (2, 1), and each corner lies 2 away in x and 1 in y, so the mean squared
  // distance is 4 + 1 = 5.
  EXPECT_FLOAT_EQ(c.rmsDistance(), std::sqrt(5.0f));
  EXPECT_TRUE(cluster3D({{1, 2, 3}, {3, 4, 5}}).center() == ets_Float3DVec(2, 3, 4));
}

TEST_F(EgeClusterTest, GridsRunRowByRow) {
  ege_Cluster2D c;
  // Three columns over a width of 4 are 4 / (3 - 1) = 2 apart, and two rows over a height of 2 are
  // 2 apart.
  c.grid(3, 2, ets_FloatRect(0, 0, 4, 2));
  EXPECT_TRUE(c == cluster2D({{0, 0}, {2, 0}, {4, 0}, {0, 2}, {2, 2}, {4, 2}}));
  // A single column has no spacing to derive; it stands at the left edge, x = 5.
  c.grid(1, 2, ets_FloatRect(5, 0, 9, 2));
  EXPECT_TRUE(c == cluster2D({{5, 0}, {5, 2}}));
  ege_Cluster3D c3;
  c3.grid(2, 1, 2, 0, 0, 0, 1);
  EXPECT_TRUE(c3 == cluster3D({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}));
  // Counts whose product leaves int32 are refused before the cluster changes,
  // instead of sizing it to the wrapped product and filling past its end.
  EXPECT_NE(ebs_errorText([&] { c.grid(65536, 65537, 0, 0, 1); }), "");
  // 65536 x 65537 is 2^32 + 65536, which would wrap to 65536 points. The two points of the grid
  // before are still there.
  EXPECT_TRUE(c == cluster2D({{5, 0}, {5, 2}}));
  // 2048 x 2048 x 1024 is 2^32 and would wrap to 0; the cluster keeps the four points from above.
  EXPECT_NE(ebs_errorText([&] { c3.grid(2048, 2048, 1024, 0, 0, 0, 1); }), "");
  EXPECT_EQ(c3.size(), 4);
}

TEST_F(EgeClusterTest, AppendingDoublesTheStorage) {
  ege_Cluster2D c;
  ege_Cluster3D c3;
  ege_BallCluster2D b;
  std::vector<int32> capacities, capacities3, radiusCapacities;
  for (int32 i = 0; i < 5; ++i) {
    c.append(ets_Float2DVec(static_cast<float>(i), 1));
    c3.append(ets_Float3DVec(static_cast<float>(i), 1, 2));
    b.append(ets_Float2DVec(static_cast<float>(i), 1));
    capacities.push_back(c.allocatedSizeE);
    capacities3.push_back(c3.allocatedSizeE);
    radiusCapacities.push_back(b.radiusArr.allocatedSizeE);
  }
  // The capacity after each of the five appends: it doubles when the count passes 1, 2 and 4, and
  // the radius array grows in step with the points.
  const std::vector<int32> expected = {1, 2, 4, 4, 8};
  EXPECT_EQ(capacities, expected);
  EXPECT_EQ(capacities3, expected);
  EXPECT_EQ(radiusCapacities, expected);
  EXPECT_TRUE(c[4] == ets_Float2DVec(4, 1));
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(b.radiusArr[i], 0) << i;
  // Appending a cluster to itself doubles it.
  c.append(c);
  // The five points are appended after themselves, so c[9] is the copy of c[4]; the source may
  // move when the storage grows.
  ASSERT_EQ(c.size(), 10);
  EXPECT_TRUE(c[9] == ets_Float2DVec(4, 1));
}

TEST_F(EgeClusterTest, RadiiFollowThePoints) {
  ege_BallCluster2D b = ball({{0, 0}, {1, 0}}, {2, 3});
  // Appending another ball cluster keeps its radii; a plain cluster adds 0.
  b.append(ball({{5, 5}}, {9}));
  b.append(cluster2D({{6, 6}}));
  ASSERT_EQ(b.radiusArr.size(), 4);
  EXPECT_EQ(b.radiusArr[0], 2);
  EXPECT_EQ(b.radiusArr[2], 9);
  EXPECT_EQ(b.radiusArr[3], 0);
  // copyPoint brings the radius of a ball only.
  b.copyPoint(0, ball({{7, 7}}, {11}), 0);
  b.copyPoint(1, cluster2D({{8, 8}}), 0);
  EXPECT_EQ(b.radiusArr[0], 11);
  // Point 1 moved to (8, 8) but kept its radius 3, since a plain cluster has none to give.
  EXPECT_EQ(b.radiusArr[1], 3);
  // Growing beyond the radius storage resets every radius.
  b.size(40);
  for (int32 i = 0; i < 40; ++i) ASSERT_EQ(b.radiusArr[i], 0) << i;
  // Scaling, and maps with a linear part, scale the radii.
  ege_BallCluster2D s = ball({{1, 1}, {3, 1}}, {1, 2});
  // Without a centre argument the cluster scales about its own centre, (2, 1): x = 1 becomes 2 +
  // (1 - 2) * 3 = -1, and the radii 1 and 2 become 3 and 6.
  s.scale(3);
  EXPECT_EQ(s.radiusArr[1], 6);
  EXPECT_TRUE(s[0] == ets_Float2DVec(-1, 1));
  // The determinant is 4, so the radii grow by its root 2, from 3 and 6 to 6 and 12. The shift
  // moves the points alone: x = -1 becomes -2 + 1 = -1.
  ets_Float2DAlt doubling(ets_Float2DMat(2, 0, 0, 2), ets_Float2DVec(1, 0));
  s.transform(doubling);
  EXPECT_EQ(s.radiusArr[0], 6);
  EXPECT_EQ(s.radiusArr[1], 12);
  EXPECT_TRUE(s[0] == ets_Float2DVec(-1, 2));
  // A mirror keeps the size of a disc.
  s.transform(ets_Float2DMat(-1, 0, 0, 1));
  // The determinant is -1; taking its absolute value first gives a factor of 1.
  EXPECT_EQ(s.radiusArr[0], 6);
  s.rotate(ets_Float2DVec(0, 0), 1);
  EXPECT_EQ(s.radiusArr[0], 6);
}

TEST_F(EgeClusterTest, RescaleAndBack) {
  // The section is 20 wide and 40 high, so a 100 x 200 frame enlarges both directions by 5. The
  // corner (30, 60) lands on (100, 200).
  const ets_FloatRect section(10, 20, 30, 60);
  ege_BallCluster2D b = ball({{10, 20}, {30, 60}, {15, 25}}, {2, 4, 8});
  ege_BallCluster2D mapped;
  mapped = b;
  mapped.rescale(b, section, 100, 200);
  EXPECT_TRUE(mapped[1] == ets_Float2DVec(100, 200));
  EXPECT_EQ(mapped.radiusArr[0], 2 * 5);
  // Source and target are the same cluster, so points and radii are mapped back in place.
  mapped.invRescale(mapped, section, 100, 200);
  EXPECT_TRUE(mapped == b);
  // operator== leaves the radii out, so one is checked separately: 8 * 5 / 5 = 8.
  EXPECT_EQ(mapped.radiusArr[2], 8);

  // A source of another class is refused before any radius changes.
  const OtherObject2D other;
  ege_BallCluster2D kept = ball({{1, 1}}, {5});
  EXPECT_EQ(ebs_errorText([&] { kept.rescale(other, section, 1, 1); }),
            "ert_Error ege_Cluster2D::rescale( const ege_Object2D& object2DA, const ets_FloatRect& "
            "sectionA, int32 tgtWidthA, int32 tgtHeightA ): object2DA 'ege_Object2D' is not an "
            "ege_Cluster2D ");
  EXPECT_EQ(ebs_errorText([&] { kept.invRescale(other, section, 1, 1); }),
            "ert_Error ege_Cluster2D::invRescale( const ege_Object2D& object2DA, const "
            "ets_FloatRect& sectionA, int32 srcWidthA, int32 srcHeightA ): object2DA "
            "'ege_Object2D' is not an ege_Cluster2D ");
  EXPECT_EQ(kept.radiusArr[0], 5);
  EXPECT_TRUE(kept[0] == ets_Float2DVec(1, 1));
}

TEST_F(EgeClusterTest, ScalingIsFusedAndRotationIsNot) {
  // (x - c) f + c with x - c = f = 1 + 2^-12 and c = -1: the product needs
  // one bit more than a float holds, which only the fused form keeps.
  const float step = std::ldexp(1.0f, -12);
  const float f = 1 + step;
  ege_Cluster2D c = cluster2D({{step, step}});
  c.scale(ets_Float2DVec(-1, -1), f);
  // (1 + 2^-12)^2 is 1 + 2^-11 + 2^-24. Rounding that product to float before c is added would
  // drop the last term and leave 2^-11.
  const float fused = std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24);
  EXPECT_EQ(c[0].x, fused);
  EXPECT_EQ(c[0].y, fused);
  ege_Cluster3D c3 = cluster3D({{step, step, step}});
  c3.scale(ets_Float3DVec(-1, -1, -1), f);
  EXPECT_EQ(c3[0].z, fused);

  // Rotation evaluates c + dx cos - dy sin in double, rounded once.
  ege_Cluster2D r = cluster2D({{3, 1}});
  r.rotate(ets_Float2DVec(1, 1), 0.5f);
  const double k = std::cos(0.5), s = std::sin(0.5);
  // The point (3, 1) lies 2 to the right of the centre and level with it, so dx = 2 and dy = 0,
  // giving about (2.755, 1.959). The expected values repeat the order of the double operations,
  // because the comparison is exact.
  EXPECT_EQ(r[0].x, static_cast<float>(1.0 + 2.0 * k - 0.0 * s));
  EXPECT_EQ(r[0].y, static_cast<float>(1.0 + 2.0 * s + 0.0 * k));
}

TEST_F(EgeClusterTest, TranslationAddsToEveryPoint) {
  const ets_Float2DVec shifts[] = {{0, 0}, {2, 0}, {0, -3}, {1.5f, 2}};
  for (const ets_Float2DVec& shift : shifts) {
    ege_Cluster2D c = cluster2D({{1, 2}, {-4, 8}});
    c += shift;
    EXPECT_TRUE(c == cluster2D({{1 + shift.x, 2 + shift.y}, {-4 + shift.x, 8 + shift.y}}));
  }
  // One shift for each path of the 3D operator+=: none, x, y, z, and (1, 0, 3) for the general
  // one, where y = 0 must not lead to a single-axis branch.
  const ets_Float3DVec shifts3[] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 0, 3}};
  for (const ets_Float3DVec& shift : shifts3) {
    ege_Cluster3D c = cluster3D({{1, 2, 3}});
    c += shift;
    EXPECT_TRUE(c == cluster3D({{1 + shift.x, 2 + shift.y, 3 + shift.z}}));
  }
}

TEST_F(EgeClusterTest, PaintDrawsOnACloneOfTheSurface) {
  egr_RecordingGraphics graphics;
  cluster2D({{1.5f, 2.4f}, {-0.5f, -2.6f}}).paint(graphics, 10, 20);
  // The caller's surface is untouched; the clone saw the calls.
  EXPECT_TRUE(graphics.callsE.empty());

  // A surface whose clones report back to it.
  struct Shared {
    std::vector<std::string> calls;
  };
  // The clone dies when paint() returns, so its recorded calls would be lost. Each surface instead
  // hands them to the shared list in its destructor.
  class Reporting : public egr_RecordingGraphics {
   public:
    explicit Reporting(Shared* sharedA) : sharedE(sharedA) {}
    ebs_ObjectPtr clone() const override {
      // The copy starts with an empty callsE; copying the calls made so far would report them
      // twice.
      Reporting* copy = new Reporting(sharedE);
      copy->unref();
      return ebs_ObjectPtr(copy);
    }
    ~Reporting() override {
      sharedE->calls.insert(sharedE->calls.end(), callsE.begin(), callsE.end());
    }
    Shared* sharedE;
  };
  auto painted = [](const ege_Object2D& objectA, int32 xA, int32 yA) {
    Shared shared;
    {
      // The inner block ends the surface's life before shared.calls is read, so calls made on the
      // caller's own surface would appear in the result as well.
      Reporting surface(&shared);
      objectA.paint(surface, ets_Int2DVec(xA, yA));
    }
    return shared.calls;
  };
  // With halves rounded up, 1.5 and 2.4 both become 2, while -0.5 and -2.6 become 0 and -3; the
  // offset (10, 20) then gives (12, 22) and (10, 17).
  EXPECT_EQ(
      painted(cluster2D({{1.5f, 2.4f}, {-0.5f, -2.6f}}), 10, 20),
      (std::vector<std::string>{"setColor 0 -1 0", "drawMarker 12 22 2", "drawMarker 10 17 2"}));
  // The centre is rounded but the radius is truncated, so 3.9 draws as 3.
  EXPECT_EQ(painted(ball({{1.5f, 2.4f}}, {3.9f}), 0, 0),
            (std::vector<std::string>{"setColor 0 -1 0", "drawCircle 2 2 3"}));
  Shared shared;
  {
    Reporting surface(&shared);
    cluster3D({{4.4f, 5.5f, 9}}).paint(surface, 1, 1);
  }
  // 4.4 and 5.5 round to 4 and 6 before the offset of 1 is added; z = 9 plays no part.
  EXPECT_EQ(shared.calls, (std::vector<std::string>{"setColor 0 -1 0", "drawMarker 5 7 2"}));

  const OtherObject2D other;
  egr_RecordingGraphics plain;
  EXPECT_EQ(ebs_errorText([&] { other.paint(plain, 0, 0); }),
            "ert_NotImplementedError ege_Object2D::paint( egr_Graphics&, int32, int32 ): not "
            "implemented");
}

}  // namespace
