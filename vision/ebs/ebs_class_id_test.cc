#include "vision/ebs/ebs_class_id.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_error.h"

namespace {

// The text of the ert_Error that actionA throws, or "" when it throws none.
std::string errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

class EbsClassIdTest : public testing::Test {
 protected:
  void SetUp() override {
    ebs_init();
    ebs_init();  // one-shot
  }
};

TEST_F(EbsClassIdTest, NumbersOfTheBasicLibrary) {
  uint32 number = 12345;
  EXPECT_TRUE(ebs_findClassId("ebs_Object", &number));
  EXPECT_EQ(number, 11u);
  EXPECT_TRUE(ebs_findClassId("ebs_ObjectStack", &number));
  EXPECT_EQ(number, 47u);
  EXPECT_TRUE(ebs_findClassId("ebs_FloatArr", nullptr));

  number = 12345;
  EXPECT_FALSE(ebs_findClassId("ebs_NoClass", &number));
  EXPECT_EQ(number, 12345u);
  EXPECT_EQ(ebs_classId("ebs_NoClass").number, 0u);
  EXPECT_STREQ(ebs_classId(11u).name, "ebs_Object");
  EXPECT_STREQ(ebs_classId(0, 0, 47).name, "ebs_ObjectStack");

  const ebs_LibId& basic = ebs_branchId(0).libId("bs");
  EXPECT_EQ(basic.size, 48);
  EXPECT_EQ(basic.branchIdPtr, &ebs_branchId(0));
  EXPECT_EQ(basic.createFPtr, &ebs_create);
  EXPECT_EQ(ebs_branchId(0).size, 32);
  EXPECT_EQ(ebs_classId(7u).libIdPtr, &basic);
}

TEST_F(EbsClassIdTest, ClassNumberLayout) {
  EXPECT_EQ(ebs_branchOf(0x427001), 1u);
  EXPECT_EQ(ebs_libIndexOf(0x427001), 39u);
  EXPECT_EQ(ebs_classIndexOf(0x427001), 1);
  EXPECT_EQ((ebs_LibType{1063} << 12) | 1, 0x427001u);
  EXPECT_EQ(ebs_branchOf(0xffffffff), 1023u);
}

TEST_F(EbsClassIdTest, KindOfWalksTheRegisteredBases) {
  const ebs_ClassId& floatArr = ebs_classId("ebs_FloatArr");
  const ebs_ClassId& object = ebs_classId("ebs_Object");
  EXPECT_TRUE(floatArr.isKindOf(floatArr));
  EXPECT_TRUE(floatArr.isKindOf(object));
  EXPECT_FALSE(object.isKindOf(floatArr));
  EXPECT_EQ(object.basePtr, nullptr);

  const ebs_ClassId& sset = ebs_classId("ebs_ObjectSSet");
  for (const char* base :
       {"ebs_ObjectSSet", "ebs_ObjectArr", "ebs_ObjectCollection", "ebs_Object"}) {
    EXPECT_TRUE(sset.isKindOf(ebs_classId(base))) << base;
  }
  EXPECT_FALSE(sset.isKindOf(ebs_classId("ebs_ObjectList")));

  // A root is kind of nothing but itself.
  const ebs_ClassId& string = ebs_classId("ebs_String");
  EXPECT_TRUE(string.isKindOf(14u));
  EXPECT_FALSE(string.isKindOf(11u));
  EXPECT_EQ(ebs_classId(19u).basePtr, nullptr);  // "removed"
}

TEST_F(EbsClassIdTest, IsRegistered) {
  struct Case {
    uint32 number;
    bool registered;
  } cases[] = {
      {0, false},
      {11, true},
      {47, true},
      {48, false},
      {0xfff, false},
      {15u << 22, false},
      {(15u << 22) | 1, false},
      {0x1014, false},  // the Tensor library is not registered here
      {0x400000, false},
      {0x400001, false},  // nor the DivoroDuvizuv branch
      {(32u << 12) | 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ebs_isRegistered(c.number), c.registered) << c.number;
}

TEST_F(EbsClassIdTest, RecordAssignmentAndReset) {
  ebs_ClassId cid;
  EXPECT_EQ(cid.number, 0u);
  EXPECT_EQ(cid.name, nullptr);
  cid = 7u;
  EXPECT_STREQ(cid.name, "ebs_FloatArr");
  EXPECT_TRUE(cid.isKindOf(11u));  // the copy keeps the resolved base
  cid = "ebs_ObjectArr";
  EXPECT_EQ(cid.number, 22u);
  cid.reset();
  EXPECT_EQ(cid.number, 0u);
  EXPECT_STREQ(cid.name, "ebs_NoClass");
  EXPECT_EQ(cid.baseName, nullptr);
  EXPECT_EQ(cid.basePtr, nullptr);
  EXPECT_EQ(cid.libIdPtr, nullptr);
  EXPECT_NE(errorText([&] { cid = "ebs_Missing"; }), "");
}

TEST_F(EbsClassIdTest, UncheckedLookupsThrowOutsideTheTables) {
  EXPECT_NE(errorText([] { ebs_classId(48u); }), "");
  EXPECT_NE(errorText([] { ebs_classId(0x1014u); }), "");
  EXPECT_NE(errorText([] { ebs_classId(0xffffffffu); }), "");
  EXPECT_NE(errorText([] { ebs_classId(0, 0, -1); }), "");
  EXPECT_NE(errorText([] { ebs_branchId(15); }), "");
  EXPECT_EQ(errorText([] { ebs_branchId(14); }), "");
}

TEST_F(EbsClassIdTest, LookupByNameMessages) {
  const std::string noBranch =
      "ert_Error const ebs_ClassId& ebs_classId( const char* classNameA ): could not find branch "
      "of class name ";
  const std::string noLibrary =
      "ert_Error const ebs_LibId& ebs_BranchId::libId( const char* tagA ) const: could not find "
      "libary with tag ";
  const std::string noClass =
      "ert_Error const ebs_ClassId& ebs_LibId::libId( const char* nameA ) const: could not find "
      "class ";
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"qbs_Object", noBranch + "qbs_Object"},
      {"", noBranch},
      {"removed", noBranch + "removed"},
      {"ezz_Object", noLibrary + "'zz' in branch 'Kernel'"},
      {"ets_FloatVec", noLibrary + "'ts' in branch 'Kernel'"},        // library not registered
      {"egm_Object", noLibrary + "'gm' in branch 'Kernel'"},          // library without classes
      {"vbs_NoClass", noLibrary + "'bs' in branch 'DivoroDuvizuv'"},  // branch not registered
      {"e", noLibrary + "'' in branch 'Kernel'"},
      {"eb", noLibrary + "'b' in branch 'Kernel'"},
      {"ebs", noClass + "'ebs' in library 'Basic'"},
      {"ebs_Nothing", noClass + "'ebs_Nothing' in library 'Basic'"},
      {"ebs_object", noClass + "'ebs_object' in library 'Basic'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorText([&] { ebs_classId(c.name); }), c.message) << c.name;
    EXPECT_FALSE(ebs_findClassId(c.name, nullptr)) << c.name;
  }
  EXPECT_FALSE(ebs_findClassId(nullptr, nullptr));
}

// Test tables registered in Kernel library slots that hold no classes; each
// case uses its own slot, so the cases also hold when run in one process.
ebs_ClassId badPositionTable[] = {
    {0x5000, "eap_NoClass", "eap_NoClass"},
    {0x5002, "eap_Shifted", "ebs_Object"},
};
ebs_ClassId missingBaseTable[] = {
    {0x6000, "eit_NoClass", "eit_NoClass"},
    {0x6001, "eit_Thing", "ets_FloatVec"},
};
ebs_LibId badLibraryTable[] = {
    {13u << 10, "Zero", "za"},
    {(13u << 10) | 5, "Five", "zb"},
};

TEST_F(EbsClassIdTest, RegistrationMessages) {
  const std::string libInit =
      "ert_Error ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* classIdArrA, "
      "ebs_CreateFPtr createFPtrA, const ebs_BranchId* branchIdPtrA ): ";
  const std::string branchInit =
      "ert_Error ebs_BranchId& ebs_BranchId::init( int32 sizeA, const ebs_LibId* libIdArrA ): ";
  const std::string classInit =
      "ert_Error ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA ): attempt to "
      "initialize class ";
  const std::string registerBranch =
      "ert_Error void ebs_registerBranch( ebs_BranchType branchTypeA, const ebs_LibId* libIdArrA, "
      "uint32 sizeA ): branch type number ";
  const std::string registerLib =
      "ert_Error void ebs_registerLib( ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 "
      "sizeA, ebs_CreateFPtr createFPtrA ): lib index number ";
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"library twice", [] { ebs_registerLib(0, ebs_classIdArr, ebs_classCount, &ebs_create); },
       libInit + "attempt to initialize library 'Basic' in branch 'Kernel' twice"},
      {"class twice", [] { ebs_classIdArr[11].init(&ebs_kernelLibIdArr[0]); },
       classInit + "'ebs_Object' twice"},
      {"branch twice", [] { ebs_registerBranch(0, ebs_kernelLibIdArr, ebs_kernelLibCount); },
       branchInit + "attempt to register branch 'Kernel' twice"},
      {"branch above range", [] { ebs_registerBranch(15, nullptr, 0); },
       registerBranch + "'15' is out of range [0, 14]"},
      {"negative branch", [] { ebs_registerBranch(-1, nullptr, 0); },
       registerBranch + "'-1' is out of range [0, 14]"},
      {"library above range", [] { ebs_registerLib(32, nullptr, 0, nullptr); },
       registerLib + "'32' is out of range [0, 31]"},
      {"branch bits ignored", [] { ebs_registerLib((1u << 10) | 40, nullptr, 0, nullptr); },
       registerLib + "'40' is out of range [0, 31]"},
      {"class out of position", [] { ebs_registerLib(5, badPositionTable, 2, nullptr); },
       libInit + "\ninitializing library 'Application' in branch 'Kernel':\nmasked class id "
                 "number '2' of class 'eap_Shifted' and class registration position '1' does not "
                 "match"},
      {"missing base", [] { ebs_registerLib(6, missingBaseTable, 2, nullptr); },
       classInit + "'eit_Thing': could not find base class 'ets_FloatVec'"},
      {"library out of position", [] { ebs_registerBranch(13, badLibraryTable, 2); },
       branchInit + "initializing branch 'CTI':\nmasked library id number '5' of library 'Five' "
                    "and library registration position '1' does not match"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorText(c.action), c.message) << c.what;

  // The registry stays as far as it got.
  EXPECT_EQ(ebs_kernelLibIdArr[5].size, 2);
  EXPECT_EQ(badPositionTable[0].libIdPtr, nullptr);  // positions are checked first
  EXPECT_EQ(missingBaseTable[0].libIdPtr, &ebs_kernelLibIdArr[6]);
  EXPECT_EQ(ebs_branchId(13).size, 2);
}

ebs_ClassId rootTable[] = {
    {0x8000, "euc_NoClass", "euc_NoClass"},
    {0x8001, "euc_Child", "euc_Root"},  // base later in the same table
    {0x8002, "euc_Root", "xyz_NoClass"},
    {0x8003, "euc_Plain", "ebs_Object"},
    {0x8004, "euc_Bare", ""},
    {0x8005, "removed", "euc_NoClass"},
};

TEST_F(EbsClassIdTest, RootsAndBasesAtRegistration) {
  ebs_registerLib(8, rootTable, 6, nullptr);
  EXPECT_EQ(rootTable[0].basePtr, nullptr);
  EXPECT_EQ(rootTable[2].basePtr, nullptr);
  EXPECT_EQ(rootTable[1].basePtr, &rootTable[2]);
  EXPECT_TRUE(rootTable[1].isKindOf(0x8002u));
  EXPECT_FALSE(rootTable[1].isKindOf(11u));
  EXPECT_EQ(rootTable[3].basePtr, &ebs_classIdArr[11]);
  EXPECT_EQ(rootTable[4].basePtr, nullptr);
  EXPECT_EQ(rootTable[5].basePtr, nullptr);

  uint32 number = 0;
  EXPECT_TRUE(ebs_findClassId("euc_Child", &number));
  EXPECT_EQ(number, 0x8001u);
  EXPECT_TRUE(ebs_isRegistered(0x8005));  // the slot exists, though nothing finds it by name
  EXPECT_FALSE(ebs_findClassId("removed", nullptr));
}

TEST_F(EbsClassIdTest, FactoryMessages) {
  const std::string notRegistered =
      "ert_Error ebs_Object* ebs_create( uint32 classIdA ): cannot create class of type number ";
  const std::string notCreatable =
      "ert_Error ebs_Object* ebs_create( uint32 classIdA ): creation of class ";
  struct Case {
    uint32 number;
    std::string message;
  } cases[] = {
      {0, notCreatable + "'ebs_NoClass' is disabled or not implemented"},
      {11, notCreatable + "'ebs_Object' is disabled or not implemented"},
      {19, notCreatable + "'removed' is disabled or not implemented"},
      {33, notCreatable + "'ebs_ObjectCollection' is disabled or not implemented"},
      {0x1007, notCreatable + "'ebs_FloatArr' is disabled or not implemented"},
      {48, notRegistered + "'48' class is not registred"},
      {0xffffffff, notRegistered + "'-1' class is not registred"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorText([&] { ebs_create(c.number); }), c.message) << c.number;
  }
  EXPECT_EQ(errorText([] { ebs_classId(11u).create(); }),
            notCreatable + "'ebs_Object' is disabled or not implemented");
  EXPECT_NE(errorText([] { ebs_ClassId(0x9001, "ecm_Thing", "").create(); }), "");
}

}  // namespace
