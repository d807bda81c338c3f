/*
 * Turns a face on a data carrier into a template cue, either in process or through an outside
 * parent. vcv_ConverterModule takes the face from the carrier or rebuilds it from a pretemplate,
 * runs the optional lm and scorer modules, and writes back a template, a pretemplate or the
 * restored face according to its mode. vcv_ConverterPluginModule passes a copy of the carrier to
 * the input callback and later wraps the bytes from the cue callback into a cue, with pendingE
 * counting the faces in between. The C functions at the end give such a parent access to carrier
 * and byte array.
 */
#include "vision/vcv/vcv_converter_module.h"

#include <cctype>
#include <cstring>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_pre_cue.h"
#include "vision/vcv/vcv_cue_creator.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vcv/vcv_pretemplate_mode.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vde/vde_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 cueCreatorIndex = 1;
constexpr int32 converterIndex = 2;
constexpr int32 pluginIndex = 0x0A;
constexpr int32 evcPreCueIndex = 0x19;
constexpr int32 evcPreCueCreatorIndex = 0x1A;
constexpr int32 vdeImageTrafoIndex = 0x11;
constexpr int32 converterVersion = 101;
constexpr int32 pluginVersion = 100;

constexpr const char* inProcessSignature = "void vcv_ConverterModule::inProcess() const";
constexpr const char* executeSignature =
    "const void* vcv_ConverterModule::execute( const ebs_String& commandA, const void* argPtrA )";
constexpr const char* pluginInSignature = "void vcv_ConverterPluginModule::inProcess() const";
constexpr const char* pluginOutSignature = "void vcv_ConverterPluginModule::outProcess() const";
constexpr const char* createCueSignature =
    "vcv_SdkCue vcv_ConverterPluginModule::createCue( int32 idA, const ebs_ByteArr& dataA ) const";

constexpr const char* templateIdCommand = "get template id";
constexpr const char* pretemplateModeCommand = "set pretemplate mode";

const ebs_ClassId& cid(int32 indexA) { return vcv_classIdArr[indexA]; }

template <class T>
const ebs_ClassId& classOf() {
  // classId is a member function and needs an object; one default-made T per type is built on
  // first use and kept.
  static const T object;
  return object.classId();
}

// The object of refA as a T when it is kind of cidA; null when refA is
// empty; the message with signatureA and the object's class otherwise.
template <class T>
const T* checkedObject(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* signatureA,
                       const char* messageA) {
  if (refA.isEmpty()) return nullptr;
  // Both the registered class and the C++ type have to fit; if either does not, the message is
  // filled with the signature and the name of the class found, in that order.
  const T* object =
      refA.objectPtr->isKindOf(cidA) ? dynamic_cast<const T*>(refA.objectPtr.get()) : nullptr;
  if (object == nullptr) throw ert_Error(messageA, signatureA, refA.objectPtr->classId().name);
  return object;
}

const vcv_CueCreator* cueCreatorOf(const ebs_ObjectRef& refA, const char* signatureA) {
  return checkedObject<vcv_CueCreator>(refA, cid(cueCreatorIndex), signatureA,
                                       "%s:\nincorrect cue creator '%s'\n");
}

const evc_PreCueCreator* preCueCreatorOf(const ebs_ObjectRef& refA, const char* signatureA) {
  return checkedObject<evc_PreCueCreator>(refA, evc_classIdArr[evcPreCueCreatorIndex], signatureA,
                                          "%s:\nincorrect precue creator '%s'\n");
}

// Runs moduleA on carrierA as a chain would: in(), then out() assigned back.
void runOn(const ebs_ObjectRef& moduleRefA, epi_CommonDCR& carrierA) {
  // The reference must hold a module, as the cast and the pointer are not checked here; inProcess
  // calls requireModule and isEmpty first.
  const auto& module = dynamic_cast<const epi_Module&>(*moduleRefA.objectPtr);
  module.in(carrierA);
  carrierA = module.out();
}

// The counted pointer of the carrier's entry under idA.
ebs_ObjectPtr entryPtr(const epi_CommonDCR& carrierA, uint32 idA) {
  // Holding a counted pointer keeps the object alive after the carrier's entry is replaced or
  // removed.
  return carrierA.objectSet().objectRef(static_cast<int32>(idA)).objectPtr;
}

// The face the template is made from.
struct Face {
  ebs_ObjectPtr image;
  ebs_ObjectPtr uv;  // null without chrominance
  ebs_ObjectPtr graph;
};

// Image and graph must be on the carrier; only the chrominance plane is optional. The counted
// pointers let the face outlive the carrier it was taken from.
Face faceOf(const epi_CommonDCR& carrierA) {
  Face face;
  face.image = entryPtr(carrierA, epi_MAIN_BYTE_IMAGE);
  if (carrierA.contains(epi_MAIN_UV_IMAGE)) face.uv = entryPtr(carrierA, epi_MAIN_UV_IMAGE);
  face.graph = entryPtr(carrierA, epi_MAIN_SPATIAL_GRAPH);
  return face;
}

// The segmented colour image of the face's two planes.
ebs_ObjectPtr segmentedImage(const Face& faceA) {
  auto* image = new eim_SegmLCByteImage();
  image->unref();
  ebs_ObjectPtr imagePtr(image);
  image->imagePtr(faceA.image, faceA.uv);
  return imagePtr;
}

void requireModule(const ebs_ObjectRef& refA, const char* whatA) {
  // An empty reference passes, since both modules are optional.
  if (!refA.isEmpty() && !refA.objectPtr->isKindOf(classOf<epi_Module>())) {
    throw ert_Error("%s:\n%s '%s' is not a module", inProcessSignature, whatA,
                    refA.objectPtr->classId().name);
  }
}

}  // namespace

// ---------------------------------------------------------------- pretemplates

const evc_PreCue& vcv_decodePreCue(const epi_CommonDCR& carrierA, const char* signatureA,
                                   epi_CommonDCR& decodeA) {
  if (!carrierA.contains(epi_PRE_CUE)) throw ert_Error("%s:\npretemplate expected", signatureA);
  const ebs_ObjectPtr preCuePtr = entryPtr(carrierA, epi_PRE_CUE);
  const auto* preCue = preCuePtr->isKindOf(evc_classIdArr[evcPreCueIndex])
                           ? dynamic_cast<const evc_PreCue*>(preCuePtr.get())
                           : nullptr;
  if (preCue == nullptr) {
    throw ert_Error("%s:\nincorrect pretemplate '%s'", signatureA, preCuePtr->classId().name);
  }
  preCue->getByteImage(
      dynamic_cast<eim_ByteImage&>(decodeA.set(epi_MAIN_BYTE_IMAGE, classOf<eim_ByteImage>())));
  // The chrominance entry is set only when the pretemplate has one, and its presence later decides
  // between grey and colour. An entry already in decodeA is not removed, so a fresh carrier
  // belongs here.
  if (preCue->hasUVByteImage()) {
    preCue->getUVByteImage(
        dynamic_cast<eim_UVByteImage&>(decodeA.set(epi_MAIN_UV_IMAGE, classOf<eim_UVByteImage>())));
  }
  preCue->getGraph(dynamic_cast<egp_SpatialGraph&>(
      decodeA.set(epi_MAIN_SPATIAL_GRAPH, classOf<egp_SpatialGraph>())));
  // The reference points into the object held by carrierA, so it is valid only while that carrier
  // keeps its pretemplate.
  return *preCue;
}

// ---------------------------------------------------------------- vcv_ConverterModule

vcv_ConverterModule& vcv_ConverterModule::operator=(const vcv_ConverterModule& moduleA) {
  // templateIdE is left out of the copy: it only holds the reply to the template id command and is
  // refilled from the cue creator when asked.
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  presetScoreE = moduleA.presetScoreE;
  lmRefE = moduleA.lmRefE;
  scorerRefE = moduleA.scorerRefE;
  scoreTagE = moduleA.scoreTagE;
  cueCreatorE = moduleA.cueCreatorE;
  preCueCreatorE = moduleA.preCueCreatorE;
  processModeE = moduleA.processModeE;
  return *this;
}

const ebs_ClassId& vcv_ConverterModule::classId() const { return cid(converterIndex); }

esm_OutStream& vcv_ConverterModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), converterVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "preset score =    ", presetScoreE);
  vfr_writeLine(outA, "lm ref =          ", lmRefE);
  vfr_writeLine(outA, "scorer ref =      ", scorerRefE);
  vfr_writeLine(outA, "score tag = ", scoreTagE);
  vfr_writeLine(outA, "cue creator =     ", cueCreatorE);
  vfr_writeLine(outA, "pre cue creator = ", preCueCreatorE);
  vfr_writeLine(outA, "process mode =    ", processModeE);
  return outA;
}

esm_InStream& vcv_ConverterModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_ConverterModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), converterVersion, true);
    // Version 100 records have no preset score, scorer ref or score tag, so those lines are read
    // only from newer ones. The remaining order has to match write, as binary records have nothing
    // else to go by.
    if (version > 100) vfr_readLine(inA, "preset score =", presetScoreE);
    vfr_readLine(inA, "lm ref =", lmRefE);
    if (version > 100) {
      vfr_readLine(inA, "scorer ref =", scorerRefE);
      vfr_readLine(inA, "score tag =", scoreTagE);
    }
    vfr_readLine(inA, "cue creator =", cueCreatorE);
    vfr_readLine(inA, "pre cue creator =", preCueCreatorE);
    vfr_readLine(inA, "process mode =", processModeE);
    return inA;
  });
}

void vcv_ConverterModule::inProcess() const {
  // The module's own carrier is worked on in place, so its other entries stay on it.
  epi_CommonDCR& carrier = dcrE;
  const bool hasGraph = carrier.contains(epi_MAIN_SPATIAL_GRAPH);
  const bool hasImage = carrier.contains(epi_MAIN_BYTE_IMAGE);
  const bool hasPreCue = carrier.contains(epi_PRE_CUE);
  float score = presetScoreE;

  // All four references are checked before anything runs, so a wrongly attached object is reported
  // while the carrier is still unchanged.
  const vcv_CueCreator* cueCreator = cueCreatorOf(cueCreatorE, inProcessSignature);
  const evc_PreCueCreator* preCueCreator = preCueCreatorOf(preCueCreatorE, inProcessSignature);
  requireModule(lmRefE, "lm ref");
  requireModule(scorerRefE, "scorer ref");
  const int32 formatId = cueCreator != nullptr ? cueCreator->cueFormatId() : 0;

  // These two modes read the pretemplate even if the carrier also has an image and a graph.
  bool fromPreCue = processModeE == vcv_PM_IN || processModeE == vcv_PM_RESTORE;
  if (!fromPreCue) {
    if (!(hasGraph && hasImage)) {
      // The other modes fall back to a pretemplate only when image and graph are both absent. Just
      // one of the two is an error, even with a pretemplate present.
      if (hasGraph || hasImage || !hasPreCue) {
        throw ert_Error("%s:\ndata carrier contains no useful information for this module",
                        inProcessSignature);
      }
      fromPreCue = true;
    }
  }

  Face face;
  if (!fromPreCue) {
    // The lm module runs first so that the scorer sees its output, and the face is taken after
    // both. Each replaces the score with the carrier's confidence, so the scorer's value wins.
    if (!lmRefE.isEmpty()) {
      runOn(lmRefE, carrier);
      score = carrier.confidence();
    }
    if (!scorerRefE.isEmpty()) {
      runOn(scorerRefE, carrier);
      score = carrier.confidence();
    } else if (scoreTagE.length() > 0 && carrier.contains(epi_ATTRIBUTES)) {
      // The tag counts only without a scorer. Once the carrier has attributes, the preset score
      // replaces the lm confidence: with preset 0.5, confidence 0.9 and no such tag in the set,
      // the score is 0.5.
      score = presetScoreE;
      const ebs_Object& entry = carrier.object(epi_ATTRIBUTES);
      const auto* attributes = dynamic_cast<const ebs_ObjectSSet*>(&entry);
      if (attributes == nullptr) {
        throw ert_Error("%s:\nepi_ATTRIBUTES holds '%s', not a set of named values",
                        inProcessSignature, entry.classId().name);
      }
      // A tag that is absent or has an empty entry leaves the preset score in force.
      if (attributes->index(scoreTagE) >= 0 && !attributes->objectRef(scoreTagE).isEmpty()) {
        score = attributes->toFloat(scoreTagE);
      }
    }
    face = faceOf(carrier);
  } else {
    // The rebuilt face is one to work on, so modules that take approved
    // carriers only run on it too.
    epi_CommonDCR decode;
    decode.setApproved(true);
    const evc_PreCue& preCue = vcv_decodePreCue(carrier, inProcessSignature, decode);
    // A pretemplate with the cue creator's own format id keeps its stored graph. The lm module
    // runs again only when the ids differ or a scorer is to follow; otherwise the score stays at
    // the preset.
    if (preCue.id() != formatId || !scorerRefE.isEmpty()) {
      if (!lmRefE.isEmpty()) {
        runOn(lmRefE, decode);
        score = decode.confidence();
      }
    }
    if (!scorerRefE.isEmpty()) {
      runOn(scorerRefE, decode);
      score = decode.confidence();
    } else if (scoreTagE.length() > 0) {
      // No attributes are looked up on this path; a tag merely makes the preset score win over the
      // confidence from the lm module.
      score = presetScoreE;
    }
    // decode ends with this block, but the counted pointers in face keep image and graph alive for
    // the output below.
    face = faceOf(decode);
  }

  const auto& graph = dynamic_cast<const egp_SpatialGraph&>(*face.graph);
  switch (processModeE) {
    // Restoring puts the rebuilt face on the carrier and takes off both template and pretemplate.
    // It needs neither creator and leaves the confidence entry alone.
    case vcv_PM_RESTORE:
      carrier.put(epi_MAIN_BYTE_IMAGE, *face.image);
      if (face.uv) carrier.put(epi_MAIN_UV_IMAGE, *face.uv);
      carrier.put(epi_MAIN_SPATIAL_GRAPH, graph);
      carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
      carrier.objectSet().remove(static_cast<int32>(epi_PRE_CUE));
      return;
    case vcv_PM_OUT: {
      if (preCueCreator == nullptr) {
        throw ert_Error("%s:\npre cue creator missing", inProcessSignature);
      }
      carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
      // With chrominance the creator receives both planes as one segmented image, otherwise the
      // grey image alone.
      const ebs_ObjectPtr input = face.uv ? segmentedImage(face) : face.image;
      // set returns the entry on the carrier itself, so createPreCue fills it in place and no put
      // follows.
      auto& preCue =
          dynamic_cast<evc_PreCue&>(carrier.set(epi_PRE_CUE, preCueCreator->preCueClassId()));
      preCueCreator->createPreCue(dynamic_cast<const eim_Image&>(*input), graph, formatId, preCue);
      return;
    }
    // This branch serves the off and in modes: both end with a template.
    default: {
      if (cueCreator == nullptr) throw ert_Error("%s:\ncue creator missing", inProcessSignature);
      // Colour is used only if the face has it and the creator asks for the segmented class; any
      // other creator gets the grey image even when chrominance is present.
      const bool segmented =
          face.uv && cueCreator->imageClassId().number == classOf<eim_SegmLCByteImage>().number;
      const ebs_ObjectPtr input = segmented ? segmentedImage(face) : face.image;
      carrier.objectSet().remove(static_cast<int32>(epi_PRE_CUE));
      const ebs_ObjectRef cue =
          cueCreator->createCue(dynamic_cast<const eim_Image&>(*input), graph, score);
      carrier.put(epi_MAIN_VISUAL_CUE, *cue.objectPtr);
      // The score given to the creator is also stored as the confidence, so template and carrier
      // agree.
      carrier.put(epi_CONFIDENCE, ebs_FloatObj(score));
      return;
    }
  }
}

const void* vcv_ConverterModule::execute(const ebs_String& commandA, const void* argPtrA) {
  if (commandA == templateIdCommand) {
    const vcv_CueCreator* cueCreator = cueCreatorOf(cueCreatorE, executeSignature);
    // Called only for its check: a wrong precue creator throws here too, and the result is not
    // needed.
    preCueCreatorOf(preCueCreatorE, executeSignature);
    if (cueCreator != nullptr) templateIdE = cueCreator->cueFormatId();
    // The caller gets the address of a member, valid while the module lives and overwritten by a
    // later query. Without a cue creator the previous value is returned.
    return &templateIdE;
  }
  if (commandA == pretemplateModeCommand) {
    const vcv_PretemplateModeWord word = vcv_pretemplateModeWord(argPtrA);
    const char* mode = word.text;
    if (strcmp(mode, "off") == 0) {
      processModeE = vcv_PM_OFF;
    } else if (strcmp(mode, "in") == 0) {
      processModeE = vcv_PM_IN;
    } else if (strcmp(mode, "out") == 0) {
      // The mode is kept even when this module cannot serve it.
      processModeE = vcv_PM_OUT;
      if (preCueCreatorE.isEmpty()) {
        throw ert_Error("%s:\ncommand = %s\nThis mode is not supported by this converter module.",
                        executeSignature, mode);
      }
    } else if (strcmp(mode, "restore") == 0) {
      processModeE = vcv_PM_RESTORE;
    } else {
      throw ert_Error(
          "%s:\ncommand = %s\nInvalid argument (%s), \"in\"|\"out\"|\"off\"|\"restore\" expected.",
          executeSignature, commandA.cStr(), mode);
    }
    return nullptr;
  }
  // Any other command goes to the base class.
  return epi_Module::execute(commandA, argPtrA);
}

bool vcv_ConverterModule::canExecute(const ebs_String& commandA) const {
  return commandA == templateIdCommand || commandA == pretemplateModeCommand;
}

// ---------------------------------------------------------------- vcv_ConverterPluginModule

vcv_ConverterPluginModule& vcv_ConverterPluginModule::operator=(
    const vcv_ConverterPluginModule& moduleA) {
  if (&moduleA == this) return *this;
  // pendingE is not copied, because the faces counted there were handed in through the other
  // module. The copy does share the parent and its callbacks.
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  imageTrafoRefE = moduleA.imageTrafoRefE;
  compactHeaderE = moduleA.compactHeaderE;
  parentE = moduleA.parentE;
  inputCallbackE = moduleA.inputCallbackE;
  cueCallbackE = moduleA.cueCallbackE;
  return *this;
}

const ebs_ClassId& vcv_ConverterPluginModule::classId() const { return cid(pluginIndex); }

// The record holds the image trafo and the header choice only. Pointers and callbacks mean nothing
// in a stream, so a module read into a new object needs connectParent before use.
esm_OutStream& vcv_ConverterPluginModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), pluginVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "image trafo ref = ", [this](esm_OutStream& streamA) {
    imageTrafoRefE.write(streamA);
  });
  ebs_writeLabelled(outA, "compact header = ", compactHeaderE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcv_ConverterPluginModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcv_ConverterPluginModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), pluginVersion, true);
    // Text records are read by label inside braces; binary ones have no labels and rely on the
    // order in write.
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(
          inA,
          {{"image trafo ref", [this](esm_InStream& streamA) { imageTrafoRefE.read(streamA); }},
           {"compact header", [this](esm_InStream& streamA) { streamA.read(compactHeaderE); }}});
    } else {
      imageTrafoRefE.read(inA);
      inA.read(compactHeaderE);
    }
    return inA;
  });
}

// The parent is kept as a plain pointer and has to stay valid while the module calls it. Null
// arguments are accepted here and reported on use.
void vcv_ConverterPluginModule::connectParent(void* parentA, vcv_InputCallback inputA,
                                              vcv_CueCallback cueA) {
  parentE = parentA;
  inputCallbackE = inputA;
  cueCallbackE = cueA;
}

void vcv_ConverterPluginModule::inProcess() const {
  if (parentE == nullptr) {
    throw ert_Error("%s:\nThis plugin has no connection to a parent implementation.",
                    pluginInSignature);
  }
  if (inputCallbackE == nullptr) throw ert_Error("%s:\ninput callback not set", pluginInSignature);
  // The transformed entries go onto a copy, because outProcess may pass dcrE on and should then
  // deliver the face as it came in.
  epi_CommonDCR handOff(dcrE);
  if (!imageTrafoRefE.isEmpty()) {
    const ebs_Object& object = *imageTrafoRefE.objectPtr;
    if (!object.isKindOf(vde_classIdArr[vdeImageTrafoIndex])) {
      throw ert_Error("%s:\nwrong image trafo object attached (%s)", pluginInSignature,
                      object.classId().name);
    }
    const auto& trafo = dynamic_cast<const vde_ImageTrafo&>(object);
    if (!handOff.contains(epi_MAIN_SPATIAL_GRAPH)) {
      throw ert_Error("%s:\ndata carrier has no graph", pluginInSignature);
    }
    if (!handOff.contains(epi_MAIN_BYTE_IMAGE)) {
      throw ert_Error("%s:\ndata carrier has no image", pluginInSignature);
    }
    // The face keeps the source image and graph alive while their entries on handOff are replaced
    // below.
    const Face face = faceOf(handOff);
    const auto& graph = dynamic_cast<const egp_SpatialGraph&>(*face.graph);
    eim_ByteImage image;
    egp_SpatialGraph newGraph;
    trafo.process(dynamic_cast<const eim_Image&>(*face.image), graph, image, newGraph);
    eim_UVByteImage uv;
    // The chrominance plane is transformed with the source graph, as the image was, so that both
    // planes start from the same node positions.
    if (face.uv) trafo.process(dynamic_cast<const eim_Image&>(*face.uv), graph, uv);
    handOff.put(epi_MAIN_BYTE_IMAGE, image);
    handOff.put(epi_MAIN_SPATIAL_GRAPH, newGraph);
    // The second graph entry is replaced as well, or it would still describe the untransformed
    // image.
    handOff.put(epi_TOOLKIT_GRAPH, newGraph);
    if (face.uv) handOff.put(epi_MAIN_UV_IMAGE, uv);
  }
  // handOff ends with this call, so the parent has to copy what it wants to keep.
  inputCallbackE(parentE, &handOff);
  // Counted only after the callback has returned, so one that throws leaves no face pending.
  ++pendingE;
}

void vcv_ConverterPluginModule::outProcess() const {
  if (cueCallbackE == nullptr) throw ert_Error("%s:\ncue callback not set", pluginOutSignature);
  // With no face pending the parent is not asked, and the output is an empty carrier that is not
  // approved.
  if (pendingE <= 0) {
    outputDcrE.free();
    outputDcrE.setApproved(false);
    return;
  }
  // dcrE belongs to the latest face. With a single one pending it matches the coming template, so
  // its other entries are passed on. After faces A and B the first output could be for A while
  // dcrE holds B, so it carries only cue and confidence; the next output again starts from dcrE.
  if (pendingE == 1) {
    outputDcrE = dcrE;
  } else {
    outputDcrE.free();
  }
  int32_t id = 0;
  ebs_ByteArr data;
  const float score = cueCallbackE(parentE, &id, &data);
  // A pretemplate copied over from the input is dropped, as the template takes its place.
  outputDcrE.objectSet().remove(static_cast<int32>(epi_PRE_CUE));
  outputDcrE.put(epi_MAIN_VISUAL_CUE, createCue(id, data));
  outputDcrE.put(epi_CONFIDENCE, ebs_FloatObj(score));
  outputDcrE.setApproved(true);
  --pendingE;
}

vcv_SdkCue vcv_ConverterPluginModule::createCue(int32 idA, const ebs_ByteArr& dataA) const {
  const int32 size = dataA.size();
  const int32 headerWords = compactHeaderE ? vcv_compactHeaderWords : vcv_normalHeaderWords;
  // The compact header has no word for the body size, so padding could not be told from content;
  // the body must therefore fill whole words.
  if (compactHeaderE && size % 4 != 0) {
    throw ert_Error(
        "%s:\nFor a compact header, the template body size (currently %i bytes) must be a "
        "multiple of 4 bytes.",
        createCueSignature, size);
  }
  // The body is rounded up to whole words: 10 bytes give 10 / 4 = 2 full words and one more for
  // the rest.
  const int32 words = headerWords + size / 4 + (size % 4 != 0 ? 1 : 0);
  ebs_IntArr arr;
  arr.size(words);
  // Zeros are needed twice: they pad the last body word, and they keep the checksum word neutral
  // while the sum is formed.
  arr.fill(0);
  auto* w = reinterpret_cast<uint32*>(arr.arrPtrE);
  // The first word is the total length in bytes, header included.
  w[0] = 4 * static_cast<uint32>(words);
  int32 checksumWord = 2;
  if (compactHeaderE) {
    w[1] = static_cast<uint32>(idA);
  } else {
    w[1] = vcv_sdkCueClassNumber;
    w[2] = static_cast<uint32>(idA);
    // The exact byte count is stored, so the padding can be separated from the body again.
    w[3] = static_cast<uint32>(size);
    checksumWord = 4;
  }
  if (size > 0) memcpy(w + headerWords, dataA.arrPtrE, static_cast<size_t>(size));
  uint32 sum = 0;
  for (int32 i = 0; i < words; ++i) sum += w[i];
  // The complement makes all words of the finished cue add up to 0xFFFFFFFF modulo 2^32: a sum s
  // plus ~s has every bit set.
  w[checksumWord] = ~sum;
  vcv_SdkCue cue;
  cue.own(arr);
  return cue;
}

// ---------------------------------------------------------------- C accessors

extern "C" const uint8_t* vcv_carrierByteImage(const epi_CommonDCR* carrierA, int32_t* widthA,
                                               int32_t* heightA) {
  *widthA = 0;
  *heightA = 0;
  // Both sizes are already 0 here, so each failing case reports an empty image with a null
  // pointer.
  if (carrierA == nullptr || !carrierA->contains(epi_MAIN_BYTE_IMAGE)) return nullptr;
  const auto* image = dynamic_cast<const eim_ByteImage*>(&carrierA->object(epi_MAIN_BYTE_IMAGE));
  if (image == nullptr) return nullptr;
  *widthA = image->width();
  *heightA = image->height();
  // The pixels still belong to the image on the carrier; the pointer must not be freed or used
  // after that image is gone.
  return image->pixels();
}

extern "C" int32_t vcv_carrierGraphNode(const epi_CommonDCR* carrierA, int32_t indexA,
                                        float xyzA[3]) {
  if (carrierA == nullptr || !carrierA->contains(epi_MAIN_SPATIAL_GRAPH)) return 0;
  const egp_SpatialGraph& graph = carrierA->spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const int32 n = graph.nodeCount();
  // An index outside the graph leaves xyzA untouched, but the node count is still returned, so
  // index -1 can be used to ask for the count alone.
  if (indexA >= 0 && indexA < n) {
    const ets_Float3DVec& p = graph.node(indexA).pos;
    xyzA[0] = p.x;
    xyzA[1] = p.y;
    xyzA[2] = p.z;
  }
  return n;
}

extern "C" void vcv_setBytes(ebs_ByteArr* dataA, const void* bytesA, int32_t sizeA) {
  // A negative size is taken as 0, and then bytesA is not read and may be null.
  const int32 size = sizeA > 0 ? sizeA : 0;
  dataA->size(size);
  if (size > 0) memcpy(dataA->arrPtrE, bytesA, static_cast<size_t>(size));
}
