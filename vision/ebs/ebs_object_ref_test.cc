/*
 * Checks the object holders against records in memory and against real files. The file tests build
 * a models tree and a separate VXT_PATH tree whose files hold different numbers, so the number
 * loaded shows which directory a name was resolved in. Reading a file reference keeps the name,
 * and the first get() loads the object, so errors about the named file are expected there. An
 * ebs_ObjectRef loads while it reads, so its errors are expected from the read itself. Binary
 * expectations are spelled out byte by byte and thus pin the stored format.
 */
#include "vision/ebs/ebs_object_ref.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_code_version.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

// Returns the class name of a thrown ert_Error, or an empty text when actionA returns normally.
// Exceptions of other types pass through and fail the test.
std::string errorClass(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.className();
  }
  return "";
}

ebs_FloatArr floats(std::initializer_list<float> valuesA) {
  ebs_FloatArr arr;
  for (float v : valuesA) arr.append(v);
  return arr;
}

// objectA must not be null. The cast to a reference throws std::bad_cast for an object of another
// class, so a wrong load cannot be misread as floats.
const ebs_FloatArr& asFloats(const ebs_Object* objectA) {
  return dynamic_cast<const ebs_FloatArr&>(*objectA);
}

using EbsObjectRefTest = EbsTest;

TEST_F(EbsObjectRefTest, PointersCountAndCreate) {
  ebs_ObjectPtr a;
  a.create(ebs_classId("ebs_FloatArr"));
  {
    // Both copies share the object of a, so the count goes from 1 to 3 and falls back to 1 when
    // the scope ends.
    ebs_ObjectPtr b(a), c(a);
    EXPECT_EQ(a->refCount(), 3);
  }
  EXPECT_EQ(a->refCount(), 1);
  // ebs_String is a known class, yet an object pointer cannot hold it, so create() must refuse it
  // by name.
  EXPECT_EQ(ebs_errorText([&] { a.create(ebs_classId("ebs_String")); }),
            "ert_Error ebs_ObjectPtr& ebs_ObjectPtr::create( const ebs_ClassId& classIdA ): "
            "'ebs_String' is not derived from ebs_Object");
}

TEST_F(EbsObjectRefTest, ReferencesCopyDeeply) {
  ebs_ObjectRef a(floats({1, 2}));
  ebs_ObjectRef b(a);
  EXPECT_NE(a.objectPtr.get(), b.objectPtr.get());
  EXPECT_TRUE(a == b);
  // Writes through b and then looks at a: with a shared object, a would show 5 instead of 1.
  dynamic_cast<ebs_FloatArr&>(b.object(ebs_classId("ebs_FloatArr")))[0] = 5;
  EXPECT_EQ(asFloats(a.objectPtr.get())[0], 1);
  EXPECT_TRUE(ebs_ObjectRef() == ebs_ObjectRef());
  EXPECT_FALSE(ebs_ObjectRef() == a);
  // Asking for a base class passes the kind check and yields the held object itself, not a copy.
  EXPECT_EQ(&a.object(ebs_classId("ebs_Object")), a.objectPtr.get());
  const ebs_ObjectRef empty;
  EXPECT_EQ(ebs_errorText([&] { empty.object(ebs_classId("ebs_Object")); }),
            "ert_Error const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) const: "
            "cidA = ebs_Object no object is referenced");
  EXPECT_EQ(ebs_errorText([&] { a.object(ebs_classId("ebs_IntArr")); }),
            "ert_Error ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ): cannot cast "
            "'ebs_FloatArr&' to 'ebs_IntArr&'");
}

TEST_F(EbsObjectRefTest, ReferenceRecords) {
  const ebs_ObjectRef empty, full(ebs_IntObj(7));
  EXPECT_EQ(ebs_record(esm_IO_ASCII, empty), "ebs_ObjectRef to NULL ");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, full), "ebs_ObjectRef to ebs_IntObj 7 ");
  // The expected bytes are the holder's class id 23, a byte 1 for "holds an object", then the
  // object's own record: class id 26 and the value 7 in four bytes.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, full),
            binaryClassId(23) + "\1" + binaryClassId(26) + le32(7));
  const struct {
    esm_IOType io;
    std::string bytes;
    bool empty;
  } cases[] = {
      {esm_IO_ASCII, "ebs_ObjectRef to NULL ", true},
      {esm_IO_ASCII, "ebs_ObjectRef to ebs_IntObj 7 ", false},
      {esm_IO_ASCII, " NULL", true},
      {esm_IO_ASCII, "ebs_IntObj 7", false},
      {esm_IO_ASCII, "ebs_ObjectFRef to ebs_IntObj 7", false},
      {esm_IO_ASCII, "ebs_ObjectFRef to NULL", true},
      {esm_IO_BINARY, binaryClassId(23) + std::string("\0", 1), true},
      {esm_IO_BINARY, binaryClassId(23) + "\1" + binaryClassId(26) + le32(7), false},
      {esm_IO_BINARY, binaryClassId(26) + le32(7), false},
  };
  for (const auto& c : cases) {
    // Starts out holding a float object, so a NULL record has to empty the holder and the others
    // have to replace its object.
    ebs_ObjectRef read(ebs_FloatObj(1));
    ebs_readRecord(c.io, c.bytes, read);
    EXPECT_EQ(read.isEmpty(), c.empty) << c.bytes;
    if (!c.empty) {
      // Scalar equality needs the same class, so this confirms the class read as well as the
      // value.
      EXPECT_TRUE(read == ebs_IntObj(7)) << c.bytes;
    }
  }
  ebs_ObjectRef read;
  EXPECT_TRUE(contains(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "what is this", read); }),
                       "Could not detect class ID.\nUnknown data format.\n...reading:\nwhat is "
                       "this"));
}

// Object files in a directory tree, and VXT_PATH pointing at another one.
class EbsFileRefTest : public EbsTest {
 protected:
  // Parent directories are made before their subdirectories. The three m.txt files hold 1, 2 and
  // 3; the tests tell them apart by these values.
  void SetUp() override {
    EbsTest::SetUp();
    models_ = dir_.path() + "/models";
    path_ = dir_.path() + "/path";
    mkdir(models_.c_str(), 0755);
    mkdir((models_ + "/sub").c_str(), 0755);
    mkdir(path_.c_str(), 0755);
    mkdir((path_ + "/sub").c_str(), 0755);
    dir_.write("models/sub/m.txt", "ebs_FloatArr size = 1 ( 1 )");
    dir_.write("path/sub/m.txt", "ebs_FloatArr size = 1 ( 2 )");
    dir_.write("path/m.txt", "ebs_FloatArr size = 1 ( 3 )");
    dir_.write("models/empty.txt", "");
    setenv("VXT_PATH", path_.c_str(), 1);
  }
  // The variable belongs to the whole process, so it must not outlive the directory it names.
  void TearDown() override { unsetenv("VXT_PATH"); }

  // A file reference read from the record textA stored in models/nameA.
  void readFromFile(const std::string& nameA, const std::string& textA, ebs_ObjectFRef& refA) {
    // The stream is closed on return, before the object is loaded, so refA itself has to keep the
    // directory of the record's file.
    esm_InFStream in(dir_.write("models/" + nameA, textA).c_str(), esm_IO_DETECT);
    refA.read(in);
  }

  TestDir dir_;
  std::string models_, path_;
};

TEST_F(EbsFileRefTest, NamesResolveAgainstTheReferringFileAndThePath) {
  ebs_ObjectFRef local, searched, fromMemory;
  // A name starting with "./" is taken from the directory of the record's file: models/sub/m.txt,
  // which holds 1.
  readFromFile("list.txt", "ebs_ObjectFRef to \"./sub/m.txt\"", local);
  EXPECT_FALSE(local.ptrE.isLoaded());
  EXPECT_STREQ(local.ptrE.dirNameE, models_.c_str());
  EXPECT_EQ(asFloats(local.ptrE.get())[0], 1);
  // There is no models/m.txt, so the bare name is found through VXT_PATH as path/m.txt, which
  // holds 3.
  readFromFile("list2.txt", "ebs_ObjectFRef to \"m.txt\"", searched);
  EXPECT_EQ(asFloats(searched.ptrE.get())[0], 3);
  // A record in memory has no directory, so even a "./" name goes to VXT_PATH and finds the 2.
  // Backslashes work as separators.
  ebs_readRecord(esm_IO_ASCII, "\".\\sub\\m.txt\"", fromMemory);
  EXPECT_EQ(asFloats(fromMemory.ptrE.get())[0], 2);
  // Written again unloaded or loaded, a named reference keeps its name.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, local), "ebs_ObjectFRef to \"./sub/m.txt\"");
  // embed() drops the name after loading, which switches the record from the quoted name to the
  // inline object.
  local.ptrE.embed();
  EXPECT_EQ(ebs_record(esm_IO_ASCII, local), "ebs_ObjectFRef to ebs_FloatArr size = 1 ( 1 )");
  // A pointer given a name by the program searches as the plain rules say.
  ebs_ObjectFRPtr ptr;
  ptr.load((models_ + "/sub/m.txt").c_str());
  EXPECT_EQ(asFloats(ptr.get())[0], 1);
}

TEST_F(EbsFileRefTest, EmptyAndMissingFiles) {
  ebs_ObjectFRef empty, missing;
  // An empty file is not an error: get() returns null, so callers have to test the pointer.
  readFromFile("a.txt", "ebs_ObjectFRef to \"./empty.txt\"", empty);
  EXPECT_EQ(ebs_errorText([&] { EXPECT_EQ(empty.ptrE.get(), nullptr); }), "");
  // Reading the record succeeds although the file does not exist; the error comes with the first
  // get().
  readFromFile("b.txt", "ebs_ObjectFRef to \"./none.txt\"", missing);
  EXPECT_EQ(errorClass([&] { missing.ptrE.get(); }), "esm_NotFoundError");
  // The object of a reference record that names a file.
  ebs_ObjectPtr loaded;
  esm_InFStream in(dir_.write("models/c.txt", "ebs_ObjectFRef to \"./sub/m.txt\"").c_str(),
                   esm_IO_DETECT);
  // The pointer ends up with the float array from the named file, not with the reference that
  // names it.
  loaded.load(in);
  EXPECT_EQ(asFloats(loaded.get())[0], 1);
  ebs_ObjectRef ref;
  esm_InFStream refIn(dir_.write("models/d.txt", "\"./sub/m.txt\"").c_str(), esm_IO_DETECT);
  ref.read(refIn);
  EXPECT_EQ(asFloats(ref.objectPtr.get())[0], 1);
}

TEST_F(EbsFileRefTest, RefusedNames) {
  const std::string refused = "ert_Error ebs_String ebs_resolveRecordFile(";
  // Several of these names lead to files that exist, one of them even back into models. They are
  // refused for the way they are written, since they step out of the directory on the way.
  const struct {
    const char* record;
    std::string error;
  } cases[] = {
      {"ebs_ObjectFRef to \"/etc/passwd\"", refused},
      {"ebs_ObjectFRef to \"../path/m.txt\"", refused},
      {"ebs_ObjectFRef to \"./sub/../../path/m.txt\"", refused},
      {"ebs_ObjectFRef to \"sub/../../models/sub/m.txt\"", refused},
      {"ebs_ObjectFRef to \"C:/x\"", refused},
      {"ebs_ObjectFRef to \"./self.txt\"", "nests files deeper than 32 levels"},
  };
  for (const auto& c : cases) {
    ebs_ObjectFRef ref;
    // The record is stored as self.txt, so the last case names its own file and loading recurses
    // until the depth limit stops it.
    readFromFile("self.txt", c.record, ref);
    const std::string error = ebs_errorText([&] { ref.ptrE.get(); });
    EXPECT_TRUE(contains(error, c.error)) << c.record << ": " << error;
  }
  // A quoted name in a reference record is confined the same way.
  ebs_ObjectRef ref;
  EXPECT_TRUE(contains(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "\"/etc/passwd\"", ref); }),
                       refused));
  dir_.write("models/loop.txt", "\"./loop.txt\"");
  // The program's own absolute path is accepted here, while the name found inside the file counts
  // as a further nesting level.
  EXPECT_TRUE(contains(ebs_errorText([&] { ref.readFile((models_ + "/loop.txt").c_str()); }),
                       "nests files deeper"));
}

TEST_F(EbsFileRefTest, FileReferenceRecords) {
  ebs_ObjectFRef ref;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ref), "ebs_ObjectFRef to NULL ");
  ref = ebs_IntObj(4);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, ref), "ebs_ObjectFRef to ebs_IntObj 4 ");
  // After class id 24 come two flags, 1 for "set" and 0 for "no file name", then the inline
  // object. The named record below has 1 and 1, then the name with its closing zero byte.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, ref),
            binaryClassId(24) + "\1" + std::string("\0", 1) + binaryClassId(26) + le32(4));
  ebs_ObjectFRef named;
  ebs_readRecord(esm_IO_ASCII, "ebs_ObjectFRef to \"m.txt\"", named);
  EXPECT_EQ(ebs_record(esm_IO_BINARY, named),
            binaryClassId(24) + "\1\1" + std::string("m.txt\0", 6));
  // Compares records rather than objects, so the named reference must come back as a name and not
  // as the object in the file.
  for (const ebs_ObjectFRef* original : {&ref, &named}) {
    for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectFRef read;
      ebs_readRecord(io, ebs_record(io, *original), read);
      EXPECT_EQ(ebs_record(io, read), ebs_record(io, *original));
    }
  }
  EXPECT_EQ(asFloats(named.ptrE.get())[0], 3);
  ebs_ObjectFRef copy(named);
  // The copy has an object of its own, equal in value, so changing one reference leaves the other
  // alone.
  EXPECT_NE(copy.ptrE.get(), named.ptrE.get());
  EXPECT_TRUE(copy == *named.ptrE.get());
  ebs_ObjectRef deep;
  deep = named;
  EXPECT_TRUE(deep == *named.ptrE.get());
  EXPECT_TRUE(contains(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "1 2 3", ref); }),
                       "ebs_ObjectFRef& ebs_ObjectFRef::read( esm_InStream& inA ): unknown file "
                       "format\n...reading:\n1 2 3"));
}

TEST_F(EbsObjectRefTest, ConversionsAndCodeVersions) {
  ebs_CodeVersion version;
  version.majorE = 1;
  version.minorE = 2;
  version.updateE = 3;
  version.buildE = 4;
  // The class name appears twice, once as the class id and once in the version header. The 1.00 is
  // the version of the record layout, not of the fields below it.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, version),
            "ebs_CodeVersion ebs_CodeVersion version = 1.00 \nmajor =  1\nminor =  2\nupdate = "
            "3\nbuild =  4\ntag = \"\"\n");
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_CodeVersion read;
    ebs_readRecord(io, ebs_record(io, version), read);
    EXPECT_TRUE(read == version) << io;
  }
  EXPECT_FALSE(version == ebs_IntObj(1));
  version.tagE = "beta";
  ebs_String text;
  version.toString(text);
  ebs_CodeVersion fromText;
  fromText.fromString(text);
  EXPECT_TRUE(fromText == version);
  ebs_ByteArr bytes;
  // The byte array must match the stream record exactly, so either form can be read as the other.
  version.toByteArr(bytes, esm_IO_BINARY);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.arrPtrE), bytes.size()),
            ebs_record(esm_IO_BINARY, version));
  ebs_CodeVersion newer;
  EXPECT_TRUE(contains(ebs_errorText([&] {
                         newer.fromString(
                             "ebs_CodeVersion ebs_CodeVersion version = 1.01 major = 1");
                       }),
                       "Detected data block with higher version number '1.01'"));
  // The cast selects the assignment from a general object, where the class is checked at run time.
  EXPECT_EQ(ebs_errorText([&] { version = static_cast<const ebs_Object&>(ebs_IntObj(1)); }),
            "ert_Error ebs_Object& ebs_CodeVersion::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'ebs_CodeVersion&'");
}

}  // namespace
