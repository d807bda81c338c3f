// The live check: 0 for the first N - 1 frames, then the logistic function
// of the dispersion difference of the two analyzers' ring buffers, the
// "reset" command, refused buffer sizes, the real pipeline with plain
// vector maps, and the record with its version gate.

#include "vision/vfr/vfr_live_check_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vop/vop_library.h"
#include "vision/vop/vop_vec_maps.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Hands out its vectors in turn, whatever it is given.
class SequenceMap : public ets_VectorMap {
 public:
  explicit SequenceMap(std::vector<std::vector<float>> vectorsA) : vectorsE(std::move(vectorsA)) {}
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec&, ets_FloatVec& outVecA) const override {
    const std::vector<float>& v = vectorsE[callsE++ % vectorsE.size()];
    outVecA.size(static_cast<int32>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) outVecA[static_cast<int32>(i)] = v[i];
    return *this;
  }
  std::vector<std::vector<float>> vectorsE;
  mutable size_t callsE = 0;
};

// Puts a new object into refA, which becomes its only owner.
template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

struct Point {
  float x, y;
};

egp_SpatialGraph graphOf(const std::vector<Point>& pointsA) {
  egp_SpatialGraph graph;
  int32 id = 0;
  for (const Point& p : pointsA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = id++;
    node.bf.bitsE = 0x80000000u;
    node.pos = ets_Float3DVec(p.x, p.y, 0);
  }
  return graph;
}

// A 48 x 48 texture, shifted right by shiftA pixels.
eim_ByteImage texture(int32 shiftA) {
  eim_ByteImage image(48, 48, true);
  for (int32 y = 0; y < 48; ++y) {
    for (int32 x = 0; x < 48; ++x) {
      const double u = x - shiftA;
      image.pixel(x, y) = static_cast<uint8>(128 + 60 * std::sin(u * 0.7) * std::cos(y * 0.45) +
                                             30 * std::sin((u + y) * 0.23));
    }
  }
  return image;
}

const egp_SpatialGraph& faceGraph() {
  static const egp_SpatialGraph graph = graphOf({{12, 14}, {34, 13}, {23, 32}, {24, 22}});
  return graph;
}

class VfrLiveCheckModuleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    vop_init();
  }

  void SetUp() override {
    module.refGraphE = graphOf({{8, 10}, {24, 10}, {16, 26}, {16, 17}});
    module.workWidthE = 32;
    module.gaborParamE.init(2, 4, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  }

  // The two analyzers of the module.
  void analyzers(ets_VectorMap* map0A, ets_VectorMap* map1A) {
    auto* set = hold(module.analyzerRefE, new ebs_ObjectSet);
    hold(set->add(0), map0A);
    hold(set->add(1), map1A);
  }

  // One frame; the carrier's confidence afterwards.
  float frame(const eim_ByteImage& imageA = texture(0)) {
    epi_CommonDCR carrier;
    carrier.put(epi_MAIN_BYTE_IMAGE, imageA);
    carrier.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
    carrier.setApproved(true);
    module.in(carrier);
    EXPECT_TRUE(module.out().approved());
    return carrier.confidence();
  }

  vfr_LiveCheckModule module;
};

// N one-element vectors: N - 1 zeros and one t, so that the dispersion is
// t^2 / N.
std::vector<std::vector<float>> spike(int32 nA, double dispersionA) {
  std::vector<std::vector<float>> v(static_cast<size_t>(nA), std::vector<float>{0.0f});
  v[1][0] = static_cast<float>(std::sqrt(dispersionA * nA));
  return v;
}

TEST_F(VfrLiveCheckModuleTest, ZeroUntilNFramesThenLogisticOfTheDispersionDifference) {
  struct Row {
    const char* name;
    int32 n;
    double d0, d1;
    float fermi;
    double expected;
  };
  const std::vector<Row> rows = {
      {"d0 - d1 = 0.01", 10, 0.01, 0.0, 500, 0.9933071491},
      {"equal", 10, 0.02, 0.02, 500, 0.5},
      {"d0 - d1 = -0.01", 10, 0.01, 0.02, 500, 0.0066928509},
      {"factor 100", 10, 0.03, 0.02, 100, 0.7310585786},
      {"two frames", 2, 0.01, 0.0, 500, 0.9933071491},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    module.bufSizeE = row.n;
    module.fermiFactorE = row.fermi;
    module.reset();
    analyzers(new SequenceMap(spike(row.n, row.d0)), new SequenceMap(spike(row.n, row.d1)));
    for (int32 f = 1; f < row.n; ++f) EXPECT_EQ(frame(), 0.0f) << "frame " << f;
    EXPECT_NEAR(frame(), row.expected, 1e-5);
    // The ring buffer goes on, its oldest vector replaced by the same one.
    EXPECT_NEAR(frame(), row.expected, 1e-5);
  }
}

TEST_F(VfrLiveCheckModuleTest, ResetCommandRestartsTheSequence) {
  analyzers(new SequenceMap(spike(10, 0.01)), new SequenceMap(spike(10, 0.0)));
  for (int32 f = 0; f < 15; ++f) frame();
  EXPECT_TRUE(module.canExecute("reset"));
  EXPECT_FALSE(module.canExecute("set range"));
  EXPECT_FALSE(module.execute("reset", ebs_ObjectList()));
  for (int32 f = 1; f < 10; ++f) EXPECT_EQ(frame(), 0.0f) << "frame " << f;
  // Frames 16 .. 25 filled the buffers with the five vectors of the second
  // half of the cycle and then the first five again: the same dispersion.
  EXPECT_NEAR(frame(), 0.9933071491, 1e-5);

  EXPECT_EQ(module.execute("reset", static_cast<const void*>(nullptr)), nullptr);
  EXPECT_EQ(frame(), 0.0f);
  EXPECT_NE(ebs_errorText([&] {
              module.execute("get class tag", static_cast<const void*>(nullptr));
            }).find("no function matches command 'get class tag'"),
            std::string::npos);
}

TEST_F(VfrLiveCheckModuleTest, WithoutAnalyzersEveryFrameGivesZero) {
  module.bufSizeE = 2;
  for (int32 f = 0; f < 5; ++f) EXPECT_EQ(frame(texture(f)), 0.0f) << f;
}

TEST_F(VfrLiveCheckModuleTest, RealFeatureVectorsThroughPlainMaps) {
  // Analyzer 1 halves the vectors, so its dispersion is a quarter of
  // analyzer 0's: a still face gives exactly 0.5, a moving one more.
  auto* half = new vop_ScaleVecMap;
  half->factorE = 0.5f;
  analyzers(new vop_IdentityVecMap, half);
  module.bufSizeE = 3;
  for (int32 f = 0; f < 2; ++f) EXPECT_EQ(frame(), 0.0f);
  EXPECT_EQ(frame(), 0.5f);
  module.reset();
  for (int32 f = 0; f < 2; ++f) EXPECT_EQ(frame(texture(3 * f)), 0.0f);
  EXPECT_GT(frame(texture(6)), 0.5f);

  // An analyzer set without id 1 fails in the set.
  auto* set = hold(module.analyzerRefE, new ebs_ObjectSet);
  hold(set->add(0), new vop_IdentityVecMap);
  EXPECT_NE(
      ebs_errorText([&] { frame(); })
          .find("ert_Error ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '1' is not "
                "contained"),
      std::string::npos);
}

TEST_F(VfrLiveCheckModuleTest, RefusesBufferSizesBelowTwo) {
  vfr_LiveCheckModule source;
  ebs_expectRecordRoundTrip(source);
  const std::string ascii = ebs_record(esm_IO_ASCII, source);
  const std::string key = "buf size = 10\n";
  ASSERT_NE(ascii.find(key), std::string::npos) << ascii;
  for (int32 n : {1, 0, -4}) {
    SCOPED_TRACE(n);
    std::string bytes = ascii;
    bytes.replace(bytes.find(key), key.size(), "buf size = " + std::to_string(n) + "\n");
    vfr_LiveCheckModule reader;
    EXPECT_NE(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, bytes, reader);
              }).find("buf size " + std::to_string(n) + " is below 2"),
              std::string::npos);
    EXPECT_EQ(reader.bufSizeE, 10);

    source.bufSizeE = n;
    module.bufSizeE = 7;
    EXPECT_NE(ebs_errorText([&] { module = source; }).find("is below 2"), std::string::npos);
    EXPECT_EQ(module.bufSizeE, 7);

    module.bufSizeE = n;
    EXPECT_NE(ebs_errorText([&] { frame(); }).find("is below 2"), std::string::npos);
  }
}

TEST_F(VfrLiveCheckModuleTest, RecordRoundTripAndOlderRecordKeepsTheFermiFactor) {
  auto* half = new vop_ScaleVecMap;
  half->factorE = 0.25f;
  analyzers(new vop_IdentityVecMap, half);
  module.scaleFactorE = 1.2f;
  module.histEqualizationE = false;
  module.bufSizeE = 5;
  module.fermiFactorE = 250;
  ebs_expectRecordRoundTrip(module);

  const std::string ascii = ebs_record(esm_IO_ASCII, module);
  for (const char* line : {"\n1.01\nref graph =         ", "\nhist equalization = false\n",
                           "\nbuf size = 5\nfermi factor = 250\n"}) {
    EXPECT_NE(ascii.find(line), std::string::npos) << line << "\n" << ascii;
  }

  // A 1.00 record has no fermi factor: the reader's own value stays.
  std::string old = ascii;
  old.replace(old.find("\n1.01\n"), 6, "\n1.00\n");
  old.erase(old.find("fermi factor = 250\n"));
  vfr_LiveCheckModule reader;
  reader.fermiFactorE = 123;
  ASSERT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, old, reader); }), "");
  EXPECT_EQ(reader.bufSizeE, 5);
  EXPECT_EQ(reader.fermiFactorE, 123.0f);

  const vfr_LiveCheckModule copy(module);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, copy), ebs_record(esm_IO_BINARY, module));
}

}  // namespace
