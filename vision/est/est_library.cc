/*
 * Creates the library's objects from their class numbers and registers the class table and factory
 * with the class system. est_init initialises ets first and then calls est_register, which hands
 * over est_create. Two file-local flags let later calls return at once.
 */
#include "vision/est/est_library.h"

#include "vision/est/est_ica_lda.h"
#include "vision/est/est_kalman.h"
#include "vision/est/est_kernels.h"
#include "vision/est/est_svm.h"
#include "vision/ets/ets_library.h"

// Numbers may be left out: 0xC008 has no row, so est_create refuses it. The row with 0 must stay
// last.
const ebs_FactoryEntry est_factoryTable[] = {
    {0xC005, &ebs_newObject<est_FloatLinEstResult>},
    {0xC006, &ebs_newObject<est_LinearEstimator>},
    {0xC009, &ebs_newObject<est_KalmanReg>},
    {0xC00A, &ebs_newObject<est_KalmanSeq>},
    {0xC00B, &ebs_newObject<est_KalmanSRIF>},
    {0xC00C, &ebs_newObject<est_LDA>},
    {0xC00D, &ebs_newObject<est_ICA>},
    {0xC00E, &ebs_newObject<est_SVM>},
    {0xC00F, &ebs_newObject<est_SVMTrainParam>},
    {0xC010, &ebs_newObject<est_IdentityKernel>},
    {0xC011, &ebs_newObject<est_GaussianKernel>},
    {0xC012, &ebs_newObject<est_SVMTrainData>},
    {0xC013, &ebs_newObject<est_FermiKernel>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* est_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* est_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* est_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, est_factoryTable, est_classIdArr, est_classCount, messages);
}

void est_register() {
  if (registered) return;
  // Set before the call below, so a nested call would return instead of registering twice.
  registered = true;
  ebs_registerLib(est_libType, est_classIdArr, est_classCount, &est_create);
}

void est_init() {
  if (initialized) return;
  initialized = true;
  ets_init();
  est_register();
}
