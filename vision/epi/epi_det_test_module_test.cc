// The detector test module: the printed figures over a small ground truth
// of PGM and PPM images, duplicate and false detections, the rate
// failures, the set-up errors, the matching rule, the record, and image
// names confined to the test's own directory and VXT_PATH.

#include "vision/epi/epi_det_test_module.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/epi/epi_library.h"
#include "vision/epi/epi_module_list.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/vde_detector_module.h"

namespace {

// A 3-node face placed by the scripted detector: window (x, y), scale 1.
egp_SpatialGraph faceAt(float xA, float yA) {
  egp_SpatialGraph graph;
  const float pos[3][2] = {{2, 2}, {8, 2}, {5, 7}};
  for (int32 i = 0; i < 3; ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = i;
    node.pos = ets_Float3DVec(xA + pos[i][0], yA + pos[i][1], 0);
  }
  return graph;
}

vde_DetInfo detectionAt(float xA, float yA) {
  return vde_DetInfo({xA, yA, 1}, 0, 1, 0.5f, 0, 0, 0);
}

// An image element: file name and, when given, the faces.
ebs_ObjectSet imageElement(const char* fileA, const std::vector<egp_SpatialGraph>& facesA,
                           bool withFacesA = true) {
  ebs_ObjectSet element;
  element.set(0, ebs_StringObj(ebs_String(fileA)));
  if (withFacesA) {
    ebs_ObjectList faces;
    for (const auto& f : facesA) {
      ebs_ObjectSet face;
      face.set(2, f);
      faces.append() = face;
    }
    element.set(9, faces);
  }
  return element;
}

class EpiDetectorTestTest : public testing::Test {
 protected:
  void SetUp() override {
    epi_init();
    esa_init();
    path_ = dir_.path() + "/path";
    mkdir(path_.c_str(), 0755);
    // A 40 x 30 grey PGM and a 20 x 10 colour PPM.
    dir_.write("path/a.pgm", "P5\n40 30\n255\n" + std::string(1200, '\x40'));
    dir_.write("path/b.ppm", "P6\n20 10\n255\n" + std::string(600, '\x80'));
    setenv("VXT_PATH", path_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VXT_PATH"); }

  // A detector module over the scripted detector reporting one list per
  // image.
  static vde_DetectorModule module(const std::vector<std::vector<vde_DetInfo>>& framesA) {
    esa_ScriptedFaceDetector detector;
    detector.widthE = detector.heightE = 10;
    detector.refGraphE = faceAt(0, 0);
    for (const auto& frame : framesA) {
      vde_DetInfoArr arr;
      for (const auto& d : frame) arr.append(d);
      detector.frameScriptsE.push_back(arr);
    }
    vde_DetectorModule detectorModule;
    detectorModule.detectorRefE = detector;
    detectorModule.allowRollChangeE = true;
    return detectorModule;
  }

  // Image a holds faces at (2, 2) and (20, 15); image b has no face list.
  epi_DetectorTest standardTest() const {
    epi_DetectorTest test;
    test.moduleE = module({{detectionAt(2, 2), detectionAt(2.2f, 2), detectionAt(30, 0)}, {}});
    ebs_ObjectList set;
    set.append() = imageElement("a.pgm", {faceAt(2, 2), faceAt(20, 15)});
    set.append() = imageElement("b.ppm", {}, false);
    test.groundTruthE = set;
    test.graphSimThresholdE = 0.9f;
    test.minDistanceE = 10;
    test.maxDistanceE = 40;
    test.maxRollE = 15;
    return test;
  }

  // Runs testA; the printed text and the error text.
  static std::pair<std::string, std::string> run(epi_DetectorTest testA) {
    esm_OutMemStream out(esm_IO_ASCII);
    testA.outStreamE = &out;
    const std::string error = ebs_errorText([&] { testA.run(); });
    return {std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size())),
            error};
  }

  TestDir dir_;
  std::string path_;
};

const char* const runPrefix = "void epi_DetectorTest::run() const:\n";

// The printed lines without the time value.
std::string withoutTime(const std::string& textA) {
  return textA.substr(0, textA.find("Time    = "));
}

TEST_F(EpiDetectorTestTest, PrintsTheFiguresAndFailsOnTheRates) {
  // One duplicate of the first face, one detection matching nothing, the
  // second face missed: FPR = 1e6 / 1400, FNR = 1 / 2.
  epi_DetectorTest test = standardTest();
  test.maxFprE = 800;
  test.maxFnrE = 0.5f;
  const auto passed = run(test);
  EXPECT_EQ(passed.second, "");
  EXPECT_EQ(withoutTime(passed.first),
            "images  = 2\npixels  = 1400\nobjects = 2\nFPR     = 714.286 (FP/MPixel)\n"
            "FNR     = 0.5\n");
  EXPECT_NE(passed.first.find(" (Seconds/MPixel)\n"), std::string::npos);

  const struct {
    float maxFpr, maxFnr;
    std::string error;
  } failures[] = {
      {700, 0.5f, "FPR (714.286) exceeds expected maximum (700)"},
      {700, 0.4f, "FPR (714.286) exceeds expected maximum (700)"},
      {800, 0.4f, "FNR (0.5) exceeds expected maximum (0.4)"},
  };
  for (const auto& f : failures) {
    // A fresh module: module copies share the scripted detector, whose
    // frame scripts are used up.
    test = standardTest();
    test.maxFprE = f.maxFpr;
    test.maxFnrE = f.maxFnr;
    const auto failed = run(test);
    EXPECT_EQ(failed.second, "ert_Error " + std::string(runPrefix) + f.error);
    // The figures are printed before the failure.
    EXPECT_EQ(withoutTime(failed.first), withoutTime(passed.first));
  }
}

TEST_F(EpiDetectorTestTest, EmptySetPassesAndDefaultMaximaRefuseAnyError) {
  epi_DetectorTest empty = standardTest();
  empty.groundTruthE = ebs_ObjectList();
  const auto zero = run(empty);
  EXPECT_EQ(zero.second, "");
  EXPECT_EQ(zero.first,
            "images  = 0\npixels  = 0\nobjects = 0\nFPR     = 0 (FP/MPixel)\nFNR     = 0\n"
            "Time    = 0 (Seconds/MPixel)\n");

  // With the maxima 0: every face found passes, one false positive or one
  // miss fails.
  const struct {
    std::vector<vde_DetInfo> detections;
    std::string error;
  } cases[] = {
      {{detectionAt(2, 2), detectionAt(20, 15)}, ""},
      {{detectionAt(2, 2), detectionAt(20, 15), detectionAt(30, 0)}, "FPR (833.333)"},
      {{detectionAt(20, 15)}, "FNR (0.5)"},
  };
  for (const auto& c : cases) {
    epi_DetectorTest test;
    test.moduleE = module({c.detections});
    ebs_ObjectList set;
    set.append() = imageElement("a.pgm", {faceAt(2, 2), faceAt(20, 15)});
    test.groundTruthE = set;
    test.graphSimThresholdE = 0.9f;
    const std::string error = run(test).second;
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST_F(EpiDetectorTestTest, SetUpErrorsPrintNothing) {
  const epi_DetectorTest base = standardTest();
  const struct {
    const char* what;
    std::function<void(epi_DetectorTest&)> spoil;
  } cases[] = {
      {"no module defined", [](epi_DetectorTest& t) { t.moduleE = ebs_ObjectRef(); }},
      {"unknown module defined", [](epi_DetectorTest& t) { t.moduleE = ebs_ObjectList(); }},
      {"no ground truth defined", [](epi_DetectorTest& t) { t.groundTruthE = ebs_ObjectRef(); }},
      {"unknown ground truth format",
       [](epi_DetectorTest& t) { t.groundTruthE = ebs_ObjectSet(); }},
      {"image file missing",
       [](epi_DetectorTest& t) {
         ebs_ObjectList set;
         ebs_ObjectSet noName;
         noName.set(9, ebs_ObjectList());
         set.append() = noName;
         t.groundTruthE = set;
       }},
  };
  for (const auto& c : cases) {
    epi_DetectorTest test = base;
    c.spoil(test);
    const auto result = run(test);
    EXPECT_EQ(result.second, "ert_Error " + std::string(runPrefix) + c.what);
    EXPECT_EQ(result.first, "");
  }
  // A module that handles neither setting command fails in execute.
  epi_DetectorTest test = base;
  test.moduleE = epi_ModuleList();
  EXPECT_NE(run(test).second, "");
}

TEST_F(EpiDetectorTestTest, FindGroundTruthTakesTheBestFromTheThreshold) {
  const egp_SpatialGraph detection = faceAt(0, 0);
  ebs_ObjectList faces;
  ebs_ObjectSet withoutGraph;
  withoutGraph.set(1, faceAt(0, 0));
  faces.append() = withoutGraph;  // lacks id 2: never matched
  faces.append() = faceAt(0, 0);  // not an object set: never matched
  faces.append() = imageElement("x", {}, false);
  ebs_ObjectSet exact;
  exact.set(2, faceAt(0, 0));
  faces.append() = exact;
  faces.append() = exact;  // a tie goes to the later face
  ebs_ObjectSet near;
  near.set(2, faceAt(1, 0));
  faces.append() = near;
  EXPECT_EQ(epi_DetectorTest::findGroundTruth(detection, faces, 0.5f), 4);
  // Similarity exactly at the threshold qualifies.
  EXPECT_EQ(epi_DetectorTest::findGroundTruth(detection, faces, 1.0f), 4);
  const float nearSim = egp_spatialSim(detection, faceAt(1, 0));
  ebs_ObjectList onlyNear;
  onlyNear.append() = near;
  EXPECT_EQ(epi_DetectorTest::findGroundTruth(detection, onlyNear, nearSim), 0);
  EXPECT_EQ(epi_DetectorTest::findGroundTruth(detection, onlyNear, nearSim + 1e-3f), -1);
  EXPECT_EQ(epi_DetectorTest::findGroundTruth(detection, ebs_ObjectList(), 0), -1);
}

TEST_F(EpiDetectorTestTest, RecordRoundTrips) {
  epi_DetectorTest test = standardTest();
  test.maxFprE = 2.5f;
  test.maxFnrE = 0.25f;
  const std::string text = ebs_record(esm_IO_ASCII, test);
  for (const char* line : {"\nmodule =              ebs_ObjectRef to vde_DetectorModule",
                           "\nmin distance =        10\n", "\nmax roll =            15\n",
                           "\ngraph sim threshold = 0.9\n", "\nmax fnr =             0.25\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_DetectorTest back;
    ebs_readRecord(type, ebs_record(type, test), back);
    EXPECT_EQ(back.maxDistanceE, 40);
    EXPECT_EQ(back.maxFprE, 2.5f);
    EXPECT_EQ(back.maxFnrE, 0.25f);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, back), text);
  }
  EXPECT_EQ(ebs_errorText([&] { test = ebs_ObjectList(); }),
            "ert_Error ebs_Object& epi_DetectorTest::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_ObjectList&' into 'epi_DetectorTest&'");
}

TEST_F(EpiDetectorTestTest, ImageNamesResolveInsideTheTestsDirectories) {
  mkdir((dir_.path() + "/models").c_str(), 0755);
  dir_.write("models/c.pgm", "P5\n10 10\n255\n" + std::string(100, '\x10'));
  const auto fromFile = [&](const char* imageA) {
    epi_DetectorTest test = standardTest();
    ebs_ObjectList set;
    set.append() = imageElement(imageA, {}, false);
    test.groundTruthE = set;
    test.moduleE = module({{}});
    const std::string path = dir_.write("models/test.txt", ebs_record(esm_IO_ASCII, test));
    epi_DetectorTest back;
    esm_InFStream in(path.c_str(), esm_IO_DETECT);
    back.read(in);
    return run(back).second;
  };
  EXPECT_EQ(fromFile("./c.pgm"), "");
  EXPECT_EQ(fromFile("c.pgm"), "");
  EXPECT_EQ(fromFile("a.pgm"), "");  // along VXT_PATH
  for (const char* refused : {"/etc/passwd", "../models/c.pgm", "../path/a.pgm"}) {
    EXPECT_NE(fromFile(refused).find("ebs_resolveRecordFile("), std::string::npos) << refused;
  }
  // Built in code, the test has no directory: VXT_PATH only.
  epi_DetectorTest test = standardTest();
  ebs_ObjectList set;
  set.append() = imageElement("c.pgm", {}, false);
  test.groundTruthE = set;
  EXPECT_NE(run(test).second, "");
}

}  // namespace
