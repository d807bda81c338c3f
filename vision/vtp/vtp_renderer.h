#ifndef VISION_VTP_VTP_RENDERER_H_
#define VISION_VTP_VTP_RENDERER_H_

// Draws a 3D face into a grey or RGB image without graphics hardware: a
// mesh as a flat-shaded, depth-buffered surface. The mesh must already lie
// in the image's pixel frame (x, y in pixels, larger z farther away); no
// projection is applied. A plain settings object with const render calls.

#include <vector>

#include "vision/ebs/ebs_value_types.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/vtp/vtp_mesh.h"
#include "vision/vtp/vtp_model.h"

class vtp_Renderer : public ebs_Object {
 public:
  vtp_Renderer() = default;
  vtp_Renderer(const vtp_Renderer& rendererA) : ert_RefCounter(), ebs_Object(rendererA) {
    *this = rendererA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Whether objectA is a renderer; the settings are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vtp_Renderer& operator=(const vtp_Renderer& rendererA);

  // Renders into imageA when it is an image.
  void render(const ebs_Object& objectA, ebs_Object& imageA, int32 widthA, int32 heightA) const;
  // A model with show texture set goes to the texture renderers (method 2:
  // symmetric morphing), any other mesh to renderSurface.
  void renderToImage(const ebs_Object& objectA, eim_Image& imageA, int32 widthA,
                     int32 heightA) const;
  // Flat shading: each front-facing triangle lit by the light vector, the
  // others in the fallback colour; the nearest triangle wins, ties keep the
  // earlier one.
  void renderSurface(const vtp_Mesh& meshA, eim_Image& imageA, int32 widthA, int32 heightA) const;

  // Paints every triangle with the texture under its reference triangle
  // (or its mirror's, as the texture render method and mirror texture
  // ask); triangles folded over in the texture are painted flat unless
  // render reversed is set. Ends with the finishing pass.
  void renderTexture(const vtp_Model& modelA, eim_Image& imageA, int32 widthA, int32 heightA) const;

  // Blends, pixel by pixel, the texture of each triangle with its mirror's,
  // each side weighted by the texture area around its vertices, so that a
  // side the photograph shows small or folded over takes its colours mainly
  // from the other side. Ends with the finishing pass.
  void renderSymMorphTexture(const vtp_Model& modelA, eim_Image& imageA, int32 widthA,
                             int32 heightA) const;

  // The pass that ends texture rendering, over the label image (0
  // background or fallback colour, 1 textured, 2 front-facing but painted
  // flat): runs of label 2 are interpolated from their textured neighbours
  // and the background fades out from the face's border.
  void finish(const eim_ByteImage& labelsA, eim_Image& imageA) const;

  ebs_RGBByte backgroundColorE{128, 128, 128};
  ebs_RGBByte fallbackColorE{96, 96, 96};
  ebs_RGBByte lightColorE{255, 255, 255};
  ets_Float3DVec lightVecE{1, 1, 3};
  float ambientIntensityE = 0.2f;
  bool showTextureE = true;
  bool renderInsideE = false;
  bool renderReversedE = false;
  bool interpolateReversedE = true;
  int32 textureRenderMethodE = 0;
  bool backgroundSmoothingE = false;
  float blendRatioE = 1.0f;
  bool mirrorTextureE = false;

 protected:
  // Sizes the image, fills it with the background and returns a depth
  // buffer of widthA x heightA at +infinity (the largest float).
  void prepare(eim_Image& imageA, int32 widthA, int32 heightA, const char* signatureA,
               std::vector<float>& depthA) const;
};

#endif  // VISION_VTP_VTP_RENDERER_H_
