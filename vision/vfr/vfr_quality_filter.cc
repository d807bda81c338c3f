/*
 * Rates the picture quality of a face by combining sharpness with brightness variance. inProcess()
 * first takes the grey range and histogram from the original image, then warps the face onto an
 * enlarged copy of the reference graph and draws the brightness, saturation and spectrum figures
 * from that square patch. The order matters: the maximum found first sets the saturation level for
 * the later tests, and variance and sharpness must exist before the quality. The settings are
 * stored in records, while the ring map is derived from them and cached.
 */
#include "vision/vfr/vfr_quality_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/egp/egp_graph_fit.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

// Position of this class in vfr_classIdArr, so it must stay in step with the order of that table.
constexpr int32 filterIndex = 32;
constexpr int32 recordVersion = 100;
constexpr uint32 allGroups = 0xFFFFFFFFu;
// Inclusive limit. At 4096 each W x W work image already holds 16,777,216 pixels.
constexpr int32 maxWorkWidth = 4096;
constexpr const char* inProcessSignature = "void vfr_QualityFilter::inProcess() const";

// The number of bits of valueA; 0 for 0 and below.
int32 bitLength(int32 valueA) {
  int32 bits = 0;
  // Each halving drops one binary digit: 36 (100100) takes six steps and gives 6, while 255 gives
  // 8.
  for (; valueA > 0; valueA >>= 1) ++bits;
  return bits;
}

// The pixel rectangle [x0, x1] x [y0, y1] of rectA clipped to a
// widthA x heightA image; empty (x0 > x1) when nothing is left.
struct PixelSpan {
  int32 x0, y0, x1, y1;
};

// vA limited to [loA, hiA]; NaN becomes loA.
float bounded(float vA, float loA, float hiA) {
  // The negated test is deliberate: NaN fails every comparison, so vA < loA would let it through
  // to an integer cast with undefined behaviour.
  if (!(vA >= loA)) return loA;
  return vA > hiA ? hiA : vA;
}

// The limits differ so that a miss gives an empty span on either side: a box left of the image
// yields 0 to -1, one to the right yields widthA to widthA - 1. Limiting happens in float, before
// the cast, because a huge coordinate would not fit an int32.
PixelSpan clipped(float x0A, float y0A, float x1A, float y1A, int32 widthA, int32 heightA) {
  const auto lower = [](float vA, int32 limitA) {
    return static_cast<int32>(bounded(vA, 0.0f, static_cast<float>(limitA)));
  };
  const auto upper = [](float vA, int32 limitA) {
    return static_cast<int32>(bounded(vA, -1.0f, static_cast<float>(limitA)));
  };
  return {lower(x0A, widthA), lower(y0A, heightA), upper(x1A, widthA - 1), upper(y1A, heightA - 1)};
}

// The pixels of a widthA x heightA image that the 3 x 3 window around the
// truncated node position covers; empty when the window misses the image.
PixelSpan window3x3(const ets_Float3DVec& posA, int32 widthA, int32 heightA) {
  // Positions far outside are pulled in before truncation, so the window
  // stays representable and still misses the image.
  const int32 cx = static_cast<int32>(bounded(posA.x, -4.0f, static_cast<float>(widthA) + 4.0f));
  const int32 cy = static_cast<int32>(bounded(posA.y, -4.0f, static_cast<float>(heightA) + 4.0f));
  // With width 24, x = 14.2 gives columns 13 to 15 and x = -1 gives column 0 alone. x = 33 is
  // pulled to 28, so the span runs from 27 to 23 and loops over it do nothing.
  return {std::max(cx - 1, 0), std::max(cy - 1, 0), std::min(cx + 1, widthA - 1),
          std::min(cy + 1, heightA - 1)};
}

}  // namespace

// Results and work images are not taken over, so the target keeps its earlier measurements until
// its next run.
vfr_QualityFilter& vfr_QualityFilter::operator=(const vfr_QualityFilter& filterA) {
  if (&filterA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(filterA));
  refGraphE = filterA.refGraphE;
  scaleFactorE = filterA.scaleFactorE;
  workWidthE = filterA.workWidthE;
  lowFrequencyBandE = filterA.lowFrequencyBandE;
  middleFrequencyBandE = filterA.middleFrequencyBandE;
  highFrequencyBandE = filterA.highFrequencyBandE;
  saturationRangeE = filterA.saturationRangeE;
  featureNodeOnOffE = filterA.featureNodeOnOffE;
  outputFurtherInfoE = filterA.outputFurtherInfoE;
  saturationIntensityThresholdE = filterA.saturationIntensityThresholdE;
  saturationAreaThresholdE = filterA.saturationAreaThresholdE;
  bandMapReadyE = false;
  return *this;
}

const ebs_ClassId& vfr_QualityFilter::classId() const { return vfr_classIdArr[filterIndex]; }

// Fields must be written in the order read() takes them, since binary records have no keys to tell
// them apart.
esm_OutStream& vfr_QualityFilter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "ref graph =\t\t\t\t", refGraphE);
  vfr_writeLine(outA, "scale factor =\t\t\t\t", scaleFactorE);
  vfr_writeLine(outA, "work width =\t\t\t\t", workWidthE);
  vfr_writeLine(outA, "low frequency band =\t\t", lowFrequencyBandE);
  vfr_writeLine(outA, "middle frequency band =\t", middleFrequencyBandE);
  vfr_writeLine(outA, "high frequency band =\t\t", highFrequencyBandE);
  vfr_writeLine(outA, "saturation range =\t\t\t", saturationRangeE);
  vfr_writeLine(outA, "feature node on/off =\t\t", featureNodeOnOffE);
  vfr_writeLine(outA, "saturation intensity threshold = ", saturationIntensityThresholdE);
  vfr_writeLine(outA, "saturation area threshold = ", saturationAreaThresholdE);
  vfr_writeLine(outA, "output further info = ", outputFurtherInfoE);
  return outA;
}

// The work width is not checked here; an unusable one is refused when inProcess() runs.
esm_InStream& vfr_QualityFilter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_QualityFilter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "ref graph =", refGraphE);
    vfr_readLine(inA, "scale factor =", scaleFactorE);
    vfr_readLine(inA, "work width =", workWidthE);
    vfr_readLine(inA, "low frequency band =", lowFrequencyBandE);
    vfr_readLine(inA, "middle frequency band =", middleFrequencyBandE);
    vfr_readLine(inA, "high frequency band =", highFrequencyBandE);
    vfr_readLine(inA, "saturation range =", saturationRangeE);
    vfr_readLine(inA, "feature node on/off =", featureNodeOnOffE);
    vfr_readLine(inA, "saturation intensity threshold =", saturationIntensityThresholdE);
    vfr_readLine(inA, "saturation area threshold =", saturationAreaThresholdE);
    vfr_readLine(inA, "output further info =", outputFurtherInfoE);
    bandMapReadyE = false;
    return inA;
  });
}

void vfr_QualityFilter::collectivate() {
  if (!refGraphE.isEmpty()) refGraphE.objectPtr->collectivate();
}

void vfr_QualityFilter::reset() { bandMapReadyE = false; }

const eim_ByteImage& vfr_QualityFilter::bandMap() const {
  // These four settings determine the whole map. They are public and can change without notice, so
  // the ready flag alone would not reveal an outdated map.
  const int32 key[4] = {workWidthE, lowFrequencyBandE, middleFrequencyBandE, highFrequencyBandE};
  if (bandMapReadyE && std::equal(key, key + 4, bandMapKeyE)) return bandMapE;
  const int32 w = workWidthE;
  const int32 c = w / 2;
  const double low = lowFrequencyBandE;
  const double middle = middleFrequencyBandE;
  const double high = highFrequencyBandE;
  bandMapE.size(w, w);
  for (int32 y = 0; y < w; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const double dx = x - c;
      const double dy = y - c;
      // Distance from the zero frequency, which the spectrum must hold at (W / 2, W / 2) for the
      // bands to fit. With the default radii, offset (3, 4) has r = 5 and falls in band 0, offset
      // (30, 0) in band 1.
      const double r = std::sqrt(dx * dx + dy * dy);
      uint8 band = 2;
      if (low < r && r < middle) {
        band = 0;
      } else if (middle < r && r < high) {
        band = 1;
      }
      bandMapE.pixel(x, y) = band;
    }
  }
  std::copy(key, key + 4, bandMapKeyE);
  bandMapReadyE = true;
  return bandMapE;
}

// Although const, this writes the mutable results and buffers, so runs on one object must not
// overlap.
void vfr_QualityFilter::inProcess() const {
  const int32 w = workWidthE;
  // w & (w - 1) clears the lowest set bit, leaving 0 only for a power of two: 128 & 127 is 0, but
  // 24 & 23 is 16. The lower limit keeps out 0 and negative widths.
  if (w < 8 || w > maxWorkWidth || (w & (w - 1)) != 0) {
    throw ert_Error("%s:\nwork width %i is not a power of two from 8 to %i", inProcessSignature, w,
                    maxWorkWidth);
  }
  if (refGraphE.isEmpty()) throw ert_Error("%s:\nno reference graph", inProcessSignature);
  // Fetched only after the width check, because building the map allocates W x W pixels.
  const eim_ByteImage& bands = bandMap();

  epi_CommonDCR& carrier = dcr();
  const eim_Image& held = carrier.image(epi_MAIN_BYTE_IMAGE);
  vfr_checkByteImage(held, inProcessSignature);
  const auto& image = dynamic_cast<const eim_ByteImage&>(held);
  const egp_SpatialGraph& face =
      static_cast<const epi_CommonDCR&>(carrier).spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // A working copy, because the scaling and mapping below move its nodes and the configured graph
  // must stay as it is.
  egp_SpatialGraph ref(
      dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(vfr_spatialGraphCid())));
  const int32 iw = image.width();
  const int32 ih = image.height();

  // Grey-level range and histogram inside the face polygon; only its
  // bounding box can hold inside pixels.
  maxIntensityE = 0;
  // The range starts inverted, so the first inside pixel sets both ends. If there is none, maximum
  // minus minimum stays -255, which bitLength() turns into 0 contrast bits, and variance and
  // quality become 0.
  minIntensityE = 255;
  histogramE.size(256);
  histogramE.fill(0);
  const ets_FloatPolygon facePolygon = face.boundingPolygon();
  if (facePolygon.size() >= 3) {
    const ets_FloatRect box = facePolygon.boundingBox();
    const PixelSpan s = clipped(std::ceil(box.vecMin.x), std::ceil(box.vecMin.y),
                                std::floor(box.vecMax.x), std::floor(box.vecMax.y), iw, ih);
    for (int32 y = s.y0; y <= s.y1; ++y) {
      for (int32 x = s.x0; x <= s.x1; ++x) {
        if (!facePolygon.isInside(static_cast<float>(x), static_cast<float>(y))) continue;
        const int32 v = image.pixel(x, y);
        ++histogramE[v];
        maxIntensityE = std::max(maxIntensityE, v);
        minIntensityE = std::min(minIntensityE, v);
      }
    }
  }
  int32 levels = 0;
  // A level counts from its 11th pixel on, which ignores stray values. The loop ends at 254, so
  // fully white pixels add no level.
  for (int32 v = 0; v < 255; ++v) levels += histogramE[v] > 10 ? 1 : 0;
  histogramBitsE = bitLength(levels);

  // The face moved onto the enlarged reference graph in a W x W patch.
  ref.scale(ref.center(allGroups), allGroups, scaleFactorE);
  // Must follow the scaling, since the fit targets the enlarged nodes: at factor 1.3 a node 10
  // pixels from the centre moves to 13. The result leads from image to patch coordinates.
  const ets_Float2DAlt alt = egp_alt2D(face, ref, ets_RIGID_MIRROR);
  workPatchE.warp(image, alt, w, w);
  const ets_FloatPolygon refPolygon = ref.boundingPolygon();

  // Brightness statistics around the selected reference nodes.
  const int32 refNodes = ref.nodeCount();
  nodeNotSaturatedE.size(refNodes);
  double sum = 0;
  double squares = 0;
  int32 count = 0;
  for (int32 k = 0; k < refNodes; ++k) {
    if (k >= featureNodeOnOffE.size() || featureNodeOnOffE[k] != 1) continue;
    const PixelSpan s = window3x3(ref.node(k).pos, w, w);
    for (int32 y = s.y0; y <= s.y1; ++y) {
      for (int32 x = s.x0; x <= s.x1; ++x) {
        const double v = workPatchE.pixel(x, y);
        // Windows may overlap; a shared pixel then counts once per window.
        sum += v;
        squares += v * v;
        ++count;
      }
    }
  }
  const double mean = count > 0 ? sum / count : 0.0;
  // Mean of squares minus squared mean: values 10 and 20 give 250 - 225 = 25.
  const double variance = count > 0 ? squares / count - mean * mean : 0.0;
  meanE = static_cast<float>(mean);

  // Saturated pixels and the plain mean inside the reference polygon.
  // Computed wide, so that any range read from a record is taken as it is.
  const int64 satLevel = static_cast<int64>(maxIntensityE) - saturationRangeE;
  saturatedCountE = 0;
  double insideSum = 0;
  int32 insideCount = 0;
  for (int32 y = 0; y < w; ++y) {
    for (int32 x = 0; x < w; ++x) {
      if (!refPolygon.isInside(static_cast<float>(x), static_cast<float>(y))) continue;
      const int32 v = workPatchE.pixel(x, y);
      // A pixel exactly at the level counts here: with maximum 250 and range 10, that is 240. The
      // landmark and mask tests below treat only brighter pixels as saturated.
      if (v >= satLevel) ++saturatedCountE;
      insideSum += v;
      ++insideCount;
    }
  }
  // Mean over the whole face, kept apart from meanE, which covers only the selected node windows.
  const float m = insideCount > 0 ? static_cast<float>(insideSum / insideCount) : 0.0f;

  contrastBitsE = bitLength(maxIntensityE - minIntensityE);
  // Dividing by the squared bit count relates the variance to the grey range: 640 at 8 bits
  // becomes 10.
  varianceE =
      contrastBitsE > 0
          ? static_cast<float>(variance / (static_cast<double>(contrastBitsE) * contrastBitsE))
          : 0.0f;

  // Sharpness: band energies of the spectrum of the mean-free face.
  spectrumInE.size(w, w);
  for (int32 y = 0; y < w; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const bool inside = refPolygon.isInside(static_cast<float>(x), static_cast<float>(y));
      // Zero outside equals the face mean after subtraction, so the polygon edge adds no step of
      // the height of the mean brightness, which would otherwise leak into the bands.
      spectrumInE.pixel(x, y) = inside ? static_cast<float>(workPatchE.pixel(x, y)) - m : 0.0f;
    }
  }
  fftE.forwardTrafo(spectrumInE, spectrumE);
  double energy[3] = {0, 0, 0};
  for (int32 y = 0; y < w; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const ebs_Complex& f = spectrumE.pixel(x, y);
      const double re = f.realE;
      const double im = f.imagE;
      // Sums magnitudes, not squares: 3 + 4i adds 5. The map value serves directly as the index,
      // so it must stay within 0 to 2.
      energy[bands.pixel(x, y)] += std::sqrt(re * re + im * im);
    }
  }
  const double others = energy[0] + energy[2];
  // A spectrum with energy in the sharpness ring alone is infinitely sharp;
  // one without any energy (a flat face) has no sharpness.
  if (others > 0) {
    sharpnessE = static_cast<float>(energy[1] / others);
  } else {
    sharpnessE = energy[1] > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }

  // Over-exposure, and which landmarks of the image stay below it.
  saturatedE =
      saturatedCountE > saturationAreaThresholdE && maxIntensityE > saturationIntensityThresholdE;
  // Default for an unsaturated face, and also for reference nodes that have no counterpart in the
  // face graph.
  nodeNotSaturatedE.fill(1);
  if (saturatedE) {
    const int32 n = std::min(nodeNotSaturatedE.size(), face.nodeCount());
    for (int32 k = 0; k < n; ++k) {
      // Uses the original image and its size, as face nodes are in image coordinates, not patch
      // coordinates.
      const PixelSpan s = window3x3(face.node(k).pos, iw, ih);
      for (int32 y = s.y0; y <= s.y1; ++y) {
        for (int32 x = s.x0; x <= s.x1; ++x) {
          if (image.pixel(x, y) > satLevel) nodeNotSaturatedE[k] = 0;
        }
      }
    }
  }

  // Sharpness 0.5 with variance 10 gives 5. Infinite sharpness carries through to the quality when
  // the variance is not 0.
  qualityE = varianceE != 0.0f
                 ? static_cast<float>(static_cast<double>(sharpnessE) * 100.0 / varianceE)
                 : 0.0f;

  // On this return fittedGraphE and saturationMaskE keep whatever an earlier run left in them.
  if (!outputFurtherInfoE) return;
  egp_SpatialGraph workFace(face);
  // Brings the face copy into patch coordinates, where ref already lies. The map fitted next then
  // bends ref onto it, so fittedGraphE is in patch coordinates too.
  workFace.mapXY(alt, allGroups);
  const ege_RBFMap2D map = egp_createRBFMap2D(ref, workFace, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  ref.mapXY(map, allGroups);
  fittedGraphE = ref;
  saturationMaskE.size(iw, ih);
  // All ones means nothing is masked; pixels outside the face polygon keep this value.
  saturationMaskE.fill(1);
  if (!saturatedE) return;
  // Asked for only after the return above, so an unsaturated face needs no bounding box.
  const ets_FloatRect& box = static_cast<const epi_CommonDCR&>(carrier).boundingBox();
  // Faces cut by the border reach outside the image: only the part of the
  // box inside it is measured.
  const PixelSpan s = clipped(std::trunc(box.vecMin.x), std::trunc(box.vecMin.y),
                              std::trunc(box.vecMax.x), std::trunc(box.vecMax.y), iw, ih);
  for (int32 y = s.y0; y <= s.y1; ++y) {
    for (int32 x = s.x0; x <= s.x1; ++x) {
      if (!facePolygon.isInside(static_cast<float>(x), static_cast<float>(y))) continue;
      // At level 240 a pixel of 240 stays 1 and one of 241 becomes 0.
      saturationMaskE.pixel(x, y) = image.pixel(x, y) <= satLevel ? 1 : 0;
    }
  }
}
