/*
 * Checks class ids, version headers and the behaviour that object classes inherit from the root:
 * reading, equality and cloning. Tests mostly write a record to memory, read it back and compare,
 * or feed in broken bytes and compare the error text, so a reworded message shows up here as a
 * failure. The last test walks the factory table and puts each class in it through clone, write
 * and read in both formats.
 */
#include "vision/ebs/ebs_object.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_test_streams.h"

namespace {

using EbsObjectTest = EbsTest;

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

TEST_F(EbsObjectTest, ClassIdRecordsRoundTrip) {
  const ebs_ClassId& floatArr = ebs_classId("ebs_FloatArr");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, floatArr), "ebs_FloatArr ");
  EXPECT_EQ(ebs_record(esm_IO_BINARY, floatArr), binaryClassId(7));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_ClassId read;
    ebs_readRecord(io, ebs_record(io, floatArr), read);
    EXPECT_EQ(read.number, 7u) << io;
  }
  // The older binary form: a byte 1 to 3 and four int16 positions.
  ebs_ClassId older;
  // The last position, 36, selects ebs_StringArr; the 99 in the second position does not keep the
  // id from resolving.
  ebs_readRecord(esm_IO_BINARY, "\2" + le16(0) + le16(99) + le16(0) + le16(36), older);
  EXPECT_STREQ(older.name, "ebs_StringArr");
}

TEST_F(EbsObjectTest, BadBinaryClassIds) {
  // The line feed matters: without it this text would also be found in the "invalid id value"
  // message, and the two kinds of failure could not be told apart.
  const std::string detection = "binary detection failed\n";
  const std::string invalid = "binary detection failed (invalid id value)";
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"\7" + le32(7), detection},
      {binaryClassId(0), invalid},
      {binaryClassId(15u << 22 | 1), invalid},  // no branch 15
      {binaryClassId(48), invalid},             // beyond the basic library
      {std::string("\1", 1) + le16(0) + le16(0) + le16(0) + le16(0), invalid},
      {std::string("\1", 1) + le16(0) + le16(0) + le16(0) + le16(0xffff), invalid},  // index -1
      {std::string("\1", 1) + le16(0xffff) + le16(0) + le16(0) + le16(7), invalid},  // branch -1
      {std::string("\3", 1) + le16(0) + le16(0) + le16(0x8000) + le16(7), invalid},  // lib -32768
  };
  for (const auto& c : cases) {
    // A refused record leaves the record read into as it was.
    ebs_ClassId cid = ebs_classId(7u);
    const std::string text = ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, c.bytes, cid); });
    EXPECT_TRUE(
        contains(text, "esm_InStream& ebs_ClassId::read( esm_InStream& inA ): " + c.message))
        << text;
    EXPECT_EQ(cid.number, 7u) << text;
    EXPECT_STREQ(cid.name, "ebs_FloatArr") << text;
  }
}

TEST_F(EbsObjectTest, TryReadLeavesThePosition) {
  // A number of 0 means the stream does not start with a known class id. Both binary forms of an
  // id are tried.
  const struct {
    esm_IOType io;
    std::string bytes;
    uint32 number;
  } cases[] = {
      {esm_IO_ASCII, "ebs_IntArr size = 0 (  )", 10},
      {esm_IO_ASCII, "ebs_Nothing ( )", 0},
      {esm_IO_ASCII, "ebs_NoClass ", 0},
      {esm_IO_BINARY, binaryClassId(10) + le32(0), 10},
      {esm_IO_BINARY, "\1" + le16(0) + le16(0) + le16(0) + le16(25), 25},
      {esm_IO_BINARY, binaryClassId(4000), 0},
      {esm_IO_BINARY, std::string("\0", 1), 0},
  };
  for (const auto& c : cases) {
    esm_InMemStream in(c.bytes.data(), static_cast<int64>(c.bytes.size()), c.io);
    // Starts from a valid id, so a failed tryRead() has to reset the number to 0. This differs
    // from read(), which throws and leaves the id as it was.
    ebs_ClassId cid = ebs_classId(7u);
    cid.tryRead(in);
    EXPECT_EQ(cid.number, c.number) << c.bytes;
    EXPECT_EQ(in.tellg(), 0) << c.bytes;
  }
}

TEST_F(EbsObjectTest, RootReadErrors) {
  ebs_Object object;
  // ebs_String is a known class but not derived from ebs_Object, so the root refuses it after its
  // id has been read.
  std::string text =
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "ebs_String \"x\"", object); });
  EXPECT_TRUE(contains(text,
                       "esm_InStream& ebs_Object(ebs_Object)::read( esm_InStream& inA ): reading "
                       "file of class 'ebs_String' which is not an object"))
      << text;
  // The message names the run-time class of the object being read in parentheses, and the original
  // lookup error is appended to it.
  ebs_FloatArr arr;
  text = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "ebs_Nothing size = 0", arr); });
  EXPECT_TRUE(contains(text,
                       "esm_InStream& ebs_Object(ebs_FloatArr)::read( esm_InStream& inA ): Error "
                       "reading class id from file. Original error message:\nert_Error const "
                       "ebs_ClassId& ebs_LibId::libId( const char* nameA ) const: could not find "
                       "class 'ebs_Nothing' in library 'Basic'"))
      << text;
  // A plain ebs_Object accepts the id of another class and stops right after the six bytes of the
  // id record, leaving the content unread.
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, binaryClassId(11), object), 6);
}

TEST_F(EbsObjectTest, VersionHeaders) {
  const ebs_ClassId& cid = ebs_classId("ebs_IntArr");
  auto header = [&](esm_IOType ioA, int32 versionA, bool bareA) {
    return ebs_written(ioA, [&](esm_OutStream& outA) { ebs_version(outA, cid, versionA, bareA); });
  };
  // Versions are integers in hundredths: 102 is written as 1.02 and 7 as 0.07. The bare form
  // leaves out the class name and "version =", and binary holds just the number.
  EXPECT_EQ(header(esm_IO_ASCII, 102, false), "ebs_IntArr version = 1.02\n");
  EXPECT_EQ(header(esm_IO_ASCII, 7, true), "0.07\n");
  EXPECT_EQ(header(esm_IO_BINARY, 102, false), le32(102));

  auto readHeader = [&](esm_IOType ioA, const std::string& bytesA, int32 versionA, bool bareA) {
    esm_InMemStream in(bytesA.data(), static_cast<int64>(bytesA.size()), ioA);
    return ebs_version(in, cid, versionA, bareA);
  };
  // Returns the version found in the stream, 100, not the class's 101, so a reader can tell older
  // data from current data.
  EXPECT_EQ(readHeader(esm_IO_ASCII, "ebs_IntArr version = 1.00\n", 101, false), 100);
  // The bare reader skips blanks and a comment line before the number.
  EXPECT_EQ(readHeader(esm_IO_ASCII, " # comment\n 1.02\n", 102, true), 102);
  EXPECT_EQ(readHeader(esm_IO_BINARY, le32(101), 101, true), 101);
  // Data newer than the class is refused, here 102 against 101, while older or equal versions
  // pass.
  EXPECT_EQ(
      ebs_errorText([&] { readHeader(esm_IO_ASCII, "ebs_IntArr version = 1.02", 101, false); }),
      "ert_Error int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, int32 "
      "versionA ):\nreading stream data into class 'ebs_IntArr'\nversion number '102' of "
      "stream data is newer than version number '101' of class");
  EXPECT_TRUE(contains(
      ebs_errorText([&] { readHeader(esm_IO_ASCII, "ebs_FloatArr version = 1.00", 101, false); }),
      "expected 'ebs_IntArr'"));
}

TEST_F(EbsObjectTest, VersionValues) {
  EXPECT_STREQ(ebs_Version(105).toString(), "1.05");
  EXPECT_STREQ(ebs_Version(7).toString(), "0.07");
  EXPECT_EQ(ebs_written(esm_IO_ASCII, [](esm_OutStream& outA) { ebs_Version(210).write(outA); }),
            "2.10 ");
  // A negative version keeps the sign of both parts of its text, and the
  // reader, which adds the signed part after the point, gets it back.
  for (const int32 negative : {-95, -5, -105, -100, INT32_MIN}) {
    // For INT32_MIN the parts are -21474836 and -48; the reader computes -21474836 * 100 - 48,
    // which is the same number again without overflow.
    const ebs_Version version(negative);
    const std::string text =
        ebs_written(esm_IO_ASCII, [&](esm_OutStream& outA) { version.write(outA); });
    ebs_Version back;
    ebs_readRecord(esm_IO_ASCII, text, back);
    EXPECT_EQ(back.versionE, negative) << text;
  }
  // The part before the point is 0 and cannot carry a sign, so the minus has to stay on the 95.
  EXPECT_STREQ(ebs_Version(-95).toString(), "0.-95");
  EXPECT_STREQ(ebs_Version(-105).toString(), "-1.-5");
  // The digits after the point are read as a whole number, not as a decimal fraction: "1.5" is 1 *
  // 100 + 5 = 105, not 150. An empty part after the point counts as 0, so "3." gives 300.
  const struct {
    const char* text;
    int32 version;
  } cases[] = {{"1.05", 105}, {"  2.10 ", 210}, {"1.5", 105}, {"0.07", 7}, {"3.", 300}};
  for (const auto& c : cases) {
    ebs_Version version;
    ebs_readRecord(esm_IO_ASCII, c.text, version);
    EXPECT_EQ(version.versionE, c.version) << c.text;
  }
  ebs_Version version;
  // Without a point the text is not a version, even though 12 is a number.
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "12 ", version); }),
            "ert_Error ebs_Version& ebs_Version::read( esm_InStream& inA ): could not parse "
            "version number '12'");
  // The argument is the version of the data and the object is that of the class. Equal versions
  // pass; a higher argument throws.
  EXPECT_EQ(ebs_errorText([] { ebs_Version(101).checkNewer(101, ebs_classId(7u)); }), "");
  EXPECT_EQ(ebs_errorText([] { ebs_Version(100).checkNewer(101, ebs_classId(7u)); }),
            "ert_Error void ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId "
            "classIdA ) const: in class 'ebs_FloatArr' of version '1.00':\nDetected data block "
            "with higher version number '1.01'.\nProbably an update of the VXT library is "
            "required.");
}

TEST_F(EbsObjectTest, RootEqualityComparesClassesOnly) {
  ebs_FloatArr a, b;
  a.append(1);
  const ebs_Object& objectA = a;
  // The arrays differ in content, one element against none, yet count as equal: through the base
  // reference only the classes are compared.
  EXPECT_TRUE(objectA == b);
  EXPECT_FALSE(objectA == ebs_IntArr());
  EXPECT_TRUE(ebs_Object() == ebs_Object());
}

TEST_F(EbsObjectTest, CloneMakesAnOwnedCopy) {
  ebs_FloatArr arr;
  arr.append(1.5f);
  arr.append(-2);
  ebs_ObjectPtr clone = arr.clone();
  ASSERT_TRUE(clone);
  // The returned pointer is the sole owner of the copy.
  EXPECT_EQ(clone->refCount(), 1);
  EXPECT_STREQ(clone->classId().name, "ebs_FloatArr");
  EXPECT_TRUE(static_cast<const ebs_FloatArr&>(*clone) == arr);
  // The copy must have its own element buffer; a shared one would let a change in one array reach
  // the other.
  EXPECT_NE(static_cast<ebs_FloatArr&>(*clone).arrPtrE, arr.arrPtrE);
  // The root class cannot be created through its class id, so cloning a plain ebs_Object throws.
  EXPECT_TRUE(contains(ebs_errorText([] { ebs_Object().clone(); }),
                       "creation of class 'ebs_Object' is disabled or not implemented"));
}

TEST_F(EbsObjectTest, EveryFactoryClassRoundTripsItsDefaultRecord) {
  int32 count = 0;
  // The table has no stored length; an entry with a null newFPtr ends it.
  for (const ebs_FactoryEntry* entry = ebs_factoryTable; entry->newFPtr != nullptr; ++entry) {
    ebs_ObjectPtr object = ebs_classId(entry->classId).create();
    // Drops one reference by hand, so from here on the pointer's own reference must keep the
    // object alive through the loop below.
    object->unref();
    // Guards against a table entry whose function creates an object of a different class than the
    // id it is listed under.
    ASSERT_EQ(object->classId().number, entry->classId);
    EXPECT_TRUE(object->isKindOf(ebs_classId("ebs_Object")));
    for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string record = ebs_record(io, *object);
      ebs_ObjectPtr clone = object->clone();
      // Ascii readers leave a trailing blank or line end in the stream.
      const int64 end = ebs_readRecord(io, record, *clone);
      if (io == esm_IO_BINARY) {
        EXPECT_EQ(end, static_cast<int64>(record.size()));
      }
      // Comparing the rewritten record covers classes whose equality looks at the class alone.
      EXPECT_EQ(ebs_record(io, *clone), record) << object->classId().name;
    }
    ++count;
  }
  // Adding a class to the factory table or removing one means changing this number too.
  EXPECT_EQ(count, 30);
}

}  // namespace
