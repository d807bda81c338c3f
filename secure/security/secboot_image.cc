// Authentication of a signed ELF image in memory for the kernel's own image
// loader (tzbsp_image_auth): the hash segment is found and its hash table
// checked against the file, then the secure-boot policy authenticates the
// header and hash table for the image class.
#include <string.h>

#include "secure/kernel/phys.h"
#include "secure/kernel/platform_interim.h"
#include "secure/security/secboot_elf.h"
#include "secure/security/secboot_image.h"
#include "secure/security/secboot_policy.h"

extern "C" {

uint32_t g_tzbsp_image_auth_sw_type = 0;
uint32_t g_tzbsp_image_auth_sw_version = 0;

}  // extern "C"

namespace {

tzbsp_image_auth_ctx g_ctx;

}  // namespace

extern "C" {

void* tzbsp_image_auth_ctx_create(void) {
  memset(&g_ctx, 0, sizeof(g_ctx));
  if (secboot_get_ops(&g_ctx.ops) != 0 || secboot_hw_get_ops(&g_ctx.hw) != 0) return nullptr;
  g_ctx.hash = &g_secboot_ce_hash_ops;
  g_ctx.sw_type = g_tzbsp_image_auth_sw_type;
  g_ctx.sw_version = g_tzbsp_image_auth_sw_version;
  return &g_ctx;
}

void tzbsp_image_auth_ctx_release(void* ctx) {
  if (ctx != nullptr) memset(ctx, 0, sizeof(tzbsp_image_auth_ctx));
}

int tzbsp_secboot_auth_image(uint32_t image_class, uint64_t image, uint32_t length, void* ctx) {
  auto* c = static_cast<tzbsp_image_auth_ctx*>(ctx);
  const auto* file = static_cast<const uint8_t*>(phys_ptr(image, length));
  if (c == nullptr || c->hash == nullptr || file == nullptr) return -1;
  secboot_elf elf;
  secboot_image_info info;
  if (secboot_elf_parse(file, length, &elf) != 0 ||
      secboot_elf_image_info(file, length, elf, &info) != 0 ||
      secboot_elf_check_digests(file, elf, info, c->hash) != 0) {
    return -1;
  }
  info.sw_type = c->sw_type;
  info.sw_version = c->sw_version;
  uint32_t status =
      tzbsp_secboot_authenticate(image_class, &info, &c->verified, &c->ops, &c->hw, c->hash);
  return status == 0 ? 0 : -1;
}

}  // extern "C"
