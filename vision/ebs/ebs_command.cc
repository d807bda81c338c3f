/*
 * Cuts a text into tokens on demand instead of storing a list: the only state is the text and the
 * position of the current token. tokenEnd finds where a token stops and skipBlanks where the next
 * one begins; advance and token chain the two, starting from positionE.
 */
#include "vision/ebs/ebs_command.h"

#include "vision/ebs/ebs_library.h"

namespace {

bool isBlank(char charA) { return charA == ' ' || charA == '\t'; }
bool isDigit(char charA) { return charA >= '0' && charA <= '9'; }

}  // namespace

ebs_Command::ebs_Command(const ebs_String& textA) { *this = textA; }

const ebs_ClassId& ebs_Command::classId() const { return ebs_classIdArr[4]; }

ebs_Command& ebs_Command::operator=(const ebs_String& textA) {
  textE = textA;
  positionE = skipBlanks(0);
  return *this;
}

bool ebs_Command::isPunctuation(char charA) {
  unsigned char c = static_cast<unsigned char>(charA);
  // '_', '`' and '{' to '~' lie outside these ranges and so count as word characters.
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94);
}

int32 ebs_Command::skipBlanks(int32 positionA) const {
  int32 p = positionA;
  while (p < textE.length() && isBlank(textE[p])) ++p;
  return p;
}

int32 ebs_Command::tokenEnd(int32 positionA) const {
  const int32 end = textE.length();
  int32 p = positionA;
  if (p >= end) return end;
  const char c = textE[p];
  if (c == '"') {
    ++p;
    while (p < end && textE[p] != '"') ++p;
    return p < end ? p + 1 : end;
  }
  if (isDigit(c)) {
    // A point stays in the number but a sign ends it: 1e-5 gives 1e, - and 5.
    while (p < end && !isBlank(textE[p]) && textE[p] != '#' &&
           (!isPunctuation(textE[p]) || textE[p] == '.')) {
      ++p;
    }
    return p;
  }
  if (c == '(' || c == ')' || c == ';') return p + 1;
  if (isPunctuation(c)) {
    while (p < end && isPunctuation(textE[p]) && textE[p] != '#') ++p;
    return p;
  }
  while (p < end && !isBlank(textE[p]) && !isPunctuation(textE[p])) ++p;
  return p;
}

ebs_String ebs_Command::token(int32 indexA) const {
  int32 p = positionE;
  // At a '#' or at the end tokenEnd returns its own position, so p stays there and the token is
  // empty, however large indexA is.
  for (int32 i = 1; i < indexA; ++i) p = skipBlanks(tokenEnd(p));
  return textE.subString(p, tokenEnd(p) - p);
}

ebs_String ebs_Command::nextToken() {
  ebs_String current = token(0);
  advance();
  return current;
}

bool ebs_Command::advance() {
  positionE = skipBlanks(tokenEnd(positionE));
  return positionE < textE.length() && textE[positionE] != '#';
}
