// A patch-feature library object read from a record (the first byte picks
// ascii or binary). A feature is evaluated on every window of a fixed
// picture through integral images of two row lengths and on byte patches,
// then converted to the compact form when it is a rectangle cascade, and
// turned and mirrored; a summed-area-table scanner scans the picture at
// every scale with a small rectangle feature. Whatever the record holds,
// the calls must stay inside their tables and end; the two row lengths must
// give the same activities.
#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/vpf_rect_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"

namespace {

constexpr int32 pictureWidth = 40;
constexpr int32 pictureHeight = 32;
// The wider image holds the picture at its left.
constexpr int32 wideWidth = 53;

void Quiet(const char*) {}

struct Picture {
  eim_ByteImage image;
  eim_ByteImage wide;
  eim_IntImage sum, sqSum, wideSum, wideSqSum;
};

Picture& ThePicture() {
  static Picture picture;
  return picture;
}

void DrawPicture() {
  Picture& p = ThePicture();
  p.image.size(pictureWidth, pictureHeight);
  p.wide.size(wideWidth, pictureHeight);
  p.wide.fill(31);
  for (int32 y = 0; y < pictureHeight; ++y) {
    for (int32 x = 0; x < pictureWidth; ++x) {
      const uint8 v = static_cast<uint8>((x * 37 + y * 11 + (x * y) % 13) * 7);
      p.image.pixel(x, y) = v;
      p.wide.pixel(x, y) = v;
    }
  }
  vpf_buildTables(p.image.pixels(), pictureWidth, pictureHeight, pictureWidth, p.sum, p.sqSum);
  vpf_buildTables(p.wide.pixels(), wideWidth, pictureHeight, wideWidth, p.wideSum, p.wideSqSum);
}

const uint32* Entry(const eim_IntImage& tableA, int32 xA, int32 yA) {
  return reinterpret_cast<const uint32*>(tableA.pixels()) + yA * tableA.widthE + xA;
}

// Every window of the picture through both integral images and as bytes.
void Evaluate(const vpf_Feature& featureA) {
  const int32 w = featureA.patchWidth();
  const int32 h = featureA.patchHeight();
  if (w < 1 || h < 1 || w > pictureWidth || h > pictureHeight) return;
  const Picture& p = ThePicture();
  for (int32 y = 0; y + h <= pictureHeight; y += 3) {
    for (int32 x = 0; x + w <= pictureWidth; x += 3) {
      try {
        const float a = featureA.activity(Entry(p.sum, x, y), p.sum.widthE, 0.03f);
        const float b = featureA.activity(Entry(p.wideSum, x, y), p.wideSum.widthE, 0.03f);
        if (!(a == b) && !(std::isnan(a) && std::isnan(b))) {
          fuzz_fail("activity %g on rows of %i entries, %g on rows of %i", a, p.sum.widthE, b,
                    p.wideSum.widthE);
        }
      } catch (const ert_Error&) {
      }
      try {
        featureA.activity(&p.image.pixel(x, y), pictureWidth);
      } catch (const ert_Error&) {
      }
    }
  }
}

void TurnAndMirror(vpf_Feature& featureA) {
  try {
    featureA.rotateRight90();
    Evaluate(featureA);
    featureA.mirrorX();
    featureA.rotateLeft90();
    featureA.mirrorY();
    Evaluate(featureA);
  } catch (const ert_Error&) {
  }
}

void Scan(vpf_SatScanner& scannerA) {
  if (!(scannerA.scaleStepE >= 1.05f)) return;
  vpf_RectFeature feature;
  feature.patchWidthE = 2;
  feature.patchHeightE = 2;
  feature.tblSizeE = 2;
  const int16 corners[] = {0, 1, 3, 4, 1, 2, 4, 5};
  for (int16 c : corners) feature.idxArrE.append(c);
  feature.cntArrE.append(2);
  feature.wgtArrE.append(1.0f);
  feature.wgtArrE.append(-1.0f);
  feature.thrArrE.append(0.0f);
  feature.actArrE.append(-1.0f);
  feature.actArrE.append(1.0f);
  const bool tooLarge = static_cast<int64>(scannerA.borderWidthE) * 2 * pictureHeight > 1 << 22;
  if (tooLarge) return;
  try {
    scannerA.assign(ThePicture().image, ets_IntRect());
    int32 windows = 0;
    do {
      if (scannerA.positionCount() < 1) break;
      scannerA.reset();
      do {
        scannerA.activity(feature, 0.0f);
      } while (scannerA.next(1) && ++windows < 100000);
    } while (scannerA.nextScale());
    scannerA.goTo(ets_Float3DVec(5, 5, scannerA.scaleE * 1.2f));
    scannerA.activity(feature, 0.0f);
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  DrawPicture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ebs_ObjectRef ref;
  try {
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1),
                       data[0] % 2 == 0 ? esm_IO_ASCII : esm_IO_BINARY);
    ref.read(in);
  } catch (const ert_Error&) {
    return 0;
  }
  if (ref.isEmpty()) return 0;
  ebs_Object& object = *ref.objectPtr;
  if (auto* scanner = dynamic_cast<vpf_SatScanner*>(&object)) {
    Scan(*scanner);
    return 0;
  }
  auto* feature = dynamic_cast<vpf_Feature*>(&object);
  if (feature == nullptr) return 0;
  Evaluate(*feature);
  if (const auto* rect = dynamic_cast<const vpf_RectFeature*>(feature)) {
    try {
      vpf_CompactRectFeature compact(*rect);
      Evaluate(compact);
      TurnAndMirror(compact);
    } catch (const ert_Error&) {
    }
  }
  TurnAndMirror(*feature);
  return 0;
}
