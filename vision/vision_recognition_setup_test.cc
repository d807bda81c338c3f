// The set-up of the recognition, classifier and topology libraries: what
// their factories make or refuse, the bases their classes resolve to, and
// the calls each one-shot initialisation makes, in order.
//
// The inits are watched through the linker's symbol wrapping (see
// CMakeLists.txt): every call of a wrapped init from another object file
// goes through a recorder here first. ctest runs every case in a fresh
// process, so each case sees the first call of the init it makes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcs/vcs_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vision_factory_rows_test.h"
#include "vision/vision_init_recorder_test.h"
#include "vision/vision_libraries.h"
#include "vision/vmm/vmm_library.h"
#include "vision/vtp/vtp_library.h"

using namespace vision_testing;

// The initialisers the tests record.
VISION_WRAP_INIT(vbs_init, _Z8vbs_initv)
VISION_WRAP_INIT(egp_init, _Z8egp_initv)
VISION_WRAP_INIT(evc_init, _Z8evc_initv)
VISION_WRAP_INIT(epi_init, _Z8epi_initv)
VISION_WRAP_INIT(vde_init, _Z8vde_initv)
VISION_WRAP_INIT(vbf_init, _Z8vbf_initv)
VISION_WRAP_INIT(vpf_init, _Z8vpf_initv)
VISION_WRAP_INIT(vfs_init, _Z8vfs_initv)
VISION_WRAP_INIT(vcv_init, _Z8vcv_initv)
VISION_WRAP_INIT(vfr_init, _Z8vfr_initv)
VISION_WRAP_INIT(vmm_init, _Z8vmm_initv)
VISION_WRAP_INIT(vcr_init, _Z8vcr_initv)
VISION_WRAP_INIT(vcs_init, _Z8vcs_initv)
VISION_WRAP_INIT(vgc_init, _Z8vgc_initv)
VISION_WRAP_INIT(vcl_init, _Z8vcl_initv)
VISION_WRAP_INIT(vtp_init, _Z8vtp_initv)

extern "C" void __real__Z15vbs_registerLibjP11ebs_ClassIdiPFP10ebs_ObjectjE(
    ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA, ebs_CreateFPtr createFPtrA);
extern "C" void __wrap__Z15vbs_registerLibjP11ebs_ClassIdiPFP10ebs_ObjectjE(
    ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA, ebs_CreateFPtr createFPtrA) {
  recordCall("register " + std::to_string(libTypeA) + " size " + std::to_string(sizeA), [&] {
    __real__Z15vbs_registerLibjP11ebs_ClassIdiPFP10ebs_ObjectjE(libTypeA, classIdArrA, sizeA,
                                                                createFPtrA);
  });
}

namespace {

TEST(RecognitionInitOrder, Vfr) {
  EXPECT_EQ(directCalls(&vfr_init),
            (Calls{"vbs_init", "vfs_init", "vde_init", "epi_init", "vbf_init", "vpf_init",
                   "vcv_init", "register 1025 size 58"}));
}

TEST(RecognitionInitOrder, Vcv) {
  EXPECT_EQ(directCalls(&vcv_init), (Calls{"epi_init", "vbs_init", "register 1070 size 12"}));
}

TEST(RecognitionInitOrder, VmmRegistersVcvOnceAndVcvAfterwardsDoesNothing) {
  EXPECT_EQ(directCalls(&vmm_init),
            (Calls{"evc_init", "vbs_init", "vcv_init", "register 1072 size 6"}));
  vmm_init();
  vcv_init();
  EXPECT_EQ(count("register 1070 size 12"), 1);
  EXPECT_EQ(count("register 1072 size 6"), 1);
  EXPECT_EQ(directCalls(&vcv_init), Calls{});
}

TEST(RecognitionInitOrder, Vcr) {
  EXPECT_EQ(directCalls(&vcr_init), (Calls{"evc_init", "vbs_init", "register 1073 size 13"}));
}

TEST(RecognitionInitOrder, Vcs) {
  EXPECT_EQ(directCalls(&vcs_init), (Calls{"evc_init", "register 1062 size 3"}));
}

TEST(RecognitionInitOrder, Vgc) {
  EXPECT_EQ(directCalls(&vgc_init), (Calls{"vbs_init", "vfr_init", "register 1060 size 6"}));
}

TEST(RecognitionInitOrder, Vcl) {
  EXPECT_EQ(directCalls(&vcl_init),
            (Calls{"epi_init", "vde_init", "vbs_init", "register 1066 size 9"}));
}

TEST(RecognitionInitOrder, VtpRegistersOnce) {
  EXPECT_EQ(directCalls(&vtp_init),
            (Calls{"egp_init", "vbs_init", "vde_init", "register 1071 size 11"}));
  vtp_init();
  EXPECT_EQ(count("register 1071 size 11"), 1);
}

class RecognitionSetupTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// One row per factory call: the class made, or the exact refusal.
TEST_F(RecognitionSetupTest, FactoriesMakeOrRefuse) {
  expectFactoryRows({
      {"vcv", &vcv_create, 0x42E004, "vcv_FvcCatArr", nullptr},
      {"vcv", &vcv_create, 0x42E001, nullptr,
       "creation of class 'vcv_CueCreator' is disabled or not implemented"},
      {"vcv", &vcv_create, 0x42E003, nullptr,
       "creation of class 'vcv_FeatureVectorCreator' is disabled or not implemented"},
      {"vcv", &vcv_create, 0x42E007, nullptr,
       "creation of class 'vcv_Model' is disabled or not implemented"},
      {"vfr", &vfr_create, 0x40100B, "vfr_ToolkitGraphCreator", nullptr},
      {"vfr", &vfr_create, 0x401021, nullptr,
       "creation of class 'vfr_FeatureVectorCreator' is disabled or not implemented"},
      {"vfr", &vfr_create, 0x401002, nullptr,
       "creation of class 'vfr_BckImgMDC' is disabled or not implemented"},
      {"vfr", &vfr_create, 0x40103A, nullptr,
       "cannot create class of type number '4198458' class is not registred"},
      // Only the full number selects a class: another library's number
      // names the record at its index in this library's table.
      {"vfr", &vfr_create, 0x42E00B, nullptr,
       "creation of class 'vfr_ToolkitGraphCreator' is disabled or not implemented"},
      {"vcr", &vcr_create, 0x431007, nullptr,
       "creation of class 'vcr_IdxSim' is disabled or not implemented"},
      {"vcr", &vcr_create, 0x431000, nullptr,
       "creation of class 'vcr_NoClass' is disabled or not implemented"},
      {"vcs", &vcs_create, 0x426003, nullptr,
       "cannot create class of type number '4349955' class is not registred"},
      {"vmm", &vmm_create, 0x430006, nullptr,
       "cannot create class of type number '4390918' class is not registred"},
      {"vcl", &vcl_create, 0x42A001, nullptr,
       "creation of class 'vcl_BinClassifier' is disabled or not implemented"},
      {"vcl", &vcl_create, 0x42A005, nullptr,
       "creation of class 'vcl_Switch' is disabled or not implemented"},
      {"vtp", &vtp_create, 0x42F009, nullptr,
       "creation of class 'vtp_Detector' is disabled or not implemented"},
      {"vtp", &vtp_create, 0x42F00B, nullptr,
       "cannot create class of type number '4386827' class is not registred"},
      {"vgc", &vgc_create, 0x424000, nullptr,
       "creation of class 'vgc_NoClass' is disabled or not implemented"},
  });
}

TEST_F(RecognitionSetupTest, KindsOfTheRegisteredClasses) {
  struct Row {
    const char* name;
    std::vector<const char*> kindOf;  // besides the class itself
    std::vector<const char*> notKindOf;
  };
  const Row rows[] = {
      {"vmm_WgtModel", {"vcv_Model", "evc_Cue", "ebs_Object"}, {"vcv_ModelManager"}},
      {"vfr_FusedCue", {"evc_Cue"}, {"epi_Module"}},
      {"vfr_GaborFeatureVectorCreator",
       {"vfr_FeatureVectorCreator", "vcv_FeatureVectorCreator"},
       {"vcv_CueCreator"}},
      {"vcv_FvcCatArr", {"vcv_FeatureVectorCreator", "ebs_Object"}, {"vfr_FeatureVectorCreator"}},
      {"vfr_ToolkitGraphCreator", {"epi_Module"}, {}},
      {"vcr_IdxSim", {}, {"ebs_Object"}},
      {"vfr_Identifier", {}, {"ebs_Object", "vfr_NoClass"}},
      {"vfr_Verifier", {}, {"ebs_Object", "vfr_NoClass"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ebs_ClassId& cid = ebs_classId(row.name);
    EXPECT_TRUE(cid.isKindOf(cid));
    for (const char* base : row.kindOf) EXPECT_TRUE(cid.isKindOf(ebs_classId(base))) << base;
    for (const char* other : row.notKindOf) {
      const uint32 number =
          std::string(other) == "vfr_NoClass" ? 0x401000u : ebs_classId(other).number;
      EXPECT_FALSE(cid.isKindOf(number)) << other;
    }
    if (row.kindOf.empty()) {
      EXPECT_EQ(cid.basePtr, nullptr);
    }
  }
}

}  // namespace
