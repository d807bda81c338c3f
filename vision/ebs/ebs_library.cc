#include "vision/ebs/ebs_library.h"

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_carriers.h"
#include "vision/ebs/ebs_code_version.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ert/ert_error.h"
#include "vision/esm/esm_init.h"

ebs_LibId ebs_kernelLibIdArr[ebs_kernelLibCount] = {
    {0, "Basic", "bs"},
    {1, "Tensor", "ts"},
    {2, "Graphics", "gr"},
    {3, "Geometry", "ge"},
    {4, "Image", "im"},
    {5, "Application", "ap"},
    {6, "ImageTrafo", "it"},
    {7, "Graph", "gp"},
    {8, "UIComponents", "uc"},
    {9, "JetComparison", "cm"},
    {10, "GraphMatch", "gm"},
    {11, "API", "pi"},
    {12, "Statistics", "st"},
    {13, "NeuralNet", "nn"},
    {14, "AdaptedNet", "an"},
    {15, "ElasticMatch", "em"},
    {16, "UI", "ui"},
    {17, "Measure", "ms"},
    {18, "HCodec", "hc"},
    {19, "GraphUI", "gu"},
    {20, "MultiCue", "mc"},
    {21, "VisualCue", "vc"},
    {22, "GaborCue", "gc"},
    {23, "Sample", "sa"},
    {24, "OldVideoSource", "ov"},
    {25, "FixedGaborCue", "fg"},
    {26, "Audio", "au"},
    {27, "AudioUI", "ai"},
    {28, "Zip", "zp"},
    {29, "VideoSource", "vs"},
    {30, "VideoSourceAPI", "va"},
    {31, "RectangleFeature", "rf"},
};

// clang-format off
const ebs_FactoryEntry ebs_factoryTable[] = {
    {1, &ebs_newObject<ebs_AbsPhaseArr>},
    {2, &ebs_newObject<ebs_BoolArr>},
    {3, &ebs_newObject<ebs_ByteArr>},
    {5, &ebs_newObject<ebs_ComplexArr>},
    {6, &ebs_newObject<ebs_DoubleArr>},
    {7, &ebs_newObject<ebs_FloatArr>},
    {8, &ebs_newObject<ebs_FloatArrArr>},
    {9, &ebs_newObject<ebs_FloatArrArrArr>},
    {10, &ebs_newObject<ebs_IntArr>},
    {13, &ebs_newObject<ebs_ShortArr>},
    {16, &ebs_newObject<ebs_IntAssoc>},
    {21, &ebs_newObject<ebs_ObjectList>},
    {22, &ebs_newObject<ebs_ObjectArr>},
    {25, &ebs_newObject<ebs_FloatObj>},
    {26, &ebs_newObject<ebs_IntObj>},
    {27, &ebs_newObject<ebs_StringObj>},
    {28, &ebs_newObject<ebs_StringListObj>},
    {29, &ebs_newObject<ebs_BoolObj>},
    {30, &ebs_newObject<ebs_ObjectFList>},
    {31, &ebs_newObject<ebs_DoubleObj>},
    {32, &ebs_newObject<ebs_ObjectSet>},
    {34, &ebs_newObject<ebs_CodeVersion>},
    {35, &ebs_newObject<ebs_Int64Arr>},
    {36, &ebs_newObject<ebs_StringArr>},
    {37, &ebs_newObject<ebs_Int64Obj>},
    {39, &ebs_newObject<ebs_ObjectSSet>},
    {41, &ebs_newObject<ebs_ObjectISet>},
    {45, &ebs_newObject<ebs_Processor>},
    {46, &ebs_newObject<ebs_CallbackProcessor>},
    {47, &ebs_newObject<ebs_ObjectStack>},
    {0, nullptr},  // end of table
};
// clang-format on

namespace {

bool initialized = false;
bool libInitialized = false;
bool branchInitialized = false;

}  // namespace

ebs_Object* ebs_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* ebs_create( uint32 classIdA ): cannot create class of type number '%i' class "
      "is not registred",
      "ebs_Object* ebs_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      true};
  return ebs_createFromTable(classIdA, ebs_factoryTable, ebs_classIdArr, ebs_classCount, messages);
}

void ebs_initBranch() {
  if (branchInitialized) return;
  branchInitialized = true;
  ebs_registerBranch(0, ebs_kernelLibIdArr, ebs_kernelLibCount);
}

void ebs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA,
                     ebs_CreateFPtr createFPtrA) {
  ebs_initBranch();
  uint32 index = libTypeA & 0x3ff;
  if (index >= static_cast<uint32>(ebs_kernelLibCount)) {
    throw ert_Error(
        "void ebs_registerLib( ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA, "
        "ebs_CreateFPtr createFPtrA ): lib index number '%i' is out of range [0, %i]",
        static_cast<int32>(index), ebs_kernelLibCount - 1);
  }
  ebs_kernelLibIdArr[index].init(sizeA, classIdArrA, createFPtrA, &ebs_branchId(0));
}

void ebs_initLib() {
  if (libInitialized) return;
  libInitialized = true;
  ebs_registerLib(ebs_libType, ebs_classIdArr, ebs_classCount, &ebs_create);
}

void ebs_init() {
  if (initialized) return;
  initialized = true;
  esm_init();
  ebs_initLib();
  ebs_initPhaseTables();
}
