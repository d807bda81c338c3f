/*
 * Models a crypto engine that collects one segment of input, processes it in place and queues the
 * result. Writing a go register latches the segment size and arms the engine; ce_device_input
 * fills the segment and calls run when it is complete, and ce_device_output drains the segment and
 * then the extra bytes. run picks cipher, ccm, hash or cmac from the two configuration registers.
 * Chaining values, counters and byte counts live in the register array between runs, so a message
 * can span several segments. The AES and DES code at the top is table-based software that the
 * engine calls per block.
 */
#include "platform/devices/ce_device.h"

#include "secure/crypto/sw_hash.h"

namespace {

void copy(void* dst, const void* src, uint32_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
}

// ---- AES (FIPS 197) ----

// The S-box and its inverse, computed at compile time.
struct AesTables {
  uint8_t sbox[256] = {};
  uint8_t inv[256] = {};
  constexpr AesTables() {
    for (int x = 0; x < 256; ++x) {
      // x^254 is the multiplicative inverse (0 for 0).
      uint8_t r = 1, b = static_cast<uint8_t>(x);
      // Square-and-multiply over the bits of 254; the lowest bit is clear, so the first pass only
      // squares.
      for (int e = 254; e; e >>= 1) {
        if (e & 1) r = Mul(r, b);
        b = Mul(b, b);
      }
      if (x == 0) r = 0;
      uint8_t s = r;
      // The affine step XORs r with its rotations by 1 to 4 and then 0x63. For x = 1 the inverse
      // is 1, the rotations sum to 0x1f, and the entry is 0x1f ^ 0x63 = 0x7c.
      for (int i = 1; i < 5; ++i) s ^= static_cast<uint8_t>((r << i) | (r >> (8 - i)));
      s ^= 0x63;
      sbox[x] = s;
      inv[s] = static_cast<uint8_t>(x);
    }
  }
  // Multiplies in GF(2^8) by shift and add. When a bit leaves the top of a, 0x1b folds it back in:
  // Mul(0x80, 2) is 0x1b.
  static constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b) {
      if (b & 1) p ^= a;
      a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
      b >>= 1;
    }
    return p;
  }
};

constexpr AesTables kAesTables;

const AesTables& Aes() { return kAesTables; }

// Returns the round count, 14 for a 32-byte key and 10 for any other length, which is treated as
// 16 bytes. The schedule takes 16 * (rounds + 1) bytes, 240 at most, which is why callers provide
// that much.
int ExpandKey(const uint8_t* key, uint32_t key_len, uint8_t rk[240]) {
  const AesTables& t = Aes();
  int nk = key_len == 32 ? 8 : 4;
  int nr = nk + 6;
  copy(rk, key, 4 * nk);
  uint8_t rcon = 1;
  for (int i = nk; i < 4 * (nr + 1); ++i) {
    uint8_t w[4];
    copy(w, rk + 4 * (i - 1), 4);
    if (i % nk == 0) {
      // w[0] is overwritten before w[3] needs it, so the rotation keeps a copy.
      uint8_t w0 = w[0];
      w[0] = static_cast<uint8_t>(t.sbox[w[1]] ^ rcon);
      w[1] = t.sbox[w[2]];
      w[2] = t.sbox[w[3]];
      w[3] = t.sbox[w0];
      rcon = AesTables::Mul(rcon, 2);
    } else if (nk == 8 && i % nk == 4) {
      for (uint8_t& b : w) b = t.sbox[b];
    }
    for (int j = 0; j < 4; ++j) rk[4 * i + j] = rk[4 * (i - nk) + j] ^ w[j];
  }
  return nr;
}

// m is the first row of a circulant matrix and row r uses it rotated right by r: for {2, 3, 1, 1},
// row 1 is {1, 2, 3, 1}. The same code thus serves both directions.
void MixColumn(uint8_t* c, const uint8_t m[4]) {
  uint8_t a[4];
  copy(a, c, 4);
  for (int r = 0; r < 4; ++r) {
    c[r] = 0;
    for (int k = 0; k < 4; ++k) c[r] ^= AesTables::Mul(a[k], m[(k - r + 4) % 4]);
  }
}

}  // namespace

// The result is built in local state and copied out last, so in and out may be the same buffer;
// cmac and ccm depend on that.
void ce_device_aes_encrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16],
                           uint8_t out[16]) {
  static const uint8_t kMix[4] = {2, 3, 1, 1};
  const AesTables& t = Aes();
  uint8_t rk[240];
  int nr = ExpandKey(key, key_len, rk);
  uint8_t s[16];
  for (int i = 0; i < 16; ++i) s[i] = in[i] ^ rk[i];
  for (int round = 1; round <= nr; ++round) {
    uint8_t n[16];
    for (int c = 0; c < 4; ++c) {
      // Substitution and row shift in one step. Bytes are stored by column, so row r of column c
      // is at r + 4 * c and is taken from column c + r.
      for (int r = 0; r < 4; ++r) n[r + 4 * c] = t.sbox[s[r + 4 * ((c + r) % 4)]];
    }
    // The last round has no column mix, and decryption mirrors this by skipping the mix at round
    // 0.
    if (round != nr) {
      for (int c = 0; c < 4; ++c) MixColumn(n + 4 * c, kMix);
    }
    for (int i = 0; i < 16; ++i) s[i] = n[i] ^ rk[16 * round + i];
  }
  copy(out, s, 16);
}

void ce_device_aes_decrypt(const uint8_t* key, uint32_t key_len, const uint8_t in[16],
                           uint8_t out[16]) {
  static const uint8_t kInvMix[4] = {14, 11, 13, 9};
  const AesTables& t = Aes();
  uint8_t rk[240];
  int nr = ExpandKey(key, key_len, rk);
  uint8_t s[16];
  for (int i = 0; i < 16; ++i) s[i] = in[i] ^ rk[16 * nr + i];
  // Walks the round keys backwards. The key is removed before the inverse mix because encryption
  // added it after the mix; swapping the two would need transformed round keys.
  for (int round = nr - 1; round >= 0; --round) {
    uint8_t n[16];
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) n[r + 4 * ((c + r) % 4)] = t.inv[s[r + 4 * c]];
    }
    for (int i = 0; i < 16; ++i) n[i] ^= rk[16 * round + i];
    if (round != 0) {
      for (int c = 0; c < 4; ++c) MixColumn(n + 4 * c, kInvMix);
    }
    copy(s, n, 16);
  }
  copy(out, s, 16);
}

// ---- DES (FIPS 46-3) ----
namespace {

const uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Selects 56 of the 64 key bits; positions 8, 16 and so on up to 64 are absent, so the parity bits
// have no effect.
const uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The rotations add up to 28, the width of a half key.
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit i of the result (counting from the most significant of n bits) is bit
// table[i] of in (counting from 1 at the most significant of w bits).
uint64_t Permute(uint64_t in, const uint8_t* table, int n, int w) {
  uint64_t out = 0;
  for (int i = 0; i < n; ++i) out = (out << 1) | ((in >> (w - table[i])) & 1);
  return out;
}

// The round function: expand 32 bits to 48, mix in the subkey, substitute six bits at a time down
// to 32, then permute.
uint32_t Feistel(uint32_t r, uint64_t k) {
  uint64_t e = 0;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 6; ++j) {
      // Adjacent groups share their edge bits. For i = 0, j = 0 the index is 31, which is bit 32
      // in the standard's numbering; adding 32 keeps the operand of % from going negative.
      int bit = (4 * i + j - 1 + 32) % 32;  // expansion: 32 1 2 3 4 5, 4 5 ...
      e = (e << 1) | ((r >> (31 - bit)) & 1);
    }
  }
  e ^= k;
  uint32_t s = 0;
  for (int i = 0; i < 8; ++i) {
    uint32_t six = static_cast<uint32_t>((e >> (42 - 6 * i)) & 0x3f);
    // The outer two bits select the row and the inner four the column. 101101 gives row 3 and
    // column 6, entry 54 of the box, which is 1 in the first one.
    uint32_t row = ((six >> 4) & 2) | (six & 1);
    uint32_t col = (six >> 1) & 0xf;
    s = (s << 4) | kSbox[i][row * 16 + col];
  }
  return static_cast<uint32_t>(Permute(s, kP, 32, 32));
}

uint64_t DesBlock(uint64_t key, bool encrypt, uint64_t in) {
  uint64_t cd = Permute(key, kPc1, 56, 64);
  uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd & 0xfffffff);
  uint64_t sub[16];
  for (int i = 0; i < 16; ++i) {
    c = ((c << kShifts[i]) | (c >> (28 - kShifts[i]))) & 0xfffffff;
    d = ((d << kShifts[i]) | (d >> (28 - kShifts[i]))) & 0xfffffff;
    // Both halves rotate cumulatively, so the subkeys must be derived in order even when
    // decryption uses them in reverse.
    sub[i] = Permute((static_cast<uint64_t>(c) << 28) | d, kPc2, 48, 56);
  }
  uint64_t x = Permute(in, kIp, 64, 64);
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  for (int i = 0; i < 16; ++i) {
    uint32_t t = r;
    r = l ^ Feistel(r, sub[encrypt ? i : 15 - i]);
    l = t;
  }
  // The halves are joined swapped, right half first. This is what lets decryption run the same
  // rounds with the subkeys reversed.
  uint64_t pre = (static_cast<uint64_t>(r) << 32) | l;
  uint8_t fp[64];
  // Builds the inverse of the initial permutation instead of storing a second table: kIp[0] = 58
  // sets fp[57] = 1, so output bit 58 comes from bit 1.
  for (int i = 0; i < 64; ++i) fp[kIp[i] - 1] = static_cast<uint8_t>(i + 1);
  return Permute(pre, fp, 64, 64);
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void Store64(uint64_t v, uint8_t* p) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace

// Encrypt, decrypt, encrypt with three keys, and the mirror image for decryption. With k1 equal to
// k2 the first two steps cancel, leaving single DES under k3. The input is loaded before out is
// written, so both may be one buffer.
void ce_device_des3_block(const uint8_t key[24], bool encrypt, const uint8_t in[8],
                          uint8_t out[8]) {
  uint64_t k1 = Load64(key), k2 = Load64(key + 8), k3 = Load64(key + 16);
  uint64_t x = Load64(in);
  if (encrypt) {
    x = DesBlock(k3, true, DesBlock(k2, false, DesBlock(k1, true, x)));
  } else {
    x = DesBlock(k1, false, DesBlock(k2, true, DesBlock(k3, false, x)));
  }
  Store64(x, out);
}

// ---- The engine ----
namespace {

// Register offsets within the engine block.
enum : uint32_t {
  kVersion = 0x000,
  kStatus = 0x100,
  kSegSize = 0x110,
  kGo = 0x120,
  kEncCfg = 0x200,
  kEncSize = 0x204,
  kEncStart = 0x208,
  kCounter = 0x20c,
  kMask0 = 0x21c,
  kCcmCounter = 0x220,
  kXtsUnit = 0x230,
  kMask1 = 0x234,
  kAuthCfg = 0x300,
  kAuthSize = 0x304,
  kAuthStart = 0x308,
  kAuthIv = 0x310,
  kAuthNonce = 0x350,
  kAuthCount = 0x390,
  kGoKey1 = 0x1000,
  kGoKey0 = 0x2000,
  kKey = 0x3000,
  kXtsKey = 0x3020,
  kAuthKey = 0x3040,
};

// Registers are 32-bit words, so the low two bits of an offset are ignored. Beyond the block,
// reads give 0 and set drops the value.
uint32_t reg(const ce_device* dev, uint32_t off) {
  return off < kCeDeviceSize ? dev->regs[off / 4] : 0;
}

void set(ce_device* dev, uint32_t off, uint32_t v) {
  if (off < kCeDeviceSize) dev->regs[off / 4] = v;
}

bool is_v50(const ce_device* dev) { return (dev->version >> 16) == 0x0500; }

// Takes the most significant byte of each register first: 0x00010203 yields 00 01 02 03. Counters
// and nonces are read this way too, whereas the authentication IV registers use the opposite
// order.
void load_key(const ce_device* dev, uint32_t offset, uint8_t* key, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    key[i] = static_cast<uint8_t>(reg(dev, offset + (i & ~3u)) >> (24 - 8 * (i & 3)));
  }
}

// The chaining values kept in the authentication IV registers.
void load_chain(const ce_device* dev, uint8_t x[16]) {
  for (uint32_t i = 0; i < 16; ++i)
    x[i] = static_cast<uint8_t>(reg(dev, kAuthIv + (i & ~3u)) >> (8 * (i & 3)));
}

// Writes the order load_chain reads, least significant byte first, so a value survives the round
// trip between segments.
void store_chain(ce_device* dev, const uint8_t x[16]) {
  for (uint32_t w = 0; w < 4; ++w) {
    set(dev, kAuthIv + 4 * w,
        x[4 * w] | (x[4 * w + 1] << 8) | (x[4 * w + 2] << 16) | (uint32_t{x[4 * w + 3]} << 24));
  }
}

void store_counter(ce_device* dev, const uint8_t iv[16]) {
  for (uint32_t w = 0; w < 4; ++w) {
    set(dev, kCounter + 4 * w,
        (uint32_t{iv[4 * w]} << 24) | (iv[4 * w + 1] << 16) | (iv[4 * w + 2] << 8) | iv[4 * w + 3]);
  }
}

uint64_t byte_count(const ce_device* dev) {
  return reg(dev, kAuthCount) | (static_cast<uint64_t>(reg(dev, kAuthCount + 4)) << 32);
}

void set_byte_count(ce_device* dev, uint64_t count) {
  set(dev, kAuthCount, static_cast<uint32_t>(count));
  set(dev, kAuthCount + 4, static_cast<uint32_t>(count >> 32));
}

uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Continues a SHA-1 or SHA-256 from the state in the authentication IV registers and writes the
// new state back. It never loads initial values, so whoever starts a message must write them and
// clear the byte count. Pieces before the last are hashed in whole 64-byte blocks, so their sizes
// must be multiples of 64.
void hash(ce_device* dev, const uint8_t* data, uint32_t size, bool last) {
  bool sha256 = (reg(dev, kAuthCfg) & 0x200) != 0;
  uint64_t count = byte_count(dev);
  uint32_t words = sha256 ? 8 : 5;
  uint32_t h[8];
  // The registers hold the state with the digest's first byte lowest, while the hash code works on
  // big-endian words; hence the swap here and again on the way back.
  for (uint32_t i = 0; i < words; ++i) h[i] = __builtin_bswap32(reg(dev, kAuthIv + 4 * i));
  uint8_t buffer[64];
  uint8_t digest[32];
  if (sha256) {
    sha256_ctx c = {};
    copy(c.h, h, 32);
    if (!last) {
      for (uint32_t i = 0; i + 64 <= size; i += 64) sha256_transform(&c, data + i);
      copy(h, c.h, 32);
    } else {
      // The context counts bits in two words. After 128 earlier bytes count_lo starts at 1024, so
      // the final padding covers the whole message and not just this piece.
      c.count_lo = static_cast<uint32_t>(count << 3);
      c.count_hi = static_cast<uint32_t>(count >> 29);
      sha256_update(&c, buffer, 0, data, size);
      sha256_final(&c, buffer, 0, digest);
      for (uint32_t i = 0; i < 8; ++i) h[i] = load_be32(digest + 4 * i);
    }
  } else {
    sha1_ctx c = {};
    copy(c.h, h, 20);
    if (!last) {
      for (uint32_t i = 0; i + 64 <= size; i += 64) sha1_transform(&c, data + i);
      copy(h, c.h, 20);
    } else {
      c.count_lo = static_cast<uint32_t>(count << 3);
      c.count_hi = static_cast<uint32_t>(count >> 29);
      uint32_t buffered = 0;
      sha1_update(&c, buffer, &buffered, data, size);
      sha1_final(&c, buffer, buffered, digest);
      for (uint32_t i = 0; i < 5; ++i) h[i] = load_be32(digest + 4 * i);
    }
  }
  for (uint32_t i = 0; i < words; ++i) set(dev, kAuthIv + 4 * i, __builtin_bswap32(h[i]));
  set_byte_count(dev, count + size);
}

void auth_hash(ce_device* dev) {
  uint32_t start = reg(dev, kAuthStart), size = reg(dev, kAuthSize);
  // A range outside the segment is skipped and leaves the hash state and count unchanged.
  // Comparing start first keeps the subtraction from wrapping.
  if (start <= dev->needed && size <= dev->needed - start) {
    hash(dev, dev->segment + start, size, (reg(dev, kAuthCfg) & 0x10000) != 0);
  }
}

// Doubles a big-endian 128-bit value in GF(2^128), as CMAC subkeys need. XTS does the same from
// the other end of the array, so the two are not interchangeable.
void gf_double(uint8_t b[16]) {
  uint8_t carry = b[0] >> 7;
  for (int i = 0; i < 15; ++i) b[i] = static_cast<uint8_t>((b[i] << 1) | (b[i + 1] >> 7));
  b[15] = static_cast<uint8_t>((b[15] << 1) ^ (carry ? 0x87 : 0));
}

void cmac(ce_device* dev, const uint8_t* data, uint32_t size, bool last, const uint8_t* key,
          uint32_t key_len) {
  uint8_t x[16];
  load_chain(dev, x);
  // The final block is held back even when it is full, because it needs a subkey. With last set,
  // 32 bytes give one whole block and a rest of 16, while an empty message gives none and a rest
  // of 0.
  uint32_t whole = last ? (size == 0 ? 0 : (size - 1) / 16) : size / 16;
  for (uint32_t b = 0; b < whole; ++b) {
    for (int i = 0; i < 16; ++i) x[i] ^= data[16 * b + i];
    ce_device_aes_encrypt(key, key_len, x, x);
  }
  if (last) {
    // Encrypting a zero block and doubling it once gives the subkey for a full final block. A
    // short or empty one is padded with 0x80 and uses the second doubling.
    uint8_t k[16] = {};
    ce_device_aes_encrypt(key, key_len, k, k);
    gf_double(k);
    uint32_t rest = size - 16 * whole;
    uint8_t block[16] = {};
    copy(block, data + 16 * whole, rest);
    if (rest < 16) {
      block[rest] = 0x80;
      gf_double(k);
    }
    for (int i = 0; i < 16; ++i) x[i] ^= block[i] ^ k[i];
    ce_device_aes_encrypt(key, key_len, x, x);
  }
  store_chain(dev, x);
}

// A hardware key is used only if the configuration asks for it and the engine was started through
// one of the key go registers. Otherwise the key comes from the key registers. All 32 bytes are
// filled and the caller's key length decides how many count.
void cipher_key(const ce_device* dev, uint32_t cfg, uint8_t key[32]) {
  if ((cfg & 0x4000) && dev->go_key >= 0) {
    copy(key, dev->hw_keys[dev->go_key], 32);
  } else {
    load_key(dev, kKey, key, 32);
  }
}

// Transforms the data in place and leaves the advanced IV or counter in the counter registers, so
// the next segment continues where this one ended. Bits 0-1 of the configuration choose DES or
// AES, bit 4 the longer AES key, bits 6-8 the mode and bit 10 encryption.
void cipher(ce_device* dev, uint8_t* data, uint32_t size) {
  uint32_t cfg = reg(dev, kEncCfg);
  bool des = (cfg & 3) == 1;
  uint32_t key_len = des ? 24 : ((cfg & 0x10) ? 32 : 16);
  uint32_t mode = (cfg >> 6) & 7;
  bool encrypt = (cfg & 0x400) != 0;
  uint8_t key[32], xts_key[32], iv[16];
  cipher_key(dev, cfg, key);
  load_key(dev, kXtsKey, xts_key, 32);
  load_key(dev, kCounter, iv, 16);
  uint32_t block = des ? 8 : 16;
  auto crypt = [&](bool forward, const uint8_t* in, uint8_t* out) {
    if (des) {
      ce_device_des3_block(key, forward, in, out);
    } else if (forward) {
      ce_device_aes_encrypt(key, key_len, in, out);
    } else {
      ce_device_aes_decrypt(key, key_len, in, out);
    }
  };
  auto enc = [&](const uint8_t* in, uint8_t* out) { crypt(true, in, out); };
  auto dec = [&](const uint8_t* in, uint8_t* out) { crypt(false, in, out); };
  uint8_t t[16];
  switch (mode) {
    case 0:  // ECB
      // A tail shorter than a block stays as it was, in this mode and in CBC.
      for (uint32_t i = 0; i + block <= size; i += block) crypt(encrypt, data + i, data + i);
      break;
    case 1:  // CBC
      for (uint32_t i = 0; i + block <= size; i += block) {
        if (encrypt) {
          for (uint32_t j = 0; j < block; ++j) data[i + j] ^= iv[j];
          enc(data + i, data + i);
          copy(iv, data + i, block);
        } else {
          // Decryption overwrites the ciphertext that the next block must be XORed with, so it is
          // saved first.
          copy(t, data + i, block);
          dec(data + i, data + i);
          for (uint32_t j = 0; j < block; ++j) data[i + j] ^= iv[j];
          copy(iv, t, block);
        }
      }
      break;
    case 2: {  // CTR: the counter advances within the counter masks only
      uint8_t mask[16];
      // Ordered from the most significant counter word to the least, so kMask0 governs the last
      // four bytes. With only kMask0 set to 0xffffffff, a low word of 0xffffffff wraps to 0 and
      // the upper twelve bytes do not change.
      const uint32_t mask_regs[4] = {kMask1 + 8, kMask1 + 4, kMask1, kMask0};
      for (uint32_t w = 0; w < 4; ++w) {
        uint32_t m = reg(dev, mask_regs[w]);
        for (uint32_t j = 0; j < 4; ++j) mask[4 * w + j] = static_cast<uint8_t>(m >> (24 - 8 * j));
      }
      for (uint32_t i = 0; i < size; i += 16) {
        enc(iv, t);
        for (uint32_t j = 0; j < 16 && i + j < size; ++j) data[i + j] ^= t[j];
        uint8_t next[16];
        // The increment runs over all 16 bytes and the mask then decides which bits take the new
        // value. Bits outside the mask keep their old value, so a carry into them is lost.
        unsigned carry = 1;
        for (int j = 15; j >= 0; --j) {
          unsigned s = iv[j] + carry;
          next[j] = static_cast<uint8_t>(s);
          carry = s >> 8;
        }
        for (int j = 0; j < 16; ++j)
          iv[j] = static_cast<uint8_t>((next[j] & mask[j]) | (iv[j] & ~mask[j]));
      }
      break;
    }
    case 3: {  // XTS (IEEE 1619): the IV holds the data unit's number, little-endian
      // A unit size of 0 makes the whole range one data unit, which also keeps the loop's step
      // from being 0.
      uint32_t unit = reg(dev, kXtsUnit) ? reg(dev, kXtsUnit) : size;
      for (uint32_t u = 0; u < size; u += unit) {
        uint8_t tweak[16];
        // The tweak is always made by encryption, whichever way the data goes, and under the
        // second key.
        ce_device_aes_encrypt(xts_key, key_len, iv, tweak);
        for (uint32_t i = u; i + 16 <= size && i < u + unit; i += 16) {
          for (int j = 0; j < 16; ++j) t[j] = data[i + j] ^ tweak[j];
          crypt(encrypt, t, t);
          for (int j = 0; j < 16; ++j) data[i + j] = t[j] ^ tweak[j];
          // Multiplies the tweak by x for the next block, with byte 0 the least significant.
          uint8_t carry = tweak[15] >> 7;
          for (int j = 15; j > 0; --j)
            tweak[j] = static_cast<uint8_t>((tweak[j] << 1) | (tweak[j - 1] >> 7));
          tweak[0] = static_cast<uint8_t>((tweak[0] << 1) ^ (carry ? 0x87 : 0));
        }
        // Adds one to the unit number, carrying upwards from byte 0. For 1024 bytes in units of
        // 512 the number rises by 2, ready for the next segment.
        for (int j = 0; j < 16 && ++iv[j] == 0; ++j) {
        }
      }
      break;
    }
    default:
      // An unknown mode changes neither the data nor the counter registers.
      return;
  }
  store_counter(dev, iv);
}

// CCM (SP 800-38C): the bytes before the encryption segment are the
// formatted associated data (zero-filled to a block), the encryption segment
// the payload; the CBC-MAC state lives in the authentication IV registers
// between pieces, started from B0 in the nonce registers on the first. The
// last piece encrypts the MAC with the initial counter A0 and sends it as
// one more 64-byte line, or on decryption compares it with the MAC bytes
// that follow the payload and sets status bit 31 when they differ.
void ccm(ce_device* dev, uint32_t start, uint32_t size) {
  uint32_t cfg = reg(dev, kEncCfg), acfg = reg(dev, kAuthCfg);
  uint32_t key_len = (cfg & 0x10) ? 32 : 16;
  bool encrypt = (cfg & 0x400) != 0;
  // Holds the MAC length less one, so a field of 15 means 16 bytes. In hash, bit 9 of the same
  // register selects SHA-256; run never calls both for one segment.
  uint32_t mac_len = ((acfg >> 9) & 0xf) + 1;
  uint8_t key[32], x[16], iv[16], t[16];
  cipher_key(dev, cfg, key);
  if (acfg & 0x20000) {
    uint8_t b0[16];
    load_key(dev, kAuthNonce, b0, 16);
    ce_device_aes_encrypt(key, key_len, b0, x);
  } else {
    load_chain(dev, x);
  }
  // XORing only the bytes present equals padding with zeros. A piece that is not the last must
  // therefore end on a block boundary, or padding lands in the middle of the message.
  auto mac = [&](const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 16) {
      for (uint32_t j = 0; j < 16 && i + j < n; ++j) x[j] ^= p[i + j];
      ce_device_aes_encrypt(key, key_len, x, x);
    }
  };
  uint8_t* seg = dev->segment;
  mac(seg, start);
  load_key(dev, kCounter, iv, 16);
  for (uint32_t i = 0; i < size; i += 16) {
    uint32_t n = size - i < 16 ? size - i : 16;
    // The MAC covers the plaintext, so it is taken before the XOR when encrypting and after it
    // when decrypting.
    if (encrypt) mac(seg + start + i, n);
    ce_device_aes_encrypt(key, key_len, iv, t);
    for (uint32_t j = 0; j < n; ++j) seg[start + i + j] ^= t[j];
    if (!encrypt) mac(seg + start + i, n);
    // The carry runs through all 16 bytes; the counter masks used by CTR mode play no part here.
    for (int j = 15; j >= 0 && ++iv[j] == 0; --j) {
    }
  }
  if (acfg & 0x10000) {
    uint8_t a0[16];
    load_key(dev, kCcmCounter, a0, 16);
    ce_device_aes_encrypt(key, key_len, a0, t);
    for (uint32_t j = 0; j < mac_len; ++j) t[j] ^= x[j];
    if (encrypt) {
      // The MAC goes out in a full 64-byte line with zeros after it, so the reader must know
      // mac_len.
      for (uint32_t j = 0; j < 64; ++j) dev->extra[dev->extra_end + j] = j < mac_len ? t[j] : 0;
      dev->extra_end += 64;
    } else {
      uint32_t at = start + size;
      // If the segment ends before the expected MAC does, that counts as a mismatch and nothing
      // past the input is compared.
      uint8_t diff = at + mac_len <= dev->needed ? 0 : 1;
      for (uint32_t j = 0; j < mac_len && !diff; ++j) diff |= t[j] ^ seg[at + j];
      // The bit is ORed in and a later good segment does not clear it; a write to the status
      // register or a device reset does. The decrypted payload is queued either way, so the reader
      // has to look at the status.
      if (diff) set(dev, kStatus, reg(dev, kStatus) | 0x80000000u);
    }
  }
  store_chain(dev, x);
  store_counter(dev, iv);
  set_byte_count(dev, byte_count(dev) + start + size);
}

// Appends two 64-byte lines: the authentication IV registers, then the byte count with the counter
// at offset 16 of the second line. After a CCM encryption extra_end is already 64, so up to 192
// bytes of extra are in use.
void dump(ce_device* dev) {
  uint8_t* a = dev->extra + dev->extra_end;
  uint8_t* b = a + 64;
  for (uint32_t i = 0; i < 128; ++i) a[i] = 0;
  for (uint32_t w = 0; w < 8; ++w) {
    uint32_t v = reg(dev, kAuthIv + 4 * w);
    // Low byte first undoes the swap made by hash, so a digest comes out in its normal byte order.
    // The count and counter go out high byte first.
    for (uint32_t j = 0; j < 4; ++j) a[4 * w + j] = static_cast<uint8_t>(v >> (8 * j));
  }
  for (uint32_t w = 0; w < 2; ++w) {
    uint32_t v = reg(dev, kAuthCount + 4 * w);
    for (uint32_t j = 0; j < 4; ++j) b[4 * w + j] = static_cast<uint8_t>(v >> (24 - 8 * j));
  }
  for (uint32_t w = 0; w < 4; ++w) {
    uint32_t v = reg(dev, kCounter + 4 * w);
    for (uint32_t j = 0; j < 4; ++j) b[16 + 4 * w + j] = static_cast<uint8_t>(v >> (24 - 8 * j));
  }
  dev->extra_end += 128;
}

// Processes the collected segment. It disarms the engine first, so later input is dropped until
// another go, and it discards output from the previous segment that was not fetched.
void run(ce_device* dev) {
  dev->armed = false;
  ++dev->operations;
  dev->out_pos = dev->out_end = 0;
  dev->extra_pos = dev->extra_end = 0;
  uint32_t enc_cfg = reg(dev, kEncCfg), auth_cfg = reg(dev, kAuthCfg);
  const uint32_t n = dev->needed;
  if (enc_cfg != 0) {
    uint32_t start = reg(dev, kEncStart), size = reg(dev, kEncSize);
    bool fits = start <= n && size <= n - start;
    if (((enc_cfg >> 6) & 7) == 4) {
      if (fits) ccm(dev, start, size);
    } else {
      // The combined pass hashes the input, or with bit 14 the output.
      bool hashed = (auth_cfg & 3) == 1;
      // The cipher works in place, so hashing the input has to come before it and hashing the
      // output after it.
      if (hashed && !(auth_cfg & 0x4000)) auth_hash(dev);
      if (fits) cipher(dev, dev->segment + start, size);
      if (hashed && (auth_cfg & 0x4000)) auth_hash(dev);
    }
    // The whole segment is sent, including the bytes outside the encryption range. An
    // authentication-only run sends no segment data, and its result stays in the registers or goes
    // into the dump.
    dev->out_end = n;
  } else if (auth_cfg != 0) {
    uint32_t start = reg(dev, kAuthStart), size = reg(dev, kAuthSize);
    bool last = (auth_cfg & 0x10000) != 0;
    if (start <= n && size <= n - start) {
      const uint8_t* p = dev->segment + start;
      if ((auth_cfg & 3) == 1) {
        hash(dev, p, size, last);
      } else {
        uint8_t key[32];
        uint32_t key_len = (auth_cfg & 0x10) ? 32 : 16;
        if ((auth_cfg & 0x40000) && dev->go_key >= 0) {
          copy(key, dev->hw_keys[dev->go_key], 32);
        } else {
          load_key(dev, kAuthKey, key, 32);
        }
        cmac(dev, p, size, last, key, key_len);
      }
    }
  }
  // Comes last so that the dump shows the registers as this segment left them.
  if (dev->dump) dump(dev);
}

}  // namespace

extern "C" {

// Must run before first use. The segment and extra buffers keep their old bytes, but the zeroed
// positions mean that none of them are sent.
void ce_device_reset(ce_device* dev) {
  for (uint32_t& r : dev->regs) r = 0;
  dev->version = 0x05010000;
  for (uint32_t k = 0; k < 2; ++k) {
    // The hardware keys are a fixed pattern, so results can be predicted: key 0 runs from 0xa0 to
    // 0xbf and key 1 from 0xb0 to 0xcf.
    for (uint32_t i = 0; i < 32; ++i) dev->hw_keys[k][i] = static_cast<uint8_t>(0xa0 + 16 * k + i);
  }
  dev->go_key = -1;
  dev->armed = dev->dump = false;
  dev->needed = dev->have = 0;
  dev->out_pos = dev->out_end = dev->extra_pos = dev->extra_end = 0;
  dev->operations = dev->misaligned = 0;
}

uint32_t ce_device_read(const ce_device* dev, uint64_t offset) {
  if (offset == kVersion) return dev->version;
  // The range is checked on the 64-bit offset, since the cast alone could fold a large offset back
  // into the block.
  return offset < kCeDeviceSize ? reg(dev, static_cast<uint32_t>(offset)) : 0;
}

void ce_device_write(ce_device* dev, uint64_t offset, uint32_t value) {
  if (offset >= kCeDeviceSize) return;
  uint32_t off = static_cast<uint32_t>(offset);
  if (off == kVersion) return;
  // On version 5.0 the three further counter masks do not exist.
  if (is_v50(dev) && off >= kMask1 && off <= kMask1 + 8) return;
  set(dev, off, value);
  if (off == kGo || off == kGoKey1 || off == kGoKey0) {
    // The register chosen for go also picks the key: kGo leaves -1 for the key registers, the
    // other two select a hardware key by index.
    dev->go_key = off == kGo ? -1 : (off == kGoKey1 ? 1 : 0);
    dev->armed = (value & 1) != 0;
    dev->dump = (value & 4) != 0;
    // The segment size is latched here, so it must be written before go. The configuration, key
    // and range registers are read only when the segment is complete.
    dev->needed = reg(dev, kSegSize);
    if (dev->needed > kCeDeviceSegmentMax) dev->armed = false;
    dev->have = 0;
    // No input will arrive for an empty segment, so it runs at once; this lets a final hash or
    // CMAC finish without data.
    if (dev->armed && dev->needed == 0) run(dev);
  }
}

void ce_device_command(ce_device* dev, uint32_t reg_pa, uint32_t command, uint32_t data,
                       uint32_t mask) {
  if (command != 0 || mask == 0) return;
  if (reg_pa < kCeDeviceBase || reg_pa >= kCeDeviceBase + kCeDeviceSize) return;
  uint32_t off = static_cast<uint32_t>(reg_pa - kCeDeviceBase);
  // Only the bits under the mask change: 0x11223344 with data 0x55 and mask 0xff becomes
  // 0x11223355. Going through ce_device_write lets a command element start the engine too.
  ce_device_write(dev, off, (reg(dev, off) & ~mask) | (data & mask));
}

// The engine reads physical memory, not C++ objects: one that takes whole
// 64-byte lines reads the neighbours of a buffer in its first and last line,
// which the host's address sanitizer would report as the caller's overflow.
__attribute__((no_sanitize("address"))) void ce_device_input(ce_device* dev, const uint8_t* data,
                                                             uint32_t size) {
  // Counted before the armed test, so input that is then dropped is included.
  if (is_v50(dev) && size % 64 != 0) ++dev->misaligned;
  if (!dev->armed) return;
  // Bytes beyond the segment size are ignored, not kept for the next segment.
  for (uint32_t i = 0; i < size && dev->have < dev->needed; ++i) {
    dev->segment[dev->have++] = data[i];
  }
  if (dev->have >= dev->needed) run(dev);
}

// Sends the segment first and then the MAC line or dump. Positions persist, so repeated calls with
// a small max continue the stream, and 0 means nothing is ready.
uint32_t ce_device_output(ce_device* dev, uint8_t* dst, uint32_t max) {
  uint32_t n = 0;
  while (n < max && dev->out_pos < dev->out_end) dst[n++] = dev->segment[dev->out_pos++];
  while (n < max && dev->extra_pos < dev->extra_end) dst[n++] = dev->extra[dev->extra_pos++];
  return n;
}

}  // extern "C"
