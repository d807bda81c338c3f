/*
 * Checks which transform the factory makes for a cue class and precision code, and that the result
 * carries the given Gabor parameters. One table lists the frequency-domain choices, a second the
 * codes that fall back to the space domain. A separate test covers creation and reference counting
 * of cue image pointers.
 */
#include "vision/egc/egc_trafo_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_frq_trf_base.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_pyr_cue_image.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/evc/evc_cue_image.h"

namespace {

class EgcTrafoFactory : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

TEST_F(EgcTrafoFactory, PicksTheTransformByCueClassAndPrecision) {
  egc_GaborParam param;
  param.init(3, 4, 1.5, 0.5, 6.0, 2.0);
  const ebs_ClassId& absCue = egc_classIdArr[6];
  const ebs_ClassId& aphCue = egc_classIdArr[7];
  const struct {
    const ebs_ClassId& cue;
    int32 precision;
    const char* trafo;
    bool subPixel;
  } cases[] = {
      {absCue, 0, "egc_AbsPyrTrf", false}, {absCue, 1, "egc_AbsHomTrf", false},
      {absCue, 2, "egc_AbsPyrTrf", true},  {aphCue, 0, "egc_APhPyrTrf", false},
      {aphCue, 1, "egc_APhHomTrf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cue.name << " " << c.precision);
    const ebs_ObjectPtr trafo = egc_createTrafo(c.cue, param, c.precision);
    ASSERT_TRUE(trafo);
    EXPECT_STREQ(trafo->classId().name, c.trafo);
    // The cast to a reference throws if the transform is of another family, which fails the test.
    const egc_FrqTrfBase& base = dynamic_cast<const egc_FrqTrfBase&>(*trafo);
    EXPECT_TRUE(base.gaborParamE == param);
    // The factory stores the parameters but leaves the initialisation to a later step.
    EXPECT_FALSE(base.initializedE);
    // Null for transforms without the flag, which skip the comparison.
    if (const auto* pyramid = dynamic_cast<const egc_AbsPyrTrf*>(trafo.get())) {
      EXPECT_EQ(pyramid->subPixelPrecisionE, c.subPixel);
    }
  }
  // Every other precision makes the space-domain transform. Abs-phase cues
  // have no sub-pixel pyramid, so 2 counts among the others.
  const struct {
    const ebs_ClassId& cue;
    int32 precision;
  } spaceCases[] = {{aphCue, 2}, {aphCue, 3},  {aphCue, -1},  {absCue, 3},
                    {absCue, 5}, {absCue, -1}, {absCue, 1000}};
  // Negative and very large codes are included because the factory refuses no precision value,
  // just unsuitable cue classes.
  for (const auto& c : spaceCases) {
    SCOPED_TRACE(testing::Message() << c.cue.name << " " << c.precision);
    const ebs_ObjectPtr trafo = egc_createTrafo(c.cue, param, c.precision);
    ASSERT_TRUE(trafo);
    EXPECT_STREQ(trafo->classId().name, "egc_APhSpcTrf");
    EXPECT_TRUE(dynamic_cast<const egc_APhSpcTrf&>(*trafo).gaborParamE == param);
  }
  // Entry 1 is the Gabor parameter class, which is not a cue, so even the valid code 0 cannot
  // help.
  EXPECT_EQ(ebs_errorText([&] { egc_createTrafo(egc_classIdArr[1], param, 0); }),
            "ert_Error ebs_ObjectPtr egc_createTrafo( const ebs_ClassId& cueCidA, const "
            "egc_GaborParam& gaborParamA, int32 precisionA ): cannot create trfo object for cue "
            "'egc_GaborParam' ");
}

TEST_F(EgcTrafoFactory, CueImagePointersHoldNewCueImages) {
  evc_CueImagePtr image;
  image.create(egc_classIdArr[0xB]);
  ASSERT_TRUE(image);
  EXPECT_STREQ(image->classId().name, "egc_APhHomCueImg");
  EXPECT_EQ(image->refCount(), 1);
  const evc_CueImagePtr shared = image;
  // Copying the pointer shares the image: the count goes from 1 to 2 and no second image is made.
  EXPECT_EQ(image->refCount(), 2);
  // A jet class exists in the registry but is refused, as this pointer accepts cue images alone.
  EXPECT_EQ(ebs_errorText([&] { image.create(egc_classIdArr[7]); }),
            "ert_Error evc_CueImagePtr& evc_CueImagePtr::create( const ebs_ClassId& classIdA ): "
            "classIdA 'egc_APhCue' is not a cue image");
}

}  // namespace
