// Painting of the perceptrons on a recording surface: the frames, axis and
// bars of a node, the columns and common scale of a layer, the bands of a
// net, the fast net painted as the net it unpacks into, and the networks
// that cannot paint.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/enn/enn_boosted_classifier.h"
#include "vision/enn/enn_fast_mlp_net.h"
#include "vision/enn/enn_library.h"
#include "vision/enn/enn_mlp_net.h"

namespace {

using Calls = std::vector<std::string>;

class EnnPaintTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { enn_init(); }
};

// A surface whose clones record into it, so that whatever a painter draws
// on its copy of the surface shows up here.
class SharedSurface : public egr_RecordingGraphics {
 public:
  SharedSurface() = default;
  explicit SharedSurface(const SharedSurface* ownerA) : ownerE(ownerA) {
    widthE = ownerA->widthE;
    heightE = ownerA->heightE;
  }
  ebs_ObjectPtr clone() const override {
    SharedSurface* copy = new SharedSurface(ownerE != nullptr ? ownerE : this);
    copy->unref();
    return ebs_ObjectPtr(copy);
  }
  void setColor(int32 rA, int32 gA, int32 bA) const override {
    owner().egr_RecordingGraphics::setColor(rA, gA, bA);
  }
  void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) const override {
    owner().egr_RecordingGraphics::drawLine(x1A, y1A, x2A, y2A);
  }
  const SharedSurface& owner() const { return ownerE != nullptr ? *ownerE : *this; }
  const SharedSurface* ownerE = nullptr;
};

ebs_FloatArr floats(std::initializer_list<float> valuesA) {
  ebs_FloatArr arr;
  for (float v : valuesA) arr.append(v);
  return arr;
}

enn_MlpNode node(std::initializer_list<float> weightsA, float thresholdA) {
  enn_MlpNode result;
  result.weightArrE = floats(weightsA);
  result.thresholdE = thresholdA;
  return result;
}

// The bars in the recorded calls, as "column+width:top" in drawing order: a
// bar is a run of vertical lines from the same axis height to the same top
// on neighbouring columns. A colour setting is "colour".
std::vector<std::string> bars(const Calls& callsA) {
  std::vector<std::string> result;
  int32 first = 0, last = 0, mid = 0, top = 0;
  bool open = false;
  const auto close = [&] {
    if (open)
      result.push_back(std::to_string(first) + "+" + std::to_string(last - first + 1) + ":" +
                       std::to_string(top));
    open = false;
  };
  bool afterColor = false;
  for (const std::string& call : callsA) {
    int32 x1, y1, x2, y2;
    if (call.rfind("setColor", 0) == 0) {
      close();
      result.push_back("colour");
      afterColor = true;
      continue;
    }
    if (std::sscanf(call.c_str(), "drawLine %d %d %d %d", &x1, &y1, &x2, &y2) != 4 || x1 != x2 ||
        !afterColor) {
      close();
      afterColor = false;
      continue;
    }
    if (open && x1 == last + 1 && y1 == mid && y2 == top) {
      last = x1;
      continue;
    }
    close();
    first = last = x1;
    mid = y1;
    top = y2;
    open = true;
  }
  close();
  return result;
}

TEST_F(EnnPaintTest, NodeDrawsFramesAxisAndClippedBars) {
  // Weights (4, -2, 2, 1) have length 5 and paint as (0.8, -0.4, 0.4, 0.2)
  // of the height 20; the threshold -3 as a tenth: -6. The axis is at 40,
  // spacing (36 - 6) / 5 = 6, bars 4 wide from column 14 on.
  SharedSurface surface;
  node({4, -2, 2, 1}, -3).paint(surface, 10, 30, 36, 20);
  const Calls frames(surface.callsE.begin(), surface.callsE.begin() + 10);
  EXPECT_EQ(frames, (Calls{"drawLine 10 30 46 30", "drawLine 46 30 46 50", "drawLine 46 50 10 50",
                           "drawLine 10 50 10 30", "drawLine 11 31 45 31", "drawLine 45 31 45 49",
                           "drawLine 45 49 11 49", "drawLine 11 49 11 31", "drawLine 10 40 46 40",
                           "setColor 0 -1 0"}));
  EXPECT_EQ(surface.callsE[10], "drawLine 14 40 14 30");
  EXPECT_EQ(surface.callsE[26], "setColor -1 0 0");
  // 0.8 of 20 rises past the top of the rectangle and stops there.
  EXPECT_EQ(bars(surface.callsE),
            (std::vector<std::string>{"colour", "14+4:30", "20+4:48", "26+4:32", "32+4:36",
                                      "colour", "38+4:46"}));

  // A bar reaching below the rectangle stops at its bottom; explicit scales
  // replace the normalisation and the tenth.
  SharedSurface scaled;
  node({-1, 0.25f}, 1).paint(scaled, 0, 0, 30, 40, 2, 0.25f);
  // Spacing 8, bars 6 wide; -2 of 40 below the axis at 20 ends at 40.
  EXPECT_EQ(bars(scaled.callsE),
            (std::vector<std::string>{"colour", "4+6:40", "12+6:0", "colour", "20+6:10"}));

  // At a corner a node fills 128 x 128.
  SharedSurface corner;
  node({1}, 0).paint(corner, 3, 4);
  EXPECT_EQ(corner.callsE[0], "drawLine 3 4 131 4");
  EXPECT_EQ(corner.callsE[1], "drawLine 131 4 131 132");
  EXPECT_EQ(corner.callsE[8], "drawLine 3 68 131 68");
}

TEST_F(EnnPaintTest, LayerPaintsColumnsOnACommonScale) {
  enn_MlpLayer layer;
  layer.inNodes(2);
  layer.outNodes(2);
  layer.nodeArrE = {node({1, -2}, 0.5f), node({0.5f, 1}, -1)};
  // Largest weight 2 and threshold 1: weights at 0.25 and thresholds at 0.5
  // of the height 40. Columns of 73 / 2 = 36 with spacing 10, bars 7 wide.
  SharedSurface surface;
  layer.paint(surface, 0, 0, 73, 40);
  EXPECT_EQ(surface.callsE[0], "drawLine 0 0 36 0");
  EXPECT_EQ(surface.callsE[32], "drawLine 36 0 72 0");
  EXPECT_EQ(bars(surface.callsE),
            (std::vector<std::string>{"colour", "4+7:10", "14+7:40", "colour", "24+7:10", "colour",
                                      "40+7:15", "50+7:10", "colour", "60+7:40"}));

  // Zero weights and thresholds paint as bars of height 0.
  layer.nodeArrE = {node({0, 0}, 0), node({0, 0}, 0)};
  SharedSurface flat;
  layer.paint(flat, 0, 0, 73, 40);
  EXPECT_EQ(bars(flat.callsE),
            (std::vector<std::string>{"colour", "4+7:20", "14+7:20", "colour", "24+7:20", "colour",
                                      "40+7:20", "50+7:20", "colour", "60+7:20"}));

  // A single node is scaled as if its largest value were 2: 0.25 for both.
  enn_MlpLayer single;
  single.inNodes(1);
  single.outNodes(1);
  single.nodeArrE = {node({1}, -1)};
  SharedSurface one;
  single.paint(one, 0, 0, 36, 40);
  // Spacing 15, bars 11 wide.
  EXPECT_EQ(bars(one.callsE),
            (std::vector<std::string>{"colour", "4+11:10", "colour", "19+11:30"}));

  // A prenatal layer has no nodes to paint.
  enn_MlpLayer prenatal;
  prenatal.outNodes(3);
  SharedSurface none;
  prenatal.paint(none, 0, 0, 73, 40);
  EXPECT_TRUE(none.callsE.empty());
}

TEST_F(EnnPaintTest, NetPaintsOneBandPerLayerAndFillsTheSurfaceFromACorner) {
  enn_MlpNet net;
  net.inNodes(2);
  net.addLayer(2).nodeArrE = {node({1, -2}, 0.5f), node({0.5f, 1}, -1)};
  net.addLayer(1).nodeArrE = {node({1, -1}, 2)};
  // Bands of 81 / 2 = 40 from y = 7 and y = 47.
  SharedSurface surface;
  net.paint(surface, 5, 7, 73, 81);
  EXPECT_EQ(surface.callsE[0], "drawLine 5 7 41 7");
  EXPECT_EQ(surface.callsE[32], "drawLine 41 7 77 7");
  EXPECT_EQ(surface.callsE[64], "drawLine 5 47 78 47");
  // The output node, alone in its layer, at 0.25 of 40 about the axis at
  // 67: spacing 67 / 3, bars 16 wide.
  const std::vector<std::string> all = bars(surface.callsE);
  EXPECT_EQ(std::vector<std::string>(all.end() - 5, all.end()),
            (std::vector<std::string>{"colour", "9+16:57", "31+16:77", "colour", "53+16:47"}));

  // From a corner the net fills the rest of the surface.
  SharedSurface sized;
  sized.widthE = 200;
  sized.heightE = 100;
  net.paint(sized, 5, 7);
  SharedSurface rest;
  net.paint(rest, 5, 7, 195, 93);
  EXPECT_EQ(sized.callsE, rest.callsE);
  SharedSurface layerRest;
  layerRest.widthE = 200;
  layerRest.heightE = 100;
  net.layer(0).paint(layerRest, 5, 7);
  SharedSurface layerRect;
  net.layer(0).paint(layerRect, 5, 7, 195, 93);
  EXPECT_EQ(layerRest.callsE, layerRect.callsE);

  // Nothing is left of a surface that does not know its size, and a net
  // without layers paints nothing.
  SharedSurface unsized;
  net.paint(unsized, 5, 7);
  net.layer(0).paint(unsized, 5, 7);
  enn_MlpNet().paint(unsized, 0, 0, 100, 100);
  EXPECT_TRUE(unsized.callsE.empty());
}

TEST_F(EnnPaintTest, FastNetPaintsAsTheNetItUnpacksInto) {
  enn_MlpNet net;
  net.inNodes(3);
  net.addLayer(2).initialize(4660);
  net.addLayer(1).initialize(99);
  const enn_FastMlpNet fast(net);
  SharedSurface expected, painted;
  net.paint(expected, 1, 2, 90, 60);
  fast.paint(painted, 1, 2, 90, 60);
  EXPECT_FALSE(painted.callsE.empty());
  EXPECT_EQ(painted.callsE, expected.callsE);
  SharedSurface expectedCorner, paintedCorner;
  expectedCorner.widthE = paintedCorner.widthE = 64;
  expectedCorner.heightE = paintedCorner.heightE = 48;
  net.paint(expectedCorner, 4, 4);
  fast.paint(paintedCorner, 4, 4);
  EXPECT_EQ(paintedCorner.callsE, expectedCorner.callsE);
}

class PlainNode : public enn_Node {
 public:
  int32 inNodes() const override { return 0; }
  float computeActivity(const ebs_FloatArr&) override { return 0; }
};

class PlainLayer : public enn_Layer {
 public:
  int32 inNodes() const override { return 0; }
  int32 outNodes() const override { return 0; }
  const ebs_FloatArr& recall(const ebs_FloatArr& inArrA) const override { return inArrA; }
};

TEST_F(EnnPaintTest, NetworksWithoutAPictureRefuseToPaint) {
  SharedSurface surface;
  const enn_BoostedClassifier classifier;
  const PlainNode plainNode;
  const PlainLayer plainLayer;
  struct Case {
    std::function<void()> corner, rect;
    const char* name;
  };
  const Case cases[] = {
      {[&] { classifier.paint(surface, 0, 0); }, [&] { classifier.paint(surface, 0, 0, 9, 9); },
       "enn_Net"},
      {[&] { plainNode.paint(surface, 0, 0); }, [&] { plainNode.paint(surface, 0, 0, 9, 9); },
       "enn_Node"},
      {[&] { plainLayer.paint(surface, 0, 0); }, [&] { plainLayer.paint(surface, 0, 0, 9, 9); },
       "enn_Layer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ebs_errorText(c.corner), std::string("ert_NotImplementedError ") + c.name +
                                           "::paint( const egr_Graphics&, int32, int32 ): not "
                                           "implemented");
    EXPECT_EQ(ebs_errorText(c.rect), std::string("ert_NotImplementedError ") + c.name +
                                         "::paint( const egr_Graphics&, int32, int32, int32, "
                                         "int32 ): not implemented");
  }
  EXPECT_TRUE(surface.callsE.empty());
}

}  // namespace
