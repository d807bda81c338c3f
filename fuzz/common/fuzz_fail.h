// A finding of a fuzz target that no sanitizer sees: a broken promise of the
// code under test.
#ifndef FUZZ_COMMON_FUZZ_FAIL_H_
#define FUZZ_COMMON_FUZZ_FAIL_H_

// Writes the message to stderr ("==fuzz== ..."), then aborts.
[[noreturn]] void fuzz_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // FUZZ_COMMON_FUZZ_FAIL_H_
