/*
 * Rasterises a mesh triangle by triangle in software. Control runs from render, which accepts only
 * image targets, to renderToImage, which picks flat shading, plain texturing or the symmetric
 * blend from the object's class and the settings; the chosen method calls prepare before it draws.
 * All three go through drawSpans, which settles visibility in a depth buffer that lives for one
 * call. The texture paths also keep a label per pixel beside the colour, and finish reads those
 * labels once drawing is over. Copying, writing and reading each list the settings by hand, so the
 * lists have to stay in step.
 */
#include "vision/vtp/vtp_renderer.h"

#include <cmath>

#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_model.h"
#include "vision/vtp/vtp_sampler.h"
#include "vision/vtp/vtp_scan.h"

namespace {

constexpr int32 rendererIndex = 0x06;
constexpr int32 meshIndex = 0x04;
constexpr int32 modelIndex = 0x05;
constexpr int32 recordVersion = 100;
// The depth test is a strict less-than, so at any ordinary depth the first triangle to reach a
// pixel beats this start value.
constexpr float farthest = 3.4028235e38f;

const ebs_ClassId& cid() { return vtp_classIdArr[rendererIndex]; }

uint8 greyOf(const ebs_RGBByte& colourA) { return vtp_grey(colourA.rE, colourA.gE, colourA.bE); }

// Clamps before narrowing, because the cast alone would wrap: 255 lit at 1.2 gives 306, which is
// held at 255 instead of turning into 50. Negative values become 0.
uint8 roundToByte(float valueA) {
  const long rounded = std::lrint(valueA);
  if (rounded < 0) return 0;
  return static_cast<uint8>(rounded > 255 ? 255 : rounded);
}

// Walks the covered pixels of triangle triangleA span by span: beginA(y, x)
// at each span's first pixel, paintA(x, y) for every pixel that lies
// nearer than the depth buffer's value there (which then takes its depth),
// stepA() after each pixel. nA is the triangle's normal at any length.
template <class Begin, class Paint, class Step>
void drawSpans(const vtp_Mesh& meshA, int32 triangleA, const ets_Float3DVec& nA, int32 widthA,
               int32 heightA, std::vector<float>& depthA, Begin beginA, Paint paintA, Step stepA) {
  const ets_Int3DVec& t = meshA.triangleArrE[triangleA];
  const ets_Float3DVec& p0 = meshA.posArrE[t.x];
  const ets_Float3DVec& n = nA;
  // An edge-on triangle (n.z == 0) has no depth slope over x and y, so it is drawn at the constant
  // depth of its first corner instead of dividing by zero.
  const float inv = n.z == 0 ? 0.0f : 1.0f / -n.z;
  // Only the ratios n.x / n.z and n.y / n.z enter the depth, so neither the length nor the sign of
  // the normal matters here.
  const float dz = n.x * inv;
  vtp_scanTriangle(p0, meshA.posArrE[t.y], meshA.posArrE[t.z], widthA, heightA,
                   [&](int32 yA, int32 x0A, int32 x1A) {
                     // Spans are half open: x0A is covered, x1A is not. An empty span returns
                     // before beginA sets up any state.
                     if (x0A >= x1A) return;
                     beginA(yA, x0A);
                     // Solves the triangle's plane for z at the centre of the first pixel. With n
                     // = (2, 0, 4) and p0 = (10, 10, 100), inv is -0.25, so pixel x = 12 (centre
                     // 12.5) gets 100 - 0.25 * 2 * 2.5 = 98.75, and each further pixel adds dz =
                     // -0.5.
                     float z = p0.z + inv * (n.y * (static_cast<float>(yA) + 0.5f - p0.y) +
                                             n.x * (static_cast<float>(x0A) + 0.5f - p0.x));
                     // The buffer is row-major with widthA cells per row, as prepare allocates it.
                     // There is no bounds check, so rows and columns from the scan have to lie
                     // within widthA x heightA.
                     float* row = depthA.data() + static_cast<int64>(yA) * widthA;
                     for (int32 x = x0A; x < x1A; ++x, z += dz) {
                       if (z < row[x]) {
                         row[x] = z;
                         paintA(x, yA);
                       }
                       // Runs for hidden pixels too. The step callback advances running texture
                       // positions, which would lag behind x if it were called only when a pixel
                       // is painted.
                       stepA();
                     }
                   });
}

// For painters that work out everything from (x, y) and so need neither span setup nor stepping.
template <class Paint>
void drawTriangle(const vtp_Mesh& meshA, int32 triangleA, const ets_Float3DVec& nA, int32 widthA,
                  int32 heightA, std::vector<float>& depthA, Paint paintA) {
  drawSpans(
      meshA, triangleA, nA, widthA, heightA, depthA, [](int32, int32) {}, paintA, [] {});
}

// Uses the mesh's own normal as it comes; drawSpans does not need it normalised.
template <class Paint>
void drawTriangle(const vtp_Mesh& meshA, int32 triangleA, int32 widthA, int32 heightA,
                  std::vector<float>& depthA, Paint paintA) {
  drawTriangle(meshA, triangleA, meshA.normal(triangleA), widthA, heightA, depthA, paintA);
}

// The finishing pass on one channel: getA(x, y) and setA(x, y, value) read
// and write it, bgA is the background value.
template <class Get, class Set>
void finishChannel(const eim_ByteImage& labelsA, bool interpolateA, bool smoothA, float bgA,
                   Get getA, Set setA) {
  const int32 w = labelsA.width();
  const int32 h = labelsA.height();
  for (int32 y = 0; y < h; ++y) {
    auto label = [&](int32 xA) { return labelsA.pixel(xA, y); };
    if (interpolateA) {
      // Finds each run [s, e) of label 2 in the row and replaces it by a ramp between a left value
      // lv and a right value rv.
      for (int32 s = 0; s < w;) {
        if (label(s) != 2) {
          ++s;
          continue;
        }
        int32 e = s;
        while (e < w && label(e) == 2) ++e;
        // The background value stays in use when the run fills the whole row, or when neither
        // pixel beside an inner run is textured.
        float lv = bgA;
        float rv = bgA;
        if (e < w) {
          // A run at the left edge has no left neighbour, so the pixel after it supplies both ends
          // and the run becomes constant.
          if (s == 0) {
            lv = rv = getA(e, y);
          } else if (label(s - 1) == 1) {
            // A textured left neighbour is preferred. The right one is used only if it is textured
            // too; otherwise the left value is carried across the run, so that no background or
            // fallback colour bleeds in.
            lv = getA(s - 1, y);
            rv = label(e) == 1 ? getA(e, y) : lv;
          } else if (label(e) == 1) {
            lv = rv = getA(e, y);
          }
        } else if (s > 0) {
          // A run that reaches the right edge takes the value of the pixel before it throughout.
          lv = rv = getA(s - 1, y);
        }
        // The ramp is sampled at pixel centres: from 100 to 140 over 4 pixels the step is 10 and
        // the values are 105, 115, 125 and 135. The run holds at least one pixel, so the divisor
        // is never zero.
        const float step = (rv - lv) / static_cast<float>(e - s);
        for (int32 x = s; x < e; ++x) {
          setA(x, y, roundToByte(lv + step * (static_cast<float>(x - s) + 0.5f)));
        }
        s = e;
      }
    }
    // Comes after the interpolation of the same row, so the border colour read below may already
    // be an interpolated one. Label 0 also marks faces in the fallback colour, and those in the
    // faded stretches are overwritten as well.
    if (smoothA && w > 0 && label(0) == 0) {
      int32 f = 1;
      while (f < w && label(f) == 0) ++f;
      // A row without any labelled pixel has no border colour to fade from and keeps what it
      // shows.
      if (f == w) continue;
      float v = getA(f, y);
      float k = 0.99f;
      // The difference from the background shrinks by 1% per pixel going outwards. With background
      // 128 and border 228, the first pixel outside gets 227 and the hundredth about 165.
      for (int32 x = f - 1; x >= 0; --x, k *= 0.99f) setA(x, y, roundToByte(bgA + k * (v - bgA)));
      // The first label 0 after the covered stretch starts the right-hand fade, which takes its
      // colour from the pixel just before it.
      int32 g = f;
      while (g < w && label(g) != 0) ++g;
      if (g == w) continue;
      v = getA(g - 1, y);
      k = 0.99f;
      for (int32 x = g; x < w; ++x, k *= 0.99f) setA(x, y, roundToByte(bgA + k * (v - bgA)));
    }
  }
}

}  // namespace

ebs_Object& vtp_Renderer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_Renderer>(objectA, cid(), true);
}

bool vtp_Renderer::operator==(const ebs_Object& objectA) const { return objectA.isKindOf(cid()); }

const ebs_ClassId& vtp_Renderer::classId() const { return cid(); }

// The copy constructor delegates to this method, so a setting left out here would silently keep
// its default in copies.
vtp_Renderer& vtp_Renderer::operator=(const vtp_Renderer& rendererA) {
  if (&rendererA == this) return *this;
  backgroundColorE = rendererA.backgroundColorE;
  fallbackColorE = rendererA.fallbackColorE;
  lightColorE = rendererA.lightColorE;
  lightVecE = rendererA.lightVecE;
  ambientIntensityE = rendererA.ambientIntensityE;
  showTextureE = rendererA.showTextureE;
  renderInsideE = rendererA.renderInsideE;
  renderReversedE = rendererA.renderReversedE;
  interpolateReversedE = rendererA.interpolateReversedE;
  textureRenderMethodE = rendererA.textureRenderMethodE;
  backgroundSmoothingE = rendererA.backgroundSmoothingE;
  blendRatioE = rendererA.blendRatioE;
  mirrorTextureE = rendererA.mirrorTextureE;
  return *this;
}

// Writes the same field order in both forms. The binary form has neither keys nor braces, so its
// order is the format and has to match read exactly.
esm_OutStream& vtp_Renderer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) {
    outA.write("{\n");
    outA.incIndent();
  }
  // Key text and line ends go out only in ASCII, which lets one sequence of calls serve both
  // forms.
  auto key = [&](const char* keyA) {
    if (ascii) outA.write(keyA);
  };
  auto end = [&]() {
    if (ascii) outA.put('\n');
  };
  key("background color =      ");
  backgroundColorE.write(outA);
  end();
  key("fallback color =        ");
  fallbackColorE.write(outA);
  end();
  key("light color =           ");
  lightColorE.write(outA);
  end();
  key("light vec =             ");
  lightVecE.write(outA);
  end();
  key("ambient intensity =     ");
  outA.write(ambientIntensityE);
  end();
  key("show texture =          ");
  outA.write(showTextureE);
  end();
  key("render inside =         ");
  outA.write(renderInsideE);
  end();
  key("render reversed =       ");
  outA.write(renderReversedE);
  end();
  key("interpolate reversed =  ");
  outA.write(interpolateReversedE);
  end();
  key("texture render method = ");
  outA.write(textureRenderMethodE);
  end();
  key("background smoothing =  ");
  outA.write(backgroundSmoothingE);
  end();
  key("blend ratio =           ");
  outA.write(blendRatioE);
  end();
  key("mirror texture =        ");
  outA.write(mirrorTextureE);
  end();
  if (!ascii) return outA;
  outA.decIndent();
  return outA.write("}\n");
}

// The binary branch reads the fields strictly in the order of write; the ASCII branch finds them
// by key.
esm_InStream& vtp_Renderer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtp_Renderer>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (inA.ioTypeE != esm_IO_ASCII) {
      backgroundColorE.read(inA);
      fallbackColorE.read(inA);
      lightColorE.read(inA);
      lightVecE.read(inA);
      inA.read(ambientIntensityE);
      inA.read(showTextureE);
      inA.read(renderInsideE);
      inA.read(renderReversedE);
      inA.read(interpolateReversedE);
      inA.read(textureRenderMethodE);
      inA.read(backgroundSmoothingE);
      inA.read(blendRatioE);
      return inA.read(mirrorTextureE);
    }
    inA.read("{");
    // ASCII fields may come in any order. A missing key leaves its field untouched by this loop,
    // and for a repeated key the last value stands.
    while (!inA.test("}")) {
      bool consumed = false;
      // Marks the pass as successful once a key matches. Since all the fields are tried in turn,
      // one pass can take several of them when they stand in the order that write uses.
      auto field = [&](const char* keyA, auto readA) {
        if (!inA.test(keyA)) return;
        inA.read("=");
        readA();
        consumed = true;
      };
      field("background color", [&] { backgroundColorE.read(inA); });
      field("fallback color", [&] { fallbackColorE.read(inA); });
      field("light color", [&] { lightColorE.read(inA); });
      field("light vec", [&] { lightVecE.read(inA); });
      field("ambient intensity", [&] { inA.read(ambientIntensityE); });
      field("show texture", [&] { inA.read(showTextureE); });
      field("render inside", [&] { inA.read(renderInsideE); });
      field("render reversed", [&] { inA.read(renderReversedE); });
      field("interpolate reversed", [&] { inA.read(interpolateReversedE); });
      field("texture render method", [&] { inA.read(textureRenderMethodE); });
      field("background smoothing", [&] { inA.read(backgroundSmoothingE); });
      field("blend ratio", [&] { inA.read(blendRatioE); });
      field("mirror texture", [&] { inA.read(mirrorTextureE); });
      // No known key matched and the closing brace is not there either, so the text is reported
      // instead of being tried again.
      if (!consumed) inA.parseError("'}' expected");
    }
    return inA;
  });
}

void vtp_Renderer::render(const ebs_Object& objectA, ebs_Object& imageA, int32 widthA,
                          int32 heightA) const {
  auto* image = dynamic_cast<eim_Image*>(&imageA);
  if (image == nullptr) {
    throw ert_Error("%s:\ncannot render to %s",
                    "void vtp_Renderer::render( const ebs_Object& objectA, ebs_Object& imageA, "
                    "int32 widthA, int32 heightA ) const",
                    imageA.classId().name);
  }
  renderToImage(objectA, *image, widthA, heightA);
}

void vtp_Renderer::renderToImage(const ebs_Object& objectA, eim_Image& imageA, int32 widthA,
                                 int32 heightA) const {
  constexpr const char* signature =
      "void vtp_Renderer::renderToImage( const ebs_Object& objectA, eim_Image& imageA, int32 "
      "widthA, int32 heightA ) const";
  // Tested before the mesh case because a model is a mesh too. With show texture off, a model
  // falls through and is drawn as a plain surface.
  if (showTextureE && objectA.isKindOf(vtp_classIdArr[modelIndex])) {
    const auto& model = static_cast<const vtp_Model&>(objectA);
    // Only 2 selects the blend. Every other value goes to renderTexture, which in turn gives a
    // special meaning to 1 alone.
    if (textureRenderMethodE == 2) {
      renderSymMorphTexture(model, imageA, widthA, heightA);
    } else {
      renderTexture(model, imageA, widthA, heightA);
    }
    return;
  }
  if (objectA.isKindOf(vtp_classIdArr[meshIndex])) {
    renderSurface(static_cast<const vtp_Mesh&>(objectA), imageA, widthA, heightA);
    return;
  }
  throw ert_Error("%s:\ncannot render object '%s'\n", signature, objectA.classId().name);
}

void vtp_Renderer::prepare(eim_Image& imageA, int32 widthA, int32 heightA, const char* signatureA,
                           std::vector<float>& depthA) const {
  // Negative sizes count as 0, giving an empty image and an empty depth buffer.
  const int32 w = widthA > 0 ? widthA : 0;
  const int32 h = heightA > 0 ? heightA : 0;
  // Both factors are widened before multiplying, so that a large image does not overflow int32.
  depthA.assign(static_cast<size_t>(w) * static_cast<size_t>(h), farthest);
  // The image is resized before its type is tested, so an unsupported image type has already
  // changed size when the error is thrown.
  imageA.size(w, h);
  if (auto* colour = dynamic_cast<eim_RGBByteImage*>(&imageA)) {
    colour->fill(backgroundColorE);
  } else if (auto* grey = dynamic_cast<eim_ByteImage*>(&imageA)) {
    grey->fill(greyOf(backgroundColorE));
  } else {
    throw ert_Error("%s:\ntype of imageA (%s) not supported", signatureA, imageA.classId().name);
  }
}

void vtp_Renderer::renderSurface(const vtp_Mesh& meshA, eim_Image& imageA, int32 widthA,
                                 int32 heightA) const {
  std::vector<float> depth;
  prepare(imageA, widthA, heightA,
          "void vtp_Renderer::renderSurface( const vtp_Mesh& meshA, eim_Image& imageA, int32 "
          "widthA, int32 heightA ) const",
          depth);
  // Read back from the prepared image instead of the arguments, so negative requests are already 0
  // here.
  const int32 w = imageA.width();
  const int32 h = imageA.height();
  const ets_Float3DVec light = lightVecE.normalized();
  auto* colourImage = dynamic_cast<eim_RGBByteImage*>(&imageA);
  auto* greyImage = dynamic_cast<eim_ByteImage*>(&imageA);
  for (int32 t = 0; t < meshA.triangleCount(); ++t) {
    ets_Float3DVec n = meshA.normal(t).normalized();
    // With render inside set, a face turned away is lit as if seen from its other side; without
    // it, it keeps n.z < 0 and ends up in the fallback colour.
    if (renderInsideE && n.z < 0) n *= -1.0f;
    // The ambient value is a floor, not an addition. With the default light (1, 1, 3), a triangle
    // whose unit normal is (0, 0, 1) gets 3 / sqrt(11) = 0.905, so white light gives 231; a
    // triangle turned from the light gets 0.2.
    const float intensity = std::fmax(ambientIntensityE, n * light);
    // Triangles that do not face the front are still drawn and still enter the depth buffer, so
    // they can hide what lies behind them.
    ebs_RGBByte colour = fallbackColorE;
    if (n.z > 0) {
      colour = ebs_RGBByte(roundToByte(lightColorE.rE * intensity),
                           roundToByte(lightColorE.gE * intensity),
                           roundToByte(lightColorE.bE * intensity));
    }
    // prepare has refused every other image type, so a target that is not RGB is a grey one and
    // greyImage is not null.
    if (colourImage != nullptr) {
      drawTriangle(meshA, t, w, h, depth,
                   [&](int32 xA, int32 yA) { colourImage->pixel(xA, yA) = colour; });
    } else {
      const uint8 grey = greyOf(colour);
      drawTriangle(meshA, t, w, h, depth,
                   [&](int32 xA, int32 yA) { greyImage->pixel(xA, yA) = grey; });
    }
  }
}

void vtp_Renderer::finish(const eim_ByteImage& labelsA, eim_Image& imageA) const {
  if (!interpolateReversedE && !backgroundSmoothingE) return;
  // Labels are looked up by the image's coordinates, so a label image of another size leaves the
  // picture as it is.
  if (labelsA.width() != imageA.width() || labelsA.height() != imageA.height()) return;
  if (auto* colour = dynamic_cast<eim_RGBByteImage*>(&imageA)) {
    // Each channel is finished on its own. The passes cannot disturb each other, because the
    // labels stay fixed and each pass writes only the channel it reads.
    uint8 ebs_RGBByte::*channels[3] = {&ebs_RGBByte::rE, &ebs_RGBByte::gE, &ebs_RGBByte::bE};
    for (auto channel : channels) {
      finishChannel(
          labelsA, interpolateReversedE, backgroundSmoothingE,
          static_cast<float>(backgroundColorE.*channel),
          [&](int32 xA, int32 yA) { return static_cast<float>(colour->pixel(xA, yA).*channel); },
          [&](int32 xA, int32 yA, uint8 valueA) { colour->pixel(xA, yA).*channel = valueA; });
    }
  } else if (auto* grey = dynamic_cast<eim_ByteImage*>(&imageA)) {
    finishChannel(
        labelsA, interpolateReversedE, backgroundSmoothingE,
        static_cast<float>(greyOf(backgroundColorE)),
        [&](int32 xA, int32 yA) { return static_cast<float>(grey->pixel(xA, yA)); },
        [&](int32 xA, int32 yA, uint8 valueA) { grey->pixel(xA, yA) = valueA; });
  }
}

namespace {

// The working data that both texture renderers share: the checked texture,
// the label image, the reference points and the target's pixel writer.
class TextureRender {
 public:
  // Expects an image that prepare has already sized and checked: the labels copy its size, and put
  // relies on one of the two image pointers being set. The texture is held by pointer, so the
  // model has to outlive this object.
  TextureRender(const vtp_Model& modelA, eim_Image& imageA, const char* signatureA)
      : refPoints_(modelA.refArrE),
        colourImage_(dynamic_cast<eim_RGBByteImage*>(&imageA)),
        greyImage_(dynamic_cast<eim_ByteImage*>(&imageA)) {
    // The samplers take plain byte and RGB images only; a model without
    // one, or without a reference position per vertex, is refused before
    // drawing.
    texture_ = modelA.texture();
    // Class numbers are compared for equality, so an image class with a number of its own is
    // refused even if it derives from one of these two.
    if (texture_ == nullptr ||
        (texture_->classId().number != eim_ByteImage().classId().number &&
         texture_->classId().number != eim_RGBByteImage().classId().number)) {
      throw ert_Error("%s:\nmodel without an eim_ByteImage or eim_RGBByteImage texture",
                      signatureA);
    }
    // Triangles index the reference points with vertex numbers, so a shorter array would be read
    // past its end.
    if (modelA.refArrE.size() != modelA.vertexCount()) {
      throw ert_Error("%s:\n%i reference positions for %i vertices", signatureA,
                      modelA.refArrE.size(), modelA.vertexCount());
    }
    // Label 0 everywhere means that nothing is drawn yet; pixels that no triangle covers keep it.
    labels_.size(imageA.width(), imageA.height());
    labels_.fill(0);
  }

  const eim_Image& texture() const { return *texture_; }
  const eim_ByteImage& labels() const { return labels_; }
  bool toRgb() const { return colourImage_ != nullptr; }

  // The triangle of the reference points with z = 0.
  ets_Triangle3D reference(const ets_Int3DVec& triangleA) const {
    ets_Triangle3D triangle;
    triangle.set(triangleA, refPoints_);
    return triangle;
  }
  // Twice the signed texture area: negative where the triangle is folded.
  static float areaZ(const ets_Triangle3D& triA) {
    // For (0,0), (4,0), (0,4) this gives 4 * 4 - 0 * (-4) = 16, twice the area of 8. With two
    // corners swapped it gives -16.
    return ((triA.p2 - triA.p1).cross(triA.p3 - triA.p2)).z;
  }

  // Colour and label are written together, so when a nearer triangle overpaints a pixel the label
  // follows the one that is visible.
  void put(int32 xA, int32 yA, const ebs_RGBByte& colourA, uint8 labelA) {
    if (colourImage_ != nullptr) {
      colourImage_->pixel(xA, yA) = colourA;
    } else {
      greyImage_->pixel(xA, yA) = greyOf(colourA);
    }
    labels_.pixel(xA, yA) = labelA;
  }
  // Only for a grey target: it writes through greyImage_ without a test, so callers ask toRgb
  // first.
  void putGrey(int32 xA, int32 yA, uint8 greyA) {
    greyImage_->pixel(xA, yA) = greyA;
    labels_.pixel(xA, yA) = 1;
  }

 private:
  const eim_Image* texture_ = nullptr;
  eim_ByteImage labels_;
  const ets_Float2DVecArr refPoints_;
  eim_RGBByteImage* colourImage_;
  eim_ByteImage* greyImage_;
};

ebs_RGBByte litColour(const ebs_RGBByte& lightA, float intensityA) {
  return ebs_RGBByte(roundToByte(lightA.rE * intensityA), roundToByte(lightA.gE * intensityA),
                     roundToByte(lightA.bE * intensityA));
}

}  // namespace

void vtp_Renderer::renderTexture(const vtp_Model& modelA, eim_Image& imageA, int32 widthA,
                                 int32 heightA) const {
  constexpr const char* signature =
      "void vtp_Renderer::renderTexture( const vtp_Model& modelA, eim_Image& imageA, int32 "
      "widthA, int32 heightA ) const";
  std::vector<float> depth;
  prepare(imageA, widthA, heightA, signature, depth);
  // Has to follow prepare, whose image size it takes over. If the model is refused here, the image
  // has already been cleared to the background.
  TextureRender job(modelA, imageA, signature);
  const int32 w = imageA.width();
  const int32 h = imageA.height();
  const ets_Float3DVec light = lightVecE.normalized();

  for (int32 t = 0; t < modelA.triangleCount(); ++t) {
    const ets_Triangle3D tri = modelA.triangle3D(t);
    ets_Triangle3D source = job.reference(modelA.triangleArrE[t]);
    float nrz = TextureRender::areaZ(source);
    ets_Int3DVec mirror;
    // The mirror triangle winds the other way round in the texture, so an unfolded one has a
    // negative area. Its sign is turned before it is compared with nrz or stored there.
    if (modelA.symmetricTriangle(t, mirror)) {
      const ets_Triangle3D mirrored = job.reference(mirror);
      const float nsz = TextureRender::areaZ(mirrored);
      // Method 1 takes the side with the larger signed area and ignores mirror texture. With an
      // own area of 10 and a mirror area of -30, 10 < 30 holds, so the mirror is used and nrz
      // becomes 30.
      if (textureRenderMethodE == 1) {
        // The more frontal of the two views.
        if (nrz < -nsz) {
          source = mirrored;
          nrz = -nsz;
        }
      } else if (mirrorTextureE) {
        source = mirrored;
        nrz = -nsz;
      }
    }
    // Maps image positions to texture positions, corner to corner, so each painted pixel can look
    // up where its colour comes from.
    const ets_Float2DAlt toTexture = tri.alt(source);
    const ets_Float3DVec nn = modelA.normal(t).normalized();
    const bool front = nn.z >= 0;
    // nrz belongs to the side chosen above, so a triangle folded on its own side is still textured
    // when its mirror was taken and is not folded. An area of exactly 0 does not count as folded.
    bool flat = nrz < 0 && !renderReversedE;
    ebs_RGBByte flatColour = fallbackColorE;
    // The lit colour shows only where flat is set; textured pixels take the texture's colours
    // without shading.
    if (front || renderInsideE) {
      flatColour = litColour(lightColorE, std::fmax(ambientIntensityE, nn * light));
    } else {
      // Faces turned away, when the inside is not rendered, are painted in the fallback colour
      // whatever their texture area is.
      flat = true;
    }
    // Label 2 lets finish replace the flat colour by interpolation. Flat faces turned away get 0
    // and count as background there.
    const uint8 flatLabel = front ? 2 : 0;
    drawTriangle(modelA, t, nn, w, h, depth, [&](int32 xA, int32 yA) {
      if (flat) {
        job.put(xA, yA, flatColour, flatLabel);
        return;
      }
      const ets_Float3DVec c =
          vtp_rgbVec(job.texture(), toTexture.map(ets_Float2DVec(static_cast<float>(xA) + 0.5f,
                                                                 static_cast<float>(yA) + 0.5f)));
      job.put(xA, yA, ebs_RGBByte(roundToByte(c.x), roundToByte(c.y), roundToByte(c.z)), 1);
    });
  }
  // Runs after all triangles, since the labels are final only once every depth test has been made.
  finish(job.labels(), imageA);
}

void vtp_Renderer::renderSymMorphTexture(const vtp_Model& modelA, eim_Image& imageA, int32 widthA,
                                         int32 heightA) const {
  constexpr const char* signature =
      "void vtp_Renderer::renderSymMorphTexture( const vtp_Model& modelA, eim_Image& imageA, "
      "int32 widthA, int32 heightA ) const";
  std::vector<float> depth;
  prepare(imageA, widthA, heightA, signature, depth);
  TextureRender job(modelA, imageA, signature);
  const int32 w = imageA.width();
  const int32 h = imageA.height();
  const ets_Float3DVec light = lightVecE.normalized();
  const float r = blendRatioE;

  // Per vertex the mean texture area of the triangles that use it: how
  // well the photograph saw that part of the face.
  std::vector<float> weight(static_cast<size_t>(modelA.vertexCount()), 0.0f);
  std::vector<int32> uses(weight.size(), 0);
  for (int32 t = 0; t < modelA.triangleCount(); ++t) {
    const ets_Int3DVec& tri = modelA.triangleArrE[t];
    // The sign is kept on purpose of the mean: folded triangles pull a vertex down, so areas 10
    // and -4 give 3. A negative mean is cut to 0 only when the pixel is blended.
    const float area = TextureRender::areaZ(job.reference(tri));
    // A vertex named twice by one triangle counts once.
    const int32 distinct[3] = {tri.x, tri.y != tri.x ? tri.y : -1,
                               tri.z != tri.x && tri.z != tri.y ? tri.z : -1};
    // A repeated vertex is marked -1 and skipped: (5, 5, 7) becomes 5, -1, 7.
    for (const int32 v : distinct) {
      if (v < 0) continue;
      weight[static_cast<size_t>(v)] += area;
      ++uses[static_cast<size_t>(v)];
    }
  }
  for (size_t v = 0; v < weight.size(); ++v) {
    // Vertices that no triangle uses keep weight 0 and are not divided by zero.
    if (uses[v] > 0) weight[v] /= static_cast<float>(uses[v]);
  }
  auto weightsOf = [&](const ets_Int3DVec& triA) {
    return ets_Float3DVec(weight[static_cast<size_t>(triA.x)], weight[static_cast<size_t>(triA.y)],
                          weight[static_cast<size_t>(triA.z)]);
  };

  for (int32 t = 0; t < modelA.triangleCount(); ++t) {
    const ets_Int3DVec& triangle = modelA.triangleArrE[t];
    const ets_Triangle3D tri = modelA.triangle3D(t);
    ets_Triangle3D own = job.reference(triangle);
    float nrz = TextureRender::areaZ(own);
    // The plane through the three vertex weights over the image.
    const ets_Float3DMat rows(tri.p1.x, tri.p1.y, 1, tri.p2.x, tri.p2.y, 1, tri.p3.x, tri.p3.y, 1);
    // Solves x * g.x + y * g.y + g.z = weight for the three corners at once. Corners (0,0),
    // (10,0), (0,10) with weights 2, 4, 6 give g = (0.2, 0.4, 2), which is 3 at (5, 0).
    const ets_Float3DMat planeOf = rows.inverse();
    ets_Float3DVec g = planeOf.map(weightsOf(triangle));
    // Without a mirror triangle both sides are the same, and since the two blend weights add up to
    // 1 the result is simply the triangle's own texture.
    ets_Triangle3D other = own;
    float nrmz = nrz;
    ets_Float3DVec gm = g;
    ets_Int3DVec mirror;
    if (modelA.symmetricTriangle(t, mirror)) {
      other = job.reference(mirror);
      nrmz = -TextureRender::areaZ(other);
      // The mirror's weights are laid over the same image corners, so the inverse computed above
      // serves both sides.
      gm = planeOf.map(weightsOf(mirror));
      // Texture, area and weight plane have to be swapped together, or one side would be blended
      // with the weights of the other. After the swap the blend ratio scales the triangle's own
      // side.
      if (mirrorTextureE) {
        std::swap(own, other);
        std::swap(nrz, nrmz);
        std::swap(g, gm);
      }
    }
    const ets_Float2DAlt a1 = tri.alt(own);
    const ets_Float2DAlt a2 = tri.alt(other);
    const ets_Float3DVec nn = modelA.normal(t).normalized();
    const bool front = nn.z >= 0;
    // One unfolded side is enough for texturing; the folded one loses its influence through its
    // low weights.
    bool flat = nrz < 0 && nrmz < 0 && !renderReversedE;
    ebs_RGBByte flatColour = fallbackColorE;
    if (front || renderInsideE) {
      flatColour = litColour(lightColorE, std::fmax(ambientIntensityE, nn * light));
    } else {
      flat = true;
    }
    const uint8 flatLabel = front ? 2 : 0;

    ets_Float2DVec q1, q2;
    float u = 0, um = 0;
    // The first column of each map is the change in texture position for one pixel to the right,
    // so adding it replaces a full mapping per pixel.
    const ets_Float2DVec step1(a1.mat(0, 0), a1.mat(1, 0));
    const ets_Float2DVec step2(a2.mat(0, 0), a2.mat(1, 0));
    drawSpans(
        modelA, t, nn, w, h, depth,
        [&](int32 yA, int32 x0A) {
          // Each span starts again from an exact mapping, which keeps rounding errors of the
          // running sums within one row.
          const ets_Float2DVec q(static_cast<float>(x0A) + 0.5f, static_cast<float>(yA) + 0.5f);
          q1 = a1.map(q);
          q2 = a2.map(q);
          u = g.x * q.x + g.y * q.y + g.z;
          um = gm.x * q.x + gm.y * q.y + gm.z;
        },
        [&](int32 xA, int32 yA) {
          if (flat) {
            job.put(xA, yA, flatColour, flatLabel);
            return;
          }
          // Negative weights are cut off before squaring; otherwise a strongly folded side would
          // count as a strong one.
          const float alpha = std::fmax(u, 0.0f);
          const float beta = std::fmax(um, 0.0f);
          // Squaring favours the better seen side: with alpha 3, beta 1 and ratio 1 the shares are
          // 0.9 and 0.1, so texture values 200 and 100 blend to 190. The ratio scales only the
          // second side.
          const float b2 = beta * beta * r;
          const float sum = b2 + alpha * alpha;
          // Equal shares stand in when neither side has any weight, where the division would be by
          // zero.
          float wa = 0.5f;
          float wb = 0.5f;
          if (sum > 0) {
            wa = alpha * alpha / sum;
            wb = b2 / sum;
          }
          // A grey target blends single values and rounds once, without the detour through three
          // rounded channels.
          if (!job.toRgb()) {
            job.putGrey(xA, yA,
                        roundToByte(wb * vtp_floatPixel(job.texture(), q2) +
                                    wa * vtp_floatPixel(job.texture(), q1)));
            return;
          }
          const ets_Float3DVec c1 = vtp_rgbVec(job.texture(), q1);
          const ets_Float3DVec c2 = vtp_rgbVec(job.texture(), q2);
          job.put(
              xA, yA,
              ebs_RGBByte(roundToByte(wa * c1.x + wb * c2.x), roundToByte(wa * c1.y + wb * c2.y),
                          roundToByte(wa * c1.z + wb * c2.z)),
              1);
        },
        [&] {
          // Positions and weights advance together, keeping all four tied to the same pixel
          // centre.
          q1 += step1;
          q2 += step2;
          u += g.x;
          um += gm.x;
        });
  }
  finish(job.labels(), imageA);
}
