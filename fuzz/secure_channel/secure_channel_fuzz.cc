// Messages a client hands the secure channel: unwrap checks the header and
// the lengths before it reads, and never writes more than the plaintext
// into the caller's buffer. Input: a client index, the expected type, an
// option byte (bit 0: make the header and MAC valid for that client, so the
// replay check and the decryption run too; bits 1-7 the slack of the output
// capacity over the message length, or below it when bit 7 is set), then
// the message. The kernel heap holds as much after each input as before.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/secure_channel.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

uint32_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }
uint32_t g_heap_baseline;

// A valid header and MAC for client `client` over the message as it stands.
void MakeValid(std::vector<uint8_t>& m, uint32_t client, uint8_t type) {
  if (m.size() < 64 || client < 1 || client > 3) return;
  const uint32_t body = static_cast<uint32_t>(m.size() - 48);
  m[0] = static_cast<uint8_t>(client);
  const uint8_t fixed[] = {0, type, 0, 1, 0, 2, 1};
  memcpy(&m[1], fixed, sizeof(fixed));
  memcpy(&m[12], &body, 4);
  const auto* page = static_cast<const tzbsp_sc_record*>(
      phys_ptr(TZBSP_SC_CLIENT_PAGE + 0x1000 * (client - 1), 0x1000));
  tzbsp_hmac(2, m.data(), 16 + body, page->mac_key, 32, &m[16 + body]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  tzbsp_heap_deinit();
  if (tzbsp_secure_channel_init() != 0) fuzz_fail("the channel does not start");
  g_heap_baseline = HeapUsed();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0x10000) return 0;
  const uint32_t client = data[0] % 5;
  const uint8_t type = data[1];
  const uint8_t option = data[2];
  std::vector<uint8_t> m(data + 3, data + size);
  if (option & 1) MakeValid(m, client, type);
  const uint32_t slack = (option >> 1) & 0x3f;
  uint32_t capacity = static_cast<uint32_t>(m.size());
  capacity = (option & 0x80) ? (capacity > slack ? capacity - slack : 0) : capacity + slack;
  // Exact-size buffers, so that a read or write past either is caught.
  std::vector<uint8_t> out(capacity);
  uint32_t length = capacity;
  int rc = tzbsp_secure_channel_unwrap(client, type, m.empty() ? nullptr : m.data(),
                                       static_cast<uint32_t>(m.size()),
                                       out.empty() ? nullptr : out.data(), &length);
  if (rc == 0 && (m.size() < 64 || length != m.size() - 64)) {
    fuzz_fail("unwrap gave %u bytes of a %zu-byte message", length, m.size());
  }
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  if (HeapUsed() != g_heap_baseline) {
    fuzz_fail("the kernel heap holds %u bytes after the input, %u before", HeapUsed(),
              g_heap_baseline);
  }
  return 0;
}
