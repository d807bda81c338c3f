// The bases of graph mergers, graph operators and spatial maps: their
// defaults, the guard against an operator without either form, and their
// errors.

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_graph_operator.h"
#include "vision/egp/egp_library.h"

namespace {

class EgpGraphOperatorTest : public testing::Test {
 protected:
  void SetUp() override { egp_init(); }
};

// The node's id and group field keep their defaults, since these tests look only at positions.
egp_SpatialGraph oneNode(float xA) {
  egp_SpatialGraph graph;
  static_cast<egp_SpatialNode&>(graph.insertNode()).pos = ets_Float3DVec(xA, 0, 0);
  return graph;
}

// Appends the second graph's nodes to the first's.
class Appending : public egp_GraphMerger {
 public:
  using egp_GraphMerger::merge;
  // The using declaration keeps the inherited two-argument form visible, which this override would
  // otherwise hide. outA must not be graph2A, because the first assignment overwrites it.
  void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
             egp_SpatialGraph& outA) override {
    outA = graph1A;
    for (int32 i = 0; i < graph2A.nodeCount(); ++i) {
      static_cast<egp_SpatialNode&>(outA.insertNode()) = graph2A.node(i);
    }
  }
};

// A second merger class, needed to show that different mergers compare equal and can be assigned
// to each other.
class Keeping : public egp_GraphMerger {
 public:
  using egp_GraphMerger::merge;
  void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph&,
             egp_SpatialGraph& outA) override {
    outA = graph1A;
  }
};

// Moves every node by 1 in x, in place; counts its runs.
class Shifting : public egp_GraphOperator {
 public:
  using egp_GraphOperator::operate;
  void operate(egp_SpatialGraph& graphA) override {
    ++runs;
    graphA.translate(ets_Float3DVec(1, 0, 0));
  }
  int32 runs = 0;
};

// Writes a doubled copy; inherits the in-place form.
class Doubling : public egp_GraphOperator {
 public:
  using egp_GraphOperator::operate;
  void operate(const egp_SpatialGraph& inA, egp_SpatialGraph& outA) override {
    // The argument outA = inA makes the copy before the call and then serves as the source, so
    // outA is scaled about the origin from its own contents.
    outA.scaleAbout(ets_Float3DVec(), outA = inA, 0xFFFFFFFFu, 2);
  }
};

// It has no classId of its own, so error texts call it egp_GraphOperator.
class Neither : public egp_GraphOperator {};

class Copying : public egp_SpatialMap {
 public:
  using egp_SpatialMap::map;
  void map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const override {
    outGraphA = inGraphA;
  }
};

TEST_F(EgpGraphOperatorTest, MergerTwoArgumentFormFillsANewGraph) {
  Appending appending;
  const egp_SpatialGraph merged = appending.merge(oneNode(1), oneNode(2));
  ASSERT_EQ(merged.nodeCount(), 2);
  EXPECT_EQ(merged.node(1).pos.x, 2);
  EXPECT_TRUE(appending == Keeping());  // the base only tests the kind
  EXPECT_FALSE(appending == Shifting());
  // Another merger class is accepted because only the kind is checked. An operator is refused
  // below, under the name of its base, as Shifting does not override classId.
  static_cast<ebs_Object&>(appending) = Keeping();
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(appending) = Shifting(); }),
            "ert_Error ebs_Object& egp_GraphMerger::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'egp_GraphOperator&' into 'egp_GraphMerger&'");
}

TEST_F(EgpGraphOperatorTest, OperatorFormsAreWrittenInTermsOfEachOther) {
  Shifting shifting;
  egp_SpatialGraph graph = oneNode(5);
  egp_SpatialGraph out;
  // The default form copies x = 5 into out and shifts the copy to 6, so the input stays at 5.
  shifting.operate(graph, out);
  EXPECT_EQ(out.node(0).pos.x, 6);
  EXPECT_EQ(graph.node(0).pos.x, 5);
  shifting.operate(graph, graph);  // the same graph: still one run
  EXPECT_EQ(graph.node(0).pos.x, 6);
  EXPECT_EQ(shifting.runs, 2);

  Doubling doubling;
  // The inherited in-place form doubles 6 into a temporary graph and copies that back, so the
  // principal matrix comes along with the positions.
  doubling.operate(graph);
  EXPECT_EQ(graph.node(0).pos.x, 12);
  EXPECT_EQ(graph.principalMat, ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));

  // Neither form overridden: an error instead of endless recursion, and the
  // operator stays usable.
  Neither neither;
  // The in-place default starts and hands over to the two-graph default, which finds the flag set.
  // That is why the message names the two-graph form.
  EXPECT_EQ(ebs_errorText([&] { neither.operate(graph); }),
            "ert_Error void egp_GraphOperator::operate( const egp_SpatialGraph& inA, "
            "egp_SpatialGraph& outA ):\negp_GraphOperator implements neither form of operate");
  EXPECT_NE(ebs_errorText([&] { neither.operate(graph, out); }), "");
  // The failure came before the temporary graph was copied back, so the position is unchanged.
  EXPECT_EQ(graph.node(0).pos.x, 12);
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(neither) = Appending(); }),
            "ert_Error ebs_Object& egp_GraphOperator::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'egp_GraphMerger&' into 'egp_GraphOperator&'");
}

TEST_F(EgpGraphOperatorTest, SpatialMapFormsAndTheirErrors) {
  egp_SpatialMap base;
  Copying copying;
  egp_SpatialGraph out;
  const egp_SpatialGraph in = oneNode(3);
  // The cast to egp_Graph selects the general form, which must find its way to the override in
  // Copying.
  copying.map(static_cast<const egp_Graph&>(in), out);
  EXPECT_EQ(out.node(0).pos.x, 3);
  // The graph class is accepted here, so the error comes from the base's spatial form and not from
  // the dispatch.
  EXPECT_EQ(ebs_errorText([&] { base.map(static_cast<const egp_Graph&>(in), out); }),
            "ert_Error void egp_SpatialMap::map( const egp_SpatialGraph& inGraphA, "
            "egp_SpatialGraph& outGraphA ) const:\nFunction is not implemented in egp_SpatialMap");
  egp_RawGraph raw;
  // A raw graph is turned away before the override in Copying is reached.
  EXPECT_EQ(ebs_errorText([&] { copying.map(raw, out); }),
            "ert_Error void egp_SpatialMap::map( const egp_Graph& inGraphA, egp_SpatialGraph& "
            "outGraphA ) const:\nMapping egp_RawGraph -> egp_SpatialGraph not implemented in "
            "egp_SpatialMap");
  EXPECT_TRUE(base == copying);
  // The record is the class id alone, without a version after it.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, base), binaryClassId(0x7012));
}

}  // namespace
