/*
 * Finds objects by tracing start points from a tile grid over an image pyramid. process crops to
 * the region, builds levels of scale 2^(k / scales per octave), turns each by the enabled
 * quadrants and runs the scan tracer from the grid points. Scan hits are clustered within one
 * level, refined by the local tracer, mapped back to upright coordinates and clustered again over
 * all levels before they become detections. The settings, tracers and shared data come from a
 * versioned record, and the tracers must be attached to the shared data again whenever either is
 * replaced. createGraph turns a detection back into a placed reference graph.
 */
#include "vision/vlf/vlf_tiled_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_channel_scan.h"
#include "vision/vlf/vlf_library.h"

namespace {

// Position of the tracer class in vlf_classIdArr; it has to follow that table, because tracerOf
// passes the entry to the reference when it asks for its object.
constexpr int32 tracerIndex = 33;
// ets_ScalarOperator in the ets class table.
constexpr int32 scalarOperatorIndex = 49;
constexpr int32 detectorIndex = 34;
// Version written into new records. read still takes binary records of lower versions, which lack
// the fields added at 101 and 102, so a new field needs a higher number and its own test there.
constexpr int32 recordVersion = 102;
constexpr float floatMax = 3.4028235e38f;
// Images this wide or high do not fit the 16.16 packing of the pyramid.
constexpr int32 maxImageSide = 65536;
// All 32 bits set, so the transform in createGraph is not limited to some of the groups.
const ebs_BitField allGroups(0xFFFFFFFFu);

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// The const is cast away because process and createGraph are const while initTiling is not. A scan
// therefore changes the tiling state of the tracer that the detector holds.
vlf_Tracer& tracerOf(const ebs_ObjectRef& refA) {
  return const_cast<vlf_Tracer&>(static_cast<const vlf_Tracer&>(refA.object(cid(tracerIndex))));
}

// The tracer a set reference holds, or null.
vlf_Tracer* optionalTracer(const ebs_ObjectRef& refA) {
  // An unset reference gives null, and so does an object of another class through the
  // dynamic_cast. The sharing methods can thus run on a detector whose tracers are not set yet.
  if (refA.isEmpty()) return nullptr;
  return dynamic_cast<vlf_Tracer*>(refA.objectPtr.get());
}

// The strongest start point seen, in the coordinates of the level image it
// was traced on.
struct BestStart {
  ets_Float2DVec pos;
  float scale = 1;
  // Starts at the lowest finite value, so the first traced point replaces it even when its
  // confidence is negative.
  float confidence = -floatMax;
};

// An excluded rectangle of one level, in quadrant image coordinates.
struct LevelRect {
  // Half open: x1 and y1 belong to the rectangle, x2 and y2 do not.
  int32 x1, y1, x2, y2;
};

}  // namespace

// ---------------------------------------------------------------- pyramid

void vlf_tiledResample(const eim_ByteImage& srcA, float factorA, eim_ByteImage& dstA) {
  const int32 w = srcA.width(), h = srcA.height();
  // The source step per output pixel in 16.16 fixed point. A factor of 2.5 gives 163840, and a
  // width of 100 then gives 6553600 / 163840 = 40 columns. A factor below 1 enlarges the image.
  // The side has to stay below 65536, or its upper bits are lost in the shift.
  const auto step = static_cast<uint32>(factorA * 65536.0f);
  const uint32 ow = step == 0 ? 0 : (static_cast<uint32>(w & 0xFFFF) << 16) / step;
  const uint32 oh = step == 0 ? 0 : (static_cast<uint32>(h & 0xFFFF) << 16) / step;
  eim_ByteImage out(static_cast<int32>(ow), static_cast<int32>(oh), false);
  if (ow > 0 && oh > 0 && w > 0 && h > 0) {
    std::vector<uint32> line(static_cast<size_t>(w) + 1);
    for (uint32 r = 0; r < oh; ++r) {
      const uint32 pos = r * step;
      const int32 y0 = std::min(static_cast<int32>(pos >> 16), h - 1);
      const int32 y1 = std::min(y0 + 1, h - 1);
      const uint32 fy = pos & 0xFFFF;
      for (int32 x = 0; x < w; ++x) {
        // Blends two source rows into one line. The weights add up to 65536, and the shift by 10
        // leaves 14 bits (255 becomes 16320), so that the horizontal blend with another 16-bit
        // weight still fits 32 bits.
        line[static_cast<size_t>(x)] =
            (srcA.pixel(x, y0) * (65536 - fy) + srcA.pixel(x, y1) * fy) >> 10;
      }
      // Repeats the last pixel, since the blend below reads line[x0 + 1] and x0 can be w - 1.
      line[static_cast<size_t>(w)] = line[static_cast<size_t>(w) - 1];
      for (uint32 c = 0; c < ow; ++c) {
        const uint32 posX = c * step;
        const uint32 x0 = posX >> 16, fx = posX & 0xFFFF;
        // Undoes both weights: 16 + 16 bits were multiplied in, 10 were shifted out above and the
        // remaining 22 go here. A flat area of 255 gives 16320 * 65536 >> 22 = 255 again.
        out.pixel(static_cast<int32>(c), static_cast<int32>(r)) =
            static_cast<uint8>((line[x0] * (65536 - fx) + line[x0 + 1] * fx) >> 22);
      }
    }
  }
  // The result is built apart and assigned last, so source and destination may be the same image.
  dstA = out;
}

// Works in place and moves the image up by one octave, which is how process gets from level k to k
// + scales per octave.
void vlf_tiledHalve(eim_ByteImage& imageA) { vlf_ChannelScan::downsample(imageA, true); }

void vlf_tiledTurn(const eim_ByteImage& srcA, int32 quadrantA, eim_ByteImage& dstA) {
  const int32 w = srcA.width(), h = srcA.height();
  // Quadrant 1 turns the image right by 90 degrees, 2 by 180 and 3 left by 90; any other value
  // copies it. Width and height change places for 1 and 3. The rectangle and position mappings in
  // process have to agree with these three cases.
  const bool across = quadrantA == 1 || quadrantA == 3;
  eim_ByteImage out(across ? h : w, across ? w : h, false);
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const uint8 p = srcA.pixel(x, y);
      switch (quadrantA) {
        case 1:
          out.pixel(h - 1 - y, x) = p;
          break;
        case 2:
          out.pixel(w - 1 - x, h - 1 - y) = p;
          break;
        case 3:
          out.pixel(y, w - 1 - x) = p;
          break;
        default:
          out.pixel(x, y) = p;
          break;
      }
    }
  }
  dstA = out;
}

// ---------------------------------------------------------------- object frame

ebs_Object& vlf_TiledDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_TiledDetector>(objectA, cid(detectorIndex), true);
}

vde_Detector& vlf_TiledDetector::operator=(const vde_Detector& detectorA) {
  return *this = ebs_convertible<vlf_TiledDetector>(detectorA, cid(detectorIndex), true);
}

vlf_TiledDetector& vlf_TiledDetector::operator=(const vlf_TiledDetector& detectorA) {
  // Assigning to itself must stop here, otherwise the same tracers would be attached to the shared
  // data a second time.
  if (&detectorA == this) return *this;
  minDistanceE = detectorA.minDistanceE;
  maxDistanceE = detectorA.maxDistanceE;
  quadrantsE = detectorA.quadrantsE;
  scalesPerOctaveE = detectorA.scalesPerOctaveE;
  tileSizeE = detectorA.tileSizeE;
  minImageSizeE = detectorA.minImageSizeE;
  scanTracerE = detectorA.scanTracerE;
  localTracerE = detectorA.localTracerE;
  sensitivityE = detectorA.sensitivityE;
  localLoggerE = detectorA.localLoggerE;
  globalLoggerE = detectorA.globalLoggerE;
  log2ScaleToDistanceE = detectorA.log2ScaleToDistanceE;
  stageBaseE = detectorA.stageBaseE;
  minStageE = detectorA.minStageE;
  sensSclOpE = detectorA.sensSclOpE;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  sharedDataE = detectorA.sharedDataE;
  // Comes after both the tracers and the shared data have been copied, because it attaches the
  // tracers held now to the data held now.
  shareWithTracers();
  return *this;
}

const ebs_ClassId& vlf_TiledDetector::classId() const { return cid(detectorIndex); }

void vlf_TiledDetector::free() {
  quadrantsE.size(0);
  scanTracerE = ebs_ObjectRef();
  localTracerE = ebs_ObjectRef();
  sensSclOpE = ebs_ObjectRef();
}

void vlf_TiledDetector::shareWithTracers() {
  // Without shared data there is nothing to attach, and the reference must not be dereferenced.
  if (sharedDataE.isEmpty()) return;
  setSharedData(*sharedDataE.objectPtr);
}

esm_OutStream& vlf_TiledDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  // Lets members with a write method of their own go out under a label like the plain values.
  auto nested = [&](const char* labelA, const auto& valueA) {
    ebs_writeLabelled(outA, labelA, [&](esm_OutStream& o) { valueA.write(o); });
  };
  // The order of the fields here is the order in which read takes them from a binary stream, and
  // the labels are the keys it looks for in a text stream. A change to either has to be made in
  // both methods.
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "min distance =           ", minDistanceE);
  ebs_writeLabelled(outA, "max distance =           ", maxDistanceE);
  nested("quadrants =              ", quadrantsE);
  ebs_writeLabelled(outA, "scales per octave =      ", scalesPerOctaveE);
  nested("tile size =              ", tileSizeE);
  nested("min image size =         ", minImageSizeE);
  nested("scan tracer =            ", scanTracerE);
  nested("local tracer =           ", localTracerE);
  ebs_writeLabelled(outA, "sensitivity =            ", sensitivityE);
  nested("local logger =           ", localLoggerE);
  nested("global logger =          ", globalLoggerE);
  ebs_writeLabelled(outA, "log2 scale to distance = ", log2ScaleToDistanceE);
  ebs_writeLabelled(outA, "stage base =             ", stageBaseE);
  ebs_writeLabelled(outA, "min stage =              ", minStageE);
  nested("sens scl op =            ", sensSclOpE);
  ebs_writeLabelled(outA, "patch width =            ", patchWidthE);
  ebs_writeLabelled(outA, "patch height =           ", patchHeightE);
  nested("shared data =            ", sharedDataE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_TiledDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_TiledDetector>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    // The tracers let go of the shared objects before the record may replace
    // them, so that none keeps pointing into released data.
    if (!sharedDataE.isEmpty()) removeSharedData(*sharedDataE.objectPtr);
    try {
      if (!ebs_isAsciiStream(inA)) {
        inA.read(minDistanceE);
        inA.read(maxDistanceE);
        quadrantsE.read(inA);
        inA.read(scalesPerOctaveE);
        tileSizeE.read(inA);
        minImageSizeE.read(inA);
        scanTracerE.read(inA);
        localTracerE.read(inA);
        inA.read(sensitivityE);
        localLoggerE.read(inA);
        globalLoggerE.read(inA);
        inA.read(log2ScaleToDistanceE);
        inA.read(stageBaseE);
        inA.read(minStageE);
        sensSclOpE.read(inA);
        // Version 101 brought the patch size and version 102 the shared data. An older binary
        // record does not touch these members, so they keep the values they had before the read.
        if (version >= 101) {
          inA.read(patchWidthE);
          inA.read(patchHeightE);
        }
        if (version >= 102) sharedDataE.read(inA);
      } else {
        auto field = [](const char* keyA, auto& valueA) {
          return ebs_BracedField{keyA, [&valueA](esm_InStream& i) { i.read(valueA); }};
        };
        auto object = [](const char* keyA, auto& valueA) {
          return ebs_BracedField{keyA, [&valueA](esm_InStream& i) { valueA.read(i); }};
        };
        ebs_readBraced(
            inA, {field("min distance", minDistanceE), field("max distance", maxDistanceE),
                  object("quadrants", quadrantsE), field("scales per octave", scalesPerOctaveE),
                  object("tile size", tileSizeE), object("min image size", minImageSizeE),
                  object("scan tracer", scanTracerE), object("local tracer", localTracerE),
                  field("sensitivity", sensitivityE), object("local logger", localLoggerE),
                  object("global logger", globalLoggerE),
                  field("log2 scale to distance", log2ScaleToDistanceE),
                  field("stage base", stageBaseE), field("min stage", minStageE),
                  object("sens scl op", sensSclOpE), field("patch width", patchWidthE),
                  field("patch height", patchHeightE), object("shared data", sharedDataE)});
      }
    } catch (...) {
      // Whatever the detector holds now is shared again, also after a refusal.
      shareWithTracers();
      throw;
    }
    // Attaches the tracers just read, which know nothing of the shared objects yet. It also
    // balances the detach made before the record was read.
    shareWithTracers();
    return inA;
  });
}

// ---------------------------------------------------------------- settings

bool vlf_TiledDetector::setDistanceRange(float minDistA, float maxDistA) {
  // More than 0.1, compared in double.
  if (std::fabs(static_cast<double>(minDistA) - minDistanceE) > 0.1 ||
      std::fabs(static_cast<double>(maxDistA) - maxDistanceE) > 0.1) {
    // Both bounds are taken as soon as one of them moves far enough. With 10 to 100 set, a call
    // with 10.05 and 100.05 changes nothing, while 10.05 and 101 replaces both.
    minDistanceE = minDistA;
    maxDistanceE = maxDistA;
  }
  return true;
}

bool vlf_TiledDetector::setRollRange(float rollStartA, float rollRangeA) {
  // Angles in steps of 1/256 turn, wrapping as signed 8-bit values.
  auto a = static_cast<int8>(static_cast<uint8>(std::lrint(rollStartA * 256.0f / 360.0f) & 0xFF));
  // At most one full turn is counted, so each quadrant gets no more than 64 steps and its 8-bit
  // counter cannot overflow.
  const long n = std::min(std::lrint(rollRangeA * 256.0f / 360.0f), 256L);
  uint8 counters[4] = {0, 0, 0, 0};
  for (long i = 0; i < n; ++i) {
    const int32 v = a;
    int32 q;
    if (v >= -32 && v < 32) {
      // Quadrant 0 covers rolls from -45 up to 45 degrees. Quadrant 1 covers those around -90,
      // because turning the image right by 90 degrees brings such an object upright; quadrant 3
      // covers those around 90 and quadrant 2 the rest.
      q = 0;
    } else if (v >= -96 && v < -32) {
      q = 1;
    } else if (v >= 32 && v < 96) {
      q = 3;
    } else {
      q = 2;
    }
    ++counters[q];
    a = static_cast<int8>(static_cast<uint8>(static_cast<uint8>(a) + 1));
  }
  quadrantsE.size(4);
  int32 largest = 0;
  bool any = false;
  for (int32 q = 0; q < 4; ++q) {
    // A quadrant is scanned when the range covers more than 16 steps of it, or 22.5 degrees. Start
    // -60 with range 120 counts 85 steps from -43: 11 in quadrant 1, 64 in quadrant 0 and 10 in
    // quadrant 3, so only quadrant 0 is scanned. Start 0 with range 90 puts 32 steps in quadrants
    // 0 and 3 and enables both.
    quadrantsE[q] = counters[q] > 16;
    any = any || quadrantsE[q];
    if (counters[q] > counters[largest]) largest = q;
  }
  // A narrow range may reach the limit nowhere. The quadrant with the most steps is then taken,
  // the lower index on a tie, and an empty range ends up upright, so at least one quadrant is
  // enabled.
  if (!any) quadrantsE[largest] = true;
  return true;
}

bool vlf_TiledDetector::setSensitivity(float sensitivityA) {
  sensitivityE = sensitivityA;
  return true;
}

bool vlf_TiledDetector::appendObject(const ebs_Object& objectA) {
  const auto* rect = dynamic_cast<const ets_IntRect*>(&objectA);
  if (rect == nullptr) return false;
  // The rectangle is in coordinates of the full image, not of the region given to process, and
  // stays in force for later calls until clearObjects.
  excludedRegionsE.push_back(*rect);
  return true;
}

bool vlf_TiledDetector::clearObjects() {
  excludedRegionsE.clear();
  return true;
}

void vlf_TiledDetector::setSharedData(const ebs_Object& dataA) {
  // Only hands the object on to the tracers; sharedDataE is not changed, so an object given here
  // is not part of the written record.
  if (vlf_Tracer* scan = optionalTracer(scanTracerE)) scan->attachSharedData(dataA);
  if (vlf_Tracer* local = optionalTracer(localTracerE)) local->attachSharedData(dataA);
}

void vlf_TiledDetector::removeSharedData(const ebs_Object& dataA) {
  if (vlf_Tracer* scan = optionalTracer(scanTracerE)) scan->detachSharedData(dataA);
  if (vlf_Tracer* local = optionalTracer(localTracerE)) local->detachSharedData(dataA);
}

bool vlf_TiledDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  tracerOf(scanTracerE).getRefGraph(graphA);
  // Every node is placed, a node in no group included, and keeps its group
  // field.
  const egp_SpatialGraph ref(graphA);
  // Selects the nodes outside any group too, so that the transform below moves them;
  // egp_copyGroups afterwards restores the group fields from the untouched copy.
  egp_selectEveryNode(graphA);
  const float s = infoA.uls.z;
  const ets_Float3DMat pose =
      vde_poseMat(ets_Float3DVec(infoA.tilt, infoA.pan, infoA.roll), vde_EULER_CONVENTION_1);
  // uls holds the upper left corner of the patch and its scale, while the graph is placed at the
  // patch centre. This reverses the step in process: with a patch width of 24 and scale 2, a
  // centre at 100 is stored as 76, and 76 + 24 * 2 / 2 gives 100 again.
  graphA.transformInPlace(
      ets_Float3DAlt(pose * s,
                     ets_Float3DVec(infoA.uls.x + static_cast<float>(patchWidthE) * s * 0.5f,
                                    infoA.uls.y + static_cast<float>(patchHeightE) * s * 0.5f, 0)),
      allGroups);
  egp_copyGroups(ref, graphA);
  graphA.principalMat = pose;
  return true;
}

float vlf_TiledDetector::globalDev(const vlf_Hit& hit1A, const vlf_Hit& hit2A) {
  if (hit1A.vecE.size() < 10 || hit2A.vecE.size() < 10) {
    throw ert_Error("%s:\nincorrect vector size",
                    "float vlf_TiledDetector::globalDev( const vlf_Hit& hit1A, const vlf_Hit& "
                    "hit2A )");
  }
  const ets_FloatVec& a = hit1A.vecE;
  const ets_FloatVec& b = hit2A.vecE;
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  // The factor in element 9 turns a difference in log2 scale into a distance; it is taken from the
  // first hit, and process gives the same value to each hit it logs.
  const float ds = a[9] * (a[2] - b[2]);
  // A squared deviation. The pixel distance is divided by the scales of both hits: 4 pixels apart
  // at log2 scale 1 each gives 16 / 4 = 4, or 2 pixels at the size of the patch. The pose takes no
  // part in it.
  return (dx * dx + dy * dy) * std::exp2(-(a[2] + b[2])) + ds * ds;
}

// ---------------------------------------------------------------- process

int32 vlf_TiledDetector::process(const eim_Image& imageA, const ets_IntRect& regionA,
                                 vde_DetInfoArr& infoArrA) const {
  static const char* const signature =
      "int32 vlf_TiledDetector::process( const eim_Image& imageA, const ets_IntRect& regionA, "
      "vde_DetInfoArr& infoArrA ) const";
  if (imageA.width() >= maxImageSide || imageA.height() >= maxImageSide) {
    throw ert_Error("%s:\nimages of %i pixels or more in width or height are not supported",
                    signature, maxImageSide);
  }
  if (scalesPerOctaveE < 1) {
    throw ert_Error("%s:\nscales per octave (%i) must be at least 1", signature, scalesPerOctaveE);
  }
  vlf_Tracer& scanTracer = tracerOf(scanTracerE);
  const vlf_Tracer& localTracer = tracerOf(localTracerE);

  // The scanned image: the region's part inside the image, or the whole.
  const eim_ByteImage whole(imageA);
  int32 rx = 0, ry = 0;
  int32 rw = whole.width(), rh = whole.height();
  const int64 regionArea = static_cast<int64>(regionA.vecMax.x - regionA.vecMin.x) *
                           (regionA.vecMax.y - regionA.vecMin.y);
  eim_ByteImage clipped;
  const eim_ByteImage* scanned = &whole;
  // Two negative sides also multiply to a positive area, which the second test rejects. An empty
  // region, or one that does not meet the image, leaves the whole image scanned.
  if (regionArea > 0 && !(regionA.vecMax.x < regionA.vecMin.x)) {
    const int32 x1 = std::max(regionA.vecMin.x, 0), y1 = std::max(regionA.vecMin.y, 0);
    const int32 x2 = std::min(regionA.vecMax.x, whole.width());
    const int32 y2 = std::min(regionA.vecMax.y, whole.height());
    if (x2 > x1 && y2 > y1) {
      rx = x1;
      ry = y1;
      rw = x2 - x1;
      rh = y2 - y1;
      clipped = eim_ByteImage(rw, rh, false);
      for (int32 y = 0; y < rh; ++y) {
        for (int32 x = 0; x < rw; ++x) clipped.pixel(x, y) = whole.pixel(x1 + x, y1 + y);
      }
      scanned = &clipped;
    }
  }
  const int32 w = rw, h = rh;

  // Scale bounds and level indices.
  vlf_Specs specs;
  scanTracer.getSpecs(specs);
  const float refDistance = specs.refDistanceE.valueE;
  float lower = minDistanceE / refDistance;
  // A negative maximum distance means no upper limit; the image size then bounds the scale below.
  float upper = maxDistanceE < 0 ? floatMax : maxDistanceE / refDistance;
  if (lower >= upper) lower = upper;
  // Written as a negated comparison so that a NaN is replaced by 0.2 as well.
  if (!(lower >= 0.2f)) lower = 0.2f;
  if (!(upper >= 0.2f)) upper = 0.2f;
  const double mw = minImageSizeE.widthE < 0 ? 0.7 * tileSizeE.widthE : minImageSizeE.widthE;
  const double mh = minImageSizeE.heightE < 0 ? 0.7 * tileSizeE.heightE : minImageSizeE.heightE;
  // The largest scale at which the reduced image still holds the minimum size, by default 0.7 of a
  // tile. For 640 x 480 and tiles of 24 x 24 it is 480 / 16.8 = 28.6; with one scale per octave
  // the last level is then lrint(4.84) = 5.
  const double sizeBound = std::min(w / mw, h / mh);
  if (sizeBound < upper) upper = static_cast<float>(sizeBound);
  const int32 spo = scalesPerOctaveE;
  const double ln2 = std::log(2.0);
  // Bounds at or below zero leave no level.
  const bool anyLevel = lower > 0 && upper > 0;
  const long lo = anyLevel ? std::lrint(spo * std::log(lower) / ln2) : 0;
  // hi below lo means that no level is scanned. This also happens when the size bound pulls upper
  // well below lower, and process then returns only its fallback entry.
  const long hi = anyLevel ? std::lrint(spo * std::log(upper) / ln2) : lo - 1;

  // Without a call of setRollRange or a record with four quadrants, only the upright one is
  // scanned. The member itself is filled in, although process is const.
  if (quadrantsE.size() < 4) {
    quadrantsE.size(4);
    for (int32 q = 0; q < 4; ++q) quadrantsE[q] = q == 0;
  }
  infoArrA.size(0);
  // The loggers are local objects made from the members, so clearing them, adding hits and setting
  // the distance function leave the configured ones alone.
  vlf_HitLogger localLogger(localLoggerE);
  vlf_HitLogger globalLogger(globalLoggerE);
  globalLogger.distance(&vlf_TiledDetector::globalDev);
  // Subtracted from each final confidence, so a larger value gives fewer detections. Without an
  // operator it stays 0 and the sensitivity has no effect.
  float offset = 0;
  if (!sensSclOpE.isEmpty()) {
    offset = static_cast<const ets_ScalarOperator&>(
                 sensSclOpE.object(ets_classIdArr[scalarOperatorIndex]))
                 .map(sensitivityE);
  }
  BestStart best;
  best.pos = ets_Float2DVec(0.5f * static_cast<float>(w), 0.5f * static_cast<float>(h));

  // The excluded rectangles that overlap the scanned region.
  std::vector<ets_IntRect> excluded;
  for (const ets_IntRect& rect : excludedRegionsE) {
    const int32 ox = std::min(rect.vecMax.x, rx + rw) - std::max(rect.vecMin.x, rx);
    const int32 oy = std::min(rect.vecMax.y, ry + rh) - std::max(rect.vecMin.y, ry);
    if (ox > 0 && oy > 0) excluded.push_back(rect);
  }

  const int32 tw = tileSizeE.widthE, th = tileSizeE.heightE;
  const bool onlyUpright = quadrantsE[0] && !quadrantsE[1] && !quadrantsE[2] && !quadrantsE[3];
  static const float quadrantAngles[4] = {0, 90, 180, -90};
  vlf_WayPoint wayPoint;

  for (int32 p = 0; p < spo; ++p) {
    // The first level from lo upwards that belongs to phase p. The remainder is taken twice
    // because it can be negative: with 3 scales per octave, lo = 2 and p = 0, -2 % 3 is -2, which
    // becomes 1 and gives level 3.
    long k0 = lo + (((p - lo) % spo) + spo) % spo;
    if (k0 > hi) continue;
    // One resampling by at most 3.5, the rest by exact halvings.
    eim_ByteImage phaseImage;
    if (k0 == 0) {
      phaseImage = *scanned;
    } else {
      double factor = std::exp2(static_cast<double>(k0) / spo);
      int32 halvings = 0;
      // For level 7 at 3 scales per octave the factor 5.04 becomes 2.52 with one halving. The
      // resampling blends only two neighbouring pixels per axis, so a larger step would skip more
      // of the source.
      while (factor > 3.5) {
        factor *= 0.5;
        ++halvings;
      }
      vlf_tiledResample(*scanned, static_cast<float>(factor), phaseImage);
      for (int32 m = 0; m < halvings; ++m) vlf_tiledHalve(phaseImage);
    }
    for (int32 q = 0; q < 4; ++q) {
      if (!quadrantsE[q]) continue;
      eim_ByteImage turned;
      // Each quadrant starts from the unhalved phase image, so the halvings below have to work on
      // a turned copy. Only when quadrant 0 is the sole one can the phase image itself be used up.
      if (!onlyUpright) vlf_tiledTurn(phaseImage, q, turned);
      eim_ByteImage& levelImage = onlyUpright ? phaseImage : turned;
      for (long k = k0; k <= hi; k += spo) {
        if (k != k0) vlf_tiledHalve(levelImage);
        const float s = static_cast<float>(std::exp2(static_cast<double>(k) / spo));
        const int32 wq = levelImage.width(), hq = levelImage.height();

        // Excluded rectangles of this level in quadrant coordinates.
        std::vector<LevelRect> rects;
        const float inv = s > 0 ? 1.0f / s : 0.0f;
        const auto wr = static_cast<int32>(std::lrintf(static_cast<float>(rw) * inv));
        const auto hr = static_cast<int32>(std::lrintf(static_cast<float>(rh) * inv));
        for (const ets_IntRect& rect : excluded) {
          auto scaled = [&](int32 vA) {
            return static_cast<int32>(std::lrintf(static_cast<float>(vA) * inv));
          };
          const int32 x1 = scaled(rect.vecMin.x - rx), y1 = scaled(rect.vecMin.y - ry);
          const int32 x2 = scaled(rect.vecMax.x - rx), y2 = scaled(rect.vecMax.y - ry);
          switch (q) {
            case 1:
              // The same turn as in vlf_tiledTurn, applied to edges, so without the - 1 of pixel
              // indices. With hr = 100, x from 10 to 20 and y from 30 to 50 become x from 50 to 70
              // and y from 10 to 20.
              rects.push_back({hr - y2, x1, hr - y1, x2});
              break;
            case 2:
              rects.push_back({wr - x2, hr - y2, wr - x1, hr - y1});
              break;
            case 3:
              rects.push_back({y1, wr - x2, y2, wr - x1});
              break;
            default:
              rects.push_back({x1, y1, x2, y2});
              break;
          }
        }
        // Hits are in pixels of one level and quadrant and cannot be compared with those of
        // another, so the logger starts empty each time.
        localLogger.clear();

        const int32 nx = tw > 0 ? wq / tw : 0, ny = th > 0 ? hq / th : 0;
        // Centres the grid. A width of 100 with tiles of 24 gives nx = 4 and x0 = 2, hence start
        // points at 2, 26, 50, 74 and 98: one more than the tiles that fit, which is why the loops
        // include nx and ny.
        const int32 x0 = (wq - nx * tw) >> 1, y0 = (hq - ny * th) >> 1;
        // The tracer has to know the tiling of this level before the first evaluate on it. The
        // origin passed lies one tile before the first start point.
        scanTracer.initTiling(levelImage, x0 - tw, y0 - th, tw, th, nx + 1, ny + 1);
        for (int32 j = 0; j <= ny; ++j) {
          const int32 y = y0 + j * th;
          for (int32 i = 0; i <= nx; ++i) {
            const int32 x = x0 + i * tw;
            bool left = false;
            for (const LevelRect& r : rects) {
              // Only the start point is tested. A tracer started outside may still move into an
              // excluded rectangle, and its hit counts.
              if (r.y1 <= y && y < r.y2 && r.x1 <= x && x < r.x2) {
                left = true;
                break;
              }
            }
            if (left) continue;
            // The way point is reused, and a tracer may add to its stage and confidence, so it has
            // to be reset before each trace.
            wayPoint.reset(ets_Float2DVec(static_cast<float>(x), static_cast<float>(y)));
            scanTracer.evaluate(levelImage, wayPoint);
            // A trace with status 0 counts in any case. With a minimum stage other than -1, one
            // that failed later than that stage counts too.
            const bool hit =
                (minStageE != -1 && wayPoint.stageE >= minStageE) || wayPoint.statusE == 0;
            if (hit) {
              // The part of the confidence beyond the stage count, scaled by the stage base to the
              // power of the stage. Stage 3 with confidence 3.5 and base 4 weighs 0.5 * 64 = 32,
              // so a hit from a deeper stage counts far more in the cluster.
              const float weight = (wayPoint.confidenceE - static_cast<float>(wayPoint.stageE)) *
                                   std::pow(stageBaseE, static_cast<float>(wayPoint.stageE));
              localLogger.add(vlf_Hit(wayPoint.posE, weight));
            }
            // Kept for hits and misses alike, since it is needed just when nothing is detected.
            if (wayPoint.confidenceE > best.confidence) {
              best.pos = wayPoint.posE;
              best.scale = s;
              best.confidence = wayPoint.confidenceE;
            }
          }
        }

        const int32 clusters = localLogger.cluster();
        for (int32 c = 0; c < clusters; ++c) {
          const vlf_Hit mean = localLogger.avgHit(c);
          wayPoint.reset(ets_Float2DVec(mean.vecE[0], mean.vecE[1]));
          // Traces again from the cluster's mean to get the final position, scale and angles. The
          // returned status is not used, and the weight remains that of the scan cluster.
          localTracer.evaluate(levelImage, wayPoint);
          const float px = wayPoint.posE.x, py = wayPoint.posE.y;
          float ux = px, uy = py;
          switch (q) {
            case 1:
              // Back to the unturned level image. Its height is the width wq of the turned one, so
              // y is wq - px in quadrant 1; in quadrant 3 its width is hq.
              ux = py;
              uy = static_cast<float>(wq) - px;
              break;
            case 2:
              ux = static_cast<float>(wq) - px;
              uy = static_cast<float>(hq) - py;
              break;
            case 3:
              ux = static_cast<float>(hq) - py;
              uy = px;
              break;
            default:
              break;
          }
          const ets_Float3DMat pose = vde_poseMat(
              ets_Float3DVec(wayPoint.tiltE, wayPoint.panE, wayPoint.rollE - quadrantAngles[q]),
              vde_EULER_CONVENTION_1);
          ets_FloatVec g;
          g.size(10);
          g[0] = ux * s;
          g[1] = uy * s;
          // lScaleE is a base 10 logarithm: at level scale 4, a value of 0.301 doubles the scale
          // and gives log2(8) = 3. Averaging logarithms treats doubling and halving alike.
          g[2] = std::log2(s * std::pow(10.0f, wayPoint.lScaleE));
          // The first two rows of the rotation are stored instead of the angles, because the mean
          // of angles such as 179 and -179 would point the wrong way. The third row follows from
          // these two.
          for (int32 e = 0; e < 6; ++e) g[3 + e] = pose(e / 3, e % 3);
          g[9] = log2ScaleToDistanceE;
          globalLogger.add(vlf_Hit(g, mean.weightE));
        }
      }
    }
  }

  const int32 clusters = globalLogger.cluster();
  for (int32 c = 0; c < clusters; ++c) {
    const vlf_Hit mean = globalLogger.avgHit(c);
    const ets_FloatVec& g = mean.vecE;
    const float weight = std::max(1.0f, mean.weightE);
    // Takes the weight back to a stage scale: 32 with base 4 gives 2.5. Weights below 1 are raised
    // to 1 first, so the logarithm does not become negative. The stage base has to be above 1 for
    // this.
    const float confidence = std::log(weight) / std::log(stageBaseE) - offset;
    if (confidence < 0) continue;
    const float s = std::exp2(g[2]);
    // The two pose rows made orthonormal symmetrically.
    float a[3] = {g[3], g[4], g[5]}, b[3] = {g[6], g[7], g[8]};
    const float u[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const float d = uu > 0 ? (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / uu : 0.0f;
    // Adding t * (a + b) to both rows makes them orthogonal if t * t + t + d = 0, and this is the
    // root near 0. Unit rows with a dot product of 0.28 give d = 0.28 / 2.56 = 0.109 and t = 0.375
    // - 0.5 = -0.125. Since d is at most 0.25 in exact arithmetic, the maximum only catches
    // rounding.
    const float t = std::sqrt(std::max(0.0f, 0.25f - d)) - 0.5f;
    for (int32 e = 0; e < 3; ++e) {
      a[e] += t * u[e];
      b[e] += t * u[e];
    }
    auto normalise = [](float* vA) {
      const float n = std::sqrt(vA[0] * vA[0] + vA[1] * vA[1] + vA[2] * vA[2]);
      if (n > 0) {
        for (int32 e = 0; e < 3; ++e) vA[e] /= n;
      }
    };
    normalise(a);
    normalise(b);
    // The cross product of the first two rows completes a right-handed rotation.
    const ets_Float3DMat rows(a[0], a[1], a[2], b[0], b[1], b[2], a[1] * b[2] - a[2] * b[1],
                              a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
    const ets_Float3DVec pose = vde_poseVec(rows, vde_EULER_CONVENTION_1);
    vde_DetInfo info;
    info.uls =
        ets_Float3DVec(g[0] - static_cast<float>(patchWidthE) * s / 2 + static_cast<float>(rx),
                       g[1] - static_cast<float>(patchHeightE) * s / 2 + static_cast<float>(ry), s);
    info.tilt = pose.x;
    info.pan = pose.y;
    info.roll = pose.z;
    // Maps a confidence from 0 upwards into 0 to 1, with 1 not reached: 2.5 becomes 0.714.
    info.act = confidence / (confidence + 1);
    info.gdx = 0;
    info.hit = 1;
    infoArrA.append(info);
  }

  if (infoArrA.size() == 0) {
    // The strongest start point, in the coordinates it was traced in.
    vde_DetInfo info;
    info.uls = ets_Float3DVec(
        best.pos.x - static_cast<float>(tw) * best.scale + static_cast<float>(rx),
        best.pos.y - static_cast<float>(th) * best.scale + static_cast<float>(ry), best.scale);
    // Detections have an act of at least 0, so -1 tells the caller that this entry is only the
    // best guess. The array is therefore not empty on return, and a count of 1 alone does not mean
    // that an object was found.
    info.act = -1.0f;
    info.gdx = 0;
    info.hit = 1;
    infoArrA.append(info);
  }
  return infoArrA.size();
}
