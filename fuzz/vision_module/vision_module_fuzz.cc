// Models read from memory through the public interface, as the face
// detection reads its model buffers: the first byte picks a module
// (vtk_GeneralModule) or a relator (vtk_Relator), the rest is the buffer, a
// text or binary object record detected from its content. File names inside
// resolve along VXT_PATH only, which this target points at a directory of
// its own holding one small record. A module that loads is copied, written
// back, and run once on a small grey and colour picture, as a model is
// after loading.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "vision/epi/epi_module.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vtk/vtk_dcr.h"
#include "vision/vtk/vtk_error.h"
#include "vision/vtk/vtk_module.h"
#include "vision/vtk/vtk_relator.h"
#include "vision/vtk/vtk_setup.h"

namespace {

void Quiet(const char*) {}

// The directory VXT_PATH names: one record, "m.txt".
void MakeRecordDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/vision_module_fuzz.XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr) fuzz_fail("no directory for the named records");
  const std::string file = dir + "/m.txt";
  FILE* f = fopen(file.c_str(), "w");
  if (f == nullptr) fuzz_fail("cannot write %s", file.c_str());
  fputs("ebs_FloatArr size = 2 ( 1, 2.5 )", f);
  fclose(f);
  setenv("VXT_PATH", dir.c_str(), 1);
}

void RunModule(const vtk_GeneralModule& moduleA) {
  std::vector<uint8> picture(16 * 12 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8>(i * 37);
  for (vtk_ImageType type : {vtk_GRAY_BYTE, vtk_RGB_BYTE}) {
    try {
      vtk_DCR dcr;
      dcr.putImage(picture.data(), 16, 12, type);
      moduleA.in(dcr);
      dcr = moduleA.out();
      float values[4];
      dcr.approved();
      dcr.confidence();
      dcr.getNodePosition(0, &values[0], &values[1], &values[2]);
      dcr.getPoseAngles(&values[0], &values[1], &values[2]);
    } catch (const vtk_Error&) {
    } catch (const ert_Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeRecordDirectory();
  vtk_initLibraries();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8> buffer(data + 1, data + size);
  const uint32 bufferSize = static_cast<uint32>(buffer.size());
  if ((data[0] & 1) != 0) {
    vtk_Relator relator;
    try {
      relator.read(buffer.data(), bufferSize);
    } catch (const vtk_Error&) {
    } catch (const ert_Error&) {
    }
    try {
      vtk_Relator copy(relator);
    } catch (const vtk_Error&) {
    }
    return 0;
  }
  vtk_GeneralModule module;
  try {
    module.read(buffer.data(), bufferSize);
  } catch (const vtk_Error&) {
    return 0;
  } catch (const ert_Error&) {
    return 0;
  }
  try {
    esm_OutMemStream out(esm_IO_BINARY);
    module.module().write(out);
  } catch (const ert_Error& error) {
    // A module read from a record can always be written in binary.
    fuzz_fail("writing a read module failed: %s", error.text);
  }
  vtk_GeneralModule copy;
  try {
    copy = module;
  } catch (const vtk_Error&) {
    return 0;
  }
  RunModule(module);
  return 0;
}
