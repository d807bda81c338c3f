#include "secure/access/smmu.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/hwio.h"

namespace {

constexpr uint32_t kIdr0Sec = 1u << 31;
constexpr uint32_t kIdr0Match = 1u << 27;
constexpr uint32_t kSmrValid = 1u << 31;
constexpr uint32_t kGpuTuning = 0x00b60000;

uint64_t base_of(uint32_t instance) { return tzbsp_smmu_get_instance(instance)->base; }

uint32_t version_page() { return hwio_read32(TZBSP_SMMU_CHIP_VERSION) & ~0xffu; }

void write_scr1_groups(uint64_t base, uint32_t groups) {
  uint32_t scr1 = tzbsp_smmu_read(base, SMMU_SCR1);
  tzbsp_smmu_write(base, SMMU_SCR1, (scr1 & ~0xff00u) | (groups & 0xff) << 8);
}

void tune(uint32_t i) {
  uint64_t base = base_of(i);
  if (tzbsp_debug_output_allowed()) tzbsp_smmu_write(base, 0x6c00, 31);
  if (hwio_read32(TZBSP_SMMU_CHIP_VERSION) >> 8 == 0x300001) {
    tzbsp_smmu_write(base, 0x6c04, tzbsp_smmu_read(base, 0x6c04) | 1);
    tzbsp_smmu_write(base, 0x6c10, 0);
    tzbsp_smmu_write(base, 0x6cac, 4095);
    tzbsp_smmu_write(base, 0x6cc4, 31);
    tzbsp_smmu_write(base, 0x6c5c, 4095);
    tzbsp_smmu_write(base, 0x6c6c, 7);
    tzbsp_smmu_write(base, 0x6c08, 1);
  }
}

void config_bank(uint64_t base, const smmu_cb_record& r) {
  uint32_t cb = r.cb;
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_SCTLR,
                      (tzbsp_smmu_cb_read(base, cb, SMMU_CB_SCTLR) & 0xcfefff7e) | 0x20000080);
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_ACTLR,
                      tzbsp_smmu_cb_read(base, cb, SMMU_CB_ACTLR) & 0x8fffffff);
  hwio_barrier();
  tzbsp_smmu_gr1_write_n(base, SMMU_CBA2R, cb,
                         (tzbsp_smmu_gr1_read_n(base, SMMU_CBA2R, cb) & ~3u) | 1);
  tzbsp_smmu_gr1_write_n(base, SMMU_CBAR, cb,
                         (tzbsp_smmu_gr1_read_n(base, SMMU_CBAR, cb) & 0x00fc0f00) |
                             (r.type & 3) << 16 | (r.vmid & 0xff) | cb << 24 | 0xb000);
}

void config_bank_translation(uint64_t base, const smmu_cb_record& r, bool clock_was_on) {
  uint32_t cb = r.cb;
  if (clock_was_on) {
    tzbsp_smmu_cb_tlb_inv_all(base, cb);
    hwio_barrier();
  }
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_MAIR0, 0xbb440400);
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_MAIR1, 0xeeddffaa);
  uint32_t tcr2 = (tzbsp_smmu_cb_read(base, cb, SMMU_CB_TCR2) & 0xfffc7f98) | 0x00038000;
  if (r.addr_bits != 32) tcr2 |= 1;
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_TCR2, tcr2);
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_TCR,
                      (tzbsp_smmu_cb_read(base, cb, SMMU_CB_TCR) & 0xff000040) | 0x00800000 |
                          ((64u - r.addr_bits) & 0x3f));
  hwio_barrier();
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_FSRRESTORE, 0);
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_ACTLR,
                      tzbsp_smmu_cb_read(base, cb, SMMU_CB_ACTLR) & 0x8ffffcff);
  uint32_t sctlr = tzbsp_smmu_cb_read(base, cb, SMMU_CB_SCTLR);
  sctlr = r.fixed ? (sctlr & 0xc0202806) | 0x20c500e0 : (sctlr & 0xf0e02806) | 0x30c500e0;
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_SCTLR, sctlr);
  hwio_barrier();
}

}  // namespace

extern "C" {

void tzbsp_smmu_set_s2cr(uint32_t instance, uint32_t group, uint32_t cb, int mode) {
  uint64_t base = base_of(instance);
  uint32_t s2cr = tzbsp_smmu_gr0_read_n(base, SMMU_S2CR, group);
  s2cr = mode == -1 ? (s2cr & 0xfff0fcff) | 0x00090300 : (s2cr & 0xcffcffff) | 0x30000000;
  s2cr = (s2cr & ~0xffu) | (cb & 0xff);
  tzbsp_smmu_gr0_write_n(base, SMMU_S2CR, group, s2cr);
}

int tzbsp_smmu_map_streams(uint32_t instance, uint32_t cb, bool bypass, uint32_t list) {
  const smmu_instance* s = tzbsp_smmu_get_instance(instance);
  uint64_t base = s->base;
  const uint32_t* values;
  uint32_t count;
  uint32_t start = 0;
  uint32_t target;
  if (bypass) {
    const smmu_bypass_list& l = s->bypass[list & 1];
    if (l.kind != 1) return 0;
    values = l.smr;
    count = 0;
    while (count < 4 && l.smr[count] != 0xffffffff) ++count;
    start = s->ns_groups & 0xff;
    target = l.kind;
  } else {
    const smmu_cb_record& r = s->cbs[cb];
    if (r.smr_count == 0) return 0;
    values = r.smr;
    count = r.smr_count < 44 ? r.smr_count : 44;
    if (r.fixed) start = s->ns_groups & 0xff;
    target = r.cb;
  }
  uint32_t idr0 = tzbsp_smmu_read(base, SMMU_IDR0);
  uint32_t groups = idr0 & 0xff;
  if (idr0 & kIdr0Match) {
    while (start < groups && (tzbsp_smmu_gr0_read_n(base, SMMU_SMR, start) & kSmrValid)) ++start;
    if (start >= groups) return 4;
  }
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t group = start + j;
    if (group >= groups) return 4;
    tzbsp_smmu_set_s2cr(instance, group, target, bypass ? -1 : 0);
    tzbsp_smmu_gr0_write_n(base, SMMU_SMR, group, values[j]);
  }
  hwio_barrier();
  return 0;
}

int tzbsp_smmu_config_instance(uint32_t instance, bool clock_was_on) {
  const smmu_instance* s = tzbsp_smmu_get_instance(instance);
  uint64_t base = s->base;
  uint32_t idr0 = tzbsp_smmu_read(base, SMMU_IDR0);
  uint32_t idr1 = tzbsp_smmu_read(base, SMMU_IDR1);
  uint32_t groups = idr0 & 0xff;
  uint32_t banks = idr1 & 0xff;
  uint32_t ssd_size = 1u << ((idr1 >> 8) & 0xf);
  tzbsp_smmu_write(base, SMMU_SACR, tzbsp_smmu_read(base, SMMU_SACR) & ~(7u << 28));
  const bool early = version_page() == 0x30000100;
  if (s->has_secure_config && (idr0 & kIdr0Sec)) {
    if (early) tzbsp_smmu_write(base, SMMU_IMPL_CTL, tzbsp_smmu_read(base, SMMU_IMPL_CTL) | 1);
    uint32_t scr1 = tzbsp_smmu_read(base, SMMU_SCR1) & 0xff000000;
    scr1 |= s->ns_banks | (s->ns_groups & 0xff) << 8 | uint32_t{s->ns_irqs} << 16;
    tzbsp_smmu_write(base, SMMU_SCR1, scr1);
    if (early) tzbsp_smmu_write(base, SMMU_IMPL_CTL, tzbsp_smmu_read(base, SMMU_IMPL_CTL) & ~1u);
  }
  if (early && (idr0 & kIdr0Sec) && (instance == 5 || instance == 6)) {
    tzbsp_smmu_write(base, SMMU_IMPL_CTL, tzbsp_smmu_read(base, SMMU_IMPL_CTL) | 1);
    tzbsp_smmu_write(base, SMMU_SCR1,
                     (tzbsp_smmu_read(base, SMMU_SCR1) & ~0xffu) | ((banks - 1) & 0xff));
    tzbsp_smmu_write(base, SMMU_IMPL_CTL, tzbsp_smmu_read(base, SMMU_IMPL_CTL) & ~1u);
  }
  tzbsp_smmu_write(base, SMMU_SCR2, tzbsp_smmu_read(base, SMMU_SCR2) & ~0xffu);
  tzbsp_smmu_write(base, SMMU_SGFSRRESTORE, 0);
  if (s->has_secure_config) {
    uint32_t n = tzbsp_smmu_secure_sid_count();
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t sid = s->secure_sids[i];
      if (sid < ssd_size) tzbsp_smmu_set_sid_nonsecure(base, sid, false);
    }
  }
  for (uint32_t i = 0; i < groups; ++i) {
    tzbsp_smmu_gr0_write_n(base, SMMU_S2CR, i,
                           (tzbsp_smmu_gr0_read_n(base, SMMU_S2CR, i) & 0xfffcff00) | 0x00010000);
    tzbsp_smmu_gr0_write_n(base, SMMU_GROUP_IMPL, i,
                           tzbsp_smmu_gr0_read_n(base, SMMU_GROUP_IMPL, i) & ~(7u << 28));
  }
  hwio_barrier();
  if (clock_was_on) {
    tzbsp_smmu_tlb_inv_all_secure(base);
    hwio_barrier();
  }
  uint32_t top = banks < TZBSP_SMMU_CB_RECORDS ? banks : TZBSP_SMMU_CB_RECORDS;
  for (uint32_t i = top; i-- > 0;) {
    const smmu_cb_record& r = s->cbs[i];
    if (i >= s->cb_count || !r.secure || r.vmid != 1) continue;
    config_bank(base, r);
    int rc = tzbsp_smmu_map_streams(instance, i, false, 0);
    if (rc != 0) return rc;
    if (r.type != 1) return 2;
    config_bank_translation(base, r, clock_was_on);
  }
  for (uint32_t l = 0; l < 2; ++l) {
    int rc = tzbsp_smmu_map_streams(instance, 0, true, l);
    if (rc != 0) return rc;
  }
  tzbsp_smmu_write(base, SMMU_SCR0, (tzbsp_smmu_read(base, SMMU_SCR0) & 0xffdff8c8) | 0x00200626);
  hwio_barrier();
  return 0;
}

int tzbsp_smmu_init(void) {
  if (tzbsp_smmu_clk_init() != 0) return 13;
  g_tzbsp_smmu_cb_isr_count = 0;
  for (uint32_t i = 0; i < TZBSP_SMMU_INSTANCES; ++i) {
    int rc = tzbsp_smmu_register_cb_isrs(i);
    if (rc != 0) return rc;
  }
  int rc = tzbsp_smmu_register_glb_isrs();
  if (rc != 0) return rc;
  for (uint64_t enable : TZBSP_SMMU_SUMMARY_ENABLE) hwio_write32(enable, 0xffffffff);
  for (uint32_t i = 0; i < TZBSP_SMMU_INSTANCES; ++i) {
    if (tzbsp_smmu_clk_enable(i) != 0) return 14;
    tune(i);
    if (tzbsp_smmu_clk_disable(i) != 0) return 15;
  }
  if (tzbsp_smmu_clk_enable(11) != 0) return 14;
  hwio_write32(kGpuTuning, 0x00b48000);
  if (tzbsp_smmu_clk_disable(11) != 0) return 15;
  int result = 0;
  static const uint32_t kSecureInstances[2] = {1, 2};
  for (uint32_t i : kSecureInstances) {
    bool on = false;
    if (tzbsp_smmu_clk_is_on(i, &on) != 0) return 1;
    if (tzbsp_smmu_clk_enable(i) != 0) return 14;
    result |= tzbsp_smmu_config_instance(i, on);
    if (tzbsp_smmu_clk_disable(i) != 0) return 15;
  }
  return result;
}

int tzbsp_smmu_config_sids(uint32_t client, const uint32_t* sids, uint32_t count,
                           uint32_t operation) {
  if (sids == nullptr || count == 0) return 16;
  uint32_t instance = tzbsp_smmu_client_instance(client);
  if (instance >= TZBSP_SMMU_INSTANCES) return 16;
  uint64_t base = base_of(instance);
  if (tzbsp_smmu_clk_enable(instance) != 0) return 3;
  int result = 0;
  if (operation == 1) {
    uint32_t banks = tzbsp_smmu_read(base, SMMU_IDR1) & 0xff;
    uint32_t n = (tzbsp_smmu_read(base, SMMU_SCR1) >> 8) & 0xff;
    if (count < n) {
      uint32_t g = n - 1;
      for (uint32_t k = 0; k < count; ++k, --g) {
        uint32_t s2cr = tzbsp_smmu_gr0_read_n(base, SMMU_S2CR, g);
        tzbsp_smmu_gr0_write_n(base, SMMU_SMR, g, (sids[k] & 0x7fff) | kSmrValid);
        tzbsp_smmu_gr0_write_n(base, SMMU_S2CR, g, (s2cr & 0xfffcff00) | ((banks - 1) & 0xff));
        uint32_t groups = (tzbsp_smmu_read(base, SMMU_SCR1) >> 8) & 0xff;
        write_scr1_groups(base, groups - 1);
        tzbsp_smmu_set_sid_nonsecure(base, sids[k], false);
      }
    }
  } else {
    uint32_t groups = tzbsp_smmu_read(base, SMMU_IDR0) & 0xff;
    bool released = false;
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t first = (tzbsp_smmu_read(base, SMMU_SCR1) >> 8) & 0xff;
      uint32_t j = first;
      while (j < groups && (tzbsp_smmu_gr0_read_n(base, SMMU_SMR, j) & 0x7fff) != sids[k]) ++j;
      if (j >= groups) continue;
      tzbsp_smmu_halt(base);
      if (j != first) {
        tzbsp_smmu_gr0_write_n(base, SMMU_SMR, j, tzbsp_smmu_gr0_read_n(base, SMMU_SMR, first));
        tzbsp_smmu_gr0_write_n(base, SMMU_S2CR, j, tzbsp_smmu_gr0_read_n(base, SMMU_S2CR, first));
      }
      tzbsp_smmu_gr0_write_n(base, SMMU_SMR, first, 0);
      tzbsp_smmu_gr0_write_n(base, SMMU_S2CR, first, 0);
      tzbsp_smmu_resume(base);
      write_scr1_groups(base, first + 1);
      tzbsp_smmu_set_sid_nonsecure(base, sids[k], true);
      released = true;
    }
    result = released ? 0 : 1;
  }
  if (tzbsp_smmu_clk_disable(instance) != 0) return 3;
  return result;
}

int tzbsp_smmu_sid_assign(uint32_t client, const uint32_t* sids, uint32_t count, uint32_t domain) {
  if (domain != 1 && domain != 0x13) return 1;
  return tzbsp_smmu_config_sids(client, sids, count, domain) == 0 ? 0 : 1;
}

}  // extern "C"
