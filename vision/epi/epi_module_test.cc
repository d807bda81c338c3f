// The module base, data channels and shared items: records against golden
// texts and binary images, the older masks and their warnings, in and out,
// error wrapping, channel capacities and shared-item lookups.

#include "vision/epi/epi_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/epi/epi_data_channel.h"
#include "vision/epi/epi_library.h"
#include "vision/epi/epi_shared_item.h"

namespace {

class EpiModuleTest : public testing::Test {
 protected:
  // The tests look up classes by name and number, which needs the library's classes registered
  // first.
  void SetUp() override { epi_init(); }
};

// A module that counts its processing steps, approves what it processes
// and stores a value, or fails when told to.
class CountingModule : public epi_Module {
 public:
  // The call is counted before the failure is thrown, so inCalls includes failed runs. The
  // counters are mutable because the processing methods are const.
  void inProcess() const override {
    ++inCalls;
    if (fail) throw ert_Error("void CountingModule::inProcess() const: no face");
    ebs_IntObj marker;
    marker.valueE = 42;
    dcr().put(epi_CLASS_VALUE, marker);
    dcr().setApproved(true);
  }
  void outProcess() const override { ++outCalls; }

  mutable int32 inCalls = 0;
  mutable int32 outCalls = 0;
  bool fail = false;
};

TEST_F(EpiModuleTest, RecordMatchesTheGoldenTextAndBinaryImage) {
  epi_Module module;
  module.moduleIdE = 17;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, module),
            "epi_Module \n"
            "epi_Module version =    2.01 \n"
            "module id =             17\n"
            "process approved only = true\n");
  // The binary image is the class id, the version as the integer 201 where the text says 2.01, the
  // module id, and one byte for the flag.
  const std::string binary = binaryClassId(0xB00F) + le32(201) + le32(17) + std::string(1, '\1');
  EXPECT_EQ(ebs_record(esm_IO_BINARY, module), binary);
  epi_Module back;
  // Set against the recorded value, so that the check below fails if the flag is not read.
  back.processApprovedOnlyE = false;
  ebs_readRecord(esm_IO_BINARY, binary, back);
  EXPECT_EQ(back.moduleIdE, 17u);
  EXPECT_TRUE(back.processApprovedOnlyE);
}

// Version 2.00 stored two bit masks in place of the flag. An input mask with bit 31 set reads as
// approved only, and one of 0 as false. Bit 1 of the input mask, or a set bit in the output mask,
// gives a warning, but the record is still read.
TEST_F(EpiModuleTest, OlderRecordsAndTheirMasks) {
  const struct {
    const char* name;
    const char* text;
    uint32 id;
    bool approvedOnly;
    // The whole warning is compared, and null means that none may appear.
    const char* warning;
    // Only a part of the error is looked for, and null means that reading must succeed.
    const char* error;
  } cases[] = {
      {"no module header", "epi_Module\n# nothing of the base\n", 0, false, nullptr, nullptr},
      {"2.01", "epi_Module epi_Module version = 2.01 module id = 5 process approved only = false",
       5, false, nullptr, nullptr},
      {"2.00, bits 31 and 0",
       "epi_Module epi_Module version = 2.00 module id = 3\n"
       "input process mask = 0X80000001\noutput process mask = 0\n",
       3, true, nullptr, nullptr},
      {"2.00, bits 31 and 1",
       "epi_Module epi_Module version = 2.00 module id = 3\n"
       "input process mask = 0X80000002\noutput process mask = 0\n",
       3, true,
       "esm_InStream& epi_Module::read( esm_InStream& inA ): module epi_Module reading file "
       "\nincompatible bits in inprocess mask '80000002'",
       nullptr},
      {"2.00, output mask",
       "epi_Module epi_Module version = 2.00 module id = 3\n"
       "input process mask = 0\noutput process mask = 0X4\n",
       3, false,
       "esm_InStream& epi_Module::read( esm_InStream& inA ): module epi_Module reading file "
       "\nincompatible bits in outprocess mask '4'",
       nullptr},
      {"3.00", "epi_Module epi_Module version = 3.00 module id = 3\n", 9, true, nullptr,
       "Detected data block with higher version number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WarningCapture warnings;
    epi_Module module;
    // The start value 9 tells two outcomes apart. A record without a module header resets the id
    // to 0, while the refused version 3.00 leaves 9 and the flag as they were.
    module.moduleIdE = 9;
    const std::string error = ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, c.text, module); });
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(module.moduleIdE, c.id);
    EXPECT_EQ(module.processApprovedOnlyE, c.approvedOnly);
    if (c.warning != nullptr) {
      // Exactly one warning is allowed, so texts left over from an earlier case would show up
      // here.
      ASSERT_EQ(WarningCapture::texts().size(), 1u);
      EXPECT_EQ(WarningCapture::texts()[0], c.warning);
    } else {
      EXPECT_TRUE(WarningCapture::texts().empty());
    }
  }
}

TEST_F(EpiModuleTest, InSkipsUnapprovedCarriersAndOutClearsTheModulesApproval) {
  CountingModule module;
  epi_CommonDCR input;
  // A new carrier is not approved and a new module processes approved ones only, so the carrier is
  // taken in but inProcess() is not called.
  module.in(input);
  EXPECT_EQ(module.inCalls, 0);
  epi_CommonDCR passed = module.out();
  EXPECT_FALSE(passed.approved());
  // The same address shows that the carrier passes by reference: module, input and output share
  // one set of objects.
  EXPECT_EQ(&passed.objectSet(), &input.objectSet());

  input.setApproved(true);
  input >> module;
  EXPECT_EQ(module.inCalls, 1);
  EXPECT_TRUE(module.approved());
  epi_CommonDCR result;
  module.out(result);
  // The count is 2 because the earlier out() ran outProcess() as well, although its carrier was
  // not approved. The approval gate applies to in() only.
  EXPECT_EQ(module.outCalls, 2);
  // out() hands the approval to the result and takes it from the module, so one processed carrier
  // is not reported as approved twice.
  EXPECT_TRUE(result.approved());
  EXPECT_FALSE(module.approved());
  // The result reached the caller's set.
  EXPECT_TRUE(input.contains(epi_CLASS_VALUE));

  // Without the flag, unapproved carriers are processed too.
  module.processApprovedOnlyE = false;
  // This carrier is as unapproved as the first one, so the flag alone makes the difference.
  module.in(epi_CommonDCR());
  EXPECT_EQ(module.inCalls, 2);
}

TEST_F(EpiModuleTest, ProcessingErrorsNameTheModule) {
  CountingModule module;
  module.fail = true;
  module.processApprovedOnlyE = false;
  // in() puts its own signature and the module's class name in front of the original error, which
  // follows after the arrow. The name is epi_Module because CountingModule does not override
  // classId().
  EXPECT_EQ(ebs_errorText([&] { module.in(epi_CommonDCR()); }),
            "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: "
            "In module 'epi_Module':\n-> ert_Error void CountingModule::inProcess() const: no "
            "face");
}

TEST_F(EpiModuleTest, TheBaseKnowsNoCommandOrParameter) {
  epi_Module module;
  EXPECT_FALSE(module.canExecute("set range"));
  // The object-list and the pointer form of execute() word their refusals differently. Both texts
  // are compared whole, so each literal has to match its own overload.
  EXPECT_EQ(ebs_errorText([&] { module.execute("set range", ebs_ObjectList()); }),
            "ert_Error ebs_ObjectPtr epi_Module::execute( const ebs_String& commandA, const "
            "ebs_ObjectList& ): no function matches comand 'set range'");
  EXPECT_EQ(ebs_errorText([&] { module.execute("set roll", nullptr); }),
            "ert_Error virtual void* epi_Module::execute( const ebs_String& commandA, void* ): no "
            "function matches command 'set roll'");
  EXPECT_EQ(ebs_errorText([&] { module.getParameter("x"); }),
            "ert_Error ebs_ObjectPtr epi_Module::getParameter( const ebs_String& idStringA ) "
            "const: 'x' is not handled");
  EXPECT_EQ(ebs_errorText([&] { module.setParameter("y", ebs_IntObj()); }),
            "ert_Error void epi_Module::setParameter( const ebs_String& idStringA, const "
            "ebs_Object& ): 'y' is not handled");
  EXPECT_FALSE(module.sharedObject("model"));
  EXPECT_EQ(module.dataFlowType(), epi_DATA_PROCESS);
  // The cast selects the assignment from a plain object, where the class can be checked only at
  // run time.
  EXPECT_EQ(ebs_errorText([&] { module = static_cast<const ebs_Object&>(ebs_IntObj()); }),
            "ert_Error ebs_Object& epi_Module::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'epi_Module&'");
}

TEST_F(EpiModuleTest, AssignmentCopiesTheSettingsButNeitherCarrierNorParent) {
  epi_Module a;
  a.moduleIdE = 4;
  a.processApprovedOnlyE = false;
  a.sharedObjectE.create(ebs_classId("ebs_IntObj"));
  // Approval and parent are set on the source so that their absence in the copy means something.
  a.dcrE.setApproved(true);
  epi_Module parent;
  a.parentE = &parent;
  epi_Module b;
  b = a;
  EXPECT_EQ(b.moduleIdE, 4u);
  EXPECT_FALSE(b.processApprovedOnlyE);
  // Both modules point to the same shared object; assignment does not clone it.
  EXPECT_EQ(b.sharedObjectE.get(), a.sharedObjectE.get());
  EXPECT_FALSE(b.approved());
  EXPECT_EQ(b.parentE, nullptr);
}

// A carrier marked with a value, approved or not.
epi_CommonDCR marked(int32 valueA, bool approvedA) {
  epi_CommonDCR carrier;
  ebs_IntObj value;
  value.valueE = valueA;
  // The value is stored as the track id, so that trackID() can tell later which input came out of
  // a channel.
  carrier.put(epi_TRACK_ID, value);
  carrier.setApproved(approvedA);
  return carrier;
}

// The channel is a queue: with capacity 2 and inputs 1, 2, 3 the third finds it full and is
// dropped, and three outputs give 1, 2 and an unapproved carrier. With capacity 0 nothing is ever
// stored.
TEST_F(EpiModuleTest, ChannelsQueueUpToTheirCapacity) {
  // Inputs given before the outputs are taken, whether copies are
  // suppressed, and the track ids (0: unapproved) that come out.
  const struct {
    int32 capacity;
    int32 inputs;
    int32 outputs;
    bool suppressCopy;
    std::vector<int32> out;
  } cases[] = {
      {0, 3, 2, false, {0, 0}},    {2, 3, 3, false, {1, 2, 0}}, {2, 3, 3, true, {1, 2, 0}},
      {3, 2, 3, false, {1, 2, 0}}, {3, 2, 3, true, {1, 2, 0}},  {1, 2, 2, true, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << (c.suppressCopy ? " suppressed" : ""));
    epi_DataChannel channel;
    channel.maxBufferSize(c.capacity);
    channel.suppressCopyE = c.suppressCopy;
    EXPECT_EQ(channel.maxBufferSize(), c.capacity);
    for (int32 i = 1; i <= c.inputs; ++i) {
      const epi_CommonDCR input = marked(i, true);
      // Asked before in(), because the same call can fill the last place. Afterwards a stored
      // input and a dropped one would look alike.
      const bool stored = !channel.full();
      channel.in(input);
      // A dropped input has no entry in the buffer, so the checks on the newest entry would look
      // at an older one, or at index -1 with capacity 0.
      if (!stored) continue;
      // A suppressed copy takes over the input's set and leaves the
      // channel's own carrier empty; a copy is a set of its own.
      const epi_CommonDCR last = channel[channel.bufferSize() - 1];
      EXPECT_EQ(&last.objectSet() == &input.objectSet(), c.suppressCopy);
      // The count is 1 for a copy because marked() puts one object into the set.
      EXPECT_EQ(channel.dcrE.objectSet().size(), c.suppressCopy ? 0 : 1);
    }
    EXPECT_EQ(channel.bufferSize(), std::min(c.capacity, c.inputs));
    EXPECT_EQ(channel.full(), c.inputs >= c.capacity);
    // The channel is approved while it holds something, here whenever it has room for at least one
    // input. Once drained it no longer is.
    EXPECT_EQ(channel.approved(), c.capacity > 0);
    std::vector<int32> out;
    for (int32 i = 0; i < c.outputs; ++i) {
      const epi_CommonDCR carrier = channel.out();
      // The track id is read only from approved carriers, since what an empty channel returns
      // carries none. The 0 stands for that case in the table.
      out.push_back(carrier.approved() ? carrier.trackID() : 0);
    }
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(channel.empty());
    EXPECT_FALSE(channel.approved());
  }
}

TEST_F(EpiModuleTest, ChannelsCopyOrTakeOverTheirInputs) {
  epi_DataChannel channel;
  channel.maxBufferSize(2);
  epi_CommonDCR input = marked(1, true);
  ebs_IntObj temporary;
  input.put(epi_TEMP_ALT, temporary);
  channel.in(input);
  EXPECT_NE(&channel[0].objectSet(), &input.objectSet());
  // Temporary objects are left out of the stored copy, while the input keeps its own.
  EXPECT_FALSE(channel[0].contains(epi_TEMP_ALT));
  EXPECT_TRUE(input.contains(epi_TEMP_ALT));
  // Unapproved inputs are not stored while only approved ones are processed.
  channel.in(marked(2, false));
  EXPECT_EQ(channel.bufferSize(), 1);

  // This second approved input fills the channel, which the range check and the resizing below
  // depend on.
  channel.in(input);

  // Two entries are buffered, so index 2 is one past the end.
  EXPECT_EQ(ebs_errorText([&] { channel[2]; }),
            "ert_RangeError epi_CommonDCR epi_DataChannel::operator[]( int32 indexA ) const: "
            "indexA = '2' is out of range [0,1]");
  EXPECT_EQ(ebs_errorText([&] { channel.maxBufferSize(-1); }),
            "ert_Error void epi_DataChannel::maxBufferSize( int32 sizeA ): sizeA = -1 < 0");
  // Setting the size it already has keeps the buffer. A different size empties it, even a larger
  // one, so the capacity has to be set before the first input.
  channel.maxBufferSize(2);
  EXPECT_EQ(channel.bufferSize(), 2);
  channel.maxBufferSize(3);
  EXPECT_EQ(channel.bufferSize(), 0);
  EXPECT_EQ(channel.dataFlowType(), epi_DATA_CONTAINER);
}

TEST_F(EpiModuleTest, ChannelRecordsHoldTheirBufferedCarriers) {
  epi_DataChannel channel;
  channel.maxBufferSize(3);
  channel.in(marked(5, true));
  channel.in(marked(6, true));
  const std::string text = ebs_record(esm_IO_ASCII, channel);
  // rfind() with position 0 tests for a prefix: the record opens with the class name and the
  // module base.
  EXPECT_EQ(text.rfind("epi_DataChannel \nepi_Module version =    2.01 \n", 0), 0u) << text;
  // The channel's own fields follow the base fields directly, and the buffered carriers come last,
  // after the count that tells the reader how many to expect.
  EXPECT_NE(text.find("process approved only = true\nmax buffer size = 3\nbuffer size =     2\n"
                      "suppress copy =   false\nepi_CommonDCR status = 0X81000000\n"),
            std::string::npos)
      << text;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_DataChannel back;
    ebs_readRecord(type, ebs_record(type, channel), back);
    // A new channel gets its capacity from the record, together with the carriers in their old
    // order.
    EXPECT_EQ(back.maxBufferSize(), 3);
    ASSERT_EQ(back.bufferSize(), 2);
    EXPECT_EQ(back[0].trackID(), 5);
    EXPECT_EQ(back[1].trackID(), 6);
  }
  epi_DataChannel copy;
  copy = channel;
  EXPECT_EQ(copy.bufferSize(), 2);
  // Assigning a channel copies each buffered carrier into a set of its own, so draining or
  // changing one channel leaves the other alone.
  EXPECT_NE(&copy[0].objectSet(), &channel[0].objectSet());
  EXPECT_EQ(copy[1].trackID(), 6);
}

epi_SharedItem item(const char* nameA) {
  epi_SharedItem shared;
  shared.nameE = nameA;
  shared.maintenanceNameE = "keeper";
  ebs_IntObj value;
  value.valueE = 3;
  // The object given here is a local, so the item has to keep a copy that outlives this function.
  shared.sharedRefE = value;
  return shared;
}

TEST_F(EpiModuleTest, SharedItemsAndTheirManager) {
  epi_SharedItem a = item("a");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, a),
            "epi_SharedItem epi_SharedItem version = 1.00\nname = \"a\"\n"
            "maintenance name = \"keeper\"\nshared ref = ebs_ObjectRef to ebs_IntObj 3 \n");
  // Two items named "a" and "b" compare equal, so == cannot be used to look for an item by name;
  // find() does that.
  EXPECT_TRUE(a == item("b"));
  epi_SharedItem copy;
  copy = a;
  // Assignment clones the object behind the reference, unlike the shared object of a module, which
  // both sides go on sharing.
  EXPECT_NE(copy.sharedRefE.objectPtr.get(), a.sharedRefE.objectPtr.get());

  epi_SharedItemManager manager;
  manager.itemListE.append() = a;
  manager.itemListE.append() = item("b");
  EXPECT_EQ(manager.find("b"), 1);
  // find() gives the position in the list, or -1 for an unknown name, which must not be used as an
  // index.
  EXPECT_EQ(manager.find("c"), -1);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_SharedItemManager back;
    ebs_readRecord(type, ebs_record(type, manager), back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.find("a"), 0);
    const epi_SharedItem& second = dynamic_cast<const epi_SharedItem&>(back.item(1));
    EXPECT_STREQ(second.maintenanceNameE.cStr(), "keeper");
    // The object inside the reference survives both formats with its value, not only the names
    // around it.
    EXPECT_EQ(dynamic_cast<const ebs_IntObj&>(*second.sharedRefE.objectPtr).valueE, 3);
  }
  a.free();
  EXPECT_STREQ(a.nameE.cStr(), "");
  EXPECT_TRUE(a.sharedRefE.isEmpty());
}

TEST_F(EpiModuleTest, FactoryCreatesTheBuiltClassesAndRefusesTheModuleBase) {
  for (uint32 number : {0xB002u, 0xB005u, 0xB022u, 0xB023u}) {
    ebs_ObjectPtr object;
    // create() takes the class from the number, so this also checks that the factory is reachable
    // through the pointer class.
    object.create(ebs_classId(number));
    EXPECT_EQ(object->classId().number, number);
  }
  // The module base is in the class table but not creatable. The delete only takes care of the
  // object should creation ever succeed.
  EXPECT_EQ(ebs_errorText([] { delete epi_create(0xB00F); }),
            "ert_Error ebs_Object* epi_create( uint32 classIdA ): creation of class 'epi_Module' "
            "is disabled or not implemented");
}

}  // namespace
