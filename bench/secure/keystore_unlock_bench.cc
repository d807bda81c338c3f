// One key unlock of the dynamic keystore: the 10000-round wrapping key and
// the AES-256-CCM unwrap. The clock steps 20 ms a reading, so that the
// wrong-password delay (20 ms after a right password) ends at once and the
// figure is the unlock's own cost. Compare with `openssl kdf -kdfopt
// iter:10000 ... PBKDF2` (10000 HMAC-SHA256 rounds) on the same machine.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "secure/security/keystore.h"
#include "secure/security/keystore_test_support.h"

namespace {

void BM_KeystoreUnlock(benchmark::State& state) {
  auto nw = std::make_unique<normal_world::NormalWorld>();
  keystore_test::SteppedClock clock(20 * 19200);
  clock.Attach();
  keystore_test::OpenEmptyDynamic();
  std::vector<uint8_t> id(32, 0x11), hash(32, 0x22), key(32);
  if (keystore_test::InstallKey(id.data(), hash.data()).size() != 32) {
    state.SkipWithError("no key installed");
    return;
  }
  for (auto _ : state) {
    uint32_t tag = TZBSP_KEYSTORE_KEY_TAG, capacity = 32;
    benchmark::DoNotOptimize(
        tzbsp_keystore_get_key(id.data(), hash.data(), &tag, key.data(), &capacity, 1));
  }
}
BENCHMARK(BM_KeystoreUnlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
