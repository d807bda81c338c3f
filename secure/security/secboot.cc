// The authentication engine: context handling, the digests, the RSA checks
// of the certificate chain and the image signature, and the policy fields
// of the attestation certificate.
#include "secure/security/secboot.h"

#include <string.h>

#include "secure/crypto/ce_bignum.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/fatal.h"
#include "secure/security/rsa_public.h"
#include "secure/security/secboot_cert.h"

extern "C" {
// Used by secboot_init when the caller passes no table. The entries are positional, so their order
// must follow the fields of secboot_hash_ops.
const secboot_hash_ops g_secboot_ce_hash_ops = {
    tzbsp_ce_acquire,     tzbsp_ce_release,    tzbsp_ce_hash_ctx_alloc, tzbsp_ce_hash_ctx_free,
    tzbsp_ce_hash_update, tzbsp_ce_hash_final, tzbsp_ce_hash_oneshot,
};
}

namespace {

constexpr uint32_t kAlgSha1 = 1, kAlgSha256 = 2;

// Identifiers of the failing check in the context's error record.
enum : uint32_t {
  // Numbering starts at 1 because secboot_init zeroes the record, which keeps 0 apart from every
  // check. Inserting an entry renumbers those after it.
  kErrArgs = 1,
  kErrReader,
  kErrChain,
  kErrSocHw,
  kErrSerial,
  kErrSwType,
  kErrSwVersion,
  kErrDigest,
  kErrCount,
  kErrPolicy,
  kErrCertSig,
  kErrRoot,
  kErrHwId,
  kErrSigLength,
  kErrImageSig,
  kErrDebug,
  kErrCrashDump,
  kErrRotEn,
};

// Returns status unchanged so that a check can record its operands and leave in one statement.
// Success does not clear an earlier record, so read it only after a failure.
uint32_t fail(secboot_context* ctx, uint32_t status, uint32_t check, uint64_t a = 0, uint64_t b = 0,
              uint64_t c = 0) {
  ctx->error = {check, {a, b, c}};
  return status;
}

// The sum must not wrap. A range that ends exactly at the top of the address space is refused too,
// since its end becomes 0.
bool range_ok(const uint8_t* p, uint32_t len) {
  return p != nullptr && len != 0 &&
         reinterpret_cast<uintptr_t>(p) + len > reinterpret_cast<uintptr_t>(p);
}

// Every value other than SHA-1 yields 32, so secboot_hash tests the algorithm before relying on
// this length.
uint32_t digest_len(uint32_t alg) { return alg == kAlgSha1 ? 20 : 32; }

bool exponent_ok(const secboot_span& e) {
  // Accepts 3 and 65537 in their shortest form only; 3 written as the two bytes 00 03 is refused.
  return (e.len == 1 && e.ptr[0] == 3) ||
         (e.len == 3 && e.ptr[0] == 1 && e.ptr[1] == 0 && e.ptr[2] == 1);
}

// M = signature ^ e mod n as modulus-length bytes. 0, or 1 when a number
// cannot be formed or the signature is not below the modulus.
int rsa_public(const secboot_span& n, const secboot_span& e, const secboot_span& sig, uint8_t* m) {
  ce_bignum bn_n, bn_e, bn_s, bn_m = {};
  if (sig.len == 0 || ce_bn_from_bytes(&bn_n, n.ptr, n.len) != 0 ||
      ce_bn_from_bytes(&bn_e, e.ptr, e.len) != 0 ||
      ce_bn_from_bytes(&bn_s, sig.ptr, sig.len) != 0) {
    return 1;
  }
  if (rsa_public_exp(&bn_m, &bn_s, &bn_e, &bn_n) != 0) return 1;
  // The output is as long as the modulus, so m must hold n.len bytes; both callers pass 512 and
  // bound the modulus first.
  rsa_public_fixed_bytes(bn_m, m, n.len);
  return 0;
}

const uint8_t kDigestInfoSha1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const uint8_t kDigestInfoSha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Checks a PKCS#1 v1.5 type-1 block: 00 01 FF.. 00 prefix digest, with at
// least eight 0xFF bytes.
bool pkcs1_ok(const uint8_t* m, uint32_t len, const uint8_t* prefix, uint32_t prefix_len,
              const uint8_t* digest, uint32_t dlen) {
  // The 11 bytes are the two leading ones, eight of padding and the zero separator. For a 256-byte
  // block with the 19-byte SHA-256 prefix and a 32-byte digest, tail is 51 and pad_end 204, so
  // bytes 2 to 203 must be 0xFF.
  if (len < 11 + prefix_len + dlen) return false;
  uint32_t tail = prefix_len + dlen;
  uint32_t pad_end = len - tail - 1;
  bool ok = tzbsp_memcmp_consttime(m + len - dlen, digest, dlen) == 0;
  // The separator's place comes from the expected lengths and is not searched for, so every byte
  // of the block is accounted for and nothing can follow the digest.
  for (uint32_t i = 2; i < pad_end; ++i) ok &= m[i] == 0xff;
  ok &= m[0] == 0 && m[1] == 1 && m[pad_end] == 0;
  if (prefix_len != 0) ok &= memcmp(m + pad_end + 1, prefix, prefix_len) == 0;
  return ok;
}

// The signature of certificate `level` under the key of the next one.
bool cert_signature_ok(const secboot_chain& chain, uint32_t level) {
  if (level >= 2 || level + 1 >= chain.count) return false;
  const secboot_cert& cert = chain.certs[level];
  const secboot_cert& key = chain.certs[level + 1];
  uint32_t bits = key.modulus.len * 8;
  // Subtracts the leading zero bits of the first byte: 256 bytes starting with 0x1f give 2048 - 3
  // = 2045 bits, which is below the minimum.
  for (uint8_t top = key.modulus.ptr[0]; (top & 0x80) == 0; top <<= 1) --bits;
  if (bits < 2048 || bits > 4096 || !exponent_ok(key.exponent)) return false;
  if (cert.signature.len > key.modulus.len) return false;
  uint8_t m[512];
  if (rsa_public(key.modulus, key.exponent, cert.signature, m) != 0) return false;
  // Treating everything but SHA-1 as SHA-256 relies on digest_certs having run: it refuses other
  // algorithms below the root and fills the digest compared here.
  bool sha1 = cert.sig_alg == SECBOOT_ALG_SHA1_RSA;
  return pkcs1_ok(m, key.modulus.len, sha1 ? kDigestInfoSha1 : kDigestInfoSha256,
                  sha1 ? sizeof(kDigestInfoSha1) : sizeof(kDigestInfoSha256), cert.digest,
                  cert.digest_len);
}

bool names_equal(const secboot_name& a, const secboot_name& b) {
  return secboot_span_equal(a.contents, b.contents);
}

bool issuer_ok(const secboot_cert& issuer, const secboot_cert& cert) {
  if (!names_equal(issuer.subject, cert.issuer)) return false;
  if (cert.aki.present) {
    // Each part of the authority key identifier is compared only if the certificate carries it,
    // and the key id only if the issuer states its own.
    if (cert.aki.key_id.len != 0 && issuer.ski.present &&
        !secboot_span_equal(cert.aki.key_id, issuer.ski.key_id)) {
      return false;
    }
    if (cert.aki.serial.len != 0 && !secboot_span_equal(cert.aki.serial, issuer.serial)) {
      return false;
    }
    // This pair identifies the issuer's certificate by its serial and by who issued it, hence the
    // comparison with issuer.issuer and not issuer.subject.
    if (cert.aki.issuer.contents.len != 0 && !names_equal(cert.aki.issuer, issuer.issuer)) {
      return false;
    }
  }
  return !issuer.key_usage.present || (issuer.key_usage.value & 0x08) != 0;
}

// Key usage of the policy's certificate, path lengths and issuer links.
bool chain_policy_ok(const secboot_chain& chain, uint32_t ku_mask, uint32_t ku_index) {
  for (uint32_t i = 0; i < chain.count; ++i) {
    const secboot_cert& c = chain.certs[i];
    // A certificate without extensions passes; one with extensions needs at least one bit of the
    // mask.
    if (i == ku_index && c.extensions && (c.key_usage.value & ku_mask) == 0) return false;
    // Certificate i has i - 1 CA certificates between it and the leaf. A path length of 0
    // therefore passes at index 1 (1 > 1 is false) and fails at index 2; -1 means no limit.
    if (i >= 1 && c.basic.path_len != -1 && i > static_cast<uint32_t>(c.basic.path_len) + 1) {
      return false;
    }
    if (i + 1 < chain.count && !issuer_ok(chain.certs[i + 1], c)) return false;
  }
  return true;
}

// The digest's bind value: the 64-bit id big-endian, each byte XOR pad.
void bind_bytes(uint64_t id, uint8_t pad, uint8_t out[8]) {
  // With pad 0x36, an id ending in byte 0x01 gives out[7] = 0x37, and a zero top byte gives out[0]
  // = 0x36.
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(id >> (56 - 8 * i)) ^ pad;
}

uint32_t read_device_values(secboot_context* ctx, uint32_t image_class, secboot_fuse_info* f) {
  // An override either replaces all device values or, with use_root_of_trust_only set, just the
  // root hash, while the rest still comes from the hardware.
  if (ctx->override_present && ctx->override_info.use_root_of_trust_only == 0) {
    *f = ctx->override_info;
    return 0;
  }
  memset(f, 0, sizeof(*f));
  if (ctx->override_present) {
    memcpy(f->root_of_trust, ctx->override_info.root_of_trust, 32);
    f->use_root_of_trust_only = ctx->override_info.use_root_of_trust_only;
  } else if (secboot_hw_get_root_of_trust(image_class, f->root_of_trust) != 0) {
    return 1;
  }
  // The root hash has to be in place by now because it is an input to secboot_hw_get_hw_id. One
  // failed read fails the whole set.
  if (secboot_hw_get_rot_config(image_class, &f->rot_ignore, &f->rot_second_root,
                                &f->rot_serial_bound) != 0 ||
      secboot_hw_get_hw_id(image_class, f->root_of_trust, &f->hw_id) != 0 ||
      secboot_hw_get_auth_use_serial_num(image_class, &f->auth_use_serial_num) != 0 ||
      secboot_hw_get_serial_num(&f->serial_num) != 0 ||
      secboot_hw_get_soc_hw_version(&f->soc_hw_version) != 0) {
    return 1;
  }
  return 0;
}

bool sw_type_ok(uint32_t expected, uint32_t type) {
  // A value of 0x10000 or more holds two permitted types: 0x00020005 accepts type 2 or type 5.
  if (expected < 0x10000) return type == expected;
  return type == (expected >> 16) || type == (expected & 0xffff);
}

uint32_t digest_certs(secboot_context* ctx, secboot_chain* chain) {
  for (uint32_t i = 0; i < chain->count; ++i) {
    secboot_cert& c = chain->certs[i];
    uint32_t alg;
    const uint8_t* data;
    uint32_t len;
    // The last certificate is hashed whole with SHA-256, the form in which it is compared with the
    // root of trust and the pinned root. The others are hashed over the signed part with their own
    // algorithm, as their issuer's signature covers it.
    if (i + 1 == chain->count) {
      alg = kAlgSha256;
      data = c.start;
      len = c.total_len;
    } else {
      if (c.sig_alg == SECBOOT_ALG_SHA1_RSA) {
        alg = kAlgSha1;
      } else if (c.sig_alg == SECBOOT_ALG_SHA256_RSA) {
        alg = kAlgSha256;
      } else {
        return SECBOOT_UNSUPPORTED_ALG;
      }
      data = c.start + c.tbs_offset;
      len = c.tbs_len;
    }
    c.digest_len = digest_len(alg);
    if (secboot_hash(&ctx->hash, alg, data, len, nullptr, 0, c.digest, sizeof(c.digest)) != 0) {
      return SECBOOT_HASH_FAILED;
    }
  }
  return 0;
}

// The three-certificate exception: a pinned root and attestation CA whose
// own signature is not checked.
uint32_t signature_levels(secboot_context* ctx, const secboot_chain& chain) {
  // The result is how many signatures to check, counted from the leaf: normally 2 for three
  // certificates and 1 for two. The certificate digests must already be computed. Any mismatch or
  // hash failure here falls back to the full count.
  if (chain.count != 3 || chain.certs[1].sig_alg != SECBOOT_ALG_SHA1_RSA) return chain.count - 1;
  if (tzbsp_memcmp_consttime(chain.certs[2].digest, g_secboot_pinned_root_sha256, 32) != 0) {
    return chain.count - 1;
  }
  uint8_t tbs_sha1[20];
  const secboot_cert& ca = chain.certs[1];
  if (secboot_hash(&ctx->hash, kAlgSha1, ca.start + ca.tbs_offset, ca.tbs_len, nullptr, 0, tbs_sha1,
                   sizeof(tbs_sha1)) != 0 ||
      tzbsp_memcmp_consttime(tbs_sha1, g_secboot_pinned_ca_tbs_sha1, 20) != 0) {
    return chain.count - 1;
  }
  return 1;
}

uint32_t image_signature(const secboot_cert& att, const secboot_image_info& image,
                         const uint8_t* h2, uint32_t h2_len) {
  // The upper bound on the modulus keeps the opened block within m.
  if (att.modulus.len < 1 || att.modulus.len > 512 || att.exponent.len < 1 ||
      att.exponent.len > 4 || !exponent_ok(att.exponent)) {
    return SECBOOT_BAD_IMAGE_KEY;
  }
  uint8_t m[512];
  secboot_span sig = {image.signature_ptr, image.signature_len};
  if (rsa_public(att.modulus, att.exponent, sig, m) != 0) return SECBOOT_BIGNUM_FAILED;
  // The image signature carries the bare digest after the zero separator, so no prefix is passed.
  return pkcs1_ok(m, att.modulus.len, nullptr, 0, h2, h2_len) ? 0 : SECBOOT_IMAGE_SIGNATURE;
}

}  // namespace

bool secboot_header_ok(const signed_image_header* h) {
  if (h == nullptr || h->code_size == 0 || h->signature_size == 0 || h->cert_chain_size == 0) {
    return false;
  }
  uint64_t total = uint64_t{h->code_size} + h->signature_size;
  if (total > 0xffffffffu) return false;
  total += h->cert_chain_size;
  // Rounding 0xfffffffd up to a multiple of 4 would give 2^32, which a 32-bit size cannot hold. A
  // total of 0x2901 requires image_size 0x2904.
  if (total >= 0xfffffffdu) return false;
  return h->image_size == ((total + 3) & ~uint64_t{3});
}

extern "C" {

uint32_t secboot_get_ops(secboot_ops* ops) {
  if (ops == nullptr) return SECBOOT_BAD_ARGUMENT;
  *ops = {secboot_init, secboot_deinit, secboot_authenticate, secboot_set_fuse_info};
  return 0;
}

uint32_t secboot_init(const secboot_hash_ops* hash, secboot_context* ctx) {
  if (ctx == nullptr) return SECBOOT_NULL_CONTEXT;
  memset(ctx, 0, sizeof(*ctx));
  ctx->version = SECBOOT_VERSION;
  if (hash == nullptr) {
    ctx->hash = g_secboot_ce_hash_ops;
  } else {
    // secboot_hash calls the operations without testing them, so a partial table is turned away
    // here. The context is left zeroed and, lacking the magic, is refused by secboot_authenticate.
    if (!hash->acquire || !hash->release || !hash->ctx_alloc || !hash->ctx_free || !hash->update ||
        !hash->final || !hash->oneshot) {
      memset(ctx, 0, sizeof(*ctx));
      return SECBOOT_INCOMPLETE_HASH_OPS;
    }
    ctx->hash = *hash;
  }
  ctx->override_present = 0;
  ctx->magic = SECBOOT_CONTEXT_MAGIC;
  return 0;
}

uint32_t secboot_deinit(secboot_context* ctx) {
  if (ctx == nullptr) return SECBOOT_DEINIT_NULL;
  // This also wipes the magic and the override, so the context needs secboot_init before it can
  // authenticate again.
  tzbsp_memset_byte(ctx, 0, sizeof(*ctx));
  return 0;
}

uint32_t secboot_set_fuse_info(secboot_context* ctx, const secboot_fuse_info* info) {
  if (ctx == nullptr || info == nullptr) return SECBOOT_BAD_ARGUMENT;
  // The values are copied and stay in force until the context is initialised or cleared. Call this
  // after secboot_init, which would otherwise discard them.
  ctx->override_info = *info;
  ctx->override_present = 1;
  return 0;
}

uint32_t secboot_hash(const secboot_hash_ops* hash, uint32_t alg, const uint8_t* a, uint32_t a_len,
                      const uint8_t* b, uint32_t b_len, uint8_t* out, uint32_t out_size) {
  if (hash == nullptr || a == nullptr || a_len == 0) return SECBOOT_BAD_ARGUMENT;
  if ((alg != kAlgSha1 && alg != kAlgSha256) || out == nullptr || out_size < digest_len(alg)) {
    return SECBOOT_HASH_FAILED;
  }
  // From here each path reaches release, and a context that was allocated is freed first. A
  // failure in either clean-up step fails the hash even if the digest was computed.
  if (hash->acquire() != 0) return SECBOOT_HASH_FAILED;
  tzbsp_ce_hash_ctx* hctx = nullptr;
  int rc = hash->ctx_alloc(&hctx, alg);
  if (rc == 0) {
    tzbsp_ce_buf in[2] = {{const_cast<uint8_t*>(a), a_len}, {const_cast<uint8_t*>(b), b_len}};
    tzbsp_ce_buf digest = {out, out_size};
    // With no second buffer a single call suffices; otherwise a and b are hashed as one continuous
    // message.
    if (b == nullptr) {
      rc = hash->oneshot(hctx, in, 1, &digest);
    } else {
      rc = hash->update(hctx, &in[0], 1);
      if (rc == 0) rc = hash->update(hctx, &in[1], 1);
      if (rc == 0) rc = hash->final(hctx, &digest, 1);
    }
    if (hash->ctx_free(&hctx) != 0) rc = 1;
  }
  if (hash->release() != 0) rc = 1;
  return rc == 0 ? 0 : SECBOOT_HASH_FAILED;
}

void secboot_delay_check(uint32_t counter, uint32_t rounds) {
  // The counter proves how many rounds ran: for r = 250 there are 5, and it must be 0x55aa + 15 =
  // 0x55b9.
  if (counter != 0x55aa + 3 * rounds) tzbsp_err_fatal_code(0x12);
}

uint32_t secboot_random_delay(void) {
  uint8_t r;
  if (tzbsp_prng_getdata(&r, 1) != 1) return SECBOOT_CRASH_DUMP;
  // Being volatile, the counter and index force each round to be carried out, so the loop cannot
  // be folded into its final value.
  volatile uint32_t counter = 0x55aa;
  for (volatile uint32_t i = 255; i > r; --i) counter = counter + 3;
  secboot_delay_check(counter, 255u - r);
  return 0;
}

// Fills verified as it goes, the image hash even before the signature is checked, so its contents
// count only when the result is 0. The certificate fields are parsed early, but debug, crash dump
// and root-of-trust settings are granted only after the image signature has passed.
uint32_t secboot_authenticate(secboot_context* ctx, uint32_t image_class,
                              const secboot_image_info* image, secboot_verified_info* verified) {
  if (ctx == nullptr || ctx->magic != SECBOOT_CONTEXT_MAGIC) return SECBOOT_BAD_ARGUMENT;
  if (verified == nullptr || image == nullptr || !range_ok(image->header_ptr, image->header_len) ||
      !range_ok(image->code_ptr, image->code_len) ||
      !range_ok(image->x509_chain_ptr, image->x509_chain_len) ||
      !range_ok(image->signature_ptr, image->signature_len) ||
      image->x509_chain_len > SECBOOT_MAX_CHAIN || image->signature_len > SECBOOT_MAX_SIGNATURE) {
    return fail(ctx, SECBOOT_BAD_ARGUMENT, kErrArgs);
  }
  // Only the members ahead of rot_disabled are cleared. That one is set to 1 by hand, so a failure
  // further on leaves it disabled.
  memset(verified, 0, offsetof(secboot_verified_info, rot_disabled));
  verified->version = SECBOOT_VERSION;
  verified->rot_disabled = 1;

  secboot_fuse_info f;
  if (read_device_values(ctx, image_class, &f) != 0) {
    return fail(ctx, SECBOOT_READER_FAILED, kErrReader);
  }

  secboot_chain chain;
  secboot_ou_fields ou = {};
  // The debug check below takes 2 without a serial match, so this preset passes if the parser
  // stores no debug value.
  ou.debug = 2;
  if (secboot_parse_cert_chain(image->x509_chain_ptr, image->x509_chain_len, &chain, &ou) != 0) {
    return fail(ctx, SECBOOT_CHAIN_UNPARSABLE, kErrChain);
  }
  if (ou.in_use_soc_hw_version > 1) return fail(ctx, SECBOOT_SOC_HW_VERSION, kErrSocHw);
  if (ou.in_use_soc_hw_version == 1) {
    // The two options replace separate halves of the id. From 0x1111222233334444, SoC version
    // 0x6001 gives 0x0000600133334444, and serial 0xabcd then gives 0x000060010000abcd. Both must
    // happen before the id is compared and hashed.
    f.hw_id = (uint64_t{f.soc_hw_version} << 32) | (f.hw_id & 0xffffffffu);
  }
  if (ou.use_serial_number_in_signing > 1) return fail(ctx, SECBOOT_USE_SERIAL, kErrSerial);
  if (ou.use_serial_number_in_signing == 1) {
    if (f.serial_num == 0) return fail(ctx, SECBOOT_SERIAL_ZERO, kErrSerial);
    f.hw_id = (f.hw_id & 0xffffffff00000000ull) | f.serial_num;
  }

  // The low half is the type and the high half the version: 0x0000000300000005 is version 3 of
  // type 5.
  uint32_t type = static_cast<uint32_t>(ou.sw_id), version = static_cast<uint32_t>(ou.sw_id >> 32);
  if (!sw_type_ok(image->sw_type, type)) {
    return fail(ctx, SECBOOT_SW_TYPE, kErrSwType, type, image->sw_type);
  }
  if (version < image->sw_version) {
    return fail(ctx, SECBOOT_SW_VERSION, kErrSwVersion, version, image->sw_version);
  }
  uint32_t rc = secboot_random_delay();
  if (rc != 0) return rc;
  // Repeats the version test after the delay, from the parsed field and not the local copy. It has
  // passed once already, so a failure now is fatal instead of a returned status.
  if (static_cast<uint32_t>(ou.sw_id >> 32) < image->sw_version) tzbsp_err_fatal_code(0x0e);

  rc = digest_certs(ctx, &chain);
  if (rc != 0) return fail(ctx, rc, kErrDigest);
  // This has to come before signature_levels, whose count - 1 would wrap for an empty chain.
  if (chain.count < 2 || chain.count > 3) return fail(ctx, SECBOOT_BAD_ARGUMENT, kErrCount);
  if (!chain_policy_ok(chain, 0x100, 0)) return fail(ctx, SECBOOT_CHAIN_POLICY, kErrPolicy);
  uint32_t levels = signature_levels(ctx, chain);
  for (uint32_t i = 0; i < levels; ++i) {
    if (!cert_signature_ok(chain, i)) return fail(ctx, SECBOOT_CERT_SIGNATURE, kErrCertSig, i);
  }
  // The root's own signature is not checked at any level; this digest match is what ties the chain
  // to the device.
  if (tzbsp_memcmp_consttime(chain.certs[chain.count - 1].digest, f.root_of_trust, 32) != 0) {
    return fail(ctx, SECBOOT_ROOT_MISMATCH, kErrRoot);
  }
  // When the serial-number setting skips this comparison, the device id still enters the signed
  // digest below, so a wrong id fails the image signature.
  if (f.auth_use_serial_num == 0 && ou.hw_id != f.hw_id) {
    return fail(ctx, SECBOOT_HW_ID, kErrHwId, ou.hw_id, f.hw_id);
  }
  const secboot_cert& att = chain.certs[0];
  if ((image->signature_len % 4) != 0 || image->signature_len != att.modulus.len) {
    return fail(ctx, SECBOOT_BAD_ARGUMENT, kErrSigLength, image->signature_len, att.modulus.len);
  }

  uint32_t alg = ou.hash_alg == 2 ? kAlgSha256 : kAlgSha1;
  uint32_t dlen = digest_len(alg);
  uint8_t h0[32], h1[32], h2[32], bind[8];
  // Three nested digests: h0 covers header and code, h1 adds the software id and h2 the device id.
  // Only h2 is signed, so a change to any of these inputs breaks the signature, while verified
  // reports h0.
  if (secboot_hash(&ctx->hash, alg, image->header_ptr, image->header_len, image->code_ptr,
                   image->code_len, h0, sizeof(h0)) != 0) {
    return fail(ctx, SECBOOT_HASH_FAILED, kErrDigest);
  }
  verified->code_ptr = image->code_ptr;
  verified->code_len = image->code_len;
  verified->image_hash_len = dlen;
  memcpy(verified->image_hash, h0, dlen);
  bind_bytes(ou.sw_id, 0x36, bind);
  if (secboot_hash(&ctx->hash, alg, bind, 8, h0, dlen, h1, sizeof(h1)) != 0) {
    return fail(ctx, SECBOOT_HASH_FAILED, kErrDigest);
  }
  bind_bytes(f.hw_id, 0x5c, bind);
  if (secboot_hash(&ctx->hash, alg, bind, 8, h1, dlen, h2, sizeof(h2)) != 0) {
    return fail(ctx, SECBOOT_HASH_FAILED, kErrDigest);
  }
  rc = image_signature(att, *image, h2, dlen);
  if (rc != 0) return fail(ctx, rc, kErrImageSig);
  rc = secboot_random_delay();
  if (rc != 0) return rc;

  verified->sw_id = ou.sw_id;
  verified->hw_id = f.hw_id;
  verified->enable_debug = 2;
  uint32_t debug = static_cast<uint32_t>(ou.debug);
  // Value 3 needs the device's serial in the high half: 0x0000abcd00000003 is accepted only where
  // the serial is 0xabcd. Value 1 is refused.
  if ((debug != 0 && debug != 2 && debug != 3) ||
      (debug == 3 && static_cast<uint32_t>(ou.debug >> 32) != f.serial_num)) {
    return fail(ctx, SECBOOT_DEBUG, kErrDebug, ou.debug);
  }
  verified->enable_debug = debug;
  uint32_t crash = static_cast<uint32_t>(ou.crash_dump);
  if (crash > 1 || (crash == 1 && static_cast<uint32_t>(ou.crash_dump >> 32) != f.serial_num)) {
    return fail(ctx, SECBOOT_CRASH_DUMP, kErrCrashDump, ou.crash_dump);
  }
  verified->enable_crash_dump = crash;
  verified->rot_disabled = 1;
  // If either fuse setting is 1 the certificate's field is not examined at all, and rot_disabled
  // stays 1.
  if (f.rot_ignore != 1 && f.rot_second_root != 1) {
    uint32_t rot = static_cast<uint32_t>(ou.rot_en);
    if (rot > 1) return fail(ctx, SECBOOT_ROT_EN, kErrRotEn, ou.rot_en);
    if (rot == 1) {
      // The serial has to match only when the configuration binds this setting to a serial.
      if (f.rot_serial_bound != 0 && static_cast<uint32_t>(ou.rot_en >> 32) != f.serial_num) {
        return fail(ctx, SECBOOT_ROT_SERIAL, kErrRotEn, ou.rot_en);
      }
      verified->rot_disabled = 0;
    }
  }
  return 0;
}

uint32_t secboot_find_ou_value(uint64_t* out, const char* name, uint32_t name_len,
                               const uint8_t* buffer, uint32_t buffer_len) {
  if (out == nullptr || name == nullptr || name_len == 0 || buffer == nullptr || buffer_len == 0) {
    return SECBOOT_BAD_ARGUMENT;
  }
  *out = 0;
  // A value is 16 hex digits, one separator and then the name, so a name cannot start before
  // offset 17. In "0000000000000005 NAME" the digits are bytes 0 to 15; byte 16 is skipped
  // unchecked.
  for (uint32_t i = 17; i + name_len < buffer_len; ++i) {
    if (memcmp(buffer + i, name, name_len) != 0) continue;
    uint64_t v = 0;
    for (uint32_t k = i - 17; k < i - 1; ++k) {
      uint8_t ch = buffer[k];
      uint32_t d;
      if (ch >= '0' && ch <= '9') {
        d = ch - '0';
      } else if (ch >= 'A' && ch <= 'F') {
        d = ch - 'A' + 10;
      } else {
        // The first occurrence of the name decides. Digits that are malformed or lower case end
        // the search with *out at 0, the same result as for a missing name or a stored zero.
        return 0;
      }
      v = (v << 4) | d;
    }
    *out = v;
    return 0;
  }
  return 0;
}

}  // extern "C"
