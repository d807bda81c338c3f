// The layer protocol and the stacks: offsets reach only the first and the
// last layer, values and vector maps, conversion into 8-bit twins that agree
// with the float network, the records, and the caller's object stack after
// errors.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vision/vin/vin_activation_layers.h"
#include "vision/vin/vin_conv_layers.h"
#include "vision/vin/vin_net.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinNetTest = VinTest;

// Sets the result area and leaves the layer's other members at their defaults, so Layer needs a
// directly settable rAreaE; the normalisation layers keep theirs inside fieldsE. A biased layer
// made this way gets no bias image here, which is enough where a test only tries to convert it.
template <class Layer>
ebs_ObjectRef layerRef(const vin_ImageSize& areaA) {
  Layer layer;
  layer.rAreaE = areaA;
  return ebs_ObjectRef(layer);
}

TEST_F(VinNetTest, EmptyStacksMapNothingAndHaveNoAreas) {
  vin_NetStack stack;
  // The 3 is a marker: an empty stack must leave the result alone, neither clearing it nor copying
  // the input's 1 into it.
  vin_Image result = vinImage(1, 1, {3});
  stack.fwdMap(vin_Offset(), vin_Offset(), vinImage(1, 1, {1}), result);
  EXPECT_EQ(result.arrPtrE[0], 3);
  EXPECT_EQ(vinError([&] { stack.fArea(); }),
            "const vin_ImageSize& vin_NetStack::fArea() const:\nnetwork is empty");
  EXPECT_EQ(vinError([&] { stack.rArea(); }),
            "const vin_ImageSize& vin_NetStack::rArea() const:\nnetwork is empty");
  EXPECT_EQ(stack.minWeight(), 0.0f);
  EXPECT_EQ(stack.maxWeight(), 0.0f);
  vin_Int8NetStack int8;
  EXPECT_EQ(vinError([&] { int8.rArea(); }),
            "const vin_ImageSize& vin_Int8NetStack::rArea() const:\nnetwork is empty");
}

TEST_F(VinNetTest, OnlyTheFirstLayerSeesTheInputOffsetAndOnlyTheLastTheResultOffset) {
  // Result areas 8 x 4, 6 x 2 and 3 x 1; rectifying passes the positive
  // input through, so the result shows which input elements arrived.
  vin_NetStack stack;
  // The images leave room for both offsets: the 8 x 4 front block at (3,2) ends at column 11 and
  // row 6 of a 12 x 7 input, and the 3 x 1 result at (2,3) ends at column 5 of a 6 x 4 image.
  stack.layerArrE.size(3);
  stack.layerArrE[0] = layerRef<vin_RlinActLayer>(vin_ImageSize(8, 4));
  stack.layerArrE[1] = layerRef<vin_RlinActLayer>(vin_ImageSize(6, 2));
  stack.layerArrE[2] = layerRef<vin_RlinActLayer>(vin_ImageSize(3, 1));
  EXPECT_EQ(stack.fArea().w, 8);
  EXPECT_EQ(stack.rArea().w, 3);
  EXPECT_EQ(stack.minWeight(), 0.0f);
  vin_Image input;
  input.size(12, 7);
  // Distinct positive values survive the rectifiers and identify their origin: pixel (x,y) holds
  // 12 * y + x + 1, so the first value of the block at (3,2) is 28.
  for (int32 i = 0; i < input.sizeE; ++i) input.arrPtrE[i] = static_cast<float>(i + 1);
  vin_Image result;
  result.init(6, 4, -1.0f);
  const vin_Offset fOff(3, 2), rOff(2, 3);
  stack.fwdMap(fOff, rOff, input, result);
  for (int32 y = 0; y < 4; ++y) {
    for (int32 x = 0; x < 6; ++x) {
      // Row 3 must read -1, -1, 28, 29, 30, -1. A later layer that applied the input offset again
      // would deliver values from further along the input.
      const bool written = y == 3 && x >= 2 && x < 5;
      EXPECT_EQ(result.pixel(x, y), written ? input.pixel(fOff.x + x - 2, fOff.y) : -1.0f)
          << x << "," << y;
    }
  }
  // One layer takes both offsets itself.
  vin_NetStack one;
  one.layerArrE.size(1);
  one.layerArrE[0] = layerRef<vin_RlinActLayer>(vin_ImageSize(2, 1));
  // Clears the 30 that the first run left at (4,3); otherwise the last check could not tell that
  // the 2 x 1 layer stops after two values.
  result.fill(-1);
  one.fwdMap(fOff, rOff, input, result);
  EXPECT_EQ(result.pixel(2, 3), input.pixel(3, 2));
  EXPECT_EQ(result.pixel(3, 3), input.pixel(4, 2));
  EXPECT_EQ(result.pixel(4, 3), -1);
}

TEST_F(VinNetTest, ValuesAndVectorMaps) {
  vin_NetStack stack;
  stack.layerArrE.size(2);
  stack.layerArrE[0] = layerRef<vin_ClinActLayer>(vin_ImageSize(2, 1));
  stack.layerArrE[1] = layerRef<vin_RlinActLayer>(vin_ImageSize(1, 1));
  // The second layer is one value wide, so 0.25 passes through both layers and the 9 beside it
  // never reaches the result.
  EXPECT_EQ(stack.value(vinImage(2, 1, {0.25f, 9})), 0.25f);
  ets_FloatVec in, out;
  in.size(2);
  in[0] = 3;
  in[1] = -3;
  stack.map(in, out);
  ASSERT_EQ(out.size(), 1);
  // 3 is clipped to 1 and then passes the rectifier; map also sizes the output vector, which was
  // empty before the call.
  EXPECT_EQ(out[0], 1.0f);
  in.size(3);
  EXPECT_NE(vinError([&] { stack.map(in, out); }).find("differs from required size (2x1)"),
            std::string::npos);

  vin_Int8NetStack int8;
  int8.layerArrE.size(1);
  int8.layerArrE[0] = layerRef<vin_ClinActInt8Layer>(vin_ImageSize(1, 1));
  // 32 steps of 2^-7 are 0.25, which lies inside the clip limits and comes back unchanged.
  EXPECT_EQ(int8.value(vinInt8Image(1, 1, -7, {32})), 0.25f);
}

TEST_F(VinNetTest, StacksConvertLayerByLayerUnlessALayerHasNoTwin) {
  vin_NetStack stack;
  stack.layerArrE.size(2);
  // The first layer does have a twin, so the conversion fails at the second; one such layer makes
  // the whole stack refuse, and the message names that layer's class, not the stack.
  stack.layerArrE[0] = layerRef<vin_TanhLayer>(vin_ImageSize(2, 2));
  stack.layerArrE[1] = layerRef<vin_BiasedFermiLayer>(vin_ImageSize(2, 2));
  EXPECT_EQ(vinError([&] { stack.convertToInt8(); }),
            "ebs_ObjectRef vin_Net::convertToInt8() const:\nfunction is not available in "
            "vin_BiasedFermiLayer");
  stack.layerArrE[1] = layerRef<vin_RlinActLayer>(vin_ImageSize(2, 2));
  const ebs_ObjectRef twin = stack.convertToInt8();
  const auto& int8 = dynamic_cast<const vin_Int8NetStack&>(*twin.objectPtr);
  ASSERT_EQ(int8.layerArrE.size(), 2);
  // The class numbers show that the order is kept: the tanh layer's twin comes first, the
  // rectifier's second.
  EXPECT_EQ(int8.layerArrE[0].objectPtr->classId().number, 0x43201Fu);
  EXPECT_EQ(int8.layerArrE[1].objectPtr->classId().number, 0x43201Eu);
}

// conv (F 2, 3 x 3, R 4) -> biased tanh -> conv (F 4, 2 x 2, R 2, step 2)
// -> clip: a small network and its 8-bit twin.
vin_NetStack smallNetwork(std::mt19937& rngA) {
  vin_BundledConvLayer first;
  vin_ConvGeometry& g = first.geometryE;
  // Widths count values, not positions: 6 positions of 2 values make the front area 12 wide. A 3 x
  // 3 kernel at step 1 fits 6 - 3 + 1 = 4 times each way, and 4 positions of 4 values make the
  // result 16 wide. Each weight image is 3 * 2 = 6 wide and 3 high.
  g.fBundleE = 2;
  g.rBundleE = 4;
  g.kernelSizeE = vin_ImageSize(3, 3);
  g.fAreaE = vin_ImageSize(6 * 2, 6);
  g.rSizeE = vin_ImageSize(4, 4);
  g.rAreaE = vin_ImageSize(16, 4);
  // Steps of 1/32 let 8 bits span -4 to 3.96875. A sum of 18 products can reach 5.4 and then
  // saturates, but the tanh that follows is almost flat there, so little is lost.
  first.rExpE = -5;
  first.weightImageArrE.size(4);
  for (int32 r = 0; r < 4; ++r) first.weightImageArrE[r] = randomImage(rngA, 6, 3, -0.3f, 0.3f);

  vin_BiasedTanhLayer tanh;
  tanh.rAreaE = vin_ImageSize(16, 4);
  // One bias for each of the 16 x 4 elements. The order of the draws from the generator is part of
  // the test: moving one changes all later weights and inputs, and with them the measured error.
  tanh.biasE = randomImage(rngA, 16, 4, -0.5f, 0.5f);

  vin_BundledConvLayer second;
  vin_ConvGeometry& h = second.geometryE;
  // The first layer's 4 result values per position are this layer's input bundle. With step 2 the
  // 2 x 2 kernel fits (4 - 2) / 2 + 1 = 2 times each way, and each weight image is 2 * 4 = 8 wide.
  h.fBundleE = 4;
  h.rBundleE = 2;
  h.kernelSizeE = vin_ImageSize(2, 2);
  h.stepE = ets_Int2DVec(2, 2);
  h.fAreaE = vin_ImageSize(16, 4);
  h.rSizeE = vin_ImageSize(2, 2);
  h.rAreaE = vin_ImageSize(4, 2);
  // Steps of 1/64 end at 1.984375. That is still above the clip limit of 1, so saturating larger
  // sums here does not change what the last layer returns.
  second.rExpE = -6;
  second.weightImageArrE.size(2);
  for (int32 r = 0; r < 2; ++r) second.weightImageArrE[r] = randomImage(rngA, 8, 2, -0.4f, 0.4f);

  vin_ClinActLayer clip;
  clip.rAreaE = vin_ImageSize(4, 2);

  vin_NetStack stack;
  stack.layerArrE.size(4);
  stack.layerArrE[0] = first;
  stack.layerArrE[1] = tanh;
  stack.layerArrE[2] = second;
  stack.layerArrE[3] = clip;
  return stack;
}

TEST_F(VinNetTest, FloatNetworksAndTheirTwinsAgreeWithinTheQuantisation) {
  std::mt19937 rng(23);
  const vin_NetStack network = smallNetwork(rng);
  const ebs_ObjectRef twinRef = network.convertToInt8();
  const auto& twin = dynamic_cast<const vin_Int8NetStack&>(*twinRef.objectPtr);
  EXPECT_TRUE(
      dynamic_cast<const vin_BundledConvInt8Layer&>(*twin.layerArrE[2].objectPtr).fastPath());
  // One object stack serves all 50 rounds; its size must be back at 0 after each map, or scratch
  // objects would pile up from round to round.
  ebs_ObjectStack stack;
  double worst = 0;
  for (int32 round = 0; round < 50; ++round) {
    const vin_Image input = randomImage(rng, 12, 6, -1, 1);
    vin_Image expected;
    expected.init(4, 2, 0.0f);
    network.map(input, expected);
    vin_Int8Image quantised;
    quantised.quantize(input);
    vin_Int8Image result;
    result.init(4, 2, 0, 0);
    twin.map(quantised, result, stack);
    // The image started with exponent 0, so the -6 was set by the map: it is the second
    // convolution's result exponent, which the clip layer passes on.
    EXPECT_EQ(result.expE, -6);
    EXPECT_EQ(stack.size(), 0);
    ets_FloatVec values;
    result.copyToVec(values);
    for (int32 i = 0; i < values.size(); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(values[i]) - expected.arrPtrE[i]));
    }
  }
  // The result step is 1/64; the 8-bit weights, inputs and tanh add a few
  // more steps between them.
  EXPECT_LT(worst, 4.0 / 64) << worst;
  // An error of exactly zero over 400 values would suggest that nothing had been quantised and the
  // comparison proved nothing.
  EXPECT_GT(worst, 0.0);
}

TEST_F(VinNetTest, ALayerErrorGivesTheSlotsBack) {
  std::mt19937 rng(29);
  const vin_NetStack network = smallNetwork(rng);
  const ebs_ObjectRef twinRef = network.convertToInt8();
  const auto& twin = dynamic_cast<const vin_Int8NetStack&>(*twinRef.objectPtr);
  ebs_ObjectStack stack;
  stack.push(vin_classIdArr[18]);  // a slot of the caller's own
  vin_Int8Image tooSmall;
  // One value narrower than the network's front width of 12. With the caller's slot already on the
  // stack, correct clean-up must end at size 1: 0 would mean the caller's slot was taken too, 2 or
  // more that scratch slots were left.
  tooSmall.init(11, 6, 0, -7);
  vin_Int8Image result;
  result.init(4, 2, 0, 0);
  EXPECT_NE(vinError([&] { twin.map(tooSmall, result, stack); }).find("does not fit"),
            std::string::npos);
  EXPECT_EQ(stack.size(), 1);
  // The stack serves the next call as before.
  vin_Int8Image input;
  input.init(12, 6, 10, -7);
  twin.map(input, result, stack);
  EXPECT_EQ(stack.size(), 1);
  stack.pop();
}

TEST_F(VinNetTest, StackRecords) {
  vin_NetStack stack;
  stack.layerArrE.size(2);
  stack.layerArrE[0] = layerRef<vin_TanhLayer>(vin_ImageSize(2, 1));
  stack.layerArrE[1] = layerRef<vin_RlinActLayer>(vin_ImageSize(1, 1));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_NetStack read;
    ebs_readRecord(type, ebs_record(type, stack), read);
    ASSERT_EQ(read.layerArrE.size(), 2) << type;
    EXPECT_EQ(read.rArea().w, 1);
    EXPECT_EQ(read.layer(0).classId().number, 0x432010u);
  }
  // The first 40 characters pin the header and the label, which tells this form from the
  // unlabelled one read next.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, stack).substr(0, 40),
            "vin_NetStack 1.00\n{\n\tlayer arr = ebs_Obj");
  // Without the label the entries are the layers, in order.
  vin_NetStack entries;
  ebs_readRecord(esm_IO_ASCII,
                 "vin_NetStack 1.00 { vin_ClinActLayer 1.00 { r area = vin_ImageSize 1.00 { w = 3 "
                 "h = 1 } } vin_TanhLayer 1.00 { } }",
                 entries);
  ASSERT_EQ(entries.layerArrE.size(), 2);
  EXPECT_EQ(entries.fArea().w, 3);
  EXPECT_EQ(entries.layer(1).classId().number, 0x432010u);
  // An entry that is no layer fails when the stack uses it.
  ebs_readRecord(esm_IO_ASCII, "vin_NetStack 1.00 { vin_ImageSize 1.00 { } }", entries);
  // Reading accepts the foreign object; the type is checked when a layer is fetched. The test asks
  // for some error and leaves its text open.
  EXPECT_NE(vinError([&] { entries.fArea(); }), "");

  vin_Int8NetStack int8;
  int8.layerArrE.size(1);
  int8.layerArrE[0] = layerRef<vin_TanhInt8Layer>(vin_ImageSize(2, 1));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_Int8NetStack read;
    ebs_readRecord(type, ebs_record(type, int8), read);
    EXPECT_EQ(read.rArea().w, 2) << type;
  }
  EXPECT_NE(vinError([&] {
              vin_Int8NetStack read;
              ebs_readRecord(esm_IO_ASCII, "vin_Int8NetStack 1.00 { layers = 1 }", read);
            }).find("'}' expected"),
            std::string::npos);
  // Copies are deep.
  vin_NetStack copy;
  copy = stack;
  EXPECT_NE(copy.layerArrE[0].objectPtr.get(), stack.layerArrE[0].objectPtr.get());
}

// Writes textA into file nameA of a fresh directory and returns its path.
std::string recordFile(const std::string& dirA, const char* nameA, const std::string& textA) {
  const std::string path = dirA + "/" + nameA;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is handed to a reader.
  std::ofstream(path) << textA;
  return path;
}

TEST_F(VinNetTest, FileEntriesResolveOnlyBesideTheRecordAndNestBounded) {
  // A directory of its own, so that test runs side by side do not share files.
  std::string dir = testing::TempDir() + "vin_file_entries_XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own buffer, and dir
  // holds the real name afterwards.
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  // Lets the test build a name that leaves the directory and comes back to a file that exists, so
  // the refusal below cannot be put down to a missing file.
  const std::string dirName = dir.substr(dir.rfind('/') + 1);
  recordFile(dir, "layer.txt",
             "vin_RlinActLayer 1.00 { r area = vin_ImageSize 1.00 { w = 2 h = 1 } }");
  recordFile(dir, "weights.txt", "vin_Image 1.00 width = 1 height = 1 3");
  const std::string stackPath =
      recordFile(dir, "stack.txt", "vin_NetStack 1.00 { \"layer.txt\" \"./layer.txt\" }");
  vin_NetStack stack;
  stack.readFile(stackPath.c_str());
  ASSERT_EQ(stack.layerArrE.size(), 2);
  EXPECT_EQ(stack.rArea().w, 2);
  vin_ImageArr arr;
  // The NULL entry keeps its place in the array, hence a size of 2 with one image read from a
  // file.
  arr.readFile(recordFile(dir, "arr.txt", "vin_ImageArr 1.00 { \"weights.txt\" NULL }").c_str());
  ASSERT_EQ(arr.size(), 2);
  EXPECT_EQ(arr[0].pixel(0, 0), 3);

  // Absolute names and names leaving the directory are refused; a file that
  // names itself stops at the nesting bound.
  for (const std::string& entry :
       {std::string("\"/etc/hostname\""), "\"../" + dirName + "/layer.txt\""}) {
    const std::string path =
        recordFile(dir, "bad.txt", std::string("vin_NetStack 1.00 { ") + entry + " }");
    EXPECT_NE(vinError([&] { stack.readFile(path.c_str()); }).find("ebs_resolveRecordFile"),
              std::string::npos)
        << entry;
  }
  const std::string self = recordFile(dir, "self.txt", "vin_Int8ImageArr 1.00 { \"self.txt\" }");
  vin_Int8ImageArr selfArr;
  EXPECT_NE(vinError([&] { selfArr.readFile(self.c_str()); }).find("nests files deeper"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
