// Authenticating and starting a 30 MB peripheral image (init image, then
// authenticate and reset: the signature and certificate chain, the header
// digest and the SHA-256 of the whole loaded segment) against `openssl dgst
// -sha256` over the same 30 MB on this machine. The segment's hash-table
// entry is openssl's digest, so an accepted image also shows that both
// agree. Prints the times and their ratio; run by hand.
#include <chrono>
#include <cstdio>
#include <string>

#include "secure/apps/pil_test_support.h"
#include "secure/crypto/test_support.h"

namespace {

using namespace pil_test;

constexpr uint64_t kImageBytes = 30ull << 20;
constexpr uint64_t kSegmentAt = kWindow + 0x1000;

// The test device without a test around it, with the whole subsystem window
// mapped and the metadata above the image.
class Harness : public PilTest {
 public:
  Harness() {
    memory_size_ = 0x2000000;
    meta_at_ = kWindow + 0x1f00000;
  }
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  void TestBody() override {}
  using PilTest::Init;
  using PilTest::Place;
  using PilTest::results_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  const Bytes image = Pattern(kImageBytes, 0x5a);
  crypto_test::TempDir dir;
  const std::string file = dir.Path("segment.bin");
  crypto_test::WriteFile(file, image);
  const std::string dgst = crypto_test::Openssl() + " dgst -sha256 -binary " + file;

  // The reference: the fastest of five runs of the tool, process start
  // included.
  int status = 0;
  Bytes digest;
  double openssl_s = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    const std::string out = crypto_test::Run(dgst, &status);
    const double t = Seconds(start);
    if (status != 0 || out.size() != 32) {
      std::fprintf(stderr, "openssl dgst failed\n");
      return 1;
    }
    digest.assign(out.begin(), out.end());
    if (t < openssl_s) openssl_s = t;
  }

  Harness h;
  h.Start();
  const Segment seg = {kSegmentAt, kImageBytes, image, 5};
  const PilImage meta = MakeMeta(false, {seg}, kSegmentAt, kFusedHwId, {}, {digest});
  int rounds = 0;
  double loader_s = 0;
  while (loader_s < 3.0 || rounds < 3) {
    // The normal world's copy of the segment is not timed.
    h.Place(kSegmentAt, image);
    auto start = std::chrono::steady_clock::now();
    const int init = h.Init(1, meta);
    const int reset = tzbsp_pil_auth_reset_smc(1, h.results_);
    loader_s += Seconds(start);
    ++rounds;
    if (init != 0 || reset != 0) {
      std::fprintf(stderr, "the image was refused (%d, %d)\n", init, reset);
      h.Stop();
      return 1;
    }
    tzbsp_pil_shutdown_smc(1, h.results_);
  }
  h.Stop();
  const double per_image = loader_s / rounds;
  std::printf("%-28s %12s\n", "", "ms");
  std::printf("%-28s %12.1f\n", "loader: 30 MB image", per_image * 1e3);
  std::printf("%-28s %12.1f\n", "openssl dgst -sha256", openssl_s * 1e3);
  std::printf("%-28s %12.2f\n", "ratio", per_image / openssl_s);
  std::printf("loader %.0f MB/s, openssl %.0f MB/s\n", kImageBytes / per_image / 1e6,
              kImageBytes / openssl_s / 1e6);
  return 0;
}
