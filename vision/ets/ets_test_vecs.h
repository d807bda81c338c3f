#ifndef VISION_ETS_ETS_TEST_VECS_H_
#define VISION_ETS_ETS_TEST_VECS_H_

// Test helpers: float vectors written as lists of numbers, and their
// elements read back as a std::vector for comparisons.

#include <initializer_list>
#include <vector>

#include "vision/ets/ets_vec.h"

inline ets_FloatVec ets_vecOf(std::initializer_list<float> valuesA) {
  ets_FloatVec v;
  for (float value : valuesA) v.append(value);
  return v;
}

inline std::vector<float> ets_valuesOf(const ets_FloatVec& vA) {
  return std::vector<float>(vA.arrPtrE, vA.arrPtrE + vA.size());
}

#endif  // VISION_ETS_ETS_TEST_VECS_H_
