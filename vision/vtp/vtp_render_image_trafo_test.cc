// The render image transform: the face re-rendered at the target distance
// and centre with the landmarks of the rendered face, mirroring chosen by
// head pan and by light, the checks of its references, and the record.

#include "vision/vtp/vtp_render_image_trafo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_renderer.h"
#include "vision/vtp/vtp_test_geometry.h"

namespace {

class VtpRenderImageTrafoTest : public testing::Test {
 protected:
  void SetUp() override { vtp_init(); }
};

const float kLight[3] = {-60, 20, 120};
constexpr float kAmbient = 40;

// The frustum with its left and right sides mirrored onto each other.
vtp_Mesh symmetricFrustum() {
  vtp_Mesh mesh = vtp_testFrustum();
  const int32 mirror[8] = {1, 0, 3, 2, 5, 4, 7, 6};
  for (int32 i = 0; i < 8; ++i) mesh.symMapE[i] = mirror[i];
  return mesh;
}

egp_SpatialGraph graphOf(const vtp_Mesh& meshA, float panA = 0) {
  egp_SpatialGraph graph;
  for (int32 i = 0; i < meshA.vertexCount(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = meshA.idArrE[i];
    node.pos = meshA.posArrE[i];
  }
  graph.principalMat = vde_poseMat(ets_Float3DVec(0, panA, 0), vde_EULER_CONVENTION_1);
  return graph;
}

vtp_RenderImageTrafo trafoFor(const vtp_Mesh& meshA) {
  vtp_RenderImageTrafo trafo;
  trafo.refMeshE.objectPtr = meshA.clone();
  trafo.rendererE.objectPtr = vtp_Renderer().clone();
  trafo.targetDistanceE.set(0, 1, 32);
  trafo.widthE = 40;
  trafo.heightE = 36;
  trafo.targetOffsetE = ets_Float2DVec(2, -1);
  return trafo;
}

TEST_F(VtpRenderImageTrafoTest, RendersAtTheTargetDistanceAndCentre) {
  const vtp_Mesh mesh = symmetricFrustum();
  const eim_ByteImage image = vtp_testLitFrustum(kLight, kAmbient);
  const vtp_RenderImageTrafo trafo = trafoFor(mesh);
  eim_ByteImage out;
  egp_SpatialGraph outGraph;
  trafo.process(image, graphOf(mesh), out, outGraph);
  ASSERT_EQ(out.width(), 40);
  ASSERT_EQ(out.height(), 36);

  // Nodes 0 and 1 lie 64 apart and shall lie 32 apart: the face is halved
  // about its centre, which lands at the image centre plus the offset.
  const ets_Float3DVec c = mesh.center();
  ASSERT_EQ(outGraph.nodeCount(), 8);
  EXPECT_EQ(outGraph.edgeCount(), 0);
  for (int32 i = 0; i < 8; ++i) {
    const ets_Float3DVec& p = outGraph.node(i).pos;
    EXPECT_EQ(outGraph.node(i).id, i);
    EXPECT_NEAR(p.x, 0.5f * (mesh.posArrE[i].x - c.x) + 22, 1e-3) << i;
    EXPECT_NEAR(p.y, 0.5f * (mesh.posArrE[i].y - c.y) + 17, 1e-3) << i;
  }
  EXPECT_NEAR(outGraph.principalMat.det(), 1, 1e-4);
  // The middle of the flat top shows the top's brightness.
  const int32 x = static_cast<int32>(0.5f * (32 - c.x) + 22);
  const int32 y = static_cast<int32>(0.5f * (32 - c.y) + 17);
  EXPECT_EQ(out.pixel(x, y), image.pixel(32, 32));
  EXPECT_EQ(out.pixel(0, 0), 128);
}

TEST_F(VtpRenderImageTrafoTest, MirrorsByPanAndByLight) {
  const vtp_Mesh mesh = symmetricFrustum();
  const eim_ByteImage image = vtp_testLitFrustum(kLight, kAmbient);
  auto render = [&](const vtp_RenderImageTrafo& trafoA, float panA) {
    eim_ByteImage out;
    trafoA.process(image, graphOf(mesh, panA), out);
    return ebs_record(esm_IO_BINARY, out);
  };
  vtp_RenderImageTrafo mirroring = trafoFor(mesh);
  vtp_Renderer swapped;
  swapped.mirrorTextureE = true;
  mirroring.rendererE.objectPtr = swapped.clone();
  const vtp_RenderImageTrafo plain = trafoFor(mesh);
  ASSERT_NE(render(plain, -30), render(mirroring, -30));

  vtp_RenderImageTrafo byPan = trafoFor(mesh);
  byPan.mirrorPanLimitE = 20;
  EXPECT_EQ(render(byPan, -30), render(mirroring, -30));
  EXPECT_EQ(render(byPan, -10), render(plain, -10));
  EXPECT_EQ(render(byPan, 30), render(plain, 30));

  // The texture's light comes from the left (Lx = -60 in the face frame).
  vtp_RenderImageTrafo byLight = trafoFor(mesh);
  byLight.mirrorLightLimitE = 30;
  EXPECT_EQ(render(byLight, 0), render(mirroring, 0));
  byLight.mirrorLightLimitE = 90;
  EXPECT_EQ(render(byLight, 0), render(plain, 0));
}

TEST_F(VtpRenderImageTrafoTest, ChecksItsReferences) {
  const vtp_Mesh mesh = symmetricFrustum();
  const eim_ByteImage image = vtp_testLitFrustum(kLight, kAmbient);
  eim_ByteImage out;
  vtp_RenderImageTrafo trafo = trafoFor(mesh);
  trafo.refMeshE.objectPtr = ebs_ObjectPtr();
  EXPECT_EQ(ebs_errorText([&] { trafo.process(image, graphOf(mesh), out); }),
            "ert_Error refMeshE not defined");
  trafo = trafoFor(mesh);
  trafo.rendererE.objectPtr = vtp_Mesh().clone();
  EXPECT_EQ(ebs_errorText([&] { trafo.process(image, graphOf(mesh), out); }),
            "ert_Error missing or invalid rendererE");
  // A target mesh with another vertex count is refused before it replaces
  // the geometry that the texture positions belong to.
  trafo = trafoFor(mesh);
  vtp_Mesh shorter = mesh;
  ASSERT_TRUE(shorter.removeVertex(7));
  trafo.targetMeshE.objectPtr = shorter.clone();
  EXPECT_EQ(ebs_errorText([&] { trafo.process(image, graphOf(mesh), out); }),
            "ert_Error target mesh has 7 vertices, the reference mesh 8");
  // A target equal to the reference renders as the reference does.
  trafo.targetMeshE.objectPtr = mesh.clone();
  egp_SpatialGraph withTarget, without;
  trafo.process(image, graphOf(mesh), out, withTarget);
  trafoFor(mesh).process(image, graphOf(mesh), out, without);
  EXPECT_NEAR(withTarget.node(5).pos.x, without.node(5).pos.x, 1e-3);
  EXPECT_TRUE(trafo.isCompatible(image, out));
}

TEST_F(VtpRenderImageTrafoTest, RecordRoundTrips) {
  vtp_RenderImageTrafo trafo = trafoFor(symmetricFrustum());
  trafo.warpTargetMeshE = false;
  trafo.targetPoseE = ets_Float3DVec(5, -10, 2);
  trafo.mirrorPanLimitE = 15;
  for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(form, trafo);
    vtp_RenderImageTrafo back;
    ebs_readRecord(form, record, back);
    EXPECT_EQ(ebs_record(form, back), record);
    EXPECT_FALSE(back.warpTargetMeshE);
    EXPECT_EQ(back.heightE, 36);
    EXPECT_FLOAT_EQ(back.targetPoseE.y, -10);
    EXPECT_FLOAT_EQ(back.mirrorPanLimitE, 15);
    EXPECT_FALSE(back.refMeshE.isEmpty());
    EXPECT_TRUE(back.targetMeshE.isEmpty());
  }
}

}  // namespace
