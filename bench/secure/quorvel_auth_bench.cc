// The time of one device-authentication response (both device keys derived
// on the crypto engine, their public keys, and the ECDSA signature over the
// response) against what `openssl speed ecdsap256 ecdhp256` reports on this
// machine for the same curve work: one ECDSA signature and two ECDH
// operations (each a scalar multiplication, as the two public keys are).
// Prints the time per response and the ratio; run by hand.
//
//   quorvel_auth_bench [opaque data bytes, default 256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "secure/apps/app_mgr.h"
#include "secure/crypto/crypto_test_fixture.h"
#include "secure/crypto/test_support.h"
#include "secure/kernel/sched.h"
#include "secure/security/quorvel.h"

namespace {

struct Speed {
  double ecdsa_sign_s = 0;
  double ecdh_s = 0;
};

Speed OpensslSpeed() {
  Speed s;
  std::istringstream out(crypto_test::Run(
      crypto_test::Openssl() + " speed -seconds 1 ecdsap256 ecdhp256 2>/dev/null", nullptr));
  for (std::string line; std::getline(out, line);) {
    int bits;
    double t1, t2, per_s1, per_s2;
    if (std::sscanf(line.c_str(), " %d bits ecdsa (nistp256) %lfs %lfs %lf %lf", &bits, &t1, &t2,
                    &per_s1, &per_s2) == 5 &&
        per_s1 > 0) {
      s.ecdsa_sign_s = 1 / per_s1;
    } else if (std::sscanf(line.c_str(), " %d bits ecdh (nistp256) %lfs %lf", &bits, &t1,
                           &per_s1) == 3 &&
               per_s1 > 0) {
      s.ecdh_s = 1 / per_s1;
    }
  }
  return s;
}

// CryptoTest's set-up without a test around it, with a calling app.
class Harness : public CryptoTest {
 public:
  void Start() {
    SetUp();
    tzbsp_sched_core_init();
    std::memset(&app_, 0, sizeof(app_));
    tzbsp_cur_app()->app = &app_;
  }
  void Stop() {
    tzbsp_cur_app()->app = nullptr;
    TearDown();
  }
  void TestBody() override {}

 private:
  tzbsp_app_ctx app_;
};

}  // namespace

int main(int argc, char** argv) {
  const size_t opaque_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const Speed ref = OpensslSpeed();
  Harness h;
  h.Start();
  std::vector<uint8_t> nonce(16, 0x11), opaque(opaque_bytes ? opaque_bytes : 1, 0x22),
      out(QUORVEL_SIGNED_HEADER_LENGTH + opaque.size());
  auto once = [&] {
    uint32_t length = 0;
    return quorvel_authenticate_device({nonce.data(), 16}, {nonce.data(), 16},
                                       {opaque.data(), static_cast<uint32_t>(opaque.size())},
                                       {out.data(), static_cast<uint32_t>(out.size())}, &length);
  };
  if (once() != 0) {
    std::fprintf(stderr, "the response is not built\n");
    h.Stop();
    return 1;
  }
  int rounds = 0;
  double elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 2.0 || rounds < 20) {
    once();
    ++rounds;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  h.Stop();
  const double t = elapsed / rounds;
  const double work = ref.ecdsa_sign_s + 2 * ref.ecdh_s;
  std::printf("%-22s %14s %18s %10s\n", "opaque bytes", "response (us)", "openssl work (us)",
              "ratio");
  std::printf("%-22zu %14.1f %18.1f %10.2f\n", opaque.size(), t * 1e6, work * 1e6,
              work > 0 ? t / work : 0.0);
  std::printf("openssl: ecdsa p-256 sign %.1f us, ecdh p-256 %.1f us\n", ref.ecdsa_sign_s * 1e6,
              ref.ecdh_s * 1e6);
  return 0;
}
