// The trusted-app ELF loader over images built by the cross toolchains and
// signed by the image helper: placement, segment copies, relocations checked
// against readelf, the metadata checks and the secure-app region's rules.
#include "secure/apps/elf_loader.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stdio.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/normal_world/normal_world.h"
#include "platform/soc/soc.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"

namespace {

using normal_world::NormalWorld;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kRegion = NormalWorld::kAppRegionBase;
constexpr uint64_t kRegionSize = NormalWorld::kAppRegionSize;
constexpr uint64_t k2M = 0x200000;

struct Image {
  const char* name;
  const char* path;
  bool is64;
};

const Image kImages[] = {
#ifdef ELF_TEST_IMAGE_aarch64
    {"elf64", ELF_TEST_IMAGE_aarch64, true},
#endif
#ifdef ELF_TEST_IMAGE_arm32
    {"elf32", ELF_TEST_IMAGE_arm32, false},
#endif
};

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

template <typename T>
T Get(const Bytes& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}
template <typename T>
void Set(Bytes& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// Program headers of a file, either class.
struct Phdr {
  size_t at;  // where the header lies in the file
  uint32_t type, flags;
  uint64_t offset, vaddr, filesz, memsz;
};
std::vector<Phdr> Phdrs(const Bytes& f) {
  const bool is64 = f[4] == 2;
  const uint64_t phoff = is64 ? Get<uint64_t>(f, 32) : Get<uint32_t>(f, 28);
  const uint16_t n = Get<uint16_t>(f, is64 ? 56 : 44);
  std::vector<Phdr> out;
  for (uint16_t i = 0; i < n; ++i) {
    size_t at = phoff + i * (is64 ? 56 : 32);
    if (is64) {
      out.push_back({at, Get<uint32_t>(f, at), Get<uint32_t>(f, at + 4), Get<uint64_t>(f, at + 8),
                     Get<uint64_t>(f, at + 16), Get<uint64_t>(f, at + 32),
                     Get<uint64_t>(f, at + 40)});
    } else {
      out.push_back({at, Get<uint32_t>(f, at), Get<uint32_t>(f, at + 24), Get<uint32_t>(f, at + 4),
                     Get<uint32_t>(f, at + 8), Get<uint32_t>(f, at + 16),
                     Get<uint32_t>(f, at + 20)});
    }
  }
  return out;
}

// Rewrites the hash table after a test changed the file: entry 0 over the
// headers, one SHA-256 per segment with file bytes (the hash segment's own
// entry stays zero).
void Rehash(Bytes& f) {
  const bool is64 = f[4] == 2;
  auto ph = Phdrs(f);
  size_t hash_at = 0;
  for (const Phdr& p : ph) {
    if ((p.flags & 0x7000000) == 0x2000000) hash_at = p.offset + 40;
  }
  ASSERT_NE(hash_at, 0u);
  const size_t table_end = (is64 ? 64 : 52) + ph.size() * (is64 ? 56 : 32);
  SHA256(f.data(), table_end, f.data() + hash_at);
  for (size_t i = 1; i < ph.size(); ++i) {
    if ((ph[i].flags & 0x7000000) == 0x2000000 || ph[i].filesz == 0) continue;
    SHA256(f.data() + ph[i].offset, ph[i].filesz, f.data() + hash_at + 32 * i);
  }
}

// readelf -rW: the offset and, for entries with addends, the addend of every
// relative relocation.
struct Reloc {
  uint64_t offset, addend;
};
std::vector<Reloc> Relocs(const std::string& path, bool is64) {
  std::istringstream in(Run("readelf -rW '" + path + "'"));
  std::vector<Reloc> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string off, info, type, last;
    if (!(l >> off >> info >> type)) continue;
    if (type != "R_AARCH64_RELATIVE" && type != "R_ARM_RELATIVE") continue;
    Reloc r = {std::stoull(off, nullptr, 16), 0};
    if (is64) {
      while (l >> last) {
      }
      r.addend = std::stoull(last, nullptr, 16);
    }
    out.push_back(r);
  }
  return out;
}

// The file offset of a virtual address of the file's loadable segments.
uint64_t FileOffset(const Bytes& f, uint64_t vaddr) {
  for (const Phdr& p : Phdrs(f)) {
    if (p.type == 1 && vaddr >= p.vaddr && vaddr < p.vaddr + p.filesz) {
      return p.offset + (vaddr - p.vaddr);
    }
  }
  return 0;
}

class ElfLoaderTest : public ::testing::TestWithParam<Image> {
 protected:
  void SetUp() override {
    g_tzbsp_ddr_regions = {{{0x80000000, 0x10000000}}, 1};
    g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
    tzbsp_elf_loader_reset();
    ASSERT_TRUE(NormalWorld::ReadLoadWindows());
    ASSERT_EQ(tzbsp_app_region_set(kRegion, kRegionSize), 0) << soc::LogText();
    base_pages_ = tzbsp_app_region_pages_used();
    file_ = ReadFile(GetParam().path);
    ASSERT_GT(file_.size(), 1000u);
  }

  int Load(const Bytes& f, tzbsp_loaded_image* out, uint64_t meta_len = 0) {
    log_mark_ = soc::LogText().size();
    tzbsp_elf_options o = {GetParam().is64, false, false, true};
    const uint64_t at = nw_.Put(f.data(), f.size());
    return tzbsp_elf_load_image(at, meta_len, f.size() - meta_len, &o, out);
  }

  bool Logged(uint32_t event) {
    char text[16];
    snprintf(text, sizeof(text), "(%x", event);
    const std::string log = soc::LogText();
    return log.find(text, log_mark_ <= log.size() ? log_mark_ : 0) != std::string::npos;
  }

  // The loaded word at a virtual address of the image.
  uint64_t Word(const tzbsp_loaded_image& img, uint64_t virt) {
    for (const tzbsp_region_record& r : img.regions) {
      if (r.virt != 0 && virt >= r.virt && virt < r.virt + r.size) {
        void* p = phys_ptr(r.phys + (virt - r.virt), 8);
        uint64_t v = 0;
        std::memcpy(&v, p, GetParam().is64 ? 8 : 4);
        return v;
      }
    }
    ADD_FAILURE() << "address " << std::hex << virt << " is in no region";
    return 0;
  }

  NormalWorld nw_;
  Bytes file_;
  uint64_t base_pages_ = 0;
  size_t log_mark_ = 0;
};

TEST_P(ElfLoaderTest, LoadsSegmentsAndAppliesRelocations) {
  tzbsp_loaded_image img;
  ASSERT_EQ(Load(file_, &img), 0) << soc::LogText();
  auto ph = Phdrs(file_);
  std::vector<Phdr> loads;
  for (const Phdr& p : ph) {
    if (p.type == 1) loads.push_back(p);
  }
  ASSERT_EQ(loads.size(), 5u);
  uint64_t lowest = loads[0].vaddr;
  const uint64_t bias = img.regions[0].virt - lowest;
  // The dynamic table and the relocations are gone; the three others are as
  // the file describes them, the file bytes copied and the rest zero.
  for (size_t i = 0; i < TZBSP_IMAGE_REGIONS; ++i) {
    const tzbsp_region_record& r = img.regions[i];
    if (i >= 3) {
      EXPECT_EQ(r.virt, 0u) << i;
      continue;
    }
    EXPECT_EQ(r.virt, loads[i].vaddr + bias) << i;
    EXPECT_EQ(r.phys - img.regions[0].phys, loads[i].vaddr - lowest) << i;
    EXPECT_EQ(r.size, loads[i].memsz) << i;
    EXPECT_EQ(r.perm, loads[i].flags & 7) << i;
    EXPECT_EQ(r.file_size, loads[i].filesz) << i;
    EXPECT_EQ((r.virt ^ r.phys) % k2M, 0u) << i;
    const uint8_t* at = static_cast<const uint8_t*>(phys_ptr(r.phys, r.size));
    ASSERT_NE(at, nullptr);
    if (i == 0) {
      EXPECT_EQ(std::memcmp(at, file_.data() + loads[0].offset, loads[0].filesz), 0);
      EXPECT_EQ(std::memcmp(at + r.file_size - 16, kTzbspLoaderMarkerPool, 16), 0);
    }
    for (uint64_t k = r.file_size; k < r.size; ++k) ASSERT_EQ(at[k], 0) << i << " " << k;
  }
  const bool is64 = GetParam().is64;
  const uint64_t e_entry = is64 ? Get<uint64_t>(file_, 24) : Get<uint32_t>(file_, 24);
  EXPECT_EQ(img.entry, e_entry + bias);
  // Every relative relocation readelf lists holds the relocated value.
  auto relocs = Relocs(GetParam().path, is64);
  ASSERT_FALSE(relocs.empty());
  for (const Reloc& r : relocs) {
    uint64_t expected =
        is64 ? r.addend + bias : Get<uint32_t>(file_, FileOffset(file_, r.offset)) + bias;
    EXPECT_EQ(Word(img, r.offset + bias), expected) << std::hex << r.offset;
  }
  // The image hash is the authenticated metadata's.
  uint8_t zero[32] = {};
  EXPECT_NE(std::memcmp(img.hash, zero, 32), 0);
  tzbsp_app_regions_release(img.regions, true);
  EXPECT_EQ(tzbsp_app_region_pages_used(), base_pages_);
}

TEST_P(ElfLoaderTest, SecondLoadLandsElsewhereWithTheSameOffsetIn2MiB) {
  tzbsp_loaded_image a, b;
  ASSERT_EQ(Load(file_, &a), 0) << soc::LogText();
  ASSERT_EQ(Load(file_, &b), 0) << soc::LogText();
  EXPECT_NE(a.regions[0].virt, b.regions[0].virt);
  EXPECT_NE(a.regions[0].phys, b.regions[0].phys);
  for (const tzbsp_loaded_image* img : {&a, &b}) {
    EXPECT_EQ((img->regions[0].virt ^ img->regions[0].phys) % k2M, 0u);
    EXPECT_GE(img->regions[0].virt, kRegion);
    EXPECT_LT(img->regions[0].virt, kRegion + kRegionSize);
  }
  tzbsp_app_regions_release(a.regions, false);
  tzbsp_app_regions_release(b.regions, false);
  EXPECT_EQ(tzbsp_app_region_pages_used(), base_pages_);
}

// The privileged image runs at its physical addresses: its entry and its
// relocated pointers use the physical base.
TEST_P(ElfLoaderTest, PhysicalEntryRelocatesAgainstThePhysicalBase) {
  const bool is64 = GetParam().is64;
  tzbsp_elf_options o = {is64, true, true, false};
  const uint64_t at = nw_.Put(file_.data(), file_.size());
  tzbsp_loaded_image img;
  ASSERT_EQ(tzbsp_elf_load_image(at, 0, file_.size(), &o, &img), 0) << soc::LogText();
  const uint64_t bias = img.regions[0].phys;  // the lowest address is 0
  const uint64_t e_entry = is64 ? Get<uint64_t>(file_, 24) : Get<uint32_t>(file_, 24);
  EXPECT_EQ(img.entry, e_entry + bias);
  const uint64_t virt_bias = img.regions[0].virt;
  for (const Reloc& r : Relocs(GetParam().path, is64)) {
    uint64_t expected =
        is64 ? r.addend + bias : Get<uint32_t>(file_, FileOffset(file_, r.offset)) + bias;
    EXPECT_EQ(Word(img, r.offset + virt_bias), expected) << std::hex << r.offset;
  }
  tzbsp_app_regions_release(img.regions, true);
  EXPECT_EQ(tzbsp_app_region_pages_used(), base_pages_);
}

// A ready metadata block (headers and hash segment) followed by the
// loadable segments back to back loads as the whole file does.
TEST_P(ElfLoaderTest, LoadsFromAMetadataBlock) {
  auto ph = Phdrs(file_);
  const bool is64 = GetParam().is64;
  const size_t table_end = (is64 ? 64 : 52) + ph.size() * (is64 ? 56 : 32);
  Bytes f(file_.begin(), file_.begin() + table_end);
  f.insert(f.end(), file_.begin() + ph[1].offset, file_.begin() + ph[1].offset + ph[1].filesz);
  const uint64_t meta_len = f.size();
  for (const Phdr& p : ph) {
    if (p.type == 1)
      f.insert(f.end(), file_.begin() + p.offset, file_.begin() + p.offset + p.filesz);
  }
  tzbsp_loaded_image img;
  ASSERT_EQ(Load(f, &img, meta_len), 0) << soc::LogText();
  EXPECT_NE(img.regions[2].virt, 0u);
  tzbsp_app_regions_release(img.regions, false);
}

// Segments that share a page, or leave pages of the span unused: a page a
// kept segment touches stays allocated while the image lives, every other
// page of the span goes back, and releasing the image returns them all.
TEST_P(ElfLoaderTest, PagesSharedBySegmentsStayWithTheImage) {
  const bool is64 = GetParam().is64;
  auto ph = Phdrs(file_);
  std::vector<size_t> loads;
  for (size_t i = 0; i < ph.size(); ++i) {
    if (ph[i].type == 1) loads.push_back(i);
  }
  ASSERT_EQ(loads.size(), 5u);
  struct Case {
    const char* what;
    size_t segment;  // index among the loadable segments
    uint64_t paddr;
  };
  const Case cases[] = {
      {"dynamic table in the data segment's page", 3, ph[loads[2]].vaddr + 0x800},
      {"read-only segment across a page end", 1, ph[loads[0]].vaddr + 0xfe0},
  };
  for (const Case& c : cases) {
    Bytes f = file_;
    const size_t at = ph[loads[c.segment]].at + (is64 ? 24 : 12);
    if (is64) {
      Set<uint64_t>(f, at, c.paddr);
    } else {
      Set<uint32_t>(f, at, static_cast<uint32_t>(c.paddr));
    }
    Rehash(f);
    tzbsp_loaded_image img;
    ASSERT_EQ(Load(f, &img), 0) << c.what << "\n" << soc::LogText();
    std::vector<uint64_t> taken;
    for (int k = 0; k < 8; ++k) {
      const uint64_t v = tzbsp_app_pool_alloc(0x1000);
      ASSERT_NE(v, 0u) << c.what;
      taken.push_back(v);
      for (const tzbsp_region_record& r : img.regions) {
        if (r.virt == 0) continue;
        const uint64_t lo = r.virt & ~uint64_t{0xfff};
        EXPECT_FALSE(v >= lo && v < r.virt + r.size)
            << c.what << ": page " << std::hex << v << " handed out again";
      }
    }
    for (uint64_t v : taken) EXPECT_EQ(tzbsp_app_pool_free(v, 0x1000, false), 0);
    tzbsp_app_regions_release(img.regions, true);
    EXPECT_EQ(tzbsp_app_region_pages_used(), base_pages_) << c.what;
  }
}

// A relocation entry size from the dynamic table so large that stepping by
// it wraps: the walk ends at the first step that leaves the table instead of
// reading entries from before it.
TEST_P(ElfLoaderTest, RelocationStepThatWrapsEndsTheWalk) {
  if (!GetParam().is64) GTEST_SKIP() << "a 32-bit entry size cannot wrap a 64-bit offset";
  auto ph = Phdrs(file_);
  std::vector<size_t> loads;
  for (size_t i = 0; i < ph.size(); ++i) {
    if (ph[i].type == 1) loads.push_back(i);
  }
  ASSERT_EQ(loads.size(), 5u);
  Bytes f = file_;
  const Phdr& dyn = ph[loads[3]];
  bool found = false;
  for (uint64_t at = dyn.offset; at + 16 <= dyn.offset + dyn.filesz; at += 16) {
    if (Get<uint64_t>(f, at) == 9) {
      Set<uint64_t>(f, at + 8, ~uint64_t{0} - 7);
      found = true;
    }
  }
  ASSERT_TRUE(found);
  // The dynamic segment grows to its whole page, whose last 24 bytes, just
  // before the relocations, hold a relative entry of their own.
  Set<uint64_t>(f, dyn.at + 32, 0x1000);
  Set<uint64_t>(f, dyn.at + 40, 0x1000);
  const uint64_t place = ph[loads[2]].vaddr + 0x28, stray = 0x10;
  const size_t entry = dyn.offset + 0x1000 - 24;
  Set<uint64_t>(f, entry, place);
  Set<uint64_t>(f, entry + 8, 0x403);
  Set<uint64_t>(f, entry + 16, stray);
  Rehash(f);
  tzbsp_loaded_image img;
  ASSERT_EQ(Load(f, &img), 0) << soc::LogText();
  const uint64_t bias = img.regions[0].virt - ph[loads[0]].vaddr;
  EXPECT_NE(Word(img, place + bias), stray + bias);
  tzbsp_app_regions_release(img.regions, true);
}

// Faults in the image: each refused with its code and event, and nothing of
// the image left allocated.
TEST_P(ElfLoaderTest, RefusesFaultyImages) {
  const bool is64 = GetParam().is64;
  auto ph = Phdrs(file_);
  std::vector<size_t> loads;
  size_t hash = 0;
  for (size_t i = 0; i < ph.size(); ++i) {
    if (ph[i].type == 1) loads.push_back(i);
    if ((ph[i].flags & 0x7000000) == 0x2000000) hash = i;
  }
  auto set_word = [&](Bytes& f, size_t at, uint64_t v) {
    if (is64) {
      Set<uint64_t>(f, at, v);
    } else {
      Set<uint32_t>(f, at, static_cast<uint32_t>(v));
    }
  };
  const size_t off_field = is64 ? 8 : 4, filesz_field = is64 ? 32 : 16,
               memsz_field = is64 ? 40 : 20;
  // The relocations' first entry: its addend (64-bit) or the word it names.
  const Phdr& rel = ph[loads.back()];
  auto relocs = Relocs(GetParam().path, is64);
  ASSERT_FALSE(relocs.empty());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    int rc;
    uint32_t event;
  };
  const std::vector<Case> cases = {
      {"three loadable segments",
       [&](Bytes& f) {
         Set<uint32_t>(f, ph[loads[3]].at, 0);
         Set<uint32_t>(f, ph[loads[4]].at, 0);
         Rehash(f);
       },
       -1, 0x4000065},
      {"eight program headers", [&](Bytes& f) { Set<uint16_t>(f, is64 ? 56 : 44, 8); }, -1,
       0x4000047},
      {"hash segment inside the headers",
       [&](Bytes& f) { set_word(f, ph[hash].at + off_field, is64 ? 0x40 : 0x34); }, -1, 0x4000050},
      {"hash segment past the end",
       [&](Bytes& f) { set_word(f, ph[hash].at + filesz_field, f.size()); }, -1, 0x4000051},
      {"no hash segment", [&](Bytes& f) { Set<uint32_t>(f, ph[hash].at + (is64 ? 4 : 24), 0); }, -1,
       0x400004e},
      {"file size above memory size",
       [&](Bytes& f) {
         set_word(f, ph[loads[2]].at + memsz_field, ph[loads[2]].filesz - 1);
         Rehash(f);
       },
       -1, 0x4000044},
      {"a span of nearly the whole address space",
       [&](Bytes& f) {
         set_word(f, ph[loads[4]].at + memsz_field,
                  (is64 ? ~uint64_t{0} : 0xffffffffull) - ph[loads[4]].vaddr);
       },
       -32, 0x400005b},
      {"segment bytes changed after signing", [&](Bytes& f) { f[ph[loads[0]].offset + 1] ^= 1; },
       -13, 0x4000060},
      {"relocation value outside the span",
       [&](Bytes& f) {
         if (is64) {
           // The first entry's addend.
           set_word(f, rel.offset + 16, 0x10000000);
         } else {
           set_word(f, FileOffset(f, relocs[0].offset), 0x10000000);
         }
         Rehash(f);
       },
       -1, 0x4000054},
      {"relocation place outside the span",
       [&](Bytes& f) {
         set_word(f, rel.offset, 0x10000000);
         Rehash(f);
       },
       -1, 0x4000053},
  };
  for (const Case& c : cases) {
    Bytes f = file_;
    c.change(f);
    tzbsp_loaded_image img;
    EXPECT_EQ(Load(f, &img), c.rc) << c.what << "\n" << soc::LogText();
    EXPECT_TRUE(Logged(c.event)) << c.what << "\n" << soc::LogText();
    EXPECT_EQ(tzbsp_app_region_pages_used(), base_pages_) << c.what;
    EXPECT_EQ(img.regions[0].virt, 0u) << c.what;
  }
  // The program-header count alone, as the metadata reader sees it.
  Bytes f = file_;
  Set<uint16_t>(f, is64 ? 56 : 44, 8);
  tzbsp_elf_meta meta;
  EXPECT_EQ(tzbsp_elf_read_meta(f.data(), is64, 0, f.size(), &meta), -58);
}

INSTANTIATE_TEST_SUITE_P(Built, ElfLoaderTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<Image>& i) { return i.param.name; });

// The region's declaration rules.
TEST(AppRegionTest, DeclaredOnceWithinItsLimits) {
  NormalWorld nw;
  g_tzbsp_ddr_regions = {{{0x80000000, 0x10000000}}, 1};
  g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
  tzbsp_elf_loader_reset();
  ASSERT_TRUE(NormalWorld::ReadLoadWindows());
  EXPECT_EQ(tzbsp_app_region_set(kRegion + 0x1000, kRegionSize), -276);
  EXPECT_EQ(tzbsp_app_region_set(kRegion, 0x1000), -99);
  EXPECT_EQ(tzbsp_app_region_set(kRegion, 0), -99);
  EXPECT_EQ(tzbsp_app_region_set(kRegion, 92ull << 20), -79);
  EXPECT_EQ(tzbsp_app_region_set(0x20000000, kRegionSize), -40);  // not normal-world memory
  // Normal-world memory the kernel lists, but not inside the secure-app
  // window [0x86600000, 0x87600000): refused, and neither declared nor
  // recorded for the next start-up.
  const auto* record = static_cast<const uint8_t*>(phys_ptr(tzbsp_region_table_addr(), 256));
  ASSERT_NE(record, nullptr);
  const std::vector<uint8_t> before(record, record + 256);
  EXPECT_EQ(tzbsp_app_region_set(0x84000000, kRegionSize), -277);
  EXPECT_EQ(tzbsp_app_region_set(0x87400000, kRegionSize), -277);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 256), before);
  EXPECT_EQ(tzbsp_app_region_set(kRegion, kRegionSize), 0);
  EXPECT_EQ(tzbsp_app_region_set(kRegion, kRegionSize), -42);
  // The placement bitmap's own page is taken; pool memory comes and goes.
  EXPECT_EQ(tzbsp_app_region_pages_used(), 1u);
  const uint64_t v = tzbsp_app_pool_alloc(0x3000);
  ASSERT_NE(v, 0u);
  EXPECT_EQ(tzbsp_app_region_pages_used(), 4u);
  EXPECT_EQ(tzbsp_app_pool_free(v, 0x3000, false), 0);
  EXPECT_EQ(tzbsp_app_region_pages_used(), 1u);
  EXPECT_EQ(tzbsp_app_pool_free(v, 0x3000, false), -1);  // no longer known
  // More than the region holds.
  EXPECT_EQ(tzbsp_app_pool_alloc(kRegionSize), 0u);
}

}  // namespace
