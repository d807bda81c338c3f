// Write amplification of the app's persistent objects: the bytes carried
// to and from the file listener for each byte an object write stores, for
// small and large writes. Every write rewrites the covering segments, the
// 4096-byte meta record, the 8192-byte index and the 581-byte version table
// (what TEE_WriteObjectData carries for each call).
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/testing/storage_fixture.h"

namespace {

void BM_ObjectWrite(benchmark::State& state) {
  prov_testing::StorageFixture f;
  f.session.env.config["vortal_gppo_rpmb_enablement"] = {0, 0, 0, 0};
  gp_handles_reset();
  gpObjectHandle* h = nullptr;
  if (TEE_CreatePersistentObject(TEE_STORAGE_PRIVATE, "bench", 5,
                                 TEE_DATA_FLAG_ACCESS_READ | TEE_DATA_FLAG_ACCESS_WRITE, nullptr,
                                 nullptr, 0, &h) != TEE_SUCCESS) {
    state.SkipWithError("no object");
    return;
  }
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> data(size, 0x6b);
  const uint64_t before = f.session.env.listener_bytes;
  uint64_t stored = 0;
  for (auto _ : state) {
    if (TEE_SeekObjectData(h, 0, TEE_DATA_SEEK_SET) != TEE_SUCCESS ||
        TEE_WriteObjectData(h, data.data(), size) != TEE_SUCCESS) {
      state.SkipWithError("write failed");
      break;
    }
    stored += size;
  }
  const double carried = static_cast<double>(f.session.env.listener_bytes - before);
  if (stored != 0)
    state.counters["listener_bytes_per_byte"] = carried / static_cast<double>(stored);
  state.SetBytesProcessed(static_cast<int64_t>(stored));
  gpCommon_Close_Object(h);
  gp_handles_reset();
}
BENCHMARK(BM_ObjectWrite)->Arg(16)->Arg(4096)->Arg(65536)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
