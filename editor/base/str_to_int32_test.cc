#include "editor/base/str_to_int32.h"

#include <errno.h>

#include "gtest/gtest.h"

namespace {

TEST(StrToInt32, ClampsToInt32AndReportsRange) {
  // The caller's errno is EDOM before each call: it must survive a clean conversion.
  struct Case {
    const char* text;
    int base;
    int32_t value;
    int error;
    int consumed;
  } cases[] = {
      {"2147483647", 10, 2147483647, EDOM, 10},
      {"2147483648", 10, 2147483647, ERANGE, 10},
      {"-2147483648", 10, -2147483647 - 1, EDOM, 11},
      {"-2147483649", 10, -2147483647 - 1, ERANGE, 11},
      {"99999999999999999999", 10, 2147483647, ERANGE, 20},
      {"-99999999999999999999", 10, -2147483647 - 1, ERANGE, 21},
      {"12.png", 10, 12, EDOM, 2},
      {"  -0x1f", 16, -31, EDOM, 7},
      {"017", 0, 15, EDOM, 3},
      {"", 10, 0, EDOM, 0},
      // An invalid base is the conversion's own error and stays in errno; where
      // where the end then points is up to the C library (-1: not checked).
      {"12", 1, 0, EINVAL, -1},
  };
  for (const Case& c : cases) {
    errno = EDOM;
    char* end = nullptr;
    EXPECT_EQ(StrToInt32(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(errno, c.error) << c.text;
    if (c.consumed >= 0) {
      EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
  }
}

TEST(StrToInt32, EndPointerIsOptional) {
  errno = 0;
  EXPECT_EQ(StrToInt32("-17", nullptr, 10), -17);
  EXPECT_EQ(errno, 0);
}

}  // namespace
