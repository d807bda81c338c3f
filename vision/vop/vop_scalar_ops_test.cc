// The scalar and flag operators and the scalar maps: the formula language
// as a table of scripts, the interpolation table against numpy.interp, the
// logistic against its textbook form, the keyword read forms of the flags,
// and the records in both forms.
#include "vision/vop/vop_scalar_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_numpy_testing.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_library.h"

namespace {

// The library initialisation runs ahead of each test body, so the operators, their class ids and
// the record streams are used only after it.
class VopScalarOpsTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// Converts a vector literal to the array type of the tables. The count is set first and the
// elements are filled by index; an empty vector gives an empty array.
ebs_FloatArr arr(const std::vector<float>& valuesA) {
  ebs_FloatArr a;
  a.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) a[static_cast<int32>(i)] = valuesA[i];
  return a;
}

// Sets both arrays directly, without calling checkConsistency, so a test can also build a table
// whose key and value counts differ and observe where the operator reports it.
vop_LinInterpSclOp table(const std::vector<float>& keysA, const std::vector<float>& valuesA) {
  vop_LinInterpSclOp op;
  op.keyArrE = arr(keysA);
  op.valueArrE = arr(valuesA);
  return op;
}

// Only stores the text. A malformed script therefore gives no error here; the error comes from the
// later call of map, which is why the tests wrap that call.
vop_ScriptSclOp script(const char* textA) {
  vop_ScriptSclOp op;
  op.scriptE = textA;
  return op;
}

// The ascii record of objectA up to and including its version line, to
// which a test appends a body of its own.
std::string asciiHeader(const ebs_Object& objectA) {
  // The 5 added to the position is the length of the searched text, so the line break stays in the
  // header and a body can be appended directly. This relies on the version line ending in 1.00.
  const std::string record = ebs_record(esm_IO_ASCII, objectA);
  return record.substr(0, record.find("1.00\n") + 5);
}

// A count of zero or less gives an empty string.
std::string repeated(const std::string& textA, int32 countA) {
  std::string text;
  for (int32 i = 0; i < countA; ++i) text += textA;
  return text;
}

// First lines of the expected error texts. They name the function that reports the failure and are
// compared character for character, so a changed signature text in the operator must be changed
// here too.
const std::string parseLow =
    "ert_Error double vop_ScriptSclOp::parseLow( const char** sA, double xA ):\n";
const std::string parseBlock =
    "ert_Error double vop_ScriptSclOp::parseBlock( const char** sA, double xA ):\n";
const std::string parseVec =
    "ert_Error ets_DoubleVec vop_ScriptSclOp::parseVec( const char** sA, double xA ):\n";
const std::string parseHigh =
    "ert_Error double vop_ScriptSclOp::parseHigh( const char** sA, double xA ):\n";
const std::string mapHead = "ert_Error float vop_ScriptSclOp::map( float valA ) const:\n";

// One row of the script table. A row with an error text ignores its value and by habit carries 0
// there.
struct ScriptCase {
  const char* script;
  float value;        // the result with x = 2, when error is empty
  std::string error;  // the whole error text
};

// A fixture of its own because a TEST_P needs a parameterised base; the initialisation is the same
// as for the plain tests.
class VopScriptTest : public testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// An empty error text means that nothing was thrown, so one comparison covers both kinds of row.
// The value is compared only for rows that should succeed, since it stays 0 when map throws.
TEST_P(VopScriptTest, EvaluatesWithXTwo) {
  const ScriptCase& c = GetParam();
  const vop_ScriptSclOp op = script(c.script);
  float value = 0;
  EXPECT_EQ(ebs_errorText([&] { value = op.map(2.0f); }), c.error);
  if (c.error.empty()) {
    EXPECT_FLOAT_EQ(value, c.value);
  }
}

// Sums group to the left, so 1 - 2 - 3 is (1 - 2) - 3 = -4, and a sign covers its term only, so
// -x+1 is -2 + 1 = -1. The failing rows also fix the reported position, which is the text not yet
// consumed: sinh is read as sin and fails at the h, where a parenthesis is due; pow(1) fails after
// its list has been closed, so nothing is left to show; and text left over after a complete
// expression, such as ",3", is reported by map itself.
INSTANTIATE_TEST_SUITE_P(
    Scripts, VopScriptTest,
    testing::Values(
        ScriptCase{"x*x+1", 5, ""}, ScriptCase{"8/4/2", 4, ""},  // right grouping
        ScriptCase{"2/x*4", 0.25f, ""},                          // 2 / (x * 4)
        ScriptCase{"2*3-4/2", 4, ""}, ScriptCase{" 1 - 2 - 3 ", -4, ""},
        ScriptCase{"pow(x, 3)", 8, ""}, ScriptCase{"max(1, x, -3)", 2, ""},
        ScriptCase{"min(3,x,5)", 2, ""}, ScriptCase{"abs(-PI)", static_cast<float>(M_PI), ""},
        ScriptCase{"1.5e2", 150, ""}, ScriptCase{"25E-1*2", 5, ""}, ScriptCase{"sin (0)", 0, ""},
        ScriptCase{"sqrt(x*8)+exp(0)+log(1)", 5, ""}, ScriptCase{"-x+1", -1, ""},
        ScriptCase{"2*-x", -4, ""}, ScriptCase{"\tx\r\n", 2, ""},
        ScriptCase{"-x^2", 0, parseHigh + "invalid termination at position '^2'"},
        ScriptCase{"(x", 0, parseBlock + "parse error at position ''\n')' expected\n"},
        ScriptCase{"x)", 0,
                   mapHead + "Premature completion of expression 'x)' at ')'.\nPossibly a closing "
                             "bracket is missing."},
        ScriptCase{"max(1,2),3", 0,
                   mapHead + "Premature completion of expression 'max(1,2),3' at ',3'.\nPossibly a "
                             "closing bracket is missing."},
        ScriptCase{"pow(1)", 0,
                   parseLow + "parse error at position ''\npow requires two arguments\n"},
        ScriptCase{"sinh(x)", 0, parseBlock + "parse error at position 'h(x)'\n'(' expected\n"},
        ScriptCase{"sin(1,2)", 0, parseBlock + "parse error at position ',2)'\n')' expected\n"},
        ScriptCase{"pow(2, 3", 0, parseVec + "parse error at position ''\n')' expected\n"},
        ScriptCase{"max 1", 0, parseVec + "parse error at position '1'\n'(' expected\n"},
        ScriptCase{".5", 0, parseLow + "parse error at position '.5'"},
        ScriptCase{"", 0, parseLow + "parse error at position ''"},
        ScriptCase{"2*y", 0, parseLow + "parse error at position 'y'"}));

// Nesting is bounded by parentheses, calls and unary signs alike: a script
// at the bound evaluates, one level more fails with the parse error where
// the bound is passed, and a script longer than the length bound fails
// before it is parsed. Long chains of the same level do not recurse.
TEST_F(VopScalarOpsTest, ScriptBoundsNestingAndLength) {
  const int32 depth = vop_ScriptSclOp::maxNestingDepth;
  // Each wrapper leaves x = 2 unchanged: abs(2) and max(0,2) are 2, and the signs come in pairs
  // that cancel. One expected value thus serves all four forms.
  for (const auto& [open, close] : {std::pair{"(", ")"}, std::pair{"abs(", ")"},
                                    std::pair{"max(0,", ")"}, std::pair{"--", ""}}) {
    SCOPED_TRACE(open);
    // "--" nests two levels per pair.
    const int32 count = std::string(open) == "--" ? depth / 2 : depth;
    const std::string atCap = repeated(open, count) + "x" + repeated(close, count);
    EXPECT_FLOAT_EQ(script(atCap.c_str()).map(2.0f), 2.0f);
  }
  // All 65 opening parentheses are consumed before the bound is reported, so the position shown
  // starts at x and still holds every closing one.
  const std::string beyond = repeated("(", depth + 1) + "x" + repeated(")", depth + 1);
  EXPECT_EQ(ebs_errorText([&] { script(beyond.c_str()).map(2.0f); }),
            parseLow + "parse error at position 'x" + repeated(")", depth + 1) + "'");
  // Signs have no closing part, so here only x is left at the point of failure.
  const std::string signs = repeated("-", depth + 1) + "x";
  EXPECT_EQ(ebs_errorText([&] { script(signs.c_str()).map(2.0f); }),
            parseLow + "parse error at position 'x'");

  // With a bound of 4096 the chain has 2047 copies of "1*" and the x, 4095 characters in all. It
  // stays within the length bound but has far more factors than the 64 nesting levels, so it would
  // fail if each factor counted as a level.
  const int32 length = vop_ScriptSclOp::maxScriptLength;
  const std::string chain = repeated("1*", (length - 1) / 2) + "x";
  ASSERT_LE(static_cast<int32>(chain.size()), length);
  EXPECT_FLOAT_EQ(script(chain.c_str()).map(2.0f), 2.0f);
  // This script breaks both bounds, and the expected position tells which one is reported. Its
  // first 4096 characters are the opening parentheses, so the length bound is passed exactly at x;
  // the nesting bound would have been reported thousands of parentheses earlier.
  const std::string deep = repeated("(", length) + "x" + repeated(")", length);
  EXPECT_EQ(ebs_errorText([&] { script(deep.c_str()).map(2.0f); }),
            parseLow + "parse error at position 'x" + repeated(")", length) + "'");
}

TEST_F(VopScalarOpsTest, ScriptTakesStringObjectsAndRawRecords) {
  // The string object is taken by the explicit constructor, which hands it to the object
  // assignment; its text becomes the script.
  const vop_ScriptSclOp fromText(ebs_StringObj(ebs_String("x*3")));
  EXPECT_FLOAT_EQ(fromText.map(2.0f), 6.0f);
  vop_ScriptSclOp copy(fromText);
  EXPECT_STREQ(copy.scriptE.cStr(), "x*3");
  copy.free();
  EXPECT_STREQ(copy.scriptE.cStr(), "");
  // The cast selects the assignment from a general object, which is virtual and so reaches the
  // override of the script class. A logistic operator is neither a script nor a string object and
  // is refused.
  EXPECT_NE(ebs_errorText([&] {
              static_cast<ebs_Object&>(copy) = vop_LogitSclOp();
            }).find("cannot convert class 'vop_LogitSclOp&' into 'vop_ScriptSclOp&'"),
            std::string::npos);

  // The raw form drops blanks and comments; a "}" inside a comment is part
  // of it, and a raw script may begin with the word of the key.
  const std::string header = asciiHeader(vop_ScriptSclOp());
  // The quoted form keeps the blank inside pow(x, 2), whereas the raw form would have removed it.
  // In the last body the letters of the key are followed by more text instead of an equals sign,
  // so the whole word is the script.
  for (const auto& [body, stored] :
       {std::pair{"{ x * 2 }", "x*2"}, std::pair{"{ x # times }\n * 3 }", "x*3"},
        std::pair{"{\n\tstring = \"pow(x, 2)\"\n}", "pow(x, 2)"},
        std::pair{"{ stringy }", "stringy"}}) {
    SCOPED_TRACE(body);
    // A fresh operator for each body, so that a text left from the previous one cannot satisfy the
    // comparison.
    vop_ScriptSclOp op;
    ebs_readRecord(esm_IO_ASCII, header + body + "\n", op);
    EXPECT_STREQ(op.scriptE.cStr(), stored);
  }
  vop_ScriptSclOp op;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, header + "{ x * 2", op);
            }).find("'}' expected"),
            std::string::npos);
}

// Strictly ascending tables agree with numpy.interp, clamps included; equal
// keys are where the two differ by design, so they are worked cases.
TEST_F(VopScalarOpsTest, LinInterpMatchesNumpyAndHandlesEqualKeys) {
  // The second table has uneven spacing, a flat stretch from 4 to 9 and a falling end, so a
  // mistake in choosing the segment or its width shows up.
  const std::vector<std::vector<float>> keys = {{0, 1, 2}, {-3, -1.5f, 0.25f, 4, 9, 10}};
  const std::vector<std::vector<float>> values = {{10, 20, 40}, {2, -1, 0.5f, 7, 7, -4}};
  // The points include keys, values between keys and points far outside, where both sides clamp.
  const std::vector<double> xs = {-5, -3,  -2, -1.5, -0.3, 0,    0.25, 0.5, 1,    1.5,
                                  2,  3.9, 4,  6.5,  9,    9.75, 10,   12,  1e30, -1e30};
  // Each request holds the number of keys, then the keys, the values and the points in one run of
  // numbers. The first table gives 3, followed by 3 + 3 + 20 numbers.
  std::vector<std::string> requests;
  for (size_t t = 0; t < keys.size(); ++t) {
    std::vector<double> numbers(keys[t].begin(), keys[t].end());
    numbers.insert(numbers.end(), values[t].begin(), values[t].end());
    numbers.insert(numbers.end(), xs.begin(), xs.end());
    requests.push_back(std::to_string(keys[t].size()) + ets_numbers(numbers));
  }
  const auto answers = ets_numpyAnswers(VOP_INTERP_REFERENCE, requests);
  for (size_t t = 0; t < keys.size(); ++t) {
    const vop_LinInterpSclOp op = table(keys[t], values[t]);
    // Fatal on purpose: the loop below indexes the answers by point.
    ASSERT_EQ(answers[t].size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
      // The reference gets the points as doubles while the operator gets them rounded to float,
      // which matters for points such as 3.9; the tolerance covers that difference.
      EXPECT_NEAR(op.map(static_cast<float>(xs[i])), answers[t][i], 1e-5) << t << " " << xs[i];
    }
  }

  const vop_LinInterpSclOp equal = table({0, 0, 1}, {5, 7, 9});
  EXPECT_EQ(equal.map(0.0f), 7.0f);  // the search lands on the last equal key
  // Interpolation starts from the last of the equal keys: 7 + 0.5 * (9 - 7) = 8.
  EXPECT_EQ(equal.map(0.5f), 8.0f);
  // Below the table the clamp takes the first value, even though the first key itself maps to the
  // second.
  EXPECT_EQ(equal.map(-1.0f), 5.0f);
  EXPECT_EQ(equal.map(3.0f), 9.0f);
  // An empty table maps everything to 0, and a table with one key is constant.
  EXPECT_EQ(table({}, {}).map(3.0f), 0.0f);
  EXPECT_EQ(table({4}, {6}).map(-3.0f), 6.0f);
  // The message gives the number of keys first, then the number of values.
  EXPECT_EQ(ebs_errorText([] {
              table({0, 1}, {5}).map(0.5f);
            }),
            "ert_Error void vop_LinInterpSclOp::checkConsistency() const:\n"
            "size mismatch (2 vs. 1)");
}

// Every form read is checked, and a count larger than the data left fails
// before anything is allocated for it.
TEST_F(VopScalarOpsTest, LinInterpReadFormsAreChecked) {
  const std::string header = asciiHeader(vop_LinInterpSclOp());
  vop_LinInterpSclOp op;
  // The braced list needs no count, and the blanks around the arrow are optional. Halfway between
  // 10 and 20 lies 15.
  ebs_readRecord(esm_IO_ASCII, header + "{ 0 --> 10\n1-->20 }", op);
  EXPECT_EQ(op.map(0.5f), 15.0f);
  // The counted form replaces the earlier table: x = 1 is halfway from key 0 to key 2, so the
  // result is 1 + 0.5 * (5 - 1) = 3.
  ebs_readRecord(esm_IO_ASCII, header + "size = 2\n0 --> 1\n2 --> 5\n", op);
  EXPECT_EQ(op.map(1.0f), 3.0f);

  EXPECT_EQ(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_ASCII, header + "size = 2\n1 --> 1\n0 --> 5\n", op); }),
            "ert_Error void vop_LinInterpSclOp::checkConsistency() const:\n"
            "keys must be sorted in ascending manner");
  EXPECT_EQ(op.map(1.0f), 3.0f);  // a refused record leaves the table
  // The count still fits an int32, so it is refused for lack of data and not as an unreadable
  // number.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, header + "size = 2000000000\n0 --> 1\n", op);
            }).find("element count 2000000000 is negative or exceeds the data left"),
            std::string::npos);

  // Writing does not check the table, so an inconsistent record can be produced here; the check
  // under test is the one made on reading.
  vop_LinInterpSclOp mismatch;
  mismatch.keyArrE = arr({0, 1});
  mismatch.valueArrE = arr({1});
  const std::string binary = ebs_record(esm_IO_BINARY, mismatch);
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, op); }),
            "ert_Error void vop_LinInterpSclOp::checkConsistency() const:\n"
            "size mismatch (2 vs. 1)");
}

TEST_F(VopScalarOpsTest, LogitIsTheScaledLogisticFunction) {
  for (const auto& [factor, offset] : {std::pair{1.0f, 0.0f}, std::pair{2.5f, -1.0f}}) {
    const vop_LogitSclOp op(factor, offset, 0.0f, 1.0f);
    for (float x : {-30.0f, -4.0f, -0.5f, 0.0f, 0.3f, 1.0f, 7.0f, 30.0f}) {
      // The reference is computed in double precision, so the tolerance only has to absorb the
      // float arithmetic of the operator.
      const double z = static_cast<double>(x) * factor + offset;
      EXPECT_NEAR(op.map(x), 1.0 / (1.0 + std::exp(-z)), 1e-6) << factor << " " << x;
    }
  }
  EXPECT_EQ(vop_LogitSclOp().map(0.0f), 0.5f);
  // exp(1000) is beyond the range of a double, so these two lines verify that the ends of the
  // output range are reached exactly and without a NaN.
  EXPECT_EQ(vop_LogitSclOp().map(1000.0f), 1.0f);
  EXPECT_EQ(vop_LogitSclOp().map(-1000.0f), 0.0f);
  // Scaled to [-1, 1] the logistic is 2 / (1 + exp(-z)) - 1, which equals tanh(z / 2); hence
  // tanh(0.5) for x = 1.
  const vop_LogitSclOp symmetric(1.0f, 0.0f, -1.0f, 1.0f);
  EXPECT_EQ(symmetric.map(0.0f), 0.0f);
  EXPECT_NEAR(symmetric.map(1.0f), std::tanh(0.5), 1e-6);
  EXPECT_EQ(symmetric.map(1000.0f), 1.0f);

  // Missing ascii lines leave their fields.
  vop_LogitSclOp read(3.0f, 4.0f, 5.0f, 6.0f);
  // All four fields start away from their defaults, so a read that reset the missing ones to 1 and
  // 0 would be noticed.
  ebs_readRecord(esm_IO_ASCII, asciiHeader(read) + "offset = -2\nmax out = 9\n", read);
  EXPECT_EQ(read.factorE, 3.0f);
  EXPECT_EQ(read.offsetE, -2.0f);
  EXPECT_EQ(read.minOutE, 5.0f);
  EXPECT_EQ(read.maxOutE, 9.0f);
}

TEST_F(VopScalarOpsTest, ScalarMapsChainAnOperator) {
  vop_LinSclMap lin;
  lin.vecE = ets_vecOf({1, -2, 0.5f});
  lin.offsE = 0.25f;
  // 4 - 2 + 1 + 0.25 = 3.25; every number is exact in binary, so the comparison can be exact.
  EXPECT_EQ(lin.map(ets_vecOf({4, 1, 2})), 3.25f);
  EXPECT_EQ(ebs_errorText([&] {
              lin.map(ets_vecOf({1, 2}));
            }),
            "ert_Error float vop_LinSclMap::map( const ets_FloatVec& vecA ) const:\n"
            "input vector size (2) deviates from expected size (3)\n");

  vop_SclMapSclOpChnSclMap chain;
  // Without a scalar map there is nothing to feed the operator, so mapping must fail; the wording
  // of the error is left open.
  EXPECT_NE(ebs_errorText([&] { chain.map(ets_vecOf({4, 1, 2})); }), "");
  chain.sclMapE = lin;
  // With no operator set, the chain passes on the result of the scalar map as it is.
  EXPECT_EQ(chain.map(ets_vecOf({4, 1, 2})), 3.25f);
  chain.sclOpE = script("x*2");
  EXPECT_EQ(chain.map(ets_vecOf({4, 1, 2})), 6.5f);
}

// Each pair holds an input and the decision expected for it.
struct FlagCase {
  const char* body;  // the ascii record after the version line
  std::vector<std::pair<float, bool>> flags;
};

// The keyword forms and the braced form of the flag operators; the bound
// itself counts as below a threshold and inside a range from its minimum.
TEST_F(VopScalarOpsTest, FlagOperatorsReadTheirKeywordForms) {
  // The last body shows that braced keys may share a line and come in any order; with above =
  // false the threshold itself, -1, gives true.
  const std::vector<FlagCase> thrCases = {
      {"{\n\tthr = 0.5\n\tabove = true\n}\n", {{0.5f, false}, {0.6f, true}, {-1, false}}},
      {"above 0.5\n", {{0.5f, false}, {0.6f, true}}},
      {"below 0.5\n", {{0.5f, true}, {0.6f, false}}},
      {"{ above = false thr = -1 }\n", {{-1, true}, {0, false}}},
  };
  for (const FlagCase& c : thrCases) {
    SCOPED_TRACE(c.body);
    vop_ThrFlagOp op;
    ebs_readRecord(esm_IO_ASCII, asciiHeader(op) + c.body, op);
    for (const auto& [x, flag] : c.flags) EXPECT_EQ(op.flag(x), flag) << x;
  }
  // In "-2--1" the first minus after the 2 is the separator and the next one the sign of the
  // maximum, so the range is -2 <= x < -1: outside is false at -2 and true at -1. The braced body
  // writes the flag as 0 instead of false.
  const std::vector<FlagCase> rangeCases = {
      {"inside 1 - 2\n", {{1, true}, {1.5f, true}, {2, false}, {0.5f, false}}},
      {"outside 1 - 2\n", {{1, false}, {2, true}, {0.5f, true}}},
      {"outside -2--1\n", {{-2, false}, {-1, true}}},
      {"{ max = 3 inside = 0 min = 2 }\n", {{2, false}, {3, true}}},
  };
  for (const FlagCase& c : rangeCases) {
    SCOPED_TRACE(c.body);
    vop_RangeFlagOp op;
    ebs_readRecord(esm_IO_ASCII, asciiHeader(op) + c.body, op);
    for (const auto& [x, flag] : c.flags) EXPECT_EQ(op.flag(x), flag) << x;
  }
  // An unknown key is not skipped: it is reported as the place where the closing brace was due.
  vop_RangeFlagOp op;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, asciiHeader(op) + "{ middle = 1 }", op);
            }).find("'}' expected"),
            std::string::npos);
}

// One configured object per record class.
std::vector<std::shared_ptr<ebs_Object>> recordObjects() {
  // Most fields are set away from their defaults, so a value lost in writing or reading does not
  // go unnoticed. A new record class needs an entry here to be covered by the round trip.
  std::vector<std::shared_ptr<ebs_Object>> objects;
  // The repeated key 0 must pass the order check made on reading.
  objects.push_back(std::make_shared<vop_LinInterpSclOp>(table({-1, 0, 0, 2.5f}, {3, 4, 5, 6})));
  objects.push_back(std::make_shared<vop_LogitSclOp>(2.0f, -0.5f, -1.0f, 3.0f));
  objects.push_back(std::make_shared<vop_ScriptSclOp>(script("max(x, 1) * 2")));
  auto lin = std::make_shared<vop_LinSclMap>();
  lin->vecE = ets_vecOf({1, -2});
  lin->offsE = 0.75f;
  objects.push_back(lin);
  auto chain = std::make_shared<vop_SclMapSclOpChnSclMap>();
  chain->sclMapE = *lin;
  chain->sclOpE = vop_LogitSclOp();
  objects.push_back(chain);
  // The same chain without an operator, so that an unset reference is also written and read back.
  auto bare = std::make_shared<vop_SclMapSclOpChnSclMap>();
  bare->sclMapE = *lin;
  objects.push_back(bare);
  auto thr = std::make_shared<vop_ThrFlagOp>();
  thr->thrE = -1.5f;
  thr->aboveE = false;
  objects.push_back(thr);
  auto range = std::make_shared<vop_RangeFlagOp>();
  range->minE = 0.5f;
  range->maxE = 4;
  range->insideE = false;
  objects.push_back(range);
  return objects;
}

// Runs each object through the shared round trip check, which covers the ascii and the binary
// form.
TEST_F(VopScalarOpsTest, RecordsRoundTripInBothForms) {
  for (const auto& object : recordObjects()) ebs_expectRecordRoundTrip(*object);
}

}  // namespace
