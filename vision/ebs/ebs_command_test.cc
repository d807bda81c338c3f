/*
 * Checks the tokenizer by whole texts, by stepping and looking ahead, and by its punctuation set
 * and class record. tokensOf drains a command through nextToken until an empty token, which marks
 * a comment as well as the end of the text.
 */
#include "vision/ebs/ebs_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_library.h"

namespace {

std::vector<std::string> tokensOf(const char* textA) {
  ebs_Command command(textA);
  std::vector<std::string> tokens;
  // The bound ends the loop even if the position stopped moving; the longest case has nine tokens.
  for (int guard = 0; guard < 50; ++guard) {
    std::string token = command.nextToken().cStr();
    if (token.empty()) break;
    tokens.push_back(token);
  }
  return tokens;
}

TEST(EbsCommandTest, Tokens) {
  using Tokens = std::vector<std::string>;
  struct Case {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"  copy a to b # note", {"copy", "a", "to", "b"}},
      {"f(x,y)=-12.5;", {"f", "(", "x", ",", "y", ")", "=-", "12.5", ";"}},
      {"a<=b", {"a", "<=", "b"}},
      {"12.5e3 1e-5", {"12.5e3", "1e", "-", "5"}},
      {"set \"two  words\" end", {"set", "\"two  words\"", "end"}},
      {"open \"no end", {"open", "\"no end"}},
      {"x=(y)", {"x", "=(", "y", ")"}},
      {"snake_case{1}|~", {"snake_case{1}|~"}},
      {"\tname\t;", {"name", ";"}},
      {"#all comment", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
}

TEST(EbsCommandTest, PositionAndLookAhead) {
  ebs_Command command("  copy a to b # note");
  // The two leading blanks are skipped by the constructor already, so copy starts at 2.
  EXPECT_EQ(command.positionE, 2);
  EXPECT_STREQ(command.token(3), "to");
  EXPECT_STREQ(command.token(0), "copy");
  EXPECT_STREQ(command.token(1), "copy");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(command.advance());
  EXPECT_STREQ(command.token(0), "b");
  EXPECT_FALSE(command.advance());  // at the comment
  // The position rests on the '#', so tokens stay empty, looking ahead finds nothing and advance
  // keeps failing.
  EXPECT_STREQ(command.nextToken(), "");
  EXPECT_STREQ(command.token(5), "");
  EXPECT_FALSE(command.advance());

  command = ebs_String("next");
  // Assigning a text starts over, although the old position was at a comment.
  EXPECT_EQ(command.positionE, 0);
  EXPECT_STREQ(command.nextToken(), "next");
}

TEST(EbsCommandTest, PunctuationSet) {
  for (char c : std::string("!\"#$%&'()*+,-./:;<=>?@[\\]^")) {
    EXPECT_TRUE(ebs_Command::isPunctuation(c)) << c;
  }
  for (char c : std::string("_`{|}~aZ09 \t")) EXPECT_FALSE(ebs_Command::isPunctuation(c)) << c;
}

TEST(EbsCommandTest, ClassRecord) {
  ebs_init();
  EXPECT_STREQ(ebs_Command("x").classId().name, "ebs_Command");
  EXPECT_EQ(ebs_Command("x").refCount(), 1);
}

}  // namespace
