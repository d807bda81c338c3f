#include "vision/vqc/vqc_converter.h"

#include <math.h>

#include <cctype>
#include <cstring>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_pre_cue.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vcv/vcv_pretemplate_mode.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vpt/vpt_scl_pre_cue.h"
#include "vision/vqc/vqc_library.h"
#include "vision/vqc/vqc_master_graph.h"
#include "vision/vqc/vqc_relators.h"

namespace {

constexpr int32 converterIndex = 0x01;
constexpr int32 cueIndex = 0x02;
constexpr int32 relatorIndex = 0x03;
constexpr int32 quantizerIndex = 0x04;
constexpr int32 cueCreatorIndex = 0x0F;
constexpr int32 advancedCueIndex = 0x10;
constexpr int32 advancedRelatorIndex = 0x11;
constexpr int32 vcvFvcIndex = 3;
constexpr int32 evcPreCueCreatorIndex = 0x1A;
constexpr int32 converterVersion = 102;
constexpr int32 creatorVersion = 101;
// Samples of the image stamp every template carries.
constexpr int32 stampSamples = 32000;

constexpr const char* inProcessSignature = "void vqc_Converter::inProcess() const";
constexpr const char* executeSignature =
    "const void* vqc_Converter::execute( const ebs_String& commandA, const void* argPtrA )";
constexpr const char* processSignature =
    "float vqc_CueCreator::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "float scoreA, evc_Cue& cueA ) const";

constexpr const char* templateIdCommand = "get template id";
constexpr const char* pretemplateModeCommand = "set pretemplate mode";

const ebs_ClassId& cid(int32 indexA) { return vqc_classIdArr[indexA]; }

template <class T>
const ebs_ClassId& classOf() {
  static const T object;
  return object.classId();
}

// The object of refA as a T when it is kind of cidA; null when refA is
// empty.
template <class T>
const T* heldAs(const ebs_ObjectRef& refA, const ebs_ClassId& cidA) {
  if (refA.isEmpty() || !refA.objectPtr->isKindOf(cidA)) return nullptr;
  return dynamic_cast<const T*>(refA.objectPtr.get());
}

// As heldAs, but "<signature>:\n<message>" when refA holds another kind.
template <class T>
const T* optionalAs(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* signatureA,
                    const char* messageA) {
  const T* held = heldAs<T>(refA, cidA);
  if (held == nullptr && !refA.isEmpty()) throw ert_Error("%s:\n%s", signatureA, messageA);
  return held;
}

// As heldAs, but "<signature>:\n<message>" when refA is empty too.
template <class T>
const T& requiredAs(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* signatureA,
                    const char* messageA) {
  const T* held = heldAs<T>(refA, cidA);
  if (held == nullptr) throw ert_Error("%s:\n%s", signatureA, messageA);
  return *held;
}

const vcv_FeatureVectorCreator* fvcOf(const ebs_ObjectRef& refA) {
  return heldAs<vcv_FeatureVectorCreator>(refA, vcv_classIdArr[vcvFvcIndex]);
}

const vqc_Quantizer* quantizerOf(const ebs_ObjectRef& refA) {
  return heldAs<vqc_Quantizer>(refA, cid(quantizerIndex));
}

// The face a template is made from.
struct Face {
  ebs_ObjectPtr image;
  ebs_ObjectPtr uv;  // null without chrominance
  ebs_ObjectPtr graph;
};

ebs_ObjectPtr entryPtr(const epi_CommonDCR& carrierA, uint32 idA) {
  return carrierA.objectSet().objectRef(static_cast<int32>(idA)).objectPtr;
}

// The carrier's face; the entries must hold a byte image and a graph.
Face faceOf(const epi_CommonDCR& carrierA) {
  Face face;
  face.image = entryPtr(carrierA, epi_MAIN_BYTE_IMAGE);
  if (carrierA.contains(epi_MAIN_UV_IMAGE)) face.uv = entryPtr(carrierA, epi_MAIN_UV_IMAGE);
  face.graph = entryPtr(carrierA, epi_MAIN_SPATIAL_GRAPH);
  const struct {
    const ebs_ObjectPtr& entry;
    const ebs_ClassId& cid;
    const char* what;
  } entries[] = {{face.image, classOf<eim_ByteImage>(), "epi_MAIN_BYTE_IMAGE"},
                 {face.graph, classOf<egp_SpatialGraph>(), "epi_MAIN_SPATIAL_GRAPH"},
                 {face.uv, classOf<eim_UVByteImage>(), "epi_MAIN_UV_IMAGE"}};
  for (const auto& e : entries) {
    if (e.entry && !e.entry->isKindOf(e.cid)) {
      throw ert_Error("%s:\n%s holds '%s', not a %s", inProcessSignature, e.what,
                      e.entry->classId().name, e.cid.name);
    }
  }
  if (!face.image || !face.graph) {
    throw ert_Error("%s:\ndata carrier contains no useful information for this module",
                    inProcessSignature);
  }
  return face;
}

// Runs the landmarker on carrierA and puts its output carrier in its place.
void runLandmarker(const ebs_ObjectRef& moduleRefA, epi_CommonDCR& carrierA) {
  const auto& module = requiredAs<epi_Module>(moduleRefA, classOf<epi_Module>(), inProcessSignature,
                                              "lm ref is not a module");
  module.in(carrierA);
  carrierA = module.out();
}

// The segmented colour image of the face's two planes.
ebs_ObjectPtr segmentedImage(const Face& faceA) {
  auto* image = new eim_SegmLCByteImage();
  image->unref();
  ebs_ObjectPtr imagePtr(image);
  image->imagePtr(faceA.image, faceA.uv);
  return imagePtr;
}

// The quantized cue of the face: feature vector, quantizer; the score the
// feature-vector creator gives goes to scoreA.
vqc_Cue quantizedCue(const vcv_FeatureVectorCreator& fvcA, const vqc_Quantizer& quantizerA,
                     const eim_Image& imageA, const egp_SpatialGraph& graphA, float* scoreA) {
  ets_FloatVec vec;
  const float score = fvcA.process(imageA, graphA, vec);
  if (scoreA != nullptr) *scoreA = score;
  vqc_Cue cue;
  quantizerA.map(vec, cue);
  return cue;
}

// The inverse norm through an optional vqc_Relator.
float cueInverseNorm(const ebs_ObjectRef& relatorRefA, const vqc_Cue& cueA, const char* signatureA,
                     const char* messageA) {
  const vqc_Relator* relator =
      optionalAs<vqc_Relator>(relatorRefA, cid(relatorIndex), signatureA, messageA);
  return relator == nullptr ? 1.0f : vqc_inverseNorm(relator->rawSim(cueA, cueA));
}

}  // namespace

float vqc_inverseNorm(float selfSimA) {
  const double x = selfSimA > 1e-20f ? selfSimA : 1.0;
  return static_cast<float>(1.0 / sqrt(x));
}

// ---------------------------------------------------------------- vqc_Converter

vqc_Converter& vqc_Converter::operator=(const vqc_Converter& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  lmRefE = moduleA.lmRefE;
  fvcRefE = moduleA.fvcRefE;
  qtzRefE = moduleA.qtzRefE;
  cueFormatIdE = moduleA.cueFormatIdE;
  normRelatorRefE = moduleA.normRelatorRefE;
  setConfidenceE = moduleA.setConfidenceE;
  preCueModeE = moduleA.preCueModeE;
  preCueCreatorE = moduleA.preCueCreatorE;
  return *this;
}

const ebs_ClassId& vqc_Converter::classId() const { return cid(converterIndex); }

esm_OutStream& vqc_Converter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), converterVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "lm ref =                     ", lmRefE);
  vfr_writeLine(outA, "feature vector creator ref = ", fvcRefE);
  vfr_writeLine(outA, "qtz ref =                    ", qtzRefE);
  vfr_writeLine(outA, "cue format id =              ", cueFormatIdE);
  vfr_writeLine(outA, "norm relator ref =           ", normRelatorRefE);
  vfr_writeLine(outA, "set confidence =             ", setConfidenceE);
  vfr_writeLine(outA, "pre cue mode =               ", preCueModeE);
  vfr_writeLine(outA, "pre cue creator =            ", preCueCreatorE);
  return outA;
}

esm_InStream& vqc_Converter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vqc_Converter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), converterVersion, true);
    vqc_Converter m;
    vfr_readLine(inA, "lm ref =", m.lmRefE);
    vfr_readLine(inA, "feature vector creator ref =", m.fvcRefE);
    vfr_readLine(inA, "qtz ref =", m.qtzRefE);
    vfr_readLine(inA, "cue format id =", m.cueFormatIdE);
    vfr_readLine(inA, "norm relator ref =", m.normRelatorRefE);
    if (version >= 102) vfr_readLine(inA, "set confidence =", m.setConfidenceE);
    if (version >= 101) {
      vfr_readLine(inA, "pre cue mode =", m.preCueModeE);
      vfr_readLine(inA, "pre cue creator =", m.preCueCreatorE);
    }
    if (m.preCueModeE < vqc_PCM_OFF || m.preCueModeE > vqc_PCM_RESTORE) {
      throw ert_Error(
          "esm_InStream& vqc_Converter::read( esm_InStream& inA ):\npre cue mode %i, 0 "
          "to 3 expected",
          m.preCueModeE);
    }
    lmRefE = m.lmRefE;
    fvcRefE = m.fvcRefE;
    qtzRefE = m.qtzRefE;
    cueFormatIdE = m.cueFormatIdE;
    normRelatorRefE = m.normRelatorRefE;
    setConfidenceE = m.setConfidenceE;
    preCueModeE = m.preCueModeE;
    preCueCreatorE = m.preCueCreatorE;
    return inA;
  });
}

void vqc_Converter::inProcess() const {
  epi_CommonDCR& carrier = dcrE;
  const bool hasGraph = carrier.contains(epi_MAIN_SPATIAL_GRAPH);
  const bool hasImage = carrier.contains(epi_MAIN_BYTE_IMAGE);
  const bool hasPreCue = carrier.contains(epi_PRE_CUE);
  const bool fromPreCue = preCueModeE == vqc_PCM_IN || preCueModeE == vqc_PCM_RESTORE ||
                          (hasPreCue && !hasGraph && !hasImage);

  Face face;
  epi_CommonDCR decoded;
  if (!fromPreCue) {
    if (!hasGraph || !hasImage) {
      throw ert_Error("%s:\ndata carrier contains no useful information for this module",
                      inProcessSignature);
    }
    if (!lmRefE.isEmpty()) runLandmarker(lmRefE, carrier);
    face = faceOf(carrier);
  } else {
    // The rebuilt face is one to work on, so a landmarker that takes
    // approved carriers only runs on it too.
    decoded.setApproved(true);
    const evc_PreCue& preCue = vcv_decodePreCue(carrier, inProcessSignature, decoded);
    if (preCue.id() != cueFormatIdE && !lmRefE.isEmpty()) runLandmarker(lmRefE, decoded);
    face = faceOf(decoded);
  }

  const auto& image = dynamic_cast<const eim_ByteImage&>(*face.image);
  const auto& graph = dynamic_cast<const egp_SpatialGraph&>(*face.graph);
  if (preCueModeE == vqc_PCM_RESTORE) {
    carrier.put(epi_MAIN_BYTE_IMAGE, image);
    if (face.uv) carrier.put(epi_MAIN_UV_IMAGE, *face.uv);
    carrier.put(epi_MAIN_SPATIAL_GRAPH, graph);
    carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
    carrier.objectSet().remove(static_cast<int32>(epi_PRE_CUE));
    return;
  }
  if (preCueModeE == vqc_PCM_OUT) {
    carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
    const ebs_ObjectPtr input = face.uv ? segmentedImage(face) : face.image;
    const auto* creator =
        heldAs<evc_PreCueCreator>(preCueCreatorE, evc_classIdArr[evcPreCueCreatorIndex]);
    if (creator == nullptr) throw ert_Error("%s:\npre cue creator missing", inProcessSignature);
    auto& preCue = dynamic_cast<evc_PreCue&>(carrier.set(epi_PRE_CUE, creator->preCueClassId()));
    creator->createPreCue(dynamic_cast<const eim_Image&>(*input), graph, cueFormatIdE, preCue);
    return;
  }

  const vcv_FeatureVectorCreator* fvc = fvcOf(fvcRefE);
  if (fvc == nullptr) {
    throw ert_Error("%s:\nwrong or missing feature vector creator", inProcessSignature);
  }
  const vqc_Quantizer* quantizer = quantizerOf(qtzRefE);
  if (quantizer == nullptr) {
    throw ert_Error("%s:\nwrong or missing vector quantizer", inProcessSignature);
  }
  float score = 0;
  vqc_Cue cue = quantizedCue(*fvc, *quantizer, image, graph, &score);
  cue.formatIdE = cueFormatIdE;
  cue.imageStampE = vfr_imageStamp(image, stampSamples);
  cue.invNormE = cueInverseNorm(normRelatorRefE, cue, inProcessSignature,
                                "normRelatorRefE must be NULL or vqc_Relator");
  carrier.objectSet().remove(static_cast<int32>(epi_PRE_CUE));
  carrier.put(epi_MAIN_VISUAL_CUE, cue);
  if (setConfidenceE) carrier.put(epi_CONFIDENCE, ebs_FloatObj(score));
}

const void* vqc_Converter::execute(const ebs_String& commandA, const void* argPtrA) {
  if (commandA == templateIdCommand) return &cueFormatIdE;
  if (commandA == pretemplateModeCommand) {
    const vcv_PretemplateModeWord word = vcv_pretemplateModeWord(argPtrA);
    const char* mode = word.text;
    if (strcmp(mode, "off") == 0) {
      preCueModeE = vqc_PCM_OFF;
    } else if (strcmp(mode, "in") == 0) {
      preCueModeE = vqc_PCM_IN;
    } else if (strcmp(mode, "restore") == 0) {
      preCueModeE = vqc_PCM_RESTORE;
    } else if (strcmp(mode, "out") == 0) {
      preCueModeE = vqc_PCM_OUT;
      if (preCueCreatorE.isEmpty()) {
        vpt_SclPreCueCreator creator;
        creator.refGraphE = vqc_masterGraph();
        creator.refDistanceE = 60.0f;
        creator.refCenterE = ets_Float3DVec(0.0f, -24.0f, 12.0f);
        creator.refWidthE = 200.0f;
        creator.refHeightE = 240.0f;
        creator.sclThrE = 1.2f;
        preCueCreatorE = creator;
      }
    } else {
      throw ert_Error("%s:\ncommand = %s\nInvalid argument (%s), \"in\"|\"out\"|\"off\" expected.",
                      executeSignature, commandA.cStr(), mode);
    }
    return nullptr;
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vqc_Converter::canExecute(const ebs_String& commandA) const {
  return commandA == templateIdCommand || commandA == pretemplateModeCommand;
}

// ---------------------------------------------------------------- vqc_CueCreator

vqc_CueCreator::vqc_CueCreator() : cuePidE(cid(cueIndex)) {}

vqc_CueCreator& vqc_CueCreator::operator=(const vqc_CueCreator& creatorA) {
  if (&creatorA == this) return *this;
  fvcE = creatorA.fvcE;
  qtzE = creatorA.qtzE;
  relE = creatorA.relE;
  cueFormatIdE = creatorA.cueFormatIdE;
  cuePidE = creatorA.cuePidE;
  return *this;
}

const ebs_ClassId& vqc_CueCreator::classId() const { return cid(cueCreatorIndex); }

const ebs_ClassId& vqc_CueCreator::imageClassId() const { return classOf<eim_ByteImage>(); }

esm_OutStream& vqc_CueCreator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), creatorVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "fvc =           ", fvcE);
  vfr_writeLine(outA, "qtz =           ", qtzE);
  vfr_writeLine(outA, "rel =           ", relE);
  vfr_writeLine(outA, "cue format id = ", cueFormatIdE);
  vfr_writeLine(outA, "cue pid = ", cuePidE);
  return outA;
}

esm_InStream& vqc_CueCreator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), creatorVersion, true);
  vqc_CueCreator m;
  vfr_readLine(inA, "fvc =", m.fvcE);
  vfr_readLine(inA, "qtz =", m.qtzE);
  vfr_readLine(inA, "rel =", m.relE);
  vfr_readLine(inA, "cue format id =", m.cueFormatIdE);
  if (version >= 101) {
    vfr_readLine(inA, "cue pid =", m.cuePidE);
    if (m.cuePidE.number != cid(cueIndex).number &&
        m.cuePidE.number != cid(advancedCueIndex).number) {
      throw ert_Error(
          "esm_InStream& vqc_CueCreator::read( esm_InStream& inA ):\ncue pid '%s', "
          "vqc_Cue or vqc_AdvancedCue expected",
          m.cuePidE.name != nullptr ? m.cuePidE.name : "");
    }
  }
  *this = m;
  return inA;
}

float vqc_CueCreator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA, float scoreA,
                              evc_Cue& cueA) const {
  const vcv_FeatureVectorCreator* fvc = fvcOf(fvcE);
  if (fvc == nullptr) throw ert_Error("%s:\nmissing or incorrect fvcE", processSignature);
  const vqc_Quantizer* quantizer = quantizerOf(qtzE);
  if (quantizer == nullptr) throw ert_Error("%s:\nmissing or incorrect qtzE", processSignature);
  if (cueA.classId().number != cuePidE.number) {
    throw ert_Error("%s:\ncueA (%s) must be %s", processSignature, cueA.classId().name,
                    cuePidE.name);
  }
  if (cueA.isKindOf(cid(cueIndex))) {
    vqc_Cue cue = quantizedCue(*fvc, *quantizer, imageA, graphA, nullptr);
    cue.formatIdE = cueFormatIdE;
    if (imageA.isKindOf(classOf<eim_ByteImage>())) {
      cue.imageStampE = vfr_imageStamp(dynamic_cast<const eim_ByteImage&>(imageA), stampSamples);
    }
    cue.invNormE = cueInverseNorm(relE, cue, processSignature, "relE must be NULL or vqc_Relator");
    dynamic_cast<vqc_Cue&>(cueA) = cue;
  } else if (cueA.isKindOf(cid(advancedCueIndex))) {
    const vqc_Cue cue = quantizedCue(*fvc, *quantizer, imageA, graphA, nullptr);
    // The conversion refuses anything but 4 bits and a multiple of 8 values.
    vqc_AdvancedCue advanced;
    advanced = static_cast<const evc_Cue&>(cue);
    uint32* words = advanced.words();
    words[3] = static_cast<uint32>(cueFormatIdE);
    advanced.score(scoreA);
    const vqc_AdvancedRelator* relator =
        optionalAs<vqc_AdvancedRelator>(relE, cid(advancedRelatorIndex), processSignature,
                                        "relE must be NULL or vqc_AdvancedRelator");
    const float invNorm =
        relator == nullptr ? 1.0f : vqc_inverseNorm(relator->rawSim(advanced, advanced));
    memcpy(&words[8], &invNorm, sizeof(invNorm));
    advanced.setupProtection();
    advanced.checkConsistency();
    dynamic_cast<vqc_AdvancedCue&>(cueA) = advanced;
  } else {
    throw ert_Error("%s:\nUnhandled cue type '%s'", processSignature, cueA.classId().name);
  }
  return scoreA;
}
