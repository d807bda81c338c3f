/*
 * Exercises the string's text operations together with the array behind them. A small subclass
 * exposes the protected sizes, so assignment and appending can be checked against exact byte
 * counts, while substring, search and comparison are checked through their results alone.
 */
#include "vision/ert/ert_tmpl_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shows the array members behind a string.
class Inspected : public ert_String {
 public:
  using ert_String::ert_String;
  using ert_String::operator=;
  int32 arraySize() const { return sizeE; }
  int32 allocated() const { return allocatedSizeE; }
};

TEST(ErtTmplStringTest, AssignmentNeverShrinksTheBuffer) {
  Inspected s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.allocated(), 1);
  s = static_cast<const char*>(nullptr);
  EXPECT_STREQ(s.cStr(), "");
  EXPECT_EQ(s.allocated(), 1);
  s = "abc";
  s = "a";
  // The text "a" needs two bytes with its zero, but the four bytes obtained for "abc" stay
  // allocated.
  EXPECT_EQ(s.arraySize(), 2);
  EXPECT_EQ(s.allocated(), 4);
  EXPECT_STREQ(s.cStr(), "a");
  EXPECT_EQ(Inspected('x').allocated(), 2);
}

TEST(ErtTmplStringTest, AppendingGrowsByTheRule) {
  Inspected one;
  one += 'x';
  // A first single character already takes 32 bytes; a 40-character text takes just the 41 it
  // needs.
  EXPECT_EQ(one.allocated(), 32);
  Inspected forty;
  forty += std::string(40, 'f').c_str();
  EXPECT_EQ(forty.allocated(), 41);
  forty += "g";
  EXPECT_EQ(forty.allocated(), 82);  // twice the old size

  ert_String twice("ab");
  // Source and destination share one buffer here, so the source must survive the growth that the
  // append itself may cause.
  twice += twice;
  EXPECT_STREQ(twice, "abab");
  twice += static_cast<const char*>(nullptr);
  twice += twice.cStr() + 2;  // a text inside the string's own buffer
  EXPECT_STREQ(twice, "ababab");
}

TEST(ErtTmplStringTest, Concatenation) {
  ert_String a("abc");
  Inspected joined;
  joined = a + "de";
  EXPECT_STREQ(joined, "abcde");
  EXPECT_STREQ(a + ert_String("xy"), "abcxy");
  EXPECT_STREQ("x" + a, "xabc");
  EXPECT_STREQ(a + 'z', "abcz");
  EXPECT_EQ((a + "de").length(), 5);
}

TEST(ErtTmplStringTest, SubString) {
  ert_String s("abcdef");
  EXPECT_STREQ(s.subString(3, 10), "def");
  EXPECT_STREQ(s.subString(1, 2), "bc");
  // Position 7 lies beyond the six characters and position 6 exactly at their end; both give an
  // empty string.
  EXPECT_STREQ(s.subString(7, 1), "");
  EXPECT_STREQ(s.subString(6, 1), "");
  EXPECT_STREQ(s.subString(0, 6), "abcdef");
  // A count that asks for the rest of the text, however large, gives the rest.
  EXPECT_STREQ(s.subString(2, 2147483647), "cdef");
}

TEST(ErtTmplStringTest, Find) {
  struct Case {
    const char* text;
    const char* search;
    int32 start;
    bool found;
    int32 position;
  } cases[] = {
      {"aab", "ab", 0, true, 1},    {"abcde", "ef", 0, false, -7}, {"abc", "", 2, true, 2},
      {"abcabc", "bc", 2, true, 4}, {"abc", "abcd", 0, false, -7}, {"aaab", "aab", 0, true, 1},
      {"xyz", "z", 3, false, -7},
  };
  for (const Case& c : cases) {
    // The value -7 is no valid index, so finding it afterwards shows that a failed search leaves
    // the position untouched.
    int32 position = -7;
    EXPECT_EQ(ert_String(c.text).find(c.search, position, c.start), c.found) << c.text;
    EXPECT_EQ(position, c.position) << c.text << " " << c.search;
  }
  EXPECT_TRUE(ert_String("model.bin").contains(".bin"));
  EXPECT_FALSE(ert_String("model.bin").contains(".bmp"));
}

TEST(ErtTmplStringTest, Equality) {
  EXPECT_TRUE(ert_strEqual("abc", "abc"));
  EXPECT_FALSE(ert_strEqual("abc", "abcd"));
  EXPECT_FALSE(ert_strEqual("abd", "abc"));
}

}  // namespace
