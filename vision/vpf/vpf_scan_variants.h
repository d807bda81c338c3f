#ifndef VISION_VPF_VPF_SCAN_VARIANTS_H_
#define VISION_VPF_VPF_SCAN_VARIANTS_H_

// What the scan features share: the roll variants of a set of roll steps,
// the landmark graph mirrored left to right, the compact conversion of a
// feature reference, the checks of the feature references read from a
// record, and the walk over the pre-scan grid.
//
// Roll steps: n features trained for the rolls 0, 90/n, ..., below 90
// degrees serve every roll k * 90/n of a full turn: roll k is element
// (k + 2n) mod n turned by the quadrant of k + 2n, quadrant 2 (rolls in
// [0, 90)) being the elements themselves.

#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vpf/vpf_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"

// One roll kept for a requested roll range.
struct vpf_RollVariant {
  float roll;
  // The element of the roll steps it is made of.
  int32 element;
  // Quarter turns to the right (negative: to the left) that element needs;
  // 0 means the variant is the element itself.
  int32 quarterTurns;
};

// The rolls k * step (step = 90 / nA) of k = -2nA .. 2nA - 1 that lie
// strictly between rollMidA - step / 2 and rollMidA + rollRangeA + step / 2,
// in increasing order.
std::vector<vpf_RollVariant> vpf_rollVariants(int32 nA, float rollMidA, float rollRangeA);

// Turns featureA by quarterTurnsA quarter turns: right when positive, left
// when negative.
void vpf_turn(vpf_Feature& featureA, int32 quarterTurnsA);

// Mirrors a landmark graph of a patch widthA wide: every node's x becomes
// widthA - x, and the left and right landmark ids swap (0 and 1, 240 and
// 241).
void vpf_mirrorGraph(egp_SpatialGraph& graphA, float widthA);

// Replaces a vpf_RectFeature held by refA by its compact form; an array or
// list of features becomes an ebs_ObjectArr of the same elements with every
// vpf_RectFeature among them converted. Anything else stays.
void vpf_compactFeatureRef(ebs_ObjectRef& refA);

// A counted pointer that becomes the only owner of a new object.
ebs_ObjectPtr vpf_adopt(ebs_Object* objectA);

// The feature held by refA, or null when it holds none or another class.
const vpf_Feature* vpf_refFeature(const ebs_ObjectRef& refA);
// refA's object as a collection, or null when it is none.
const ebs_ObjectCollection* vpf_refCollection(const ebs_ObjectRef& refA);
// The feature held by refA, or element 0 of the collection it holds; null
// when there is none.
const vpf_Feature* vpf_firstFeature(const ebs_ObjectRef& refA);

// Checks a feature reference read from a record: empty, a vpf_Feature, or
// (when collectionsA) a non-empty collection whose every element is a
// vpf_Feature. Returns the number of elements (0 for a single feature or
// none); throws "%s:\n<whatA> ..." naming signatureA otherwise.
int32 vpf_checkFeatureRef(const ebs_ObjectRef& refA, bool collectionsA, const char* whatA,
                          const char* signatureA);

// Throws naming signatureA when featureA's patch is larger than the
// scanner's window, whose tables it would read beyond.
void vpf_checkWindow(const vpf_Feature& featureA, const vpf_SatScanner& scannerA,
                     const char* signatureA);

// The pre-scan grid of stride strideA over the scanner's current level for
// a feature of widthA x heightA: at every grid point whose pre activity
// (preA) exceeds thresholdA, the stride x stride block around it is visited
// and evalA() called at each of its positions. A block position that goTo
// refuses leaves the window where it was, so evalA() sees that one again.
template <class EvalA>
void vpf_preScanGrid(vpf_SatScanner& scannerA, const vpf_Feature& preA, int32 strideA, int32 widthA,
                     int32 heightA, float thresholdA, float contrastThrA, EvalA&& evalA) {
  const int32 half = strideA / 2;
  for (int32 y = half; y <= scannerA.workHeightE - heightA - half; y += strideA) {
    for (int32 x = half; x <= scannerA.workWidthE - widthA - half; x += strideA) {
      scannerA.goTo(x, y);
      if (!(scannerA.activity(preA, contrastThrA) > thresholdA)) continue;
      for (int32 dy = 0; dy < strideA; ++dy) {
        for (int32 dx = 0; dx < strideA; ++dx) {
          scannerA.goTo(x + dx - half, y + dy - half);
          evalA();
        }
      }
    }
  }
}

#endif  // VISION_VPF_VPF_SCAN_VARIANTS_H_
