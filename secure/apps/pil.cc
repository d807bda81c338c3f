/*
 * Loads, authenticates and starts signed ELF images for a fixed set of subsystems, and tracks the
 * memory region each may occupy. The first step copies the image's headers and hash table into the
 * heap, checks signature, certificates and rollback version, and leaves the subsystem's record
 * authenticated; the second places the image in its region, decrypts and hashes the segments there
 * against the signed table, and calls the start hook. The records in g_subsys carry all state
 * between the two steps, which run under the record's lock, while g_regions holds the declared
 * address ranges. If no region was declared before the second step, the image's own span becomes
 * the region. Shutdown releases record and region again. Id 7 differs: its metadata is a kernel
 * blob, and the monitor calls that load, start, set up or shut down refuse it.
 */
#include "secure/apps/pil.h"

#include <string.h>

#include "secure/access/ac_range.h"
#include "secure/apps/app_modules.h"
#include "secure/apps/app_object.h"
#include "secure/apps/kmod.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/kernel/core_services.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/platform_interim.h"
#include "secure/security/pil_scrub.h"
#include "secure/security/rollback.h"
#include "secure/security/secboot.h"
#include "secure/security/secboot_policy.h"
#include "secure/security/ssd.h"
#include "secure/security/uie.h"

namespace {

constexpr uint32_t kAppId = 7;
constexpr uint32_t kHashHeader = 40;
constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kMaxSignature = 4096;
constexpr uint32_t kKmodPilService = 50;
constexpr uint32_t kUieHeaderSize = 400;

// Program-header flag fields.
constexpr uint32_t kSegKindShift = 24, kAccessShift = 21;
// Sits just below the 3-bit access field (bits 21 to 23) and the 3-bit kind field (bits 24 to 26).
// Flags of 0x02000000, for example, give kind 2, the hash segment.
constexpr uint32_t kNotLoaded = 1u << 20;
constexpr uint32_t kHashKind = 2;

// Indexed by subsystem id, so an id must be checked against TZBSP_PIL_SUBSYS_COUNT, directly or
// through tzbsp_pil_is_supported, before it is used here.
tzbsp_pil_subsys g_subsys[TZBSP_PIL_SUBSYS_COUNT];
tzbsp_pil_subsys_region g_regions[TZBSP_PIL_SUBSYS_COUNT];
bool g_record_written;  // the boot region record was zeroed since start-up
// When non-zero, auth-and-reset does not call the prepare hook and shutdown does not call the
// state hooks.
uint8_t g_hyp_flag;

// Events are logged as bare numbers, here at error level and in note() at application level.
// Returning void lets callers write "return ev(x), -16;", which logs first and then yields the
// status.
void ev(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }
void ev(uint32_t event, uint64_t a) { tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{event}, a); }
void note(uint32_t event) { tzbsp_log(TZBSP_LOG_APP, "(%x)", uint64_t{event}); }
void note(uint32_t event, uint64_t a) { tzbsp_log(TZBSP_LOG_APP, "(%x %lx)", uint64_t{event}, a); }

// These ids must match the slots that regions_initial fills. Any other id gets a null region from
// tzbsp_pil_get_subsys_regions and can never be given one.
bool has_region_record(uint32_t id) {
  return id == 1 || id == 7 || id == 9 || id == 10 || id == 12 || id == 13;
}

void regions_initial() {
  memset(g_regions, 0, sizeof(g_regions));
  g_regions[1] = g_regions[12] = g_regions[13] = {0x000f, 1, 0, 0, 0, 0x225, 0x225};
  g_regions[7] = {TZBSP_PIL_SECURE_APP_TAG, 0, 0, 0, 0, 4, 4};
  g_regions[9] = {0x0010, 1, 0, 0, 0, 0x84, 0x84};
  g_regions[10] = {0x0012, 1, 0, 0, 0, 0x404, 0x404};
}

uint32_t seg_kind(const tzbsp_pil_phdr& p) { return (p.flags >> kSegKindShift) & 7; }

// Type 1 is a loadable segment in ELF. Moving, placement, zero fill and hashing all rely on this
// one test, so they agree on which segments count; ssd_decrypt uses a wider one. Flags of
// 0x00600000, for example, give access 3 and are left out.
bool is_loadable(const tzbsp_pil_phdr& p) {
  const uint32_t access = (p.flags >> kAccessShift) & 7;
  return p.type == 1 && (p.flags & kNotLoaded) == 0 && seg_kind(p) != kHashKind && access != 3 &&
         access != 4;
}

// Works only when "to" is a power of two: round_up(0x1001, 0x1000) is 0x2000. A value less than
// "to" below 2^64 may wrap to 0, so callers compare the result with the start.
uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) & ~(to - 1); }

// Copies the bytes because p may be unaligned inside the image, where a load through a cast
// pointer would be undefined.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Where an image's metadata lies: the ELF loader's blob in kernel memory
// (reads stay inside it), or normal-world memory at a physical address,
// read only where the peripheral VMs may read it.
struct meta_src {
  // Selects the form: when true only blob and length are used, when false only pa. auth_image_at
  // sets it for id 7 alone.
  bool kernel;
  const uint8_t* blob;
  uint64_t length;
  uint64_t pa;

  // Returns a pointer into the live source, not a copy, or null when the range is refused. Bytes
  // reached through it in normal-world memory can change between two reads.
  const uint8_t* at(uint64_t offset, uint64_t n) const {
    if (kernel) {
      // Subtracting avoids a wrapping sum. With length 100, offset 90 and n 20, the test is 20 >
      // 10 and refuses; offset + n could overflow for large values.
      if (offset > length || n > length - offset) return nullptr;
      return blob + offset;
    }
    // The first half catches an address that wraps past 2^64. An empty read is refused here,
    // whereas the kernel form above accepts one.
    if (pa + offset < pa || n == 0) return nullptr;
    if (!tzbsp_is_pil_range(pa + offset, round_up(n, 128))) return nullptr;
    auto* p = static_cast<const uint8_t*>(phys_ptr(pa + offset, n));
    // Drops stale cache lines, so that the reads that follow see what is in memory now.
    if (p != nullptr) tzbsp_dcache_inval_region(p, n);
    return p;
  }
};

// Leaves phdrs, hash_header and hash_table as they are although they point into the copy. The
// caller must clear them, or not read them while copy is null.
void free_copy(tzbsp_pil_subsys& s) {
  if (s.copy != nullptr) tzbsp_free(s.copy);
  s.copy = nullptr;
}

// Back to the idle record; the lock, the download context and the image
// hash stay.
void reset_record(tzbsp_pil_subsys& s, uint32_t id) {
  // Must come before the memset, which would otherwise lose the only pointer to the allocation.
  free_copy(s);
  tzbsp_ssd_ctx* ssd = s.ssd;
  tzbsp_uie_ctx* uie = s.uie;
  // auth_image_at calls this while holding the lock; zeroing the owner would release it in the
  // middle of the operation.
  const uint32_t locked = s.lock.owner;
  uint8_t hash[32];
  memcpy(hash, s.image_hash, 32);
  memset(&s, 0, sizeof(s));
  s.lock.owner = locked;
  s.ssd = ssd;
  s.uie = uie;
  memcpy(s.image_hash, hash, 32);
  s.id = id;
  s.state = TZBSP_PIL_STATE_IDLE;
}

// reset_record carries both contexts over, so a caller that wants an empty record needs this
// function as well.
void drop_contexts(tzbsp_pil_subsys& s) {
  if (s.uie != nullptr) tzbsp_uie_ctx_free(s.uie);
  s.uie = nullptr;
  if (s.ssd != nullptr) tzbsp_ssd_ctx_free(&s.ssd);
  s.ssd = nullptr;
}

// Usable only while copy is not null, and the ELF header must stay the first thing in the copy.
tzbsp_pil_ehdr* ehdr_of(tzbsp_pil_subsys& s) { return reinterpret_cast<tzbsp_pil_ehdr*>(s.copy); }

// The ELF and program headers as the caller's buffer held them when they
// were copied: the 64-bit copy itself, or the ELF32 bytes kept behind the
// hash table (the 64-bit form is widened from them).
const uint8_t* copied_headers(const tzbsp_pil_subsys& s) {
  return s.is32 ? s.hash_table + s.hash_table_len : s.copy;
}

// With secure boot not enforced, parse lets bad lengths through and leaves these fields unset.
// This test then makes authenticate refuse the image anyway.
bool has_signature(const tzbsp_pil_subsys& s) {
  return s.signature_len != 0 && s.chain != nullptr && s.chain_len != 0;
}

// Service 50 of the kernel module, when a provider is registered: it sees
// the certificate chain of every authenticated image.
int chain_to_provider(const uint8_t* chain, uint32_t chain_len) {
  // A missing module, a failed fetch and a null provider all count as "no provider" and return 0.
  // Once a provider exists, any non-zero result from it refuses the image.
  const tzbsp_app_obj kmod = tzbsp_kmod_module();
  if (tzbsp_app_obj_null(kmod)) return 0;
  uint32_t service = kKmodPilService;
  tzbsp_app_arg args[2] = {};
  args[0].b = {&service, sizeof(service)};
  if (tzbsp_app_obj_call(kmod, 0, args, tzbsp_counts(1, 0, 0, 1)) != 0) return 0;
  const tzbsp_app_obj provider = args[1].o;
  if (tzbsp_app_obj_null(provider)) return 0;
  tzbsp_app_arg in[1] = {};
  in[0].b = {const_cast<uint8_t*>(chain), chain_len};
  const int32_t rc = tzbsp_app_obj_call(provider, 0, in, tzbsp_counts(1, 0, 0, 0));
  // The fetched object is released whatever the provider answered; returning early on a non-zero
  // result would leak it.
  tzbsp_app_obj_release(provider);
  return rc;
}

// A version read or recorded, or no RPMB at all (-21). A nonce mismatch
// (-17) is an answer to another request, whose version is not the device's.
bool version_result_ok(int rc) { return rc == 0 || rc == -21; }

// Signature, certificates and the digest of the ELF and program headers.
int authenticate(uint32_t id, tzbsp_pil_subsys& s, secboot_verified_info* verified) {
  int32_t sw_type = -1;
  if (!has_signature(s)) {
    ev(0x0300004e);
    return -1;
  }
  if (tzbsp_pil_get_sw_type(id, &sw_type) != 0) return -1;
  // The chain of id 7 lies in the kernel's own blob, where invalidating could throw away cached
  // data not yet written back.
  if (id != kAppId) tzbsp_dcache_inval_region(s.chain, round_up(s.chain_len, kPage));
  // Bounds the allocation below, since the length comes straight from the image's hash-segment
  // header.
  if (s.signature_len > kMaxSignature) {
    ev(0x03000053);
    return -1;
  }
  // The signature and the certificate chain are copied once, the chain up
  // to the largest the engine accepts: the engine reads the chain several
  // times (parse, digests, issuer links, keys) and the provider reads it
  // after it, so all of them must see the bytes that were verified, never
  // the caller's buffer again.
  const uint32_t chain_len = s.chain_len <= SECBOOT_MAX_CHAIN ? s.chain_len : 0;
  auto* signature = static_cast<uint8_t*>(tzbsp_malloc(s.signature_len + chain_len));
  if (signature == nullptr) {
    ev(0x03000054);
    return -1;
  }
  memcpy(signature, s.signature, s.signature_len);
  uint8_t* chain = signature + s.signature_len;
  memcpy(chain, s.chain, chain_len);
  // Starts as a failure, and only the last statement of the loop clears it. Each break is
  // therefore a refusal that still reaches the wipe and the free at the end.
  int rc = -1;
  uint32_t floor = 0;
  secboot_image_info info = {};
  info.header_ptr = s.hash_header;
  info.header_len = s.hash_header_len;
  info.code_ptr = s.hash_table;
  info.code_len = s.hash_table_len;
  info.x509_chain_ptr = chain;
  info.x509_chain_len = chain_len;
  info.signature_ptr = signature;
  info.signature_len = s.signature_len;
  info.sw_type = static_cast<uint32_t>(sw_type);
  const bool enforced = tzbsp_secboot_is_enabled(1);
  const uint32_t ehdr_len = s.is32 ? 52 : 64;
  // Must equal the number of bytes parse kept. An ELF32 image with 3 program headers gives 52 + 3
  // * 32 = 148; the 64-bit form would give 64 + 3 * 56 = 232.
  const uint64_t header_bytes = ehdr_len + uint64_t{s.phnum} * (s.is32 ? 32 : 56);
  uint8_t digest[32];
  do {
    const int vrc = tzbsp_rollback_get_version(sw_type == -2 ? -1 : sw_type, &floor);
    if (!version_result_ok(vrc)) {
      ev(0x03000061, static_cast<uint64_t>(static_cast<int64_t>(vrc)));
      break;
    }
    // The recorded version is handed to the verifier as input, so it has to be read before the
    // signature check.
    info.sw_version = floor;
    // A chain too long for the engine is refused as the engine refuses it.
    if (chain_len == 0 || tzbsp_pil_secboot_verify(&info, verified) != 0) {
      ev(0x03000055);
      break;
    }
    if (chain_to_provider(chain, chain_len) != 0) {
      ev(0x03000055);
      break;
    }
    if (s.phnum == 0) {
      ev(0x0300003d);
      ev(0x03000056);
      break;
    }
    // The headers the copy was made from, never the caller's buffer again:
    // what is checked here is what auth-and-reset uses.
    if (tzbsp_hash(3, copied_headers(s), static_cast<uint32_t>(header_bytes), digest,
                   sizeof(digest)) != 0) {
      ev(0x0300003e);
      ev(0x03000056);
      break;
    }
    if (s.hash_table == nullptr || s.hash_table_len < 32) {
      ev(0x0300003f);
      ev(0x03000056);
      break;
    }
    // Entry 0 of the hash table is the digest of the headers. The table is part of what the
    // signature covers, so a match ties the headers to the signature. With enforcement off, a
    // mismatch is only logged.
    if (memcmp(digest, s.hash_table, 32) != 0) {
      ev(0x03000040);
      if (enforced) {
        ev(0x03000056);
        break;
      }
    }
    // Recorded only after every other check has passed, so a refused image cannot raise the floor.
    // With a floor of 3, an image of version 5 records 5, and one of version 3 writes nothing.
    if (verified->version > floor) {
      const int r = tzbsp_rollback_record_version(sw_type, verified->version);
      if (!version_result_ok(r)) {
        ev(0x03000061, static_cast<uint64_t>(static_cast<int64_t>(r)));
        break;
      }
    }
    rc = 0;
  } while (false);
  memset(signature, 0, s.signature_len);
  tzbsp_free(signature);
  return rc;
}

// Widens an ELF32 header into the 64-bit layout.
void widen_ehdr(const uint8_t* in, tzbsp_pil_ehdr* out) {
  memcpy(out->ident, in, 16);
  out->type = rd16(in + 16);
  out->machine = rd16(in + 18);
  out->version = rd32(in + 20);
  out->entry = rd32(in + 24);
  out->phoff = rd32(in + 28);
  out->shoff = rd32(in + 32);
  out->flags = rd32(in + 36);
  out->ehsize = rd16(in + 40);
  out->phentsize = rd16(in + 42);
  out->phnum = rd16(in + 44);
  out->shentsize = rd16(in + 46);
  out->shnum = rd16(in + 48);
  out->shstrndx = rd16(in + 50);
}

// Fields are moved one at a time because the two formats order them differently: flags are at
// offset 24 in ELF32 but at offset 4 in ELF64.
void widen_phdr(const uint8_t* in, tzbsp_pil_phdr* out) {
  out->type = rd32(in);
  out->offset = rd32(in + 4);
  out->vaddr = rd32(in + 8);
  out->paddr = rd32(in + 12);
  out->filesz = rd32(in + 16);
  out->memsz = rd32(in + 20);
  out->flags = rd32(in + 24);
  out->align = rd32(in + 28);
}

// Steps 5 to 17 of the parse, under the record's lock: -1 on any failure
// (the caller cleans up).
int parse(uint32_t id, tzbsp_pil_subsys& s, const meta_src& src, secboot_verified_info* verified) {
  // Asks for 64 bytes whatever the class, since the class is not known yet; an ELF32 source must
  // therefore offer 64 readable bytes too.
  const uint8_t* ident = src.at(0, 64);
  if (ident == nullptr) return ev(0x03000020), -1;
  if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') {
    ev(0x0300002f);
    ev(0x03000020);
    return -1;
  }
  if (ident[4] != 1 && ident[4] != 2) {
    ev(0x03000030);
    ev(0x03000020);
    return -1;
  }
  // Class 1 is ELF32 and class 2 is ELF64; the field offsets chosen below depend on it.
  const bool is32 = ident[4] == 1;
  if (ident[6] != 1) {
    ev(0x03000031);
    ev(0x03000020);
    return -1;
  }
  const uint32_t h = is32 ? 52 : 64, pe = is32 ? 32 : 56;
  // The header must state exactly the sizes used here (52 and 32, or 64 and 56), because all later
  // offsets are computed from h and pe instead of the image's own fields.
  if (rd16(ident + (is32 ? 40 : 52)) != h) {
    ev(0x03000032);
    ev(0x03000020);
    return -1;
  }
  if (rd16(ident + (is32 ? 42 : 54)) != pe) {
    ev(0x03000033);
    ev(0x03000020);
    return -1;
  }
  s.uie = nullptr;
  s.is32 = is32 ? 1 : 0;
  const uint8_t* ehdr = src.at(0, h);
  if (ehdr == nullptr) {
    ev(0x03000025);
    ev(0x03000021);
    return -1;
  }
  const uint32_t count = rd16(ehdr + (is32 ? 44 : 56));
  // The count is a 16-bit field, so p_size is at most 65535 * 56 = 3669960 bytes and the offsets
  // built from it below cannot wrap.
  const uint64_t p_size = uint64_t{count} * pe, t = uint64_t{count} * 32;
  // Program headers are taken from directly behind the ELF header; the header's phoff field is not
  // consulted.
  const uint8_t* phdrs = count != 0 ? src.at(h, p_size) : nullptr;
  if (count != 0 && phdrs == nullptr) {
    ev(0x03000026);
    ev(0x03000021);
    return -1;
  }
  // Cleared before anything can fail from here on, so that an id left by an earlier image does not
  // carry over.
  memset(g_tzbsp_app_cert_id, 0, sizeof(g_tzbsp_app_cert_id));
  int64_t hash_index = -1;
  for (uint32_t i = 0; i < count && hash_index < 0; ++i) {
    // The first hash segment wins, and the walk stops there. The flags word is at offset 24 in
    // ELF32 and 4 in ELF64.
    if (((rd32(phdrs + i * pe + (is32 ? 24 : 4)) >> kSegKindShift) & 7) == kHashKind) {
      hash_index = i;
    }
  }
  if (hash_index < 0) {
    ev(0x03000023);
    ev(0x03000021);
    return -1;
  }
  // In the metadata the hash header follows the program headers directly, then the table with one
  // 32-byte entry per program header, then signature and chain. The hash segment's own file offset
  // is not used.
  const uint8_t* hash_header = src.at(h + p_size, kHashHeader);
  const uint8_t* table = hash_header != nullptr ? src.at(h + p_size + kHashHeader, t) : nullptr;
  if (table == nullptr) {
    ev(0x03000027);
    ev(0x03000021);
    return -1;
  }
  // The copy holds a 64-byte ELF header, the 56-byte program headers, the 40-byte hash header and
  // the table. With 4 segments that is 104 + 224 + 128 = 456 bytes, and an ELF32 image adds 52 +
  // 128 = 180 raw bytes behind it.
  const uint64_t copy_size = 104 + uint64_t{count} * 56 + t;
  if (copy_size > TZBSP_PIL_MAX_COPY) {
    ev(0x03000028, copy_size);
    ev(0x03000021);
    return -1;
  }
  // The caller's buffer is read once, here: every later check and use works
  // on the copy. ELF32 headers are kept as read behind the hash table, for
  // the header digest, and widened from there.
  const uint64_t raw32 = is32 ? h + p_size : 0;
  s.copy = static_cast<uint8_t*>(tzbsp_malloc(copy_size + raw32));
  if (s.copy == nullptr) {
    ev(0x03000029);
    ev(0x03000021);
    return -1;
  }
  tzbsp_pil_ehdr* e = ehdr_of(s);
  s.phdrs = reinterpret_cast<tzbsp_pil_phdr*>(s.copy + 64);
  uint8_t* header_copy = s.copy + 64 + count * 56;
  memcpy(header_copy, hash_header, kHashHeader);
  memcpy(header_copy + kHashHeader, table, t);
  if (is32) {
    uint8_t* raw = header_copy + kHashHeader + t;
    memcpy(raw, ehdr, h);
    memcpy(raw + h, phdrs, p_size);
    widen_ehdr(raw, e);
    for (uint32_t i = 0; i < count; ++i) widen_phdr(raw + h + i * pe, &s.phdrs[i]);
  } else {
    memcpy(e, ehdr, 64);
    memcpy(s.phdrs, phdrs, p_size);
  }
  // The hash segment found before the copy must still be one in it.
  if (seg_kind(s.phdrs[hash_index]) != kHashKind) {
    ev(0x03000023);
    ev(0x03000021);
    return -1;
  }
  s.hash_header = header_copy;
  s.hash_header_len = kHashHeader;
  s.hash_table = header_copy + kHashHeader;
  s.hash_table_len = static_cast<uint32_t>(t);
  // This is the count the copy was sized with, not the field in the copied header, which the
  // caller may have changed between the two reads. Loops bounded by it stay inside the allocation.
  s.phnum = count;

  const bool enforced = tzbsp_secboot_is_enabled(1);
  // The lengths come from the copied hash header: total at offset 16, code at 20, signature at 28
  // and certificate chain at 36.
  const uint32_t image_size = rd32(header_copy + 16), code = rd32(header_copy + 20);
  const uint32_t sig = rd32(header_copy + 28), chain = rd32(header_copy + 36);
  bool ok = true;
  if (code == 0 || sig == 0 || chain == 0) {
    if (enforced) ev(0x03000035);
    ok = false;
  }
  const uint64_t sum = uint64_t{code} + sig + chain;
  // Keeps the rounded sum within 32 bits: 0xfffffffc stays as it is, but 0xfffffffd would round up
  // to 0x100000000.
  if (ok && (sum > 0xffffffffu || sum >= 0xfffffffd)) {
    ev(0x03000037);
    ok = false;
  }
  // The parts must fill the declared size up to 4-byte padding. Code 96, signature 256 and chain
  // 3001 add up to 3353, so the header must say 3356.
  if (ok && round_up(sum, 4) != image_size) {
    ev(0x03000036);
    ok = false;
  }
  if (!ok && enforced) {
    ev(0x0300002a);
    ev(0x03000021);
    return -1;
  }
  const uint64_t sig_at = h + p_size + kHashHeader + t;
  if (ok) {
    // Signature and chain stay in the source and are not part of the copy; authenticate takes its
    // own copy before verifying them.
    s.signature = src.at(sig_at, sig);
    s.chain = src.at(sig_at + sig, chain);
    if (s.signature == nullptr || s.chain == nullptr) {
      ev(0x03000027);
      ev(0x03000021);
      return -1;
    }
    s.signature_len = sig;
    s.chain_len = chain;
    s.metadata_end = s.chain + chain;
  }
  if (id == kAppId && enforced) {
    uint64_t app_id = 0;
    // The chain is not verified yet at this point, so the id found in it means nothing until
    // authenticate below has succeeded.
    if (secboot_find_ou_value(&app_id, "APP_ID", 6, s.chain, s.chain_len) != 0) {
      ev(0x03000021);
      return -1;
    }
    memcpy(g_tzbsp_app_cert_id, &app_id, 8);
    note(0x0300006b, app_id);
  }
  // Has to precede authenticate, which makes the rollback calls. The bytes are zero unless this is
  // id 7 with enforcement on.
  memcpy(tzbsp_rollback_current_id(), g_tzbsp_app_cert_id, 8);

  // What the hash segment holds beyond the signed parts: an image-decryption
  // header or download metadata.
  const tzbsp_pil_phdr& hp = s.phdrs[hash_index];
  const uint64_t signed_end = kHashHeader + t + s.signature_len + s.chain_len;
  // With 4 segments, a 256-byte signature and a 3000-byte chain, signed_end is 40 + 128 + 256 +
  // 3000 = 3424. A hash segment of 4000 bytes then has 576 extra, enough for the 400-byte header
  // to be looked at.
  const uint64_t extra = ok && hp.filesz > signed_end ? hp.filesz - signed_end : 0;
  const uint64_t extra_at = sig_at + s.signature_len + s.chain_len;
  const uint8_t* uie_header = extra >= kUieHeaderSize ? src.at(extra_at, kUieHeaderSize) : nullptr;
  uint8_t key[16] = {};
  if (uie_header != nullptr && tzbsp_uie_is_encrypted(uie_header)) {
    note(0x03000066);
    if (tzbsp_uie_get_key(key, sizeof(key)) != 0) {
      note(0x03000067);
      ev(0x030000f9);
      return -1;
    }
    s.uie = tzbsp_uie_ctx_create(uie_header, key, sizeof(key));
    // Wiped before the result is looked at, so a failed create does not leave the key on the stack
    // either.
    tzbsp_mon_memset(key, 0, sizeof(key));
    if (s.uie == nullptr) {
      note(0x03000068);
      ev(0x030000f9);
      return -1;
    }
    note(0x03000069);
  } else {
    note(0x0300006a);
  }
  // A context created above already hangs on the record, so on failure the caller's drop_contexts
  // frees it; no clean-up is needed here.
  if (authenticate(id, s, verified) != 0) {
    ev(0x03000022);
    return -1;
  }
  if (verified->image_hash_len == 32) {
    memcpy(s.image_hash, verified->image_hash, 32);
  } else {
    // The image digest over SHA-1 is shorter: keep the SHA-256 of the same
    // bytes, the hash-segment header and the hash table.
    tzbsp_hash(3, header_copy, static_cast<uint32_t>(kHashHeader + t), s.image_hash, 32);
  }
  // A negative result is only logged and does not refuse the image.
  if (tzbsp_pil_hook_load() < 0) ev(0x07000085);
  if (extra != 0) {
    const uint8_t* md = src.at(extra_at, extra);
    // All extra bytes go through this parser, an image-decryption header included, and a non-zero
    // result refuses the image even though authenticate has passed. The size test comes before the
    // call because the length is narrowed to 32 bits.
    if (md == nullptr || extra > 0xffffffffu ||
        tzbsp_pil_ssd_parse_md(md, static_cast<uint32_t>(extra), &s.ssd) != 0) {
      ev(0x0300009e);
      ev(0x0300005f);
      return -1;
    }
  }
  return 0;
}

// The lowest load address and the highest end over the loadable segments,
// rounded out to pages.
void image_span(const tzbsp_pil_subsys& s, uint64_t* start, uint64_t* end) {
  // Without any loadable segment the start stays near 2^64 and the end at 0, which auth-and-reset
  // refuses on both of its paths. Segments at 0x80001200 (size 0x400) and 0x80003000 (size 0x1800)
  // give 0x80001000 to 0x80005000.
  uint64_t lo = ~uint64_t{0}, hi = 0;
  for (uint32_t i = 0; i < s.phnum; ++i) {
    const tzbsp_pil_phdr& p = s.phdrs[i];
    if (!is_loadable(p)) continue;
    if (p.paddr < lo) lo = p.paddr;
    // A sum that wraps is not caught here; check_placement tests each segment on its own later.
    const uint64_t e = p.paddr + p.memsz;
    if (e > hi) hi = e;
  }
  *start = lo & ~(kPage - 1);
  *end = round_up(hi, kPage);
}

// Gives up the region as well, so after a failure that ends here the region has to be declared
// again or is taken from the image's span. Neither result is checked.
void teardown(uint32_t id) {
  tzbsp_pil_hook_state(id, 1);
  tzbsp_pil_clear_regions(id);
}

// Every loadable segment, and the entry point, inside the subsystem's
// region; no segment with more file bytes than memory.
int check_placement(uint32_t id, tzbsp_pil_subsys& s) {
  if (s.copy == nullptr) return ev(0x03000046), -1;
  if (s.hash_table == nullptr || s.hash_table_len == 0) return ev(0x03000048), -1;
  const uint64_t entry = ehdr_of(s)->entry;
  bool placed = true;
  // The 8 bytes at the entry point must lie in the region; the first comparison catches an entry
  // so high that adding 8 wraps.
  if (entry + 8 < entry || !tzbsp_pil_is_in_subsys_region(id, entry, entry + 8)) {
    ev(0x03000057);
    placed = false;
  }
  for (uint32_t i = 0; placed && i < s.phnum; ++i) {
    const tzbsp_pil_phdr& p = s.phdrs[i];
    if (!is_loadable(p)) continue;
    if (p.paddr + p.memsz < p.paddr ||
        !tzbsp_pil_is_in_subsys_region(id, p.paddr, p.paddr + p.memsz)) {
      ev(0x03000058);
      placed = false;
    }
  }
  if (!placed) {
    ev(0x03000059);
    ev(0x03000049);
    return -1;
  }
  for (uint32_t i = 0; i < s.phnum; ++i) {
    const tzbsp_pil_phdr& p = s.phdrs[i];
    // Keeps memsz - filesz in verify_segments from wrapping. It also means that the file bytes lie
    // within the range whose placement was just checked using memsz.
    if (is_loadable(p) && p.memsz < p.filesz) {
      ev(0x03000041);
      ev(0x03000047);
      return -1;
    }
  }
  return 0;
}

// Download-encrypted segments, decrypted in place where placement was
// checked (the segment's file bytes inside the region).
int ssd_decrypt(uint32_t id, tzbsp_pil_subsys& s) {
  // Counts type 1 segments other than the hash segment, including those flagged as not loaded,
  // because the decryption index runs over exactly this set.
  uint32_t n = 0;
  for (uint32_t i = 0; i < s.phnum; ++i) {
    if (s.phdrs[i].type == 1 && seg_kind(s.phdrs[i]) != kHashKind) ++n;
  }
  uint32_t k = 0;
  for (uint32_t i = 0; i < s.phnum; ++i) {
    const tzbsp_pil_phdr& p = s.phdrs[i];
    if (p.type != 1 || seg_kind(p) == kHashKind) continue;
    // An empty segment still uses up an index. With a hash segment followed by three type 1
    // segments, the second one empty, n is 3, the calls use indexes 0 and 2, and the call for
    // index 2 carries the last-segment flag.
    const uint32_t index = k++;
    if (p.filesz == 0) continue;
    uint8_t* at = nullptr;
    // Checked again because this set is wider than is_loadable, so check_placement may have passed
    // over the segment. The sum must not wrap and the size must fit the 32-bit argument.
    if (p.filesz <= 0xffffffffu && p.paddr + p.filesz > p.paddr &&
        tzbsp_pil_is_in_subsys_region(id, p.paddr, p.paddr + p.filesz)) {
      at = static_cast<uint8_t*>(phys_ptr(p.paddr, p.filesz));
    } else {
      ev(0x03000058);
    }
    if (at == nullptr ||
        tzbsp_pil_ssd_decrypt_segment(&s.ssd, static_cast<int32_t>(index), index == n - 1 ? 1 : 0,
                                      static_cast<uint32_t>(p.filesz), at) != 0) {
      ev(0x0300009f);
      ev(0x0300002d);
      return -1;
    }
  }
  return 0;
}

// Zero fill and the digest walk over the loaded segments.
int verify_segments(uint32_t id, tzbsp_pil_subsys& s) {
  for (uint32_t i = 0; i < s.phnum; ++i) {
    const tzbsp_pil_phdr& p = s.phdrs[i];
    if (!is_loadable(p)) continue;
    const uint32_t fill = static_cast<uint32_t>(p.memsz - p.filesz);
    if (fill == 0) continue;
    void* at = phys_ptr(p.paddr + p.filesz, fill);
    if (at == nullptr) {
      ev(0x03000058);
      ev(0x03000047);
      return -1;
    }
    // Clears the part of the segment with no file bytes: filesz 0x800 and memsz 0x1000 zero the
    // upper 0x800. The clean that follows pushes the zeros to memory, for readers that do not go
    // through this CPU's cache.
    memset(at, 0, fill);
    tzbsp_dcache_clean_region(at, fill);
  }
  // Starts at entry 1, since entry 0 covers the headers. Each program header uses up 32 bytes of
  // "remaining", but only non-hash ones advance the digest. With 3 headers and the hash segment
  // second, segment 0 matches entry 1, segment 2 matches entry 2, and 96 bytes run down to 0.
  const uint8_t* digest = s.hash_table + 32;
  uint64_t remaining = s.hash_table_len;
  for (uint32_t i = 0; i < s.phnum; ++i) {
    const tzbsp_pil_phdr& p = s.phdrs[i];
    if (remaining < 32) {
      ev(0x0300004a);
      teardown(id);
      return -1;
    }
    if (is_loadable(p) && p.filesz != 0) {
      if (digest + 32 > s.hash_table + s.hash_table_len) {
        ev(0x0300004a);
        teardown(id);
        return -1;
      }
      uint8_t got[32];
      bool good = false;
      if (!tzbsp_uie_seg_encrypted(s.uie, i)) {
        const uint8_t* bytes = p.paddr != 0 && p.filesz <= 0xffffffffu
                                   ? static_cast<const uint8_t*>(phys_ptr(p.paddr, p.filesz))
                                   : nullptr;
        if (bytes == nullptr) {
          ev(0x03000042);
        } else if (tzbsp_hash(3, bytes, static_cast<uint32_t>(p.filesz), got, 32) != 0) {
          ev(0x03000044);
        } else if (memcmp(got, digest, 32) != 0) {
          ev(0x03000045);
        } else {
          good = true;
        }
        if (!good) ev(0x0300004b);
      } else {
        // For an encrypted segment the decryption call also delivers the digest in got, so the
        // bytes are not hashed separately.
        auto* bytes = static_cast<uint8_t*>(phys_ptr(p.paddr, p.filesz));
        if (bytes == nullptr || p.filesz > 0xffffffffu ||
            tzbsp_uie_decrypt_seg(s.uie, i, bytes, static_cast<uint32_t>(p.filesz), got) != 0) {
          ev(0x0300002d);
        } else if (memcmp(got, digest, 32) != 0) {
          ev(0x0300004b);
        } else {
          good = true;
        }
      }
      if (!good) {
        teardown(id);
        return -1;
      }
    }
    remaining -= 32;
    // Segments that are skipped, because they are not loadable or are empty, still own a table
    // entry; not advancing here would shift every later comparison.
    if (seg_kind(p) != kHashKind) digest += 32;
  }
  if (remaining != 0) {
    ev(0x0300004c);
    teardown(id);
    return -1;
  }
  return 0;
}

uint8_t* region_record() {
  const uint64_t at = tzbsp_region_table_addr();
  return at != 0 ? static_cast<uint8_t*>(phys_ptr(at, TZBSP_REGION_RECORD_SIZE)) : nullptr;
}

}  // namespace

extern "C" {

bool tzbsp_pil_is_supported(uint32_t id) {
  // The bound is tested first because shifting a mask by its width or more is undefined. A refusal
  // is logged here, so callers need not log the reason.
  if (id < TZBSP_PIL_SUBSYS_COUNT && ((TZBSP_PIL_SUPPORTED_MASK >> id) & 1)) return true;
  ev(0x07000005);
  return false;
}

bool tzbsp_pil_is_mandated(uint32_t id) {
  if (id < TZBSP_PIL_SUBSYS_COUNT && ((TZBSP_PIL_MANDATED_MASK >> id) & 1)) return true;
  ev(0x07000006);
  return false;
}

int tzbsp_pil_get_sw_type(uint32_t id, int32_t* out) {
  if (out == nullptr) return ev(0x07000030), -16;
  switch (id) {
    case 1:
      *out = 4;
      return 0;
    case 7:
      *out = 12;
      return 0;
    case 9:
      *out = 14;
      return 0;
    case 12:
      *out = 24;
      return 0;
    case 13:
      *out = 20;
      return 0;
    default:
      // Id 10 has a region record but no type in this table, so authenticate refuses an image for
      // it.
      ev(0x0700007d);
      *out = -1;
      return -4;
  }
}

tzbsp_pil_subsys* tzbsp_pil_get_subsys(uint32_t id) {
  return id < TZBSP_PIL_SUBSYS_COUNT ? &g_subsys[id] : nullptr;
}

// The count is 0 or 1, and a null count pointer is accepted. The result points at the live table,
// so writing through it changes the declared region.
tzbsp_pil_subsys_region* tzbsp_pil_get_subsys_regions(uint32_t id, uint32_t* count) {
  const bool has = id < TZBSP_PIL_SUBSYS_COUNT && has_region_record(id);
  if (count != nullptr) *count = has ? 1 : 0;
  return has ? &g_regions[id] : nullptr;
}

void tzbsp_pil_reset(void) {
  // A fresh boot: the heap the copies and contexts lived on is gone.
  memset(g_subsys, 0, sizeof(g_subsys));
  regions_initial();
  g_record_written = false;
  g_hyp_flag = 0;
  tzbsp_set_region_table_addr();
}

void tzbsp_pil_set_hyp_flag(bool on) { g_hyp_flag = on ? 1 : 0; }

int tzbsp_pil_init(void) {
  tzbsp_log(TZBSP_LOG_APP, "Initializing PIL\n");
  // Unlike tzbsp_pil_reset, this runs with a live heap: whatever the records still own must be
  // freed before the memset drops the pointers.
  for (tzbsp_pil_subsys& s : g_subsys) {
    free_copy(s);
    drop_contexts(s);
  }
  memset(g_subsys, 0, sizeof(g_subsys));
  for (tzbsp_pil_subsys& s : g_subsys) tzbsp_clear_block128(&s.lock);
  regions_initial();
  g_record_written = false;
  g_hyp_flag = 0;
  if (tzbsp_oem_get_pil_load_regions() != 0) return -1;
  if (tzbsp_pil_export_uie_value() != 0) return -1;
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_handle("/vesk/img_auth", &h) != 0 ||
      tzbsp_devcfg_get_prop(&h, "pil_supported_in_hyp", 0, &p) != 0) {
    return -1;
  }
  // Only the low byte of the property counts, so a value of 0x100 reads as off.
  g_hyp_flag = static_cast<uint8_t>(p.value & 0xff);
  return 0;
}

int tzbsp_pil_auth_image_at(uint32_t id, uint64_t metadata, uint64_t metadata_len,
                            secboot_verified_info* verified) {
  if (metadata == 0) return ev(0x0300001d), -16;
  if (!tzbsp_pil_is_supported(id)) return ev(0x0300001e), -16;
  // Shuts down an earlier image of this id and ignores the result. If one was parsed before, its
  // declared region is cleared too, so a region for the new image has to be declared after this
  // call and before auth-and-reset.
  if (id != kAppId) tzbsp_pil_shutdown_smc(id, nullptr);
  meta_src src = {id == kAppId, reinterpret_cast<const uint8_t*>(metadata), metadata_len, metadata};
  // Probes the first 64 bytes before locking, so that an unreadable address returns -18 and leaves
  // the record alone, whereas a parse failure returns -1.
  if (id != kAppId && src.at(0, 64) == nullptr) return ev(0x0300001f), -18;
  secboot_verified_info local = {};
  if (verified == nullptr) verified = &local;
  tzbsp_pil_subsys& s = g_subsys[id];
  tzbsp_spin_lock(&s.lock);
  free_copy(s);
  drop_contexts(s);
  reset_record(s, id);
  // reset_record keeps the image hash, so it is cleared explicitly; otherwise a refused image
  // could leave the previous image's hash on show.
  memset(s.image_hash, 0, sizeof(s.image_hash));
  if (parse(id, s, src, verified) != 0) {
    drop_contexts(s);
    reset_record(s, id);
    tzbsp_spin_unlock(&s.lock);
    return -1;
  }
  s.state = TZBSP_PIL_STATE_AUTHENTICATED;
  tzbsp_spin_unlock(&s.lock);
  return 0;
}

int tzbsp_pil_auth_image(uint32_t subsys, const uint8_t* blob, uint64_t blob_len) {
  if (subsys != kAppId) return -16;
  return tzbsp_pil_auth_image_at(subsys, reinterpret_cast<uint64_t>(blob), blob_len, nullptr);
}

// Points into the live record. The hash outlives shutdown, because reset_record keeps it, and
// lasts until the next authentication or initialisation.
const uint8_t* tzbsp_pil_image_hash(uint32_t id) {
  return id < TZBSP_PIL_SUBSYS_COUNT ? g_subsys[id].image_hash : nullptr;
}

int tzbsp_pil_init_image_smc(uint64_t id, uint64_t metadata, uint64_t* results) {
  (void)results;
  // A value past 32 bits names no subsystem; any other id is refused as
  // unsupported by the parse itself.
  if (id == kAppId || id > 0xffffffffu) return ev(0x0300001e), -16;
  secboot_verified_info verified = {};
  // The length of 0 has no effect: a physical source is bounded by the range check in meta_src,
  // not by a length.
  return tzbsp_pil_auth_image_at(static_cast<uint32_t>(id), metadata, 0, &verified);
}

int tzbsp_pil_auth_reset(uint32_t id) {
  ev(0x03000071, id);
  note(0x0300006c);
  if (!tzbsp_pil_is_supported(id)) return ev(0x0300002b), -16;
  tzbsp_pil_subsys& s = g_subsys[id];
  tzbsp_spin_lock(&s.lock);
  // Only a successful authentication sets this state, so a second start without a new
  // authentication is refused.
  if (s.state != TZBSP_PIL_STATE_AUTHENTICATED || s.copy == nullptr) {
    ev(0x0300002c);
    tzbsp_spin_unlock(&s.lock);
    return -1;
  }
  // The lock is held from here to the end, so each early return has to go through this helper. It
  // leaves state and copy unchanged.
  auto fail = [&](int status) {
    tzbsp_spin_unlock(&s.lock);
    note(0x0300006d, id);
    return status;
  };
  // Place first: the image moves to its declared region, and only then is
  // anything decrypted or hashed at the segments' addresses.
  uint64_t span_start, span_end;
  image_span(s, &span_start, &span_end);
  uint64_t region_start = 0, region_end = 0;
  if (tzbsp_pil_region_declared(id)) {
    if (tzbsp_pil_get_region(id, &region_start, &region_end) != 0) {
      ev(0x03000097);
      ev(0x03000096);
      return fail(-1);
    }
    // Compares sizes only, since the image is about to be moved. The first half also refuses an
    // image without loadable segments, whose span ends below its start.
    if (span_end < span_start || span_end - span_start > region_end - region_start) {
      ev(0x03000098);
      ev(0x03000096);
      return fail(-1);
    }
    if (region_start != span_start) {
      // Unsigned arithmetic also moves an image down: region 0x80000000 and span 0x90000000 give a
      // delta that wraps, and entry 0x90000040 becomes 0x80000040. The headers were hashed during
      // authentication, so altering the copy here upsets no later check.
      const uint64_t delta = region_start - span_start;
      ehdr_of(s)->entry += delta;
      for (uint32_t i = 0; i < s.phnum; ++i) {
        if (is_loadable(s.phdrs[i])) s.phdrs[i].paddr += delta;
      }
    }
  } else if (tzbsp_pil_set_region(id, span_start, span_end) != 0) {
    ev(0x03000096);
    return fail(-1);
  }
  if (check_placement(id, s) != 0) {
    ev(0x0300002e);
    return fail(-1);
  }
  // Comes before the digest walk, which therefore compares the table with the decrypted bytes.
  if (s.ssd != nullptr && ssd_decrypt(id, s) != 0) return fail(-1);
  if (verify_segments(id, s) != 0) {
    ev(0x0300002e);
    return fail(-1);
  }
  note(0x0300006d);
  note(0x0300006d);
  s.state = TZBSP_PIL_STATE_RUNNING;
  int rc = 0;
  if (g_hyp_flag == 0) {
    // Interrupts stay off on this CPU for the length of the hook. The entry point is passed as its
    // low 32 bits.
    const uint32_t saved = tzbsp_int_save_disable();
    rc = tzbsp_pil_hook_prepare(id, static_cast<int32_t>(ehdr_of(s)->entry & 0xffffffffu));
    tzbsp_int_restore(saved);
    if (rc != 0) {
      ev(0x03000060);
      teardown(id);
    }
  }
  // The program-header pointer stays set (never read without the copy): a
  // later shutdown sees an image that was started.
  free_copy(s);
  s.hash_header = s.hash_table = nullptr;
  if (s.uie != nullptr) tzbsp_uie_ctx_free(s.uie);
  s.uie = nullptr;
  if (s.ssd != nullptr) tzbsp_ssd_ctx_free(&s.ssd);
  tzbsp_spin_unlock(&s.lock);
  note(0x0300006d);
  return rc;
}

int tzbsp_pil_auth_reset_smc(uint64_t id, uint64_t* results) {
  (void)results;
  // Tested before the narrowing cast, since 0x100000001 would otherwise be taken for id 1.
  if (id == kAppId || id > 0xffffffffu) return ev(0x0300002b), -16;
  return tzbsp_pil_auth_reset(static_cast<uint32_t>(id));
}

int tzbsp_pil_get_region(uint32_t id, uint64_t* start, uint64_t* end) {
  uint32_t n = 0;
  const tzbsp_pil_subsys_region* r = tzbsp_pil_get_subsys_regions(id, &n);
  if (r == nullptr) return -4;
  // Start and end both zero mean "not declared" and give -3; an id without a record gives -4. The
  // outputs are not written in either case, and either pointer may be null.
  if (r->start == 0 && r->end == 0) return -3;
  if (start != nullptr) *start = r->start;
  if (end != nullptr) *end = r->end;
  return 0;
}

bool tzbsp_pil_region_declared(uint32_t id) {
  return tzbsp_pil_get_region(id, nullptr, nullptr) == 0;
}

bool tzbsp_pil_is_in_subsys_region(uint32_t id, uint64_t start, uint64_t end) {
  // An empty range at address 0 is accepted for any id, before the region is looked up.
  if (start == 0 && end == 0) return true;
  uint32_t n = 0;
  const tzbsp_pil_subsys_region* r = tzbsp_pil_get_subsys_regions(id, &n);
  if (r == nullptr) return ev(0x07000009), false;
  if (end == 0) return ev(0x0700000a), false;
  for (uint32_t i = 0; i < n; ++i) {
    // Containment in the declared region is not enough: the range must also be peripheral image
    // memory, except for id 7 with its tag. An undeclared region ends at 0 and so matches nothing
    // that gets here. Callers rule out a wrapping end beforehand.
    if (r[i].start <= start && r[i].end >= end &&
        (tzbsp_is_pil_range(start, end - start) ||
         (id == kAppId && r[i].tag == TZBSP_PIL_SECURE_APP_TAG))) {
      return true;
    }
  }
  ev(0x0700000a);
  return false;
}

int tzbsp_pil_set_region(uint32_t id, uint64_t start, uint64_t end) {
  if (end <= start || (start & (kPage - 1)) != 0 || (end & (kPage - 1)) != 0) {
    return ev(0x0700008f), -16;
  }
  uint32_t n = 0;
  tzbsp_pil_subsys_region* mine = tzbsp_pil_get_subsys_regions(id, &n);
  if (mine == nullptr) return ev(0x07000090), -4;
  for (uint32_t other = 0; other < TZBSP_PIL_SUBSYS_COUNT; ++other) {
    uint32_t k = 0;
    const tzbsp_pil_subsys_region* r = tzbsp_pil_get_subsys_regions(other, &k);
    if (other == id || r == nullptr) continue;
    const uint64_t s = r->start, e = r->end;
    // Ends are exclusive, so neighbours may touch. Against 0x1000 to 0x3000, a region from 0x3000
    // to 0x4000 is accepted and one from 0x2000 to 0x4000 refused. The three cases are start
    // inside, end inside and enclosing; the final s < e keeps undeclared regions from matching.
    if ((start >= s && start < e) || (end > s && end <= e) || (start < s && e <= end && s < e)) {
      return ev(0x07000091), -110;
    }
  }
  // Id 7 keeps its region only in the table; the boot region record is not written for it here.
  if (id == kAppId) {
    mine->start = start;
    mine->end = end;
    return 0;
  }
  // The boot region record is written first: a refused record leaves the
  // declared region as it was.
  const int rc = tzbsp_pil_record_region(id, start, (end - start + 0xfff) & ~uint64_t{0xfff});
  if (rc != 0) return rc;
  mine->start = start;
  mine->end = end;
  return 0;
}

int tzbsp_pil_record_region(uint32_t id, uint64_t start, uint64_t size) {
  uint8_t* record = region_record();
  if (record == nullptr) return -1;
  if (id >= TZBSP_PIL_SUBSYS_COUNT) return ev(0x070000a3), -16;
  // A size of 0 empties the entry and skips the window check, as clearing passes a start of 0 that
  // need not lie in the window.
  if (size != 0) {
    if (start + size < start) return -20;
    // The trusted-app loader's subsystem stays inside the secure-app window,
    // every other one inside the subsystem window: the record is what the
    // next start-up scrubs and maps.
    const tzbsp_pil_regions* w = tzbsp_oem_pil_region_values();
    const uint64_t lo = id == kAppId ? TZBSP_PIL_SECURE_APP_START : w->subsys_start;
    const uint64_t hi = id == kAppId ? w->secure_app_end : w->subsys_end;
    if (start < lo || start + size > hi) return ev(0x0700008e), -16;
  }
  // The first write after start-up wipes the whole record, so entries already in that memory do
  // not get into the new digest.
  if (!g_record_written) {
    memset(record, 0, TZBSP_REGION_RECORD_SIZE);
    g_record_written = true;
  }
  // Each id has 16 bytes, the start and then the size: for id 9 they are at offsets 144 and 152.
  memcpy(record + id * 16, &start, 8);
  memcpy(record + id * 16 + 8, &size, 8);
  if (size != 0) {
    // The digest is stored directly behind the bytes it covers, so any change to an entry's range
    // needs it computed again.
    const int rc = tzbsp_hash(3, record, TZBSP_REGION_RECORD_DIGEST_AT,
                              record + TZBSP_REGION_RECORD_DIGEST_AT, 32);
    if (rc != 0) return ev(0x070000a2), rc;
  }
  return 0;
}

int tzbsp_pil_clear_regions(uint32_t id) {
  uint32_t n = 0;
  tzbsp_pil_subsys_region* r = tzbsp_pil_get_subsys_regions(id, &n);
  if (r == nullptr) return ev(0x07000010), -1;
  for (uint32_t i = 0; i < n; ++i) r[i].start = r[i].end = 0;
  // The table entry is already zero when the record is written, so a failure reported here still
  // leaves the region undeclared.
  return id != kAppId ? tzbsp_pil_record_region(id, 0, 0) : 0;
}

// Lends the record's own context: the caller must not free it, and it goes away with
// auth-and-reset, shutdown or a new authentication. A result of 0 with a null context means that
// the image has no decryption context.
int tzbsp_pil_get_uie_ctx(uint32_t id, tzbsp_uie_ctx** out) {
  if (id >= TZBSP_PIL_SUBSYS_COUNT || !((TZBSP_PIL_SUPPORTED_MASK >> id) & 1) || out == nullptr) {
    return ev(0x0300002b), -16;
  }
  *out = g_subsys[id].uie;
  return 0;
}

int tzbsp_pil_mem_setup_smc(uint64_t id, uint64_t start, uint64_t size, uint64_t* results) {
  (void)results;
  ev(0x03000064, id);
  if (id == kAppId || id > 0xffffffffu || !tzbsp_pil_is_supported(static_cast<uint32_t>(id))) {
    return ev(0x03000013), -16;
  }
  if (size == 0) return ev(0x03000015), -16;
  // The region of a running image must not move. Indexing with the 64-bit id is in bounds here
  // because the support check has already passed.
  if (g_subsys[id].state == TZBSP_PIL_STATE_RUNNING) return ev(0x0300008d), -2;
  if (start + size < start) return ev(0x0700008f), -16;
  return tzbsp_pil_set_region(static_cast<uint32_t>(id), start, start + size);
}

int tzbsp_pil_shutdown_smc(uint64_t id64, uint64_t* results) {
  (void)results;
  ev(0x03000065, id64);
  if (id64 == kAppId || id64 > 0xffffffffu ||
      !tzbsp_pil_is_supported(static_cast<uint32_t>(id64))) {
    return ev(0x03000018), -16;
  }
  const uint32_t id = static_cast<uint32_t>(id64);
  tzbsp_pil_subsys& s = g_subsys[id];
  // In this mode no hooks run and the region is cleared even if no image was parsed. The result
  // tells whether debugging is allowed, not how the clean-up went.
  if (g_hyp_flag != 0) {
    if (s.phdrs != nullptr) {
      drop_contexts(s);
      reset_record(s, id);
    }
    tzbsp_pil_clear_regions(id);
    return tzbsp_pil_debug_allowed() ? 0 : -1;
  }
  // The program-header pointer marks an image that was parsed or started. Without one nothing is
  // done, and a region declared ahead of loading survives.
  if (s.phdrs == nullptr) return 0;
  if (tzbsp_pil_hook_state(id, 0) < 0) return ev(0x03000019), -1;
  const bool debug = tzbsp_pil_debug_allowed();
  const bool running = s.state == TZBSP_PIL_STATE_RUNNING;
  bool failed = false;
  // The region is given up only once the hook has accepted state 1. On failure the record is kept
  // with its program-header pointer, so a later shutdown does not take the early exit above and
  // tries again.
  if (tzbsp_pil_hook_state(id, 1) != 0) {
    ev(running && !debug ? 0x0300005d : 0x0300005b);
    failed = true;
  } else if (tzbsp_pil_clear_regions(id) != 0) {
    ev(running && !debug ? 0x0300005e : 0x0300005c);
    failed = true;
  }
  if (failed) {
    ev(!running ? 0x0300001c : debug ? 0x0300001a : 0x0300001b);
    return -1;
  }
  drop_contexts(s);
  reset_record(s, id);
  return 0;
}

int tzbsp_pil_is_supported_smc(uint64_t id, uint64_t* results) {
  if (results == nullptr) return -18;
  // The answer goes in results[0], and the call itself returns 0 for an unsupported id too. The
  // 64-bit comparison keeps a large id from being narrowed to a valid one.
  results[0] = id < TZBSP_PIL_SUBSYS_COUNT && tzbsp_pil_is_supported(static_cast<uint32_t>(id));
  // An id out of range never reaches the 32-bit check, which does its own logging, so the event is
  // logged here instead.
  if (id >= TZBSP_PIL_SUBSYS_COUNT) ev(0x07000005);
  results[1] = results[2] = 0;
  return 0;
}

int tzbsp_pil_is_mandated_smc(uint64_t id, uint64_t* results) {
  if (results == nullptr) return -18;
  results[0] = id < TZBSP_PIL_SUBSYS_COUNT && tzbsp_pil_is_mandated(static_cast<uint32_t>(id));
  if (id >= TZBSP_PIL_SUBSYS_COUNT) ev(0x07000006);
  results[1] = results[2] = 0;
  return 0;
}

int tzbsp_pil_get_region_smc(uint64_t unused, uint64_t* results) {
  (void)unused;
  if (results == nullptr) return -18;
  uint64_t start = 0, end = 0;
  tzbsp_pil_region_get(&start, &end);
  results[0] = start;
  results[1] = end;
  results[2] = 0;
  return 0;
}

int tzbsp_pil_get_subsys_region_smc(uint64_t index, uint64_t* results) {
  if (results == nullptr) return -18;
  uint64_t start = 0, size = 0;
  const int rc =
      index <= 13 ? tzbsp_get_subsys_region(static_cast<uint32_t>(index), &start, &size) : -1;
  results[0] = rc == 0 ? start : 0;
  results[1] = rc == 0 ? size : 0;
  results[2] = 0;
  return rc == 0 ? 0 : -1;
}

}  // extern "C"
