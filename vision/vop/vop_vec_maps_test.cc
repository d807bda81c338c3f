/*
 * Runs the vector maps on small hand-computed inputs and compares both their results and the text
 * of the errors they raise. Small builders turn plain lists into vectors, matrices and configured
 * maps, which one table-driven test sends through map() in its separate-output, by-value and
 * in-place forms. Further tests check the Fourier band against a slow direct transform, write and
 * read records including older layouts, assign through the base class, and project onto compact
 * rows. The test fixture initialises the libraries before each test body, so no test depends on
 * another having run first.
 */
#include "vision/vop/vop_vec_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_library.h"

namespace {

class VopVecMapsTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// The size is set first and the entries are then written by index. An empty list gives a vector of
// size 0, which the "of nothing" cases use as input.
ets_FloatVec vec(const std::vector<float>& valuesA) {
  ets_FloatVec v;
  v.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) v[static_cast<int32>(i)] = valuesA[i];
  return v;
}

// Copies the entries into a std::vector so that gtest can compare two results exactly and print
// them when they differ.
std::vector<float> values(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.arrPtrE, vecA.arrPtrE + vecA.size());
}

// 0, 1, ..., n - 1.
ets_FloatVec ramp(int32 nA) {
  // Each entry equals its index, so an expected result shows directly which inputs were read:
  // sub(3, -1) on ramp(10) must give 3 to 9.
  ets_FloatVec v;
  v.size(nA);
  for (int32 i = 0; i < nA; ++i) v[i] = static_cast<float>(i);
  return v;
}

// A maker of a Map configured by setA.
template <class Map>
std::function<std::shared_ptr<ets_VectorMap>()> make(std::function<void(Map&)> setA) {
  // setA is captured by value because the maker outlives this call. Each call of the maker builds
  // and configures a new map, so cases share no map state. Callers name Map explicitly, as it
  // cannot be deduced from a lambda.
  return [setA] {
    auto map = std::make_shared<Map>();
    setA(*map);
    return std::shared_ptr<ets_VectorMap>(map);
  };
}

vop_ScaleVecMap scale(float factorA) {
  vop_ScaleVecMap map;
  map.factorE = factorA;
  return map;
}

// A size of -1 takes everything from the offset to the end of the input.
vop_SubVecMap sub(int32 offsA, int32 sizeA) {
  vop_SubVecMap map;
  map.offsE = offsA;
  map.sizeE = sizeA;
  return map;
}

// An offset of -1 averages the first half with the second: ramp(6) gives (0 + 3) / 2 = 1.5 first.
// A positive offset works in blocks of twice its length: offset 2 on ramp(8) pairs 0 with 2, 1
// with 3, 4 with 6 and 5 with 7, giving 1, 2, 5, 6. When the offset exceeds half the input, just
// the entries that have a partner count: offset 5 on ramp(8) gives three averages.
vop_PairAvgVecMap pairAvg(int32 offsA, bool phsA) {
  vop_PairAvgVecMap map;
  map.offsE = offsA;
  map.phsAvgE = phsA;
  return map;
}

// A matrix of the given rows.
ets_FloatMat matrix(const std::vector<std::vector<float>>& rowsA) {
  // The width comes from the first row, so rowsA must hold at least one row, and the rows should
  // be equally long.
  ets_FloatMat mat(static_cast<int32>(rowsA[0].size()), static_cast<int32>(rowsA.size()));
  for (size_t i = 0; i < rowsA.size(); ++i) mat[static_cast<int32>(i)] = vec(rowsA[i]);
  return mat;
}

// One row of the table: the input and either the expected values or the expected error. When error
// is not empty, out is not looked at.
struct MapCase {
  const char* name;
  // A maker instead of a finished map, called inside the loop once the case's name is on the
  // trace.
  std::function<std::shared_ptr<ets_VectorMap>()> map;
  ets_FloatVec in;
  std::vector<float> out;  // expected result, when error is empty
  // Must not be null, as the loop reads its first character to choose between the two kinds of
  // case.
  const char* error;       // part of the expected error text
};

TEST_F(VopVecMapsTest, MapsFollowTheirFormulasAndRefuseBadRanges) {
  // With 2 and 3 every product in the square and cubic lists has a different value (1, 2, 4, 6, 3,
  // 9 for the square), so two swapped outputs cannot go unnoticed.
  const float x0 = 2, x1 = 3;
  // The phases 3 and -3 have a plain mean of 0 but lie close together across the wrap at pi, so
  // their phase average is the wrap itself, expected with a negative sign.
  const float pi = 3.14159274f;
  const std::vector<MapCase> cases = {
      {"squ order",
       [] { return std::make_shared<vop_SquVecMap>(); },
       vec({x0, x1}),
       {1, x0, x0 * x0, x0 * x1, x1, x1 * x1},
       ""},
      {"squ of nothing", [] { return std::make_shared<vop_SquVecMap>(); }, vec({}), {1}, ""},
      {"cub order",
       [] { return std::make_shared<vop_CubVecMap>(); },
       vec({x0, x1}),
       {1, x0, x0 * x0, x0 * x0 * x0, x0 * x0 * x1, x0 * x1, x0 * x1 * x1, x1, x1 * x1,
        x1 * x1 * x1},
       ""},
      {"cub of nothing", [] { return std::make_shared<vop_CubVecMap>(); }, vec({}), {1}, ""},
      {"sub to the end",
       [] { return std::make_shared<vop_SubVecMap>(sub(3, -1)); },
       ramp(10),
       {3, 4, 5, 6, 7, 8, 9},
       ""},
      {"sub past the end",
       [] { return std::make_shared<vop_SubVecMap>(sub(3, 8)); },
       ramp(10),
       {},
       "vop_SubVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const:\n"
       "offs(3) + size(8) > inVecA.size()(10)"},
      {"sub negative offset",
       [] { return std::make_shared<vop_SubVecMap>(sub(-1, 2)); },
       ramp(10),
       {},
       "negative offs(-1)"},
      {"pair avg half",
       [] { return std::make_shared<vop_PairAvgVecMap>(pairAvg(-1, false)); },
       ramp(6),
       {1.5f, 2.5f, 3.5f},
       ""},
      {"pair avg blocks",
       [] { return std::make_shared<vop_PairAvgVecMap>(pairAvg(2, false)); },
       ramp(8),
       {1, 2, 5, 6},
       ""},
      {"pair avg long offset",
       [] { return std::make_shared<vop_PairAvgVecMap>(pairAvg(5, false)); },
       ramp(8),
       {2.5f, 3.5f, 4.5f},
       ""},
      {"pair avg partial block",
       [] { return std::make_shared<vop_PairAvgVecMap>(pairAvg(3, false)); },
       ramp(10),
       {},
       "offs(3) does not divide inVecA.size()(10)"},
      {"pair avg zero offset",
       [] { return std::make_shared<vop_PairAvgVecMap>(pairAvg(0, false)); },
       ramp(4),
       {},
       "vop_PairAvgVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const:\n"
       "offsE == 0"},
      {"phase avg across pi",
       [] { return std::make_shared<vop_PairAvgVecMap>(pairAvg(-1, true)); },
       vec({3.0f, 1.0f, -3.0f, 2.0f}),
       {-pi, 1.5f},
       ""},
      {"l2 norm",
       [] { return std::make_shared<vop_L2NormVecMap>(); },
       vec({3, 4}),
       {0.6f, 0.8f},
       ""},
      {"l2 norm of zero",
       [] { return std::make_shared<vop_L2NormVecMap>(); },
       vec({0, 0, 0}),
       {0, 0, 0},
       ""},
      {"add",
       make<vop_AddVecMap>([](vop_AddVecMap& m) {
         m.vecE = vec({1, 2});
       }),
       vec({5, 5}),
       {6, 7},
       ""},
      {"add to nothing",
       make<vop_AddVecMap>([](vop_AddVecMap& m) {
         // An empty input counts as zeros, so the stored vector comes out unchanged. Any other
         // difference in size is refused, as the next case shows.
         m.vecE = vec({1, 2});
       }),
       vec({}),
       {1, 2},
       ""},
      {"add sizes differ",
       make<vop_AddVecMap>([](vop_AddVecMap& m) {
         m.vecE = vec({1, 2, 3});
       }),
       ramp(4),
       {},
       "floatVecA.sizeE (3) != sizeE (4)"},
      {"chain of nothing",
       [] { return std::make_shared<vop_VecMapArrChnVecMap>(); },
       vec({1, 2}),
       {1, 2},
       ""},
      {"side by side of nothing",
       [] { return std::make_shared<vop_VecMapPrlArrVecMap>(); },
       vec({1, 2}),
       {},
       ""},
      {"chain in order",
       make<vop_VecMapArrChnVecMap>([](vop_VecMapArrChnVecMap& m) {
         // The order shows in the result: (1 * 2 + 1) * 3 = 9 and (2 * 2 + 1) * 3 = 15, while
         // adding last would give 7 and 13.
         vop_AddVecMap add;
         add.vecE = vec({1, 1});
         m.vecMapArrE.push() = scale(2);
         m.vecMapArrE.push() = add;
         m.vecMapArrE.push() = scale(3);
       }),
       vec({1, 2}),
       {9, 15},
       ""},
      {"side by side in order",
       make<vop_VecMapPrlArrVecMap>([](vop_VecMapPrlArrVecMap& m) {
         // Both maps receive the same input and their outputs are joined in array order. With no
         // maps the result is therefore empty, whereas an empty chain passes its input through.
         m.vecMapArrE.push() = vop_IdentityVecMap();
         m.vecMapArrE.push() = scale(-1);
       }),
       vec({1, 2}),
       {1, 2, -1, -2},
       ""},
      {"chain element no map",
       make<vop_VecMapArrChnVecMap>([](vop_VecMapArrChnVecMap& m) {
         // The array accepts an object that is no map; the refusal is expected when the chain is
         // applied, and it names the element's index and class.
         m.vecMapArrE.push() = ets_FloatVec();
         m.vecMapArrE.push() = scale(3);
       }),
       vec({1}),
       {},
       "vec map arr element 0 is no vector map (ets_FloatVec)"},
      {"prj residual",
       make<vop_PrjVecMap>([](vop_PrjVecMap& m) {
         // The rows are orthonormal, so the coordinates of the input are 3 and 4 * 0.6 + 2 * 0.8 =
         // 4. Subtracting 3 and 4 times the rows leaves (0, 1.6, -1.2), and adjVecE then adds 1 to
         // the last entry. In this mode adjVecE is as long as the input.
         m.subSpaceE = matrix({{1, 0, 0}, {0, 0.6f, 0.8f}});
         m.intoSubSpaceE = false;
         m.adjVecE = vec({0, 0, 1});
       }),
       vec({3, 4, 2}),
       {0, 4 - 4 * 0.6f, 2 - 4 * 0.8f + 1},
       ""},
      {"prj coordinates",
       make<vop_PrjVecMap>([](vop_PrjVecMap& m) {
         // intoSubSpaceE keeps its default here, which yields the coordinates 3 and 4. adjVecE now
         // has one entry per basis row, giving 13 and 24.
         m.subSpaceE = matrix({{1, 0, 0}, {0, 0.6f, 0.8f}});
         m.adjVecE = vec({10, 20});
       }),
       vec({3, 4, 2}),
       {13, 4 * 0.6f + 2 * 0.8f + 20},
       ""},
      {"prj basis longer than input",
       make<vop_PrjVecMap>([](vop_PrjVecMap& m) {
         m.subSpaceE = matrix({{1, 0, 0, 0}});
       }),
       vec({3, 4, 2}),
       {},
       "basis vector 0 holds 4 values, inVecA 3"},
      {"prj no sub-space object",
       make<vop_PrjVecMap>([](vop_PrjVecMap& m) { m.subSpaceE = vec({1}); }),
       vec({3}),
       {},
       "invalid sub-space object 'ets_FloatVec'"},
      {"fd2abs not square",
       [] { return std::make_shared<vop_Fd2AbsVecMap>(); },
       ramp(65),
       {},
       "inVecA.size() (65) is no w x w image"},
      {"fd2abs too small",
       [] { return std::make_shared<vop_Fd2AbsVecMap>(); },
       ramp(36),
       {},
       "inVecA.size() (36) is no w x w image"},
      {"fd2abs width not a power of two",
       make<vop_Fd2AbsVecMap>([](vop_Fd2AbsVecMap& m) { m.widthE = 12; }),
       ramp(144),
       {},
       "is no w x w image"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built outside ebs_errorText, so the errors listed in the table have to come from map() and
    // not from configuring the map.
    const std::shared_ptr<ets_VectorMap> map = c.map();
    // The output starts with a stale entry. A map that appended to it or left it in place would
    // fail the size or value check, for instance where an empty result is expected.
    ets_FloatVec out = vec({-7});
    const std::string error = ebs_errorText([&] { map->map(c.in, out); });
    if (*c.error != 0) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    // Stops the test before the loop below could index past the end of the expected values.
    ASSERT_EQ(out.size(), static_cast<int32>(c.out.size()));
    for (int32 i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << i;
    // The by-value form and an output that is the input agree.
    EXPECT_EQ(values(map->map(c.in)), values(out));
    // Maps that change the length, such as two inputs to six squares, must not overwrite entries
    // they still have to read. The copy is needed because the case itself is const.
    ets_FloatVec same(c.in);
    map->map(same, same);
    EXPECT_EQ(values(same), values(out));
  }
}

// The band of radius-weighted magnitudes against a direct double-precision
// DFT of the same windowed image.
TEST_F(VopVecMapsTest, Fd2AbsMatchesDirectTransform) {
  const int32 w = 16;
  ets_FloatVec in;
  in.size(w * w);
  // A fixed seed repeats the same image in every run. The uint32 arithmetic wraps by design, and
  // the shift skips the low bits, which repeat quickly in such a generator; the values are 0 to
  // 255.
  uint32 seed = 12345;
  for (int32 i = 0; i < w * w; ++i) {
    seed = seed * 1103515245u + 12345u;
    in[i] = static_cast<float>((seed >> 16) % 256);
  }
  vop_Fd2AbsVecMap map;
  // widthE is left at its default, so the width of 16 has to follow from the 256 input values. The
  // limits correspond to radii of about 1.27 and 6.37 in the spectrum, through f / pi * w / 2.
  map.fMinE = 0.5f;
  map.fMaxE = 2.5f;
  const ets_FloatVec out = map.map(in);

  // The window: towards the mean outside radius w/2 - w/8, logistic in the
  // distance with slope 8 / (w/2).
  double mean = 0;
  for (int32 i = 0; i < w * w; ++i) mean += in[i];
  mean /= w * w;
  const int32 c0 = w / 2;
  std::vector<double> image(w * w);
  for (int32 r = 0; r < w; ++r) {
    for (int32 c = 0; c < w; ++c) {
      const double d = std::hypot(c0 - c, c0 - r);
      // The weight is one half at distance 6, about 0.998 at the centre and about 0.005 in the
      // farthest corner.
      const double g = 1.0 / (std::exp((d - (c0 - w / 8)) * 8.0 / c0) + 1.0);
      image[r * w + c] = mean * (1 - g) + g * in[r * w + c];
    }
  }
  std::vector<double> expected;
  // The upper half is enough: for a real image, opposite frequencies have equal magnitude. The row
  // of zero vertical frequency, r == c0, is left out as well. The scan order must match the order
  // of the map's output.
  for (int32 r = 0; r < c0; ++r) {
    for (int32 c = 0; c < w; ++c) {
      const double d = std::hypot(c0 - c, c0 - r);
      // The band includes its lower limit and excludes its upper one.
      if (d < 0.5 / M_PI * c0 || d >= 2.5 / M_PI * c0) continue;
      std::complex<double> f = 0;
      for (int32 y = 0; y < w; ++y) {
        for (int32 x = 0; x < w; ++x) {
          // Subtracting c0 puts the zero frequency at the centre (c0, c0), the point from which d
          // is measured.
          const double phase = -2 * M_PI * ((c - c0) * x + (r - c0) * y) / w;
          f += image[y * w + x] * std::polar(1.0, phase);
        }
      }
      // The division by w * w cancels in the normalisation below; the weighting by d does not.
      expected.push_back(std::abs(f) / (w * w) * d);
    }
  }
  double norm = 0;
  for (double e : expected) norm += e * e;
  ASSERT_EQ(out.size(), static_cast<int32>(expected.size()));
  // Keeps an empty or tiny band from passing with next to nothing compared.
  ASSERT_GT(out.size(), 10);
  for (int32 i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i], expected[i] / std::sqrt(norm), 1e-4) << i;
  }
}

// One configured object per record family of the library.
std::vector<std::shared_ptr<ebs_Object>> recordObjects() {
  std::vector<std::shared_ptr<ebs_Object>> objects;
  objects.push_back(std::make_shared<vop_SquVecMap>());
  objects.push_back(std::make_shared<vop_IdentityVecMap>());
  objects.push_back(std::make_shared<vop_SubVecMap>(sub(2, 5)));
  objects.push_back(std::make_shared<vop_PairAvgVecMap>(pairAvg(3, true)));
  auto add = std::make_shared<vop_AddVecMap>();
  add->vecE = vec({1.5f, -2});
  objects.push_back(add);
  auto fd2 = std::make_shared<vop_Fd2AbsVecMap>();
  fd2->widthE = 16;
  fd2->fMinE = 0.25f;
  objects.push_back(fd2);
  // The same class again with default settings, so configured and untouched fields both go through
  // a record.
  objects.push_back(std::make_shared<vop_Fd2AbsVecMap>());
  auto prj = std::make_shared<vop_PrjVecMap>();
  prj->subSpaceE = matrix({{1, 0}, {0, 1}});
  prj->intoSubSpaceE = false;
  prj->adjVecE = vec({4, 5});
  objects.push_back(prj);
  auto chain = std::make_shared<vop_VecMapArrChnVecMap>();
  chain->vecMapArrE.push() = scale(2);
  // Nests a map that itself holds a matrix and a vector, so the chain's record contains records of
  // several levels.
  chain->vecMapArrE.push() = *prj;
  objects.push_back(chain);
  return objects;
}

TEST_F(VopVecMapsTest, RecordsRoundTripInBothForms) {
  for (const auto& object : recordObjects()) ebs_expectRecordRoundTrip(*object);
}

TEST_F(VopVecMapsTest, PrjReadsVersion100OnlyWithoutSubSpaceDim) {
  vop_PrjVecMap prj;
  prj.subSpaceE = matrix({{1, 0}});
  const std::string current = ebs_record(esm_IO_ASCII, prj);
  const size_t header = current.find("1.01\n");
  ASSERT_NE(header, std::string::npos);
  std::string old = current;
  // The two version strings are equally long, so the rest of the record stays as written.
  old.replace(header, 4, "1.00");
  for (const auto& [dim, error] : {std::pair{"-1", ""}, std::pair{"5",
                                                                  "ert_Error esm_InStream& "
                                                                  "vop_PrjVecMap::read( "
                                                                  "esm_InStream& inA ):"
                                                                  "subSpaceDim != -1 no "
                                                                  "longer supported"}}) {
    SCOPED_TRACE(dim);
    vop_PrjVecMap read;
    // Starts opposite to the default, so a successful read has to set it to true, while a refused
    // record must leave it false.
    read.intoSubSpaceE = false;
    // The older layout ends with one more line, which is appended after the current content.
    const std::string record = old + "sub space dim = " + dim + "\n";
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, read); }), error);
    EXPECT_EQ(read.intoSubSpaceE, *error == 0);
  }
}

// The older ascii chain holds its maps as a bare list.
TEST_F(VopVecMapsTest, ChainReadsOpenMapList) {
  // Each entry is a complete ascii record, and they simply follow one another.
  const std::string list = ebs_record(esm_IO_ASCII, scale(2)) + ebs_record(esm_IO_ASCII, scale(5));
  vop_VecMapArrChnVecMap chain;
  const std::string header = ebs_record(esm_IO_ASCII, chain);
  // Keeps what an empty chain writes ahead of its array, then puts the bare list and its end mark
  // in place of the array.
  const std::string record = header.substr(0, header.find("vec map arr")) + list + "end_of_list\n";
  ebs_readRecord(esm_IO_ASCII, record, chain);
  // Both maps must have been read: 1 * 2 * 5 = 10.
  EXPECT_EQ(values(chain.map(vec({1}))), std::vector<float>{10});

  // An element that is no vector map is refused when read.
  const std::string bad = header.substr(0, header.find("vec map arr")) +
                          ebs_record(esm_IO_ASCII, vec({1})) + "end_of_list\n";
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, bad, chain); }).find("no vector map"),
            std::string::npos);
}

TEST_F(VopVecMapsTest, AssignmentChecksTheClass) {
  vop_ScaleVecMap a = scale(4);
  vop_ScaleVecMap b;
  // The cast selects the assignment that takes any ebs_Object and checks its class at run time;
  // without it the class's own copy assignment would be called.
  static_cast<ebs_Object&>(b) = a;
  EXPECT_EQ(b.factorE, 4);
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(b) = vop_AddVecMap(); }),
            "ert_Error ebs_Object& vop_ScaleVecMap::operator=( const ebs_Object& objectA ) : "
            "cannot convert "
            "class 'vop_AddVecMap&' into 'vop_ScaleVecMap&'");

  // A chain also takes a bare array of maps.
  ebs_ObjectArr arr;
  arr.push() = scale(3);
  vop_VecMapArrChnVecMap chain;
  // An empty chain would return 2 unchanged, so the 6 shows that the array's map was taken over.
  static_cast<ebs_Object&>(chain) = arr;
  EXPECT_EQ(values(chain.map(vec({2}))), std::vector<float>{6});
}

}  // namespace

namespace {

// Compact rows are decoded into the matrix width at their start column;
// the coordinates agree with the compact matrix's own packed dot products.
TEST_F(VopVecMapsTest, PrjDecodesCompactRowsAtTheirOffsets) {
  // Written out at full width, the rows are (0, 1, 0.5, 0) and (-0.25, 2, 1, 0). With x = (1, 2,
  // 3, 4) the coordinates are 2 + 1.5 = 3.5 and -0.25 + 4 + 3 = 6.75.
  ets_CompactMat compact;
  compact.widthE = 4;
  compact.heightE = 2;
  compact.vecArrE.push() = ets_CompactVec(vec({1.0f, 0.5f}), 16);
  compact.vecArrE.push() = ets_CompactVec(vec({-0.25f, 2.0f, 1.0f}), 16);
  // One start column per row, in the same order as vecArrE.
  compact.offsArrE.size(2);
  compact.offsArrE[0] = 1;
  compact.offsArrE[1] = 0;
  const ets_FloatVec x = vec({1, 2, 3, 4});
  vop_PrjVecMap prj;
  prj.subSpaceE = compact;
  const ets_FloatVec coordinates = prj.map(x);
  const ets_FloatVec reference = compact.map(x);
  ASSERT_EQ(coordinates.size(), 2);
  EXPECT_NEAR(coordinates[0], reference[0], 1e-5);
  EXPECT_NEAR(coordinates[1], reference[1], 1e-5);
  EXPECT_NEAR(coordinates[0], 2 + 1.5, 1e-3);

  // A compact matrix wider than the input is refused like a long basis.
  EXPECT_NE(ebs_errorText([&] {
              // Row 0 stores two values, yet the error speaks of 4, because the matrix width is
              // what has to fit the input.
              prj.map(vec({1, 2, 3}));
            }).find("basis vector 0 holds 4 values"),
            std::string::npos);
}

}  // namespace
