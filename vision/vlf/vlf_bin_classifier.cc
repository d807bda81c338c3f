#include "vision/vlf/vlf_bin_classifier.h"

#include "vision/ebs/ebs_collections.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 binClassifierIndex = 18;
constexpr int32 binSymClassifierIndex = 19;
constexpr int32 binClassifierVersion = 102;
constexpr int32 binSymClassifierVersion = 101;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

constexpr const char* binProcessSignature =
    "float vlf_BinClassifier::process( eim_Image& imageA, const egp_SpatialGraph& graphA ) const";
constexpr const char* symProcessSignature =
    "float vlf_BinSymClassifier::process( eim_Image& imageA, const egp_SpatialGraph& graphA ) "
    "const";

bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// A float line that ascii records may leave out.
void readOptional(esm_InStream& inA, const char* keyA, float& valueA) {
  if (!isAscii(inA) || inA.test(keyA)) inA.read(valueA);
}

// The image as the patch transform takes it; the first check of every
// classifier here.
const eim_ByteImage& byteImage(const eim_Image& imageA, const char* signatureA) {
  const auto* image = dynamic_cast<const eim_ByteImage*>(&imageA);
  if (image == nullptr) throw ert_Error("%s:\nimageA must be eim_ByteImage", signatureA);
  return *image;
}

const vde_ImageTrafo& patchTrafo(const ebs_ObjectRef& refA, const char* signatureA) {
  if (refA.isEmpty()) throw ert_Error("%s:\npatch trafo missing", signatureA);
  const auto* trafo = dynamic_cast<const vde_ImageTrafo*>(refA.objectPtr.get());
  if (trafo == nullptr) throw ert_Error("%s:\ninvalid patch trafo", signatureA);
  return *trafo;
}

// The operator when one is set; anything else in its place is a model error.
const ets_ScalarOperator* confOperator(const ebs_ObjectRef& refA, const char* signatureA) {
  if (refA.isEmpty()) return nullptr;
  const auto* op = dynamic_cast<const ets_ScalarOperator*>(refA.objectPtr.get());
  if (op == nullptr) {
    throw ert_Error("%s:\ninvalid conf operator %s", signatureA, refA.objectPtr->classId().name);
  }
  return op;
}

// The reference graph and distance of the oldest records, and the factor
// and offset that became a logistic operator.
struct LegacyFields {
  ebs_ObjectRef refGraph;
  float refDistance = 0.0f;
  float confFactor = 1.0f;
  float confOffset = 0.0f;
};

void readLegacyTrafo(esm_InStream& inA, LegacyFields& fieldsA) {
  vfr_readLine(inA, "ref graph =", fieldsA.refGraph);
  readOptional(inA, "ref distance =", fieldsA.refDistance);
}

void readLegacyOperator(esm_InStream& inA, LegacyFields& fieldsA) {
  readOptional(inA, "conf factor =", fieldsA.confFactor);
  readOptional(inA, "conf offset =", fieldsA.confOffset);
}

}  // namespace

// ---------------------------------------------------------------- vlf_BinClassifier

vlf_BinClassifier& vlf_BinClassifier::operator=(const vlf_BinClassifier& classifierA) {
  if (&classifierA == this) return *this;
  tagE = classifierA.tagE.cStr();
  patchSizeE = classifierA.patchSizeE;
  borderE = classifierA.borderE;
  switchE = classifierA.switchE;
  patchTrafoE = classifierA.patchTrafoE;
  featureE = classifierA.featureE;
  stageBaseE = classifierA.stageBaseE;
  confOperatorE = classifierA.confOperatorE;
  return *this;
}

const ebs_ClassId& vlf_BinClassifier::classId() const { return cid(binClassifierIndex); }

esm_OutStream& vlf_BinClassifier::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), binClassifierVersion, true);
  vfr_writeLine(outA, "tag =            ", tagE);
  vfr_writeLine(outA, "patch size =     ", patchSizeE);
  vfr_writeLine(outA, "border =         ", borderE);
  vfr_writeLine(outA, "feature switch = ", switchE);
  vfr_writeLine(outA, "patch trafo =    ", patchTrafoE);
  vfr_writeLine(outA, "feature =        ", featureE);
  vfr_writeLine(outA, "stage base =     ", stageBaseE);
  vfr_writeLine(outA, "conf operator =  ", confOperatorE);
  return outA;
}

esm_InStream& vlf_BinClassifier::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), binClassifierVersion, true);
  vlf_BinClassifier c;
  vfr_readLine(inA, "tag =", c.tagE);
  vfr_readLine(inA, "patch size =", c.patchSizeE);
  vfr_readLine(inA, "border =", c.borderE);
  if (isAscii(inA) ? inA.test("feature switch =") : version >= 102) c.switchE.read(inA);
  LegacyFields legacy;
  if (version >= 101) {
    vfr_readLine(inA, "patch trafo =", c.patchTrafoE);
  } else if (version == 100) {
    readLegacyTrafo(inA, legacy);
  }
  vfr_readLine(inA, "feature =", c.featureE);
  vfr_readLine(inA, "stage base =", c.stageBaseE);
  if (version >= 101) {
    vfr_readLine(inA, "conf operator =", c.confOperatorE);
  } else if (version == 100) {
    readLegacyOperator(inA, legacy);
    c.patchTrafoE = vlf_legacyPatchTrafo(legacy.refGraph, legacy.refDistance);
    // These records stored the offset of a logistic centred on 1.
    c.confOperatorE = vlf_legacyConfOperator(legacy.confFactor, legacy.confOffset - 1.0f);
  }
  *this = c;
  return inA;
}

float vlf_BinClassifier::process(eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  const char* signature = binProcessSignature;
  byteImage(imageA, signature);
  const vde_ImageTrafo& trafo = patchTrafo(patchTrafoE, signature);
  if (featureE.isEmpty()) throw ert_Error("%s:\nfeature missing", signature);
  const vlf_Feature* feature = nullptr;
  ebs_ObjectPtr element;  // keeps a picked element alive while it is used
  if (!switchE.isEmpty()) {
    const auto* featureSwitch = dynamic_cast<const vcl_Switch*>(switchE.objectPtr.get());
    if (featureSwitch == nullptr) {
      throw ert_Error("%s:\ninvalid switch %s", signature, switchE.objectPtr->classId().name);
    }
    const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(featureE.objectPtr.get());
    if (collection == nullptr) {
      throw ert_Error(
          "%s:\ninvalid feature (ebs_ObjectCollection required when switchE is defined)",
          signature);
    }
    const int32 index = featureSwitch->process(imageA, graphA);
    if (index < 0 || index >= collection->size()) {
      throw ert_Error("%s:\nindex %i out of range", signature, index);
    }
    element = collection->elementPtr(index);
    feature = dynamic_cast<const vlf_Feature*>(element.get());
    if (feature == nullptr) {
      throw ert_Error("%s:\nelement %i of featureE (%s) is not a vlf_Feature", signature, index,
                      element ? element->classId().name : "NULL");
    }
  } else {
    feature = dynamic_cast<const vlf_Feature*>(featureE.objectPtr.get());
    if (feature == nullptr) throw ert_Error("%s:\ninvalid feature", signature);
  }
  const ets_ScalarOperator* op = confOperator(confOperatorE, signature);

  workE.make(trafo, imageA, graphA, patchSizeE, borderE, signature);
  workE.checkFits(*feature, "feature", signature);
  float score = static_cast<float>(workE.gridMean(*feature, stageBaseE));
  if (op != nullptr) score = op->map(score);
  return score;
}

// ---------------------------------------------------------------- vlf_BinSymClassifier

vlf_BinSymClassifier& vlf_BinSymClassifier::operator=(const vlf_BinSymClassifier& classifierA) {
  if (&classifierA == this) return *this;
  tagE = classifierA.tagE.cStr();
  patchSizeE = classifierA.patchSizeE;
  borderE = classifierA.borderE;
  patchTrafoE = classifierA.patchTrafoE;
  posFeatureE = classifierA.posFeatureE;
  negFeatureE = classifierA.negFeatureE;
  stageBaseE = classifierA.stageBaseE;
  confOperatorE = classifierA.confOperatorE;
  return *this;
}

const ebs_ClassId& vlf_BinSymClassifier::classId() const { return cid(binSymClassifierIndex); }

esm_OutStream& vlf_BinSymClassifier::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), binSymClassifierVersion, true);
  vfr_writeLine(outA, "tag = ", tagE);
  vfr_writeLine(outA, "patch size =    ", patchSizeE);
  vfr_writeLine(outA, "border =        ", borderE);
  vfr_writeLine(outA, "patch trafo =   ", patchTrafoE);
  vfr_writeLine(outA, "pos feature =   ", posFeatureE);
  vfr_writeLine(outA, "neg feature =   ", negFeatureE);
  vfr_writeLine(outA, "stage base =    ", stageBaseE);
  vfr_writeLine(outA, "conf operator = ", confOperatorE);
  return outA;
}

esm_InStream& vlf_BinSymClassifier::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), binSymClassifierVersion, true);
  vlf_BinSymClassifier c;
  vfr_readLine(inA, "tag =", c.tagE);
  vfr_readLine(inA, "patch size =", c.patchSizeE);
  vfr_readLine(inA, "border =", c.borderE);
  LegacyFields legacy;
  if (version >= 101) {
    vfr_readLine(inA, "patch trafo =", c.patchTrafoE);
  } else if (version == 100) {
    readLegacyTrafo(inA, legacy);
  }
  vfr_readLine(inA, "pos feature =", c.posFeatureE);
  vfr_readLine(inA, "neg feature =", c.negFeatureE);
  vfr_readLine(inA, "stage base =", c.stageBaseE);
  if (version >= 101) {
    vfr_readLine(inA, "conf operator =", c.confOperatorE);
  } else if (version == 100) {
    readLegacyOperator(inA, legacy);
    c.patchTrafoE = vlf_legacyPatchTrafo(legacy.refGraph, legacy.refDistance);
    // The two-sided score is centred on 0: the offset stays as stored.
    c.confOperatorE = vlf_legacyConfOperator(legacy.confFactor, legacy.confOffset);
  }
  *this = c;
  return inA;
}

float vlf_BinSymClassifier::process(eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  const char* signature = symProcessSignature;
  byteImage(imageA, signature);
  const vde_ImageTrafo& trafo = patchTrafo(patchTrafoE, signature);
  if (posFeatureE.isEmpty()) throw ert_Error("%s:\npositive feature missing", signature);
  if (negFeatureE.isEmpty()) throw ert_Error("%s:\nnegative feature missing", signature);
  const auto* pos = dynamic_cast<const vlf_Feature*>(posFeatureE.objectPtr.get());
  if (pos == nullptr) throw ert_Error("%s:\ninvalid positive feature", signature);
  const auto* neg = dynamic_cast<const vlf_Feature*>(negFeatureE.objectPtr.get());
  if (neg == nullptr) throw ert_Error("%s:\ninvalid negative feature", signature);
  const int32 k = pos->activeStages();
  if (neg->activeStages() != k) throw ert_Error("%s:\nactive stages mismatch", signature);
  const ets_ScalarOperator* op = confOperator(confOperatorE, signature);

  workE.make(trafo, imageA, graphA, patchSizeE, borderE, signature);
  workE.checkFits(*pos, "positive feature", signature);
  workE.checkFits(*neg, "negative feature", signature);
  const int32 side = workE.gridSide();
  double sum = 0.0;
  for (int32 y = 0; y < side; ++y) {
    for (int32 x = 0; x < side; ++x) {
      sum += workE.dampedValue(*pos, x, y, k, stageBaseE);
      sum -= workE.dampedValue(*neg, x, y, k, stageBaseE);
    }
  }
  const double n = static_cast<double>(side);
  float score = static_cast<float>(sum / (n * n));
  if (op != nullptr) score = op->map(score);
  return score;
}
