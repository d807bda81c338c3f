// The provisioning-certificate parser over hostile input. Even first bytes:
// the rest is one DER certificate, parsed (with the private-extension
// handler) from an exactly sized copy, then checked for validity and
// verified with its own key. Odd first bytes: the rest is an identifier list
// in the width (first byte / 2) % 3 picks. Every span of a parsed record
// must lie inside the input or the record's key copy, and the kernel heap
// holds as much after each input as before it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_rsa.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/security/quorvel_cert.h"
#include "secure/security/quorvel_id_list.h"
#include "secure/security/secx509.h"
#include "secure/security/secx509_helpers.h"

namespace {

uint32_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

void Inside(const secx509_element& e, const uint8_t* begin, const uint8_t* end, const char* what) {
  if (e.data == nullptr) return;
  if (e.data < begin || e.data + e.len > end) fuzz_fail("%s reaches outside its buffer", what);
}

void Certificate(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return;
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* begin = copy.data();
  const uint8_t* end = begin + size;
  quorvel_ext_lists lists = {quorvel_parse_private_extension, nullptr, nullptr, nullptr};
  secx509_cert* cert = nullptr;
  const int rc = secx509_parse_certificate(begin, static_cast<uint16_t>(size), &cert, &lists);
  if (cert != nullptr) {
    Inside(cert->serial, begin, end, "serial");
    Inside(cert->signature, begin, end, "signature");
    Inside(cert->issuer.contents, begin, end, "issuer");
    Inside(cert->subject.contents, begin, end, "subject");
    Inside(cert->subject_alt_name, begin, end, "alternative name");
    Inside(cert->aki.key_id, begin, end, "authority key id");
    if (cert->spki_len > SECX509_SPKI_MAX) fuzz_fail("key copy of %u bytes", cert->spki_len);
    if (rc == 0) {
      if (cert->tbs_offset + cert->tbs_len > size) fuzz_fail("TBS beyond the input");
      const uint8_t* spki_end = cert->spki + cert->spki_len;
      Inside({cert->key.mod, cert->key.mod_len}, cert->spki, spki_end, "modulus");
      Inside({cert->key.exp, cert->key.exp_len}, cert->spki, spki_end, "exponent");
      secx509_check_cert_validity(cert, 0, cert->not_before);
      secx509_verify_certificate(cert, &cert->key);
    }
    secx509_release_cert(cert);
  }
  quorvel_id_list_free(lists.oem_ids);
  quorvel_id_list_free(lists.hw_versions);
  quorvel_id_list_free(lists.service_ids);
}

void IdList(uint32_t width, const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return;
  std::vector<uint8_t> copy(data, data + size);
  quorvel_id_list* list = quorvel_id_list_parse(copy.data(), static_cast<uint16_t>(size), width);
  if (list == nullptr) return;
  if (uint64_t{list->range_count} * 2 * width + uint64_t{list->value_count} * width > size) {
    fuzz_fail("a list of %u ranges and %u values from %zu bytes", list->range_count,
              list->value_count, size);
  }
  quorvel_id_list_contains(list, 0);
  quorvel_id_list_free(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] { return tzbsp_host_kernel_reset() == 0 && secx509_init() == 0; }();
  if (!ready || size < 1) return 0;
  const uint32_t before = HeapUsed();
  if ((data[0] & 1) == 0) {
    Certificate(data + 1, size - 1);
  } else {
    static const uint32_t kWidths[3] = {2, 4, 8};
    IdList(kWidths[(data[0] / 2) % 3], data + 1, size - 1);
  }
  ce_rsa_release_public_scratch();
  // The chip models' records of what they were asked would grow from input to
  // input.
  soc::ClearRecords();
  if (HeapUsed() != before) fuzz_fail("heap use %u after the input, %u before", HeapUsed(), before);
  return 0;
}
