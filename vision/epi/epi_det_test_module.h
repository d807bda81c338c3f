#ifndef VISION_EPI_EPI_DET_TEST_MODULE_H_
#define VISION_EPI_EPI_DET_TEST_MODULE_H_

// epi_DetectorTest, the self-test of a face detection module: it runs the
// module over a set of images with ground-truth face graphs, counts false
// positives and missed faces, measures the time, prints the figures and
// fails when the false-positive rate (per megapixel) or the false-negative
// rate exceeds its maximum.
//
// The test set is an ebs_ObjectList with one ebs_ObjectSet per image: id 0
// the image file name (an ebs_StringObj), id 9 (optional) an ebs_ObjectList of
// faces, each an ebs_ObjectSet holding the face's egp_SpatialGraph under
// id 2. Image names resolve like every file a record names: inside the
// directory of the file the test was read from and along VXT_PATH, never by
// an absolute name or by leaving those directories.

#include "vision/ebs/ebs_carriers.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"

class epi_DetectorTest : public ebs_Test {
 public:
  epi_DetectorTest() = default;
  epi_DetectorTest(const epi_DetectorTest& testA) : ert_RefCounter(), ebs_Test(testA) {
    *this = testA;
  }

  using ebs_Test::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  ebs_Test& operator=(const ebs_Test& testA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void run() const override;
  // Both references deep, all values.
  virtual epi_DetectorTest& operator=(const epi_DetectorTest& testA);

  // The index of the face in faceListA that matches graphA best with a
  // similarity of at least thresholdA (ties to the later face), or -1.
  static int32 findGroundTruth(const egp_SpatialGraph& graphA, const ebs_ObjectList& faceListA,
                               float thresholdA);

  ebs_ObjectRef moduleE;
  float minDistanceE = 0;
  float maxDistanceE = 0;
  float maxRollE = 0;
  ebs_ObjectRef groundTruthE;
  float graphSimThresholdE = 0;
  // False positives per megapixel.
  float maxFprE = 0;
  // Fraction of missed faces.
  float maxFnrE = 0;
  // The directory of the file the test was read from; image names resolve
  // inside it. Empty for a test read from memory or built in code.
  ebs_String recordDirE;
};

#endif  // VISION_EPI_EPI_DET_TEST_MODULE_H_
