#include <string.h>

#include "secure/access/smmu.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/hwio.h"

namespace {

constexpr uint32_t kHaltRequest = 1u << 2;
constexpr uint32_t kHaltAck = 1u << 3;

constexpr smmu_cb_record bank(uint8_t cb) {
  smmu_cb_record r{};
  r.cb = cb;
  r.secure = 1;
  r.addr_bits = 32;
  return r;
}

// The bank the secure side programs: VMID 1, a stage-1 bank over 36-bit
// addresses, translating the given streams.
constexpr smmu_cb_record secure_bank(uint8_t cb, uint32_t smr0, uint32_t smr1) {
  smmu_cb_record r = bank(cb);
  r.vmid = 1;
  r.type = 1;
  r.addr_bits = 36;
  r.smr_count = 2;
  r.smr[0] = smr0;
  r.smr[1] = smr1;
  return r;
}

struct banks {
  uint8_t n;
  uint8_t cb[5];
};

constexpr smmu_instance make(uint32_t base, const char* name, banks b) {
  smmu_instance s{};
  s.base = base;
  for (uint32_t i = 0; i < 11 && name[i] != '\0'; ++i) s.name[i] = name[i];
  s.cb_count = b.n;
  for (uint32_t i = 0; i < TZBSP_SMMU_SECURE_SIDS; ++i) s.secure_sids[i] = 0xffff;
  for (uint32_t l = 0; l < 2; ++l) {
    s.bypass[l].kind = 0;
    for (uint32_t i = 0; i < 4; ++i) s.bypass[l].smr[i] = 0xffffffff;
  }
  for (uint8_t i = 0; i < b.n; ++i) s.cbs[i] = bank(b.cb[i]);
  return s;
}

// ANOC1 and ANOC2 carry secure traffic: a secure bank of VMID 1, secure
// streams and their share of the stream-match groups.
constexpr smmu_instance make_secure(uint32_t base, const char* name, banks b, uint16_t ns_groups,
                                    uint8_t ns_banks, uint16_t sid0, uint16_t sid1) {
  smmu_instance s = make(base, name, b);
  s.has_secure_config = 1;
  s.ns_groups = ns_groups;
  s.ns_banks = ns_banks;
  s.ns_irqs = ns_banks;
  s.secure_sids[0] = sid0;
  s.secure_sids[1] = sid1;
  s.cbs[0] = secure_bank(b.cb[0], sid0, sid1);
  return s;
}

const smmu_instance kInstances[TZBSP_SMMU_INSTANCES] = {
    make(0x01640000, "ANOC0", {1, {5}}),
    make_secure(0x01660000, "ANOC1", {3, {7, 5, 4}}, 50, 4, 0x20, 0x21),
    make_secure(0x01680000, "ANOC2", {4, {5, 4, 3, 2}}, 17, 2, 0x40, 0x41),
    make(0x01620000, "LPASS_CORE", {2, {3, 2}}),
    make(0x01600000, "LPASS_Q6", {4, {15, 14, 13, 12}}),
    make(0x00d60000, "CPP", {1, {3}}),
    make(0x00d80000, "JPEG", {1, {3}}),
    make(0x00d00000, "MDP", {2, {3, 2}}),
    make(0x00d20000, "ROT", {2, {3, 2}}),
    make(0x00d40000, "VENUS", {4, {10, 9, 8, 7}}),
    make(0x00da0000, "VFE", {2, {3, 2}}),
    make(0x00b40000, "GPU", {2, {3, 2}}),
};

const char* const kClockNames[TZBSP_SMMU_INSTANCES] = {
    "gcc_aggre0_noc_smmu_clk", "gcc_aggre1_noc_smmu_clk", "gcc_aggre2_noc_smmu_clk",
    "gcc_lpass_core_smmu_clk", "gcc_lpass_adsp_smmu_clk", "mmss_cpp_smmu_clk",
    "mmss_jpeg_smmu_clk",      "mmss_mdp_smmu_clk",       "mmss_rot_smmu_clk",
    "mmss_video_smmu_clk",     "mmss_vfe_smmu_clk",       "mmss_gpu_smmu_clk",
};
tzbsp_clk* g_clocks[TZBSP_SMMU_INSTANCES];

// Access-control client number to instance.
const uint8_t kClientInstance[28] = {9,  7,  4,  12, 12, 12, 3,  12, 12, 12, 12, 12, 12, 12,
                                     12, 12, 12, 12, 11, 12, 12, 8,  10, 0,  1,  2,  5,  6};
// Summary bit 1-12 to instance.
const uint8_t kSummaryInstance[13] = {12, 9, 5, 10, 6, 7, 11, 8, 0, 1, 2, 4, 3};

void global_sync(uint64_t base) {
  hwio_write32(base + SMMU_STLBGSYNC, 0);
  while (hwio_read32(base + SMMU_STLBGSTATUS) != 0) {
  }
}

}  // namespace

extern "C" {

uint64_t tzbsp_smmu_cb_addr(uint64_t base, uint32_t cb) {
  uint32_t idr1 = hwio_read32(base + SMMU_IDR1);
  uint64_t page = (idr1 >> 31) ? 0x10000 : 0x1000;
  return base + page * (1ull << (((idr1 >> 28) & 7) + 1)) + cb * 0x1000ull;
}

uint32_t tzbsp_smmu_read(uint64_t base, uint32_t offset) { return hwio_read32(base + offset); }
int tzbsp_smmu_write(uint64_t base, uint32_t offset, uint32_t value) {
  hwio_write32(base + offset, value);
  return 0;
}
uint64_t tzbsp_smmu_read64(uint64_t base, uint32_t offset) {
  return hwio_read32(base + offset) | uint64_t{hwio_read32(base + offset + 4)} << 32;
}
int tzbsp_smmu_write64(uint64_t base, uint32_t offset, uint64_t value) {
  hwio_write32(base + offset, static_cast<uint32_t>(value));
  hwio_write32(base + offset + 4, static_cast<uint32_t>(value >> 32));
  return 0;
}

uint32_t tzbsp_smmu_gr0_read_n(uint64_t base, uint32_t offset, uint32_t n) {
  return hwio_read32(base + offset + 4ull * n);
}
int tzbsp_smmu_gr0_write_n(uint64_t base, uint32_t offset, uint32_t n, uint32_t value) {
  hwio_write32(base + offset + 4ull * n, value);
  return 0;
}

// Global space 1 sits one page above space 0.
static uint64_t gr1(uint64_t base) {
  return base + ((hwio_read32(base + SMMU_IDR1) >> 31) ? 0x10000 : 0x1000);
}
uint32_t tzbsp_smmu_gr1_read_n(uint64_t base, uint32_t offset, uint32_t n) {
  return hwio_read32(gr1(base) + offset + 4ull * n);
}
int tzbsp_smmu_gr1_write_n(uint64_t base, uint32_t offset, uint32_t n, uint32_t value) {
  hwio_write32(gr1(base) + offset + 4ull * n, value);
  return 0;
}

uint32_t tzbsp_smmu_cb_read(uint64_t base, uint32_t cb, uint32_t offset) {
  return hwio_read32(tzbsp_smmu_cb_addr(base, cb) + offset);
}
int tzbsp_smmu_cb_write(uint64_t base, uint32_t cb, uint32_t offset, uint32_t value) {
  hwio_write32(tzbsp_smmu_cb_addr(base, cb) + offset, value);
  return 0;
}
uint64_t tzbsp_smmu_cb_read64(uint64_t base, uint32_t cb, uint32_t offset) {
  return tzbsp_smmu_read64(tzbsp_smmu_cb_addr(base, cb), offset);
}
int tzbsp_smmu_cb_write64(uint64_t base, uint32_t cb, uint32_t offset, uint64_t value) {
  return tzbsp_smmu_write64(tzbsp_smmu_cb_addr(base, cb), offset, value);
}

void tzbsp_smmu_tlb_inv_all_secure(uint64_t base) {
  hwio_write32(base + SMMU_STLBIALL, 0);
  global_sync(base);
}
void tzbsp_smmu_tlb_inv_vmid(uint64_t base, uint32_t vmid) {
  hwio_write32(base + SMMU_TLBIVMID, vmid);
  global_sync(base);
}
void tzbsp_smmu_tlb_inv_all_nsnh(uint64_t base) {
  hwio_write32(base + SMMU_TLBIALLNSNH, 0);
  global_sync(base);
}
void tzbsp_smmu_cb_tlb_sync(uint64_t base, uint32_t cb) {
  uint64_t at = tzbsp_smmu_cb_addr(base, cb);
  hwio_write32(at + SMMU_CB_TLBSYNC, 0);
  while (hwio_read32(at + SMMU_CB_TLBSTATUS) != 0) {
  }
}
void tzbsp_smmu_cb_tlb_inv_all(uint64_t base, uint32_t cb) {
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_TLBIALL, 0);
  tzbsp_smmu_cb_tlb_sync(base, cb);
}
void tzbsp_smmu_cb_tlb_inv_ipa(uint64_t base, uint32_t cb, uint64_t ipa) {
  tzbsp_smmu_cb_write64(base, cb, SMMU_CB_TLBIIPAS2, ipa);
  tzbsp_smmu_cb_tlb_sync(base, cb);
}

void tzbsp_smmu_set_sid_nonsecure(uint64_t base, uint32_t sid, bool nonsecure) {
  sid &= 0x7fff;  // stream identifiers are 15 bits: stay inside the table
  uint64_t word = base + SMMU_SSD + 4ull * (sid / 32);
  if (nonsecure) {
    hwio_set32(word, 1u << (sid % 32));
  } else {
    hwio_clear32(word, 1u << (sid % 32));
  }
}

void tzbsp_smmu_halt(uint64_t base) {
  hwio_write32(base + SMMU_HALT, hwio_read32(base + SMMU_HALT) | kHaltRequest);
  while ((hwio_read32(base + SMMU_HALT) & kHaltAck) == 0) {
  }
  hwio_barrier();
}

void tzbsp_smmu_resume(uint64_t base) {
  hwio_barrier();
  hwio_write32(base + SMMU_HALT, hwio_read32(base + SMMU_HALT) & ~kHaltRequest);
}

const smmu_instance* tzbsp_smmu_get_instance(uint32_t index) {
  return index < TZBSP_SMMU_INSTANCES ? &kInstances[index] : nullptr;
}

uint32_t tzbsp_smmu_secure_sid_count(void) {
  uint32_t v = hwio_read32(TZBSP_SMMU_CHIP_VERSION);
  bool short_list = (((v >> 16) & 0xfff) & 0xffb) == 0 && v >= 0x30000302 && v <= 0x3fffffff;
  return short_list ? 44 : 78;
}

uint32_t tzbsp_smmu_client_instance(uint32_t client) {
  return client < 28 ? kClientInstance[client] : TZBSP_SMMU_NONE;
}

uint32_t tzbsp_smmu_summary_instance(uint32_t bit) {
  return bit >= 1 && bit <= 12 ? kSummaryInstance[bit] : TZBSP_SMMU_NONE;
}

int tzbsp_smmu_clk_init(void) {
  for (uint32_t i = 0; i < TZBSP_SMMU_INSTANCES; ++i) {
    if (tzbsp_clk_lookup(kClockNames[i], &g_clocks[i]) != 0 || g_clocks[i] == nullptr) return -1;
  }
  return 0;
}

int tzbsp_smmu_clk_enable(uint32_t index) {
  if (index >= TZBSP_SMMU_INSTANCES || g_clocks[index] == nullptr) return -1;
  return tzbsp_clk_enable(g_clocks[index]);
}

int tzbsp_smmu_clk_disable(uint32_t index) {
  if (index >= TZBSP_SMMU_INSTANCES || g_clocks[index] == nullptr) return -1;
  return tzbsp_clk_disable(g_clocks[index]);
}

int tzbsp_smmu_clk_is_on(uint32_t index, bool* out) {
  if (index >= TZBSP_SMMU_INSTANCES || g_clocks[index] == nullptr || out == nullptr) return -1;
  return tzbsp_clk_is_on(g_clocks[index], out);
}

}  // extern "C"
