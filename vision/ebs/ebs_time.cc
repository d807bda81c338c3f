#include "vision/ebs/ebs_time.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"

namespace {

// Columns of the date text up to the end of the year.
constexpr size_t dateColumns = 32;

// The decimal number in the columns [firstA, firstA + widthA) after
// leading blanks.
int columnNumber(const char* textA, size_t firstA, size_t widthA) {
  int value = 0;
  size_t i = firstA;
  while (i < firstA + widthA && textA[i] == ' ') ++i;
  for (; i < firstA + widthA && textA[i] >= '0' && textA[i] <= '9'; ++i) {
    value = value * 10 + (textA[i] - '0');
  }
  return value;
}

}  // namespace

ebs_Time::ebs_Time() { setNow(); }

const ebs_ClassId& ebs_Time::classId() const { return ebs_classIdArr[15]; }

void ebs_Time::setNow() {
  timeval now;
  gettimeofday(&now, nullptr);
  secondsE = static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

ebs_String ebs_Time::dateText() const {
  const uint32 seconds = ert_truncSat<uint32>(secondsE);
  // The fraction is first taken to whole microseconds, the resolution of the
  // clock: a time read back from its text (whole seconds plus ms / 1000) lies
  // within a rounding step of its millisecond, on either side.
  const double micros = std::floor((secondsE - seconds) * 1e6 + 0.5);
  const uint32 ms = std::min(ert_truncSat<uint32>(micros / 1000), 999u);
  const time_t t = seconds;
  char text[64];
  tm local;
  if (ctime_r(&t, text) == nullptr || strlen(text) < 20 || localtime_r(&t, &local) == nullptr) {
    return ebs_format("time expression '%i seconds' cannot be converted to a date",
                      static_cast<int32>(seconds));
  }
  return ebs_format("%.19s.%03u +%1ih %s", text, ms, local.tm_isdst > 0 ? 1 : 0, text + 20);
}

ebs_Time& ebs_Time::time(const char* timeA) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A shorter text would be read past its end; it cannot hold a month.
  int month = -1;
  for (int m = 0; m < 12 && strlen(timeA) >= dateColumns; ++m) {
    if (strncmp(timeA + 4, months[m], 3) == 0) month = m;
  }
  if (month < 0) {
    throw ert_Error("ebs_Time& ebs_Time::time( const char* timeA ): could not parse month of '%s'",
                    timeA);
  }
  tm fields = {};
  fields.tm_mon = month;
  fields.tm_year = columnNumber(timeA, 28, 4) - 1900;
  fields.tm_mday = columnNumber(timeA, 8, 2);
  fields.tm_hour = columnNumber(timeA, 11, 2);
  fields.tm_min = columnNumber(timeA, 14, 2);
  fields.tm_sec = columnNumber(timeA, 17, 2);
  const int ms = columnNumber(timeA, 20, 3);
  if (strncmp(timeA + 24, "+1h", 3) == 0) {
    fields.tm_isdst = 1;
  } else if (strncmp(timeA + 24, "+0h", 3) == 0) {
    fields.tm_isdst = 0;
  } else {
    throw ert_Error(
        "ebs_Time& ebs_Time::time( const char* timeA ): could not parse daylight savings time "
        "indicator of '%s'",
        timeA);
  }
  secondsE = static_cast<double>(mktime(&fields)) + ms / 1000.0;
  return *this;
}

esm_OutStream& ebs_Time::write(esm_OutStream& outA) const {
  if (outA.ioTypeE != esm_IO_ASCII) return outA.write(secondsE);
  return outA.write(dateText().cStr());
}

esm_InStream& ebs_Time::read(esm_InStream& inA) {
  if (inA.ioTypeE != esm_IO_ASCII) return inA.read(secondsE);
  inA.skipWhite();
  ebs_String line;
  line.readLine(inA);
  time(line.cStr());
  return inA;
}
