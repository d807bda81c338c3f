// Signed-image authentication over hostile input. The first byte picks what
// the rest is: 0 a signed ELF file, authenticated as the kernel's image loader
// does (hash segment found, its hash table checked against the file, then the
// policy); 1 a certificate chain area, parsed and then authenticated in a
// fixed hash segment with a device-value override; 2 an OU attribute text;
// 3 a hash segment carrying an image-encryption header, opened under a fixed
// device key and, when it opens, used on every segment number.
// The kernel heap holds as much after each input as before it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/security/secboot.h"
#include "secure/security/secboot_cert.h"
#include "secure/security/secboot_elf.h"
#include "secure/security/secboot_policy.h"
#include "secure/security/uie.h"

namespace {

uint32_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

void Elf(const uint8_t* data, size_t size) {
  secboot_elf elf;
  secboot_image_info info;
  if (secboot_elf_parse(data, size, &elf) != 0) return;
  if (elf.phnum > SECBOOT_MAX_PHDRS || elf.hash_index >= elf.phnum) {
    fuzz_fail("program-header count %u, hash index %u", elf.phnum, elf.hash_index);
  }
  if (secboot_elf_image_info(data, size, elf, &info) != 0) return;
  const uint8_t* end = data + size;
  if (info.x509_chain_ptr + info.x509_chain_len > end || info.code_ptr < data) {
    fuzz_fail("the image description reaches outside the file");
  }
  uint64_t app_id;
  secboot_find_ou_value(&app_id, "APP_ID", 6, info.x509_chain_ptr, info.x509_chain_len);
  if (secboot_elf_check_digests(data, elf, info, &g_secboot_ce_hash_ops) != 0) {
    // A fuzzer cannot match the digests: authenticate the description anyway.
  }
  info.sw_type = 3;
  secboot_verified_info verified;
  tzbsp_pil_secboot_verify(&info, &verified);
}

void Chain(const uint8_t* data, size_t size) {
  if (size > SECBOOT_MAX_CHAIN) size = SECBOOT_MAX_CHAIN;
  secboot_chain chain;
  secboot_ou_fields ou = {};
  if (secboot_parse_cert_chain(data, static_cast<uint32_t>(size), &chain, &ou) == 0) {
    if (chain.count == 0 || chain.count > 3) fuzz_fail("chain of %u certificates", chain.count);
    for (uint32_t i = 0; i < chain.count; ++i) {
      const secboot_cert& c = chain.certs[i];
      if (c.start < data || c.start + c.total_len > data + size || c.modulus.len > 512 ||
          c.exponent.len > 4 || c.signature.len > 512) {
        fuzz_fail("certificate %u outside the area or over its limits", i);
      }
    }
  }
  static uint8_t header[40], code[64], signature[256];
  secboot_image_info info = {header,    40,  code, 64, data, static_cast<uint32_t>(size),
                             signature, 256, 3,    0};
  if (size == 0) return;
  secboot_context ctx;
  secboot_init(nullptr, &ctx);
  secboot_fuse_info f = {};
  f.rot_serial_bound = 1;
  secboot_set_fuse_info(&ctx, &f);
  secboot_verified_info verified;
  secboot_authenticate(&ctx, 1, &info, &verified);
  secboot_deinit(&ctx);
}

// The device key the seeds' headers are wrapped under.
const uint8_t kUieKey[16] = {0x8c, 0x1f, 0x3a, 0x5e, 0x7b, 0x9d, 0x02, 0x46,
                             0xac, 0xe1, 0x35, 0x79, 0xbd, 0xf0, 0x24, 0x68};

void Uie(const uint8_t* data, size_t size) {
  if (size > 0xffffffffu) return;
  const uint8_t* header = tzbsp_uie_header_in_segment(data, static_cast<uint32_t>(size));
  if (header == nullptr) return;
  if (header < data || header + TZBSP_UIE_HEADER_SIZE > data + size) {
    fuzz_fail("the header lies outside the hash segment");
  }
  tzbsp_uie_ctx* ctx = tzbsp_uie_ctx_create(header, kUieKey, sizeof(kUieKey));
  if (ctx == nullptr) return;
  uint8_t segment[48];
  for (uint32_t n = 0; n < 130; ++n) {
    memset(segment, static_cast<int>(n), sizeof(segment));
    const bool encrypted = tzbsp_uie_seg_encrypted(ctx, n);
    if (n >= TZBSP_UIE_MAX_SEGMENTS && encrypted) fuzz_fail("segment %u accepted", n);
    uint8_t digest[32];
    const int rc = tzbsp_uie_decrypt_seg(ctx, n, segment, sizeof(segment), digest);
    if (rc != 0 && (encrypted || rc != TZBSP_UIE_BAD_ARGUMENT)) {
      fuzz_fail("segment %u: result %d", n, rc);
    }
  }
  tzbsp_uie_ctx_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] { return tzbsp_host_kernel_reset() == 0; }();
  if (!ready) fuzz_fail("kernel set-up failed");
  if (size < 1) return 0;
  const uint32_t before = HeapUsed();
  std::vector<uint8_t> input(data + 1, data + size);  // exact bounds for the sanitizers
  switch (data[0] % 4) {
    case 0:
      Elf(input.data(), input.size());
      break;
    case 1:
      Chain(input.data(), input.size());
      break;
    case 3:
      Uie(input.data(), input.size());
      break;
    default: {
      secboot_ou_fields ou = {};
      secboot_parse_ou_value(input.data(), static_cast<uint32_t>(input.size()), &ou);
    }
  }
  ce_rsa_release_public_scratch();
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  if (HeapUsed() != before) fuzz_fail("heap use %u after the input, %u before", HeapUsed(), before);
  return 0;
}
