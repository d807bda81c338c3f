// The attestation protocol over hostile messages. The first input byte picks
// what the rest is:
//   0: a provisioning message (the next byte the key length word), checked
//      and unwrapped for a 64-byte key buffer at a fixed time;
//   1: a wrapped key, an ECIES-AD ciphertext opened with the device
//      encryption key (the next byte the capacity);
//   2: an authentication request: the next three bytes give the service
//      and device nonce lengths and the spare capacity, the rest is split
//      into the nonces and the opaque data.
// No output is written past its buffer or its capacity, a produced length
// never exceeds the capacity, and the kernel heap holds as much after each
// input as before it. Provisioning messages reach the certificate check,
// which refuses them (no authority key is built in), so wrapped keys are
// fed to decryption directly.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/security/quorvel.h"

// The normal world's clock: 2026-01-01, in place of the listener request.
extern "C" int __wrap_quorvel_get_utc_seconds(uint64_t* out) {
  *out = 1767225600;
  return 0;
}

namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kFill = 0xa5;

uint32_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

// A buffer of capacity bytes followed by a guard that must stay as it was.
struct Guarded {
  explicit Guarded(size_t capacity) : bytes(capacity + kGuard, kFill), capacity(capacity) {}
  void Check() const {
    for (size_t i = capacity; i < bytes.size(); ++i) {
      if (bytes[i] != kFill) fuzz_fail("written %zu bytes past a %zu-byte buffer", i, capacity);
    }
  }
  std::vector<uint8_t> bytes;
  size_t capacity;
};

void Provision(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::vector<uint8_t> msg(data + 1, data + size);
  std::vector<uint8_t> nonce(16, 0);
  Guarded key(64);
  uint32_t word = data[0];
  const uint32_t rc =
      quorvel_provision_service_key({msg.data(), static_cast<uint32_t>(msg.size())},
                                    {key.bytes.data(), 64}, &word, {nonce.data(), 16});
  key.Check();
  if (rc == 0 && (word > 64 || word > data[0])) fuzz_fail("a key of %u bytes", word);
}

void Unwrap(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::vector<uint8_t> ct(data + 1, data + size);
  uint8_t device_key[QUORVEL_PRIVATE_KEY_SIZE];
  if (quorvel_derive_private_key(QUORVEL_KEY_ENCRYPTION, device_key, sizeof(device_key)) != 0) {
    fuzz_fail("no device key");
  }
  Guarded out(data[0]);
  uint32_t capacity = data[0];
  const uint8_t* ad = nullptr;
  uint32_t ad_length = 0;
  const uint32_t rc =
      quorvel_ECIESAD_decrypt(device_key, ct.data(), static_cast<uint32_t>(ct.size()),
                              out.bytes.data(), &capacity, &ad, &ad_length);
  out.Check();
  if (rc == 0) {
    if (capacity > data[0]) fuzz_fail("%u plain bytes for a capacity of %u", capacity, data[0]);
    if (ad != ct.data() + 68 || uint64_t{ad_length} + 104 > ct.size()) {
      fuzz_fail("associated data outside the ciphertext");
    }
  }
}

void Authenticate(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const size_t sn = data[0] % 32, dn = data[1] % 32, spare = data[2];
  data += 3;
  size -= 3;
  if (sn + dn > size) return;
  std::vector<uint8_t> service(data, data + sn), device(data + sn, data + sn + dn),
      opaque(data + sn + dn, data + size);
  service.push_back(0);  // buffers that exist even when empty
  device.push_back(0);
  opaque.push_back(0);
  const size_t capacity = QUORVEL_SIGNED_HEADER_LENGTH + (size - sn - dn) + spare - 128;
  Guarded out(capacity);
  uint32_t produced = 0;
  const uint32_t rc = quorvel_authenticate_device(
      {service.data(), static_cast<uint32_t>(sn)}, {device.data(), static_cast<uint32_t>(dn)},
      {opaque.data(), static_cast<uint32_t>(size - sn - dn)},
      {out.bytes.data(), static_cast<uint32_t>(capacity)}, &produced);
  out.Check();
  if (rc == 0 && produced > capacity) fuzz_fail("%u bytes produced into %zu", produced, capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tzbsp_app_ctx app;
  static bool ready = [] {
    if (tzbsp_host_kernel_reset() != 0) return false;
    tzbsp_sched_core_init();
    memset(&app, 0, sizeof(app));
    app.cert_id[7] = 1;
    tzbsp_cur_app()->app = &app;
    return true;
  }();
  if (!ready || size < 1 || size > 0x10000) return 0;
  const uint32_t before = HeapUsed();
  switch (data[0] % 3) {
    case 0:
      Provision(data + 1, size - 1);
      break;
    case 1:
      Unwrap(data + 1, size - 1);
      break;
    default:
      Authenticate(data + 1, size - 1);
      break;
  }
  ce_rsa_release_public_scratch();
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  if (HeapUsed() != before) fuzz_fail("heap use %u after the input, %u before", HeapUsed(), before);
  return 0;
}
