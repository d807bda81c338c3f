// The general, sparse and compact linear maps: quantisation and packing,
// the dot products on packed words, significant spans, map application, the
// conversions between the forms, and the refusal of damaged records.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_map_chains.h"
#include "vision/ets/ets_sparse_mat.h"
#include "vision/ets/ets_test_vecs.h"

namespace {

class EtsCompactSparseTest : public testing::Test {
 protected:
  // Runs before each test, so ets_init is called repeatedly when several tests share a process.
  void SetUp() override { ets_init(); }
};

ets_FloatVec vec(std::initializer_list<float> valuesA) { return ets_vecOf(valuesA); }

std::vector<float> values(const ets_FloatVec& vA) { return ets_valuesOf(vA); }

// Callers pass a generator with a fixed seed, so the order of the calls decides which values a
// test sees; an added call shifts those after it.
ets_FloatVec randomVec(std::mt19937& generatorA, int32 sizeA) {
  std::uniform_real_distribution<float> uniform(-3, 3);
  ets_FloatVec v;
  for (int32 i = 0; i < sizeA; ++i) v.append(uniform(generatorA));
  return v;
}

// The field values q of a compact vector, read back from the top of 16 bits.
std::vector<int32> fields(const ets_CompactVec& vA) {
  std::vector<int32> q;
  // topField returns q times 2^(16 - bits), and the right shift takes that factor out and keeps
  // the sign: at 8 bits -64 comes back as -16384, and -16384 >> 8 is -64.
  for (int32 i = 0; i < vA.sizeE; ++i) q.push_back(vA.topField(i) >> (16 - vA.bitsE));
  return q;
}

// A compact matrix of the given rows and offsets.
ets_CompactMat compactMat(int32 widthA, const std::vector<ets_FloatVec>& rowsA,
                          const std::vector<int32>& offsA, int32 bitsA) {
  // The fields are filled directly and checkRows is not called, so tests can also build matrices
  // that break the rules. offsA needs at least one entry per row.
  ets_CompactMat m;
  m.widthE = widthA;
  m.heightE = static_cast<int32>(rowsA.size());
  m.vecArrE.size(m.heightE);
  for (int32 i = 0; i < m.heightE; ++i) {
    m.vecArrE[i] = ets_CompactVec(rowsA[i], bitsA);
    m.offsArrE.append(offsA[i]);
  }
  return m;
}

TEST_F(EtsCompactSparseTest, Quantisation) {
  // The largest magnitude is 1, so the scale is 127 and the products before rounding are 127,
  // -63.5 and 31.75.
  const ets_CompactVec c(vec({1, -0.5f, 0.25f}), 8);
  EXPECT_EQ(fields(c), (std::vector<int32>{127, -64, 32}));  // -63.5 rounds to even
  // The 256 is 2^(16 - 8): decoding starts from fields moved to the top of 16 bits, and the factor
  // undoes that move as well as the scale.
  EXPECT_EQ(c.bwdFactorE, 1.0f / (127 * 256));
  // Three fields of 8 bits are 24 bits, and 24 / 16 + 1 gives 2 words.
  ASSERT_EQ(c.dataArrE.size(), 2);
  EXPECT_EQ(static_cast<uint16>(c.dataArrE[0]), 0xC07F);  // 127 low, -64 high
  EXPECT_EQ(c.dataArrE[1], 32);
  ets_FloatVec decoded;
  c.convertTo(decoded);
  EXPECT_NEAR(decoded[0], 1, 1e-6);
  // The decoded values are those of the rounded fields, -64 / 127 and 32 / 127, not the inputs
  // -0.5 and 0.25.
  EXPECT_NEAR(decoded[1], -0.50394, 1e-5);
  EXPECT_NEAR(decoded[2], 0.25197, 1e-5);
  // The float vector's object assignment decodes too.
  ets_FloatVec assigned;
  // The cast selects the assignment from a general object, which finds the class at run time.
  assigned = static_cast<const ebs_Object&>(c);
  EXPECT_EQ(values(assigned), values(decoded));

  ets_FloatVec sixteen;
  for (int32 i = 0; i < 16; ++i) sixteen.append(static_cast<float>(i) - 7.5f);
  const ets_CompactVec full(sixteen, 8);
  // Sixteen fields of 8 bits fill 8 words exactly, yet a ninth word of zero follows, because the
  // word count is always one above the number of full words.
  EXPECT_EQ(full.dataArrE.size(), 9);
  EXPECT_EQ(full.dataArrE[8], 0);
  // Two bits could also hold -2, but the scale is symmetric with a largest field of 1, so -2 must
  // not appear.
  for (int32 q : fields(ets_CompactVec(sixteen, 2))) EXPECT_TRUE(q >= -1 && q <= 1) << q;

  // With a largest magnitude of 0 there is nothing to divide by; the factor is then 0 and every
  // field decodes to 0.
  const ets_CompactVec zero(vec({0, 0, 0}), 5);
  EXPECT_EQ(zero.bwdFactorE, 0);
  zero.convertTo(decoded);
  EXPECT_EQ(values(decoded), (std::vector<float>{0, 0, 0}));
  // The nearest counts outside the accepted range of 2 to 16.
  for (int32 bits : {1, 17}) {
    EXPECT_EQ(ebs_errorText([&] { ets_CompactVec(vec({1}), bits); }),
              "ert_Error void ets_CompactVec::create( const ets_FloatVec& vecA, int32 bitsA "
              ")\nbitsA > 16 or bitsA < 2 not supported");
  }
  // An assigned float vector is quantised at the current bit count.
  ets_CompactVec four;
  // The bit count has to be set before the assignment, which passes the current bitsE to create.
  // The largest field at 4 bits is 7.
  four.bitsE = 4;
  four = static_cast<const ebs_Object&>(vec({1, -1}));
  EXPECT_EQ(fields(four), (std::vector<int32>{7, -7}));
}

// Every width: fields straddling words decode to within half a step, and the
// dot product on the packed words equals the dot product of the decoded values.
TEST_F(EtsCompactSparseTest, EveryWidthDecodesAndDots) {
  std::mt19937 generator(7);
  for (int32 bits = 2; bits <= 16; ++bits) {
    // Sixteen fields end on a word boundary at every width, leaving only the spare zero word,
    // while 37 fields at 5 bits make 185 bits, so 11 full words and a partial one.
    for (int32 size : {1, 7, 16, 37}) {
      const ets_FloatVec x = randomVec(generator, size);
      const ets_FloatVec y = randomVec(generator, size);
      const ets_CompactVec c(x, bits);
      EXPECT_EQ(c.dataArrE.size(), size * bits / 16 + 1);
      ets_FloatVec decoded;
      c.convertTo(decoded);
      // The same largest magnitude that create scales by; the bound below holds only if the two
      // agree.
      const float m = std::max(x.max(), -x.min());
      // The distance between neighbouring decoded values: the whole of m at 2 bits, m / 127 at 8
      // bits.
      const float step = m / static_cast<float>((1 << (bits - 1)) - 1);
      double decodedDot = 0;
      for (int32 i = 0; i < size; ++i) {
        // Rounding to the nearest field is off by half a step at most; the factor 1.001 leaves
        // room for float rounding.
        EXPECT_LE(std::fabs(decoded[i] - x[i]), 0.5f * step * 1.001f) << bits << " bits";
        decodedDot += static_cast<double>(decoded[i]) * y[i];
      }
      // The tolerance grows with the result, and the added 1 keeps it from vanishing when the
      // products nearly cancel. Widths 2, 4, 8 and 16 take the word-wise path in dot, the others
      // the general one.
      EXPECT_NEAR(c.dot(y.arrPtrE), decodedDot, 1e-5 * (1 + std::fabs(decodedDot)))
          << bits << " bits, size " << size;
      // Two compact vectors of different widths.
      const ets_CompactVec d(y, bits == 16 ? 4 : 16 - bits / 2);
      ets_FloatVec decodedY;
      d.convertTo(decodedY);
      double both = 0;
      for (int32 i = 0; i < size; ++i) both += static_cast<double>(decoded[i]) * decodedY[i];
      EXPECT_NEAR(c * d, both, 1e-5 * (1 + std::fabs(both))) << bits << " bits";
    }
  }
  EXPECT_EQ(ebs_errorText([] {
              ets_CompactVec(vec({1, 2, 3}), 8) * ets_CompactVec(vec({1, 2, 3, 4}), 8);
            }),
            "ert_Error float ets_CompactVec::operator*( const ets_CompactVec& vecA ):\nVectors "
            "have different size\n");
}

TEST_F(EtsCompactSparseTest, SparseRows) {
  ets_SparseMat s;
  s.size(6, 3);
  s.row(0, vec({0, 0, 3, 0, 4, 0}));
  s.row(1, vec({0, 0, 0, 0, 0, 0}));
  // 1e-6 stays below 1e-5 of the root mean square.
  s.row(2, vec({1e-6f, 0, 0, 0, 0, 2}));
  // The zero between 3 and 4 stays: only the ends of a row are trimmed, as a row is one unbroken
  // span.
  EXPECT_EQ(values(s.vecArrE[0]), (std::vector<float>{3, 0, 4}));
  EXPECT_EQ(s.offsArrE[0], 2);
  EXPECT_EQ(s.vecArrE[1].size(), 0);
  // A row without significant elements has an empty span that starts at the width.
  EXPECT_EQ(s.offsArrE[1], 6);
  EXPECT_EQ(values(s.vecArrE[2]), (std::vector<float>{2}));
  EXPECT_EQ(values(s.row(0)), (std::vector<float>{0, 0, 3, 0, 4, 0}));
  // Row 0 gives 3 + 4, the empty row 0, and row 2 gives 2 * 10, which shows that its offset is
  // applied.
  EXPECT_EQ(values(s.map(vec({1, 1, 1, 1, 1, 10}))), (std::vector<float>{7, 0, 20}));
  const std::string rowSignature =
      "ert_Error ets_FloatVec ets_SparseMat::row( int32 indexA, const ets_FloatVec& vecA ):\n";
  // With three rows, 3 is the first index past the end. The vector has the right size, so only the
  // index can be at fault.
  EXPECT_EQ(ebs_errorText([&] {
              s.row(3, vec({0, 0, 0, 0, 0, 0}));
            }),
            rowSignature + "indexA is out of range");
  EXPECT_EQ(ebs_errorText([&] { s.row(0, vec({1})); }), rowSignature + "vecA has wrong size");
}

TEST_F(EtsCompactSparseTest, WrongInputSizesLeaveTheOutput) {
  ets_SparseMat s;
  s.size(3, 1);
  const ets_CompactMat c = compactMat(3, {vec({1, 2})}, {1}, 8);
  // A value neither map would produce, so the last check shows that a refused call writes nothing.
  ets_FloatVec out = vec({9});
  EXPECT_EQ(ebs_errorText([&] {
              s.map(vec({1, 2}), out);
            }),
            "ert_Error const ets_VectorMap& ets_SparseMat::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninVecA has wrong size");
  EXPECT_EQ(ebs_errorText([&] {
              c.map(vec({1, 2}), out);
            }),
            "ert_Error const ets_VectorMap& ets_CompactMat::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninVecA has wrong size 2 - it should be 3");
  EXPECT_EQ(values(out), std::vector<float>{9});
}

TEST_F(EtsCompactSparseTest, AffineMapsAndConversions) {
  std::mt19937 generator(11);
  ets_FloatAlt dense;
  dense.mat.size(5, 3);
  for (int32 i = 0; i < 3; ++i) dense.mat[i] = randomVec(generator, 5);
  // Makes the span of row 1 start at column 1, which the offset check after the conversion relies
  // on.
  dense.mat[1][0] = 0;  // a row whose span starts later
  const ets_FloatVec in = randomVec(generator, 5);
  // Without translation the map is the matrix's.
  EXPECT_EQ(values(dense.map(in)), values(dense.mat * in));
  dense.vec = vec({1, 2, 3});
  const ets_FloatVec expected = dense.mat * in + dense.vec;
  EXPECT_EQ(values(dense.map(in)), values(expected));
  // The message shows how the sum is formed: the product with 3 elements is added onto the
  // translation with 1.
  dense.vec = vec({1});
  EXPECT_EQ(ebs_errorText([&] { dense.map(in); }),
            "ert_Error ets_FloatVec& ets_FloatVec::operator+=( const ets_FloatVec& floatVecA ):\n"
            "floatVecA.sizeE (3) != sizeE (1)");
  // Restores the translation, since the conversions below start from this map.
  dense.vec = vec({1, 2, 3});

  // Dense to sparse and back.
  ets_SparseAlt sparse;
  sparse = static_cast<const ebs_Object&>(dense);
  EXPECT_EQ(sparse.mat.offsArrE[1], 1);
  // Compared with a tolerance, unlike the dense results above.
  for (int32 i = 0; i < 3; ++i) EXPECT_NEAR(sparse.map(in)[i], expected[i], 1e-5);
  ets_FloatAlt back;
  back = static_cast<const ebs_Object&>(sparse);
  EXPECT_TRUE(back == static_cast<const ebs_Object&>(dense));
  ets_FloatMat denseMat;
  denseMat = static_cast<const ebs_Object&>(sparse.mat);
  EXPECT_TRUE(denseMat == static_cast<const ebs_Object&>(dense.mat));

  // A compact affine map and its dense form give the same outputs.
  ets_CompactAlt compact;
  // The spans end at columns 3, 5 and 5 of width 5, so the last two reach the limit without
  // passing it. The third row is empty and starts at the width, which is allowed.
  compact.mat = compactMat(5, {vec({1, -2, 0.5f}), vec({3}), vec({})}, {0, 4, 5}, 12);
  compact.vec = vec({0.25f, 0, -1});
  ets_FloatAlt decoded;
  decoded = static_cast<const ebs_Object&>(compact);
  EXPECT_EQ(decoded.mat.width(), 5);
  EXPECT_EQ(decoded.mat.height(), 3);
  const ets_FloatVec viaCompact = compact.map(in);
  const ets_FloatVec viaDense = decoded.map(in);
  // Both sides use the same quantised coefficients, so the tolerance covers only the order of the
  // float operations, not the quantisation error.
  for (int32 i = 0; i < 3; ++i) EXPECT_NEAR(viaCompact[i], viaDense[i], 1e-5) << i;
  EXPECT_EQ(viaCompact[2], -1);  // the empty span maps to 0

  // Conversions not offered.
  ets_CompactMat cm;
  // Casting both sides selects the virtual assignment between general objects, the place where
  // unsupported classes are refused.
  EXPECT_EQ(ebs_errorText(
                [&] { static_cast<ebs_Object&>(cm) = static_cast<const ebs_Object&>(dense.mat); }),
            "ert_Error ebs_Object& ets_CompactMat::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatMat&' into 'ets_CompactMat&'");
  EXPECT_EQ(
      ebs_errorText([&] { static_cast<ebs_Object&>(dense) = static_cast<const ebs_Object&>(in); }),
      "ert_Error ebs_Object& ets_FloatAlt::operator=( const ebs_Object& objectA ) : cannot "
      "convert class 'ets_FloatVec&' into 'ets_FloatAlt&'");
  // The sparse and compact maps compare as vector maps.
  EXPECT_TRUE(ets_Normalizer() == static_cast<const ebs_Object&>(sparse.mat));
  // ets_CompactMat declares no comparison, so the inherited one answers. It is true here for an
  // empty matrix and another class, so equality says nothing about coefficients.
  EXPECT_TRUE(cm == static_cast<const ebs_Object&>(ets_Normalizer()));
}

TEST_F(EtsCompactSparseTest, RecordsRoundTrip) {
  std::mt19937 generator(3);
  ets_CompactAlt compact;
  // Both spans end exactly at width 6, from offsets 2 and 0. Fields of 6 bits straddle words, so
  // the record has to keep the packing intact.
  compact.mat = compactMat(6, {randomVec(generator, 4), randomVec(generator, 6)}, {2, 0}, 6);
  compact.vec = randomVec(generator, 2);
  const ets_FloatVec in = randomVec(generator, 6);
  ets_CompactAlt back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, compact), back);
  // Exact equality is right here: the binary record returns the same words, factors and
  // translation, so the arithmetic is identical.
  EXPECT_EQ(values(back.map(in)), values(compact.map(in)));
  const std::string text = ebs_record(esm_IO_ASCII, compact);
  ebs_ObjectPtr loaded;
  esm_InMemStream stream(text.data(), static_cast<int64>(text.size()), esm_IO_ASCII);
  loaded.load(stream);
  // The low byte 0x28 is 40, the index ets_CompactAlt::classId uses; the class was found from the
  // record alone.
  EXPECT_EQ(loaded->classId().number, 0x1028u);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, *loaded), text);
  // A new and a freed compact vector hold no words, and read back so.
  ets_CompactVec freed(vec({1, 2, 3}), 6);
  // free drops the size and the words but keeps the bit count and the factor, so this vector
  // differs from a new one and is tested separately.
  freed.free();
  for (const ets_CompactVec& empty : {ets_CompactVec(), freed}) ebs_expectRecordRoundTrip(empty);
}

// Records whose rows would be read outside their input, or cast to the
// wrong class, are refused with the class named.
TEST_F(EtsCompactSparseTest, DamagedRecordsAreRefused) {
  ets_CompactVec wordsShort(vec({1, 2, 3}), 8);
  // Three fields of 8 bits need 2 words.
  wordsShort.dataArrE.size(1);
  ets_CompactVec badBits(vec({1, 2, 3}), 8);
  badBits.bitsE = 17;
  ets_CompactMat notCompact = compactMat(4, {vec({1})}, {0}, 8);
  // The row is now a plain float vector: a valid object, but of a class the packed dot product
  // can't use.
  notCompact.vecArrE[0] = vec({1});
  // Offset 3 plus 2 elements ends at 5, past the width of 4.
  ets_CompactMat tooWide = compactMat(4, {vec({1, 2})}, {3}, 8);
  ets_CompactMat negative = compactMat(4, {vec({1, 2})}, {-1}, 8);
  ets_CompactMat fewOffsets = compactMat(4, {vec({1, 2})}, {0}, 8);
  fewOffsets.offsArrE.size(0);
  ets_SparseMat sparseWide;
  sparseWide.size(3, 1);
  sparseWide.row(0, vec({1, 2, 3}));
  // The row had filled all 3 columns from offset 0, so moving it by one makes it end at 4.
  sparseWide.offsArrE[0] = 1;
  ets_SparseMat sparseHeight;
  sparseHeight.size(3, 2);
  // Only two rows are stored, so the height promises three that do not exist.
  sparseHeight.heightE = 5;
  const struct {
    const char* name;
    const ebs_Object* damaged;
    std::string className;
  } cases[] = {
      {"word count", &wordsShort, "ets_CompactVec"},
      {"bits", &badBits, "ets_CompactVec"},
      {"row class", &notCompact, "ets_CompactMat"},
      {"span end", &tooWide, "ets_CompactMat"},
      {"offset", &negative, "ets_CompactMat"},
      {"offsets", &fewOffsets, "ets_CompactMat"},
      {"sparse span", &sparseWide, "ets_SparseMat"},
      {"sparse height", &sparseHeight, "ets_SparseMat"},
  };
  for (const auto& c : cases) {
    for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      // Writing does not check the object, which is what lets a damaged one become a record.
      const std::string record = ebs_record(type, *c.damaged);
      ebs_ObjectPtr object;
      // Reading goes into a new object of the same class, so nothing of the damaged one can affect
      // the outcome.
      object.create(c.damaged->classId());
      const std::string error = ebs_errorText([&] { ebs_readRecord(type, record, *object); });
      // rfind from position 0 gives 0 only when the text begins with the signature; the details
      // after it are left open.
      EXPECT_EQ(
          error.rfind("ert_Error esm_InStream& " + c.className + "::read( esm_InStream& inA )", 0),
          0u)
          << c.name << ": " << error;
    }
  }
  // Matrices changed after reading are still checked before use.
  EXPECT_NE(ebs_errorText([&] { sparseWide.row(0); }), "");
  // Index 3 lies below the height of 5 but beyond the two stored rows, so a test against the
  // height alone would let it through.
  EXPECT_NE(ebs_errorText([&] { sparseHeight.row(3); }), "");
  EXPECT_NE(ebs_errorText([&] { sparseHeight.row(3, vec({1, 2, 3})); }), "");
  EXPECT_NE(ebs_errorText([&] { sparseWide.map(vec({1, 2, 3})); }), "");
  // The input has the right size of 4, so the error has to come from the row check and not from
  // the size check before it.
  EXPECT_NE(ebs_errorText([&] { tooWide.map(vec({1, 2, 3, 4})); }), "");
  EXPECT_NE(ebs_errorText([&] { notCompact.map(vec({1, 2, 3, 4})); }), "");
}

}  // namespace
