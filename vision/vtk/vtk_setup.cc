#include "vision/vtk/vtk_setup.h"

#include "vision/ert/ert_error.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcs/vcs_library.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfv/vfv_library.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vin/vin_library.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vmm/vmm_library.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vqc/vqc_library.h"
#include "vision/vtk/vtk_error.h"
#include "vision/vtr/vtr_library.h"

namespace {

constexpr const char* initSignature = "void vtk_initLibraries()";

}  // namespace

void vtk_SetUp::run(const std::function<void()>& stepsA) {
  if (doneE) return;
  if (failedE) throw vtk_Error("%s", failureE.c_str());
  try {
    stepsA();
  } catch (const ert_Error& error) {
    failedE = true;
    failureE = std::string(initSignature) + ":\n" + error.text;
    throw vtk_Error("%s", failureE.c_str());
  } catch (const vtk_Error& error) {
    failedE = true;
    // The text without the class name that the new error puts in front.
    const std::string text(error.text());
    const std::string prefix = std::string(error.className()) + " ";
    failureE = text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
    throw vtk_Error("%s", failureE.c_str());
  }
  doneE = true;
}

void vtk_initLibraries() {
  static vtk_SetUp setUp;
  setUp.run([] {
    // Each library's init brings up the libraries it builds on first.
    vbs_init();
    vfr_init();
    vfh_init();
    vpf_init();
    vqc_init();
    vgc_init();
    vlf_init();
    vcs_init();
    vcf_init();
    vfv_init();
    vtr_init();
    vmm_init();
    vcr_init();
    vin_init();
  });
}
