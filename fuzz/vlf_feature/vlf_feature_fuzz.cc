// A cascade feature read from a record (the first byte picks ascii or
// binary; any class the factory makes, composites included) is evaluated on
// every patch position of a small fixed picture, in all its forms, and again
// rolled and mirrored: whatever the model holds, the evaluations must stay
// inside the picture's tables and return -1, 0 or 1. The bytes after the
// record are read into a copy of the feature first, and a refusal must
// leave it unchanged.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/refused_read.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 pictureWidth = 40;
constexpr int32 pictureHeight = 32;

void Quiet(const char*) {}

struct Picture {
  Picture() : image(pictureWidth, pictureHeight, true) {
    for (int32 y = 0; y < pictureHeight; ++y) {
      for (int32 x = 0; x < pictureWidth; ++x) {
        const bool bright = x >= 10 && x < 22 && y >= 8 && y < 20;
        image.pixels()[y * pictureWidth + x] =
            static_cast<uint8>(bright ? 220 : 30 + (x * 7 + y * 13) % 50);
      }
    }
    whole.init(image, sum, sq);
  }
  eim_ByteImage image;
  ebs_IntArr sum, sq;
  vlf_Patch whole;
};

Picture& ThePicture() {
  static Picture picture;
  return picture;
}

void CheckStatus(int32 statusA, const char* formA) {
  if (statusA < -1 || statusA > 1) fuzz_fail("%s returned %i", formA, statusA);
}

// Every form at every position of the feature's patch size.
void Scan(const vlf_Feature& featureA) {
  const int32 w = featureA.patchWidth(), h = featureA.patchHeight();
  if (w < 1 || h < 1 || w > pictureWidth || h > pictureHeight) return;
  vlf_Patch patch = ThePicture().whole;
  patch.widthE = w;
  patch.heightE = h;
  for (int32 y = 0; y + h <= pictureHeight; y += 3) {
    vlf_Patch row = patch;
    if (!row.moveBy(0, y)) fuzz_fail("row %i refused", y);
    do {
      vlf_Opinion opinion;
      opinion.reset();
      CheckStatus(featureA.evaluate(row, opinion), "evaluate( patch, opinion )");
      CheckStatus(featureA.evaluate(row), "evaluate( patch )");
      CheckStatus(featureA.evaluate(row, 0.02f), "evaluate( patch, norm )");
      CheckStatus(featureA.evaluate(row, opinion, 0.02f), "evaluate( patch, opinion, norm )");
      featureA.activity(row);
    } while (row.stepRight() && row.stepRight());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  ThePicture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ebs_ObjectRef ref;
  const esm_IOType form = data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY;
  int64 consumed = 0;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1), form);
    ref.read(in);
    consumed = in.tellg();
  } catch (const ert_Error&) {
    return 0;
  }
  if (ref.isEmpty() || !ref.objectPtr->isKindOf(vlf_classIdArr[1])) return 0;
  fuzz_checkRefusedReadKeeps(*ref.objectPtr, data + 1 + consumed, size - 1 - consumed, form);
  auto* feature = dynamic_cast<vlf_Feature*>(ref.objectPtr.get());
  if (feature == nullptr) return 0;
  const uint8 turns = data[0];
  try {
    Scan(*feature);
    feature->roll(90.0f * ((turns >> 1) % 4));
    if ((turns & 8) != 0) feature->mirror((turns & 16) != 0 ? 90.0f : 0.0f);
    Scan(*feature);
  } catch (const ert_Error&) {
  }
  return 0;
}
