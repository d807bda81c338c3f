/*
 * Exercises the object collections mostly through their text records and error texts, which are
 * compared with literal strings, so a change in either format shows up here. Small helpers build
 * collections of ebs_IntObj values and read them back as plain integers. The first group of tests
 * works in memory: reading and writing, empty elements, deep against shared copies, array growth,
 * set ids and stack slot reuse. The second group runs on a fixture that writes small files to a
 * test directory and reads lists of file names through a stream it owns.
 */
#include "vision/ebs/ebs_collections.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

// The index goes straight to elementObject(), so for an ebs_ObjectSet it is an id and not a
// position. The cast is to a reference, so an element of another class ends in std::bad_cast
// rather than a null pointer.
int32 intAt(const ebs_ObjectCollection& collectionA, int32 indexA) {
  return dynamic_cast<const ebs_IntObj&>(collectionA.elementObject(indexA)).valueE;
}

// Counts from 0 to size() - 1 and uses each number as an element index. That suits arrays and
// lists, but a set with ids 3 and 7 would be asked for ids 0 and 1. On an ebs_ObjectFList the
// access loads the files.
std::vector<int32> ints(const ebs_ObjectCollection& collectionA) {
  std::vector<int32> values;
  for (int32 i = 0; i < collectionA.size(); ++i) values.push_back(intAt(collectionA, i));
  return values;
}

// Collection needs an append() that returns an assignable element. Arrays grow through push()
// instead, which is why arrOf() exists beside this.
template <class Collection>
Collection withInts(std::initializer_list<int32> valuesA) {
  Collection collection;
  for (int32 v : valuesA) collection.append() = ebs_IntObj(v);
  return collection;
}

ebs_ObjectArr arrOf(std::initializer_list<int32> valuesA) {
  ebs_ObjectArr arr;
  for (int32 v : valuesA) arr.push() = ebs_IntObj(v);
  return arr;
}

using EbsCollectionsTest = EbsTest;

TEST_F(EbsCollectionsTest, RecordsRoundTrip) {
  WarningCapture capture;  // the stacks read back still hold their slot
  ebs_ObjectSet set;
  // The ids go in as 7, then 3, while the expected record lists 3 first: the order comes from the
  // ids, not from insertion.
  set.set(7, ebs_IntObj(70));
  set.set(3, ebs_IntObj(30));
  ebs_ObjectStack stack;
  stack.push(ebs_classId("ebs_IntObj"));
  const ebs_ObjectArr arr = arrOf({1, 2});
  const ebs_ObjectList list = withInts<ebs_ObjectList>({1, 2});
  ebs_ObjectFList files;
  // Assigning an object gives the reference no file name, so the record holds the object itself
  // instead of a quoted name.
  files.append() = ebs_IntObj(5);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, arr),
            "ebs_ObjectArr size = 2\nebs_ObjectRef to ebs_IntObj 1 \nebs_ObjectRef to ebs_IntObj "
            "2 \n");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, list),
            "ebs_ObjectList \nebs_ObjectRef to ebs_IntObj 1 \nebs_ObjectRef to ebs_IntObj 2 "
            "\nend_of_list\n");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, set),
            "ebs_ObjectSet id = 3\nebs_ObjectRef to ebs_IntObj 30 \nid = 7\nebs_ObjectRef to "
            "ebs_IntObj 70 \nend_of_list\n");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, stack),
            "ebs_ObjectStack 1.00\n{\n\tarr =  ebs_ObjectArr size = 1\n\tebs_ObjectRef to "
            "ebs_IntObj 0 \n\n\tsize = 1\n\tlook ahead steps = 8\n}\n");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, files),
            "ebs_ObjectFList \nebs_ObjectFRef to ebs_IntObj 5 \nend_of_list\n");
  const ebs_Object* objects[] = {&arr, &list, &set, &stack, &files};
  for (const ebs_Object* object : objects) {
    for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string record = ebs_record(io, *object);
      ebs_ObjectPtr read = object->classId().create();
      // The pointer counts a reference of its own, so the one that came with create() is given
      // back here. Without this the object would outlive the pointer.
      read->unref();
      ebs_readRecord(io, record, *read);
      // Writing the object again and comparing the text covers each field that write() puts out,
      // in both formats.
      EXPECT_EQ(ebs_record(io, *read), record) << object->classId().name << " " << io;
    }
  }
  // Empties the stack before its destructor runs, which would otherwise report the slot still
  // held.
  stack.pop();
}

TEST_F(EbsCollectionsTest, ReadForms) {
  // The number selects the class of the object that reads, which may differ from the class named
  // in the text. The rows cover elements in braces, a list closed by end_of_list, one that stops
  // with the input, and a size given in advance. Elements may come with or without the
  // "ebs_ObjectRef to" prefix.
  const struct {
    uint32 number;
    const char* text;
    std::vector<int32> values;
  } cases[] = {
      {22, "ebs_ObjectArr { }", {}},
      {22, "ebs_ObjectArr { ebs_IntObj 1 ebs_ObjectRef to ebs_IntObj 2 }", {1, 2}},
      {22, "ebs_ObjectArr ebs_IntObj 1 ebs_IntObj 2 end_of_list", {1, 2}},
      {22, "ebs_ObjectArr ebs_IntObj 1", {1}},
      {21, "ebs_ObjectList { ebs_IntObj 4 }", {4}},
      {21, "ebs_ObjectArr size = 1 ebs_IntObj 9", {9}},  // converted
      {32, "ebs_ObjectSet { id = 5 ebs_IntObj 50 id = 2 ebs_IntObj 20 }", {20, 50}},
  };
  for (const auto& c : cases) {
    ebs_ObjectPtr collection = ebs_classId(c.number).create();
    collection->unref();
    const std::string error =
        ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, *collection); });
    ASSERT_EQ(error, "") << c.text;
    const auto& read = dynamic_cast<const ebs_ObjectCollection&>(*collection);
    std::vector<int32> values;
    // A set is accessed by id, so the position is first turned into an id through idArrE. In the
    // last row the ids become {2, 5}, which gives the values 20 and 50.
    for (int32 i = 0; i < read.size(); ++i) {
      values.push_back(c.number == 32
                           ? intAt(read, static_cast<const ebs_ObjectSet&>(read).idArrE[i])
                           : intAt(read, i));
    }
    EXPECT_EQ(values, c.values) << c.text;
  }
}

TEST_F(EbsCollectionsTest, EmptyElements) {
  ebs_ObjectArr arr;
  ebs_readRecord(esm_IO_ASCII, "ebs_ObjectArr { NULL ebs_IntObj 1 }", arr);
  ASSERT_EQ(arr.size(), 2);
  // elementPtr() hands out a null pointer for an empty element, whereas elementObject() throws.
  // The empty element still takes position 0, so the integer is found at index 1 while count()
  // gives 1.
  EXPECT_FALSE(arr.elementPtr(0));
  EXPECT_EQ(intAt(arr, 1), 1);
  EXPECT_EQ(arr.count(ebs_classId("ebs_Object")), 1);
  EXPECT_EQ(arr.index(ebs_classId("ebs_IntObj"), 0), 1);
  EXPECT_EQ(ebs_errorText([&] { arr.elementObject(0); }),
            "ert_Error ebs_Object& ebs_ObjectArr::elementObject( int32 indexA ): element 0 holds "
            "no object");
  ebs_ObjectList list;
  list.assign(arr, 0);
  EXPECT_FALSE(list.elementPtr(0));
  EXPECT_EQ(intAt(list, 1), 1);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, list),
            "ebs_ObjectList \nebs_ObjectRef to NULL \nebs_ObjectRef to ebs_IntObj 1 "
            "\nend_of_list\n");
}

TEST_F(EbsCollectionsTest, CopyTypesAndEquality) {
  const ebs_ObjectArr source = arrOf({1, 2, 3});
  ebs_ObjectArr deep, shared, sized;
  deep.assign(source, 0);
  shared.assign(source, 1);
  sized.assign(source, 2);
  // Changing the source object after the copies were made tells them apart: the deep copy still
  // has 1, the shared one sees 9.
  dynamic_cast<ebs_IntObj&>(const_cast<ebs_ObjectArr&>(source).elementObject(0)).valueE = 9;
  EXPECT_EQ(intAt(deep, 0), 1);
  EXPECT_EQ(intAt(shared, 0), 9);
  EXPECT_EQ(sized.size(), 3);
  ebs_ObjectArr picked;
  // An empty index array picks nothing, so the result has size 0 although the source has three
  // elements.
  picked.assign(source, ebs_IntArr(static_cast<const ebs_Object&>(ebs_IntArr())), 0);
  EXPECT_EQ(picked.size(), 0);

  const ebs_ObjectList shortList = withInts<ebs_ObjectList>({1, 2});
  const ebs_ObjectList longList = withInts<ebs_ObjectList>({1, 2, 3});
  EXPECT_TRUE(shortList == longList);
  EXPECT_FALSE(longList == shortList);  // never reads past the shorter list
  EXPECT_FALSE(arrOf({1, 2, 3}) == arrOf({1, 2}));
  EXPECT_TRUE(arrOf({1, 2}) == arrOf({1, 2}));
  EXPECT_FALSE(arrOf({1, 2}) == arrOf({1, 5}));
  // Both sides are empty, so the class alone makes them unequal.
  EXPECT_FALSE(static_cast<const ebs_Object&>(arrOf({})) == ebs_ObjectList());

  ebs_ObjectList converted;
  converted = static_cast<const ebs_Object&>(arrOf({4, 5}));
  EXPECT_EQ(ints(converted), (std::vector<int32>{4, 5}));
  EXPECT_EQ(ebs_errorText([&] { converted = static_cast<const ebs_Object&>(ebs_IntObj(1)); }),
            "ert_Error ebs_Object& ebs_ObjectList::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'ebs_ObjectList&'");
  ebs_ObjectArr copied;
  copied.copy(arrOf({6}));
  EXPECT_EQ(ints(copied), (std::vector<int32>{6}));
  EXPECT_EQ(copied.index(ebs_classId("ebs_IntObj"), 0), 0);
  // Asking for a second integer in an array of one returns size(), here 1, which means not found
  // and is no usable index.
  EXPECT_EQ(copied.index(ebs_classId("ebs_IntObj"), 1), 1);
  EXPECT_EQ(copied.count(ebs_classId("ebs_Object")), 1);
  EXPECT_TRUE(contains(ebs_errorText([&] { copied.index(ebs_IntObj(6)); }),
                       "function is not implemented in ebs_ObjectArr"));
  EXPECT_EQ(converted.index(converted.elementObject(1)), 1);
}

TEST_F(EbsCollectionsTest, ArrayGrowthKeepsSlotObjects) {
  ebs_ObjectArr arr;
  std::vector<int32> allocated;
  for (int32 i = 0; i < 5; ++i) {
    arr.push() = ebs_IntObj(i);
    allocated.push_back(arr.allocatedSizeE);
  }
  EXPECT_EQ(allocated, (std::vector<int32>{1, 2, 4, 4, 8}));
  EXPECT_EQ(ints(arr), (std::vector<int32>{0, 1, 2, 3, 4}));
  // Shrinking lowers the size but leaves the objects in their slots. The next push() therefore
  // exposes slot 2 with its former value 2, so a caller must not expect a new element to be empty.
  arr.size(2);
  EXPECT_EQ(intAt(arr, 0), 0);
  EXPECT_EQ(dynamic_cast<ebs_IntObj&>(*arr.push().objectPtr).valueE, 2);
}

TEST_F(EbsCollectionsTest, SetIdsAndSharing) {
  ebs_ObjectSet set;
  set.add(7) = ebs_IntObj(70);
  set.add(3) = ebs_IntObj(30);
  set.add(5) = ebs_IntObj(50);
  EXPECT_EQ(std::vector<int32>(set.idArrE.arrPtrE, set.idArrE.arrPtrE + 3),
            (std::vector<int32>{3, 5, 7}));
  EXPECT_EQ(ebs_errorText([&] { set.add(5); }),
            "ert_Error int32 ebs_ObjectSet::addId( int32 idA ): id = 5 is already in use");
  // Where add() throws for an id in use, set() returns the slot already there.
  EXPECT_EQ(&set.set(5), &set.objectRef(5));
  EXPECT_EQ(ebs_errorText([&] { set.objectRef(4); }),
            "ert_Error ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '4' is not "
            "contained");
  EXPECT_EQ(dynamic_cast<ebs_IntObj&>(set.elementObject(7)).valueE, 70);
  ebs_ObjectSet shared;
  // Assignment between sets shares the element objects, while the copy constructor below makes new
  // ones.
  shared = set;
  EXPECT_EQ(&shared.elementObject(3), &set.elementObject(3));
  ebs_ObjectSet deep(set);
  EXPECT_NE(&deep.elementObject(3), &set.elementObject(3));
  EXPECT_TRUE(deep == set);
  set.remove(5);
  EXPECT_FALSE(set.contains(5));
  EXPECT_EQ(set.size(), 2);
  EXPECT_FALSE(deep == set);
  // Id 9 is not in the set yet, so object() adds it with a new object, whose value is 0.
  EXPECT_EQ(dynamic_cast<ebs_IntObj&>(set.object(9, ebs_classId("ebs_IntObj"))).valueE, 0);
  EXPECT_TRUE(contains(
      ebs_errorText([&] {
        // The set holds ids 3, 7 and 9 at this point, so the clash comes from the record repeating
        // id 1 itself.
        ebs_readRecord(esm_IO_ASCII, "ebs_ObjectSet id = 1 ebs_IntObj 1 id = 1 ebs_IntObj 2", set);
      }),
      "id = 1 is already in use"));
}

// The element slots of a set take ids, but its class queries and unloading
// walk positions: ids that are not positions neither fail nor pick the wrong
// element.
TEST_F(EbsCollectionsTest, SetClassQueriesWalkPositions) {
  ebs_ObjectSet set;
  set.set(1, ebs_FloatObj(1.5f));
  set.set(5, ebs_IntObj(50));
  set.set(9, ebs_IntObj(90));
  // Adds a slot without an object, which the class queries must skip. Ids 1, 5, 9 and 12 sit at
  // positions 0 to 3, so the integers are found at 1 and 2, and a search for a third returns 4.
  set.set(12);
  const ebs_ClassId& intId = ebs_classId("ebs_IntObj");
  EXPECT_EQ(set.count(intId), 2);
  EXPECT_EQ(set.count(ebs_classId("ebs_FloatObj")), 1);
  EXPECT_EQ(set.index(intId, 0), 1);
  EXPECT_EQ(set.index(intId, 1), 2);
  EXPECT_EQ(set.index(intId, 2), set.size());
  ebs_ObjectSet nested;
  // Ids 3 and 8 sit at positions 0 and 1. Unloading that passed positions to elementObject() would
  // ask for ids 0 and 1 and throw.
  nested.set(3, ebs_ObjectList());
  nested.set(8, ebs_IntObj(8));
  EXPECT_NO_THROW(nested.unload(true));
  EXPECT_EQ(nested.size(), 2);
}

TEST_F(EbsCollectionsTest, StackSlots) {
  // Declared outside the block so that it is still capturing when the inner stack is destroyed.
  WarningCapture capture;
  {
    ebs_ObjectStack stack;
    EXPECT_EQ(ebs_errorText([&] { stack.pop(); }),
              "ert_Error ebs_ObjectRef& ebs_ObjectStack::pop():\nStack is empty.");
    ebs_Object* first = &stack.push(ebs_classId("ebs_IntObj"));
    stack.push(ebs_classId("ebs_FloatObj"));
    EXPECT_EQ(ebs_errorText([&] { stack.pop(3); }),
              "ert_Error void ebs_ObjectStack::pop( int32 sizeA ):\nStack size (2) is smaller "
              "than sizeA (3).");
    // A pop() of too many slots must fail before it changes the size.
    EXPECT_EQ(stack.size(), 2);
    stack.pop(2);
    // The top slot holds a float; the matching int object one slot above
    // it is swapped down.
    stack.push(ebs_classId("ebs_FloatObj"));
    // The push above found its float in slot 1 and swapped it with the integer in slot 0. After
    // this pop the integer waits in slot 1, where the next push looks ahead and finds it.
    stack.pop();
    ebs_Object* reused = &stack.push(ebs_classId("ebs_IntObj"));
    EXPECT_EQ(reused, first);
    EXPECT_EQ(stack.arrE.size(), 2);
    EXPECT_STREQ(stack.arrE.elementObject(1).classId().name, "ebs_FloatObj");
    EXPECT_TRUE(capture.texts().empty());
  }
  // Destroyed with one slot pushed: a warning, not a throw.
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_TRUE(contains(capture.texts()[0], "Stack is not empty at destruction."));

  // One stack reads all the rows, so state carries over: the look-ahead of 3 from the second row
  // must survive the failed reads after it. In the third row the first size belongs to the array
  // and the second to the stack, so 2 slots are claimed where 0 exist.
  ebs_ObjectStack read;
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"ebs_ObjectStack 1.00 { size = 0 }", ""},
      {"ebs_ObjectStack 1.00 { look ahead steps = 3 size = 0 }", ""},
      {"ebs_ObjectStack 1.00 { arr = ebs_ObjectArr size = 0 size = 2 }", "exceeds the 0 slots"},
      {"ebs_ObjectStack 1.00 { size = -1 }", "stack size -1"},
      {"ebs_ObjectStack 1.00 { what = 1 }", "'}' expected"},
  };
  for (const auto& c : cases) {
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, read); });
    EXPECT_TRUE(c.error.empty() ? error.empty() : contains(error, c.error)) << c.text << error;
    EXPECT_EQ(read.size(), 0);
  }
  EXPECT_EQ(read.lookAheadStepsE, 3);
}

// Provides two element files and a stream that stays open while a test reads from it. VXT_PATH is
// unset so that a value from the caller's environment cannot influence the results.
class EbsFileListTest : public EbsTest {
 protected:
  void SetUp() override {
    EbsTest::SetUp();
    dir_.write("a.bin", "ebs_IntObj 1");
    dir_.write("b.bin", "ebs_IntObj 2");
    unsetenv("VXT_PATH");
  }

  // The fixture owns the stream, and the next call replaces it, so the returned pointer is good
  // until then.
  esm_InFStream* open(const std::string& nameA, const std::string& textA) {
    stream_.reset(new esm_InFStream(dir_.write(nameA, textA).c_str(), esm_IO_DETECT));
    return stream_.get();
  }

  TestDir dir_;
  // Declared after dir_, so it is destroyed first and the file is closed before the directory
  // object goes away.
  std::unique_ptr<esm_InFStream> stream_;
};

TEST_F(EbsFileListTest, PlainListsAndRecords) {
  ebs_ObjectFList files;
  files.read(*open("plain.txt", "./a.bin\n./b.bin\n"));
  ASSERT_EQ(files.size(), 2);
  // Elements read as names are written as names, without the content of their files.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, files),
            "ebs_ObjectFList \nebs_ObjectFRef to \"./a.bin\"\nebs_ObjectFRef to "
            "\"./b.bin\"\nend_of_list\n");
  EXPECT_EQ(ints(files), (std::vector<int32>{1, 2}));
  files.unload(false);
  // Replaces the names by the objects themselves, so the record below no longer depends on a.bin
  // and b.bin.
  files.collectivate();
  EXPECT_EQ(ebs_record(esm_IO_ASCII, files),
            "ebs_ObjectFList \nebs_ObjectFRef to ebs_IntObj 1 \nebs_ObjectFRef to ebs_IntObj 2 "
            "\nend_of_list\n");

  ebs_ObjectFList loaded;
  // Two levels of indirection: this file names plain.txt, whose lines in turn name the element
  // files.
  loaded.read(*open("outer.txt", "ebs_ObjectFList load \"./plain.txt\""));
  EXPECT_EQ(ints(loaded), (std::vector<int32>{1, 2}));
  EXPECT_TRUE(loaded == files);

  ebs_ObjectList list;
  list.read(*open("list.txt", "ebs_ObjectList load \"./plain.txt\""));
  EXPECT_EQ(ints(list), (std::vector<int32>{1, 2}));
  ebs_ObjectList fromNames;
  fromNames.read(*open("names.txt", "./b.bin\n"));
  EXPECT_EQ(ints(fromNames), (std::vector<int32>{2}));

  // Each text is written to self.txt, so the last row makes a file that loads itself, and the
  // nesting limit is what ends the recursion. The other rows are refused for the name alone,
  // whether it stands in a string list or after load.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"ebs_StringListObj \n\"/etc/passwd\"\nend_of_list\n", "absolute file name"},
      {"ebs_ObjectList load \"/etc/passwd\"", "absolute file name"},
      {"ebs_ObjectList load \"../x.txt\"", "leaves its directory"},
      {"ebs_ObjectList load \"./self.txt\"", "nests files deeper"},
  };
  for (const auto& r : refused) {
    ebs_ObjectList target;
    const std::string error = ebs_errorText([&] { target.read(*open("self.txt", r.text)); });
    EXPECT_TRUE(contains(error, r.error)) << r.text << ": " << error;
  }
}

TEST_F(EbsFileListTest, ListFilesAreFoundByExtension) {
  dir_.write("models.lst", "./a.bin\n./b.bin\n");
  ebs_ObjectFRPtr ptr;
  // The file has no class name at its start, just file names, yet loading it yields an
  // ebs_ObjectFList.
  ptr.load((dir_.path() + "/models.lst").c_str());
  ASSERT_NE(ptr.get(), nullptr);
  EXPECT_STREQ(ptr.get()->classId().name, "ebs_ObjectFList");
  EXPECT_EQ(ints(dynamic_cast<const ebs_ObjectFList&>(*ptr.get())), (std::vector<int32>{1, 2}));
}

}  // namespace
