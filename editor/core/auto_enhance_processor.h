// The analysis engine behind one editing session: a planar RGB copy of the
// picture, and from it a low-resolution image, a YCbCr image and three
// histograms; the automatic values of an edit estimated from those and the
// detected faces; the pop image that the pop stage blends in; the preview's
// colour/light table; and the two renders over the stage chain.
//
//   AutoEnhanceProcessor processor;
//   processor.Initialize(picture, &util, &low_res, &ycbcr);  // then face detection
//   processor.EstimateParams(util, low_res->buffer, ycbcr->buffer, faces, false, &params);
//   processor.ComputePopImage(faces);
//   processor.RunPipeline(util, params, &looks, &result);
#ifndef EDITOR_CORE_AUTO_ENHANCE_PROCESSOR_H_
#define EDITOR_CORE_AUTO_ENHANCE_PROCESSOR_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "editor/core/buffer_t.h"
#include "editor/core/color_smart_sliders_util.h"
#include "editor/core/look_list.h"
#include "editor/core/pipeline_params.h"
#include "editor/core/pixel_bytes.h"
#include "editor/schema/compact_face_params.pb.h"
#include "editor/schema/edit_list.pb.h"

namespace orrimo_editing_mobile {

class AutoEnhanceProcessor {
 public:
  AutoEnhanceProcessor() = default;
  AutoEnhanceProcessor(const AutoEnhanceProcessor&) = delete;
  AutoEnhanceProcessor& operator=(const AutoEnhanceProcessor&) = delete;

  // Resets, keeps a planar RGB copy of |input| (3 or 4 channels; alpha is
  // dropped), and analyses it: the low-resolution image (fitting 800 x 800,
  // never enlarged), its YCbCr image and the histogram statistics in |util|.
  // The two images go to the slots that are given. After a failure past the
  // copy the input image stays set.
  bool Initialize(const buffer_t& input, ColorSmartSlidersUtil* util,
                  std::unique_ptr<PixelBytes>* low_res_image,
                  std::unique_ptr<PixelBytes>* ycbcr_image);

  bool ComputeLowResImage(PixelBytes* low_res_image);
  bool ComputeYCbCrImage(const buffer_t& low_res_image, PixelBytes* ycbcr_image);
  bool ComputeYCbCrHistogram(const buffer_t& ycbcr_image, int32_t histogram[768]);
  bool ComputeSaturationImageHistogram(const buffer_t& ycbcr_image, int32_t histogram[256]);
  bool ComputeShadowsSaturationImageHistogram(const buffer_t& ycbcr_image, int32_t histogram[256]);

  // Writes the automatic values into |params|: light, colour, pop and the
  // vignette unless |skip_adjustments|, the orientation always, the
  // straightening angle and crop when the automatic crop succeeds. |faces|
  // are in the pixels of the image face detection ran on.
  bool EstimateParams(const ColorSmartSlidersUtil& util, const buffer_t& low_res_image,
                      const buffer_t& ycbcr_image,
                      const orrimo_editing_filters::EditListFaceData& faces, bool skip_adjustments,
                      PipelineParams* params);

  // Replaces the pop image: pop detail and face protection mask of the input.
  bool ComputePopImage(const orrimo_editing_filters::EditListFaceData& faces);

  // The colour/light table of (light, color) as a 17 x 289 image of 4
  // interleaved channels. Uses no processor state.
  static bool GetColorLightLUTs(float light, float color, const ColorSmartSlidersUtil& util,
                                std::unique_ptr<PixelBytes>* result);

  // Renders a copy of the input image; the processor is unchanged.
  bool RunPipeline(const ColorSmartSlidersUtil& util, const PipelineParams& params,
                   const LookList* looks, std::unique_ptr<PixelBytes>* result);
  // Renders the input image itself; once it has taken the image the processor
  // is reset, whatever the outcome.
  bool RunPipelineAndReset(const ColorSmartSlidersUtil& util, const PipelineParams& params,
                           const LookList* looks, std::unique_ptr<PixelBytes>* result);

  void Reset();
  void SetAutoOrientationEnabled(bool enabled) { auto_orientation_enabled_ = enabled; }

  const PixelBytes* input_image() const { return input_image_.get(); }
  const PixelBytes* pop_image() const { return pop_image_.get(); }
  bool auto_orientation_enabled() const { return auto_orientation_enabled_; }

 private:
  // The body shared by both renders, on an image the render owns.
  bool Render(std::unique_ptr<PixelBytes> image, const ColorSmartSlidersUtil& util,
              const PipelineParams& params, const LookList* looks,
              std::unique_ptr<PixelBytes>* result);

  std::unique_ptr<PixelBytes> input_image_;
  std::unique_ptr<PixelBytes> pop_image_;
  bool auto_orientation_enabled_ = false;
};

// The orientation that the faces' roll angles vote for: 0, 90, 180 or 270.
int ComputeAutoOrientation(const std::vector<orrimo_editing_core::CompactFaceParams>& faces);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_AUTO_ENHANCE_PROCESSOR_H_
