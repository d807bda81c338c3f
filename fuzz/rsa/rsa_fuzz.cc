// The RSA padding decoders and the signature verifier over hostile blocks and
// signatures. Input: an operation byte, a hash id, a padding or mode byte, a
// salt length, then the data: a digest of the hash's length for the PSS
// checks and the verifier, and the block or signature after it. Blocks are
// taken as produced by a modulus of their own size less 0..7 bits; the
// verifier uses one fixed 1024-bit public key (e = 65537). The kernel heap
// holds as much after each input as before it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/crypto/ce_rsa_padding.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

const uint8_t kModulus[128] = {
    0xCD, 0xBA, 0x1C, 0xBB, 0xDF, 0x8E, 0xCD, 0xAF, 0x68, 0xF6, 0xB4, 0x63, 0xDB, 0xDE, 0x80, 0x77,
    0x18, 0x10, 0x1A, 0xEB, 0x01, 0xF2, 0x17, 0xC7, 0xEF, 0x86, 0xCE, 0x6D, 0xB4, 0x7E, 0x44, 0xE6,
    0x20, 0x8A, 0x5F, 0xE0, 0xCA, 0xE3, 0xB2, 0x18, 0x10, 0x5C, 0xB7, 0x49, 0x41, 0x1F, 0x32, 0x29,
    0x63, 0xE8, 0x9E, 0x63, 0x4B, 0x23, 0x50, 0xC3, 0xBB, 0x4A, 0x1F, 0xED, 0xFF, 0xE6, 0x65, 0x03,
    0xF4, 0x66, 0x85, 0xCA, 0x26, 0x57, 0xAF, 0x5B, 0x00, 0xED, 0x7B, 0x47, 0x9A, 0xE7, 0xBE, 0x19,
    0x21, 0xC5, 0xCA, 0x33, 0x19, 0x65, 0xE3, 0x1A, 0x99, 0x65, 0x08, 0xC4, 0x0D, 0xBD, 0xE6, 0xAD,
    0x27, 0x79, 0x4C, 0xE8, 0x61, 0x70, 0x0E, 0x89, 0x8B, 0xF2, 0x10, 0x98, 0x79, 0xFD, 0x21, 0x30,
    0xCE, 0x3B, 0xA8, 0xDF, 0x8A, 0x04, 0x73, 0x80, 0x4F, 0xE1, 0x41, 0x46, 0xEC, 0x23, 0xDC, 0x9B};
const uint8_t kExponent[] = {0x01, 0x00, 0x01};

ce_rsa_key g_key;
uint32_t g_heap_baseline;

ce_bignum* Number(const uint8_t* bytes, uint32_t length) {
  ce_bignum* bn = nullptr;
  if (ce_bn_alloc(&bn) != 0 || ce_bn_from_bytes(bn, bytes, length) != 0) {
    fuzz_fail("cannot make the fixed key");
  }
  return bn;
}

uint32_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

void Run(uint8_t op, uint32_t hash_id, uint8_t mode, uint8_t salt, const uint8_t* data,
         size_t size) {
  const uint32_t digest = ce_hash_info_table[hash_id].digest_length;
  std::vector<uint8_t> out(1024);
  const uint64_t bits = size * 8 - (mode & 7);
  switch (op % 5) {
    case 0: {
      int32_t length = static_cast<int32_t>(out.size());
      ce_rsa_pkcs1_decode(data, static_cast<int32_t>(size), 2, static_cast<int32_t>(bits),
                          out.data(), &length);
      return;
    }
    case 1:
    case 2: {
      if (size < digest) return;
      const uint8_t* block = data + digest;
      const uint64_t block_length = size - digest;
      const uint64_t block_bits = block_length * 8 - (mode & 7);
      if (op % 5 == 1) {
        ce_rsa_pss_verify(data, digest, block, block_length, salt, block_bits, hash_id);
      } else {
        ce_rsa_pss_verify_any_salt(data, digest, block, block_length, block_bits, hash_id);
      }
      return;
    }
    case 3: {
      const uint64_t label_length = salt % 8 < size ? salt % 8 : 0;
      uint64_t length = out.size();
      ce_rsa_oaep_decode(data + label_length, size - label_length, data, label_length,
                         (size - label_length) * 8 - (mode & 7), 2 + mode % 6, out.data(), &length);
      return;
    }
    default: {
      static const uint32_t kPaddings[] = {kCePaddingPkcs1, kCePaddingPss, kCePaddingRaw,
                                           kCePaddingPssAnySalt};
      if (size < digest) return;
      const ce_rsa_pss_params params = {hash_id, salt};
      ce_rsa_verify_signature(&g_key, kPaddings[mode % 4], &params, hash_id, data,
                              static_cast<int32_t>(digest), data + digest,
                              static_cast<int32_t>(size - digest));
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  tzbsp_heap_deinit();
  g_key.type = kCeRsaPublic;
  g_key.n = Number(kModulus, sizeof(kModulus));
  g_key.e = Number(kExponent, sizeof(kExponent));
  g_heap_baseline = HeapUsed();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4 + 64 + 512) return 0;
  Run(data[0], data[1] % 8, data[2], data[3], data + 4, size - 4);
  ce_rsa_release_public_scratch();
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  if (HeapUsed() != g_heap_baseline) {
    fuzz_fail("the kernel heap holds %u bytes after the input, %u before", HeapUsed(),
              g_heap_baseline);
  }
  return 0;
}
