#ifndef VISION_VCV_VCV_PRETEMPLATE_MODE_H_
#define VISION_VCV_VCV_PRETEMPLATE_MODE_H_

// Pretemplate handling the converter modules share.

#include <cctype>
#include <cstring>

#include "vision/epi/epi_common_dcr.h"
#include "vision/evc/evc_pre_cue.h"

// The argument of the "set pretemplate mode" command, as the converter
// modules compare it: its first seven characters, lower-cased. A null
// argument reads as the empty word.

struct vcv_PretemplateModeWord {
  char text[8] = {};
};

inline vcv_PretemplateModeWord vcv_pretemplateModeWord(const void* argPtrA) {
  vcv_PretemplateModeWord word;
  if (argPtrA != nullptr) {
    strncpy(word.text, static_cast<const char*>(argPtrA), sizeof(word.text) - 1);
  }
  for (char& c : word.text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return word;
}

// Unpacks the pretemplate under epi_PRE_CUE of carrierA into decodeA: its
// byte image, its chrominance image when it has one, and its landmark
// graph. Returns the pretemplate, which carrierA keeps alive. Throws
// "<signatureA>:\npretemplate expected" when carrierA holds none and
// "<signatureA>:\nincorrect pretemplate '<class>'" when the entry is of
// another kind.
const evc_PreCue& vcv_decodePreCue(const epi_CommonDCR& carrierA, const char* signatureA,
                                   epi_CommonDCR& decodeA);

#endif  // VISION_VCV_VCV_PRETEMPLATE_MODE_H_
