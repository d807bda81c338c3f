#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/epi/epi_library.h"
#include "vision/epi/epi_module_list.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vde/vde_landmarker_module.h"
#include "vision/vde/vde_library.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vtk/vtk_dcr.h"
#include "vision/vtk/vtk_error.h"
#include "vision/vtk/vtk_module.h"
#include "vision/vtk/vtk_relator.h"
#include "vision/vtk/vtk_setup.h"

namespace {

// The text of the vtk_Error that actionA throws, or "".
std::string vtkErrorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const vtk_Error& error) {
    return error.text();
  }
  return "";
}

template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

// A cue whose template is the words 1 ... n.
class WordsCue : public evc_Cue {
 public:
  explicit WordsCue(int32 nA) : nE(nA) {}
  int32 exportSize() const override { return nE; }
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override {
    for (int32 i = 0; i < nE && i < arrSizeA; ++i) arrA[i] = static_cast<uint32>(i + 1);
    return nE;
  }
  int32 nE;
};

// Stand-ins of the two retired relator classes of the recognition library,
// created in front of its factory.
class RetiredRelator : public evc_Relator {
 public:
  explicit RetiredRelator(int32 indexA) : indexE(indexA) {}
  const ebs_ClassId& classId() const override { return vfr_classIdArr[indexE]; }
  int32 indexE;
};

ebs_Object* createWithRetired(uint32 classIdA) {
  if (classIdA == 0x401031) return new RetiredRelator(0x31);
  if (classIdA == 0x401032) return new RetiredRelator(0x32);
  return vfr_create(classIdA);
}

class VtkTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vtk_initLibraries();
    esa_init();
    vbs_libIdArr[1].createFPtr = &createWithRetired;
  }

  // A four-node face model: a detector module over the scripted face
  // detector (one detection at (10, 8), scale 2) and a landmarker that
  // moves every node by (1, 1) with confidence 0.8 and boxes the result.
  static epi_ModuleList faceModel() {
    epi_ModuleList list;
    vde_DetectorModule& detectorModule =
        dynamic_cast<vde_DetectorModule&>(list.insert(0, vde_classIdArr[11]));
    esa_ScriptedFaceDetector* detector =
        hold(detectorModule.detectorRefE, new esa_ScriptedFaceDetector);
    detector->widthE = detector->heightE = 20;
    const float positions[4][2] = {{5, 6}, {15, 6}, {10, 11}, {10, 15}};
    for (int32 i = 0; i < 4; ++i) {
      egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(detector->refGraphE.insertNode());
      node.id = i;
      node.pos = ets_Float3DVec(positions[i][0], positions[i][1], 0);
    }
    detector->detectionsE.append(vde_DetInfo({10, 8, 2}, 0, 1, 0.6f, 0, 0, 0));
    vde_LandmarkerModule& landmarker =
        dynamic_cast<vde_LandmarkerModule&>(list.insert(1, vde_classIdArr[20]));
    hold(landmarker.localDetectorE, new esa_ScriptedLocalDetector(0.8f, {1, 1, 0}));
    hold(landmarker.boxParamE, new vde_BoxParam);
    return list;
  }
};

TEST_F(VtkTest, PutImageColourValues) {
  struct Case {
    uint8 r, g, b;
    uint8 y, u, v;
  };
  const Case cases[] = {
      {255, 0, 0, 76, 91, 255}, {0, 0, 0, 0, 128, 128}, {255, 255, 255, 255, 128, 128}};
  for (const Case& c : cases) {
    vtk_DCR dcr;
    const uint8 rgb[3] = {c.r, c.g, c.b};
    dcr.putImage(rgb, 1, 1, vtk_RGB_BYTE);
    EXPECT_TRUE(dcr.approved());
    const eim_ByteImage& y =
        dynamic_cast<const eim_ByteImage&>(dcr.dcr().object(epi_MAIN_BYTE_IMAGE));
    const eim_UVByteImage& uv =
        dynamic_cast<const eim_UVByteImage&>(dcr.dcr().object(epi_MAIN_UV_IMAGE));
    EXPECT_EQ(y.pixels()[0], c.y);
    EXPECT_EQ(uv.pixels()[0].uE, c.u);
    EXPECT_EQ(uv.pixels()[0].vE, c.v);
  }
}

// Random pixels against the analogue relations Y = 0.299 R + 0.587 G +
// 0.114 B, U = 0.492 (B - Y) + 128, V = 0.877 (R - Y) + 128.
TEST_F(VtkTest, PutImageFollowsTheAnalogueRelations) {
  std::mt19937 random(7);
  const int32 w = 64;
  const int32 h = 32;
  std::vector<uint8> rgb(static_cast<size_t>(w * h * 3));
  for (uint8& byte : rgb) byte = static_cast<uint8>(random() & 0xFF);
  vtk_DCR dcr;
  dcr.putImage(rgb.data(), w, h, vtk_RGB_BYTE);
  const eim_ByteImage& y =
      dynamic_cast<const eim_ByteImage&>(dcr.dcr().object(epi_MAIN_BYTE_IMAGE));
  const eim_UVByteImage& uv =
      dynamic_cast<const eim_UVByteImage&>(dcr.dcr().object(epi_MAIN_UV_IMAGE));
  ASSERT_EQ(y.width(), w);
  ASSERT_EQ(uv.height(), h);
  auto clamp = [](double vA) { return vA < 0 ? 0.0 : vA > 255 ? 255.0 : vA; };
  for (int32 i = 0; i < w * h; ++i) {
    const double r = rgb[3 * i];
    const double g = rgb[3 * i + 1];
    const double b = rgb[3 * i + 2];
    const double yA = 0.299 * r + 0.587 * g + 0.114 * b;
    EXPECT_NEAR(y.pixels()[i], clamp(yA), 1.0) << i;
    EXPECT_NEAR(uv.pixels()[i].uE, clamp(0.492 * (b - yA) + 128), 1.0) << i;
    EXPECT_NEAR(uv.pixels()[i].vE, clamp(0.877 * (r - yA) + 128), 1.0) << i;
  }
}

TEST_F(VtkTest, PutImageTypesAndGuards) {
  const std::string signature =
      "vtk_Error void vtk_DCR::putImage( const void* bufferPtrA, uint32 widthA, uint32 heightA, "
      "vtk_ImageType typeA ):\n";
  const std::string tooLarge =
      signature +
      "Image is too large.\nImages bigger than 2 Gigabytes are currently not supported by the SDK.";
  vtk_DCR dcr;
  const uint8 pixels[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  dcr.putImage(pixels, 2, 2, vtk_RGB_BYTE);
  EXPECT_TRUE(dcr.dcr().contains(epi_MAIN_UV_IMAGE));
  // Grey after colour drops the chroma plane.
  dcr.putImage(pixels, 3, 4, vtk_GRAY_BYTE);
  EXPECT_FALSE(dcr.dcr().contains(epi_MAIN_UV_IMAGE));
  const eim_ByteImage& y =
      dynamic_cast<const eim_ByteImage&>(dcr.dcr().object(epi_MAIN_BYTE_IMAGE));
  EXPECT_EQ(y.width(), 3);
  EXPECT_EQ(y.pixels()[11], 120);

  // 65536 x 16384 = 2^30 pixels: too large in colour, inside the guard in
  // grey (where the missing buffer is the next complaint).
  EXPECT_EQ(vtkErrorText([&] { dcr.putImage(nullptr, 65536, 16384, vtk_RGB_BYTE); }), tooLarge);
  const std::string grey =
      vtkErrorText([&] { dcr.putImage(nullptr, 65536, 16384, vtk_GRAY_BYTE); });
  EXPECT_NE(grey, tooLarge);
  EXPECT_NE(grey.find("no image buffer"), std::string::npos);
  EXPECT_EQ(vtkErrorText([&] { dcr.putImage(nullptr, 65536, 32768, vtk_GRAY_BYTE); }), tooLarge);

  // An invalid type removes the results but keeps the image.
  dcr.putImage(pixels, 3, 4, vtk_GRAY_BYTE);
  dcr.dcr().put(epi_MAIN_SPATIAL_GRAPH, egp_SpatialGraph());
  EXPECT_EQ(vtkErrorText([&] { dcr.putImage(pixels, 3, 4, static_cast<vtk_ImageType>(3)); }),
            signature + "invalid type value '3'");
  EXPECT_FALSE(dcr.dcr().contains(epi_MAIN_SPATIAL_GRAPH));
  EXPECT_TRUE(dcr.dcr().contains(epi_MAIN_BYTE_IMAGE));
}

TEST_F(VtkTest, TemplatesAndAge) {
  vtk_DCR dcr;
  const std::string noTemplate =
      "vtk_Error uint32 vtk_DCR::templateSize() const:\nNo template available.";
  EXPECT_EQ(vtkErrorText([&] { dcr.templateSize(); }), noTemplate);
  WordsCue* cue = new WordsCue(5);
  cue->unref();
  dcr.dcr().set(epi_MAIN_VISUAL_CUE).objectPtr = ebs_ObjectPtr(cue);
  EXPECT_EQ(dcr.templateSize(), 20u);
  uint8 buffer[21] = {};
  EXPECT_EQ(vtkErrorText([&] { dcr.getTemplate(buffer, 19); }),
            "vtk_Error uint32 vtk_DCR::getTemplate( void* bufferPtrA, uint32 bufferSizeA ) "
            "const:\nBuffer size is too small - 20 bytes required.");
  // Any alignment of the caller's buffer.
  EXPECT_EQ(dcr.getTemplate(buffer + 1, 20), 5u);
  uint32 fifth = 0;
  std::memcpy(&fifth, buffer + 17, 4);
  EXPECT_EQ(fifth, 5u);

  const std::string age = "vtk_Error float vtk_DCR::age() const:\n";
  EXPECT_EQ(vtkErrorText([&] { dcr.age(); }),
            age + "Data Carrier does not contain an age value.\n");
  dcr.dcr().put(epi_AGE, ebs_IntObj(30));
  EXPECT_EQ(vtkErrorText([&] { dcr.age(); }), age + "Invalid age object in data carrier.\n");
  dcr.dcr().put(epi_AGE, ebs_FloatObj(31.5f));
  EXPECT_FLOAT_EQ(dcr.age(), 31.5f);
}

TEST_F(VtkTest, NodePositionsPoseAndBox) {
  vtk_DCR dcr;
  float x = -1;
  float y = -1;
  EXPECT_FALSE(dcr.getNodePosition(0, &x, &y, nullptr));
  egp_SpatialGraph graph;
  egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
  node.id = 7;
  node.pos = ets_Float3DVec(1, 2, 3);
  graph.principalMat = vde_poseMat({5, -10, 15}, vde_EULER_CONVENTION_1);
  dcr.dcr().put(epi_TOOLKIT_GRAPH, graph);
  EXPECT_FALSE(dcr.getNodePosition(8, &x, &y, nullptr));
  EXPECT_EQ(x, -1);
  EXPECT_TRUE(dcr.getNodePosition(7, nullptr, &y, nullptr));
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 2);

  float tilt = 0;
  float pan = 0;
  float roll = 0;
  EXPECT_FALSE(dcr.getPoseAngles(&tilt, &pan, &roll));
  dcr.dcr().put(epi_MAIN_SPATIAL_GRAPH, graph);
  EXPECT_TRUE(dcr.getPoseAngles(&tilt, &pan, &roll));
  EXPECT_NEAR(pan, -10, 1e-3);
  EXPECT_NEAR(roll, 15, 1e-3);
  ebs_FloatArr two;
  two.size(2);
  dcr.dcr().put(epi_POSE_INFO, two);
  EXPECT_FALSE(dcr.getPoseAngles(&tilt, nullptr, nullptr));

  float box[4];
  EXPECT_NE(vtkErrorText([&] {
              dcr.boundingBox(box[0], box[1], box[2], box[3]);
            }).find("No bounding box information available in data carrier."),
            std::string::npos);
  dcr.dcr().put(epi_TOOLKIT_BOUNDING_BOX, ets_FloatRect(1, 2, 3, 4));
  dcr.boundingBox(box[0], box[1], box[2], box[3]);
  EXPECT_EQ(box[2], 3);
}

TEST_F(VtkTest, GeneralModuleReadAndErrors) {
  vtk_GeneralModule module;
  EXPECT_EQ(vtkErrorText([&] { module.execute("set range", nullptr); }),
            "vtk_Error epi_Module& vtk_GeneralModule::module(): module is not loaded");
  EXPECT_EQ(vtkErrorText([&] { module.canExecute("set range"); }),
            "vtk_Error const epi_Module& vtk_GeneralModule::module() const: module is not loaded");
  std::string record = ebs_record(esm_IO_ASCII, ebs_FloatArr());
  EXPECT_EQ(vtkErrorText([&] { module.read(record.data(), static_cast<uint32>(record.size())); }),
            "vtk_Error void vtk_GeneralModule::read( void* bufferPtrA, uint32 bufferSizeA ): "
            "invalid object 'ebs_FloatArr' in memory buffer");

  // File names inside a buffer resolve only along VXT_PATH: absolute names,
  // ".." and names found nowhere fail the read.
  for (const char* name : {"\"/models/face.txt\"", "\"../model.txt\"", "\"no_such_model.txt\""}) {
    SCOPED_TRACE(name);
    std::string buffer(name);
    const std::string error =
        vtkErrorText([&] { module.read(buffer.data(), static_cast<uint32>(buffer.size())); });
    EXPECT_EQ(error.find("vtk_Error Error in void vtk_GeneralModule::read( void* bufferPtrA, "
                         "uint32 bufferSizeA ):\nReading memory buffer\n"),
              0u)
        << error;
  }
  EXPECT_NE(vtkErrorText([&] { module.in(vtk_DCR()); }).find("module is not loaded"),
            std::string::npos);
}

// A landmark refiner that needs the chroma plane.
class ColourOnlyDetector : public vde_LocalDetector {
 public:
  using vde_LocalDetector::process;
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override {
    if (std::strcmp(imageA.classId().name, "eim_SegmLCByteImage") != 0) {
      throw ert_Error("float ColourOnlyDetector::process( .... ) const:\nColor image required");
    }
    outGraphA = inGraphA;
    return 1;
  }
};

TEST_F(VtkTest, ColourRequiredHelpText) {
  std::string model = ebs_record(esm_IO_ASCII, faceModel());
  vtk_GeneralModule module;
  module.read(model.data(), static_cast<uint32>(model.size()));
  vde_LandmarkerModule& landmarker =
      dynamic_cast<vde_LandmarkerModule&>(dynamic_cast<epi_ModuleList&>(module.module()).module(1));
  landmarker.allowColorE = true;
  hold(landmarker.localDetectorE, new ColourOnlyDetector);

  std::vector<uint8> picture(64 * 48 * 3, 100);
  vtk_DCR dcr;
  dcr.putImage(picture.data(), 64, 48, vtk_GRAY_BYTE);
  const std::string error = vtkErrorText([&] { module.in(dcr); });
  EXPECT_EQ(error.find("vtk_Error void vtk_GeneralModule::in( const vtk_DCR& dcrA ) const:\nThis "
                       "module requires a color image.\nUse function vtk_DCR::readImage or "
                       "vtk_DCR::putImage with type vtk_RGB_BYTE.\nIf your original image is "
                       "monochrome, pass same values as RGB.\n\nOriginal Error: ert_Error "),
            0u)
      << error;
  EXPECT_NE(error.find("Color image required"), std::string::npos);
  dcr.putImage(picture.data(), 64, 48, vtk_RGB_BYTE);
  module.in(dcr);
  dcr = module.out();
  EXPECT_TRUE(dcr.approved());
  EXPECT_FLOAT_EQ(dcr.confidence(), 1);
}

TEST_F(VtkTest, SyntheticModelEndToEnd) {
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(type);
    std::string model = ebs_record(type, faceModel());
    vtk_GeneralModule module;
    module.read(model.data(), static_cast<uint32>(model.size()));
    EXPECT_TRUE(module.canExecute("set range"));
    const float range[2] = {10, 100};
    module.execute("set range", range);
    // The argument reached the detector; a copy of the module is a deep one.
    const auto& list = dynamic_cast<const epi_ModuleList&>(module.module());
    const auto& detector = dynamic_cast<const esa_ScriptedFaceDetector&>(
        dynamic_cast<const vde_DetectorModule&>(list.module(0)).detector());
    ASSERT_FALSE(detector.calls().empty());
    EXPECT_EQ(detector.calls().back(), "setDistanceRange(10, 100)");
    vtk_GeneralModule copy;
    copy = module;
    EXPECT_NE(&copy.module(), &module.module());

    for (vtk_ImageType imageType : {vtk_GRAY_BYTE, vtk_RGB_BYTE}) {
      SCOPED_TRACE(imageType);
      std::vector<uint8> picture(64 * 48 * (imageType == vtk_RGB_BYTE ? 3 : 1), 100);
      vtk_DCR dcr;
      dcr.putImage(picture.data(), 64, 48, imageType);
      // The copy runs as the original does.
      const vtk_GeneralModule& runner = imageType == vtk_RGB_BYTE ? copy : module;
      dcr >> runner;
      dcr = runner.out();
      EXPECT_TRUE(dcr.approved());
      EXPECT_FLOAT_EQ(dcr.confidence(), 0.8f);
      // Node 2 of the reference at (10, 11): scaled by 2, moved to the
      // window at (10, 8), then by the landmarker's (1, 1).
      float x = 0;
      float y = 0;
      float z = -1;
      ASSERT_TRUE(dcr.getNodePosition(2, &x, &y, &z));
      EXPECT_FLOAT_EQ(x, 31);
      EXPECT_FLOAT_EQ(y, 31);
      EXPECT_FLOAT_EQ(z, 0);
      float tilt = 1;
      float pan = 1;
      float roll = 1;
      ASSERT_TRUE(dcr.getPoseAngles(&tilt, &pan, &roll));
      EXPECT_NEAR(tilt, 0, 1e-3);
      EXPECT_NEAR(roll, 0, 1e-3);
      float box[4];
      dcr.boundingBox(box[0], box[1], box[2], box[3]);
      EXPECT_GT(box[2], box[0]);
      EXPECT_NEAR((box[0] + box[2]) / 2, 31, 1e-3);
    }
  }
}

TEST_F(VtkTest, RelatorReadAndRetiredClasses) {
  vtk_Relator relator;
  EXPECT_EQ(relator.relator(), nullptr);
  const std::string signature = "void vtk_Relator::read( void* bufferPtrA, uint32 bufferSizeA )";
  std::string record = ebs_record(esm_IO_ASCII, ebs_FloatArr());
  EXPECT_EQ(vtkErrorText([&] { relator.read(record.data(), static_cast<uint32>(record.size())); }),
            "vtk_Error " + signature + ":\nert_Error " + signature +
                ":\ninvalid relator module 'ebs_FloatArr'");
  ebs_ObjectPtr real;
  real.create(ebs_classId("evc_CompactCueRelator"));
  record = ebs_record(esm_IO_BINARY, *real);
  relator.read(record.data(), static_cast<uint32>(record.size()));
  ASSERT_NE(relator.relator(), nullptr);
  EXPECT_STREQ(relator.relator()->classId().name, "evc_CompactCueRelator");
  vtk_Relator copy(relator);
  EXPECT_NE(copy.relator(), relator.relator());

  struct Case {
    int32 index;
    const char* text;
  };
  const Case cases[] = {{0x31, "RELstd_100"}, {0x32, "RELstd_101"}};
  for (const Case& c : cases) {
    record = ebs_record(esm_IO_BINARY, RetiredRelator(c.index));
    EXPECT_EQ(
        ebs_errorText([&] { relator.read(record.data(), static_cast<uint32>(record.size())); }),
        "ert_Error " + signature + ":\nSince SDK version 1.5.2 " + c.text +
            " must be replaced by RELstd_102!\n");
    // The refused relator stays loaded, as the interface documents.
    ASSERT_NE(relator.relator(), nullptr);
    EXPECT_EQ(relator.relator()->classId().number, vfr_classIdArr[c.index].number);
  }
}

TEST_F(VtkTest, SetUpRunsOnceAndAFailureStays) {
  vtk_initLibraries();  // a second call does nothing
  int32 runs = 0;
  vtk_SetUp good;
  good.run([&] { ++runs; });
  good.run([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(good.done());

  vtk_SetUp failing;
  auto fail = [&] {
    ++runs;
    throw ert_Error("void xyz_init():\nclass table broken");
  };
  const std::string first = vtkErrorText([&] { failing.run(fail); });
  EXPECT_EQ(first,
            "vtk_Error void vtk_initLibraries():\nert_Error void xyz_init():\nclass table broken");
  EXPECT_EQ(vtkErrorText([&] { failing.run(fail); }), first);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(failing.done());
}

TEST_F(VtkTest, ErrorTextAndContext) {
  const std::string longText(3000, 'x');
  {
    const vtk_Error error("%s", longText.c_str());
    EXPECT_EQ(std::string(error.text()), "vtk_Error " + longText);
    EXPECT_STREQ(error.className(), "vtk_Error");
    EXPECT_EQ(std::string(ert_errorContext()), ("vtk_Error " + longText).substr(0, 1023));
  }
  EXPECT_STREQ(ert_errorContext(), "");
}

}  // namespace
