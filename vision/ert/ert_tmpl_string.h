#ifndef VISION_ERT_ERT_TMPL_STRING_H_
#define VISION_ERT_ERT_TMPL_STRING_H_

// The vision library's character string: plain bytes followed by a zero in a
// growable array that never shrinks on assignment. A string always has a
// buffer; an empty one holds a single zero byte.

#include "vision/ert/ert_ref_counter.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_types.h"

template <class T>
class ert_TmplString;

template <>
class ert_TmplString<char> : public virtual ert_RefCounter, protected ert_TmplArr<char> {
 public:
  ert_TmplString();
  ert_TmplString(const char* stringA);
  explicit ert_TmplString(char charA);
  ert_TmplString(const ert_TmplString& stringA);
  ~ert_TmplString() override = default;

  ert_TmplString& operator=(const ert_TmplString& stringA);
  ert_TmplString& operator=(const char* stringA);

  // Makes room for countA more characters, keeping the text.
  void reserve(int32 countA);

  ert_TmplString& operator+=(const ert_TmplString& stringA);
  ert_TmplString& operator+=(const char* stringA);
  ert_TmplString& operator+=(char charA);

  // countA characters from positionA, or fewer at the end of the text;
  // positionA must not be negative.
  ert_TmplString subString(int32 positionA, int32 countA) const;

  // The first occurrence of textA starting at or after startA; on success
  // positionA is set to its first index.
  bool find(const char* textA, int32& positionA, int32 startA) const;
  bool contains(const char* textA) const;

  // Removes sizeA characters from indexA; the text is cut at indexA when the
  // range reaches its end, and nothing happens beyond the end.
  void remove(int32 indexA, int32 sizeA);
  // Every backslash becomes '/'.
  void convertSlashes();
  // Makes the path absolute (against the working directory) and resolves its
  // "/./" and "/../" parts; a "/../" without a parent directory warns and
  // stops there. A trailing "/." or "/.." and repeated slashes stay.
  void normalizePath();

  int32 length() const { return lengthE; }
  char operator[](int32 indexA) const { return arrPtrE[indexA]; }
  const char* cStr() const { return arrPtrE; }
  operator const char*() const { return arrPtrE; }

 protected:
  // The concatenation of two texts, its array sized once for both.
  ert_TmplString(const char* aA, int32 aLengthA, const char* bA, int32 bLengthA);

  // Sets the text to the countA bytes at textA (no zero among them).
  void assign(const char* textA, int32 countA);
  void append(const char* textA, int32 countA);
  bool holds(const char* textA) const { return textA >= arrPtrE && textA < arrPtrE + sizeE; }

  friend ert_TmplString<char> operator+(const ert_TmplString<char>& aA,
                                        const ert_TmplString<char>& bA);
  friend ert_TmplString<char> operator+(const ert_TmplString<char>& aA, const char* bA);
  friend ert_TmplString<char> operator+(const ert_TmplString<char>& aA, char charA);

  int32 lengthE = 0;
};

typedef ert_TmplString<char> ert_String;

bool ert_strEqual(const char* aA, const char* bA);

ert_String operator+(const ert_String& aA, const ert_String& bA);
ert_String operator+(const ert_String& aA, const char* bA);
ert_String operator+(const char* aA, const ert_String& bA);
ert_String operator+(const ert_String& aA, char charA);

#endif  // VISION_ERT_ERT_TMPL_STRING_H_
