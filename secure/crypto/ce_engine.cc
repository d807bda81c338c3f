/*
 * Drives the crypto engine with command lists and data descriptors sent over two BAM pipes, one
 * into the engine and one out of it. Initialisation builds a cipher list and an authentication
 * list once, and each operation patches their data words, cleans the caches, queues the
 * descriptors, polls both pipes and copies results from bounce buffers into the caller's context.
 * A closing descriptor then releases the pipe lock. The lists, pipes and bounce buffers are shared
 * by all operations, so initialisation must come first and operations must not overlap. Version
 * 5.0 engines take whole cache lines and need their chaining values computed in software.
 */
#include "secure/crypto/ce_engine.h"

#include "secure/crypto/crypto_interim.h"
#include "secure/drivers/bam.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mmu.h"
#include "secure/monitor/mon_lib.h"

namespace {

// Layout of the DMA area.
constexpr uint64_t kInRing = TZBSP_CE_DMA_AREA;
constexpr uint64_t kOutRing = TZBSP_CE_DMA_AREA + 0x100;
// The four 64-byte lines from here on must stay adjacent and in this order: the operations
// invalidate two or four of them with one call that starts at the head buffer.
constexpr uint64_t kHeadBounce = TZBSP_CE_DMA_AREA + 0x200;
constexpr uint64_t kTailBounce = TZBSP_CE_DMA_AREA + 0x240;
constexpr uint64_t kResultsA = TZBSP_CE_DMA_AREA + 0x280;
constexpr uint64_t kResultsB = TZBSP_CE_DMA_AREA + 0x2c0;
constexpr uint32_t kRingSize = 256;
constexpr uint32_t kLine = 64;
// Hashing and cipher passes use different options, so each operation sets them on both pipes
// before it queues anything.
constexpr uint32_t kPipeOptions = 0x21;
constexpr uint32_t kPipeOptionsCipher = 0x20;
// The segment an empty CCM encryption hands the engine: one zero block.
constexpr uint32_t kCcmEmptySegment = 16;
// A poll that never sees its descriptor complete ends the operation.
constexpr uint32_t kPollLimit = 1u << 20;

// Element indices of the cipher register list.
enum : uint32_t {
  // Must stay element 0: close_stream sends the first 16 bytes of a list again.
  kCiConfig0 = 0,
  kCiConfig1,
  kCiSegSize,
  kCiAuthCfg,
  kCiEncCfg,
  kCiEncSize,
  kCiEncStart,
  kCiIv,  // 4 words
  kCiMask0 = kCiIv + 4,
  kCiMask3,  // 0x23C, 0x238, 0x234
  kCiKey = kCiMask3 + 3,
  kCiXtsKey = kCiKey + 8,
  kCiXtsDu = kCiXtsKey + 8,
  kCiCcmCntr,
  kCiGo = kCiCcmCntr + 4,
};
// Seven single elements, 4 IV words, 4 masks, two 8-word keys, the unit size and 4 counter words
// put the go element at index 36, so the list has 37 elements. A new element needs its place here
// and in the register table of the initialisation.
static_assert(kCiGo + 1 == TZBSP_CE_CIPHER_LIST_LEN, "cipher list");

// Element indices of the authentication register list.
enum : uint32_t {
  kAuConfig0 = 0,
  kAuConfig1,
  kAuSegSize,
  kAuEncCfg,
  kAuAuthCfg,
  kAuAuthSize,
  kAuAuthStart,
  kAuCount,  // 2 words
  kAuIv = kAuCount + 2,
  kAuKey = kAuIv + 8,
  kAuNonce = kAuKey + 8,
  kAuGo = kAuNonce + 4,
};
static_assert(kAuGo + 1 == TZBSP_CE_AUTH_LIST_LEN, "authentication list");

// An element is four 32-bit words: 37 elements take 592 bytes.
constexpr uint32_t kCipherListBytes = TZBSP_CE_CIPHER_LIST_LEN * 16;
constexpr uint32_t kAuthListBytes = TZBSP_CE_AUTH_LIST_LEN * 16;

// Zeroed until initialisation; a null input pipe is how the operations recognise that it has not
// run.
struct ce_state {
  uint32_t* cipher_list;
  uint32_t* auth_list;
  bam_device* bam;
  bam_pipe* in;
  bam_pipe* out;
  uint8_t buffer_enabled[8];
  uint32_t version;
};
ce_state g_ce;

// The result can be null, so callers check it before use.
uint8_t* dma(uint64_t pa, uint32_t size) { return static_cast<uint8_t*>(phys_ptr(pa, size)); }

// Word 0 of an element holds the command in its top byte and the register address in the low 24
// bits; word 1 is the data and word 2 the write mask.
void set_data(uint32_t* list, uint32_t index, uint32_t data) { list[4 * index + 1] = data; }
void set_mask(uint32_t* list, uint32_t index, uint32_t mask) { list[4 * index + 2] = mask; }
void set_reg(uint32_t* list, uint32_t index, uint32_t reg) {
  // Keeps the command byte, so an element can be pointed at another register without being
  // rebuilt.
  list[4 * index] = (list[4 * index] & 0xff000000u) | (reg & 0x00ffffffu);
}

// Bytes 12 34 56 78 give 0x12345678, whatever the alignment of p.
uint32_t load_be(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void store_be(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

int to_pa(const void* va, uint64_t* pa) {
  return tzbsp_va_to_pa(reinterpret_cast<uint64_t>(va), pa) == 0 ? 0 : 1;
}

// The lists sit at fixed physical addresses, so no translation is needed. A pointer other than the
// cipher list is taken to be the authentication list.
int list_pa(const uint32_t* list, uint64_t* pa) {
  *pa = list == g_ce.cipher_list ? TZBSP_CE_CIPHER_LIST : TZBSP_CE_AUTH_LIST;
  return 0;
}

// Polls until the pipe reports the end of a transfer or a finished descriptor. Other events keep
// it polling; a poll error or the limit gives 1.
int wait(bam_pipe* pipe) {
  bam_result r;
  for (uint32_t i = 0; i < kPollLimit; ++i) {
    if (bam_pipe_poll(pipe, &r) != 0) return 1;
    if (r.event == BAM_EVENT_EOT || r.event == BAM_EVENT_DESC_DONE) return 0;
  }
  return 1;
}

// The closing descriptor: the list's first element (configuration 0) with
// the unlock flag.
int close_stream(const uint32_t* list) {
  uint64_t pa;
  if (list_pa(list, &pa)) return 1;
  // The engine reads the element from memory, so it has to leave the cache first.
  tzbsp_dcache_clean_region(list, 16);
  return bam_pipe_transfer(g_ce.in, pa, 16, BAM_FLAG_CMD | BAM_FLAG_UNLOCK, 0);
}

}  // namespace

extern "C" {

uint32_t tzbsp_ce_version(void) { return hwio_read32(TZBSP_CE_VERSION); }

// The version's upper half decides: 0x05000003 would count as 5.0, 0x05010000 would not.
bool tzbsp_ce_is_v50(void) { return (tzbsp_ce_version() >> 16) == 0x0500; }

// This and the next function turn a non-zero result of the bus vote into 1.
int tzbsp_ce_clk_vote(void) { return tzbsp_bus_vote("CE1_driver", 10, 1, 2, 0) ? 1 : 0; }

int tzbsp_ce_clk_unvote(void) { return tzbsp_bus_vote("CE1_driver", 10, 1, 0, 0) ? 1 : 0; }

int tzbsp_ce_engine_init(void) {
  bam_config config = {};
  config.pa = TZBSP_CE_BAM_BASE;
  config.va = TZBSP_CE_BAM_BASE;
  config.threshold = 0x2000;
  g_ce.bam = bam_init(&config, nullptr);
  if (g_ce.bam == nullptr) return 1;
  uint8_t* in_ring = dma(kInRing, kRingSize);
  uint8_t* out_ring = dma(kOutRing, kRingSize);
  g_ce.cipher_list = reinterpret_cast<uint32_t*>(dma(TZBSP_CE_CIPHER_LIST, kCipherListBytes));
  g_ce.auth_list = reinterpret_cast<uint32_t*>(dma(TZBSP_CE_AUTH_LIST, kAuthListBytes));
  if (in_ring == nullptr || out_ring == nullptr || g_ce.cipher_list == nullptr ||
      g_ce.auth_list == nullptr) {
    return 1;
  }
  // One configuration serves both pipes; just the direction and the descriptor ring change between
  // the two calls. Pipe 0 feeds the engine and pipe 1 receives from it.
  bam_pipe_config pipe = {};
  pipe.options = kPipeOptions;
  pipe.mode = 1;
  pipe.desc_size = kRingSize;
  pipe.data_fifo = 1;
  pipe.dir = 0;
  pipe.desc_pa = kInRing;
  pipe.desc_va = reinterpret_cast<uint64_t>(in_ring);
  g_ce.in = bam_pipe_init(g_ce.bam, 0, &pipe, nullptr);
  pipe.dir = 1;
  pipe.desc_pa = kOutRing;
  pipe.desc_va = reinterpret_cast<uint64_t>(out_ring);
  g_ce.out = bam_pipe_init(g_ce.bam, 1, &pipe, nullptr);
  if (g_ce.in == nullptr || g_ce.out == nullptr) return 1;
  for (uint8_t& f : g_ce.buffer_enabled) f = 1;
  g_ce.version = tzbsp_ce_version();

  // The order must match the element indices above. The length is checked at compile time but the
  // order is not: two swapped entries would send data to the wrong registers. The masks run 0, 3,
  // 2, 1.
  const uint64_t cipher_regs[TZBSP_CE_CIPHER_LIST_LEN] = {TZBSP_CE_CONFIG,
                                                          TZBSP_CE_CONFIG,
                                                          TZBSP_CE_SEG_SIZE,
                                                          TZBSP_CE_AUTH_SEG_CFG,
                                                          TZBSP_CE_ENCR_SEG_CFG,
                                                          TZBSP_CE_ENCR_SEG_SIZE,
                                                          TZBSP_CE_ENCR_SEG_START,
                                                          TZBSP_CE_CNTR_IV0,
                                                          TZBSP_CE_CNTR_IV0 + 4,
                                                          TZBSP_CE_CNTR_IV0 + 8,
                                                          TZBSP_CE_CNTR_IV0 + 12,
                                                          TZBSP_CE_CNTR_MASK0,
                                                          TZBSP_CE_CNTR_MASK3,
                                                          TZBSP_CE_CNTR_MASK2,
                                                          TZBSP_CE_CNTR_MASK1,
                                                          TZBSP_CE_ENCR_KEY0,
                                                          TZBSP_CE_ENCR_KEY0 + 4,
                                                          TZBSP_CE_ENCR_KEY0 + 8,
                                                          TZBSP_CE_ENCR_KEY0 + 12,
                                                          TZBSP_CE_ENCR_KEY0 + 16,
                                                          TZBSP_CE_ENCR_KEY0 + 20,
                                                          TZBSP_CE_ENCR_KEY0 + 24,
                                                          TZBSP_CE_ENCR_KEY0 + 28,
                                                          TZBSP_CE_XTS_KEY0,
                                                          TZBSP_CE_XTS_KEY0 + 4,
                                                          TZBSP_CE_XTS_KEY0 + 8,
                                                          TZBSP_CE_XTS_KEY0 + 12,
                                                          TZBSP_CE_XTS_KEY0 + 16,
                                                          TZBSP_CE_XTS_KEY0 + 20,
                                                          TZBSP_CE_XTS_KEY0 + 24,
                                                          TZBSP_CE_XTS_KEY0 + 28,
                                                          TZBSP_CE_XTS_DU_SIZE,
                                                          TZBSP_CE_CCM_INIT_CNTR0,
                                                          TZBSP_CE_CCM_INIT_CNTR0 + 4,
                                                          TZBSP_CE_CCM_INIT_CNTR0 + 8,
                                                          TZBSP_CE_CCM_INIT_CNTR0 + 12,
                                                          TZBSP_CE_GO};
  // Commands and registers are laid down once. Later operations replace the data words and, in the
  // go element, also the register.
  for (uint32_t i = 0; i < TZBSP_CE_CIPHER_LIST_LEN; ++i) {
    bam_cmd_element(g_ce.cipher_list, i, static_cast<uint32_t>(cipher_regs[i]), BAM_CMD_WRITE, 0,
                    0xffffffffu);
  }
  if (tzbsp_ce_is_v50()) {
    // With mask 0 these three elements change nothing, so the counter masks that each pass patches
    // in have no effect on this version.
    for (uint32_t i = 0; i < 3; ++i) set_mask(g_ce.cipher_list, kCiMask3 + i, 0);
  }
  // The second configuration write carries the working value; no operation patches element 0.
  set_data(g_ce.cipher_list, kCiConfig1, TZBSP_CE_CONFIG_VALUE);

  // Nine entries are given here; the loops below fill the other 21 (8 IV, 8 key, 4 nonce and the
  // go register).
  uint64_t auth_regs[TZBSP_CE_AUTH_LIST_LEN] = {
      TZBSP_CE_CONFIG,         TZBSP_CE_CONFIG,        TZBSP_CE_SEG_SIZE,
      TZBSP_CE_ENCR_SEG_CFG,   TZBSP_CE_AUTH_SEG_CFG,  TZBSP_CE_AUTH_SEG_SIZE,
      TZBSP_CE_AUTH_SEG_START, TZBSP_CE_AUTH_BYTECNT0, TZBSP_CE_AUTH_BYTECNT0 + 4};
  for (uint32_t i = 0; i < 8; ++i) {
    auth_regs[kAuIv + i] = TZBSP_CE_AUTH_IV0 + 4 * i;
    auth_regs[kAuKey + i] = TZBSP_CE_AUTH_KEY0 + 4 * i;
  }
  for (uint32_t i = 0; i < 4; ++i) auth_regs[kAuNonce + i] = TZBSP_CE_AUTH_NONCE0 + 4 * i;
  auth_regs[kAuGo] = TZBSP_CE_GO;
  for (uint32_t i = 0; i < TZBSP_CE_AUTH_LIST_LEN; ++i) {
    bam_cmd_element(g_ce.auth_list, i, static_cast<uint32_t>(auth_regs[i]), BAM_CMD_WRITE, 0,
                    0xffffffffu);
  }
  set_data(g_ce.auth_list, kAuConfig1, TZBSP_CE_CONFIG_VALUE);
  return 0;
}

// For CMAC the key size picks the base word, otherwise the hash algorithm does. The last SHA-256
// piece gives 0x201 | 0x10000 = 0x10201.
uint32_t tzbsp_ce_hash_cfg_word(const tzbsp_ce_hash_ctx* ctx) {
  uint32_t w;
  if (ctx->cmac_key_size != 0) {
    w = ctx->cmac_key_size == 2 ? 0x00001E52u : 0x00001E42u;
    if (ctx->use_hw_key) w |= 0x40000;
  } else {
    w = ctx->alg == TZBSP_CE_HASH_SHA256 ? 0x201u : 0x1u;
  }
  if (ctx->last) w |= 0x10000;
  return w;
}

int tzbsp_ce_hash_op(tzbsp_ce_hash_ctx* ctx, uint32_t auth_cfg, const uint8_t* data,
                     uint32_t length, uint32_t* state_out) {
  // Empty input is refused here; tzbsp_ce_hash_cfg replaces it with a padded block before it
  // calls.
  if (ctx == nullptr || data == nullptr || length == 0 || state_out == nullptr) return 2;
  if (g_ce.in == nullptr) return 1;
  uint32_t* l = g_ce.auth_list;
  bool cmac = ctx->cmac_key_size != 0;
  set_data(l, kAuSegSize, ctx->total_seg_size);
  set_data(l, kAuEncCfg, 0);
  set_data(l, kAuAuthCfg, auth_cfg);
  set_data(l, kAuAuthSize, ctx->auth_seg_size);
  set_data(l, kAuAuthStart, ctx->auth_seg_start);
  for (uint32_t i = 0; i < 2; ++i) set_data(l, kAuCount + i, cmac ? 0 : ctx->count[i]);
  for (uint32_t i = 0; i < 8; ++i) {
    // The first CMAC piece starts from a zero state; later pieces and plain hashes continue from
    // the state in the context.
    set_data(l, kAuIv + i, cmac && ctx->first ? 0 : ctx->state[i]);
    // With CMAC all 32 bytes of cmac_key are read, whatever the key size.
    set_data(l, kAuKey + i, cmac ? load_be(ctx->cmac_key + 4 * i) : 0);
  }
  // The go element must be set in full each time: a cipher pass leaves it with mask 0, and an
  // earlier hash may have left it on the hardware key register. With the mask still 0 the engine
  // would not start.
  set_reg(l, kAuGo, cmac && ctx->use_hw_key ? TZBSP_CE_GO_HW_KEY0 : TZBSP_CE_GO);
  set_data(l, kAuGo, 7);
  set_mask(l, kAuGo, 0xffffffffu);
  // Both cleans must come after the last patch and before the descriptors are queued, as the
  // engine reads memory and not the cache.
  tzbsp_dcache_clean_region(data, length);
  tzbsp_dcache_clean_region(l, kAuthListBytes);

  uint64_t list, data_pa;
  // Just the first byte is translated, so the data has to be physically contiguous.
  if (list_pa(l, &list) || to_pa(data, &data_pa)) return 1;
  uint8_t* head = dma(kHeadBounce, kLine);
  uint8_t* tail = dma(kTailBounce, kLine);
  if (head == nullptr || tail == nullptr) return 1;
  // The chain stops at the first failure. The register list goes in under the lock ahead of the
  // data it describes; the state is received in the head buffer and the byte counts in the tail
  // buffer.
  if (bam_pipe_set_irq(g_ce.in, 0, kPipeOptions) || bam_pipe_set_irq(g_ce.out, 0, kPipeOptions) ||
      bam_pipe_transfer(g_ce.in, list, kAuthListBytes, BAM_FLAG_CMD | BAM_FLAG_LOCK, 0) ||
      bam_pipe_transfer(g_ce.in, data_pa, length, BAM_FLAG_INT | BAM_FLAG_EOT | BAM_FLAG_NWD, 0) ||
      bam_pipe_transfer(g_ce.out, kHeadBounce, kLine, BAM_FLAG_NO_SUBMIT, 0) ||
      bam_pipe_transfer(g_ce.out, kTailBounce, kLine, BAM_FLAG_INT | BAM_FLAG_EOT, 0) ||
      wait(g_ce.in) || wait(g_ce.out)) {
    return 1;
  }
  // Drops stale cache lines before the results are read; the tail buffer follows the head buffer
  // directly.
  tzbsp_dcache_inval_region(head, 2 * kLine);
  // SHA-256 returns 8 state words, SHA-1 and CMAC 5. state_out must have room for them.
  uint32_t words = (ctx->alg == TZBSP_CE_HASH_SHA256 && !cmac) ? 8 : 5;
  tzbsp_ce_memcpy(state_out, head, 4 * words);
  // The byte counts come big-endian; the context keeps register values.
  ctx->count[0] = load_be(tail);
  ctx->count[1] = load_be(tail + 4);
  return close_stream(g_ce.auth_list);
}

int tzbsp_ce_hash_cfg(tzbsp_ce_hash_ctx* ctx, const uint8_t* data, uint32_t length) {
  if (ctx == nullptr || data == nullptr) return 2;
  const uint8_t* start = data;
  uint32_t offset = 0, total = length;
  // Version 5.0 reads whole lines: data at line offset 20 with length 100 is sent as 128 bytes
  // from the line's start, with segment start 20 and segment size 100. Other versions take the
  // bytes as they lie.
  if (tzbsp_ce_is_v50()) {
    offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) & (kLine - 1));
    start = data - offset;
    total = (offset + length + kLine - 1) & ~(kLine - 1);
  }
  // An empty last piece still sends the engine one (zero-filled) block.
  if (total == 0) total = kLine;
  // Keeps the true length, 0 for an empty piece, so the filler bytes are sent but not hashed.
  ctx->auth_seg_size = length;
  ctx->auth_seg_start = offset;
  ctx->total_seg_size = total;
  return tzbsp_ce_hash_op(ctx, tzbsp_ce_hash_cfg_word(ctx), start, total, ctx->state);
}

uint32_t tzbsp_ce_cipher_cfg_word(const tzbsp_ce_cipher_ctx* ctx) {
  // The engine has one CBC mode; the second CBC value of the context is mapped onto it.
  uint32_t mode = ctx->mode == TZBSP_CE_MODE_CBC_ANY ? TZBSP_CE_MODE_CBC : ctx->mode;
  uint32_t w;
  if (ctx->alg == TZBSP_CE_DES3) {
    // Triple DES gives 0x9, AES-256 gives 0x12 and other AES keys 0x2, before the mode is added
    // from bit 6 up.
    w = 1 | 0x8;
  } else {
    w = 2 | (ctx->alg == TZBSP_CE_AES256 ? 0x10 : 0);
  }
  w |= mode << 6;
  // Counter mode runs the block cipher forwards in both directions, so decryption also sets the
  // encrypt bit.
  if (ctx->dir == 0 || mode == TZBSP_CE_MODE_CTR) w |= 0x400;
  if (ctx->use_hw_key) w |= 0x4000;
  if (mode == TZBSP_CE_MODE_CCM && ctx->last) w |= 0x2000;
  return w;
}

}  // extern "C"

namespace {

// The authentication list for a pass that also runs the cipher list: its go
// element writes nothing, so the cipher list's go starts the engine.
void patch_auth_for_pass(uint32_t seg_size, uint32_t encr_cfg, uint32_t auth_cfg,
                         uint32_t auth_size, uint32_t auth_start, const uint32_t count[2],
                         const uint32_t* iv, uint32_t iv_words, const uint8_t* key,
                         uint32_t key_bytes, const uint8_t* nonce) {
  uint32_t* l = g_ce.auth_list;
  set_data(l, kAuSegSize, seg_size);
  set_data(l, kAuEncCfg, encr_cfg);
  set_data(l, kAuAuthCfg, auth_cfg);
  set_data(l, kAuAuthSize, auth_size);
  set_data(l, kAuAuthStart, auth_start);
  for (uint32_t i = 0; i < 2; ++i) set_data(l, kAuCount + i, count[i]);
  for (uint32_t i = 0; i < 8; ++i) {
    // State words past iv_words, and key words past key_bytes or without a key, are written as
    // zero, so nothing remains from an earlier operation.
    set_data(l, kAuIv + i, i < iv_words ? iv[i] : 0);
    set_data(l, kAuKey + i, key != nullptr && 4 * i < key_bytes ? load_be(key + 4 * i) : 0);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    set_data(l, kAuNonce + i, nonce != nullptr ? load_be(nonce + 4 * i) : 0);
  }
  set_reg(l, kAuGo, TZBSP_CE_GO);
  set_data(l, kAuGo, 7);
  set_mask(l, kAuGo, 0);
  tzbsp_dcache_clean_region(l, kAuthListBytes);
}

// One pass of the cipher list over a piece: a cipher piece, a CCM piece
// (with the authentication list ahead of it) or, with hash non-null, the
// combined cipher-and-hash pass.
int cipher_pass(tzbsp_ce_cipher_ctx* ctx, tzbsp_ce_hash_ctx* hash, uint32_t encr_cfg,
                uint32_t auth_cfg, const uint8_t* in, uint32_t length, uint8_t* out) {
  if (ctx == nullptr || in == nullptr || out == nullptr) return 2;
  const bool v50 = tzbsp_ce_is_v50();
  const uint32_t block = ctx->alg == TZBSP_CE_DES3 ? 8 : 16;
  uint32_t mode = ctx->mode == TZBSP_CE_MODE_CBC_ANY ? TZBSP_CE_MODE_CBC : ctx->mode;
  const bool ccm = mode == TZBSP_CE_MODE_CCM;
  // The encryption of an empty CCM message (no associated data, no
  // payload) has no bytes to send, but the engine takes no empty segment:
  // it gets one zero block with nothing to cipher or authenticate in it,
  // echoes it, and sends the MAC in the line after.
  const bool empty_ccm = ccm && length == 0 && ctx->last && ctx->dir == 0 && hash == nullptr;
  if (length == 0 && !empty_ccm) return 2;
  if (g_ce.in == nullptr) return 1;
  // CCM needs the authentication list for its own MAC, so it cannot share a pass with a hash.
  if (ccm && (v50 || hash != nullptr)) return 3;
  // CCM: the piece opens with the associated data still to pass; the last
  // piece of a decryption ends with the MAC, the last of an encryption gets
  // the MAC appended to its output.
  uint32_t aad_part = 0, mac_in = 0, mac_out = 0;
  if (ccm) {
    aad_part = ctx->ccm_aad_left < length ? ctx->ccm_aad_left : length;
    // The MAC belongs to the last piece: direction 1 (decryption) takes it from the input, the
    // other direction adds it to the output.
    if (ctx->last) (ctx->dir == 1 ? mac_in : mac_out) = ctx->ccm_mac_length;
    // The MAC must lie whole in the last piece; otherwise the payload length below would wrap.
    if (mac_in > length - aad_part) return 2;
  }
  // The output still contains the associated data. A last decryption piece of 64 bytes with 20 of
  // associated data and a 16-byte MAC has a payload of 28 and an output of 48. A last encryption
  // piece of 64 bytes needs room for 80.
  const uint32_t payload = length - aad_part - mac_in;
  const uint32_t out_length = length - mac_in + mac_out;
  uint8_t last_in[16] = {};
  // Saved before the output is written: in-place decryption overwrites the ciphertext block that
  // becomes the next CBC IV.
  if (length >= block) tzbsp_ce_memcpy(last_in, in + length - block, block);

  // The segment the engine reads, and where the ciphered bytes start in it.
  const uint8_t* seg = in;
  uint32_t seg_size = length, start = 0;
  if (v50) {
    // Version 5.0 is fed from the output buffer, so the input moves there first. The copy allows
    // the two to overlap.
    if (in != out) tzbsp_ce_memcpy(out, in, length);
    // With start 16 and length 100 the segment is 128 bytes, and the ciphering begins 16 bytes
    // into it.
    start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) & (kLine - 1));
    seg = out - start;
    seg_size = (start + length + kLine - 1) & ~(kLine - 1);
  }
  uint8_t* zero_block = nullptr;
  if (empty_ccm) {
    // The tail line serves twice: the engine reads the zero block from it and later writes the
    // MAC's line to it.
    zero_block = dma(kTailBounce, kLine);
    if (zero_block == nullptr) return 1;
    tzbsp_ce_memset(zero_block, 0, kCcmEmptySegment);
    seg = zero_block;
    seg_size = kCcmEmptySegment;
  }
  ctx->piece_length = length;
  ctx->out_length = out_length;
  ctx->out_head = start;
  ctx->padded_span = seg_size;
  // The results dump carries the hash state back, so the combined pass asks
  // for it on every version.
  const bool dump = !v50 || hash != nullptr;

  if (ccm && ctx->first) {
    // Counter block 0 is kept apart for the MAC, and the payload starts at the next one. An IV
    // ending in 00 00 00 ff becomes 00 00 01 00. If the last four bytes wrap to 0, the loop
    // carries into byte 11 and goes on upwards while a byte wraps.
    tzbsp_ce_memcpy(ctx->ccm_a0, ctx->iv, 16);
    uint32_t c = load_be(ctx->iv + 12) + 1;
    store_be(c, ctx->iv + 12);
    for (int i = 11; c == 0 && i >= 0; --i) c = ++ctx->iv[i];
  }
  const uint32_t key_bytes =
      ctx->alg == TZBSP_CE_DES3 ? 24 : (ctx->alg == TZBSP_CE_AES256 ? 32 : 16);
  if (ccm) {
    // The MAC covers the associated data and the payload, from the start of the segment. A MAC at
    // the end of a decryption piece is left out.
    patch_auth_for_pass(seg_size, encr_cfg, auth_cfg, aad_part + payload, 0, ctx->ccm_count,
                        ctx->ccm_mac_state, 8, ctx->use_hw_key ? nullptr : ctx->key, key_bytes,
                        ctx->ccm_b0);
  } else if (hash != nullptr) {
    // The hash starts at the same offset as the ciphering, so the filler before the piece is not
    // hashed.
    patch_auth_for_pass(seg_size, encr_cfg, auth_cfg, length, start, hash->count, hash->state, 8,
                        nullptr, 0, nullptr);
  }

  uint32_t* l = g_ce.cipher_list;
  set_data(l, kCiSegSize, seg_size);
  set_data(l, kCiEncCfg, encr_cfg);
  set_data(l, kCiAuthCfg, auth_cfg);
  set_data(l, kCiEncSize, payload);
  // The associated data passes through without being ciphered.
  set_data(l, kCiEncStart, start + aad_part);
  for (uint32_t i = 0; i < 4; ++i) set_data(l, kCiIv + i, load_be(ctx->iv + 4 * i));
  set_data(l, kCiMask0, 0xffffffffu);
  for (uint32_t i = 0; i < 3; ++i) set_data(l, kCiMask3 + i, 0xffffffffu);
  for (uint32_t i = 0; i < 8; ++i) {
    set_data(l, kCiKey + i, 4 * i < key_bytes ? load_be(ctx->key + 4 * i) : 0);
    set_data(l, kCiXtsKey + i, 4 * i < key_bytes ? load_be(ctx->xts_key + 4 * i) : 0);
  }
  // Without a unit size the whole piece is one data unit; the IV update below must make the same
  // choice.
  set_data(l, kCiXtsDu, ctx->xts_du_size ? ctx->xts_du_size : length);
  for (uint32_t i = 0; i < 4; ++i) set_data(l, kCiCcmCntr + i, load_be(ctx->ccm_a0 + 4 * i));
  uint64_t go = TZBSP_CE_GO;
  if (ctx->use_hw_key) {
    // CCM uses hardware key 0 even when the context asks for key 1.
    go = ctx->hw_key_index == 1 && !ccm ? TZBSP_CE_GO_HW_KEY1 : TZBSP_CE_GO_HW_KEY0;
  }
  set_reg(l, kCiGo, static_cast<uint32_t>(go));
  set_data(l, kCiGo, dump ? 7 : 3);
  // The list must be cleaned after its last patch, and the segment after the copy into it.
  tzbsp_dcache_clean_region(l, kCipherListBytes);
  tzbsp_dcache_clean_region(seg, seg_size);

  // Output: the partial lines at either end through the bounce buffers.
  uint8_t* head = dma(kHeadBounce, kLine);
  uint8_t* tail = dma(kTailBounce, kLine);
  uint8_t* res_a = dma(kResultsA, kLine);
  uint8_t* res_b = dma(kResultsB, kLine);
  if (head == nullptr || tail == nullptr || res_a == nullptr || res_b == nullptr) return 1;
  uint8_t* out_seg = v50 ? out - start : out;
  uint32_t head_len, mid_len, tail_len;
  // An output inside one line, wherever it starts in it, is received
  // through the head bounce buffer alone.
  if (v50) {
    // Whole lines are received here. For start 16 and length 100 the segment is 128 bytes: 64
    // through the head buffer, none directly and 64 through the tail buffer.
    head_len = start || length < kLine ? kLine : 0;
    if (head_len > seg_size) head_len = seg_size;
    tail_len = ((start + length) % kLine && seg_size > head_len) ? kLine : 0;
    mid_len = seg_size - head_len - tail_len;
  } else if (empty_ccm) {
    head_len = kCcmEmptySegment;  // the echoed zero block
    mid_len = 0;
    tail_len = kLine;  // the MAC's line
  } else {
    // Output at line offset 48 with length 200 splits into 16 bytes to the line's end, 128
    // received in place and 56 through the tail buffer. The directly written part is thus whole
    // lines, and invalidating it cannot drop neighbouring data from the cache.
    uint32_t mis = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) & (kLine - 1));
    head_len = mis || out_length < kLine ? kLine - mis : 0;
    if (head_len > out_length) head_len = out_length;
    mid_len = (out_length - head_len) & ~(kLine - 1);
    tail_len = out_length - head_len - mid_len;
  }
  // The preset address is that of the zero block, so an empty CCM message skips the translation.
  uint64_t auth, list, seg_pa = kTailBounce, mid_pa = 0;
  if (list_pa(g_ce.auth_list, &auth) || list_pa(l, &list) || (!empty_ccm && to_pa(seg, &seg_pa)))
    return 1;
  if (mid_len && to_pa(out_seg + head_len, &mid_pa)) return 1;

  // What the engine sends after the output on the last CCM piece: the MAC
  // that follows the plaintext, or the fill after the MAC to the line's end.
  uint32_t ccm_extra = 0;
  if (ccm && ctx->last && !empty_ccm) {
    // A 16-byte MAC added to the output is followed by 48 bytes of fill. These bytes go to the
    // first results line, which the dump queued afterwards overwrites.
    ccm_extra = mac_in ? mac_in : (kLine - mac_out % kLine) % kLine;
  }
  struct {
    uint64_t pa;
    uint32_t size;
  } outs[4] = {
      {kHeadBounce, head_len}, {mid_pa, mid_len}, {kTailBounce, tail_len}, {kResultsA, ccm_extra}};
  uint32_t last_out = 0;
  // Finds the last part that is not empty, since its flags differ from the others'.
  for (uint32_t i = 0; i < 4; ++i) {
    if (outs[i].size) last_out = i;
  }
  int rc = bam_pipe_set_irq(g_ce.in, 0, kPipeOptionsCipher) ||
           bam_pipe_set_irq(g_ce.out, 0, kPipeOptionsCipher);
  // The authentication list goes first, so that its registers are set when the cipher list's go
  // element starts the engine.
  if (!rc && (ccm || hash != nullptr)) {
    rc = bam_pipe_transfer(g_ce.in, auth, kAuthListBytes,
                           BAM_FLAG_CMD | BAM_FLAG_LOCK | BAM_FLAG_NO_SUBMIT, 0);
  }
  if (!rc) {
    rc =
        bam_pipe_transfer(g_ce.in, list, kCipherListBytes, BAM_FLAG_CMD | BAM_FLAG_LOCK, 0) ||
        bam_pipe_transfer(g_ce.in, seg_pa, seg_size, BAM_FLAG_INT | BAM_FLAG_EOT | BAM_FLAG_NWD, 0);
  }
  for (uint32_t i = 0; i < 4 && !rc; ++i) {
    if (outs[i].size == 0) continue;
    uint32_t flags = BAM_FLAG_NO_SUBMIT;
    // With a results dump to follow, the end-of-transfer flag moves to the dump's second line;
    // without one it belongs here.
    if (i == last_out) flags = dump ? 0 : BAM_FLAG_INT | BAM_FLAG_EOT;
    rc = bam_pipe_transfer(g_ce.out, outs[i].pa, outs[i].size, flags, 0);
  }
  if (!rc && dump) {
    rc = bam_pipe_transfer(g_ce.out, kResultsA, kLine, BAM_FLAG_NO_SUBMIT, 0) ||
         bam_pipe_transfer(g_ce.out, kResultsB, kLine, BAM_FLAG_INT | BAM_FLAG_EOT, 0);
  }
  if (!rc) rc = wait(g_ce.in) || wait(g_ce.out);
  if (rc) return 1;

  // Covers the head, tail and both results lines, before anything is read from them.
  tzbsp_dcache_inval_region(head, 4 * kLine);
  if (mid_len) tzbsp_dcache_inval_region(out_seg + head_len, mid_len);
  // Copy back only the bytes of this piece from the bounce buffers.
  if (v50) {
    if (head_len) {
      // The bytes before start in the first line are not part of the piece and stay as they are.
      // For start 16 and length 100 this copies 48 bytes, and the tail copy brings the other 52.
      uint32_t n = kLine - start < length ? kLine - start : length;
      tzbsp_ce_memcpy(out, head + start, n);
    }
    if (tail_len) tzbsp_ce_memcpy(out_seg + seg_size - kLine, tail, (start + length) % kLine);
  } else if (empty_ccm) {
    // The echoed zero block in the head buffer is dropped; just the MAC reaches the caller.
    tzbsp_ce_memcpy(out, tail, mac_out);
  } else {
    if (head_len) tzbsp_ce_memcpy(out, head, head_len);
    if (tail_len) tzbsp_ce_memcpy(out + head_len + mid_len, tail, tail_len);
  }

  // Read before it is cleared. The MAC result counts on the last piece alone, as earlier pieces
  // carry no MAC to compare.
  uint32_t status = hwio_read32(TZBSP_CE_STATUS);
  hwio_write32(TZBSP_CE_STATUS, 0);
  if (ccm && ctx->last && (status & TZBSP_CE_STATUS_MAC_FAILED)) return 1;
  if (hash != nullptr) {
    uint32_t words = hash->alg == TZBSP_CE_HASH_SHA256 ? 8 : 5;
    // State and byte counts go back into the context, so that the next piece continues the hash.
    tzbsp_ce_memcpy(hash->state, res_a, 4 * words);
    hash->count[0] = load_be(res_b);
    hash->count[1] = load_be(res_b + 4);
  }
  if (ccm) {
    tzbsp_ce_memcpy(ctx->ccm_mac_state, res_a, sizeof(ctx->ccm_mac_state));
    ctx->ccm_count[0] = load_be(res_b);
    ctx->ccm_count[1] = load_be(res_b + 4);
    // Associated data may span several pieces; the rest is taken from the start of the next one.
    ctx->ccm_aad_left -= aad_part;
  }
  if (!v50) {
    // These versions report the next IV in the second results line. The branches below compute it
    // for version 5.0.
    tzbsp_ce_memcpy(ctx->iv, res_b + 16, 16);
  } else if (mode == TZBSP_CE_MODE_CBC && length >= block) {
    // The next CBC IV is the last ciphertext block: in the output when encrypting, in the saved
    // input when decrypting.
    tzbsp_ce_memcpy(ctx->iv, ctx->dir == 0 ? out + length - block : last_in, block);
  } else if (mode == TZBSP_CE_MODE_CTR) {
    // An engine with counter mask 0 only counts in the last 32 bits.
    uint32_t c = load_be(ctx->iv + 12) + (length + 15) / 16;
    // A partial block uses up a whole counter value: 33 bytes advance it by 3. The addition wraps
    // within the last four bytes.
    store_be(c, ctx->iv + 12);
  } else if (mode == TZBSP_CE_MODE_XTS) {
    // The IV is the number of the next data unit, a 128-bit little-endian
    // number: advance it by the units of the piece (the piece is one unit
    // when the context gives no unit size).
    const uint32_t du = ctx->xts_du_size ? ctx->xts_du_size : length;
    // Rounded up: 1025 bytes in units of 512 count as 3. An IV byte of 0xff plus 1 stores 0 and
    // carries 1 into the next byte.
    uint64_t carry = (length + du - 1) / du;
    for (uint32_t i = 0; i < 16 && carry != 0; ++i) {
      carry += ctx->iv[i];
      ctx->iv[i] = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
  }
  return close_stream(g_ce.cipher_list);
}

}  // namespace

extern "C" {

int tzbsp_ce_cipher_op(tzbsp_ce_cipher_ctx* ctx, uint32_t encr_cfg, uint32_t auth_cfg,
                       const uint8_t* in, uint32_t length, uint8_t* out) {
  return cipher_pass(ctx, nullptr, encr_cfg, auth_cfg, in, length, out);
}

int tzbsp_ce_cipher_hash_op(tzbsp_ce_hash_ctx* hash, tzbsp_ce_cipher_ctx* ctx, uint32_t encr_cfg,
                            uint32_t auth_cfg, const uint8_t* in, uint32_t length, uint8_t* out) {
  if (hash == nullptr) return 2;
  return cipher_pass(ctx, hash, encr_cfg, auth_cfg, in, length, out);
}

uint32_t tzbsp_ce_ccm_auth_cfg_word(const tzbsp_ce_cipher_ctx* ctx) {
  // The MAC length less one goes in from bit 9: 16 bytes give 0x1e00 and a word of 0x00401e02. The
  // length must be at least 1, as 0 would wrap and fill the upper bits.
  uint32_t w = 0x00400002u | ((ctx->ccm_mac_length - 1) << 9);
  if (ctx->first) w |= 0x20000;
  if (ctx->last) w |= 0x10000;
  if (ctx->use_hw_key) w |= 0x40000;
  if (ctx->alg == TZBSP_CE_AES256) w |= 0x10;
  if (ctx->dir == 1) w |= 0x4000;
  return w;
}

// A single SHA-256 piece that is both first and last gives 0x201 | 0x20000 | 0x10000 = 0x30201,
// before the mode and position bits.
uint32_t tzbsp_ce_cipher_hash_cfg_word(const tzbsp_ce_hash_ctx* hash) {
  uint32_t w = hash->alg == TZBSP_CE_HASH_SHA256 ? 0x201u : 0x1u;
  if (hash->mode == 1) w |= 0x40;
  if (hash->first) w |= 0x20000;
  if (hash->last) w |= 0x10000;
  if (hash->auth_position) w |= 0x4000;
  return w;
}

int tzbsp_ce_cipher_cfg(tzbsp_ce_cipher_ctx* ctx, const uint8_t* in, uint32_t length,
                        uint8_t* out) {
  if (ctx == nullptr || in == nullptr || out == nullptr) return 2;
  uint32_t auth_cfg = 0;
  if (ctx->mode == TZBSP_CE_MODE_CCM) {
    // Refused before the configuration word is built.
    if (tzbsp_ce_is_v50()) return 3;
    auth_cfg = tzbsp_ce_ccm_auth_cfg_word(ctx);
  }
  return tzbsp_ce_cipher_op(ctx, tzbsp_ce_cipher_cfg_word(ctx), auth_cfg, in, length, out);
}

int tzbsp_ce_cipher_hash_cfg(tzbsp_ce_hash_ctx* hash, tzbsp_ce_cipher_ctx* ctx, const uint8_t* in,
                             uint32_t length, uint8_t* out) {
  if (hash == nullptr || ctx == nullptr || in == nullptr || out == nullptr) return 2;
  if (ctx->mode == TZBSP_CE_MODE_CCM) return 3;
  // Both words are built from the contexts as they stand, so the first and last flags must be set
  // before the call.
  return tzbsp_ce_cipher_hash_op(hash, ctx, tzbsp_ce_cipher_cfg_word(ctx),
                                 tzbsp_ce_cipher_hash_cfg_word(hash), in, length, out);
}

void* tzbsp_ce_malloc(size_t size) { return tzbsp_malloc(size); }
void tzbsp_ce_free(void* p) { tzbsp_free(p); }

// Overlapping buffers are allowed: a destination below the source is copied upwards, otherwise
// downwards, so no byte is overwritten before it is read.
void tzbsp_ce_memcpy(void* dst, const void* src, uint32_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (d < s) {
    for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    for (uint32_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
  }
}

void tzbsp_ce_memset(void* dst, int value, uint32_t n) { tzbsp_memset_byte(dst, value, n); }

uint32_t tzbsp_ce_ceil_div_pow2(uint32_t value, uint32_t shift) {
  // The sum is formed in 64 bits, so values near 2^32 do not wrap. 65 with shift 6 gives 128 >> 6
  // = 2, and 0 gives 0.
  return static_cast<uint32_t>((uint64_t{value} + (uint64_t{1} << shift) - 1) >> shift);
}

// Drops the pointers without releasing anything. Operations then return 1 until the engine is
// initialised again.
void tzbsp_ce_driver_forget(void) {
  g_ce = {};
  bam_forget();
}

int tzbsp_ce_lock(void) { return 0; }
int tzbsp_ce_unlock(void) { return 0; }

}  // extern "C"
