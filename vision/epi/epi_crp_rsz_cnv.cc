#include "vision/epi/epi_crp_rsz_cnv.h"

#include <cmath>

#include "vision/ege/ege_cluster2d.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_tone_down.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/epi/epi_library.h"
#include "vision/ert/ert_warning.h"

namespace {

constexpr int32 crpRszIndex = 0x04;
constexpr int32 recordVersion = 203;
constexpr const char* processSignature = "void epi_CrpRszCnv::inProcess() const";

const ebs_ClassId& cid() { return epi_classIdArr[crpRszIndex]; }

template <class T>
const ebs_ClassId& classOf() {
  static const T object;
  return object.classId();
}

// The point cluster under idA.
const ege_Cluster2D& clusterAt(epi_CommonDCR& dcrA, uint32 idA) {
  const ebs_Object& object = dcrA.object(idA);
  const auto* cluster = dynamic_cast<const ege_Cluster2D*>(&object);
  if (cluster == nullptr) {
    throw ert_Error("%s: input poi cluster '%s' of type '%s' is not an ege_Cluster2D",
                    processSignature, epi_name(static_cast<epi_DCRID>(idA)), object.classId().name);
  }
  return *cluster;
}

// The 10 x 10 rectangle about rectA's centre.
ets_FloatRect tenByTen(const ets_FloatRect& rectA) { return ets_FloatRect(rectA.center(), 10, 10); }

float width(const ets_FloatRect& rectA) { return rectA.vecMax.x - rectA.vecMin.x; }
float height(const ets_FloatRect& rectA) { return rectA.vecMax.y - rectA.vecMin.y; }

}  // namespace

ebs_Object& epi_CrpRszCnv::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_CrpRszCnv>(objectA, cid(), " :");
}

epi_CrpRszCnv& epi_CrpRszCnv::operator=(const epi_CrpRszCnv& cnvA) {
  if (&cnvA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(cnvA));
  actionTypeE = cnvA.actionTypeE;
  imageSectionTypeE = cnvA.imageSectionTypeE;
  groupIdMaskE = cnvA.groupIdMaskE;
  subBoundingBoxE = cnvA.subBoundingBoxE;
  widthE = cnvA.widthE;
  heightE = cnvA.heightE;
  objectSizeRatioE = cnvA.objectSizeRatioE;
  inImageIdE = cnvA.inImageIdE;
  inImageInfoIdE = cnvA.inImageInfoIdE;
  inGraphIdE = cnvA.inGraphIdE;
  inPoiClusterIdE = cnvA.inPoiClusterIdE;
  outImageIdE = cnvA.outImageIdE;
  outImageInfoIdE = cnvA.outImageInfoIdE;
  outGraphIdE = cnvA.outGraphIdE;
  outPoiClusterIdE = cnvA.outPoiClusterIdE;
  lockAspectRatioE = cnvA.lockAspectRatioE;
  srcWidthE = cnvA.srcWidthE;
  srcHeightE = cnvA.srcHeightE;
  cropOnlyE = cnvA.cropOnlyE;
  return *this;
}

const ebs_ClassId& epi_CrpRszCnv::classId() const { return cid(); }

esm_OutStream& epi_CrpRszCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, 24);
  record.field("action type =", actionTypeE);
  record.field("image section type =", imageSectionTypeE);
  record.field("group id mask =", groupIdMaskE);
  if (record.ascii()) outA.write("sub bounding box:\n");
  subBoundingBoxE.writeCorners(outA);
  if (record.ascii()) outA.put('\n');
  record.width(21);
  record.field("width =", widthE);
  record.field("height =", heightE);
  record.field("object size ratio =", objectSizeRatioE);
  record.field("in image id =", inImageIdE);
  record.field("in image info id =", inImageInfoIdE);
  record.field("in graph id =", inGraphIdE);
  record.field("in poi cluster id =", inPoiClusterIdE);
  record.field("out image id =", outImageIdE);
  record.field("out image info id =", outImageInfoIdE);
  record.field("out graph id =", outGraphIdE);
  record.field("out poi cluster id =", outPoiClusterIdE);
  record.field("lock aspect ratio =", lockAspectRatioE);
  record.width(13);
  record.field("src width =", srcWidthE);
  record.field("src height =", srcHeightE);
  record.width(21);
  record.field("crop only =", cropOnlyE);
  record.end();
  return outA;
}

esm_InStream& epi_CrpRszCnv::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_CrpRszCnv>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    const int32 version = record.version();
    record.field("action type =", actionTypeE);
    record.field("image section type =", imageSectionTypeE);
    record.field("group id mask =", groupIdMaskE);
    record.label("sub bounding box:");
    subBoundingBoxE.readCorners(inA);
    record.field("width =", widthE);
    record.field("height =", heightE);
    record.field("object size ratio =", objectSizeRatioE);
    record.field("in image id =", inImageIdE);
    record.field("in image info id =", inImageInfoIdE);
    record.field("in graph id =", inGraphIdE);
    if (version >= 202) record.field("in poi cluster id =", inPoiClusterIdE);
    record.field("out image id =", outImageIdE);
    record.field("out image info id =", outImageInfoIdE);
    record.field("out graph id =", outGraphIdE);
    if (version >= 202) record.field("out poi cluster id =", outPoiClusterIdE);
    if (version >= 201) {
      record.field("lock aspect ratio =  ", lockAspectRatioE);
    } else {
      lockAspectRatioE = true;
    }
    if (version >= 203) {
      record.field("src width =", srcWidthE);
      record.field("src height =", srcHeightE);
    }
    if (version >= 202) record.field("crop only =", cropOnlyE);
    return inA;
  });
}

ets_FloatRect epi_CrpRszCnv::region(epi_CommonDCR& dcrA, const eim_Image& imageA,
                                    float& factorA) const {
  const bool fallback = actionTypeE == epi_FALLBACK;
  const bool sized = srcWidthE > 0 && srcHeightE > 0;
  const float sizedWidth = srcWidthE * static_cast<float>(imageA.width());
  const float sizedHeight = srcHeightE * static_cast<float>(imageA.height());
  const auto relative = [&](const ets_FloatRect& rectA) {
    return eim_relativeRect(rectA, subBoundingBoxE);
  };
  epi_ImageSectionType section = imageSectionTypeE;
  for (;;) {
    switch (section) {
      case epi_GRAPH_BOUNDING_BOX: {
        const bool held = dcrA.contains(inGraphIdE);
        ets_FloatRect r;
        if (held) {
          const egp_SpatialGraph& graph = dcrA.spatialGraph(inGraphIdE);
          // A sized region sits at the centroid of all nodes, also of those
          // in no group.
          const ets_Float3DVec c = egp_centerOfEveryNode(graph);
          r = relative(sized ? ets_FloatRect(ets_Float2DVec(c.x, c.y), sizedWidth, sizedHeight)
                             : graph.boundingBox(groupIdMaskE.bitsE));
          if (!r.isEmpty()) return r;
        }
        if (fallback) {
          section = epi_POI_BOUNDING_BOX;
          break;
        }
        if (!held) {
          throw ert_Error("input graph '%s' not found in data carrier", epi_name(inGraphIdE));
        }
        throw ert_Error("bounding box of selected graph is zero");
      }
      case epi_POI_BOUNDING_BOX: {
        const bool held = inPoiClusterIdE != epi_UNUSED && dcrA.contains(inPoiClusterIdE);
        if (held) {
          const ege_Cluster2D& cluster = clusterAt(dcrA, inPoiClusterIdE);
          const ets_FloatRect r =
              relative(sized ? ets_FloatRect(cluster.center(), sizedWidth, sizedHeight)
                             : cluster.boundingBox());
          if (!r.isEmpty()) return r;
        }
        if (fallback) {
          section = epi_BOUNDING_BOX;
          break;
        }
        if (!held) {
          throw ert_Error("input poi cluster '%s' not found in data carrier",
                          epi_name(inPoiClusterIdE));
        }
        throw ert_Error("bounding box of selected poi is zero");
      }
      case epi_BOUNDING_BOX: {
        const ets_FloatRect& box = dcrA.imageInfo(inImageInfoIdE).boundingBoxE;
        if (box.isEmpty()) {
          if (fallback) {
            section = epi_WHOLE_IMAGE;
            break;
          }
          throw ert_Error("bounding box of image info is zero");
        }
        return relative(sized ? ets_FloatRect(box.center(), sizedWidth, sizedHeight) : box);
      }
      case epi_WHOLE_IMAGE: {
        factorA = 1;
        const ets_IntRect whole = imageA.rect();
        if (sized) {
          const ets_Float2DVec c(static_cast<float>(whole.vecMax.x / 2),
                                 static_cast<float>(whole.vecMax.y / 2));
          return relative(ets_FloatRect(c, sizedWidth, sizedHeight));
        }
        return ets_FloatRect(eim_relativeRect(whole, subBoundingBoxE));
      }
      default:
        throw ert_Error("%s: unhandled image section type '%s'", processSignature,
                        epi_name(section));
    }
  }
}

void epi_CrpRszCnv::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(inImageIdE)) {
    throw ert_Error("%s: input image '%s' not found in data carrier", processSignature,
                    epi_name(inImageIdE));
  }
  if (!carrier.contains(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", processSignature,
                    epi_name(inImageInfoIdE));
  }
  if (subBoundingBoxE.isEmpty()) throw ert_Error("%s: sub bounding box is zero", processSignature);
  carrier.image(inImageIdE);
  // Held by pointer and copied: the outputs may replace the inputs' entries.
  const ebs_ObjectPtr inPtr =
      carrier.objectSet().objectRef(static_cast<int32>(inImageIdE)).objectPtr;
  const auto& in = static_cast<const eim_Image&>(*inPtr);
  const eim_ImageInfo inInfo = carrier.imageInfo(inImageInfoIdE);
  // Resizing works on a copy when the output replaces the input object.
  const bool sameImage =
      outImageIdE == inImageIdE && in.classId().number == classOf<eim_ByteImage>().number;
  const eim_ByteImage inCopy = sameImage ? eim_ByteImage(in) : eim_ByteImage();
  const eim_Image& source = sameImage ? static_cast<const eim_Image&>(inCopy) : in;
  auto& out = static_cast<eim_Image&>(carrier.set(outImageIdE, classOf<eim_ByteImage>()));
  float f = 1.0f / objectSizeRatioE;

  const ets_FloatRect r = region(carrier, source, f);
  ets_FloatRect k;
  if (cropOnlyE) {
    const ets_Float2DVec c = r.center();
    const float x1 = static_cast<float>(std::trunc(static_cast<double>(c.x) - widthE * 0.5));
    const float y1 = static_cast<float>(std::trunc(static_cast<double>(c.y) - heightE * 0.5));
    k.set(x1, y1, x1 + static_cast<float>(widthE), y1 + static_cast<float>(heightE));
  } else {
    k = ets_FloatRect(r, f);
  }

  if (heightE < 1) {
    throw ert_Error("%s: heightE = %i is smaller or equal zero", processSignature, heightE);
  }
  if (widthE < 1) {
    throw ert_Error("%s: widthE = %i is smaller or equal zero", processSignature, widthE);
  }
  if (!(height(k) > 0)) {
    ert_warning("epi_CrpRszCnv::inProcess(): height of region of interest is zero");
    k = tenByTen(k);
  }
  if (!(width(k) > 0)) k = tenByTen(k);

  if (lockAspectRatioE) {
    const double w = width(k), h = height(k);
    const double wide = static_cast<double>(widthE) * h, high = static_cast<double>(heightE) * w;
    if (wide > high) {
      k = ets_FloatRect(k.center(), static_cast<float>(wide / heightE), static_cast<float>(h));
    } else if (wide < high) {
      k = ets_FloatRect(k.center(), static_cast<float>(w), static_cast<float>(high / widthE));
    }
  }

  const ets_IntRect rounded(ert_truncSat<int32>(std::floor(static_cast<double>(k.vecMin.x) + 0.5)),
                            ert_truncSat<int32>(std::floor(static_cast<double>(k.vecMin.y) + 0.5)),
                            ert_truncSat<int32>(std::floor(static_cast<double>(k.vecMax.x) + 0.5)),
                            ert_truncSat<int32>(std::floor(static_cast<double>(k.vecMax.y) + 0.5)));
  k = ets_FloatRect(out.rescale(source, rounded, widthE, heightE));
  const ets_IntRect section(k);

  ets_FloatRect inside;
  inside.intersection(k, ets_FloatRect(source.rect()));
  if (width(inside) > 0 && height(inside) > 0) {
    ets_FloatRect mapped;
    mapped.rescale(inside, section, widthE, heightE);
    if (mapped.vecMin.x > 0 || mapped.vecMin.y > 0 || mapped.vecMax.x < widthE ||
        mapped.vecMax.y < heightE) {
      eim_ToneDownBckSpp().suppress(out, ets_IntPolygon(mapped));
    }
  }

  ets_FloatRectObj roi;
  roi.rectE = k;
  carrier.put(epi_MAIN_ROI, roi);

  if (outImageInfoIdE != epi_UNUSED) {
    auto& outInfo =
        static_cast<eim_ImageInfo&>(carrier.set(outImageInfoIdE, classOf<eim_ImageInfo>()));
    outInfo = inInfo;
    outInfo.boundingBoxE.rescale(inInfo.boundingBoxE, section, widthE, heightE);
    outInfo.boundingPolygonE.rescale(inInfo.boundingPolygonE, k, widthE, heightE);
  }

  if (outGraphIdE != epi_UNUSED && inGraphIdE != epi_UNUSED && carrier.contains(inGraphIdE)) {
    const ebs_Object& graphObject = carrier.object(inGraphIdE);
    if (graphObject.classId().number != classOf<egp_SpatialGraph>().number) {
      throw ert_Error("%s: input graph '%s' of type '%s' is not a spatial graph", processSignature,
                      epi_name(inGraphIdE), graphObject.classId().name);
    }
    const egp_SpatialGraph inGraph = static_cast<const egp_SpatialGraph&>(graphObject);
    auto& outGraph =
        static_cast<egp_SpatialGraph&>(carrier.set(outGraphIdE, classOf<egp_SpatialGraph>()));
    outGraph.rescale(inGraph, section, widthE, heightE);
  }

  if (outPoiClusterIdE != epi_UNUSED && inPoiClusterIdE != epi_UNUSED &&
      carrier.contains(inPoiClusterIdE)) {
    const ege_Cluster2D inCluster = clusterAt(carrier, inPoiClusterIdE);
    auto& outCluster =
        static_cast<ege_Cluster2D&>(carrier.set(outPoiClusterIdE, classOf<ege_Cluster2D>()));
    outCluster.rescale(inCluster, k, widthE, heightE);
  }
}
