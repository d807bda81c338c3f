#include "vision/vtk/vtk_dcr.h"

#include <cstring>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtk/vtk_error.h"
#include "vision/vtk/vtk_module.h"

namespace {

constexpr const char* putImageSignature =
    "void vtk_DCR::putImage( const void* bufferPtrA, uint32 widthA, uint32 heightA, "
    "vtk_ImageType typeA )";
constexpr const char* ageSignature = "float vtk_DCR::age() const";
constexpr const char* templateSizeSignature = "uint32 vtk_DCR::templateSize() const";
constexpr const char* getTemplateSignature =
    "uint32 vtk_DCR::getTemplate( void* bufferPtrA, uint32 bufferSizeA ) const";
constexpr const char* boundingBoxSignature =
    "void vtk_DCR::boundingBox( float& xMinA, float& yMinA, float& xMaxA, float& yMaxA ) const";
constexpr const char* poseSignature =
    "bool vtk_DCR::getPoseAngles( float* tiltPtrA, float* panPtrA, float* rollPtrA ) const";

const ebs_ClassId& byteImageCid() { return eim_classIdArr[5]; }
const ebs_ClassId& uvByteImageCid() { return eim_classIdArr[26]; }

// A sum of the fixed-point colour formulas, shifted and clamped to a byte.
inline uint8 toByte(int32 valueA) {
  if ((valueA & ~0xFF) != 0) return valueA < 1 ? 0 : 255;
  return static_cast<uint8>(valueA);
}

[[noreturn]] void sizeError() {
  throw vtk_Error(
      "%s:\nImage is too large.\nImages bigger than 2 Gigabytes are currently not supported by "
      "the SDK.",
      putImageSignature);
}

// The template cue of the carrier: the entry itself, or the cue an id cue
// wraps. Throws "No template available." without an entry.
const evc_Cue& templateCue(const epi_CommonDCR& dcrA, const char* signatureA) {
  if (!dcrA.contains(epi_MAIN_VISUAL_CUE)) {
    throw vtk_Error("%s:\nNo template available.", signatureA);
  }
  try {
    const ebs_Object& entry = dcrA.object(epi_MAIN_VISUAL_CUE);
    if (const evc_IdCue* idCue = dynamic_cast<const evc_IdCue*>(&entry)) return idCue->cue();
    const evc_Cue* cue = dynamic_cast<const evc_Cue*>(&entry);
    if (cue == nullptr) {
      throw ert_Error("%s:\nthe template entry is not a cue (%s)", signatureA,
                      entry.classId().name);
    }
    return *cue;
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\nInternal Error\n%s", signatureA, error);
  }
}

}  // namespace

vtk_DCR::vtk_DCR() : dcrPtrE(new epi_CommonDCR) {}

vtk_DCR::vtk_DCR(const epi_CommonDCR& dcrA) : dcrPtrE(new epi_CommonDCR) { *dcrPtrE = dcrA; }

vtk_DCR::vtk_DCR(const vtk_DCR& dcrA) : dcrPtrE(new epi_CommonDCR) { *dcrPtrE = *dcrA.dcrPtrE; }

vtk_DCR::~vtk_DCR() { delete dcrPtrE; }

vtk_DCR& vtk_DCR::operator=(const vtk_DCR& dcrA) {
  if (&dcrA != this) *dcrPtrE = *dcrA.dcrPtrE;
  return *this;
}

vtk_DCR& vtk_DCR::operator=(const epi_CommonDCR& dcrA) {
  if (&dcrA != dcrPtrE) *dcrPtrE = dcrA;
  return *this;
}

void vtk_DCR::putImage(const void* bufferPtrA, uint32 widthA, uint32 heightA, vtk_ImageType typeA) {
  const uint64 pixels = static_cast<uint64>(widthA) * heightA;
  try {
    dcrPtrE->removeResults();
    if (typeA == vtk_GRAY_BYTE) {
      if (pixels > 0x7FFFFFFFu) sizeError();
      if (bufferPtrA == nullptr && pixels > 0) {
        throw ert_Error("%s:\nno image buffer", putImageSignature);
      }
      dcrPtrE->objectSet().remove(static_cast<int32>(epi_MAIN_UV_IMAGE));
      eim_ByteImage& y =
          dynamic_cast<eim_ByteImage&>(dcrPtrE->set(epi_MAIN_BYTE_IMAGE, byteImageCid()));
      y.size(static_cast<int32>(widthA), static_cast<int32>(heightA));
      if (pixels > 0) std::memcpy(y.pixels(), bufferPtrA, static_cast<size_t>(pixels));
      dcrPtrE->setApproved(true);
      return;
    }
    if (typeA == vtk_RGB_BYTE) {
      if (pixels > 0x7FFFFFFFu / 3) sizeError();
      if (bufferPtrA == nullptr && pixels > 0) {
        throw ert_Error("%s:\nno image buffer", putImageSignature);
      }
      eim_ByteImage& y =
          dynamic_cast<eim_ByteImage&>(dcrPtrE->set(epi_MAIN_BYTE_IMAGE, byteImageCid()));
      y.size(static_cast<int32>(widthA), static_cast<int32>(heightA));
      eim_UVByteImage& uv =
          dynamic_cast<eim_UVByteImage&>(dcrPtrE->set(epi_MAIN_UV_IMAGE, uvByteImageCid()));
      uv.size(static_cast<int32>(widthA), static_cast<int32>(heightA));
      const uint8* rgb = static_cast<const uint8*>(bufferPtrA);
      uint8* yOut = y.pixels();
      ebs_UVByte* uvOut = uv.pixels();
      // The sums stay far inside 32 bits; >> is the arithmetic shift.
      for (uint64 i = 0; i < pixels; ++i, rgb += 3) {
        const int32 r = rgb[0];
        const int32 g = rgb[1];
        const int32 b = rgb[2];
        yOut[i] = toByte((19596 * r + 38469 * g + 7471 * b + 32768) >> 16);
        uvOut[i].uE = toByte(((-9568 * r - 18874 * g + 28443 * b + 32768) >> 16) + 128);
        uvOut[i].vE = toByte(((40436 * r - 33883 * g - 6554 * b + 32768) >> 16) + 128);
      }
      dcrPtrE->setApproved(true);
      return;
    }
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", putImageSignature, error);
  }
  throw vtk_Error("%s:\ninvalid type value '%i'", putImageSignature, static_cast<int32>(typeA));
}

bool vtk_DCR::approved() const {
  try {
    return dcrPtrE->approved();
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "bool vtk_DCR::approved() const", error);
  }
}

void vtk_DCR::approved(bool approvedA) {
  try {
    dcrPtrE->setApproved(approvedA);
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "void vtk_DCR::approved( bool approvedA )", error);
  }
}

float vtk_DCR::confidence() const {
  try {
    return dcrPtrE->confidence();
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "float vtk_DCR::confidence() const", error);
  }
}

int32 vtk_DCR::trackID() const {
  try {
    return dcrPtrE->trackID();
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "int32 vtk_DCR::trackID() const", error);
  }
}

float vtk_DCR::age() const {
  if (!dcrPtrE->contains(epi_AGE)) {
    throw vtk_Error("%s:\nData Carrier does not contain an age value.\n", ageSignature);
  }
  const ebs_FloatObj* age = nullptr;
  try {
    age = dynamic_cast<const ebs_FloatObj*>(&dcrPtrE->object(epi_AGE));
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s\n", ageSignature, error);
  }
  if (age == nullptr) throw vtk_Error("%s:\nInvalid age object in data carrier.\n", ageSignature);
  return age->valueE;
}

uint32 vtk_DCR::templateSize() const {
  const evc_Cue& cue = templateCue(*dcrPtrE, templateSizeSignature);
  try {
    return static_cast<uint32>(cue.exportSize()) * 4;
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\nInternal Error\n%s", templateSizeSignature, error);
  }
}

uint32 vtk_DCR::getTemplate(void* bufferPtrA, uint32 bufferSizeA) const {
  const evc_Cue& cue = templateCue(*dcrPtrE, getTemplateSignature);
  try {
    const int32 words = cue.exportSize();
    const int64 required = static_cast<int64>(words) * 4;
    if (static_cast<int64>(static_cast<int32>(bufferSizeA)) < required) {
      throw vtk_Error("%s:\nBuffer size is too small - %i bytes required.", getTemplateSignature,
                      static_cast<int32>(required));
    }
    // The caller's buffer need not be aligned for words: the template is
    // built in words and copied as bytes.
    std::vector<uint32> arr(static_cast<size_t>(words > 0 ? words : 0));
    const int32 written = cue.exportArr(arr.data(), words);
    const int32 count = written < words ? written : words;
    if (count > 0) std::memcpy(bufferPtrA, arr.data(), static_cast<size_t>(count) * 4);
    return static_cast<uint32>(written);
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\nInternal Error\n%s", getTemplateSignature, error);
  }
}

bool vtk_DCR::getNodePosition(int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA) const {
  try {
    if (!dcrPtrE->contains(epi_TOOLKIT_GRAPH)) return false;
    const egp_SpatialGraph& graph =
        static_cast<const epi_CommonDCR&>(*dcrPtrE).spatialGraph(epi_TOOLKIT_GRAPH);
    const int32 index = graph.nodeIndex(nodeIdA);
    if (index < 0 || index >= graph.nodeCount()) return false;
    const ets_Float3DVec& pos = graph.node(index).pos;
    if (xPtrA != nullptr) *xPtrA = pos.x;
    if (yPtrA != nullptr) *yPtrA = pos.y;
    if (zPtrA != nullptr) *zPtrA = pos.z;
    return true;
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s",
                "bool vtk_DCR::getNodePosition( int32 nodeIdA, float* xPtrA, float* yPtrA, float* "
                "zPtrA ) const",
                error);
  }
}

void vtk_DCR::boundingBox(float& xMinA, float& yMinA, float& xMaxA, float& yMaxA) const {
  if (!dcrPtrE->contains(epi_TOOLKIT_BOUNDING_BOX)) {
    throw vtk_Error("%s:\nNo bounding box information available in data carrier.",
                    boundingBoxSignature);
  }
  try {
    const ets_FloatRect rect(dcrPtrE->object(epi_TOOLKIT_BOUNDING_BOX));
    xMinA = rect.vecMin.x;
    yMinA = rect.vecMin.y;
    xMaxA = rect.vecMax.x;
    yMaxA = rect.vecMax.y;
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", boundingBoxSignature, error);
  }
}

bool vtk_DCR::getPoseAngles(float* tiltPtrA, float* panPtrA, float* rollPtrA) const {
  try {
    ets_Float3DVec angles;
    if (dcrPtrE->contains(epi_POSE_INFO)) {
      ebs_FloatArr pose;
      pose = dcrPtrE->object(epi_POSE_INFO);
      if (pose.size() < 3) return false;
      angles = ets_Float3DVec(pose[0], pose[1], pose[2]);
    } else if (dcrPtrE->contains(epi_MAIN_SPATIAL_GRAPH)) {
      const egp_SpatialGraph& graph =
          static_cast<const epi_CommonDCR&>(*dcrPtrE).spatialGraph(epi_MAIN_SPATIAL_GRAPH);
      angles = vde_poseVec(graph.principalMat, vde_EULER_CONVENTION_1);
    } else {
      return false;
    }
    if (tiltPtrA != nullptr) *tiltPtrA = angles.x;
    if (panPtrA != nullptr) *panPtrA = angles.y;
    if (rollPtrA != nullptr) *rollPtrA = angles.z;
    return true;
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\nInternal Error\n%s", poseSignature, error);
  }
}

void vtk_DCR::acquisitionTime(double timeA) { dcrPtrE->setAcquisitionTime(timeA); }

const vtk_Module& operator>>(const vtk_DCR& dcrA, const vtk_Module& moduleA) {
  moduleA.in(dcrA);
  return moduleA;
}
