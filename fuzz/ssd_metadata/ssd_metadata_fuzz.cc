// The secure-software-download metadata parser over bytes from outside: the
// wrapped image the normal world hands in (SMC 0x2000706 and the in-place
// decryption). The SSD keystore holds a device maker's key, an RSA and an
// AES unwrapping key under the key identifiers 32 x 0x0e, 32 x 0x1e and
// 32 x 0x2e, so that metadata naming them reaches the signature check.
//
// Input: the wrapped image.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/normal_world.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/security/keystore.h"
#include "secure/security/ssd.h"

namespace {

normal_world::NormalWorld* g_nw;

void AddKey(tzbsp_keystore_handle* h, uint8_t id_byte, uint32_t tag, uint32_t length) {
  std::vector<uint8_t> data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(0x80 + 13 * i);
  if (length >= 294) {
    data[33] = 0xc5;  // a modulus with a full top byte, odd at its end
    data[288] |= 1;
  }
  uint8_t id[32];
  memset(id, id_byte, sizeof(id));
  if (tzbsp_keystore_add_entry(h, data.data(), length, id, &tag) != 0) {
    fuzz_fail("key %x not added", id_byte);
  }
}

void Boot() {
  g_nw = new normal_world::NormalWorld();
  uint8_t hw[32];
  for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(i * 5 + 1);
  soc::CryptoEngine().SetHardwareKey(0, hw);
  soc::CryptoEngine().SetHardwareKey(1, hw);
  tzbsp_keystore_reset();
  tzbsp_keystore_handle* h = tzbsp_keystore_ssd_handle();
  h->image = static_cast<uint8_t*>(phys_ptr(TZBSP_KEYSTORE_REGION, TZBSP_KEYSTORE_REGION_SIZE));
  memset(h->image, 0, TZBSP_KEYSTORE_REGION_SIZE);
  h->capacity = TZBSP_KEYSTORE_REGION_SIZE;
  h->name = "SSD";
  if (tzbsp_keystore_create(h) != 0) fuzz_fail("no SSD keystore");
  AddKey(h, 0x0e, 1, 294);
  AddKey(h, 0x1e, 3, 560);
  AddKey(h, 0x2e, 5, 16);
}

uint64_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x4000) return 0;
  if (g_nw == nullptr) Boot();
  const uint64_t heap_before = HeapUsed();
  // A 4-byte-aligned copy, as the normal world's buffers are.
  std::vector<uint32_t> words((size + 3) / 4);
  uint8_t* buffer = reinterpret_cast<uint8_t*>(words.data());
  memcpy(buffer, data, size);
  tzbsp_ssd_ctx* slot = nullptr;
  tzbsp_ssd_status status;
  tzbsp_ssd_parse_md(static_cast<uint32_t>(size), buffer, &status, &slot);
  const uint64_t start = reinterpret_cast<uintptr_t>(buffer);
  switch (status.code) {
    case TZBSP_SSD_KEY_LOADED:
    case TZBSP_SSD_PLAIN:
      if (status.address < start || status.address > start + size + 3) {
        fuzz_fail("payload at %lx outside [%lx, +%zu]", status.address, start, size);
      }
      break;
    case TZBSP_SSD_NO_METADATA:
    case TZBSP_SSD_INCOMPLETE:
    case TZBSP_SSD_PARSE_FAILED:
    case TZBSP_SSD_KEY_FAILED:
      break;
    default:
      fuzz_fail("status %u", status.code);
  }
  if ((status.code == TZBSP_SSD_KEY_LOADED) != (slot != nullptr)) {
    fuzz_fail("status %u with context %p", status.code, static_cast<void*>(slot));
  }
  tzbsp_ssd_ctx_free(&slot);
  if (memcmp(buffer, data, size) != 0) fuzz_fail("the parse changed the image");
  ce_rsa_release_public_scratch();  // kept between signature checks by design
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  if (HeapUsed() != heap_before) fuzz_fail("heap %lu -> %lu", heap_before, HeapUsed());
  return 0;
}
