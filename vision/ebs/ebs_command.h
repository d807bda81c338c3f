#ifndef VISION_EBS_EBS_COMMAND_H_
#define VISION_EBS_EBS_COMMAND_H_

// A command line split into tokens: words, numbers, quoted texts, single
// brackets and semicolons, and runs of punctuation. A '#' outside quotes
// starts a comment that ends the command.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ert/ert_ref_counter.h"

class ebs_Command : public ert_RefCounter {
 public:
  explicit ebs_Command(const ebs_String& textA);
  ~ebs_Command() override = default;

  // Class 4 of the basic library.
  virtual const ebs_ClassId& classId() const;

  // A new text; the position moves to its first character that is not blank.
  ebs_Command& operator=(const ebs_String& textA);

  // The token indexA - 1 tokens after the current one; 0 and 1 both give the
  // current token.
  ebs_String token(int32 indexA) const;
  // The current token; then advance().
  ebs_String nextToken();
  // Moves to the next token; false at the end of the text or at a comment.
  bool advance();

  int32 tokenEnd(int32 positionA) const;
  int32 skipBlanks(int32 positionA) const;
  static bool isPunctuation(char charA);

  ebs_String textE;
  int32 positionE = 0;
};

#endif  // VISION_EBS_EBS_COMMAND_H_
