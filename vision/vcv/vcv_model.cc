#include "vision/vcv/vcv_model.h"

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_error.h"
#include "vision/vcv/vcv_library.h"

namespace {

constexpr int32 modelManagerIndex = 5;
constexpr int32 modelIndex = 7;
constexpr uint32 keySeed = 1234;
constexpr const char* keyAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr uint32 keyAlphabetSize = 62;

const ebs_ClassId& cid(int32 indexA) { return vcv_classIdArr[indexA]; }

[[noreturn]] void notAvailable(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nFunction is not available in %s.\n", signatureA, objectA.classId().name);
}

}  // namespace

// ---------------------------------------------------------------- vcv_Model

ebs_Object& vcv_Model::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcv_Model>(objectA, cid(modelIndex), true);
}

const ebs_ClassId& vcv_Model::classId() const { return cid(modelIndex); }

ebs_String vcv_Model::createKey() const {
  uint32 s = ebs_random(keySeed);
  const int32 n = size();
  for (int32 i = 0; i < n; ++i) {
    const ebs_String& k = key(i);
    for (int32 j = 0; j < k.length(); ++j) {
      s = ebs_random(static_cast<uint32>(static_cast<unsigned char>(k[j])) * s);
    }
  }
  ebs_String result;
  s = ebs_random(s);
  result += keyAlphabet[s % keyAlphabetSize];
  do {
    s = ebs_random(s);
    result += keyAlphabet[s % keyAlphabetSize];
  } while (contains(result));
  return result;
}

void vcv_Model::validateKey(const ebs_String& keyA) const {
  static constexpr const char* signature =
      "void vcv_Model::validateKey( const ebs_String& keyA ) const";
  for (int32 i = 0; i < keyA.length(); ++i) {
    const int32 b = static_cast<unsigned char>(keyA[i]);
    if (b == '"') throw ert_Error("%s:\nkey string contains quotes '\"'\n", signature);
    if (b == '\\') throw ert_Error("%s:\nkey string contains backslash '\\'\n", signature);
    if (b == ' ') throw ert_Error("%s:\nkey string contains space ' '\n", signature);
    if (b < 33 || b > 126) {
      throw ert_Error("%s:\nkey string contains an invalid character (value %i)\n", signature, b);
    }
  }
}

// ---------------------------------------------------------------- vcv_ModelManager

ebs_Object& vcv_ModelManager::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcv_ModelManager>(objectA, cid(modelManagerIndex), true);
}

bool vcv_ModelManager::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(modelManagerIndex));
}

const ebs_ClassId& vcv_ModelManager::classId() const { return cid(modelManagerIndex); }

void vcv_ModelManager::setRelator(const evc_Relator&) {
  notAvailable("void vcv_ModelManager::setRelator( const evc_Relator& relatorA )", *this);
}

void vcv_ModelManager::setMaxModelSize(int32) {
  notAvailable("void vcv_ModelManager::setMaxModelSize( int32 sizeA )", *this);
}

int32 vcv_ModelManager::getMaxModelSize() const {
  notAvailable("int32 vcv_ModelManager::getMaxModelSize() const", *this);
}

float vcv_ModelManager::compare(const evc_Cue&, const vcv_Model&) const {
  notAvailable(
      "float vcv_ModelManager::compare( const evc_Cue& cueA, const vcv_Model& modelA ) const",
      *this);
}

float vcv_ModelManager::compare(const vcv_Model&, const vcv_Model&) const {
  notAvailable(
      "float vcv_ModelManager::compare( const vcv_Model& model1A, const vcv_Model& model2A ) "
      "const",
      *this);
}

bool vcv_ModelManager::accept(const ebs_String&, const evc_Cue&, vcv_Model&) const {
  notAvailable(
      "bool vcv_ModelManager::accept( const ebs_String& keyA, const evc_Cue& cueA, vcv_Model& "
      "modelA ) const",
      *this);
}

ebs_String vcv_ModelManager::accept(const evc_Cue& cueA, vcv_Model& modelA) const {
  const ebs_String key = modelA.createKey();
  return accept(key, cueA, modelA) ? key : ebs_String();
}

bool vcv_ModelManager::accept(const vcv_Model& sourceA, vcv_Model& modelA) const {
  bool any = false;
  for (int32 i = 0; i < sourceA.size(); ++i) {
    const ebs_String key = sourceA.key(i);
    if (accept(key, sourceA.cue(key), modelA)) any = true;
  }
  return any;
}

bool vcv_ModelManager::reject(const evc_Cue&, vcv_Model&) const {
  notAvailable("bool vcv_ModelManager::reject( const evc_Cue& cueA, vcv_Model& modelA ) const",
               *this);
}

bool vcv_ModelManager::reject(const vcv_Model& sourceA, vcv_Model& modelA) const {
  bool any = false;
  for (int32 i = 0; i < sourceA.size(); ++i) {
    if (reject(sourceA.cue(i), modelA)) any = true;
  }
  return any;
}

bool vcv_ModelManager::shrink(int32, vcv_Model&) const {
  notAvailable("bool vcv_ModelManager::shrink( int32 sizeA, vcv_Model& modelA ) const", *this);
}
