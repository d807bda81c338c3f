// The secure-boot policy: which root authenticates an image, from the fuse
// words, the OEM configuration (a second devcfg blob built by the blob tool)
// and the debug policy record 512 of the boot information.
#include "secure/security/secboot_policy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/phys.h"
#include "secure/security/secboot_test_support.h"

namespace {

using namespace secboot_test;

// Drives the secure-boot policy end to end on simulated device state and checks both the returned
// status and the auth_method that names the deciding root. A case sets up registers, a devcfg blob
// or a debug policy record, signs an image under one of four cached test roots, and passes it to
// the policy through Verify. That state lives in registers and physical memory rather than in the
// fixture, so it must be in place before Verify runs, and the loops that vary it call Reset before
// each row.
constexpr uint64_t kChipId = 0x0009a0e1;
constexpr uint64_t kFusedHwId = kChipId << 32 | 0x00010000;  // class word bit 8 clear
constexpr uint64_t kPolicyAddr = 0x066a1000;

struct Root {
  Cert root, ca;
  Bytes hash;
};

// Builds root `which` (0 to 3, not range-checked) on first use and keeps it for the whole process,
// so the returned reference stays valid across tests. The number in the subject name makes the
// certificates, and therefore their hashes, differ.
const Root& MakeRoot(int which) {
  static Root* roots[4] = {};
  if (roots[which] == nullptr) {
    auto* r = new Root;
    std::string n = std::to_string(which);
    r->root = SelfSigned(Key(2048), "/CN=Policy Root " + n, kRootExt);
    r->ca = Issue(Key(2048), "/CN=Policy CA " + n, r->root, kCaExt);
    r->hash = Sha256(r->root.der);
    roots[which] = r;
  }
  return *roots[which];
}
enum { kFused, kOem, kSecApp, kDebug };

class SecbootPolicyTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    soc::PokeRegister(tzbsp_layout::kSecbootChipId, kChipId);
    SetFusedRoot(MakeRoot(kFused).hash);
    Enforce(true);
  }

  // Writes the word of image class 1. Bit 5 turns enforcement on and bit 4 selects the fused key
  // hash, so the word is 0x30 when enforced and 0x10 when not. Bit 8 stays clear, which is what
  // makes kFusedHwId the device's hardware id.
  void Enforce(bool on) {
    soc::PokeRegister(tzbsp_layout::kSecbootClassBase + 4, (on ? 1u << 5 : 0) | 1u << 4);
  }

  // Stores the 32 hash bytes as eight words in host byte order, so the reader gets the same byte
  // sequence back. The hash must hold at least 32 bytes.
  void SetFusedRoot(const Bytes& hash) {
    for (int i = 0; i < 32; i += 4) {
      uint32_t w;
      std::memcpy(&w, hash.data() + i, 4);
      soc::PokeRegister(tzbsp_layout::kSecbootKeyHash1 + i, w);
    }
  }

  // An image of software type `type` under the root's CA, signed for hw_id.
  SignedImage Signed(const Root& r, uint32_t type, uint64_t hw_id, uint32_t version = 5) {
    // The same software and hardware ids go into the certificate and into the signing recipe. If
    // they differed, the image signature would fail before a case could say anything about roots.
    // Version 5 and type 3 give SW_ID 0x0000000500000003.
    Cert att = Issue(Key(2048),
                     "/CN=img" + Ou("SW_ID", uint64_t{version} << 32 | type) + Ou("HW_ID", hw_id) +
                         OuRaw("0000", "SHA256"),
                     r.ca, kAttestExt);
    // The recipe takes a pointer into atts_, which a later push_back may invalidate, so the image
    // is made before another certificate is added.
    atts_.push_back(att);
    ImageRecipe recipe;
    recipe.chain = {&atts_.back(), &r.ca, &r.root};
    recipe.signing_key = att.key;
    recipe.sw_id = uint64_t{version} << 32 | type;
    recipe.hw_id = hw_id;
    SignedImage img = MakeImage(recipe);
    img.info.sw_type = type;
    return img;
  }

  // The second devcfg blob with the given description lines.
  void Devcfg(const std::string& text) {
    crypto_test::TempDir dir;
    crypto_test::WriteFile(dir.Path("d.txt"), Bytes(text.begin(), text.end()));
    int status = 0;
    std::string out = crypto_test::Run(std::string(DEVCFG_BLOB_TOOL) + " --binary 0x862d4000 " +
                                           dir.Path("d.txt") + " " + dir.Path("d.bin") + " 2>&1",
                                       &status);
    // A fatal assertion in a helper leaves only the helper. The calling test carries on without
    // the new blob, so its later failures follow from this one.
    ASSERT_EQ(status, 0) << out << text;
    Bytes blob = crypto_test::ReadFile(dir.Path("d.bin"));
    void* at = phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, blob.size());
    ASSERT_NE(at, nullptr);
    std::memcpy(at, blob.data(), blob.size());
  }

  // A byte-array property of exactly b.size() bytes.
  static std::string BytesProp(const std::string& name, const Bytes& b) {
    // The size comes first, then each byte in decimal: {1, 255} named x becomes "  struct x 2 1
    // 255". The size of b is thus the property size the policy sees.
    std::string s = "  struct " + name + " " + std::to_string(b.size());
    for (uint8_t v : b) s += " " + std::to_string(v);
    return s + "\n";
  }

  // A debug policy record 512.
  void DebugPolicy(uint64_t flags, uint32_t bitmap, const std::vector<Bytes>& roots,
                   uint32_t root_count, uint32_t serial_count = 1) {
    // Record index 1 is only in use because the count is 2. Lowering the count to 1 later is
    // enough to take the policy away again.
    g_tzbsp_boot_info.count = 2;
    g_tzbsp_boot_info.records[1].image_id = TZBSP_BOOT_ID_DEBUG_POLICY;
    g_tzbsp_boot_info.records[1].entry = kPolicyAddr;
    auto* p = static_cast<uint8_t*>(phys_ptr(kPolicyAddr, TZBSP_DEBUG_POLICY_SIZE));
    std::memset(p, 0, TZBSP_DEBUG_POLICY_SIZE);
    const uint32_t head[3] = {TZBSP_DEBUG_POLICY_MAGIC, TZBSP_DEBUG_POLICY_SIZE, 2};
    std::memcpy(p, head, sizeof(head));
    std::memcpy(p + TZBSP_DP_FLAGS, &flags, 8);
    std::memcpy(p + TZBSP_DP_IMAGE_BITMAP, &bitmap, 4);
    std::memcpy(p + TZBSP_DP_ROOT_COUNT, &root_count, 4);
    // At most four hashes are copied, since 28 + 4 * 32 = 156 is where the serial count begins.
    // root_count is written as given, so a record can claim more roots than it holds.
    for (size_t i = 0; i < roots.size() && i < 4; ++i) {
      std::memcpy(p + TZBSP_DP_ROOTS + 32 * i, roots[i].data(), 32);
    }
    std::memcpy(p + TZBSP_DP_SERIAL_COUNT, &serial_count, 4);
  }

  uint32_t Verify(const SignedImage& img) {
    secboot_ops ops;
    secboot_hw_ops hw;
    EXPECT_EQ(secboot_get_ops(&ops), 0u);
    EXPECT_EQ(secboot_hw_get_ops(&hw), 0u);
    verified_ = {};
    // 99 is none of the SECBOOT_AUTH values, so a case that reads auth_method afterwards also
    // proves that the policy wrote it, on failure as well as on success.
    verified_.auth_method = 99;
    return tzbsp_secboot_authenticate(1, &img.info, &verified_, &ops, &hw, &g_secboot_ce_hash_ops);
  }

  // A fresh device in the middle of a case.
  void Reset() {
    // SetUp runs a second time within one test, without a TearDown in between, so the RSA scratch
    // left by earlier verifications is given back first. atts_ and verified_ keep their contents.
    ce_rsa_release_public_scratch();
    SetUp();
  }

  std::vector<Cert> atts_;
  secboot_verified_info verified_{};
};

TEST_F(SecbootPolicyTest, FusedRootWithoutOemConfiguration) {
  SignedImage img = Signed(MakeRoot(kFused), 3, kFusedHwId);
  EXPECT_EQ(Verify(img), 0u);
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_FUSED_ROOT);
  EXPECT_EQ(tzbsp_pil_secboot_verify(&img.info, &verified_), 0);
  EXPECT_EQ(verified_.sw_id, uint64_t{5} << 32 | 3);
  SignedImage other = Signed(MakeRoot(kOem), 3, kFusedHwId);
  EXPECT_EQ(Verify(other), SECBOOT_ROOT_MISMATCH);
  // Verify had preset 99, so a failed authentication must itself set the method back to none.
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_NONE);
  EXPECT_EQ(tzbsp_pil_secboot_verify(&other.info, &verified_), -1);
}

// With "/secboot/oem_general" present the OEM root comes first; an image of
// another type is then not tried against the fused root.
TEST_F(SecbootPolicyTest, OemGeneralRoot) {
  const Root& oem = MakeRoot(kOem);
  Devcfg("device \"/secboot/oem_general\"\n" + BytesProp("root_of_trust", oem.hash));
  EXPECT_EQ(Verify(Signed(oem, 3, 0)), 0u) << "the override's hardware id is 0";
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_OEM_GENERAL);
  EXPECT_EQ(Verify(Signed(MakeRoot(kFused), 3, kFusedHwId)), SECBOOT_ROOT_MISMATCH);
  // The type-3 image above stopped at the OEM mismatch although the fused root would have matched.
  // Type 12 goes on to the fused root and passes with the fuses' hardware id.
  EXPECT_EQ(Verify(Signed(MakeRoot(kFused), 12, kFusedHwId)), 0u);
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_FUSED_ROOT);
}

TEST_F(SecbootPolicyTest, OemOverrideProperties) {
  const Root& oem = MakeRoot(kOem);
  // Both wrong-sized values begin with the correct root bytes, so only the property's length can
  // cause the refusal, not its contents.
  Bytes short_root(31), long_root(33, 0);
  std::memcpy(short_root.data(), oem.hash.data(), 31);
  std::memcpy(long_root.data(), oem.hash.data(), 32);
  const std::string dev = "device \"/secboot/oem_general\"\n";
  // image_hw_id is the id the image is signed for, and status tells whether it equals the id the
  // policy settled on. With only the lower word configured the id stays 0, so an image for 0x5678
  // ends in SECBOOT_HW_ID.
  struct {
    const char* what;
    std::string props;
    uint64_t image_hw_id;
    uint32_t status;
  } cases[] = {
      {"32-byte root", BytesProp("root_of_trust", oem.hash), 0, 0},
      {"31-byte root ignored", BytesProp("root_of_trust", short_root), 0, SECBOOT_ROOT_MISMATCH},
      {"33-byte root ignored", BytesProp("root_of_trust", long_root), 0, SECBOOT_ROOT_MISMATCH},
      {"both hardware id words",
       BytesProp("root_of_trust", oem.hash) +
           "  u32 vrn_hw_id_upper 0x1234\n  u32 vrn_hw_id_lower 0x5678\n",
       0x0000123400005678ull, 0},
      {"the upper word alone leaves 0",
       BytesProp("root_of_trust", oem.hash) + "  u32 vrn_hw_id_upper 0x1234\n", 0, 0},
      {"the lower word alone leaves 0",
       BytesProp("root_of_trust", oem.hash) + "  u32 vrn_hw_id_lower 0x5678\n",
       0x0000000000005678ull, SECBOOT_HW_ID},
      {"root of trust only: the rest from the fuses",
       BytesProp("root_of_trust", oem.hash) +
           "  u32 use_root_of_trust_only 1\n  u32 vrn_hw_id_upper 0x1234\n"
           "  u32 vrn_hw_id_lower 0x5678\n",
       kFusedHwId, 0},
  };
  for (const auto& c : cases) {
    Reset();
    Devcfg(dev + c.props);
    // A failed OEM attempt of a non-12 image reports its own status (the
    // debug policy is absent).
    EXPECT_EQ(Verify(Signed(oem, 3, c.image_hw_id)), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_OEM_GENERAL) << c.what;
    }
  }
}

TEST_F(SecbootPolicyTest, SecureAppRootsAfterTheFusedRoot) {
  const Root& app = MakeRoot(kSecApp);
  // The property is an array of 32-byte roots. Placing the match in the second entry shows that
  // the search goes past a mismatch.
  Bytes roots(64, 0x5a);  // an entry that matches nothing, then the app root
  std::memcpy(roots.data() + 32, app.hash.data(), 32);
  Devcfg("device \"/secboot/oem_secapp\"\n" + BytesProp("sec_app_roots_of_trust", roots));
  EXPECT_EQ(Verify(Signed(app, 12, 0)), 0u);
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_SECAPP_ROOT);
  EXPECT_EQ(Verify(Signed(app, 3, 0)), SECBOOT_ROOT_MISMATCH) << "only software type 12";
  EXPECT_EQ(Verify(Signed(MakeRoot(kFused), 12, kFusedHwId)), 0u);
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_FUSED_ROOT);
  Reset();  // no configuration: a missing secure-app device fails with 1
  EXPECT_EQ(Verify(Signed(app, 12, 0)), 1u);
}

TEST_F(SecbootPolicyTest, DebugPolicyRoots) {
  const Root& dbg = MakeRoot(kDebug);
  SignedImage img = Signed(dbg, 3, 0);
  // Flags 0x2 sets bit 1 alone, which the allows checks below rely on. Bitmap bit 3 covers
  // software type 3, and the matching root is second in the list.
  DebugPolicy(0x2, 1u << 3, {Bytes(32, 1), dbg.hash}, 2);
  EXPECT_EQ(Verify(img), 0u);
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_DEBUG_POLICY);
  EXPECT_TRUE(tzbsp_debug_policy_allows(1));
  EXPECT_FALSE(tzbsp_debug_policy_allows(0));
  EXPECT_FALSE(tzbsp_debug_policy_allows(4));
  // The image's bit alone does not cover it.
  secboot_ops ops;
  secboot_hw_ops hw;
  secboot_get_ops(&ops);
  secboot_hw_get_ops(&hw);
  secboot_policy_params params = {1, {0, 0}, &ops, &hw, &g_secboot_ce_hash_ops};
  secboot_context ctx;
  tzbsp_debug_policy_reset();
  // Bitmap bit 3 covers the image, but there is no root to try. The next record is the reverse: it
  // has the right root, but bit 4 covers type 4 instead of 3.
  DebugPolicy(0x2, 1u << 3, {}, 0);
  EXPECT_EQ(tzbsp_secboot_auth_debug_policy(&ctx, &params, &img.info, &verified_),
            SECBOOT_POLICY_NOT_COVERED);
  DebugPolicy(0x2, 1u << 4, {dbg.hash}, 1);
  EXPECT_EQ(tzbsp_secboot_auth_debug_policy(&ctx, &params, &img.info, &verified_),
            SECBOOT_POLICY_NOT_COVERED);
  g_tzbsp_boot_info.count = 1;
  // A copy adopted earlier would outlive the record, so it has to be dropped for the policy to
  // count as absent.
  tzbsp_debug_policy_reset();
  EXPECT_EQ(tzbsp_secboot_auth_debug_policy(&ctx, &params, &img.info, &verified_),
            SECBOOT_POLICY_DEBUG_FAILED);
  EXPECT_FALSE(tzbsp_debug_policy_allows(1)) << "no record 512";
}

// A record claiming more roots or serial numbers than it has room for is
// not adopted, so none of its flags or roots count.
TEST_F(SecbootPolicyTest, OversizedDebugPolicyIsNotAdopted) {
  struct {
    uint32_t roots, serials;
    // The first row sits exactly on both limits and the next two exceed one limit each. 0xffffffff
    // roots of 32 bytes would wrap to 0xffffffe0 in 32-bit arithmetic, so the count itself has to
    // be bounded.
    bool adopted;
  } cases[] = {{4, 200, true}, {5, 1, false}, {1, 201, false}, {0xffffffffu, 1, false}};
  for (const auto& c : cases) {
    Reset();
    DebugPolicy(0xf, 0xffffffffu, {MakeRoot(kDebug).hash}, c.roots, c.serials);
    EXPECT_EQ(tzbsp_debug_policy_allows(3), c.adopted) << c.roots << " " << c.serials;
    EXPECT_EQ(tzbsp_debug_policy_covers_image(3), c.adopted);
  }
  Reset();
  DebugPolicy(0xf, 1u << 3, {MakeRoot(kDebug).hash}, 5);
  // The record names the image's root and covers type 3, yet its claim of 5 roots discards it
  // whole. What remains is the fused root's mismatch.
  EXPECT_EQ(Verify(Signed(MakeRoot(kDebug), 3, 0)), SECBOOT_ROOT_MISMATCH);
}

// Not enforced: any root passes with all-zero device values (method 2), but
// the chain and the policy fields are still checked.
TEST_F(SecbootPolicyTest, NotEnforced) {
  Enforce(false);
  const Root& any = MakeRoot(kOem);
  EXPECT_EQ(Verify(Signed(any, 3, 0)), 0u);
  EXPECT_EQ(verified_.auth_method, SECBOOT_AUTH_NOT_ENFORCED);
  SignedImage broken = Signed(any, 3, 0);
  // A DER certificate starts with the SEQUENCE tag 0x30. 0x31 is the SET tag, so parsing stops at
  // the first byte.
  broken.chain[0] = 0x31;
  EXPECT_EQ(Verify(broken), SECBOOT_CHAIN_UNPARSABLE);
  SignedImage old = Signed(any, 3, 0, 13);
  // info.sw_version is the lowest version accepted. The certificate carries 13, one below it.
  old.info.sw_version = 14;
  EXPECT_EQ(Verify(old), SECBOOT_SW_VERSION);
  SignedImage unsigned_image = Signed(any, 3, 0);
  // A zero signature length is reported with the policy's own status, so lack of enforcement does
  // not let an unsigned image pass.
  unsigned_image.info.signature_len = 0;
  EXPECT_EQ(Verify(unsigned_image), SECBOOT_POLICY_UNSIGNED);
  EXPECT_EQ(tzbsp_secboot_authenticate(1, nullptr, &verified_, nullptr, nullptr, nullptr),
            SECBOOT_POLICY_BAD_ARGUMENT);
}

}  // namespace
