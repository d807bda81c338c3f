/*
 * Feeds lists of scripted modules an image carrier and compares the tag on the result, and the
 * order of runs in a log the modules share, with what each list mode promises. Because that log
 * outlives a single test, the fixture empties it before each one. Further tests read and write
 * list records, route commands by member, look up shared objects through nested lists, and wrap
 * one module in a general module. The last test walks the class table and checks which classes the
 * factory creates.
 */
#include "vision/epi/epi_module_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_library.h"
#include "vision/vde/testing/vde_scripted_module.h"

namespace {

class EpiModuleList : public testing::Test {
 protected:
  static void SetUpTestSuite() { esa_init(); }
  void SetUp() override { esa_runLog().clear(); }

  epi_CommonDCR input() const {
    epi_CommonDCR carrier;
    eim_patternImage(8, 8) >> carrier;
    return carrier;
  }

  static epi_ModuleList list(epi_ModuleListMode modeA, const std::vector<esa_ScriptedModule>& ms) {
    epi_ModuleList l;
    l.modeE = modeA;
    // Inserting at size() appends, so member i of the vector becomes module(i). The tests that
    // index members rely on this order.
    for (const esa_ScriptedModule& m : ms) l.insert(l.size(), m);
    return l;
  }
};

// A scripted module stamps its tag on the carrier as image id, so the id of the result names the
// member whose output was kept. In the first case member 2 wins with no approval at all, because
// sequential processing hands on whatever the last member leaves.
TEST_F(EpiModuleList, ModesPickTheirWinner) {
  struct Case {
    epi_ModuleListMode mode;
    std::vector<esa_ScriptedModule> members;
    int32 winner;            // tag of the result
    std::vector<int32> ran;  // tags in run order
  } cases[] = {
      {epi_SEQUENTIAL_PROCESSING, {{0.5f, true, 1}, {0.7f, false, 2}}, 2, {1, 2}},
      // Ties go to the later member.
      {epi_SELECT_HIGHEST_CONFIDENCE,
       {{0.5f, true, 1}, {0.7f, true, 2}, {0.7f, true, 3}},
       3,
       {1, 2, 3}},
      // Ties go to the earlier member; the winner runs again.
      {epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT,
       {{0.5f, true, 1}, {0.7f, true, 2}, {0.7f, true, 3}},
       2,
       {1, 2, 3, 2}},
      // The first approval stops the list.
      {epi_SELECT_FIRST_APPROVAL, {{0.9f, false, 1}, {0.2f, true, 2}, {0.8f, true, 3}}, 2, {1, 2}},
      // Without approval the highest confidence wins.
      {epi_SELECT_FIRST_APPROVAL,
       {{0.3f, false, 1}, {0.6f, false, 2}, {0.1f, false, 3}},
       2,
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(epi_name(c.mode));
    // The cases run inside one test, so SetUp() does not help here. Without this line the second
    // case would see {1, 2, 1, 2, 3}.
    esa_runLog().clear();
    const epi_ModuleList l = list(c.mode, c.members);
    l.in(input());
    const epi_CommonDCR result = l.out();
    EXPECT_EQ(result.imageID(), c.winner);
    EXPECT_EQ(esa_runLog(), c.ran);
  }
  // The memory-efficient mode runs copies only.
  const epi_ModuleList l =
      list(epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT, {{0.5f, true, 1}, {0.7f, true, 2}});
  l.in(input());
  // The log cannot tell a member from its copy, since both write the same tag. The counter runsE
  // belongs to the object itself and stays 0 when a copy does the work.
  EXPECT_EQ(dynamic_cast<const esa_ScriptedModule&>(l.module(0)).runsE, 0);
  EXPECT_EQ(dynamic_cast<const esa_ScriptedModule&>(l.module(1)).runsE, 0);
}

TEST_F(EpiModuleList, EmptyListsAndSources) {
  epi_ModuleList empty;
  epi_CommonDCR carrier = input();
  // A list without members passes its carrier through: the image is still there and the result
  // counts as approved.
  empty.in(carrier);
  EXPECT_TRUE(empty.approved());
  EXPECT_TRUE(empty.out().contains(epi_MAIN_BYTE_IMAGE));

  esa_ScriptedModule source(0.4f, true, 7);
  // A source as first member makes the whole list a source. It then refuses in(), and out() alone
  // starts the chain.
  source.flowE = epi_DATA_SOURCE;
  epi_ModuleList chain = list(epi_SEQUENTIAL_PROCESSING, {source, {0.6f, true, 8}});
  EXPECT_EQ(chain.dataFlowType(), epi_DATA_SOURCE);
  EXPECT_NE(ebs_errorText([&] {
              chain.in(input());
            }).find("Data flow type is epi_DATA_SOURCE. Module cannot receive data."),
            std::string::npos);
  // The refused in() must not have run anything, so the log holds just the runs of this out():
  // source 7, then member 8, whose tag is on the result.
  EXPECT_EQ(chain.out().imageID(), 8);
  EXPECT_EQ(esa_runLog(), (std::vector<int32>{7, 8}));
}

TEST_F(EpiModuleList, CommandsIndicesAndSharedObjects) {
  epi_ModuleList l =
      list(epi_SEQUENTIAL_PROCESSING, {{0.5f, true, 1}, {0.5f, true, 1}, {0.5f, true, 2}});
  // Two members answer to tag 1, and the list throws instead of picking the first one.
  EXPECT_NE(ebs_errorText([&] {
              l.execute("scripted 1", nullptr);
            }).find("Ambiguous command 'scripted 1' in ModuleList"),
            std::string::npos);
  // The result is the address of the member that took the command, which proves the routing and
  // not just the success.
  EXPECT_EQ(l.execute("scripted 2", nullptr), &l.module(2));
  EXPECT_NE(ebs_errorText([&] { l.execute("scripted 9", nullptr); }).find("no function matches"),
            std::string::npos);
  EXPECT_TRUE(l.canExecute("scripted 2"));
  // Three members make 2 the last valid index, so 3 is the first one refused.
  EXPECT_NE(ebs_errorText([&] { l.module(3); }).find("indexA = 3 is out of range [ 0, 2 ] "),
            std::string::npos);

  epi_SharedItem item;
  item.nameE = "thing";
  item.sharedRefE = ebs_IntArr();
  epi_ModuleList outer;
  outer.sharedItemsE.itemListE.append() = item;
  // insert() returns the member now held by the list. Both references below point into the nested
  // lists, so outer has to outlive them.
  epi_Module& inner = outer.insert(0, epi_classIdArr[16]);
  epi_Module& member = dynamic_cast<epi_ModuleList&>(inner).insert(0, esa_ScriptedModule());
  // The item is held by outer, two levels above member, so the lookup has to climb through inner.
  // An unknown name gives an empty result and no error.
  ASSERT_TRUE(member.sharedObject("thing"));
  EXPECT_STREQ(member.sharedObject("thing")->classId().name, "ebs_IntArr");
  EXPECT_FALSE(member.sharedObject("other"));

  epi_ModulePtr ptr;
  ebs_IntArr notAModule;
  EXPECT_NE(ebs_errorText([&] {
              ptr = ebs_ObjectPtr(&notAModule);
            }).find("referenced class 'ebs_IntArr' is not an 'epi_Module'"),
            std::string::npos);
}

TEST_F(EpiModuleList, RecordWithBannersRoundTrips) {
  epi_ModuleList l = list(epi_SELECT_HIGHEST_CONFIDENCE, {{0.5f, true, 1}, {0.7f, false, 2}});
  const std::string text = ebs_record(esm_IO_ASCII, l);
  const std::string hashes(80, '#');
  std::string title = "#         ( 1 )   Module esa_ScriptedModule";
  // Title lines are filled with blanks to 79 characters and closed with '#', as wide as the line
  // of 80 hashes.
  title += std::string(79 - title.size(), ' ') + "#";
  for (const std::string& expected :
       {std::string("epi_ModuleList version = 2.01\n"),
        std::string("module list mode = epi_SELECT_HIGHEST_CONFIDENCE\n"), "\n" + hashes + "\n",
        "#" + std::string(78, ' ') + "#\n", title + "\n", std::string("\nend_of_list\n"),
        std::string("shared item manager = "), std::string("#### END OF epi_ModuleList ####\n")}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_ModuleList back;
    ebs_readRecord(io, ebs_record(io, l), back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.modeE, epi_SELECT_HIGHEST_CONFIDENCE);
    EXPECT_EQ(dynamic_cast<const esa_ScriptedModule&>(back.module(1)).tagE, 2);
    // Members must point to the list they were read into, as lookups such as sharedObject() go
    // through the parent.
    EXPECT_EQ(back.module(1).parentE, &back);
  }
  // A binary mode without a name is refused on reading.
  std::string binary = ebs_record(esm_IO_BINARY, l);
  // The version 201 occurs twice, first for the module base and then for the list. The mode is the
  // four bytes after the second one; the assertion below makes sure the patch lands there.
  const size_t mode = binary.find(le32(201), binary.find(le32(201)) + 4) + 4;
  ASSERT_EQ(binary.substr(mode, 4), le32(epi_SELECT_HIGHEST_CONFIDENCE));
  binary.replace(mode, 4, le32(0));
  epi_ModuleList refused;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, binary, refused);
            }).find("unhandled type value '0'"),
            std::string::npos);
  const size_t end = text.find("end_of_list");
  epi_ModuleList cut;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text.substr(0, end), cut);
            }).find("unexpected end of file; 'end_of_list' expected"),
            std::string::npos);
}

TEST_F(EpiModuleList, GeneralModuleForwardsToItsInnerModule) {
  epi_GeneralModule general;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, general), "");
  EXPECT_FALSE(general.canExecute("scripted 0"));
  // The cast picks the assignment from a plain object, which puts the module inside the general
  // one.
  general = static_cast<const ebs_Object&>(esa_ScriptedModule(0.8f, true, 4));
  EXPECT_TRUE(general.canExecute("scripted 4"));
  general.in(input());
  EXPECT_EQ(general.out().imageID(), 4);
  const std::string text = ebs_record(esm_IO_ASCII, general);
  // The wrapper adds nothing of its own to the record, which is why an empty one writes an empty
  // text.
  EXPECT_EQ(text, ebs_record(esm_IO_ASCII, *general.moduleE));
  epi_GeneralModule back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  // General modules nested without end are refused, not recursed into.
  std::string deep;
  // Each name opens one more level, so a reader without a limit would recurse 100000 times and run
  // out of stack.
  for (int i = 0; i < 100000; ++i) deep += "epi_GeneralModule ";
  epi_GeneralModule nested;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, deep, nested);
            }).find("modules nest deeper than 64 levels"),
            std::string::npos);
  ASSERT_TRUE(back.moduleE);
  EXPECT_EQ(dynamic_cast<const esa_ScriptedModule&>(*back.moduleE).tagE, 4);
}

}  // namespace

namespace {

// Exactly the classes built so far among those the table marks creatable.
TEST(EpiLibrary, CreatesTheBuiltClassesAndRefusesTheRest) {
  epi_init();
  // A class that becomes creatable has to be added here, or the loop below expects the refusal for
  // it.
  const std::set<uint32> creatable = {0xB001, 0xB002, 0xB003, 0xB004, 0xB005, 0xB009, 0xB00A,
                                      0xB00B, 0xB010, 0xB011, 0xB013, 0xB014, 0xB016, 0xB017,
                                      0xB01D, 0xB021, 0xB022, 0xB023, 0xB025};
  for (int32 i = 0; i < epi_classCount; ++i) {
    const ebs_ClassId& cid = epi_classIdArr[i];
    SCOPED_TRACE(cid.name);
    ebs_Object* object = nullptr;
    const std::string error = ebs_errorText([&] { object = epi_create(cid.number); });
    if (creatable.count(cid.number) != 0) {
      ASSERT_EQ(error, "");
      EXPECT_STREQ(object->classId().name, cid.name);
      delete object;
    } else {
      EXPECT_EQ(error, std::string("ert_Error ebs_Object* epi_create( uint32 classIdA ): creation "
                                   "of class '") +
                           cid.name + "' is disabled or not implemented");
    }
  }
  ebs_Object* list = epi_create(0xB010);
  EXPECT_EQ(dynamic_cast<epi_ModuleList*>(list)->modeE, epi_SEQUENTIAL_PROCESSING);
  EXPECT_EQ(dynamic_cast<epi_ModuleList*>(list)->size(), 0);
  delete list;
  // 45094 is 0xB026, a number outside the table, and it gets a different message from a known
  // class that cannot be created.
  EXPECT_NE(ebs_errorText([] {
              epi_create(0xB026);
            }).find("cannot create class of type number '45094' class is not registred"),
            std::string::npos);
}

}  // namespace
