/*
 * Implements a char string on top of the growable array, with helpers for searching and tidying
 * paths. lengthE counts the characters of the text and a zero always follows them, while the array
 * size may be larger to leave room for appending. Assignments and appends end in assign() or
 * append(), which expect a source outside this string's buffer; the public operators copy the
 * source first when it lies inside. Path handling rewrites the text in place through find() and
 * remove().
 */
#include "vision/ert/ert_tmpl_string.h"

#include <unistd.h>

#include <cstring>

#include "vision/ert/ert_warning.h"

namespace {

int32 textLength(const char* textA) {
  return textA != nullptr ? static_cast<int32>(strlen(textA)) : 0;
}

}  // namespace

ert_TmplString<char>::ert_TmplString() { assign("", 0); }

ert_TmplString<char>::ert_TmplString(const char* stringA) {
  assign(stringA != nullptr ? stringA : "", textLength(stringA));
}

ert_TmplString<char>::ert_TmplString(char charA) { assign(&charA, 1); }

// Joins two pieces with a single allocation; the lengths are given, so neither piece needs a
// closing zero.
ert_TmplString<char>::ert_TmplString(const char* aA, int32 aLengthA, const char* bA,
                                     int32 bLengthA) {
  lengthE = aLengthA + bLengthA;
  size(lengthE + 1);
  memcpy(arrPtrE, aA, aLengthA);
  memcpy(arrPtrE + aLengthA, bA, bLengthA);
  arrPtrE[lengthE] = '\0';
}

ert_TmplString<char>::ert_TmplString(const ert_TmplString& stringA)
    : ert_RefCounter(), ert_TmplArr<char>() {
  assign(stringA.arrPtrE, stringA.lengthE);
}

ert_TmplString<char>& ert_TmplString<char>::operator=(const ert_TmplString& stringA) {
  // Assigning to itself would make memcpy copy a buffer onto itself, and resizing could drop the
  // text first.
  if (&stringA != this) assign(stringA.arrPtrE, stringA.lengthE);
  return *this;
}

ert_TmplString<char>& ert_TmplString<char>::operator=(const char* stringA) {
  int32 length = textLength(stringA);
  if (stringA != nullptr && holds(stringA)) {
    // A text inside this string's own buffer: copy it out first.
    ert_TmplString copy(stringA);
    return *this = copy;
  }
  assign(stringA != nullptr ? stringA : "", length);
  return *this;
}

// textA must not point into this string: size() is called without keeping, so the old buffer may
// be gone before the copy.
void ert_TmplString<char>::assign(const char* textA, int32 countA) {
  lengthE = countA;
  size(lengthE + 1);
  memcpy(arrPtrE, textA, countA);
  arrPtrE[countA] = '\0';
}

void ert_TmplString<char>::reserve(int32 countA) {
  // The strict comparison leaves one element for the closing zero.
  if (sizeE > lengthE + countA) return;
  int32 grown = lengthE + countA + 1;
  if (grown < 32) grown = 32;
  // At least doubling keeps repeated short appends cheap. With length 31 in a size of 32, one more
  // character needs 33 and gets 64.
  if (grown < 2 * sizeE) grown = 2 * sizeE;
  // Keep the text and its zero; size() without keeping may drop the buffer.
  size(grown, true);
}

void ert_TmplString<char>::append(const char* textA, int32 countA) {
  reserve(countA);
  memmove(arrPtrE + lengthE, textA, countA);
  lengthE += countA;
  arrPtrE[lengthE] = '\0';
}

ert_TmplString<char>& ert_TmplString<char>::operator+=(const ert_TmplString& stringA) {
  if (&stringA == this) {
    // Growing may free the buffer being read, so the text is copied before it is appended.
    ert_TmplString copy(*this);
    append(copy.arrPtrE, copy.lengthE);
  } else {
    append(stringA.arrPtrE, stringA.lengthE);
  }
  return *this;
}

ert_TmplString<char>& ert_TmplString<char>::operator+=(const char* stringA) {
  if (stringA == nullptr) return *this;
  if (holds(stringA)) {  // the buffer may move while it grows
    ert_TmplString copy(stringA);
    append(copy.arrPtrE, copy.lengthE);
  } else {
    append(stringA, textLength(stringA));
  }
  return *this;
}

ert_TmplString<char>& ert_TmplString<char>::operator+=(char charA) {
  append(&charA, 1);
  return *this;
}

// Gives up to countA characters from positionA, which must not be negative. For "hello", position
// 3 and count 10, 13 is not below 5, so 5 - 3 = 2 characters are taken: "lo".
ert_TmplString<char> ert_TmplString<char>::subString(int32 positionA, int32 countA) const {
  ert_TmplString result;
  if (positionA > lengthE) return result;
  // Taken in 64 bits: a count that means "the rest of the text" may reach the
  // largest int32.
  int32 count = static_cast<int64>(positionA) + countA < lengthE ? countA : lengthE - positionA;
  // A negative countA passes the comparison above and gives an empty text.
  if (count < 0) count = 0;
  result.assign(arrPtrE + positionA, count);
  return result;
}

// Plain search: c is where the current attempt began, p the character being read and k how many
// have matched. positionA is written only on success, and an empty text is found at startA itself.
bool ert_TmplString<char>::find(const char* textA, int32& positionA, int32 startA) const {
  if (textA == nullptr) textA = "";
  int32 c = startA;
  int32 p = startA;
  int32 k = 0;
  while (p < lengthE && textA[k] != '\0') {
    if (arrPtrE[p] == textA[k]) {
      ++k;
    } else {
      // A partial match goes back to its start, and the ++p below then begins one further on.
      // Looking for "aab" in "aaab" fails at p = 2, restarts at 1 and succeeds there.
      if (k > 0) p = c;
      ++c;
      k = 0;
    }
    ++p;
  }
  // The text ended before the whole of textA was matched.
  if (textA[k] != '\0') return false;
  positionA = c;
  return true;
}

bool ert_TmplString<char>::contains(const char* textA) const {
  int32 position = 0;
  return find(textA, position, 0);
}

// Null counts as the empty text, so null and "" are equal.
bool ert_strEqual(const char* aA, const char* bA) {
  return strcmp(aA != nullptr ? aA : "", bA != nullptr ? bA : "") == 0;
}

ert_String operator+(const ert_String& aA, const ert_String& bA) {
  return ert_String(aA.arrPtrE, aA.lengthE, bA.arrPtrE, bA.lengthE);
}

ert_String operator+(const ert_String& aA, const char* bA) {
  return ert_String(aA.arrPtrE, aA.lengthE, bA != nullptr ? bA : "", textLength(bA));
}

ert_String operator+(const char* aA, const ert_String& bA) {
  ert_String result(aA);
  result += bA;
  return result;
}

ert_String operator+(const ert_String& aA, char charA) {
  return ert_String(aA.arrPtrE, aA.lengthE, &charA, 1);
}

// ---------------------------------------------------------------- paths

void ert_TmplString<char>::remove(int32 indexA, int32 sizeA) {
  if (indexA < 0 || indexA >= lengthE || sizeA <= 0) return;
  // Comparing with the remaining length avoids the sum indexA + sizeA, which could overflow for a
  // large sizeA.
  const int32 end = sizeA >= lengthE - indexA ? lengthE : indexA + sizeA;
  // The + 1 moves the closing zero along. Removing 3 characters at 2 from "abcdef" moves "f" and
  // the zero, leaving "abf".
  memmove(arrPtrE + indexA, arrPtrE + end, static_cast<size_t>(lengthE - end + 1));
  lengthE -= end - indexA;
}

void ert_TmplString<char>::convertSlashes() {
  for (int32 i = 0; i < lengthE; ++i) {
    if (arrPtrE[i] == '\\') arrPtrE[i] = '/';
  }
}

// Works on the text alone, without following links. Slashes are converted first because the later
// steps look for '/' only. A path counts as absolute when it starts with '/' or with a letter, ':'
// and '/', so "c:x" is relative.
void ert_TmplString<char>::normalizePath() {
  convertSlashes();
  const bool absolute =
      lengthE > 0 &&
      (arrPtrE[0] == '/' ||
       (lengthE >= 3 && arrPtrE[1] == ':' && arrPtrE[2] == '/' &&
        ((arrPtrE[0] >= 'a' && arrPtrE[0] <= 'z') || (arrPtrE[0] >= 'A' && arrPtrE[0] <= 'Z'))));
  if (!absolute) {
    char dir[4096];
    const char* cwd = getcwd(dir, sizeof(dir));
    if (cwd == nullptr) {
      ert_warning(
          "void ert_TmplString< T >::normalizePath(): current directory cannot be determined");
      // An empty directory text makes the path start at "/": "a" becomes "/a".
      dir[0] = '\0';
    }
    *this = ert_String(dir) + "/" + *this;
  }
  // Each "/./" loses two characters and keeps a slash, so the search resumes at the same position
  // and "/a/././b" ends as "/a/b".
  int32 position = 0;
  while (find("/./", position, position)) remove(position, 2);
  position = 0;
  while (find("/../", position, position)) {
    // Looks back for the slash that opens the parent's name. In "/a/b/../c" position is 4 and
    // parent 2, so 4 + 3 - 2 = 5 characters, "/b/..", are removed and "/a/c" remains.
    int32 parent = position - 1;
    while (parent >= 0 && arrPtrE[parent] != '/') --parent;
    if (parent < 0) {
      ert_warning(
          "void ert_TmplString< T >::normalizePath(): processed path contains parent directory "
          "string '..' but parent directory cannot be determined");
      // Steps already resolved stay applied; the path keeps its remaining "/../".
      return;
    }
    remove(parent, position + 3 - parent);
    // Resumes at the joining slash, which may itself begin the next "/../", as in "/a/b/../../c".
    position = parent;
  }
}
