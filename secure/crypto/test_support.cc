#include "secure/crypto/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace crypto_test {

Bytes FromHex(const std::string &hex) {
  Bytes out;
  std::string digits;
  for (char c : hex)
    if (isxdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) digits = "0" + digits;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t *data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

std::vector<RspRecord> ReadRsp(const std::string &path) {
  std::vector<RspRecord> records;
  std::ifstream in(path);
  std::string line, section;
  RspRecord current;
  auto flush = [&] {
    if (!current.fields.empty()) records.push_back(current);
    current = RspRecord();
    current.section = section;
  };
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      section = line.substr(1, line.find(']') - 1);
      current.section = section;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    current.fields[key] = value;
  }
  flush();
  return records;
}

std::string VectorPath(const std::string &relative) {
  return std::string(CRYPTO_VECTORS_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "crypto_test_XXXXXX").string();
  dir_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() { Run("rm -rf '" + dir_ + "'"); }

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data.data()), data.size());
}

std::string Run(const std::string &command, int *status) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) output.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

std::string Openssl() { return OPENSSL_TOOL; }

}  // namespace crypto_test
