// Signed ELF images made by the hash-segment tool and openssl: the layout as
// readelf reports it, and their authentication through tzbsp_image_auth.
#include <gtest/gtest.h>

#include <cstring>

#include "secure/crypto/crypto_test_fixture.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/phys.h"
#include "secure/security/secboot_elf.h"
#include "secure/security/secboot_image.h"
#include "secure/security/secboot_test_support.h"

namespace {

using namespace secboot_test;
using crypto_test::ReadFile;
using crypto_test::Run;
using crypto_test::WriteFile;

constexpr uint64_t kChipId = 0x0009a0e1;
// What secboot_hw_get_hw_id yields for the SetUp registers: the chip id above the fixed low half
// 0x00010000, since bit 8 of the class word is clear.
constexpr uint64_t kHwId = kChipId << 32 | 0x00010000;
// The low half, 3, matches the software type SetUp stores in g_tzbsp_image_auth_sw_type.
constexpr uint64_t kSwId = uint64_t{7} << 32 | 3;
constexpr uint64_t kImageAddr = 0x066b0000;  // on-chip memory

// Appends from to the end of to.
void Append(Bytes& to, const Bytes& from) {
  const size_t at = to.size();
  to.resize(at + from.size());
  // An empty vector may return a null data pointer, which memcpy must not be given.
  if (!from.empty()) std::memcpy(to.data() + at, from.data(), from.size());
}

// A 64-bit (or 32-bit) ELF file: the NULL header over the ELF header and the
// program headers, the NULL header reserved for the hash segment, text with
// a marker, data, and an empty segment.
Bytes MakeElf(bool is64) {
  // The headers take 64 + 56 * 5 = 344 bytes in the 64-bit file and 52 + 32 * 5 = 212 in the
  // 32-bit one; segment contents follow without padding.
  const uint32_t eh = is64 ? 64 : 52, ph = is64 ? 56 : 32, n = 5;
  Bytes f(eh + ph * n, 0);
  std::memcpy(f.data(),
              "\x7f"
              "ELF",
              4);
  f[4] = is64 ? 2 : 1;
  f[5] = 1;
  f[6] = 1;
  // Writes the value low byte first, as a little-endian file needs: put(16, 3, 2) stores 03 00.
  auto put = [&f](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(16, 3, 2);                // ET_DYN
  put(18, is64 ? 183 : 40, 2);  // AArch64 or ARM
  put(20, 1, 4);
  if (is64) {
    put(32, eh, 8);
    put(52, eh, 2);
    put(54, ph, 2);
    put(56, n, 2);
  } else {
    put(28, eh, 4);
    put(40, eh, 2);
    put(42, ph, 2);
    put(44, n, 2);
  }
  struct Seg {
    uint32_t type, flags;
    Bytes data;
    uint64_t memsz;
  };
  std::string marker = "trusted image loader marker";
  // Both NULL headers have type 0, so the segment type bits in the flags tell them apart:
  // 0x7000000 does not match the hash segment's 0x2000000. A final 0 means that the memory size
  // equals the file size.
  Seg segs[n] = {{0, 0x7000000, {}, 0},
                 {0, 0x2000000, {}, 0},
                 {1, 5, Bytes(marker.begin(), marker.end()), 0x1000},
                 {1, 6, Bytes(300, 0x5a), 0x1000},
                 {1, 6, {}, 0x100}};
  for (uint32_t i = 0; i < n; ++i) {
    // The offset must be taken before Append grows the file. In the 64-bit file the 27-byte marker
    // lands at 344 and the 300 data bytes at 371, for 671 bytes in all. Segment 0 runs from 0 to
    // the end of the headers.
    uint64_t off = i == 0 ? 0 : f.size(), size = i == 0 ? f.size() : segs[i].data.size();
    Append(f, segs[i].data);
    size_t at = eh + ph * i;
    put(at, segs[i].type, 4);
    if (is64) {
      put(at + 4, segs[i].flags, 4);
      put(at + 8, size ? off : 0, 8);
      put(at + 16, 0x1000 * i, 8);
      put(at + 32, size, 8);
      put(at + 40, segs[i].memsz ? segs[i].memsz : size, 8);
    } else {
      put(at + 4, size ? off : 0, 4);
      put(at + 8, 0x1000 * i, 4);
      put(at + 16, size, 4);
      put(at + 20, segs[i].memsz ? segs[i].memsz : size, 4);
      put(at + 24, segs[i].flags, 4);
    }
  }
  return f;
}

struct Chain {
  Cert root, ca, att;
};
// Built on first use and kept for the life of the process, so the root hash that SetUp puts in the
// registers belongs to the chain that SignElf uses.
const Chain& SharedChain() {
  static Chain* c = [] {
    auto* p = new Chain;
    p->root = SelfSigned(Key(2048), "/CN=Image Root", kRootExt);
    p->ca = Issue(Key(2048), "/CN=Image CA", p->root, kCaExt);
    // The leaf's OU values must agree with the device: SW_ID and HW_ID repeat the constants above,
    // while APP_ID is read back at the end of the tool test.
    p->att = Issue(Key(2048),
                   "/CN=Image" + Ou("SW_ID", kSwId) + Ou("HW_ID", kHwId) + OuRaw("0000", "SHA256") +
                       Ou("APP_ID", 0x1122334455667788ull),
                   p->ca, kAttestExt);
    return p;
  }();
  return *c;
}

// IN -> signed file through the tool, with the signature from openssl.
Bytes SignElf(const Bytes& elf, const crypto_test::TempDir& dir) {
  // Signing takes three steps in a fixed order. The tool's add command writes out.elf and the
  // value to sign, h2; the leaf key signs h2; the sign command then puts that signature into
  // out.elf.
  const Chain& c = SharedChain();
  WriteFile(dir.Path("in.elf"), elf);
  WriteFile(dir.Path("att.der"), c.att.der);
  WriteFile(dir.Path("ca.der"), c.ca.der);
  WriteFile(dir.Path("root.der"), c.root.der);
  int status = 0;
  char ids[80];
  std::snprintf(ids, sizeof(ids), " --sw-id %llx --hw-id %llx", (unsigned long long)kSwId,
                (unsigned long long)kHwId);
  // The signature size is set before a signature exists: a 2048-bit RSA key gives 2048 / 8 = 256
  // bytes.
  std::string out = Run(std::string(HASH_SEGMENT_TOOL) + " add " + dir.Path("in.elf") + " " +
                            dir.Path("out.elf") + " --chain " + dir.Path("att.der") + "," +
                            dir.Path("ca.der") + "," + dir.Path("root.der") + " --sig-size 256" +
                            ids + " --h2 " + dir.Path("h2") + " 2>&1",
                        &status);
  EXPECT_EQ(status, 0) << out;
  WriteFile(dir.Path("sig"), SignRaw(c.att.key, ReadFile(dir.Path("h2"))));
  out = Run(std::string(HASH_SEGMENT_TOOL) + " sign " + dir.Path("out.elf") + " " +
                dir.Path("sig") + " 2>&1",
            &status);
  EXPECT_EQ(status, 0) << out;
  return ReadFile(dir.Path("out.elf"));
}

// The parameter picks 64-bit (true) or 32-bit (false) files. BuildMadeImagesAuthenticate uses the
// fixture through TEST_F, without a parameter, so it must not call GetParam.
class SecbootImageTest : public CryptoTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    const Bytes hash = Sha256(SharedChain().root.der);
    // Stores the hash as eight words in memory order, the reverse of what read_bytes does when the
    // root is fetched.
    for (int i = 0; i < 32; i += 4) {
      uint32_t w;
      std::memcpy(&w, hash.data() + i, 4);
      soc::PokeRegister(tzbsp_layout::kSecbootKeyHash1 + i, w);
    }
    soc::PokeRegister(tzbsp_layout::kSecbootChipId, kChipId);
    // The word of class 1: bit 5 turns authentication on and bit 4 takes the root from the fused
    // key hash.
    soc::PokeRegister(tzbsp_layout::kSecbootClassBase + 4, 1u << 5 | 1u << 4);
    g_tzbsp_image_auth_sw_type = 3;
  }
  // The software type is a global that outlives the test, and one test changes it to 4, so it goes
  // back to 0 here.
  void TearDown() override {
    g_tzbsp_image_auth_sw_type = 0;
    CryptoTest::TearDown();
  }

  // Copies the whole file to the image address on each call, so damage from an earlier case does
  // not carry over.
  int AuthAt(const Bytes& file) {
    void* at = phys_ptr(kImageAddr, file.size());
    EXPECT_NE(at, nullptr);
    std::memcpy(at, file.data(), file.size());
    return tzbsp_image_auth(kImageAddr, static_cast<uint32_t>(file.size()));
  }
};

TEST_P(SecbootImageTest, ToolMadeImageAuthenticates) {
  crypto_test::TempDir dir;
  Bytes file = SignElf(MakeElf(GetParam()), dir);
  ASSERT_FALSE(file.empty());
  // readelf sees the hash segment as the second NULL header, not loaded,
  // beside three loadable segments.
  int status = 0;
  std::string layout = crypto_test::Run("readelf -lW " + dir.Path("out.elf") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << layout;
  EXPECT_NE(layout.find("There are 5 program headers"), std::string::npos) << layout;
  // The second search starts one past the first match, which skips the header that covers the ELF
  // header.
  const size_t second_null = layout.find("NULL", layout.find("NULL") + 1);
  ASSERT_NE(second_null, std::string::npos) << layout;
  const std::string row = layout.substr(second_null, layout.find('\n', second_null) - second_null);
  // The zero has six hex digits in the 64-bit listing and five in the 32-bit one; the trailing
  // space makes it match a complete field.
  EXPECT_NE(row.find(GetParam() ? "0x000000 " : "0x00000 "), std::string::npos) << row;
  size_t loads = 0;
  for (size_t p = layout.find("LOAD"); p != std::string::npos; p = layout.find("LOAD", p + 1)) {
    ++loads;
  }
  EXPECT_EQ(loads, 3u) << layout;

  EXPECT_EQ(AuthAt(file), 0);
  // The hash table binds every segment and the headers.
  secboot_elf elf;
  ASSERT_EQ(secboot_elf_parse(file.data(), file.size(), &elf), 0);
  EXPECT_EQ(elf.hash_index, 1u);
  EXPECT_EQ(elf.phdrs[1].flags, SECBOOT_HASH_SEGMENT_FLAGS);
  // One position per part of the file. The program header case hits the virtual address of header
  // 2, at 64 + 112 + 16 = 192 or 52 + 64 + 8 = 124. The parser does not read that field, so the
  // digest in entry 0 has to catch the change.
  struct {
    const char* what;
    size_t at;
  } cases[] = {
      {"text byte", static_cast<size_t>(elf.phdrs[2].offset + 3)},
      {"data byte", static_cast<size_t>(elf.phdrs[3].offset + 299)},
      {"program header", static_cast<size_t>(GetParam() ? 64 + 56 * 2 + 16 : 52 + 32 * 2 + 8)},
      {"hash table entry 0", static_cast<size_t>(elf.phdrs[1].offset + 40)},
  };
  for (const auto& c : cases) {
    Bytes bad = file;
    // Flipping a bit changes the byte whatever its value; storing a constant might not.
    bad[c.at] ^= 0x40;
    EXPECT_EQ(AuthAt(bad), -1) << c.what;
  }
  // The application id among the OU values of the chain.
  secboot_image_info info;
  ASSERT_EQ(secboot_elf_image_info(file.data(), file.size(), elf, &info), 0);
  uint64_t app_id = 0;
  EXPECT_EQ(secboot_find_ou_value(&app_id, "APP_ID", 6, info.x509_chain_ptr, info.x509_chain_len),
            0u);
  EXPECT_EQ(app_id, 0x1122334455667788ull);
  // Another software type is refused.
  g_tzbsp_image_auth_sw_type = 4;
  EXPECT_EQ(AuthAt(file), -1);
}

INSTANTIATE_TEST_SUITE_P(ElfClasses, SecbootImageTest, ::testing::Values(true, false));

// The trusted test images of the build, signed for hardware id 0 under the
// build's test root.
TEST_F(SecbootImageTest, BuildMadeImagesAuthenticate) {
  // The closing null ends the loop below, and when neither image macro is defined it is the first
  // element and the test is skipped.
  const char* images[] = {
#ifdef TRUSTED_TEST_IMAGE_aarch64
      TRUSTED_TEST_IMAGE_aarch64,
#endif
#ifdef TRUSTED_TEST_IMAGE_arm32
      TRUSTED_TEST_IMAGE_arm32,
#endif
      nullptr};
  if (images[0] == nullptr) GTEST_SKIP() << "no cross compiler: no trusted test images";
  const Bytes root = ReadFile(TRUSTED_IMAGE_ROOT_HASH);
  ASSERT_EQ(root.size(), 32u);
  for (int i = 0; i < 32; i += 4) {
    uint32_t w;
    std::memcpy(&w, root.data() + i, 4);
    soc::PokeRegister(tzbsp_layout::kSecbootKeyHash1 + i, w);
  }
  // Hardware id 0: chip id 0 and the fused low half, an OEM word of 0.
  soc::PokeRegister(tzbsp_layout::kSecbootChipId, 0);
  // Bit 8 makes secboot_hw_get_hw_id read the OEM word in place of 0x00010000; bit 6 is clear, so
  // the serial number is not used.
  soc::PokeRegister(tzbsp_layout::kSecbootClassBase + 4, 1u << 8 | 1u << 5 | 1u << 4);
  for (const char* path : images) {
    if (path == nullptr) break;
    Bytes file = ReadFile(path);
    ASSERT_FALSE(file.empty()) << path;
    EXPECT_EQ(AuthAt(file), 0) << path;
    secboot_elf elf;
    secboot_image_info info;
    ASSERT_EQ(secboot_elf_parse(file.data(), file.size(), &elf), 0) << path;
    ASSERT_EQ(secboot_elf_image_info(file.data(), file.size(), elf, &info), 0) << path;
    uint64_t app_id = 0;
    secboot_find_ou_value(&app_id, "APP_ID", 6, info.x509_chain_ptr, info.x509_chain_len);
    EXPECT_EQ(app_id, 0xCAFE0001u) << path;
  }
}

TEST(SecbootElf, RefusesMalformedFiles) {
  Bytes good = MakeElf(true);
  secboot_elf elf;
  ASSERT_EQ(secboot_elf_parse(good.data(), good.size(), &elf), 0);
  EXPECT_EQ(elf.hash_index, 1u);
  // Each case replaces one byte of a good 64-bit file. Byte 187 is the top of the low offset word
  // of header 2, turning 0x158 into 0x7f000158; byte 127 is the top byte of header 1's flags,
  // which removes its segment type 2.
  struct {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"big-endian", 5, 2},
      {"program headers elsewhere", 32, 0x80},
      {"entry size", 54, 0x20},
      {"segment past the end", 64 + 56 * 2 + 8 + 3, 0x7f},
      {"no hash segment", 64 + 56 + 7, 0},
  };
  for (const auto& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(secboot_elf_parse(bad.data(), bad.size(), &elf), -1) << c.what;
  }
  // 40 bytes is below the 52 that the smallest ELF header needs.
  EXPECT_EQ(secboot_elf_parse(good.data(), 40, &elf), -1);
  // Without a hash segment's contents, no image description.
  ASSERT_EQ(secboot_elf_parse(good.data(), good.size(), &elf), 0);
  secboot_image_info info;
  // MakeElf leaves the hash segment empty. The parser accepts that, but a size of 0 is below
  // SECBOOT_HEADER_SIZE.
  EXPECT_EQ(secboot_elf_image_info(good.data(), good.size(), elf, &info), -1);
}

}  // namespace
