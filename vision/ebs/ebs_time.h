#ifndef VISION_EBS_EBS_TIME_H_
#define VISION_EBS_EBS_TIME_H_

// A wall-clock time in seconds since 1970-01-01 00:00:00 UTC with the
// sub-second part as fraction, stored in ascii as a fixed-column local date
// text: "Tue Dec 22 01:02:03.456 +0h 2026" and a line end.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_string.h"
#include "vision/esm/esm_stream.h"

class ebs_Time {
 public:
  // Now.
  ebs_Time();
  explicit ebs_Time(double secondsA) : secondsE(secondsA) {}
  virtual ~ebs_Time() = default;
  // Class 15 of the basic library; a time is not an ebs_Object.
  virtual const ebs_ClassId& classId() const;

  void setNow();
  // "%.19s.%03u +%1ih %s" of the local time, or a text saying that the time
  // cannot be converted.
  ebs_String dateText() const;
  // Parses a date text by its fixed columns; throws on a bad month, a bad
  // daylight-saving indicator or a text shorter than the columns.
  ebs_Time& time(const char* timeA);

  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  double secondsE = 0;
};

#endif  // VISION_EBS_EBS_TIME_H_
