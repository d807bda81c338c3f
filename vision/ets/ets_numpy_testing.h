#ifndef VISION_ETS_ETS_NUMPY_TESTING_H_
#define VISION_ETS_ETS_NUMPY_TESTING_H_

// Test helpers: the float64 reference results of a NumPy helper script, run
// under the system's python3, and the dense matrices of the tests as rows of
// numbers. A helper reads one request per line and answers each with one
// line of numbers.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_test_vecs.h"

// One line of results per request line, computed by the script at scriptA.
inline std::vector<std::vector<double>> ets_numpyAnswers(
    const char* scriptA, const std::vector<std::string>& requestsA) {
  std::string pathText = testing::TempDir() + "ets_numpy_XXXXXX";
  char* path = &pathText[0];
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string input;
  for (const std::string& request : requestsA) input += request + "\n";
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  const std::string command = std::string("/usr/bin/python3 ") + scriptA + " < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::vector<double>> answers;
  if (pipe != nullptr) {
    std::string line;
    for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      std::istringstream words(line);
      std::vector<double> values;
      for (double value; words >> value;) values.push_back(value);
      answers.push_back(values);
      line.clear();
    }
    EXPECT_EQ(pclose(pipe), 0) << "the NumPy helper failed";
  }
  unlink(path);
  EXPECT_EQ(answers.size(), requestsA.size());
  answers.resize(requestsA.size());
  return answers;
}

// The values as request text, each after a blank.
inline std::string ets_numbers(const std::vector<double>& valuesA) {
  std::string text;
  char buffer[32];
  for (double value : valuesA) {
    snprintf(buffer, sizeof(buffer), " %.9g", value);
    text += buffer;
  }
  return text;
}

inline ets_FloatMat ets_matOf(std::initializer_list<std::initializer_list<float>> rowsA) {
  ets_FloatMat m;
  m.ets_FloatVecArr::size(static_cast<int32>(rowsA.size()));
  int32 i = 0;
  for (const auto& row : rowsA) m[i++] = ets_vecOf(row);
  return m;
}

// The elements in row order.
inline std::vector<double> ets_flat(const ets_FloatMat& mA) {
  std::vector<double> values;
  for (int32 i = 0; i < mA.height(); ++i) {
    for (int32 j = 0; j < mA[i].size(); ++j) values.push_back(mA[i][j]);
  }
  return values;
}

inline std::vector<double> ets_flat(const ebs_FloatArr& vA) {
  return std::vector<double>(vA.arrPtrE, vA.arrPtrE + vA.size());
}

#endif  // VISION_ETS_ETS_NUMPY_TESTING_H_
