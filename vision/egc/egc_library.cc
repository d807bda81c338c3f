/*
 * Ties the library's class numbers to functions that make the objects, so that an object can be
 * created from its number alone. Registration passes the class table and egc_create to the base
 * library, which can then call back for classes of library 22. Initialisation brings up the
 * libraries underneath first and registers last; both steps run once.
 */
#include "vision/egc/egc_library.h"

#include "vision/egc/egc_bunch.h"
#include "vision/egc/egc_compact_jets.h"
#include "vision/egc/egc_compact_relator.h"
#include "vision/egc/egc_disp_graph_image_relator.h"
#include "vision/egc/egc_frq_kernel.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_hom_cue_image.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_net_cue.h"
#include "vision/egc/egc_pyr_cue_image.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/egc/egc_spc_trafo.h"
#include "vision/egc/egc_thr_relators.h"
#include "vision/egc/egc_train_records.h"
#include "vision/enn/enn_library.h"
#include "vision/evc/evc_library.h"

// clang-format off
const ebs_FactoryEntry egc_factoryTable[] = {
    {0x16001, &ebs_newObject<egc_GaborParam>},
    {0x16002, &ebs_newObject<egc_SpcTrafo>},
    {0x16003, &ebs_newObject<egc_FrqTrafo>},
    {0x16004, &ebs_newObject<egc_SpcKernel>},
    {0x16005, &ebs_newObject<egc_FrqKernel>},
    {0x16006, &ebs_newObject<egc_AbsCue>},
    {0x16007, &ebs_newObject<egc_APhCue>},
    {0x16008, &ebs_newObject<egc_AbsHomCueArr>},
    {0x16009, &ebs_newObject<egc_APhHomCueArr>},
    {0x1600A, &ebs_newObject<egc_AbsHomCueImg>},
    {0x1600B, &ebs_newObject<egc_APhHomCueImg>},
    {0x1600C, &ebs_newObject<egc_AbsPyrCueImg>},
    {0x1600D, &ebs_newObject<egc_APhPyrCueImg>},
    {0x1600E, &ebs_newObject<egc_APhSpcCueImg>},
    {0x1600F, &ebs_newObject<egc_AbsHomTrf>},
    {0x16010, &ebs_newObject<egc_APhHomTrf>},
    {0x16011, &ebs_newObject<egc_AbsPyrTrf>},
    {0x16012, &ebs_newObject<egc_APhPyrTrf>},
    {0x16013, &ebs_newObject<egc_APhSpcTrf>},
    {0x16014, &ebs_newObject<egc_AbsNetCue>},
    {0x16015, &ebs_newObject<egc_AbsNetCueArr>},
    {0x16016, &ebs_newObject<egc_AbsNetGraph>},
    {0x16017, &ebs_newObject<egc_APhBunchCue>},
    {0x16018, &ebs_newObject<egc_APhBunchCueArr>},
    {0x16019, &ebs_newObject<egc_APhBunchGraph>},
    {0x1601A, &ebs_newObject<egc_DispGraphImageRelator>},
    {0x1601B, &ebs_newObject<egc_DispCueArrThrRelator>},
    {0x1601C, &ebs_newObject<egc_DispCueArrThrWgtRelator>},
    {0x1601D, &ebs_newObject<egc_NetIntegrator>},
    {0x1601E, &ebs_newObject<egc_TrainDataParam>},
    {0x1601F, &ebs_newObject<egc_NetGraphTrainParam>},
    {0x16020, &ebs_newObject<egc_APhCompactCueArr>},
    {0x16021, &ebs_newObject<egc_APhCompactCueArrRelator>},
    {0x16022, &ebs_newObject<egc_APhReducedCueArr>},
    {0, nullptr},  // end of table
};
// clang-format on

namespace {

// Two flags, because egc_register may be called by itself: a later egc_init still starts evc and
// enn, and its own call to egc_register returns at once. They are plain bools, so the first calls
// belong on one thread.
bool registered = false;
bool initialized = false;

}  // namespace

// The messages separate two failures: a number that is not in the class table, reported as a
// number, and a known class that cannot be made, reported by name.
ebs_Object* egc_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* egc_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* egc_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, egc_factoryTable, egc_classIdArr, egc_classCount, messages);
}

void egc_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(egc_libType, egc_classIdArr, egc_classCount, &egc_create);
}

void egc_init() {
  if (initialized) return;
  // Set before the other libraries start, so a call back into egc_init from their start-up would
  // return and not recurse.
  initialized = true;
  // The cue classes derive from evc types and the net cue evaluates an enn_Net, so both libraries
  // come before registration.
  evc_init();
  enn_init();
  egc_register();
}
