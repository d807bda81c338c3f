// The secure-boot policy over the authentication engine, the debug policy
// and the loaders' verification entry.
#include "secure/security/secboot_policy.h"

#include <string.h>

#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"

namespace {

// A private copy of the adopted policy, meaningful only while g_policy_present is true.
// tzbsp_load_debug_policy replaces it as a whole.
uint8_t g_policy[TZBSP_DEBUG_POLICY_SIZE];
bool g_policy_present = false;

// Copies the bytes, so the offset need not be aligned; offset + 4 must stay within the record,
// which is not checked here.
uint32_t policy_word(uint32_t offset) {
  uint32_t v;
  memcpy(&v, g_policy + offset, 4);
  return v;
}

// Reads the policy from boot-information record 512 when there is one.
void refresh_policy() {
  uint64_t address = 0;
  if (tzbsp_get_debug_policy_entry(&address) != 1 || address == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(phys_ptr(address, TZBSP_DEBUG_POLICY_SIZE));
  tzbsp_load_debug_policy(&p);
}

// The policy's own random delay: 12 random bits, up to 4095 rounds.
uint32_t policy_random_delay() {
  uint8_t bytes[2];
  if (tzbsp_prng_getdata(bytes, 2) != 2) return SECBOOT_CRASH_DUMP;
  // The loop runs 0xfff - r times and adds 3 each time, and 0xfff ^ r is the same number for a
  // 12-bit r. With r = 0xffd there are 2 rounds, the counter ends at 0x55b0 and the second
  // argument is 2.
  uint32_t r = (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8) & 0xfff;
  volatile uint32_t counter = 0x55aa;
  for (volatile uint32_t i = 0xfff; i > r; --i) counter = counter + 3;
  secboot_delay_check(counter, 0xfffu ^ r);
  return 0;
}

// The device named in the second configuration blob, else the target's.
bool oem_device(const char* name, tzbsp_devcfg_handle* h) {
  return tzbsp_devcfg_get_handle_from(name, h, 1) == 0 || tzbsp_devcfg_get_handle(name, h) == 0;
}

bool prop(const tzbsp_devcfg_handle* h, const char* name, tzbsp_devcfg_prop* out) {
  return tzbsp_devcfg_get_prop(h, name, 0, out) == 0;
}

// An override from an OEM device's properties; missing ones stay 0.
void oem_override(const tzbsp_devcfg_handle* h, bool general, secboot_fuse_info* f) {
  memset(f, 0, sizeof(*f));
  tzbsp_devcfg_prop p, q;
  if (prop(h, "use_root_of_trust_only", &p)) f->use_root_of_trust_only = p.value != 0;
  // The id is set only when both halves exist. The casts keep each half to 32 bits, so the lower
  // one cannot spill into the upper one.
  if (prop(h, "vrn_hw_id_upper", &p) && prop(h, "vrn_hw_id_lower", &q)) {
    f->hw_id = (uint64_t{static_cast<uint32_t>(p.value)} << 32) | static_cast<uint32_t>(q.value);
  }
  if (prop(h, "auth_use_serial_num", &p)) f->auth_use_serial_num = static_cast<uint32_t>(p.value);
  if (prop(h, "serial_num", &p)) f->serial_num = static_cast<uint32_t>(p.value);
  // For this property the value is used as the address of the 32 bytes, hence the length and null
  // tests. With general false the root stays zero for try_secapp_roots to fill in.
  if (general && prop(h, "root_of_trust", &p) && p.length == 32 && p.value != 0) {
    memcpy(f->root_of_trust, reinterpret_cast<const void*>(p.value), 32);
  }
}

// Secure applications get further attempts in tzbsp_secboot_auth_policy: the fused root after a
// failed OEM override, then the table of application roots.
bool is_secure_app(const secboot_image_info* image) {
  return image->sw_type == SECBOOT_SW_TYPE_SECURE_APP;
}

// The secure-application roots, one engine run per 32-byte entry.
uint32_t try_secapp_roots(const secboot_policy_params* params, const secboot_image_info* image,
                          secboot_verified_info* verified, bool* done) {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop roots;
  if (!oem_device("/secboot/oem_secapp", &h) || !prop(&h, "sec_app_roots_of_trust", &roots) ||
      roots.length < 32 || roots.value == 0) {
    return 1;
  }
  secboot_fuse_info f;
  oem_override(&h, false, &f);
  const uint8_t* table = reinterpret_cast<const uint8_t*>(roots.value);
  uint32_t status = 1;
  // The division drops an incomplete last entry: a length of 70 gives two roots and leaves 6 bytes
  // unused. Only the root changes between runs; the other override values stay.
  for (uint32_t i = 0; i < roots.length / 32; ++i) {
    memcpy(f.root_of_trust, table + 32 * i, 32);
    status = tzbsp_secboot_run_engine(params, image, verified, &f);
    if (status == 0) {
      *done = true;
      return 0;
    }
  }
  // With no match, the caller gets the status of the last root tried.
  return status;
}

}  // namespace

extern "C" {

void tzbsp_debug_policy_reset(void) {
  memset(g_policy, 0, sizeof(g_policy));
  g_policy_present = false;
}

// The policy pointer must lead to TZBSP_DEBUG_POLICY_SIZE readable bytes. The checks come before
// the copy, so a rejected record leaves an already adopted policy in place.
void tzbsp_load_debug_policy(const uint8_t* const* policy) {
  if (policy == nullptr || *policy == nullptr) return;
  const uint8_t* p = *policy;
  uint32_t magic, roots, serials;
  memcpy(&magic, p + TZBSP_DP_MAGIC, 4);
  memcpy(&roots, p + TZBSP_DP_ROOT_COUNT, 4);
  memcpy(&serials, p + TZBSP_DP_SERIAL_COUNT, 4);
  if (magic != TZBSP_DEBUG_POLICY_MAGIC) return;
  // A record claiming more roots or serial numbers than it has room for
  // would lead the readers past its end: it is not adopted.
  if (roots > TZBSP_DEBUG_POLICY_MAX_ROOTS || serials > TZBSP_DEBUG_POLICY_MAX_SERIALS) return;
  memcpy(g_policy, p, TZBSP_DEBUG_POLICY_SIZE);
  g_policy_present = true;
}

bool tzbsp_debug_policy_allows(uint32_t flag) {
  uint64_t address = 0;
  // The boot record has to be reported on this call too; a policy adopted earlier is not enough by
  // itself.
  if (tzbsp_get_debug_policy_entry(&address) != 1) return false;
  refresh_policy();
  if (!g_policy_present || flag > 3) return false;
  // Flag 2 is granted when the flags word has bit 2 (0x4) set.
  return (policy_word(TZBSP_DP_FLAGS) >> flag) & 1;
}

// Works on the adopted copy without refreshing it, so tzbsp_secboot_auth_debug_policy refreshes
// first. Software type 3 needs bit 3 (0x8) in the image bitmap and at least one root in the
// policy.
bool tzbsp_debug_policy_covers_image(uint32_t sw_type) {
  return g_policy_present && policy_word(TZBSP_DP_ROOT_COUNT) != 0 &&
         ((policy_word(TZBSP_DP_IMAGE_BITMAP) >> (sw_type & 31)) & 1) != 0;
}

uint32_t tzbsp_secboot_auth_required(const secboot_policy_params* params,
                                     const secboot_image_info* image, uint32_t* required) {
  if (params == nullptr || params->hw == nullptr || params->hw->auth_enabled == nullptr ||
      image == nullptr || required == nullptr) {
    return SECBOOT_POLICY_BAD_ARGUMENT;
  }
  uint32_t enabled = 0;
  if (params->hw->auth_enabled(params->image_class, &enabled) != 0) {
    return SECBOOT_POLICY_READER_FAILED;
  }
  // An unsigned image is turned away here only when the class does not enforce authentication;
  // with enforcement on, the engine gets the image as it is.
  if (enabled == 0 && (image->signature_ptr == nullptr || image->signature_len == 0 ||
                       image->x509_chain_ptr == nullptr || image->x509_chain_len == 0)) {
    return SECBOOT_POLICY_UNSIGNED;
  }
  *required = 1;
  return 0;
}

// Runs one complete engine cycle on its own context. A null override skips set_fuse_info, which is
// how the policy tries the fused root.
uint32_t tzbsp_secboot_run_engine(const secboot_policy_params* params,
                                  const secboot_image_info* image, secboot_verified_info* verified,
                                  const secboot_fuse_info* override_info) {
  const secboot_ops* ops = params->ops;
  if (ops == nullptr || ops->init == nullptr || ops->deinit == nullptr ||
      ops->authenticate == nullptr || ops->set_fuse_info == nullptr || params->hw == nullptr) {
    return SECBOOT_POLICY_BAD_ARGUMENT;
  }
  secboot_context ctx;
  uint32_t status = ops->init(params->hash, &ctx);
  if (status == 0 && override_info != nullptr) {
    // The engine gets a local copy, so the caller's record, which try_secapp_roots reuses for its
    // next root, stays unchanged.
    secboot_fuse_info copy = *override_info;
    status = ops->set_fuse_info(&ctx, &copy);
  }
  if (status == 0) status = ops->authenticate(&ctx, params->image_class, image, verified);
  uint32_t deinit = ops->deinit(&ctx);
  // The first failure wins; a deinit failure is reported only when everything before it succeeded.
  return status != 0 ? status : deinit;
}

uint32_t tzbsp_secboot_auth_debug_policy(secboot_context* ctx, const secboot_policy_params* params,
                                         const secboot_image_info* image,
                                         secboot_verified_info* verified) {
  refresh_policy();
  if (!g_policy_present) return SECBOOT_POLICY_DEBUG_FAILED;
  if (!tzbsp_debug_policy_covers_image(image->sw_type)) return SECBOOT_POLICY_NOT_COVERED;
  const secboot_ops* ops = params->ops;
  if (ops->init(params->hash, ctx) != 0) return SECBOOT_POLICY_DEBUG_FAILED;
  uint32_t count = policy_word(TZBSP_DP_ROOT_COUNT);
  bool ok = false;
  for (uint32_t i = 0; i < count && i < TZBSP_DEBUG_POLICY_MAX_ROOTS && !ok; ++i) {
    // Starts from zero for each root, so just the root and the serial binding are set. The loop
    // ends at the first root that authenticates.
    secboot_fuse_info f = {};
    memcpy(f.root_of_trust, g_policy + TZBSP_DP_ROOTS + 32 * i, 32);
    f.rot_serial_bound = 1;
    if (ops->set_fuse_info(ctx, &f) != 0) break;
    ok = ops->authenticate(ctx, params->image_class, image, verified) == 0;
  }
  ops->deinit(ctx);
  return ok ? 0 : SECBOOT_POLICY_DEBUG_FAILED;
}

// Tries the sources of trust in order and records the one that worked in auth_method. With
// enforcement on, these are the OEM override, the fused root and, for secure applications, their
// root table. The debug policy comes last in either case.
uint32_t tzbsp_secboot_auth_policy(const secboot_policy_params* params,
                                   const secboot_image_info* image,
                                   secboot_verified_info* verified) {
  if (params == nullptr || image == nullptr || verified == nullptr) {
    return SECBOOT_POLICY_BAD_ARGUMENT;
  }
  uint32_t required = 0;
  uint32_t status = tzbsp_secboot_auth_required(params, image, &required);
  if (status != 0) return status;
  uint32_t enabled = 0;
  if (params->hw->auth_enabled(params->image_class, &enabled) != 0) {
    return SECBOOT_POLICY_READER_FAILED;
  }
  // Set before any attempt; each success path below replaces it after its engine run.
  verified->auth_method = SECBOOT_AUTH_NONE;

  if (enabled == 0) {
    // The setting is read again after a delay of random length. A failed read or a changed answer
    // is fatal, so a single wrong 0 does not lead to the path without enforcement.
    status = policy_random_delay();
    if (status != 0) return status;
    uint32_t again = 0;
    if (params->hw->auth_enabled(params->image_class, &again) != 0 || again != 0) {
      tzbsp_err_fatal_code(1);
    }
    if (image->x509_chain_ptr == nullptr || image->signature_ptr == nullptr) {
      return SECBOOT_POLICY_BAD_ARGUMENT;
    }
    secboot_fuse_info zero = {};
    status = tzbsp_secboot_run_engine(params, image, verified, &zero);
    // Without enforcement, an image whose sole failure is the root comparison still passes, marked
    // as not enforced. Other failures go on to the debug policy.
    if (status == 0 || status == SECBOOT_ROOT_MISMATCH) {
      verified->auth_method = SECBOOT_AUTH_NOT_ENFORCED;
      return 0;
    }
  } else {
    tzbsp_devcfg_handle h;
    bool try_fused = true;
    if (oem_device("/secboot/oem_general", &h)) {
      secboot_fuse_info f;
      oem_override(&h, true, &f);
      status = tzbsp_secboot_run_engine(params, image, verified, &f);
      if (status == 0) {
        verified->auth_method = SECBOOT_AUTH_OEM_GENERAL;
        return 0;
      }
      // Once an OEM override exists and fails, the fused root is tried for secure applications
      // only.
      try_fused = is_secure_app(image);
    }
    if (try_fused) {
      status = tzbsp_secboot_run_engine(params, image, verified, nullptr);
      if (status == 0) {
        verified->auth_method = SECBOOT_AUTH_FUSED_ROOT;
        return 0;
      }
      if (is_secure_app(image)) {
        bool done = false;
        status = try_secapp_roots(params, image, verified, &done);
        if (done) {
          verified->auth_method = SECBOOT_AUTH_SECAPP_ROOT;
          return 0;
        }
      }
    }
  }

  secboot_context ctx;
  if (tzbsp_secboot_auth_debug_policy(&ctx, params, image, verified) == 0) {
    verified->auth_method = SECBOOT_AUTH_DEBUG_POLICY;
    return 0;
  }
  // The status is nonzero on every way here: it comes from the last attempt before the debug
  // policy, whose own status is not passed on.
  return status;
}

uint32_t tzbsp_secboot_authenticate(uint32_t image_class, const secboot_image_info* image,
                                    secboot_verified_info* verified, const secboot_ops* ops,
                                    const secboot_hw_ops* hw, const secboot_hash_ops* hash) {
  secboot_policy_params params = {image_class, {0, 0}, ops, hw, hash};
  return tzbsp_secboot_auth_policy(&params, image, verified);
}

// Verifies for image class 1. The fuse registers are read during authentication, so the hardware
// regions are mapped around that call and unmapped whatever its result; the early return comes
// before any mapping.
int tzbsp_pil_secboot_verify(const secboot_image_info* image, secboot_verified_info* verified) {
  secboot_ops ops;
  secboot_hw_ops hw;
  if (secboot_get_ops(&ops) != 0 || secboot_hw_get_ops(&hw) != 0) return -1;
  static const uint32_t kMap[] = {0, 2, 1, 3};
  for (uint32_t id : kMap) tzbsp_map_hw_region(id);
  uint32_t status =
      tzbsp_secboot_authenticate(1, image, verified, &ops, &hw, &g_secboot_ce_hash_ops);
  for (uint32_t id : kMap) tzbsp_unmap_hw_region(id);
  return status == 0 ? 0 : -1;
}

}  // extern "C"
