#include "vision/vbs/vbs_library.h"

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_error.h"

ebs_LibId vbs_libIdArr[vbs_branchLibCount] = {
    {1024, "v_Basic", "bs"},
    {1025, "v_FaceRec", "fr"},
    {1026, "v_Quendal", "tk"},
    {1027, "v_TrackEngine", "te"},
    {1028, "v_TrackToolKit", "tt"},
    {1029, "v_FeatureTracker", "ft"},
    {1030, "Application", "ap"},
    {1031, "v_TavrinEyeDetector", "ke"},
    {1032, "v_Camera", "ca"},
    {1033, "v_CameraUI", "cu"},
    {1034, "v_StereoEngine", "se"},
    {1035, "v_StereoToolKit", "st"},
    {1036, "v_GraphTrainEngine", "ge"},
    {1037, "v_StereoRelator", "sr"},
    {1038, "v_StereoDetector", "sd"},
    {1039, "v_StereoCalibration", "sc"},
    {1040, "v_Calibration", "cb"},
    {1041, "v_RectangleFeatureTrainEngine", "re"},
    {1042, "v_SkinAnalysis", "sa"},
    {1043, "v_FRStatistics", "fs"},
    {1044, "v_FRExperimental", "fx"},
    {1045, "v_FRHighRes", "fh"},
    {1046, "v_BitFeature", "bf"},
    {1047, "v_BitFeatureTrainEngine", "be"},
    {1048, "v_OpenCV", "oc"},
    {1049, "v_FDExperimental", "fd"},
    {1050, "v_MarbeckDetector", "si"},
    {1051, "v_RedEye", "rd"},
    {1052, "v_PatchFeature", "pf"},
    {1053, "v_PatchFeatureTrainEngine", "pe"},
    {1054, "v_TrainEngine", "tn"},
    {1055, "v_Detector", "de"},
    {1056, "v_PRExperimental", "pr"},
    {1057, "v_LMExperimental", "lm"},
    {1058, "v_PeripheralCue", "pc"},
    {1059, "v_QuantumCue", "qc"},
    {1060, "v_GenderClassifier", "gc"},
    {1061, "v_PolyFeature", "lf"},
    {1062, "v_CueSearcher", "cs"},
    {1063, "v_ChromeFeature", "cf"},
    {1064, "v_FeatureVectorCreator", "fv"},
    {1065, "v_Tracker", "tr"},
    {1066, "v_Classifier", "cl"},
    {1067, "v_PreCue", "pt"},
    {1068, "v_Operator", "op"},
    {1069, "v_PreImage", "pi"},
    {1070, "v_Converter", "cv"},
    {1071, "v_Topology", "tp"},
    {1072, "v_ModelManager", "mm"},
    {1073, "v_Clusterer", "cr"},
    {1074, "v_ImageNeuralNet", "in"},
};

const ebs_FactoryEntry vbs_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool initialized = false;
bool libInitialized = false;
bool branchInitialized = false;

}  // namespace

ebs_Object* vbs_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vbs_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vbs_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vbs_factoryTable, vbs_classIdArr, vbs_classCount, messages);
}

void vbs_initBranch() {
  if (branchInitialized) return;
  branchInitialized = true;
  ebs_registerBranch(1, vbs_libIdArr, vbs_branchLibCount);
}

void vbs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA,
                     ebs_CreateFPtr createFPtrA) {
  vbs_initBranch();
  uint32 index = libTypeA & 0x3ff;
  if (index >= static_cast<uint32>(vbs_branchLibCount)) {
    throw ert_Error(
        "void vbs_registerLib( ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA, "
        "ebs_CreateFPtr createFPtrA ): lib index number '%u' is out of range [0, %u]",
        index, static_cast<uint32>(vbs_branchLibCount - 1));
  }
  vbs_libIdArr[index].init(sizeA, classIdArrA, createFPtrA, &ebs_branchId(1));
}

void vbs_initLib() {
  if (libInitialized) return;
  libInitialized = true;
  vbs_registerLib(vbs_libType, vbs_classIdArr, vbs_classCount, &vbs_create);
}

void vbs_init() {
  if (initialized) return;
  initialized = true;
  ebs_init();
  vbs_initLib();
}
