/*
 * Brings up the class tables of the vision libraries by running their one-shot inits in one fixed
 * sequence, so that classes can then be found by name or number.
 */
#include "vision/vision_libraries.h"

#include "vision/ebs/ebs_library.h"
#include "vision/egc/egc_library.h"
#include "vision/ege/ege_library.h"
#include "vision/egp/egp_library.h"
#include "vision/egr/egr_library.h"
#include "vision/eim/eim_library.h"
#include "vision/enn/enn_library.h"
#include "vision/epi/epi_library.h"
#include "vision/est/est_library.h"
#include "vision/ets/ets_library.h"
#include "vision/evc/evc_library.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcs/vcs_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vfv/vfv_library.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vin/vin_library.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vmm/vmm_library.h"
#include "vision/vop/vop_library.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpi/vpi_library.h"
#include "vision/vpt/vpt_library.h"
#include "vision/vqc/vqc_library.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtr/vtr_library.h"

// Direct and nested calls overlap here, and registering a table twice through vbs_registerLib
// raises an ert_Error, so this relies on each init doing nothing after its first run. An error
// from an init leaves this function at once, with the later libraries not yet started.
void vision_initAllLibraries() {
  // Each library's init brings up the libraries it builds on first.
  ebs_init();
  ets_init();
  egr_init();
  eim_init();
  egp_init();
  epi_init();
  enn_init();
  ege_init();
  est_init();
  evc_init();
  egc_init();
  vbs_init();
  vcl_init();
  vgc_init();
  vde_init();
  vbf_init();
  vcf_init();
  vtp_init();
  vtr_init();
  vcr_init();
  vcs_init();
  vpt_init();
  vcv_init();
  vfs_init();
  // Calls vfr_init, vfs_init and epi_init itself before it registers its own 31 slots, so the
  // vfr_init call below finds its work done.
  vfh_init();
  vfr_init();
  vfv_init();
  vmm_init();
  vop_init();
  vpf_init();
  vpi_init();
  vqc_init();
  vlf_init();
  vin_init();
}
