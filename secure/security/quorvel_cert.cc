#include "secure/security/quorvel_cert.h"

#include <string.h>

#include "secure/apps/app_listener.h"
#include "secure/apps/app_mgr.h"
#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/ce_rsa_padding.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/security/quorvel.h"
#include "secure/security/rsa_public.h"

// The private-enterprise arc under 1.3.6.1.4.1 of the private extensions'
// OIDs: a build setting.
#ifndef QUORVEL_ENTERPRISE_ARC
#define QUORVEL_ENTERPRISE_ARC 12345
#endif
static_assert(QUORVEL_ENTERPRISE_ARC >= 128 && QUORVEL_ENTERPRISE_ARC < 16384,
              "the arc takes two OID bytes, making each private OID 10 bytes long");

namespace {

constexpr int kLogNote = TZBSP_LOG_APP, kLogError = TZBSP_LOG_ERROR;
constexpr uint32_t kHashSha256 = 3;
constexpr int32_t kPssSaltLength = 32;

enum PrivateExtension : uint8_t { kOemId = 1, kHwVersion = 2, kServiceId = 3 };

// 1.3.6.1.4.1.<arc>.11.1.<which>
bool is_private_oid(const uint8_t* oid, uint16_t len, uint8_t which) {
  const uint8_t want[10] = {0x2B,
                            0x06,
                            0x01,
                            0x04,
                            0x01,
                            static_cast<uint8_t>(0x80 | (QUORVEL_ENTERPRISE_ARC >> 7)),
                            static_cast<uint8_t>(QUORVEL_ENTERPRISE_ARC & 0x7F),
                            0x0B,
                            0x01,
                            which};
  return len == sizeof(want) && memcmp(oid, want, sizeof(want)) == 0;
}

void drop(ce_bignum** bn) {
  if (*bn == nullptr) return;
  memset(*bn, 0, sizeof(**bn));
  ce_bn_free(*bn);
  *bn = nullptr;
}

void free_lists(quorvel_ext_lists* lists) {
  if (lists == nullptr) return;
  quorvel_id_list_free(lists->oem_ids);
  quorvel_id_list_free(lists->hw_versions);
  quorvel_id_list_free(lists->service_ids);
  tzbsp_free(lists);
}

// Steps 1 to 9 of the check; the caller cleans up.
uint32_t check_cert(const uint8_t* cert, uint32_t cert_len, ce_rsa_key* key, uint32_t utc_seconds,
                    secx509_cert** record, quorvel_ext_lists** lists) {
  int rc = secx509_init();
  if (rc != 0) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: secx509_init error %d", int64_t{rc});
    return QUORVEL_CERT_NO_MEMORY;
  }
  *lists = static_cast<quorvel_ext_lists*>(tzbsp_malloc(sizeof(quorvel_ext_lists)));
  if (*lists == nullptr) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: private extensions parser allocation");
    return QUORVEL_CERT_NO_MEMORY;
  }
  memset(*lists, 0, sizeof(**lists));
  (*lists)->handler = quorvel_parse_private_extension;

  uint32_t first_word = 0;
  if (cert != nullptr && cert_len >= 4) memcpy(&first_word, cert, 4);
  tzbsp_log(kLogError, "calling secx509_parse_certificate(0x%08x, %x)", uint64_t{first_word},
            uint64_t{cert_len});
  // The parser takes 16-bit lengths: a longer certificate cannot be one.
  rc = cert_len > 0xFFFF
           ? SECX509_FAILURE
           : secx509_parse_certificate(cert, static_cast<uint16_t>(cert_len), record, *lists);
  if (rc != 0) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: parse certificate %d", int64_t{rc});
    return QUORVEL_CERT_PARSE_FAILED;
  }

  uint8_t secure = 0;
  uint32_t status = quorvel_secure_status(&secure);
  if (status != 0) {
    tzbsp_log(kLogError, "error[%d] quorvel not secure state", uint64_t{status});
    return status;
  }
  if (utc_seconds < QUORVEL_CERT_EPOCH) {
    tzbsp_log(kLogError, "error[%d] quorvel utcSeconds", uint64_t{QUORVEL_CERT_BAD_TIME});
    return QUORVEL_CERT_BAD_TIME;
  }
  tzbsp_log(kLogError, "calling secx509_check_cert_validity(%x, %x)",
            reinterpret_cast<uint64_t>(*record), uint64_t{utc_seconds - QUORVEL_CERT_EPOCH});
  rc = secx509_check_cert_validity(*record, 0, utc_seconds - QUORVEL_CERT_EPOCH);
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_LEVEL_1, "X509: Certificate check validity (time) failed[%d]", int64_t{rc});
    return QUORVEL_CERT_EXPIRED;
  }

  const secx509_pubkey* authority =
      secure ? &g_quorvel_authority_secure : &g_quorvel_authority_nonsecure;
  tzbsp_log(kLogError, "calling secx509_verify_certificate(%x, %x)",
            reinterpret_cast<uint64_t>(*record), reinterpret_cast<uint64_t>(authority));
  rc = secx509_verify_certificate(*record, authority);
  if (rc != 0) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: verify certificate %d", int64_t{rc});
    return QUORVEL_CERT_VERIFY_FAILED;
  }

  tzbsp_log(kLogError, "calling quorvel_verify_private_extensions");
  status = quorvel_verify_private_extensions(*lists);
  if (status != 0) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: verifying private extension %d",
              uint64_t{status});
    return status;
  }

  key->type = kCeRsaPublic;
  const secx509_pubkey& found = (*record)->key;
  if (ce_bn_alloc(&key->e) != 0 || ce_bn_alloc(&key->d) != 0 || ce_bn_alloc(&key->n) != 0 ||
      ce_bn_from_bytes(key->e, found.exp, found.exp_len) != 0 ||
      ce_bn_from_bytes(key->n, found.mod, found.mod_len) != 0) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: Out of Memory when initialize rsaKey");
    drop(&key->e);
    drop(&key->d);
    drop(&key->n);
    return QUORVEL_CERT_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int quorvel_parse_private_extension(const uint8_t* oid, uint16_t oid_len, const uint8_t* value,
                                    uint16_t value_len, secx509_cert* cert) {
  if (oid == nullptr) return 0;
  uint32_t width;
  quorvel_id_list* quorvel_ext_lists::*slot;
  if (is_private_oid(oid, oid_len, kOemId)) {
    tzbsp_log(kLogNote, "X509: Quorvel OEMId Extension");
    width = 4;
    slot = &quorvel_ext_lists::oem_ids;
  } else if (is_private_oid(oid, oid_len, kHwVersion)) {
    tzbsp_log(kLogNote, "X509: Quorvel HWVersion Extension");
    width = 2;
    slot = &quorvel_ext_lists::hw_versions;
  } else if (is_private_oid(oid, oid_len, kServiceId)) {
    tzbsp_log(kLogNote, "X509: Quorvel ServiceId Extension");
    width = 8;
    slot = &quorvel_ext_lists::service_ids;
  } else {
    return 0;
  }
  if (cert == nullptr || cert->ext_ctx == nullptr) return 0;
  quorvel_id_list* list = quorvel_id_list_parse(value, value_len, width);
  if (list == nullptr) return 0;
  // A repeated extension: the last one counts.
  quorvel_id_list_free(cert->ext_ctx->*slot);
  cert->ext_ctx->*slot = list;
  return 1;
}

uint32_t quorvel_verify_private_extensions(const quorvel_ext_lists* lists) {
  if (lists == nullptr) return 4;
  uint8_t secure = 0;
  const uint32_t status = quorvel_secure_status(&secure);
  if (status != 0) return status;
  if (!quorvel_id_list_is_empty(lists->oem_ids) &&
      !quorvel_id_list_contains(lists->oem_ids, quorvel_read_oem_id())) {
    return QUORVEL_CERT_BAD_OEM_ID;
  }
  if (!quorvel_id_list_is_empty(lists->hw_versions) &&
      !quorvel_id_list_contains(lists->hw_versions, quorvel_get_hw_version() >> 16)) {
    tzbsp_log(kLogError, "quorvel_verify_private_extensions failed: invalid HWVersion");
    return QUORVEL_CERT_BAD_HW_VERSION;
  }
  if (!quorvel_id_list_is_empty(lists->service_ids)) {
    uint8_t bytes[8];
    if (vesk_get_app_cert_id(bytes, sizeof(bytes)) != 0) return QUORVEL_CERT_NO_APP_ID;
    // The identifier is the 64-bit word the app record holds.
    uint64_t id;
    memcpy(&id, bytes, sizeof(id));
    if (!quorvel_id_list_contains(lists->service_ids, id)) return QUORVEL_CERT_BAD_SERVICE_ID;
  }
  return 0;
}

uint32_t process_kpsk_cert(const uint8_t* cert, uint32_t cert_len, ce_rsa_key* key,
                           uint32_t utc_seconds) {
  secx509_cert* record = nullptr;
  quorvel_ext_lists* lists = nullptr;
  const uint32_t result = key == nullptr
                              ? QUORVEL_CERT_PARSE_FAILED
                              : check_cert(cert, cert_len, key, utc_seconds, &record, &lists);
  if (record != nullptr) secx509_release_cert(record);
  free_lists(lists);
  const int rc = secx509_deinit();
  if (rc != 0) {
    tzbsp_log(kLogError, "process_kpsk_cert failed: secx509_deinit error %d", int64_t{rc});
  }
  return result;
}

uint32_t verify_message_signature(const uint8_t* data, uint32_t data_len, const uint8_t* signature,
                                  uint32_t signature_len, const ce_rsa_key* key) {
  uint8_t digest[32];
  if (tzbsp_hash(kHashSha256, data, data_len, digest, sizeof(digest)) != 0) return 1;
  const ce_rsa_pss_params params = {kHashSha256, kPssSaltLength};
  const int rc =
      rsa_public_verify_signature(key, kCePaddingPss, &params, kHashSha256, digest, sizeof(digest),
                                  signature, static_cast<int32_t>(signature_len));
  if (rc != 0) {
    tzbsp_log(kLogError, "verify_message_signature: ce_rsa_verify_signature failed %d",
              int64_t{rc});
    return 1;
  }
  return 0;
}

int quorvel_get_utc_seconds(uint64_t* out) {
  if (out == nullptr) return -1;
  tzbsp_listener* l = nullptr;
  int rc = tzbsp_listener_acquire(QUORVEL_TIME_LISTENER, &l);
  if (rc != 0 || l == nullptr) return rc != 0 ? rc : -1;
  rc = -1;
  uint8_t* buffer = tzbsp_listener_get_buf_len(l) > 15
                        ? static_cast<uint8_t*>(phys_ptr(tzbsp_listener_get_buf(l), 16))
                        : nullptr;
  if (buffer != nullptr) {
    memset(buffer, 0, 16);
    buffer[0] = 2;
    buffer[1] = 3;
    rc = tzbsp_listener_send(l, tzbsp_smc_cur_results());
    if (rc == 0) {
      memcpy(out, buffer + 4, 8);
      uint32_t status;
      memcpy(&status, buffer + 12, 4);
      rc = static_cast<int32_t>(status);
    }
  }
  tzbsp_listener_release(l);
  return rc;
}
