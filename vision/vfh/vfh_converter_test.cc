// The spectral face-template converter on a synthetic face: the template
// in the carrier (node vectors against a plain double DFT of the patches,
// warped and affine frames alike, node selection and weights, the cue
// forms), the faces it rejects and the limits that pass, the errors that
// leave the carrier as it was, and the record of version 1.08 with the
// fields each older version holds.

#include "vision/vfh/vfh_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vfh/vfh_bit_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfh/vfh_test_graph.h"
#include "vision/vfh/vfh_twin.h"
#include "vision/vfr/vfr_image_norm.h"
#include "vision/vfr/vfr_siv_cue.h"
#include "vision/vision_libraries.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr uint32 patchBit = 1u << 12;

class VfhConverterTest : public testing::Test {
 protected:
  void SetUp() override {
    vision_initAllLibraries();
    esa_init();
  }
};

using vfh_testing::graphOf;

// The patch nodes' box starts at (8, 8) and the eyes lie 24 apart, so with
// a patch width of 16 and an eye distance of 24 the template frame is the
// picture itself: the face graph equals the work graph.
egp_SpatialGraph faceGraph() {
  return graphOf({{0, 8, 8, patchBit},
                  {1, 32, 8, patchBit},
                  {2, 20, 20, 0},
                  {3, 12, 30, patchBit},
                  {4, 30, 31, patchBit}});
}

const eim_ByteImage& faceImage() {
  static const eim_ByteImage image = eim_patternImage(64, 64, 5);
  return image;
}

vfh_Converter converter() {
  vfh_Converter c;
  c.refGraphE = faceGraph();
  c.eyeDistanceE = 24.0f;
  c.patchWidthE = 16;
  c.patchBitE = 12;
  c.cueBitsE = 32;
  c.cueFormatIdE = 77;
  return c;
}

epi_CommonDCR carrier(float confidenceA = 1.0f, const egp_SpatialGraph& graphA = faceGraph()) {
  epi_CommonDCR dcr;
  faceImage() >> dcr;
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graphA);
  dcr.setImageID(4711);
  dcr.setConfidence(confidenceA);
  return dcr;
}

// The template the converter put into the carrier, or null.
const evc_IdCue* idCue(const epi_CommonDCR& dcrA) {
  if (!dcrA.contains(epi_MAIN_VISUAL_CUE)) return nullptr;
  return dynamic_cast<const evc_IdCue*>(&dcrA.object(epi_MAIN_VISUAL_CUE));
}

const vfr_SivCue& sivCue(const epi_CommonDCR& dcrA) {
  const evc_IdCue* cue = idCue(dcrA);
  if (cue == nullptr) throw std::runtime_error("no visual cue");
  return dynamic_cast<const vfr_SivCue&>(*cue->cueCollectionRefE.objectPtr);
}

const ets_FloatVec& nodeVec(const vfr_SivCue& cueA, int32 iA) {
  return dynamic_cast<const ets_FloatVec&>(cueA.vecArrE.elementObject(iA));
}

// The node vector computed independently: the 16 x 16 patch around (x, y)
// faded and normalised, its magnitude spectrum by a plain DFT in double
// (scaled by 1/n^2, zero frequency at (8, 8)), the upper half rows
// 0 .. 7 weighted by the distance from the zero frequency, unit length.
std::vector<double> expectedVector(int32 xA, int32 yA) {
  const int32 p = 16, h = 8;
  eim_FloatImage patch;
  patch.size(p, p);
  for (int32 y = 0; y < p; ++y) {
    for (int32 x = 0; x < p; ++x) {
      const int32 sx = std::min(std::max(xA - h + x, 0), faceImage().widthE - 1);
      const int32 sy = std::min(std::max(yA - h + y, 0), faceImage().heightE - 1);
      patch.pixels()[y * p + x] = faceImage().pixels()[sy * faceImage().widthE + sx];
    }
  }
  vfr_softCircleToMean(patch);
  vfr_normalizeMeanDeviation(patch);
  std::vector<double> vec;
  for (int32 fy = 0; fy < h; ++fy) {
    for (int32 fx = 0; fx < p; ++fx) {
      std::complex<double> sum = 0;
      for (int32 y = 0; y < p; ++y) {
        for (int32 x = 0; x < p; ++x) {
          const double phase = -2 * pi * ((fx - h) * x + (fy - h) * y) / p;
          sum += static_cast<double>(patch.pixels()[y * p + x]) *
                 std::complex<double>(std::cos(phase), std::sin(phase));
        }
      }
      const double d = std::hypot(h - fx, h - fy);
      vec.push_back(std::abs(sum) / (p * p) * d);
    }
  }
  double norm = 0;
  for (double v : vec) norm += v * v;
  for (double& v : vec) v /= std::sqrt(norm);
  return vec;
}

void expectVector(const ets_FloatVec& vecA, const std::vector<double>& expectedA) {
  ASSERT_EQ(vecA.size(), static_cast<int32>(expectedA.size()));
  for (int32 i = 0; i < vecA.size(); ++i) EXPECT_NEAR(vecA[i], expectedA[i], 1e-4) << i;
}

TEST_F(VfhConverterTest, TemplateOfASyntheticFace) {
  for (const bool warp : {true, false}) {
    SCOPED_TRACE(warp ? "warped" : "affine");
    vfh_Converter c = converter();
    c.warpImageE = warp;
    epi_CommonDCR dcr = carrier();
    c.in(dcr);
    const evc_IdCue* id = idCue(dcr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->idE, 4711);
    const vfr_SivCue& cue = sivCue(dcr);
    EXPECT_EQ(cue.idE, 77);
    EXPECT_EQ(cue.fermiCenterE, 0.5f);
    EXPECT_EQ(cue.fermiFactorE, 4.0f);
    EXPECT_EQ(cue.statusArrE.size(), 0);
    // The four patch nodes in graph order, h x P = 128 values each.
    const int32 nodes[4][2] = {{8, 8}, {32, 8}, {12, 30}, {30, 31}};
    ASSERT_EQ(cue.vecArrE.size(), 4);
    ASSERT_EQ(cue.wgtArrE.size(), 4);
    ASSERT_EQ(cue.thrArrE.size(), 4);
    for (int32 i = 0; i < 4; ++i) {
      expectVector(nodeVec(cue, i), expectedVector(nodes[i][0], nodes[i][1]));
      EXPECT_FLOAT_EQ(cue.wgtArrE[i], 0.25f);
      EXPECT_EQ(cue.thrArrE[i], 0.0f);
    }
  }
}

TEST_F(VfhConverterTest, BandsSubspaceAndUnnormalisedVectors) {
  // A band of 0.5 pi .. pi keeps the samples with 4 <= d < 8.
  vfh_Converter c = converter();
  c.fMinE = ebs_FloatObj(static_cast<float>(pi / 2));
  c.fMaxE = ebs_FloatObj(static_cast<float>(pi));
  epi_CommonDCR dcr = carrier();
  c.in(dcr);
  int32 inBand = 0;
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 16; ++x) {
      const double d = std::hypot(8 - x, 8 - y);
      inBand += static_cast<float>(pi * d / 8) >= static_cast<float>(pi / 2) &&
                static_cast<float>(pi * d / 8) < static_cast<float>(pi);
    }
  }
  EXPECT_EQ(nodeVec(sivCue(dcr), 0).size(), inBand);

  // Without normalisation the vectors keep their shape, mean length 1.
  c = converter();
  c.normalizeE = false;
  c.subDimE = 20;
  dcr = carrier();
  c.in(dcr);
  const vfr_SivCue& cue = sivCue(dcr);
  double lengths = 0;
  for (int32 i = 0; i < 4; ++i) {
    ASSERT_EQ(nodeVec(cue, i).size(), 20);
    double squares = 0;
    for (int32 j = 0; j < 20; ++j) squares += nodeVec(cue, i)[j] * nodeVec(cue, i)[j];
    lengths += std::sqrt(squares);
  }
  EXPECT_NEAR(lengths / 4, 1.0, 1e-5);
}

TEST_F(VfhConverterTest, NodesWithTheLowestErrorRatesAndTheirWeights) {
  vfh_Converter c = converter();
  ebs_FloatArr eer;
  for (float e : {0.3f, 0.1f, 0.5f, 0.2f}) eer.append(e);
  ebs_FloatArr thr;
  for (float t : {1.0f, 2.0f, 3.0f, 4.0f}) thr.append(t);
  c.eerE = eer;
  c.thrE = thr;
  epi_CommonDCR all = carrier();
  c.in(all);
  // An error rate of 1/2 weighs nothing; the others (0.5 - e)^2 / (e (1 - e)).
  const auto weight = [](double e) { return (0.5 - e) * (0.5 - e) / (e * (1 - e)); };
  const double sum = weight(0.3) + weight(0.1) + weight(0.2);
  const vfr_SivCue& full = sivCue(all);
  EXPECT_FLOAT_EQ(full.wgtArrE[0], static_cast<float>(weight(0.3) / sum));
  EXPECT_FLOAT_EQ(full.wgtArrE[1], static_cast<float>(weight(0.1) / sum));
  EXPECT_EQ(full.wgtArrE[2], 0.0f);

  // Two nodes kept: those of rates 0.1 and 0.2, in that order.
  c.cueVectorsE = 2;
  epi_CommonDCR two = carrier();
  c.in(two);
  const vfr_SivCue& kept = sivCue(two);
  ASSERT_EQ(kept.vecArrE.size(), 2);
  EXPECT_EQ(kept.thrArrE[0], 2.0f);
  EXPECT_EQ(kept.thrArrE[1], 4.0f);
  EXPECT_TRUE(nodeVec(kept, 0) == nodeVec(full, 1));
  EXPECT_TRUE(nodeVec(kept, 1) == nodeVec(full, 3));
  const double keptSum = weight(0.1) + weight(0.2);
  EXPECT_FLOAT_EQ(kept.wgtArrE[0], static_cast<float>(weight(0.1) / keptSum));

  // As many kept as there are nodes: all, in graph order.
  c.cueVectorsE = 4;
  epi_CommonDCR same = carrier();
  c.in(same);
  EXPECT_EQ(sivCue(same).thrArrE[0], 1.0f);
  EXPECT_EQ(sivCue(same).thrArrE[3], 4.0f);
}

TEST_F(VfhConverterTest, CueForms) {
  vfh_Converter c = converter();
  epi_CommonDCR floats = carrier();
  c.in(floats);
  const ets_FloatVec& vec = nodeVec(sivCue(floats), 0);

  c.cueBitsE = 1;
  epi_CommonDCR bits = carrier();
  c.in(bits);
  const auto& bitCue = dynamic_cast<const vfh_BitCue&>(sivCue(bits).vecArrE.elementObject(0));
  ASSERT_EQ(bitCue.sizeE, vec.size());
  for (int32 i = 0; i < vec.size(); ++i) {
    EXPECT_EQ((bitCue.words()[i / 32] >> (i % 32)) & 1u, vec[i] > 0 ? 1u : 0u) << i;
  }

  c.cueBitsE = 4;
  epi_CommonDCR compact = carrier();
  c.in(compact);
  const auto& compactVec =
      dynamic_cast<const ets_CompactVec&>(sivCue(compact).vecArrE.elementObject(0));
  EXPECT_TRUE(compactVec == ets_CompactVec(vec, 4));

  c.cueBitsE = 1;
  c.createBitVecArrCueE = true;
  epi_CommonDCR packed = carrier();
  c.in(packed);
  ASSERT_NE(idCue(packed), nullptr);
  const auto& arr =
      dynamic_cast<const vfh_BitVecArrCue&>(*idCue(packed)->cueCollectionRefE.objectPtr);
  EXPECT_TRUE(ebs_record(esm_IO_BINARY, arr) ==
              ebs_record(esm_IO_BINARY, vfh_BitVecArrCue(sivCue(bits))));
}

TEST_F(VfhConverterTest, RejectedFacesLeaveNoTemplate) {
  struct Case {
    float minConfidence, minEyeDistance, confidence;
    bool converted;
  };
  // The face's eyes lie 24 apart.
  const std::vector<Case> cases = {
      {-1, -1, 0.0f, true}, {0.5f, -1, 0.5f, true},   {0.5f, -1, 0.49f, false},
      {-1, 24, 1.0f, true}, {-1, 24.5f, 1.0f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.minConfidence << " " << k.minEyeDistance << " " << k.confidence);
    vfh_Converter c = converter();
    c.minConfidenceE = k.minConfidence;
    c.minEyeDistanceE = k.minEyeDistance;
    epi_CommonDCR dcr = carrier(k.confidence);
    dcr.put(epi_MAIN_VISUAL_CUE, evc_IdCue());  // an earlier face's template
    c.in(dcr);
    if (k.converted) {
      ASSERT_NE(idCue(dcr), nullptr);
      EXPECT_EQ(idCue(dcr)->idE, 4711);
    } else {
      EXPECT_FALSE(dcr.contains(epi_MAIN_VISUAL_CUE));
    }
  }
}

TEST_F(VfhConverterTest, LandmarkerRunsFirst) {
  // The scripted module sets the confidence and puts its tag as image id.
  vfh_Converter c = converter();
  c.minConfidenceE = 0.5f;
  c.lmRefE = esa_ScriptedModule(0.9f, true, 12);
  epi_CommonDCR dcr = carrier(0.1f);
  c.in(dcr);
  ASSERT_NE(idCue(dcr), nullptr);
  EXPECT_EQ(idCue(dcr)->idE, 12);

  c.lmRefE = esa_ScriptedModule(0.1f, true, 12);
  dcr = carrier(0.9f);
  c.in(dcr);
  EXPECT_EQ(idCue(dcr), nullptr);
}

TEST_F(VfhConverterTest, ErrorsKeepThePreviousTemplate) {
  const std::string inProcess = "ert_Error void vfh_Converter::inProcess() const:\n";
  struct Case {
    std::function<void(vfh_Converter&)> set;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](vfh_Converter& c) {
         c.refGraphE = graphOf({{0, 8, 8, patchBit}, {2, 30, 8, patchBit}});
       },
       inProcess + "reference graph has no eye nodes"},
      {[](vfh_Converter& c) { c.regionAnalyzerE = ebs_FloatObj(1); },
       inProcess + "region analyzer is no int32er supported"},
      {[](vfh_Converter& c) { c.fMinE = ebs_IntObj(1); },
       "ert_Error float vfh_Converter::fMin( int32 indexA ) const: fMinE is invalid"},
      {[](vfh_Converter& c) { c.fMaxE = ebs_IntObj(1); },
       "ert_Error float vfh_Converter::fMax( int32 indexA ) const: fMaxE is invalid"},
      {[](vfh_Converter& c) { c.thrE = ebs_IntObj(1); },
       "ert_Error float vfh_Converter::thr( int32 indexA ) const: thrE is invalid"},
      {[](vfh_Converter& c) { c.eerE = ebs_IntObj(1); },
       "ert_Error float vfh_Converter::eer( int32 indexA ) const: eerE is invalid"},
      // A table shorter than the patch group is refused, not read past.
      {[](vfh_Converter& c) {
         ebs_FloatArr eer;
         eer.append(0.1f);
         c.eerE = eer;
       },
       "ert_Error float vfh_Converter::eer( int32 indexA ) const: eerE has no value for node 1 "
       "(size 1)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    vfh_Converter c = converter();
    cases[i].set(c);
    epi_CommonDCR dcr = carrier();
    evc_IdCue earlier;
    earlier.idE = -5;
    dcr.put(epi_MAIN_VISUAL_CUE, earlier);
    // The module base names the module before the converter's own text.
    const std::string text = ebs_errorText([&] { c.in(dcr); });
    EXPECT_EQ(text,
              "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) "
              "const: In module 'vfh_Converter':\n-> " +
                  cases[i].text);
    ASSERT_NE(idCue(dcr), nullptr);
    EXPECT_EQ(idCue(dcr)->idE, -5);
  }
}

// Every field away from its default; references hold one-line records.
vfh_Converter filled() {
  vfh_Converter c;
  c.moduleIdE = 3;
  c.lmRefE = ebs_FloatObj(1.5f);
  c.refGraphE = ebs_FloatObj(2.5f);
  c.eyeDistanceE = 40.0f;
  c.patchWidthE = 32;
  c.patchBitE = 5;
  c.warpImageE = false;
  c.fMinE = ebs_FloatObj(0.25f);
  c.fMaxE = ebs_FloatObj(3.0f);
  c.uniMapE = ebs_FloatObj(4.5f);
  c.vecMapArrE = ebs_FloatObj(5.5f);
  c.eerE = ebs_FloatObj(0.125f);
  c.thrE = ebs_FloatObj(0.375f);
  c.regionAnalyzerE = ebs_FloatObj(6.5f);
  c.subDimE = 12;
  c.cueVectorsE = 7;
  c.zeroAvgE = true;
  c.normalizeE = false;
  c.cueBitsE = 4;
  c.cueFormatIdE = 9;
  c.fermiCenterE = 0.75f;
  c.fermiFactorE = 6.0f;
  c.minEyeDistanceE = 20.0f;
  c.minConfidenceE = 0.25f;
  c.createBitVecArrCueE = true;
  return c;
}

TEST_F(VfhConverterTest, RecordRoundTripAndLabels) {
  ebs_expectRecordRoundTrip(filled());
  const std::string ascii = ebs_record(esm_IO_ASCII, filled());
  const size_t header = ascii.find("\n1.08\n");
  ASSERT_NE(header, std::string::npos);
  const std::vector<std::string> labels = {
      "lm ref =          ",  "ref graph =       ",        "eye distance =    ",
      "patch width =     ",  "patch bit =       ",        "warp image =      ",
      "f min =           ",  "f max =           ",        "uni map =         ",
      "vector map arr =  ",  "eer =             ",        "thr =             ",
      "region analyzer = ",  "sub dim =         ",        "cue vectors =     ",
      "zero avg =        ",  "normalize =       ",        "cue bits =        ",
      "cue format id =   ",  "fermi center =    ",        "fermi factor =    ",
      "min eye distance = ", "min confidence =         ", "create bit vec arr cue = "};
  size_t at = header + 6;
  for (const std::string& label : labels) {
    EXPECT_EQ(ascii.compare(at, label.size(), label), 0) << label;
    at = ascii.find('\n', at) + 1;
  }
  const std::string start =
      "\n1.08\nlm ref =          ebs_ObjectRef to ebs_FloatObj 1.5 \nref graph =       "
      "ebs_ObjectRef to ebs_FloatObj 2.5 \neye distance =    40\n";
  EXPECT_EQ(ascii.substr(header, start.size()), start);
}

// The fields of an older record by version, as the lines of the 1.08
// record that the version holds.
TEST_F(VfhConverterTest, OlderVersionsReadTheirFields) {
  enum Field {
    warp,
    fMin,
    fMax,
    uni,
    vecMaps,
    eer,
    thr,
    region,
    subDim,
    cueVectors,
    zeroAvg,
    normalize,
    cueBits,
    formatId,
    fermi,
    minEye,
    minConf,
    bitVecArr
  };
  const char* keys[] = {
      "warp image", "f min",           "f max",   "uni map",     "vector map arr", "eer",
      "thr",        "region analyzer", "sub dim", "cue vectors", "zero avg",       "normalize",
      "cue bits",   "cue format id",   "fermi",   "min eye",     "min confidence", "create bit"};
  const std::vector<Field> r = {warp, fMin, fMax, uni, vecMaps, eer, thr};
  const auto with = [&](std::vector<Field> fieldsA) {
    std::vector<Field> all = r;
    all.insert(all.end(), fieldsA.begin(), fieldsA.end());
    return all;
  };
  struct Case {
    int32 version;
    std::vector<Field> fields;
  };
  const std::vector<Case> cases = {
      {100, {fMin, fMax, vecMaps, eer, thr, cueBits, formatId}},
      {101, {warp, fMin, fMax, vecMaps, eer, thr, cueBits, formatId}},
      {102, with({cueBits, formatId})},
      {103, with({zeroAvg, normalize, cueBits, formatId})},
      {104, with({subDim, zeroAvg, normalize, cueBits, formatId, fermi})},
      {105, with({region, subDim, zeroAvg, normalize, cueBits, formatId, fermi})},
      {106, with({region, subDim, zeroAvg, normalize, cueBits, formatId, fermi, minEye})},
      {107,
       with({region, subDim, cueVectors, zeroAvg, normalize, cueBits, formatId, fermi, minEye})},
  };
  const std::string full = ebs_record(esm_IO_ASCII, filled());
  const size_t header = full.find("\n1.08\n") + 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    // The common part, then the lines of the version's fields.
    std::string text = full.substr(0, header) + "1.0" + std::to_string(k.version - 100) + "\n";
    size_t at = header + 5;
    for (int32 line = 0; line < 5; ++line) {
      const size_t end = full.find('\n', at) + 1;
      text += full.substr(at, end - at);
      at = end;
    }
    const auto holds = [&](Field f) {
      for (Field g : k.fields) {
        if (g == f) return true;
      }
      return false;
    };
    while (at < full.size()) {
      const size_t end = full.find('\n', at) + 1;
      const std::string line = full.substr(at, end - at);
      at = end;
      for (int32 f = warp; f <= bitVecArr; ++f) {
        if (line.compare(0, std::strlen(keys[f]), keys[f]) == 0) {
          if (holds(static_cast<Field>(f))) text += line;
          break;
        }
      }
    }
    // Fields the version lacks take their defaults, also in a converter
    // that held other values.
    for (const bool intoFilled : {false, true}) {
      SCOPED_TRACE(intoFilled ? "into filled" : "into fresh");
      vfh_Converter read = intoFilled ? filled() : vfh_Converter();
      ebs_readRecord(esm_IO_ASCII, text, read);
      const vfh_Converter want = filled();
      const vfh_Converter fresh;
      EXPECT_EQ(read.eyeDistanceE, want.eyeDistanceE);
      EXPECT_EQ(read.patchBitE, want.patchBitE);
      EXPECT_EQ(read.warpImageE, holds(warp) ? want.warpImageE : fresh.warpImageE);
      EXPECT_EQ(read.uniMapE.isEmpty(), !holds(uni));
      EXPECT_FALSE(read.fMaxE.isEmpty());
      EXPECT_EQ(read.regionAnalyzerE.isEmpty(), !holds(region));
      EXPECT_EQ(read.subDimE, holds(subDim) ? want.subDimE : -1);
      EXPECT_EQ(read.cueVectorsE, holds(cueVectors) ? want.cueVectorsE : -1);
      EXPECT_EQ(read.zeroAvgE, holds(zeroAvg));
      EXPECT_EQ(read.normalizeE, !holds(normalize));
      EXPECT_EQ(read.cueBitsE, want.cueBitsE);
      EXPECT_EQ(read.cueFormatIdE, want.cueFormatIdE);
      EXPECT_EQ(read.fermiCenterE, holds(fermi) ? want.fermiCenterE : 0.5f);
      EXPECT_EQ(read.fermiFactorE, holds(fermi) ? want.fermiFactorE : 4.0f);
      EXPECT_EQ(read.minEyeDistanceE, holds(minEye) ? want.minEyeDistanceE : -1.0f);
      EXPECT_EQ(read.minConfidenceE, -1.0f);
      EXPECT_FALSE(read.createBitVecArrCueE);
    }
  }

  std::string newer = full;
  newer.replace(header, 4, "1.09");
  vfh_Converter read;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, read); }), "");
}

// The twin converter over two spectral converters of different format ids:
// the second sees the carrier the first left, a face the second rejects
// gets a twin without second half, one the first rejects gets none.
TEST_F(VfhConverterTest, TwinConverterRunsBothConverters) {
  vfh_Converter second = converter();
  second.cueFormatIdE = 78;
  second.minConfidenceE = 0.5f;
  vfh_TwinConverter twin;
  twin.cnv1RefE = converter();
  twin.cnv2RefE = second;
  vfh_TwinConverter plain;
  plain.cnv1RefE = vfh_Converter();
  plain.cnv2RefE = vfh_Converter();
  ebs_expectRecordRoundTrip(plain);

  struct Case {
    float firstMinConfidence, confidence;
    int32 halves;
  };
  for (const Case& k : {Case{-1, 1.0f, 2}, Case{-1, 0.4f, 1}, Case{0.5f, 0.4f, 0}}) {
    SCOPED_TRACE(testing::Message() << k.firstMinConfidence << " " << k.confidence);
    vfh_TwinConverter c = twin;
    dynamic_cast<vfh_Converter&>(*c.cnv1RefE.objectPtr).minConfidenceE = k.firstMinConfidence;
    epi_CommonDCR dcr = carrier(k.confidence);
    dcr.put(epi_MAIN_VISUAL_CUE, evc_IdCue());  // an earlier face's template
    c.in(dcr);
    if (k.halves == 0) {
      EXPECT_FALSE(dcr.contains(epi_MAIN_VISUAL_CUE));
      continue;
    }
    const evc_IdCue* id = idCue(dcr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->idE, 4711);
    const auto& cue = dynamic_cast<const vfh_TwinCue&>(*id->cueCollectionRefE.objectPtr);
    ASSERT_FALSE(cue.cue1RefE.isEmpty());
    EXPECT_EQ(dynamic_cast<const vfr_SivCue&>(*cue.cue1RefE.objectPtr).idE, 77);
    EXPECT_EQ(cue.cue2RefE.isEmpty(), k.halves == 1);
    if (k.halves == 2) {
      EXPECT_EQ(dynamic_cast<const vfr_SivCue&>(*cue.cue2RefE.objectPtr).idE, 78);
    }
  }

  vfh_TwinConverter half = twin;
  half.cnv2RefE = ebs_ObjectRef();
  epi_CommonDCR dcr = carrier();
  EXPECT_NE(ebs_errorText([&] { half.in(dcr); })
                .find("void vfh_TwinConverter::inProcess() const:\nboth converter references "
                      "must be set"),
            std::string::npos);
}

}  // namespace
