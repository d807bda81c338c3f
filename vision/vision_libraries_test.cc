// The class tables of every vision library: each registers through its own
// initialisation without a position error and holds the numbers, names and
// bases that stored object files refer to.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"
#include "vision/ege/ege_library.h"
#include "vision/egp/egp_library.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/egr/egr_library.h"
#include "vision/eim/eim_library.h"
#include "vision/enn/enn_library.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/epi/epi_library.h"
#include "vision/ert/ert_error.h"
#include "vision/est/est_library.h"
#include "vision/ets/ets_library.h"
#include "vision/evc/evc_library.h"
#include "vision/vbf/vbf_dense_feature.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbf/vbf_local_detector.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcf/vcf_channel_arr.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcf/vcf_quad_feature.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcs/vcs_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_feature_vector_creator_arr.h"
#include "vision/vfr/vfr_image_creators.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vfv/vfv_library.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vin/vin_feature.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_pool_layers.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vmm/vmm_library.h"
#include "vision/vop/vop_library.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpi/vpi_library.h"
#include "vision/vpt/vpt_library.h"
#include "vision/vqc/vqc_library.h"
#include "vision/vtk/vtk_setup.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtr/vtr_library.h"

namespace {

struct Library {
  const char* prefix;
  ebs_LibType libType;
  ebs_ClassId* classIdArr;
  int32 classCount;
  const ebs_FactoryEntry* factoryTable;
  ebs_CreateFPtr create;
  void (*init)();
};

const Library libraries[] = {
    {"ebs", ebs_libType, ebs_classIdArr, ebs_classCount, ebs_factoryTable, &ebs_create, &ebs_init},
    {"ets", ets_libType, ets_classIdArr, ets_classCount, ets_factoryTable, &ets_create, &ets_init},
    {"egr", egr_libType, egr_classIdArr, egr_classCount, egr_factoryTable, &egr_create, &egr_init},
    {"eim", eim_libType, eim_classIdArr, eim_classCount, eim_factoryTable, &eim_create, &eim_init},
    {"egp", egp_libType, egp_classIdArr, egp_classCount, egp_factoryTable, &egp_create, &egp_init},
    {"epi", epi_libType, epi_classIdArr, epi_classCount, epi_factoryTable, &epi_create, &epi_init},
    {"enn", enn_libType, enn_classIdArr, enn_classCount, enn_factoryTable, &enn_create, &enn_init},
    {"ege", ege_libType, ege_classIdArr, ege_classCount, ege_factoryTable, &ege_create, &ege_init},
    {"est", est_libType, est_classIdArr, est_classCount, est_factoryTable, &est_create, &est_init},
    {"evc", evc_libType, evc_classIdArr, evc_classCount, evc_factoryTable, &evc_create, &evc_init},
    {"egc", egc_libType, egc_classIdArr, egc_classCount, egc_factoryTable, &egc_create, &egc_init},
    {"vbs", vbs_libType, vbs_classIdArr, vbs_classCount, vbs_factoryTable, &vbs_create, &vbs_init},
    {"vcl", vcl_libType, vcl_classIdArr, vcl_classCount, vcl_factoryTable, &vcl_create, &vcl_init},
    {"vgc", vgc_libType, vgc_classIdArr, vgc_classCount, vgc_factoryTable, &vgc_create, &vgc_init},
    {"vde", vde_libType, vde_classIdArr, vde_classCount, vde_factoryTable, &vde_create, &vde_init},
    {"vbf", vbf_libType, vbf_classIdArr, vbf_classCount, vbf_factoryTable, &vbf_create, &vbf_init},
    {"vcf", vcf_libType, vcf_classIdArr, vcf_classCount, vcf_factoryTable, &vcf_create, &vcf_init},
    {"vtp", vtp_libType, vtp_classIdArr, vtp_classCount, vtp_factoryTable, &vtp_create, &vtp_init},
    {"vtr", vtr_libType, vtr_classIdArr, vtr_classCount, vtr_factoryTable, &vtr_create, &vtr_init},
    {"vcr", vcr_libType, vcr_classIdArr, vcr_classCount, vcr_factoryTable, &vcr_create, &vcr_init},
    {"vcs", vcs_libType, vcs_classIdArr, vcs_classCount, vcs_factoryTable, &vcs_create, &vcs_init},
    {"vpt", vpt_libType, vpt_classIdArr, vpt_classCount, vpt_factoryTable, &vpt_create, &vpt_init},
    {"vcv", vcv_libType, vcv_classIdArr, vcv_classCount, vcv_factoryTable, &vcv_create, &vcv_init},
    {"vfs", vfs_libType, vfs_classIdArr, vfs_classCount, vfs_factoryTable, &vfs_create, &vfs_init},
    {"vfh", vfh_libType, vfh_classIdArr, vfh_classCount, vfh_factoryTable, &vfh_create, &vfh_init},
    {"vfr", vfr_libType, vfr_classIdArr, vfr_classCount, vfr_factoryTable, &vfr_create, &vfr_init},
    {"vfv", vfv_libType, vfv_classIdArr, vfv_classCount, vfv_factoryTable, &vfv_create, &vfv_init},
    {"vmm", vmm_libType, vmm_classIdArr, vmm_classCount, vmm_factoryTable, &vmm_create, &vmm_init},
    {"vop", vop_libType, vop_classIdArr, vop_classCount, vop_factoryTable, &vop_create, &vop_init},
    {"vpf", vpf_libType, vpf_classIdArr, vpf_classCount, vpf_factoryTable, &vpf_create, &vpf_init},
    {"vpi", vpi_libType, vpi_classIdArr, vpi_classCount, vpi_factoryTable, &vpi_create, &vpi_init},
    {"vqc", vqc_libType, vqc_classIdArr, vqc_classCount, vqc_factoryTable, &vqc_create, &vqc_init},
    {"vlf", vlf_libType, vlf_classIdArr, vlf_classCount, vlf_factoryTable, &vlf_create, &vlf_init},
    {"vin", vin_libType, vin_classIdArr, vin_classCount, vin_factoryTable, &vin_create, &vin_init},
};

void PrintTo(const Library& libA, std::ostream* osA) { *osA << libA.prefix; }

std::string errorText(const std::function<void()>& actionA) {
  try {
    actionA();
  } catch (const ert_Error& error) {
    return error.text;
  }
  return "";
}

const ebs_LibId& libIdOf(const Library& libA) {
  return ebs_branchId(libA.libType >> 10).libIdArr[libA.libType & 0x3ff];
}

// Each library's own initialisation registers it and every library it builds
// on. ctest runs every case in a fresh process, so the order of the inits
// inside each library is what is tested.
class LibraryInitTest : public testing::TestWithParam<Library> {};

TEST_P(LibraryInitTest, RegistersTheLibraryAndItsBases) {
  const Library& lib = GetParam();
  ASSERT_EQ(errorText(lib.init), "");
  lib.init();  // one-shot
  const ebs_LibId& libId = libIdOf(lib);
  EXPECT_EQ(libId.size, lib.classCount);
  EXPECT_EQ(libId.classIdArr, lib.classIdArr);
  EXPECT_EQ(libId.createFPtr, lib.create);
  ASSERT_NE(libId.branchIdPtr, nullptr);
  EXPECT_EQ(std::string(libId.tag), std::string(lib.prefix + 1));
  for (int32 i = 0; i < lib.classCount; ++i) {
    const ebs_ClassId& cid = lib.classIdArr[i];
    EXPECT_EQ(cid.number, (lib.libType << 12) | static_cast<uint32>(i)) << cid.name;
    EXPECT_EQ(cid.libIdPtr, &libId) << cid.name;
    EXPECT_EQ(ebs_isRegistered(cid.number), i != 0) << cid.name;
    EXPECT_EQ(std::strncmp(cid.name, lib.prefix, 3) == 0, std::strcmp(cid.name, "removed") != 0)
        << cid.name;
  }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, LibraryInitTest, testing::ValuesIn(libraries),
                         [](const testing::TestParamInfo<Library>& info) {
                           return std::string(info.param.prefix);
                         });

class VisionLibrariesTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VisionLibrariesTest, CountsPerBranch) {
  int32 kernel = 0, divoro = 0;
  for (const Library& lib : libraries) (lib.libType < 1024 ? kernel : divoro) += lib.classCount;
  EXPECT_EQ(kernel, 321);
  EXPECT_EQ(divoro, 443);
  EXPECT_EQ(ebs_branchId(0).size, 32);
  EXPECT_EQ(ebs_branchId(1).size, 51);
  for (uint32 b = 2; b < 15; ++b) EXPECT_EQ(ebs_branchId(b).size, 0) << b;
  // Libraries without classes keep size 0, among them the public interface's.
  EXPECT_EQ(vbs_libIdArr[2].size, 0);
  EXPECT_STREQ(vbs_libIdArr[2].tag, "tk");
}

TEST_F(VisionLibrariesTest, EveryNamedClassIsFoundByName) {
  int32 found = 0;
  for (const Library& lib : libraries) {
    for (int32 i = 1; i < lib.classCount; ++i) {
      const ebs_ClassId& cid = lib.classIdArr[i];
      uint32 number = 0;
      bool placeholder = std::strcmp(cid.name + 3, "_NoClass") == 0;
      if (std::strcmp(cid.name, "removed") == 0 || placeholder) {
        EXPECT_FALSE(ebs_findClassId(cid.name, &number)) << cid.name;
        continue;
      }
      EXPECT_TRUE(ebs_findClassId(cid.name, &number)) << cid.name;
      EXPECT_EQ(number, cid.number) << cid.name;
      ++found;
    }
  }
  EXPECT_GT(found, 700);
}

TEST_F(VisionLibrariesTest, SampleRows) {
  struct Row {
    const char* name;
    uint32 number;
    const char* base;  // registered base, or null for a root
  } rows[] = {
      {"ebs_Object", 11, nullptr},
      {"ebs_ObjectStack", 47, "ebs_Object"},
      {"ets_FloatVec", 0x1014, "ebs_FloatArr"},
      {"ets_FloatVecArr", 0x101d, "ets_VectorMap"},
      {"ets_Float2DVec", 0x100b, nullptr},
      {"ege_RBFMap2D", 0x300e, "ets_VectorMap2D"},
      {"eim_PreImageCreator", 0x4020, "ebs_Object"},
      {"egp_StdRigidFit", 0x7019, "egp_RigidFit"},
      {"epi_DetectorTest", 0xb025, "ebs_Test"},
      {"est_FermiKernel", 0xc013, "ets_ScalarRelation"},
      {"egc_APhBunchCue", 0x16017, "egc_APhHomCueArr"},
      {"vcf_RectData", 0x427001, nullptr},
      {"vcf_Image3C", 0x427011, "ebs_Object"},
      {"vcl_BinSwitch", 0x42a006, "vcl_Switch"},
      {"vcr_IdxSim", 0x431007, nullptr},
      {"vop_Fourier32ImgVecMap", 0x42c00f, "ets_VectorMap"},
      {"vfh_ClassifierCascade", 0x41500d, "ebs_Object"},
      {"vin_ImageSize", 0x432001, "ebs_Object"},
      {"vin_Int8NetDetector", 0x432024, "vtp_Detector"},
  };
  for (const Row& row : rows) {
    const ebs_ClassId& cid = ebs_classId(row.name);
    EXPECT_EQ(cid.number, row.number) << row.name;
    if (row.base == nullptr) {
      EXPECT_EQ(cid.basePtr, nullptr) << row.name;
    } else {
      ASSERT_NE(cid.basePtr, nullptr) << row.name;
      EXPECT_STREQ(cid.basePtr->name, row.base) << row.name;
      EXPECT_TRUE(cid.isKindOf(11u)) << row.name;
    }
  }
  EXPECT_STREQ(ebs_classId(0x400000u).name, "vbs_NoClass");
  EXPECT_STREQ(ebs_classId(0x432000u).name, "vin_NoClass");
  EXPECT_STREQ(ebs_classId("vcr_IdxSim").baseName, "dcr_NoClass");

  const ebs_ClassId& floatVec = ebs_classId("ets_FloatVec");
  EXPECT_TRUE(floatVec.isKindOf(ebs_classId("ebs_FloatArr")));
  EXPECT_FALSE(floatVec.isKindOf(ebs_classId("ets_VectorMap")));

  // The extra "eim_NoClass" records are ordinary slots based on ebs_Object;
  // a lookup by that name finds the placeholder at index 0 first.
  for (int32 index : {17, 24, 27}) {
    EXPECT_TRUE(ebs_isRegistered((4u << 12) | index)) << index;
    EXPECT_TRUE(ebs_classId((4u << 12) | index).isKindOf(11u)) << index;
  }
  EXPECT_FALSE(ebs_findClassId("eim_NoClass", nullptr));
}

TEST_F(VisionLibrariesTest, FactoryMessagesOfEveryLibrary) {
  for (const Library& lib : libraries) {
    const bool isSigned =
        std::strcmp(lib.prefix, "ebs") == 0 || std::strcmp(lib.prefix, "egp") == 0;
    const std::string head =
        std::string("ert_Error ebs_Object* ") + lib.prefix + "_create( uint32 classIdA ): ";
    const uint32 placeholder = lib.libType << 12;
    const uint32 beyond = placeholder | static_cast<uint32>(lib.classCount);
    EXPECT_EQ(
        errorText([&] { lib.create(placeholder); }),
        head + "creation of class '" + lib.prefix + "_NoClass' is disabled or not implemented");
    EXPECT_EQ(errorText([&] { lib.create(beyond); }),
              head + "cannot create class of type number '" +
                  (isSigned ? std::to_string(static_cast<int32>(beyond)) : std::to_string(beyond)) +
                  "' class is not registred");
  }
  EXPECT_EQ(errorText([] { vcf_create(0x427000 | 18); }),
            "ert_Error ebs_Object* vcf_create( uint32 classIdA ): cannot create class of type "
            "number '4354066' class is not registred");
  EXPECT_EQ(errorText([] { vbs_create(0x400005); }),
            "ert_Error ebs_Object* vbs_create( uint32 classIdA ): cannot create class of type "
            "number '4194309' class is not registred");
}

TEST_F(VisionLibrariesTest, FactoryTablesNameClassesOfTheirOwnLibrary) {
  for (const Library& lib : libraries) {
    std::set<uint32> seen;
    for (const ebs_FactoryEntry* entry = lib.factoryTable; entry->newFPtr != nullptr; ++entry) {
      EXPECT_EQ(entry->classId >> 12, lib.libType) << lib.prefix;
      EXPECT_TRUE(ebs_isRegistered(entry->classId)) << entry->classId;
      EXPECT_TRUE(seen.insert(entry->classId).second) << entry->classId;
    }
    EXPECT_EQ(lib.factoryTable[seen.size()].classId, 0u) << lib.prefix;
  }
}

TEST_F(VisionLibrariesTest, DivoroDuvizuvRegistrationMessages) {
  EXPECT_EQ(errorText([] { vbs_registerLib(1024 + 51, nullptr, 0, nullptr); }),
            "ert_Error void vbs_registerLib( ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 "
            "sizeA, ebs_CreateFPtr createFPtrA ): lib index number '51' is out of range [0, 50]");
  EXPECT_EQ(errorText([] { vcf_register(); }), "");  // one-shot
  EXPECT_EQ(
      errorText([] { vbs_registerLib(vcf_libType, vcf_classIdArr, vcf_classCount, nullptr); }),
      "ert_Error ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* classIdArrA, "
      "ebs_CreateFPtr createFPtrA, const ebs_BranchId* branchIdPtrA ): attempt to "
      "initialize library 'v_ChromeFeature' in branch 'DivoroDuvizuv' twice");
  EXPECT_EQ(errorText([] { ebs_classId("vtk_Module"); }),
            "ert_Error const ebs_LibId& ebs_BranchId::libId( const char* tagA ) const: could not "
            "find libary with tag 'tk' in branch 'DivoroDuvizuv'");
}

// The public interface's set-up alone readies every library a model may name:
// after vtk_initLibraries (and nothing else in this fresh process) each class
// a factory table lists is created by its number, as an object of that class.
TEST(VisionSetUpTest, EveryFactoryClassIsCreatedByNumberAfterTheSetUp) {
  vtk_initLibraries();
  int32 created = 0;
  for (const Library& lib : libraries) {
    for (const ebs_FactoryEntry* entry = lib.factoryTable; entry->newFPtr != nullptr; ++entry) {
      const uint32 number = entry->classId;
      ASSERT_TRUE(ebs_isRegistered(number)) << lib.prefix << " " << number;
      const ebs_ClassId& cid = ebs_classId(number);
      ebs_ObjectPtr object;
      EXPECT_EQ(errorText([&] { object.create(cid); }), "") << cid.name;
      if (!object) continue;
      EXPECT_EQ(object->classId().number, number) << cid.name;
      ++created;
    }
  }
  EXPECT_GT(created, 0);
}

// Classes that are never stored: their write refuses with these texts (ascii
// stream, binary stream).
const std::map<std::string, std::pair<std::string, std::string>> kNeverStored = {
    // The default map wraps no cluster relator; its reader would refuse it.
    {"vfr_SimMapClusterRelator",
     {"ert_Error void vfr_SimMapClusterRelator::checkConsistency() const:\n"
      "missing or incorrect clusterRelatorE",
      "ert_Error void vfr_SimMapClusterRelator::checkConsistency() const:\n"
      "missing or incorrect clusterRelatorE"}},
    // The default numbers (a = 1, t max = 1) break the map's rules; a map
    // comes from a model file.
    {"vmm_LogSizeSimMap",
     {"ert_Error void vmm_LogSizeSimMap::checkConsistency() const:\ntMaxE + aE > 1.0",
      "ert_Error void vmm_LogSizeSimMap::checkConsistency() const:\ntMaxE + aE > 1.0"}},
    {"egc_SpcTrafo",
     {"ert_NotImplementedError esm_OutStream& egc_SpcTrafo::write( esm_OutStream& ) const: "
      "function is not available",
      "ert_NotImplementedError esm_OutStream& egc_SpcTrafo::write( esm_OutStream& ) const: "
      "function is not available"}},
    {"egc_FrqTrafo",
     {"ert_NotImplementedError esm_OutStream& egc_FrqTrafo::write( esm_OutStream& outA ) const: "
      "function is not available",
      "ert_NotImplementedError esm_OutStream& egc_FrqTrafo::write( esm_OutStream& outA ) const: "
      "function is not available"}},
    {"egc_SpcKernel",
     {"ert_NotImplementedError esm_OutStream& egc_SpcKernel::write( esm_OutStream& ) const: "
      "function is not available",
      "ert_NotImplementedError esm_OutStream& egc_SpcKernel::write( esm_OutStream& ) const: "
      "function is not available"}},
    {"eim_PyramidalImage",
     {"ert_NotImplementedError write(esm_OutStream& outA) not yet implemented",
      "ert_NotImplementedError write( esm_OutStream& outA ) not yet implemented"}},
};

// Withdrawn classes: they still write their record, but their reader refuses
// every record with the deprecation notice that names them.
const std::set<std::string> kWithdrawn = {"vfr_SowGrowClusterRelator",
                                          "vfr_AdvancedSowGrowRelator"};

// Wrappers store exactly their inner object's record, and nothing without
// one: what reads back is the object they wrapped.
const std::set<std::string> kStoredAsTheirContent = {"epi_GeneralModule"};

// Every class a factory table lists, created by its number and left in its
// default state, writes ascii and binary records that read back through the
// factory as the same object, or refuses to be written where it is never
// stored.
TEST(VisionSetUpTest, EveryFactoryClassReadsBackItsOwnRecord) {
  vtk_initLibraries();
  for (const Library& lib : libraries) {
    for (const ebs_FactoryEntry* entry = lib.factoryTable; entry->newFPtr != nullptr; ++entry) {
      const ebs_ClassId& cid = ebs_classId(entry->classId);
      SCOPED_TRACE(cid.name);
      ebs_ObjectPtr object;
      ASSERT_EQ(errorText([&] { object.create(cid); }), "");
      const auto neverStored = kNeverStored.find(cid.name);
      if (neverStored != kNeverStored.end()) {
        EXPECT_EQ(errorText([&] { ebs_record(esm_IO_ASCII, *object); }), neverStored->second.first);
        EXPECT_EQ(errorText([&] { ebs_record(esm_IO_BINARY, *object); }),
                  neverStored->second.second);
        continue;
      }
      if (kStoredAsTheirContent.count(cid.name) != 0) {
        EXPECT_EQ(ebs_record(esm_IO_ASCII, *object), "");
        EXPECT_EQ(ebs_record(esm_IO_BINARY, *object), "");
        continue;
      }
      if (kWithdrawn.count(cid.name) != 0) {
        EXPECT_NE(ebs_recordRoundTripFault(*object).find(
                      std::string(cid.name) + " is deprecated and can no longer be used"),
                  std::string::npos);
        continue;
      }
      EXPECT_EQ(ebs_recordRoundTripFault(*object), "");
    }
  }
}

// Objects holding more than their default record, of classes whose cut
// records were once read as whole.
ebs_ObjectPtr owned(ebs_Object* objectA) {
  objectA->unref();
  return ebs_ObjectPtr(objectA);
}

egp_SpatialGraph graphOf(const std::vector<ets_Float2DVec>& pointsA) {
  egp_SpatialGraph graph;
  for (size_t i = 0; i < pointsA.size(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = static_cast<int32>(i);
    node.pos = ets_Float3DVec(pointsA[i].x, pointsA[i].y, 0);
  }
  return graph;
}

vcf_QuadData quadAtom(int32 xA, int32 yA, uint16 sigA) {
  vcf_QuadData atom;
  atom.x = static_cast<uint8>(xA);
  atom.y = static_cast<uint8>(yA);
  atom.w = atom.h = 2;
  atom.sig = sigA;
  atom.argWeight = 40;
  atom.argOffset = 0.1f;
  for (int32 i = 0; i < 15; ++i) atom.thrArr[i] = static_cast<uint8>(8 * i + 4);
  for (int32 i = 0; i < 16; ++i) atom.actArr[i] = static_cast<int8>(7 * i - 50);
  atom.actShift = 6;
  atom.computeCornerWeights();
  return atom;
}

vcf_QuadFeature twoAtomQuadFeature() {
  vcf_QuadFeature feature;
  feature.patchWidthE = feature.patchHeightE = 12;
  feature.atomArrE.size(2);
  feature.atomArrE[0] = quadAtom(0, 1, 0xBEEF);
  feature.atomArrE[1] = quadAtom(4, 3, 0x00FF);
  feature.stageSizeArrE.append(2);
  feature.rejThrArrE.append(-1);
  feature.fprArrE.append(0.5f);
  feature.resetActiveStages();
  return feature;
}

// An 8-bit conv-pool layer: one front channel, two result channels of 2 x 1
// pools of 2 x 2 windows of 2 x 2 kernels, stepping by one.
vin_BundledConvPoolInt8Layer convPoolInt8Layer() {
  vin_BundledConvPoolInt8Layer layer;
  layer.rExpE = -3;
  vin_ConvPoolGeometry& g = layer.geometryE;
  g.fBundleE = 1;
  g.rBundleE = 2;
  g.kernelSizeE = vin_ImageSize(2, 2);
  g.convStepE = ets_Int2DVec(1, 1);
  g.poolSizeE = vin_ImageSize(2, 2);
  g.poolStepsE = vin_ImageSize(2, 1);
  g.rAreaE = vin_ImageSize(4, 1);
  g.fAreaE = vin_ImageSize(5, 3);
  layer.weightImageArrE.size(2);
  for (int32 r = 0; r < 2; ++r) {
    vin_Int8Image& weights = layer.weightImageArrE[r];
    weights.init(2, 2, 0, -7);
    for (int32 i = 0; i < weights.sizeE; ++i) weights.arrPtrE[i] = static_cast<int8>(5 * i - 3 + r);
  }
  layer.updateFastPath();
  return layer;
}

const std::map<std::string, std::function<ebs_ObjectPtr()>>& populatedObjects() {
  static const std::map<std::string, std::function<ebs_ObjectPtr()>> objects = {
      {"vin_BundledConvPoolInt8Layer",
       [] { return owned(new vin_BundledConvPoolInt8Layer(convPoolInt8Layer())); }},
      {"vin_Int8Feature",
       [] {
         auto* feature = new vin_Int8Feature;
         feature->patchWidthE = feature->patchHeightE = 4;
         feature->netE.objectPtr = owned(new vin_BundledMaxPoolInt8Layer);
         return owned(feature);
       }},
      {"vbf_LocalScanDetector",
       [] {
         auto* detector = new vbf_LocalScanDetector;
         const std::vector<ets_Float2DVec> nodes = {{34, 30}, {84, 28}, {36, 74}};
         detector->patchWidthE = detector->patchHeightE = 12;
         detector->scanWidthE = detector->scanHeightE = 10;
         detector->refGraphE = graphOf(nodes);
         auto* features = new ebs_ObjectArr;
         for (const ets_Float2DVec& node : nodes) {
           detector->nodeClusterE.append(node);
           features->push().objectPtr = owned(new vbf_L04Dns2x2Ftr);
         }
         detector->featureArrE.objectPtr = owned(features);
         detector->bitParamE = vbf_BitParam(2, 0);
         for (const char* name : {"n1", "n2", "n3"}) {
           detector->nodeNameListE.append(ebs_String(name));
           detector->nodeInfoListE.append(ebs_String("i"));
         }
         return owned(detector);
       }},
      {"epi_CommonDCR",
       [] {
         auto* carrier = new epi_CommonDCR;
         carrier->put(epi_MAIN_SPATIAL_GRAPH, graphOf({{10, 20}, {-4, 50}}));
         ebs_IntObj trackId;
         trackId.valueE = 7;
         carrier->put(epi_TRACK_ID, trackId);
         ebs_FloatObj age;
         age.valueE = 31;
         carrier->put(epi_AGE, age);
         carrier->setApproved(true);
         return owned(carrier);
       }},
      {"vcf_QuadFeature", [] { return owned(new vcf_QuadFeature(twoAtomQuadFeature())); }},
      {"vcf_ChannelArr",
       [] {
         auto* channels = new vcf_ChannelArr;
         channels->featureListE.append() = twoAtomQuadFeature();
         return owned(channels);
       }},
      {"vfr_FeatureVectorCreatorArr",
       [] {
         auto* creators = new vfr_FeatureVectorCreatorArr;
         creators->arrE.push() = vfr_DirectFeatureVectorCreator();
         creators->weightByConfidenceE = true;
         creators->normalizeVectorE = false;
         return owned(creators);
       }},
      {"ebs_StringArr",
       [] {
         auto* strings = new ebs_StringArr;
         strings->append("one");
         strings->append("");
         return owned(strings);
       }},
      {"ebs_StringListObj",
       [] {
         auto* strings = new ebs_StringListObj;
         strings->valueE.append(ebs_String("a"));
         strings->valueE.append(ebs_String("bc"));
         return owned(strings);
       }},
      {"ebs_IntAssoc",
       [] {
         auto* assoc = new ebs_IntAssoc;
         assoc->add("b", 1);
         assoc->add("a", 7);
         return owned(assoc);
       }},
      {"ebs_FloatArr",
       [] {
         auto* values = new ebs_FloatArr;
         for (float value : {1.0f, 2.5f, -3.0f}) values->append(value);
         return owned(values);
       }},
      {"ebs_ObjectArr",
       [] {
         auto* objects = new ebs_ObjectArr;
         objects->push() = ebs_IntObj(4);
         objects->push();
         objects->push() = ebs_StringObj();
         return owned(objects);
       }},
      {"ebs_ObjectList",
       [] {
         auto* objects = new ebs_ObjectList;
         objects->append() = ebs_FloatObj();
         objects->append() = ebs_IntObj(9);
         return owned(objects);
       }},
      {"ebs_ObjectSet",
       [] {
         auto* objects = new ebs_ObjectSet;
         objects->object(5, ebs_classId("ebs_IntObj"));
         objects->object(9, ebs_classId("ebs_FloatArr"));
         return owned(objects);
       }},
      {"egp_SpatialGraph",
       [] {
         return owned(new egp_SpatialGraph(graphOf({{1, 2}, {3, 4}})));
       }},
  };
  return objects;
}

// Each class whose records are stored, with the objects the record sweeps
// read: its default object, and its populated one where there is one.
void forEachStoredClass(
    const std::function<void(const ebs_ClassId&, const std::vector<ebs_ObjectPtr>&)>& visitA) {
  for (const Library& lib : libraries) {
    for (const ebs_FactoryEntry* entry = lib.factoryTable; entry->newFPtr != nullptr; ++entry) {
      const ebs_ClassId& cid = ebs_classId(entry->classId);
      if (kNeverStored.count(cid.name) != 0 || kStoredAsTheirContent.count(cid.name) != 0) {
        continue;
      }
      SCOPED_TRACE(cid.name);
      ebs_ObjectPtr plain;
      plain.create(cid);
      std::vector<ebs_ObjectPtr> objects = {plain};
      const auto populated = populatedObjects().find(cid.name);
      if (populated != populatedObjects().end()) objects.push_back(populated->second());
      visitA(cid, objects);
    }
  }
}

// The object a sweep reads object k's records into: the other object where
// the class has two (the default record read into the populated object and
// the other way round), else the default.
const ebs_ObjectPtr& targetOf(const std::vector<ebs_ObjectPtr>& objectsA, size_t kA) {
  return objectsA[objectsA.size() - 1 - kA];
}

// Both records of an object, or the error that writing one of them raised.
// The ascii record follows only where the binary one is beforeA's: a changed
// object may hold sizes whose ascii record would not fit in memory.
std::string recordsOf(const ebs_Object& objectA, const std::string& beforeA = "") {
  try {
    const std::string binary = ebs_record(esm_IO_BINARY, objectA) + '\n';
    if (!beforeA.empty() && beforeA.compare(0, binary.size(), binary) != 0) return binary;
    return binary + ebs_record(esm_IO_ASCII, objectA);
  } catch (const ert_Error& error) {
    return std::string("write refused: ") + error.text;
  }
}

// What reads of damaged records did.
struct SweepFigures {
  int32 classes = 0;
  int32 reads = 0;
  int32 refusals = 0;
  int32 unchanged = 0;  // refused reads that left their object as it was
  int32 accepted = 0;
  int32 roundTrips = 0;  // accepted reads whose object's record reads back as itself
};

// Reads bytesA (of io type ioTypeA) into a copy of targetA, whose records are
// beforeA. A refused read must leave the copy's records as they were; an
// accepted one must give an object whose binary record reads back into a
// fresh object of its class as the same record, and which rebuilds what
// depends on loaded data and copies itself or refuses that with the library's
// error.
void expectReadKeepsOrRoundTrips(esm_IOType ioTypeA, const std::string& bytesA,
                                 const ebs_Object& targetA, const std::string& beforeA,
                                 const std::string& whatA, SweepFigures& figuresA) {
  ++figuresA.reads;
  ebs_ObjectPtr into = targetA.clone();
  const std::string error = errorText([&] { ebs_readRecord(ioTypeA, bytesA, *into); });
  if (!error.empty()) {
    ++figuresA.refusals;
    const std::string after = recordsOf(*into, beforeA);
    EXPECT_EQ(after, beforeA) << whatA << ": " << error;
    if (after == beforeA) ++figuresA.unchanged;
    return;
  }
  ++figuresA.accepted;
  std::string record, again;
  const std::string fault = errorText([&] {
    record = ebs_record(esm_IO_BINARY, *into);
    ebs_ObjectPtr fresh;
    fresh.create(targetA.classId());
    ebs_readRecord(esm_IO_BINARY, record, *fresh);
    again = ebs_record(esm_IO_BINARY, *fresh);
  });
  EXPECT_EQ(fault, "") << whatA << ": the accepted object's record does not read back";
  EXPECT_EQ(again, record) << whatA << ": the accepted object's record reads back as another";
  if (fault.empty() && again == record) ++figuresA.roundTrips;
  errorText([&] {
    into->collectivate();
    into->clone();
  });
}

void printFigures(const char* kindA, const SweepFigures& figuresA) {
  std::printf(
      "%s: %i classes, %i records read, %i refused, %i left their object unchanged, %i "
      "accepted, %i of them read back as themselves\n",
      kindA, figuresA.classes, figuresA.reads, figuresA.refusals, figuresA.unchanged,
      figuresA.accepted, figuresA.roundTrips);
}

// Binary records are written whole, so a cut one is always damaged: every
// class's binary record (its populated one too, where there is one), cut at
// every byte, is refused, and a refused read leaves the object it was read
// into as it was. No class's binary record ends before its last byte, so
// none is exempt.
TEST(VisionSetUpTest, EveryCutBinaryRecordIsRefusedAndChangesNothing) {
  vtk_initLibraries();
  SweepFigures figures;
  forEachStoredClass([&](const ebs_ClassId&, const std::vector<ebs_ObjectPtr>& objectsA) {
    ++figures.classes;
    for (size_t k = 0; k < objectsA.size(); ++k) {
      const std::string record = ebs_record(esm_IO_BINARY, *objectsA[k]);
      const ebs_Object& target = *targetOf(objectsA, k);
      const std::string before = recordsOf(target);
      for (size_t cut = 0; cut < record.size(); ++cut) {
        const std::string what = "record " + std::to_string(k) + " of " +
                                 std::to_string(record.size()) + " bytes cut at " +
                                 std::to_string(cut);
        expectReadKeepsOrRoundTrips(esm_IO_BINARY, record.substr(0, cut), target, before, what,
                                    figures);
      }
    }
  });
  EXPECT_EQ(figures.accepted, 0);
  printFigures("cut binary records", figures);
}

// One change of a record and what it changed.
struct Mutation {
  std::string bytes;
  std::string what;
};

// Every single-byte change of a binary record: at each position the values
// 0x00, 0xFF, the byte + 1 and the byte - 1, where they differ from the byte.
std::vector<Mutation> binaryMutations(const std::string& recordA) {
  std::vector<Mutation> mutations;
  for (size_t at = 0; at < recordA.size(); ++at) {
    const uint8 byte = static_cast<uint8>(recordA[at]);
    std::set<uint8> values = {0x00, 0xFF, static_cast<uint8>(byte + 1),
                              static_cast<uint8>(byte - 1)};
    values.erase(byte);
    for (uint8 value : values) {
      Mutation mutation{recordA, "byte " + std::to_string(at) + " of " +
                                     std::to_string(recordA.size()) + " set to " +
                                     std::to_string(value)};
      mutation.bytes[at] = static_cast<char>(value);
      mutations.push_back(std::move(mutation));
    }
  }
  return mutations;
}

bool isWordStart(char cA) { return std::isalpha(static_cast<unsigned char>(cA)) || cA == '_'; }
bool isWordChar(char cA) { return std::isalnum(static_cast<unsigned char>(cA)) || cA == '_'; }
bool isDigit(char cA) { return std::isdigit(static_cast<unsigned char>(cA)) != 0; }

// The registered class names, the names that stand in for a class name or
// keyword of an ascii record.
const std::vector<std::string>& registeredNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    for (const Library& lib : libraries) {
      for (int32 i = 1; i < lib.classCount; ++i) {
        const char* name = lib.classIdArr[i].name;
        if (std::strcmp(name, "removed") != 0 && std::strcmp(name + 3, "_NoClass") != 0) {
          found.push_back(name);
        }
      }
    }
    return found;
  }();
  return names;
}

// Changes of an ascii record: each number (an optional sign, digits, an
// optional fraction and exponent, not part of a word) set to -1, 0, 1 and
// 2147483647, and each word (a class name or keyword) replaced by a
// registered class name other than itself, picked by seedA.
std::vector<Mutation> asciiMutations(const std::string& textA, uint32 seedA) {
  std::vector<Mutation> mutations;
  std::mt19937 random(seedA);
  const std::vector<std::string>& names = registeredNames();
  auto replace = [&](size_t fromA, size_t toA, const std::string& byA) {
    mutations.push_back({textA.substr(0, fromA) + byA + textA.substr(toA),
                         "'" + textA.substr(fromA, toA - fromA) + "' at " + std::to_string(fromA) +
                             " set to '" + byA + "'"});
  };
  size_t at = 0;
  while (at < textA.size()) {
    const size_t from = at;
    if (isWordStart(textA[at])) {
      while (at < textA.size() && isWordChar(textA[at])) ++at;
      const std::string word = textA.substr(from, at - from);
      std::string by = names[random() % names.size()];
      if (by == word) by = names[(random() % (names.size() - 1) + 1) % names.size()];
      replace(from, at, by);
      continue;
    }
    const bool signedNumber =
        (textA[at] == '-' || textA[at] == '+') && at + 1 < textA.size() && isDigit(textA[at + 1]);
    if (!signedNumber && !isDigit(textA[at])) {
      ++at;
      continue;
    }
    if (signedNumber) ++at;
    while (at < textA.size() && isDigit(textA[at])) ++at;
    if (at + 1 < textA.size() && textA[at] == '.' && isDigit(textA[at + 1])) {
      ++at;
      while (at < textA.size() && isDigit(textA[at])) ++at;
    }
    if (at + 1 < textA.size() && (textA[at] == 'e' || textA[at] == 'E') &&
        (isDigit(textA[at + 1]) || ((textA[at + 1] == '-' || textA[at + 1] == '+') &&
                                    at + 2 < textA.size() && isDigit(textA[at + 2])))) {
      at += 2;
      while (at < textA.size() && isDigit(textA[at])) ++at;
    }
    if (at < textA.size() && isWordChar(textA[at]) && !isDigit(textA[at])) {
      // digits that start a word, such as "3D": the word follows
      continue;
    }
    for (const char* value : {"-1", "0", "1", "2147483647"}) {
      if (textA.compare(from, at - from, value) != 0) replace(from, at, value);
    }
  }
  return mutations;
}

// The mutations a sweep reads: all of them when PHONE_FULL_RECORD_SWEEP is
// set, else a sample of at most limitA picked by seedA.
std::vector<Mutation> sampled(std::vector<Mutation> mutationsA, size_t limitA, uint32 seedA) {
  const char* full = std::getenv("PHONE_FULL_RECORD_SWEEP");
  if ((full != nullptr && *full != '\0' && std::strcmp(full, "0") != 0) ||
      mutationsA.size() <= limitA) {
    return mutationsA;
  }
  std::mt19937 random(seedA);
  for (size_t i = 0; i < limitA; ++i) {
    std::swap(mutationsA[i], mutationsA[i + random() % (mutationsA.size() - i)]);
  }
  mutationsA.resize(limitA);
  return mutationsA;
}

// A seed of its own for each class.
uint32 seedOf(const ebs_ClassId& cidA) { return cidA.number * 2654435761u + 119; }

// Mutations read per class and record kind by default, which keeps the sweep
// well under a minute in the instrumented build too; PHONE_FULL_RECORD_SWEEP=1
// reads every mutation.
constexpr size_t kMutationsPerClass = 400;

// A record can also be refused whole, for a value it holds. Every class's
// records (its populated ones too) with one byte changed (binary) or one
// number or word changed (ascii) are read into the other object of the
// class: a refused read leaves that object as it was, and an accepted one
// gives an object whose own record reads back as itself. By default each
// class reads a seeded sample of its mutations; PHONE_FULL_RECORD_SWEEP=1
// reads them all.
TEST(VisionSetUpTest, EveryMutatedRecordRefusedChangesNothing) {
  vtk_initLibraries();
  // Changed records of older versions and module masks read with warnings.
  WarningCapture warnings;
  SweepFigures binary, ascii;
  forEachStoredClass([&](const ebs_ClassId& cidA, const std::vector<ebs_ObjectPtr>& objectsA) {
    ++binary.classes;
    ++ascii.classes;
    for (size_t k = 0; k < objectsA.size(); ++k) {
      const ebs_Object& target = *targetOf(objectsA, k);
      const std::string before = recordsOf(target);
      const uint32 seed = seedOf(cidA) + static_cast<uint32>(k);
      if (kWithdrawn.count(cidA.name) == 0) {
        EXPECT_EQ(errorText([&] {
                    ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, *objectsA[k]),
                                   *target.clone());
                  }),
                  "")
            << "the unchanged record " << k;
      }
      for (const Mutation& mutation :
           sampled(binaryMutations(ebs_record(esm_IO_BINARY, *objectsA[k])), kMutationsPerClass,
                   seed)) {
        expectReadKeepsOrRoundTrips(esm_IO_BINARY, mutation.bytes, target, before,
                                    "binary record " + std::to_string(k) + ": " + mutation.what,
                                    binary);
      }
      for (const Mutation& mutation :
           sampled(asciiMutations(ebs_record(esm_IO_ASCII, *objectsA[k]), seed), kMutationsPerClass,
                   seed)) {
        expectReadKeepsOrRoundTrips(esm_IO_ASCII, mutation.bytes, target, before,
                                    "ascii record " + std::to_string(k) + ": " + mutation.what,
                                    ascii);
      }
    }
  });
  printFigures("mutated binary records", binary);
  printFigures("mutated ascii records", ascii);
}

}  // namespace
