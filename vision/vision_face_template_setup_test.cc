// The set-up of the face-finding and face-template libraries (vlf, vfv,
// vfh, vqc, vop, vfs): what their factories make or refuse, the bases their
// registered classes resolve to, and the calls each one-shot initialisation
// makes, in order.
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
#include "vision/vfh/vfh_library.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vfv/vfv_library.h"
#include "vision/vision_factory_rows_test.h"
#include "vision/vision_init_recorder_test.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vop/vop_library.h"
#include "vision/vqc/vqc_library.h"

using namespace vision_testing;

// The initialisers the tests record.
VISION_WRAP_INIT(vbs_init, _Z8vbs_initv)
VISION_WRAP_INIT(ets_init, _Z8ets_initv)
VISION_WRAP_INIT(egp_init, _Z8egp_initv)
VISION_WRAP_INIT(eim_init, _Z8eim_initv)
VISION_WRAP_INIT(est_init, _Z8est_initv)
VISION_WRAP_INIT(epi_init, _Z8epi_initv)
VISION_WRAP_INIT(vde_init, _Z8vde_initv)
VISION_WRAP_INIT(vcl_init, _Z8vcl_initv)
VISION_WRAP_INIT(vtp_init, _Z8vtp_initv)
VISION_WRAP_INIT(vtr_init, _Z8vtr_initv)
VISION_WRAP_INIT(vpt_init, _Z8vpt_initv)
VISION_WRAP_INIT(vfr_init, _Z8vfr_initv)
VISION_WRAP_INIT(vfs_init, _Z8vfs_initv)
VISION_WRAP_INIT(vop_init, _Z8vop_initv)
VISION_WRAP_INIT(vfv_init, _Z8vfv_initv)
VISION_WRAP_INIT(vfh_init, _Z8vfh_initv)
VISION_WRAP_INIT(vqc_init, _Z8vqc_initv)
VISION_WRAP_INIT(vlf_init, _Z8vlf_initv)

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

struct InitCase {
  const char* name;
  void (*init)();
  Calls direct;
};

class FaceTemplateInitOrder : public testing::TestWithParam<InitCase> {};

// The first call makes the listed calls and registers its library once; a
// second call makes none.
TEST_P(FaceTemplateInitOrder, CallsInOrderThenNothing) {
  const InitCase& c = GetParam();
  EXPECT_EQ(directCalls(c.init), c.direct);
  const std::string registration = c.direct.back();
  EXPECT_EQ(count(registration), 1);
  EXPECT_EQ(directCalls(c.init), Calls{});
  EXPECT_EQ(count(registration), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SixLibraries, FaceTemplateInitOrder,
    testing::Values(
        InitCase{
            "vlf",
            &vlf_init,
            {"vde_init", "vcl_init", "vop_init", "vtp_init", "vtr_init", "register 1061 size 36"}},
        InitCase{"vfv", &vfv_init, {"vfr_init", "register 1064 size 15"}},
        InitCase{"vfh", &vfh_init, {"vfr_init", "vfs_init", "epi_init", "register 1045 size 31"}},
        InitCase{"vqc",
                 &vqc_init,
                 {"vbs_init", "vfr_init", "vpt_init", "vop_init", "register 1059 size 18"}},
        // egp registers the bases of the graph operators, eim the images.
        InitCase{"vop",
                 &vop_init,
                 {"vbs_init", "ets_init", "egp_init", "eim_init", "register 1068 size 23"}},
        InitCase{"vfs", &vfs_init, {"vbs_init", "epi_init", "est_init", "register 1043 size 27"}}),
    [](const testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

class FaceTemplateSetupTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// One row per factory call: the class made, or the exact refusal.
TEST_F(FaceTemplateSetupTest, FactoriesMakeOrRefuse) {
  expectFactoryRows({
      {"vlf", &vlf_create, 0x425001, nullptr,
       "creation of class 'vlf_Feature' is disabled or not implemented"},
      {"vlf", &vlf_create, 0x425006, nullptr,
       "creation of class 'vlf_CompactRectData' is disabled or not implemented"},
      {"vlf", &vlf_create, 0x425021, nullptr,
       "creation of class 'vlf_Tracer' is disabled or not implemented"},
      {"vlf", &vlf_create, 0x425010, "vlf_ChannelArr", nullptr},
      {"vlf", &vlf_create, 0x425023, "vlf_TracerRevisor", nullptr},
      {"vfv", &vfv_create, 0x428002, nullptr,
       "creation of class 'vfv_CueModel' is disabled or not implemented"},
      {"vfv", &vfv_create, 0x428004, nullptr,
       "creation of class 'vfv_CueModelFvc' is disabled or not implemented"},
      {"vfv", &vfv_create, 0x428001, "vfv_CueInfo", nullptr},
      {"vfv", &vfv_create, 0x42800E, "vfv_ImageTrafoCueModelFvc", nullptr},
      {"vfh", &vfh_create, 0x415002, nullptr,
       "creation of class 'vfh_DispRelator' is disabled or not implemented"},
      {"vfh", &vfh_create, 0x415013, "vfh_TwinRelator", nullptr},
      {"vfh", &vfh_create, 0x415014, "vfh_TwinCue", nullptr},
      {"vfh", &vfh_create, 0x415015, "vfh_TwinConverter", nullptr},
      {"vfh", &vfh_create, 0x41501A, "vfh_TwinArrRelator", nullptr},
      {"vfh", &vfh_create, 0x41501B, "vfh_TwinCue1Relator", nullptr},
      {"vfh", &vfh_create, 0x41501C, "vfh_TwinCue2Relator", nullptr},
      {"vfh", &vfh_create, 0x41501F, nullptr,
       "cannot create class of type number '4280351' class is not registred"},
      {"vqc", &vqc_create, 0x423000, nullptr,
       "creation of class 'vqc_NoClass' is disabled or not implemented"},
      {"vqc", &vqc_create, 0x42300F, "vqc_CueCreator", nullptr},
      {"vqc", &vqc_create, 0x423011, "vqc_AdvancedRelator", nullptr},
      {"vqc", &vqc_create, 0x423012, nullptr,
       "cannot create class of type number '4337682' class is not registred"},
      {"vop", &vop_create, 0x42C00F, "vop_Fourier32ImgVecMap", nullptr},
      {"vop", &vop_create, 0x42C017, nullptr,
       "cannot create class of type number '4374551' class is not registred"},
      // Only the full number selects a class: another library's number
      // names the record at its index in this library's table.
      {"vop", &vop_create, 0x425005, nullptr,
       "creation of class 'vop_LinInterpSclOp' is disabled or not implemented"},
      {"vfs", &vfs_create, 0x41300F, nullptr,
       "creation of class 'vfs_LdcScalarMap' is disabled or not implemented"},
      {"vfs", &vfs_create, 0x413011, nullptr,
       "creation of class 'vfs_SimNormer' is disabled or not implemented"},
      {"vfs", &vfs_create, 0x41301A, "vfs_RelatorSimNormerArrRelator", nullptr},
      {"vfs", &vfs_create, 0x41301B, nullptr,
       "cannot create class of type number '4272155' class is not registred"},
  });
}

// The kind-of test answers by the registered chain, which for two classes
// names a base other than the one the class derives from.
TEST_F(FaceTemplateSetupTest, KindsOfTheRegisteredClasses) {
  struct Row {
    const char* name;
    std::vector<const char*> kindOf;
    std::vector<const char*> notKindOf;
  };
  const Row rows[] = {
      {"vop_Fourier32ImgVecMap", {"ets_VectorMap"}, {"eim_ImageVecMap"}},
      {"vfh_ClassifierCascade", {"ebs_Object"}, {"ets_ScalarMap"}},
      {"vfh_TwinArrRelator", {"evc_ArrRelator"}, {"evc_Relator"}},
      {"vfh_TwinCue", {"evc_Cue"}, {"evc_Relator"}},
      {"vlf_TracerRevisor", {"vtr_Revisor"}, {}},
      {"vfv_CompactFvc", {"vfv_CueModelFvc", "vfr_FeatureVectorCreator"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ebs_ClassId& cid = ebs_classId(row.name);
    for (const char* base : row.kindOf) EXPECT_TRUE(cid.isKindOf(ebs_classId(base))) << base;
    for (const char* other : row.notKindOf) {
      EXPECT_FALSE(cid.isKindOf(ebs_classId(other))) << other;
    }
  }
}

}  // namespace
