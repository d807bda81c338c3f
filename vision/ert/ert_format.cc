/*
 * Formats through vsnprintf with the calling thread switched to a "C" locale for the length of the
 * call; the variadic form forwards to the va_list one.
 */
#include "vision/ert/ert_format.h"

#include <locale.h>
#include <clocale>
#include <cstdio>

namespace {

locale_t cLocale() {
  // Built on the first call and kept for the life of the process, so later calls pay nothing for
  // it.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int ert_vsnprintf(char* bufA, size_t sizeA, const char* formatA, va_list argsA) {
  locale_t c = cLocale();
  // uselocale acts on the calling thread alone, so other threads keep their locale while this one
  // formats.
  locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
  int result = vsnprintf(bufA, sizeA, formatA, argsA);
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  return result;
}

int ert_snprintf(char* bufA, size_t sizeA, const char* formatA, ...) {
  va_list args;
  va_start(args, formatA);
  int result = ert_vsnprintf(bufA, sizeA, formatA, args);
  va_end(args);
  return result;
}
