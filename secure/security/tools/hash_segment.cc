// Adds the hash segment to a trusted image (a little-endian 32- or 64-bit
// ELF file whose program-header table reserves a NULL entry with flags
// 0x2000000 for it) in two steps, the signature in between coming from the
// signer's own tool (`openssl pkeyutl -sign` over raw H2):
//
//   hash_segment add IN OUT --chain DER[,DER...] --sig-size N [--chain-size N]
//                [--sw-id HEX] [--hw-id HEX] [--alg sha1|sha256] --h2 FILE
//       appends the segment {40-byte header, one SHA-256 per program header,
//       an empty signature, the certificates padded with 0xFF} to a copy of
//       IN, points the reserved entry at it and writes H2 to FILE;
//   hash_segment sign FILE SIGNATURE
//       puts the signature in its place.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHashFlags = 0x2000000;
// Only these three flag bits are compared with kHashFlags; the other flag bits of the reserved
// entry may have any value.
constexpr uint32_t kTypeMask = 0x7000000;
constexpr uint32_t kHeaderSize = 40;

// Appends from to the end of to.
void Append(Bytes& to, const Bytes& from) {
  // The old size is taken before the resize, as it is where the new bytes start.
  const size_t at = to.size();
  to.resize(at + from.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!from.empty()) std::memcpy(to.data() + at, from.data(), from.size());
}

// Declared noreturn, so functions that return a value, such as HashEntry, may end in a call to it.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "hash_segment: %s\n", message.c_str());
  std::exit(1);
}

Bytes Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) Fail("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) Fail("cannot write " + path);
}

// Reads n bytes, least significant first, by starting at the highest one: 34 12 gives 0x1234. The
// size check also catches a program-header table cut short by the end of the file.
uint64_t Get(const Bytes& b, size_t at, int n) {
  if (at + n > b.size()) Fail("truncated ELF file");
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// The inverse of Get. Only the low n bytes of v are stored.
void Put(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Digest(const char* alg, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_get_digestbyname(alg), nullptr)) {
    Fail(std::string("digest ") + alg);
  }
  // The buffer starts at the largest size OpenSSL can return and is cut to the real one, 32 bytes
  // for SHA-256 and 20 for SHA-1.
  out.resize(len);
  return out;
}

// The program-header layout of the file.
struct Elf {
  bool is64;
  uint64_t phoff;
  uint32_t phentsize, phnum;
  // For a 64-bit file entry 2 starts at 64 + 56 * 2 = 176. Called with phnum it gives the end of
  // the table, which Add uses.
  size_t Entry(uint32_t i) const { return phoff + size_t{phentsize} * i; }
  uint32_t Type(const Bytes& b, uint32_t i) const { return Get(b, Entry(i), 4); }
  // The 64-bit layout has the flags right after the type, the 32-bit one has them after the sizes.
  uint32_t Flags(const Bytes& b, uint32_t i) const { return Get(b, Entry(i) + (is64 ? 4 : 24), 4); }
  uint64_t Offset(const Bytes& b, uint32_t i) const {
    return is64 ? Get(b, Entry(i) + 8, 8) : Get(b, Entry(i) + 4, 4);
  }
  uint64_t FileSize(const Bytes& b, uint32_t i) const {
    return is64 ? Get(b, Entry(i) + 32, 8) : Get(b, Entry(i) + 16, 4);
  }
  // Leaves the type and the flags alone, so HashEntry still finds the entry when sign runs on the
  // finished file.
  void SetSegment(Bytes& b, uint32_t i, uint64_t offset, uint64_t size) const {
    if (is64) {
      Put(b, Entry(i) + 8, offset, 8);
      Put(b, Entry(i) + 32, size, 8);
      Put(b, Entry(i) + 40, 0, 8);  // p_memsz: not loaded
    } else {
      Put(b, Entry(i) + 4, offset, 4);
      Put(b, Entry(i) + 16, size, 4);
      Put(b, Entry(i) + 20, 0, 4);
    }
  }
};

Elf ReadElf(const Bytes& b) {
  // 52 bytes is the size of the 32-bit ELF header; the longer 64-bit one relies on the checks in
  // Get. The magic is written as two literals because E is a hex digit and would otherwise be read
  // as part of the \x7f escape.
  if (b.size() < 52 ||
      std::memcmp(b.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      b[5] != 1) {
    Fail("not a little-endian ELF file");
  }
  Elf e;
  e.is64 = b[4] == 2;
  if (e.is64) {
    e.phoff = Get(b, 32, 8);
    e.phentsize = Get(b, 54, 2);
    e.phnum = Get(b, 56, 2);
  } else {
    e.phoff = Get(b, 28, 4);
    e.phentsize = Get(b, 42, 2);
    e.phnum = Get(b, 44, 2);
  }
  // Add hashes the ELF header and the table as one range from byte 0, so nothing may lie between
  // them.
  if (e.phoff != (e.is64 ? 64u : 52u)) Fail("the program headers must follow the ELF header");
  if (e.phentsize != (e.is64 ? 56u : 32u) || e.phnum == 0) Fail("bad program-header table");
  return e;
}

uint32_t HashEntry(const Bytes& b, const Elf& e) {
  // Starts at 1 because slot 0 of the hash table is taken by the digest of the headers. If several
  // entries match, the first one is used, by add and sign alike.
  for (uint32_t i = 1; i < e.phnum; ++i) {
    if (e.Type(b, i) == 0 && (e.Flags(b, i) & kTypeMask) == kHashFlags) return i;
  }
  Fail("no NULL program header with flags 0x2000000 reserved for the hash segment");
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string item; std::getline(ss, item, sep);) out.push_back(item);
  return out;
}

// Puts the id in front of the digest, most significant byte first and each byte XORed with pad. Id
// 0x12 with pad 0x36 gives seven bytes 0x36, then 0x24, then the digest.
Bytes BindThen(uint64_t id, uint8_t pad, const Bytes& digest) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(id >> (56 - 8 * i)) ^ pad;
  Append(out, digest);
  return out;
}

int Add(int argc, char** argv) {
  if (argc < 4) Fail("usage: add IN OUT options");
  std::string in = argv[2], out = argv[3], chain_list, h2_path, alg = "sha256";
  uint64_t sw_id = 0, hw_id = 0;
  uint32_t sig_size = 0, chain_size = 0;
  for (int i = 4; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--chain") {
      chain_list = value;
    } else if (key == "--sig-size") {
      // Base 0 accepts decimal as well as 0x values, while the ids below are always read as hex.
      sig_size = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    } else if (key == "--chain-size") {
      chain_size = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    } else if (key == "--sw-id") {
      sw_id = std::stoull(value, nullptr, 16);
    } else if (key == "--hw-id") {
      hw_id = std::stoull(value, nullptr, 16);
    } else if (key == "--alg") {
      alg = value;
    } else if (key == "--h2") {
      h2_path = value;
    } else {
      Fail("unknown option " + key);
    }
  }
  if (chain_list.empty() || sig_size == 0 || sig_size % 4 || sig_size > 512 || h2_path.empty()) {
    Fail("--chain, --sig-size (a multiple of 4 up to 512) and --h2 are needed");
  }
  if (alg != "sha256" && alg != "sha1") Fail("--alg is sha1 or sha256");
  Bytes chain;
  for (const std::string& path : Split(chain_list, ',')) {
    Bytes der = Read(path);
    Append(chain, der);
  }
  // Without --chain-size the area is the chain rounded up to a multiple of 256: 1500 bytes give
  // 1536.
  if (chain_size == 0) chain_size = static_cast<uint32_t>((chain.size() + 255) & ~size_t{255});
  if (chain.size() > chain_size || chain_size > 9216)
    Fail("the chain area holds at most 9216 bytes");
  chain.resize(chain_size, 0xff);

  Bytes file = Read(in);
  Elf e = ReadElf(file);
  uint32_t hash = HashEntry(file, e);
  while (file.size() % 8) file.push_back(0);
  // One 32-byte SHA-256 slot per program header, whatever --alg says: 5 headers give 160 bytes.
  uint32_t code_size = 32 * e.phnum;
  uint32_t total = code_size + sig_size + chain_size;
  uint64_t offset = file.size();
  // Must come before the hashing below, because slot 0 covers this entry too. With 5 headers, a
  // 256-byte signature and a 1536-byte chain, total is 1952 and the segment size 1992.
  e.SetSegment(file, hash, offset, kHeaderSize + total);

  // Entry 0: the ELF header and program headers (as they now stand); the
  // hash segment's own entry and those of empty segments stay zero.
  Bytes table(code_size, 0);
  for (uint32_t i = 0; i < e.phnum; ++i) {
    Bytes contents;
    if (i == 0) {
      contents.assign(file.begin(), file.begin() + e.Entry(e.phnum));
    } else if (i != hash && e.FileSize(file, i) != 0) {
      uint64_t at = e.Offset(file, i), n = e.FileSize(file, i);
      // Comparing n with the space left avoids the sum at + n, which could wrap for large values
      // from the file.
      if (at > file.size() || n > file.size() - at) Fail("a segment reaches past the file");
      contents.assign(file.begin() + at, file.begin() + at + n);
    } else {
      continue;
    }
    Bytes d = Digest("sha256", contents);
    std::memcpy(table.data() + 32 * i, d.data(), 32);
  }
  Bytes header(kHeaderSize);
  // Sign reads two of these words back: code_size, word 5, at byte 20, and sig_size, word 7, at
  // byte 28. Keep the order in step with it.
  const uint32_t words[10] = {0x19,      3,           0,        0xffffffffu, (total + 3) & ~3u,
                              code_size, 0xffffffffu, sig_size, 0xffffffffu, chain_size};
  std::memcpy(header.data(), words, sizeof(words));

  // H0 covers the header and the table but not the signature area, so filling in the signature
  // later leaves H2 as it was.
  Bytes h0_in = header;
  Append(h0_in, table);
  Bytes h0 = Digest(alg.c_str(), h0_in);
  // The software id is bound first and the hardware id around that result. --alg selects the hash
  // for all three stages, H0 to H2.
  Bytes h1 = Digest(alg.c_str(), BindThen(sw_id, 0x36, h0));
  Bytes h2 = Digest(alg.c_str(), BindThen(hw_id, 0x5c, h1));

  Append(file, header);
  Append(file, table);
  // Zero bytes hold the signature's place, so sign can write it without moving the chain.
  file.resize(file.size() + sig_size, 0);
  Append(file, chain);
  Write(out, file);
  Write(h2_path, h2);
  return 0;
}

// Second step: finds the segment through the entry that Add filled in and overwrites only the
// signature bytes. The table needs no update, as the hash segment's own slot is zero.
int Sign(int argc, char** argv) {
  if (argc != 4) Fail("usage: sign FILE SIGNATURE");
  Bytes file = Read(argv[2]);
  Bytes sig = Read(argv[3]);
  Elf e = ReadElf(file);
  uint32_t hash = HashEntry(file, e);
  uint64_t at = e.Offset(file, hash);
  if (at + kHeaderSize > file.size()) Fail("no hash segment yet: run add first");
  uint32_t code_size = Get(file, at + 20, 4), sig_size = Get(file, at + 28, 4);
  // The length must match exactly, because the sizes in the header are already covered by H2 and
  // cannot be changed to fit.
  if (sig.size() != sig_size) Fail("the signature must be " + std::to_string(sig_size) + " bytes");
  // With a 160-byte table the signature starts 40 + 160 = 200 bytes into the segment.
  uint64_t sig_at = at + kHeaderSize + code_size;
  if (sig_at + sig_size > file.size()) Fail("truncated hash segment");
  std::memcpy(file.data() + sig_at, sig.data(), sig.size());
  Write(argv[2], file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "add") == 0) return Add(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "sign") == 0) return Sign(argc, argv);
  Fail("usage: hash_segment add|sign ...");
}
