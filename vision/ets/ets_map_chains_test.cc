// The normaliser and the chains of vector maps and of point maps: order of
// application, deep copies, records inline and from files (confined to the
// record's directory and VXT_PATH), and chains holding anything but maps.

#include "vision/ets/ets_map_chains.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_test_vecs.h"

namespace {

// Records name their classes, so the ets classes must be registered before a test reads one.
// ets_init does its work once, and the calls for later tests return at once.
class EtsMapChainsTest : public testing::Test {
 protected:
  void SetUp() override { ets_init(); }
};

ets_FloatVec vec(std::initializer_list<float> valuesA) { return ets_vecOf(valuesA); }

std::vector<float> values(const ets_FloatVec& vA) { return ets_valuesOf(vA); }

// x -> scaleA x + (shiftA, 0).
ets_FloatAlt affine(float scaleA, float shiftA) {
  ets_FloatAlt alt;
  alt.mat.setIdentity(2);
  alt.mat = alt.mat * scaleA;
  alt.vec = vec({shiftA, 0});
  return alt;
}

// Doubling, then shifting by 1.
ebs_ObjectArr twoMaps() {
  // The two maps do not commute, which lets the tests see the order: (1, 2) becomes (2, 4) and
  // then (3, 4), while shifting first would give (2, 2) and then (4, 4).
  ebs_ObjectArr maps;
  maps.size(2);
  maps[0] = affine(2, 0);
  maps[1] = affine(1, 1);
  return maps;
}

TEST_F(EtsMapChainsTest, Normalizer) {
  const ets_Normalizer normalizer;
  EXPECT_EQ(values(normalizer.map(vec({3, 4}))), (std::vector<float>{0.6f, 0.8f}));
  // The zero vector has no direction; it must come back unchanged and not as a division by zero.
  EXPECT_EQ(values(normalizer.map(vec({0, 0}))), (std::vector<float>{0, 0}));
  EXPECT_TRUE(normalizer == static_cast<const ebs_Object&>(ets_Normalizer()));
  ets_Normalizer other;
  // The affine map is a vector map too, so this shows that the class itself is checked, not just
  // the common base.
  EXPECT_EQ(ebs_errorText([&] {
              static_cast<ebs_Object&>(other) = static_cast<const ebs_Object&>(affine(1, 0));
            }),
            "ert_Error ebs_Object& ets_Normalizer::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatAlt&' into 'ets_Normalizer&'");
}

TEST_F(EtsMapChainsTest, ChainsApplyInCollectionOrder) {
  ets_VectorMapArr chain;
  EXPECT_EQ(values(chain.map(vec({5, 6}))), (std::vector<float>{5, 6}));  // identity
  ebs_ObjectArr maps = twoMaps();
  // The casts to ebs_Object pick the virtual assignment, the one that accepts a collection and
  // stores it in the chain's reference.
  static_cast<ebs_Object&>(chain) = static_cast<const ebs_Object&>(maps);
  EXPECT_EQ(chain.size(), 2);
  EXPECT_EQ(values(chain.map(vec({1, 2}))), (std::vector<float>{3, 4}));  // 2x, then + (1, 0)
  // The chain holds its own copy, and copies of the chain are deep.
  maps[0] = affine(10, 0);
  // Had the chain shared the collection, the new first map would give (10, 20) and then (11, 20).
  EXPECT_EQ(values(chain.map(vec({1, 2}))), (std::vector<float>{3, 4}));
  const ets_VectorMapArr copy(chain);
  // Equal results alone would not show a deep copy, so the addresses of the two collections are
  // compared, and the copy must still work after the source is freed.
  EXPECT_NE(copy.mapArrRefE.objectPtr.get(), chain.mapArrRefE.objectPtr.get());
  chain.free();
  EXPECT_EQ(chain.size(), 0);
  EXPECT_EQ(values(copy.map(vec({1, 2}))), (std::vector<float>{3, 4}));
  // A chain inside a chain.
  ebs_ObjectArr nested;
  nested.size(2);
  // The inner chain acts as one element: it takes (1, 2) to (3, 4), and the normaliser then gives
  // (0.6, 0.8). Normalising first would give a different vector.
  nested[0] = copy;
  nested[1] = ets_Normalizer();
  ets_VectorMapArr outer;
  static_cast<ebs_Object&>(outer) = static_cast<const ebs_Object&>(nested);
  EXPECT_EQ(values(outer.map(vec({1, 2}))), (std::vector<float>{0.6f, 0.8f}));
  // A plain vector is neither a chain nor a collection, so the assignment has to throw.
  EXPECT_EQ(ebs_errorText([&] {
              static_cast<ebs_Object&>(outer) = static_cast<const ebs_Object&>(vec({1}));
            }),
            "ert_Error ebs_Object& ets_VectorMapArr::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_FloatVec&' into 'ets_VectorMapArr&'");
}

TEST_F(EtsMapChainsTest, PointChains) {
  ets_Float2DAlt scale, shift;
  scale.mat = ets_Float2DMat(2, 0, 0, 2);
  shift.mat = ets_Float2DMat(1, 0, 0, 1);
  shift.vec = ets_Float2DVec(1, 0);
  // A list in place of the array used above, since a chain accepts any kind of object collection.
  ebs_ObjectList maps;
  maps.append() = scale;
  maps.append() = shift;
  ets_VectorMap2DArr chain;
  // With no collection assigned yet, the chain is the identity.
  EXPECT_EQ(chain.mapOne(ets_Float2DVec(1, 2)), ets_Float2DVec(1, 2));
  static_cast<ebs_Object&>(chain) = static_cast<const ebs_Object&>(maps);
  EXPECT_EQ(chain.mapOne(ets_Float2DVec(1, 2)), ets_Float2DVec(3, 4));
  ets_VectorMap2DArr back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, chain), back);
  EXPECT_EQ(back.mapOne(ets_Float2DVec(1, 2)), ets_Float2DVec(3, 4));
  // A single point map is not wrapped into a chain of one; it has to arrive inside a collection.
  EXPECT_EQ(ebs_errorText(
                [&] { static_cast<ebs_Object&>(back) = static_cast<const ebs_Object&>(scale); }),
            "ert_Error ebs_Object& ets_VectorMap2DArr::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_Float2DAlt&' into 'ets_VectorMap2DArr&'");
}

TEST_F(EtsMapChainsTest, Records) {
  ets_VectorMapArr chain;
  // The collection is a temporary that ends with this statement, so the later uses rely on the
  // chain holding its own clone.
  static_cast<ebs_Object&>(chain) = static_cast<const ebs_Object&>(twoMaps());
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(type, chain);
    ets_VectorMapArr back;
    ebs_readRecord(type, record, back);
    EXPECT_EQ(values(back.map(vec({1, 2}))), (std::vector<float>{3, 4}));
    // Writing what was read must reproduce the record exactly, which also catches differences that
    // the mapped values would not show.
    EXPECT_EQ(ebs_record(type, back), record);
  }
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // record begins with this text.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, chain)
                .rfind("ets_VectorMapArr 1.00\nmap arr ref = ebs_ObjectRef to ebs_ObjectArr", 0),
            0u);
  // A chain record naming a newer version.
  ets_VectorMapArr newer;
  // 1.01 is one step above the version the chains write. Only the presence of an error is tested,
  // not its wording.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, "ets_VectorMapArr 1.01\nmap arr ref = NULL\n", newer);
            }),
            "");
}

// Elements that are not maps of the chain's kind are refused when read.
TEST_F(EtsMapChainsTest, ChainsOfOtherObjectsAreRefused) {
  ebs_ObjectArr mixed = twoMaps();
  mixed[1] = vec({1, 2});
  ets_VectorMapArr chain;
  // The assignment succeeds although element 1 is a vector; the error appears when the chain is
  // applied and reaches that element.
  static_cast<ebs_Object&>(chain) = static_cast<const ebs_Object&>(mixed);
  EXPECT_EQ(ebs_errorText([&] {
              chain.map(vec({1, 2}));
            }),
            "ert_Error const ets_VectorMap& ets_VectorMapArr::element( int32 indexA ) const: "
            "element 1 of class 'ets_FloatVec' is not an ets_VectorMap");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    ets_VectorMapArr back;
    // Writing the mixed chain works as well, so the check made while reading is what refuses it.
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(type, ebs_record(type, chain), back); }),
              "ert_Error esm_InStream& ets_VectorMapArr::read( esm_InStream& inA ): element 1 of "
              "class 'ets_FloatVec' is not an ets_VectorMap");
    // After the refused read the target must be left without maps, not with the elements that
    // passed.
    EXPECT_EQ(back.size(), 0);
  }
  // Vector maps are no point maps.
  ets_VectorMap2DArr points;
  // Assigning vector maps to a point chain is accepted for the same reason, and reading the record
  // back fails at element 0, the first one checked.
  static_cast<ebs_Object&>(points) = static_cast<const ebs_Object&>(twoMaps());
  ets_VectorMap2DArr pointsBack;
  EXPECT_EQ(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, points), pointsBack);
            }),
            "ert_Error esm_InStream& ets_VectorMap2DArr::read( esm_InStream& inA ): element 0 of "
            "class 'ets_FloatAlt' is not an ets_VectorMap2D");
  // The reference must hold a collection.
  ets_VectorMapArr single;
  // A normaliser is a valid map but not a collection, so the failure comes from looking at the
  // reference, before any element is checked.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "ets_VectorMapArr 1.00\nmap arr ref = ebs_ObjectRef to ets_Normalizer "
                             "1.00\n",
                             single);
            }),
            "");
  // The object that was read must not stay behind in the reference.
  EXPECT_TRUE(single.mapArrRefE.isEmpty());
}

TEST_F(EtsMapChainsTest, MapsFromFiles) {
  TestDir dir;
  ets_VectorMapArr source;
  static_cast<ebs_Object&>(source) = static_cast<const ebs_Object&>(twoMaps());
  // Refers to the collection held by source. Its record alone goes into the file, because the
  // chain's record only names that file.
  const ebs_Object& maps = *source.mapArrRefE.objectPtr;
  dir.write("maps.txt", ebs_record(esm_IO_ASCII, maps));
  // The name is relative to the directory of chain.txt, so both files are written to the same one.
  const std::string chainFile =
      dir.write("chain.txt", "ets_VectorMapArr 1.00\nmap arr ref = \"./maps.txt\"\n");
  ets_VectorMapArr chain;
  chain.readFile(chainFile.c_str());
  EXPECT_EQ(values(chain.map(vec({1, 2}))), (std::vector<float>{3, 4}));
  // Names that leave the record's directory are refused.
  for (const char* name : {"/etc/passwd", "../maps.txt", "./sub/../../maps.txt"}) {
    const std::string file = dir.write(
        "bad.txt", std::string("ets_VectorMapArr 1.00\nmap arr ref = \"") + name + "\"\n");
    ets_VectorMapArr bad;
    const std::string error = ebs_errorText([&] { bad.readFile(file.c_str()); });
    // Looks for the resolver's name in the error, since a file that merely failed to open would
    // also produce some error.
    EXPECT_NE(error.find("ebs_resolveRecordFile"), std::string::npos) << name << ": " << error;
  }
}

}  // namespace
