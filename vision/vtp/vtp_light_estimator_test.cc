// The light estimator: the neutral answer for missing or implausible
// reference nodes, the truncated texture reduction, and the light of a
// synthesised face through the whole fit-texture-fit chain.

#include "vision/vtp/vtp_light_estimator.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_test_geometry.h"

namespace {

class VtpLightEstimatorTest : public testing::Test {
 protected:
  // Runs before each test; the one-shot flag in vtp_init makes the repeats harmless.
  void SetUp() override { vtp_init(); }
};

// One node per mesh vertex, at the vertex, with its id.
egp_SpatialGraph graphOf(const vtp_Mesh& meshA) {
  egp_SpatialGraph graph;
  for (int32 i = 0; i < meshA.vertexCount(); ++i) {
    // Insertion hands back the base node type, and the cast gives access to the spatial position.
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = meshA.idArrE[i];
    node.pos = meshA.posArrE[i];
  }
  return graph;
}

vtp_LightEstimator estimatorWith(const vtp_Mesh& meshA, float valueA) {
  vtp_LightEstimator estimator;
  estimator.meshE.objectPtr = meshA.clone();
  // Nodes 0 and 1 are the reference pair, and valueA is their set distance. It equals the real
  // distance when no reduction is wanted.
  estimator.refDistanceE.set(0, 1, valueA);
  return estimator;
}

TEST_F(VtpLightEstimatorTest, NeutralWithoutUsableReference) {
  const vtp_Mesh mesh = vtp_testFrustum();
  const eim_ByteImage image(64, 64, false);
  egp_SpatialGraph graph = graphOf(mesh);
  const struct {
    const char* name;
    int32 id2;
    // The limit is ten times the 64-pixel width, 640, and a shift of 700 takes node 1 beyond it.
    float shift;
  } cases[] = {{"missing id", 99, 0}, {"more than ten widths apart", 1, 700}};
  for (const auto& c : cases) {
    vtp_LightEstimator estimator = estimatorWith(mesh, 64);
    estimator.refDistanceE.id2E = c.id2;
    // Each case shifts its own copy, so the first graph stays as built for the later cases and the
    // error check.
    egp_SpatialGraph g = graph;
    g.node(1).pos.x += c.shift;
    const ets_FloatVec light = estimator.estimate(image, g);
    ASSERT_EQ(light.size(), 4) << c.name;
    EXPECT_EQ(light[0], 0) << c.name;
    EXPECT_EQ(light[1], 0) << c.name;
    EXPECT_EQ(light[2], 0) << c.name;
    EXPECT_EQ(light[3], 1) << c.name;
  }
  // The mesh is checked before the reference distance, so a default estimator throws instead of
  // returning the neutral light.
  EXPECT_NE(ebs_errorText([&] { vtp_LightEstimator().estimate(image, graph); }).find("no mesh"),
            std::string::npos);
}

TEST_F(VtpLightEstimatorTest, ReductionIsTruncated) {
  const struct {
    float distance, value;
    int32 factor;
  } cases[] = {{100, 40, 2}, {70, 40, 1}, {39, 40, 1}, {120, 40, 3}, {100, 0, 1}};
  for (const auto& c : cases) {
    // An empty mesh is enough, because the factor depends on the reference value and the distance
    // alone.
    EXPECT_EQ(estimatorWith(vtp_Mesh(), c.value).reductionFactor(c.distance), c.factor)
        << c.distance << "/" << c.value;
  }
}

TEST_F(VtpLightEstimatorTest, EstimatesTheSynthesisedLight) {
  // The same light goes into the synthesised image and into the expectations, so the test needs no
  // stored reference numbers.
  const float L[3] = {-30, 45, 110};
  const float ambient = 50;
  const vtp_Mesh mesh = vtp_testFrustum();
  const eim_ByteImage image = vtp_testLitFrustum(L, ambient);
  // The graph holds the mesh's own positions, so the fit leaves it in
  // place; reference nodes 64 pixels apart at value 64 keep full size.
  const vtp_LightEstimator estimator = estimatorWith(mesh, 64);
  const ets_FloatVec light = estimator.estimate(image, graphOf(mesh));
  ASSERT_EQ(light.size(), 4);
  EXPECT_NEAR(light[0], L[0], 1.5);
  EXPECT_NEAR(light[1], L[1], 1.5);
  EXPECT_NEAR(light[2], L[2], 1.5);
  EXPECT_NEAR(light[3], ambient, 1.5);
}

TEST_F(VtpLightEstimatorTest, RecordRoundTrips) {
  vtp_LightEstimator estimator = estimatorWith(vtp_testFrustum(), 42);
  estimator.relativeE = true;
  for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Writing the object read back and comparing whole records also covers fields without a check
    // of their own, such as the reference ids.
    const std::string record = ebs_record(form, estimator);
    vtp_LightEstimator back;
    ebs_readRecord(form, record, back);
    EXPECT_EQ(ebs_record(form, back), record);
    EXPECT_TRUE(back.relativeE);
    EXPECT_FLOAT_EQ(back.refDistanceE.valueE, 42);
    ASSERT_FALSE(back.meshE.isEmpty());
    // The triangle count shows that the mesh content came back, not just a non-empty reference.
    EXPECT_EQ(static_cast<const vtp_Mesh&>(*back.meshE.objectPtr).triangleCount(), 10);
  }
  const vtp_LightEstimator copy(estimator);
  // The copy constructor goes through the assignment, which clones the mesh, so the two pointers
  // must differ.
  EXPECT_NE(copy.meshE.objectPtr.get(), estimator.meshE.objectPtr.get());
}

}  // namespace
