// The time of one image authentication (a three-certificate chain whose keys
// are all 2048 or all 4096 bits, a SHA-256 hash segment) against what
// `openssl speed` reports for the same work on this machine: three RSA
// public operations of that size ("verify" of `openssl speed rsa2048
// rsa4096`) and SHA-256 over the bytes hashed (`openssl speed -evp sha256`).
// Prints the time per authentication and the ratios; run by hand.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/security/secboot.h"
#include "secure/security/secboot_test_support.h"

namespace {

using namespace secboot_test;

struct Speed {
  double rsa_verify_s[2] = {0, 0};  // 2048, 4096
  double sha256_bytes_per_s = 0;
};

Speed OpensslSpeed() {
  Speed s;
  int status = 0;
  std::string out = crypto_test::Run(
      crypto_test::Openssl() + " speed -seconds 1 rsa2048 rsa4096 2>/dev/null", &status);
  std::istringstream rsa(out);
  for (std::string line; std::getline(rsa, line);) {
    int bits;
    double sign, verify;
    if (std::sscanf(line.c_str(), "rsa %d bits %lfs %lfs", &bits, &sign, &verify) == 3) {
      s.rsa_verify_s[bits == 4096 ? 1 : 0] = verify;
    }
  }
  out = crypto_test::Run(crypto_test::Openssl() + " speed -seconds 1 -evp sha256 2>/dev/null",
                         &status);
  std::istringstream sha(out);
  for (std::string line; std::getline(sha, line);) {
    if (line.rfind("sha256", 0) != 0 && line.rfind("SHA256", 0) != 0) continue;
    // The last column: kilobytes per second at the largest block size.
    size_t k = line.rfind('k');
    size_t start = line.rfind(' ', k);
    if (k != std::string::npos && start != std::string::npos) {
      s.sha256_bytes_per_s = std::stod(line.substr(start + 1, k - start - 1)) * 1000.0;
    }
  }
  return s;
}

// CryptoTest's set-up without a test around it.
class Harness : public CryptoTest {
 public:
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  void TestBody() override {}
};

double TimeAuthentication(int bits, uint32_t* hashed_bytes) {
  Cert root = SelfSigned(Key(bits), "/CN=Bench Root", kRootExt);
  Cert ca = Issue(Key(bits, 3), "/CN=Bench CA", root, kCaExt);
  const uint64_t sw_id = uint64_t{1} << 32 | 3, hw_id = 0x0009a0e100010000ull;
  Cert att = Issue(Key(bits),
                   "/CN=Bench" + Ou("SW_ID", sw_id) + Ou("HW_ID", hw_id) + OuRaw("0000", "SHA256"),
                   ca, kAttestExt);
  ImageRecipe recipe;
  recipe.chain = {&att, &ca, &root};
  recipe.signing_key = att.key;
  recipe.sw_id = sw_id;
  recipe.hw_id = hw_id;
  recipe.code_size = 32 * 8;  // eight program headers
  SignedImage img = MakeImage(recipe);
  img.info.sw_type = 3;
  secboot_fuse_info f = {};
  Bytes root_hash = Sha256(root.der);
  std::memcpy(f.root_of_trust, root_hash.data(), 32);
  f.hw_id = hw_id;
  f.rot_ignore = 1;
  // Digested: the certificates' TBS parts and the root, the header and hash
  // table, and the two 8-byte bindings.
  *hashed_bytes = static_cast<uint32_t>(att.der.size() + ca.der.size() + root.der.size() + 40 +
                                        recipe.code_size + 2 * (8 + 32));

  Harness h;
  h.Start();
  secboot_verified_info verified;
  auto once = [&] {
    secboot_context ctx;
    secboot_init(nullptr, &ctx);
    secboot_set_fuse_info(&ctx, &f);
    uint32_t status = secboot_authenticate(&ctx, 1, &img.info, &verified);
    secboot_deinit(&ctx);
    return status;
  };
  if (once() != 0) {
    std::fprintf(stderr, "the %d-bit image does not authenticate\n", bits);
    h.Stop();
    return 0;
  }
  int rounds = 0;
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < 1.0 || rounds < 10) {
    once();
    ++rounds;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  h.Stop();
  return elapsed / rounds;
}

}  // namespace

int main() {
  Speed ref = OpensslSpeed();
  std::printf("%-6s %14s %18s %14s\n", "bits", "auth (us)", "openssl work (us)", "ratio");
  const int sizes[2] = {2048, 4096};
  for (int i = 0; i < 2; ++i) {
    uint32_t hashed = 0;
    double t = TimeAuthentication(sizes[i], &hashed);
    double work = 3 * ref.rsa_verify_s[i] +
                  (ref.sha256_bytes_per_s > 0 ? hashed / ref.sha256_bytes_per_s : 0);
    std::printf("%-6d %14.1f %18.1f %14.2f\n", sizes[i], t * 1e6, work * 1e6,
                work > 0 ? t / work : 0.0);
  }
  std::printf("openssl: rsa verify %.1f us (2048) %.1f us (4096), sha256 %.0f MB/s\n",
              ref.rsa_verify_s[0] * 1e6, ref.rsa_verify_s[1] * 1e6, ref.sha256_bytes_per_s / 1e6);
  return 0;
}
