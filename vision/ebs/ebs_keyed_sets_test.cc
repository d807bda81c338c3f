#include "vision/ebs/ebs_keyed_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"

namespace {

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

std::vector<int64> ids(const ebs_ObjectISet& setA) {
  return std::vector<int64>(setA.idArrE.arrPtrE, setA.idArrE.arrPtrE + setA.idArrE.size());
}

using EbsKeyedSetsTest = EbsTest;

TEST_F(EbsKeyedSetsTest, TailAndBlockRuns) {
  ebs_ObjectISet set;
  for (int64 id : {5, 3, 9}) set.set(id) = ebs_IntObj(static_cast<int32>(id * 10));
  EXPECT_EQ(ids(set), (std::vector<int64>{3, 5, 9}));
  EXPECT_EQ(set.blockSizeE, 0);
  EXPECT_EQ(set.index(5), 1);
  EXPECT_EQ(set.index(4), -1);
  EXPECT_EQ(&set.set(5), &set.objectRef(5));
  set.mergeBlocks();
  set.set(1);
  set.set(7);
  EXPECT_EQ(ids(set), (std::vector<int64>{3, 5, 9, 1, 7}));
  EXPECT_EQ(set.index(7), 4);
  EXPECT_EQ(set.toInt32(9), 90);
  set.mergeBlocks();
  EXPECT_EQ(ids(set), (std::vector<int64>{1, 3, 5, 7, 9}));
  EXPECT_EQ(set.toInt32(9), 90);
  EXPECT_EQ(set.indexedToInt32(2), 50);

  ebs_ObjectISet always;
  always.fillMergeSizeE = 1;
  for (int64 id : {4, 2, 8}) {
    always.set(id);
    EXPECT_EQ(always.blockSizeE, always.size());
  }
  ebs_ObjectISet big;
  for (int64 id = 2000; id > 976; --id) big.set(id);
  EXPECT_EQ(big.blockSizeE, 1024);
  big.set(1);
  big.mergeBlocks();
  EXPECT_EQ(big.idArrE[0], 1);
  EXPECT_EQ(ebs_errorText([&] { big.objectRef(5); }),
            "ert_Error ebs_ObjectRef& ebs_ObjectISet::objectRef( int64 idA ):\n'5' is not "
            "contained");
}

TEST_F(EbsKeyedSetsTest, StringKeysAndRemoval) {
  ebs_ObjectSSet set;
  for (const char* key : {"abc", "ab", "a", "B"}) set.set(key) = ebs_StringObj(ebs_String(key));
  std::vector<std::string> keys;
  for (int32 i = 0; i < set.size(); ++i) keys.push_back(set.stringPtrArrE[i]->cStr());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "abc"}));
  EXPECT_EQ(ebs_errorText([&] { set.set("say \"x\""); }),
            "ert_Error ebs_ObjectRef& ebs_ObjectSSet::set( const ebs_String& stringA ):\nstringA "
            "contains '\"'");
  EXPECT_EQ(set.size(), 4);
  set.mergeBlocks();
  set.remove("ab");
  EXPECT_EQ(set.blockSizeE, 3);
  set.remove("zz");
  EXPECT_EQ(set.size(), 3);
  EXPECT_STREQ(set.toString("abc"), "abc");
  EXPECT_EQ(set.index("ab"), -1);
  set.checkConsistency();
}

TEST_F(EbsKeyedSetsTest, Records) {
  ebs_ObjectISet set;
  set.set(2) = ebs_IntObj(20);
  set.set(1);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, set),
            "ebs_ObjectISet 1.00\nfill merge size = 1024\nblock size =    0\nsize =          2\n1 "
            "= NULL\n2 = ebs_IntObj 20 \n");
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_ObjectISet read;
    ebs_readRecord(io, ebs_record(io, set), read);
    EXPECT_EQ(read.blockSizeE, 2) << io;
    EXPECT_TRUE(read == set) << io;
  }
  ebs_ObjectSSet strings;
  strings.set("k") = ebs_DoubleObj(1.5);
  ebs_ObjectSSet stringsRead;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, strings), stringsRead);
  EXPECT_EQ(stringsRead.toDouble("k"), 1.5);

  const std::string head = "ebs_ObjectISet 1.00 fill merge size = 4 ";
  ebs_ObjectISet merged;
  ebs_readRecord(esm_IO_ASCII,
                 head + "block size = 3 size = 5 2 = NULL 4 = NULL 6 = NULL 1 = NULL 5 = NULL",
                 merged);
  EXPECT_EQ(merged.blockSizeE, 5);
  EXPECT_EQ(merged.fillMergeSizeE, 4);
  EXPECT_EQ(ids(merged), (std::vector<int64>{1, 2, 4, 5, 6}));
  const struct {
    std::string record;
    std::string error;
  } damaged[] = {
      {head + "block size = 2 size = 2 4 = NULL 2 = NULL",
       "void ebs_ObjectISet::checkConsistency() const:\norder error: idArrE[ 1 ] = 2, idArrE[ 0 "
       "] = 4"},
      // The same key in the block and in the tail: the merged runs hold it twice.
      {head + "block size = 1 size = 2 4 = NULL 4 = NULL",
       "void ebs_ObjectISet::checkConsistency() const:\norder error: idArrE[ 1 ] = 4, idArrE[ 0 "
       "] = 4"},
      {head + "block size = -1 size = 1 4 = NULL", "block size -1 does not lie in [0, 1]"},
      {head + "block size = 3 size = 2 4 = NULL 5 = NULL", "block size 3 does not lie in [0, 2]"},
      {head + "block size = 0 size = -2", "element count -2"},
  };
  for (const auto& d : damaged) {
    ebs_ObjectISet read;
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, d.record, read); });
    EXPECT_TRUE(contains(error, d.error)) << error;
  }
  ebs_ObjectISet binary;
  EXPECT_TRUE(contains(ebs_errorText([&] {
                         ebs_readRecord(esm_IO_BINARY,
                                        binaryClassId(41) + le32(100) + le32(8) +
                                            le32(static_cast<uint32>(-5)) + le32(0),
                                        binary);
                       }),
                       "block size -5"));
}

TEST_F(EbsKeyedSetsTest, InterpretedForm) {
  ebs_ObjectSSet set;
  ebs_readRecord(esm_IO_ASCII,
                 "ebs_ObjectSSet 1.00 interpret { \"n\" = 3 \"s\" = \"text\" \"b\" = true "
                 "\"r\" = 'n' \"l\" = { } \"i\" = ebs_IntObj 4 \"x\" = \\ebs_IntObj 5 }",
                 set);
  EXPECT_EQ(set.size(), 7);
  EXPECT_STREQ(set.objectRef("n").objectPtr->classId().name, "ebs_DoubleObj");
  EXPECT_EQ(set.toDouble("n"), 3);
  EXPECT_STREQ(set.toString("s"), "text");
  EXPECT_TRUE(set.toBool("b"));
  EXPECT_EQ(set.toFloat("r"), 3);
  EXPECT_NE(set.objectRef("r").objectPtr.get(), set.objectRef("n").objectPtr.get());
  EXPECT_EQ(dynamic_cast<const ebs_ObjectList&>(*set.objectRef("l").objectPtr).size(), 0);
  EXPECT_TRUE(set.toBool("i"));
  EXPECT_EQ(set.toDouble("x"), 5);
  EXPECT_EQ(set.blockSizeE, 7);
  const struct {
    const char* text;
    const char* error;
  } failures[] = {
      {"ebs_ObjectSSet 1.00 interpret { \"r\" = 'none' }", "Identifier 'none' was not defined."},
      {"ebs_ObjectSSet 1.00 interpret \"a\" = 1", "must be enclosed in brackets '{ ... }'"},
  };
  for (const auto& f : failures) {
    ebs_ObjectSSet read;
    EXPECT_TRUE(
        contains(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, f.text, read); }), f.error))
        << f.text;
  }
  ebs_ObjectISet ids;
  ebs_readRecord(esm_IO_ASCII, "ebs_ObjectISet 1.00 { 2 = ebs_IntObj 1 1 = NULL } ", ids);
  EXPECT_EQ(ids.size(), 2);
  EXPECT_TRUE(contains(ebs_errorText([&] {
                         ebs_readRecord(esm_IO_ASCII, "ebs_ObjectISet 1.00 interpret { 1 = '7' }",
                                        ids);
                       }),
                       "Identifier '7' was not defined."));
  // The whole id is named, also beyond 32 bits.
  EXPECT_TRUE(contains(ebs_errorText([&] {
                         ebs_readRecord(esm_IO_ASCII,
                                        "ebs_ObjectISet 1.00 interpret { 1 = '-5000000000' }", ids);
                       }),
                       "Identifier '-5000000000' was not defined."));
}

TEST_F(EbsKeyedSetsTest, Conversions) {
  ebs_ObjectISet set;
  set.setObject(1, ebs_FloatObj(2.7f));
  set.setObject(2, ebs_FloatObj(-2.7f));
  set.setObject(3, ebs_StringObj(ebs_String("42abc")));
  set.setObject(4, ebs_Int64Obj((int64{1} << 32) + 7));
  set.setObject(5, ebs_BoolObj(true));
  EXPECT_EQ(set.toInt32(1), 2);
  EXPECT_EQ(set.toInt32(2), -2);
  EXPECT_EQ(set.toInt32(3), 42);
  EXPECT_EQ(set.toInt32(4), 7);
  EXPECT_EQ(set.indexedToDouble(2), 42);
  EXPECT_EQ(ebs_errorText([&] { set.toInt32(5); }),
            "ert_Error int32 ebs_ObjectISet::toInt32( int64 idA ) const:\ncannot convert "
            "'ebs_BoolObj' to int32");
  ebs_ObjectSSet strings;
  strings.setObject("zero", ebs_IntObj(0));
  strings.setObject("d", ebs_DoubleObj(1));
  EXPECT_FALSE(strings.toBool("zero"));
  EXPECT_EQ(ebs_errorText([&] { strings.toBool("d"); }),
            "ert_Error bool ebs_ObjectSSet::toBool( const ebs_String& stringA ) const:\ncannot "
            "convert 'ebs_DoubleObj' to bool");

  ebs_ObjectSet plain;
  plain.set(1, ebs_IntObj(1));
  plain.set(2, ebs_IntObj(2));
  ebs_ObjectISet merged;
  merged.set(7);
  merged = static_cast<const ebs_Object&>(plain);
  merged.mergeBlocks();
  EXPECT_EQ(ids(merged), (std::vector<int64>{1, 2, 7}));
  ebs_ObjectArr arr;
  arr = static_cast<const ebs_Object&>(set);
  EXPECT_EQ(arr.size(), 5);
  EXPECT_TRUE(contains(ebs_errorText([&] { merged = static_cast<const ebs_Object&>(strings); }),
                       "ebs_Object& ebs_ObjectISet::operator=( const ebs_Object& objectA ) : "
                       "cannot convert class 'ebs_ObjectSSet&' into 'ebs_ObjectISet&'"));
  ebs_ObjectSSet assigned;
  assigned.setObject("mine", ebs_IntObj(3));
  assigned.assign(strings);
  EXPECT_EQ(assigned.size(), 3);
  ebs_ObjectSSet copy(strings);
  EXPECT_TRUE(copy == strings);
  EXPECT_FALSE(copy == assigned);
}

}  // namespace
