/*
 * Keeps a fixed table of BAM devices and a fixed pool of pipes, and moves descriptors through each
 * pipe's ring in caller-supplied memory. bam_init finds or sets up a device, bam_pipe_init takes a
 * pipe from the pool and programs it, bam_pipe_transfer writes descriptors and publishes the write
 * offset, and bam_pipe_poll walks what the hardware has consumed and makes reports. Polling is
 * also what frees ring slots, because fullness is measured against the offset it last walked to.
 * Handles point into static tables, and an in_use of zero marks a free entry.
 */
#include "secure/drivers/bam.h"

#include "secure/kernel/hwio.h"

namespace {

// Descriptors a pipe's user-data table holds: FIFOs up to 512 bytes.
constexpr uint32_t kMaxDescriptors = 64;
constexpr uint32_t kMaxDevices = 8;
constexpr uint32_t kMaxClients = 8;
constexpr uint32_t kPipePool = 64;
constexpr uint32_t kEnabledBit = 1u << 31;

}  // namespace

struct bam_pipe {
  bam_device* bam;
  uint32_t num;
  uint32_t in_use;
  uint32_t enabled;
  bam_pipe_config config;
  uint32_t options;  // the reporting options (bam_pipe_set_irq replaces them)
  // Last value given to bam_pipe_set_irq, kept so that it can tell a change from off to on.
  uint32_t irq_en;
  uint8_t* fifo;
  uint64_t fifo_pa;
  uint32_t fifo_size;
  uint32_t write_offset;  // where the next descriptor goes
  uint32_t last_offset;   // the last descriptor queued
  uint32_t acked_offset;  // what polling has already walked
  uint32_t accumulated;   // bytes consumed since the last report
  bam_callback callback;
  uint32_t user[kMaxDescriptors];
};

struct bam_device {
  uint32_t in_use;
  bam_config config;
  uint64_t va;
  uint32_t num_pipes;
  uint32_t addr36;
  bam_pipe* pipes[BAM_MAX_PIPES];
  // Changed only by program_pipe, bam_pipe_disable and bam_init, so it shows the driver's view and
  // is not read back from hardware.
  uint32_t enabled_mask;  // bit per pipe; bit 31 the BAM
  uint32_t clients;
  const bam_tgt_config* entry;
};

namespace {

bam_device g_devices[kMaxDevices];
bam_pipe g_pipes[kPipePool];

uint64_t reg(const bam_device* b, uint32_t offset) { return b->va + offset; }
// Pipe 3's BAM_P_HW_OFFSET, for example, lies at 0x13000 + 3 * 0x1000 + 0x800 = 0x16800 from the
// BAM's base.
uint64_t pipe_reg(const bam_pipe* p, uint32_t offset) {
  return p->bam->va + BAM_P_BASE + BAM_P_STRIDE * p->num + offset;
}

bool revision_supported(uint32_t rev) {
  return (rev >= 6 && rev <= 11) || (rev >= 19 && rev <= 25) || (rev >= 0x20 && rev <= 0x27);
}

// Zero means that no mask register belongs to this client (sec_ee 0xff), and callers must test for
// it before writing. Environment 1 gives 0x3004 + 0x1000 = 0x4004.
uint32_t irq_enable_reg(uint32_t sec_ee) {
  return sec_ee == 0xff ? 0 : BAM_IRQ_SRCS_MSK_EE + BAM_EE_STRIDE * (sec_ee & 3);
}

// Programs the pipe's hardware from its configuration and restarts the
// driver's offsets at the one the hardware holds.
void program_pipe(bam_pipe* p) {
  // A remote pipe's reset, FIFO and control registers are left alone; the driver only picks up its
  // current offset below.
  if (!(p->config.options & BAM_O_REMOTE)) {
    hwio_write32(pipe_reg(p, BAM_P_RST), 1);
    hwio_write32(pipe_reg(p, BAM_P_RST), 0);
    // Direction goes to bit 3, system mode to bit 5, option bit 4 stays in place and five
    // interrupt option bits go to 16-20. A system-mode pipe from the peripheral with no other
    // options gets 0x28, then 0x2a once enabled.
    uint32_t ctrl = (p->config.dir ? 1u << 3 : 0) | (p->config.mode == 1 ? 1u << 5 : 0) |
                    (p->config.options & (1u << 4)) | ((p->config.irq_options & 0x1f) << 16);
    hwio_write32(pipe_reg(p, BAM_P_DESC_ADDR), static_cast<uint32_t>(p->fifo_pa));
    if (p->bam->addr36) {
      hwio_write32(pipe_reg(p, BAM_P_DESC_ADDR_HI), static_cast<uint32_t>(p->fifo_pa >> 32) & 0xf);
    }
    hwio_write32(pipe_reg(p, BAM_P_DESC_SIZE), p->fifo_size);
    hwio_write32(pipe_reg(p, BAM_P_DATA_FIFO), p->config.data_fifo);
    hwio_write32(pipe_reg(p, BAM_P_CTRL), ctrl);
    // The enable bit is set by a second write, after the FIFO address and size are in place, so
    // the pipe does not start on an unset ring.
    hwio_write32(pipe_reg(p, BAM_P_CTRL), ctrl | 2u);
  }
  const uint32_t hw = (hwio_read32(pipe_reg(p, BAM_P_HW_OFFSET)) & 0xffff) % p->fifo_size;
  p->write_offset = p->acked_offset = hw;
  // The slot before the start, wrapping at zero: with a 64-byte FIFO and hw 0 this is 56. Equal
  // write and acked offsets mean an empty ring.
  p->last_offset = (hw + p->fifo_size - 8) % p->fifo_size;
  p->accumulated = 0;
  p->enabled = 1;
  p->bam->enabled_mask |= 1u << p->num;
}

// Descriptor bits 24-31 of the descriptor at offset, as driver flags.
uint32_t flags_at(const bam_pipe* p, uint32_t offset) {
  const uint32_t* d = reinterpret_cast<const uint32_t*>(p->fifo + offset);
  return (d[1] >> 24) << 4;
}

// Walks the descriptors the hardware consumed since the last report, up to
// the next report; true with *out filled when one was made.
bool next_report(bam_pipe* p, uint32_t hw, bam_result* out) {
  while (p->acked_offset != hw) {
    const uint32_t offset = p->acked_offset;
    const uint32_t* d = reinterpret_cast<const uint32_t*>(p->fifo + offset);
    const uint32_t flags = (d[1] >> 24) << 4;
    // Bytes of descriptors that make no report carry over, even across calls. Sizes 0x100, 0x100
    // and 0x80, with only the last reported, give a size of 0x280.
    p->accumulated += d[1] & 0xffff;
    // Moved on before the report is made, so the next call resumes after this descriptor.
    p->acked_offset = (offset + 8) % p->fifo_size;
    uint32_t event = BAM_EVENT_NONE;
    // End of transfer is tested first, so a descriptor with both flags gives one EOT report when
    // both options are on.
    if ((flags & BAM_FLAG_EOT) && (p->options & BAM_O_EOT)) {
      event = BAM_EVENT_EOT;
    } else if ((flags & BAM_FLAG_INT) && (p->options & BAM_O_DESC_DONE)) {
      event = BAM_EVENT_DESC_DONE;
    }
    if (event == BAM_EVENT_NONE) continue;
    *out = {};
    out->pipe_user = p->callback.data;
    out->event = event;
    out->word0 = d[0];
    out->word1 = d[1];
    out->size = p->accumulated;
    if (p->config.mode == 1) {
      out->user = p->user[offset / 8];
      p->user[offset / 8] = 0;
    }
    p->accumulated = 0;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

bam_device* bam_init(const bam_config* config, const bam_callback* callback) {
  (void)callback;
  if (config == nullptr || config->pa == 0) return nullptr;
  bam_driver_start();
  if (!bam_driver_started()) return nullptr;
  const bam_tgt_config* entry = bam_target_entry(config->pa);
  if (entry == nullptr) return nullptr;
  // The register region is mapped one to one.
  const uint64_t va = config->va != 0 ? config->va : config->pa;
  bam_device* free_slot = nullptr;
  // The scan goes on past the first free slot, since the same base may be registered in a later
  // one.
  for (bam_device& b : g_devices) {
    if (!b.in_use) {
      if (free_slot == nullptr) free_slot = &b;
      continue;
    }
    if (b.config.pa != config->pa) continue;
    // A second client must agree on interrupt, threshold and environment, because the device keeps
    // a single configuration; only the options are merged.
    const bool same = b.config.irq == config->irq && b.config.threshold == config->threshold &&
                      b.config.sec_ee == config->sec_ee;
    if (!same || !(entry->options & BAM_TGT_SHARED) || b.clients >= kMaxClients) return nullptr;
    const uint32_t options = b.config.options | config->options;
    if (options != b.config.options && irq_enable_reg(b.config.sec_ee) != 0) {
      hwio_write32(reg(&b, BAM_IRQ_EN), options);
    }
    b.config.options = options;
    ++b.clients;
    return &b;
  }
  if (free_slot == nullptr) return nullptr;
  bam_device* b = free_slot;
  *b = {};
  b->config = *config;
  b->va = va;
  b->entry = entry;
  // A BAM that is already enabled keeps its set-up; resetting it here would disturb whoever
  // enabled it.
  if (!(hwio_read32(reg(b, BAM_CTRL)) & BAM_CTRL_ENABLE)) {
    bam_hw_setup(va, entry, config->threshold);
    if (irq_enable_reg(config->sec_ee) != 0) hwio_write32(reg(b, BAM_IRQ_EN), config->options);
  }
  // in_use is still zero here, so clearing the slot is enough to give it back.
  if (!revision_supported(hwio_read32(reg(b, BAM_REVISION)) & 0xff)) {
    *b = {};
    return nullptr;
  }
  const uint32_t num = hwio_read32(reg(b, BAM_NUM_PIPES));
  b->num_pipes = num & 0xff;
  if (b->num_pipes > BAM_MAX_PIPES) b->num_pipes = BAM_MAX_PIPES;
  // A register value of 0x4014, for example, means 20 pipes and 36-bit addresses.
  b->addr36 = ((num >> 14) & 3) == 1;
  if (hwio_read32(reg(b, BAM_CTRL)) & BAM_CTRL_ENABLE) b->enabled_mask |= kEnabledBit;
  b->clients = 1;
  b->in_use = 1;
  return b;
}

int bam_deinit(bam_device* bam, uint32_t disable) {
  if (bam == nullptr || !bam->in_use || bam->clients == 0) return 1;
  if (--bam->clients != 0) return 0;
  // Pipes are closed before the device is cleared, because closing one writes through its bam
  // pointer and empties its entry in this array.
  for (bam_pipe*& p : bam->pipes) {
    if (p != nullptr) bam_pipe_deinit(p);
  }
  if (disable) hwio_write32(reg(bam, BAM_CTRL), hwio_read32(reg(bam, BAM_CTRL)) & ~BAM_CTRL_ENABLE);
  *bam = {};
  return 0;
}

bam_pipe* bam_pipe_init(bam_device* bam, uint32_t pipe_num, const bam_pipe_config* config,
                        const bam_callback* callback) {
  if (bam == nullptr || !bam->in_use || config == nullptr) return nullptr;
  if (pipe_num >= bam->num_pipes || bam->pipes[pipe_num] != nullptr) return nullptr;
  // The caller supplies the descriptor FIFO: physically contiguous memory
  // the driver cannot allocate.
  const uint32_t size = config->desc_size;
  // Two descriptors are the minimum, as one slot always stays empty. The upper limit keeps size
  // and offsets within 16 bits.
  if (config->desc_va == 0 || size < 16 || size % 8 != 0 || size > 0xffff) return nullptr;
  // Only system mode stores user data per descriptor, so other modes may have longer rings.
  if (config->mode == 1 && size / 8 > kMaxDescriptors) return nullptr;
  if ((config->desc_pa >> (bam->addr36 ? 36 : 32)) != 0) return nullptr;
  bam_pipe* p = nullptr;
  for (bam_pipe& candidate : g_pipes) {
    if (!candidate.in_use) {
      p = &candidate;
      break;
    }
  }
  if (p == nullptr) return nullptr;
  *p = {};
  p->in_use = 1;
  p->bam = bam;
  p->num = pipe_num;
  p->config = *config;
  // Copied apart from config, so bam_pipe_set_irq can change the reporting while BAM_O_REMOTE is
  // still read from config.
  p->options = config->options;
  if (callback != nullptr) p->callback = *callback;
  p->fifo = reinterpret_cast<uint8_t*>(config->desc_va);
  p->fifo_pa = config->desc_pa;
  p->fifo_size = size;
  for (uint32_t i = 0; i < size; ++i) p->fifo[i] = 0;
  bam->pipes[pipe_num] = p;
  program_pipe(p);
  return p;
}

int bam_pipe_deinit(bam_pipe* pipe) {
  if (pipe == nullptr || !pipe->in_use) return 1;
  bam_pipe_disable(pipe);
  pipe->bam->pipes[pipe->num] = nullptr;
  *pipe = {};
  return 0;
}

int bam_pipe_enable(bam_pipe* pipe) {
  if (pipe == nullptr || !pipe->in_use) return 1;
  program_pipe(pipe);
  return 0;
}

int bam_pipe_disable(bam_pipe* pipe) {
  if (pipe == nullptr || !pipe->in_use) return 1;
  if (!(pipe->config.options & BAM_O_REMOTE)) {
    const uint64_t ctrl = pipe_reg(pipe, BAM_P_CTRL);
    hwio_write32(ctrl, hwio_read32(ctrl) & ~2u);
  }
  pipe->enabled = 0;
  pipe->bam->enabled_mask &= ~(1u << pipe->num);
  return 0;
}

void bam_cmd_element(void* list, uint32_t index, uint32_t reg, uint32_t cmd, uint32_t data,
                     uint32_t mask) {
  // Elements are four words each, so index 2 starts at byte 32.
  uint32_t* e = static_cast<uint32_t*>(list) + 4 * index;
  e[0] = (reg & 0x00ffffffu) | (cmd << 24);
  e[1] = data;
  e[2] = mask;
  e[3] = 0;
}

int bam_pipe_set_irq(bam_pipe* pipe, uint32_t irq_en, uint32_t options) {
  if (pipe == nullptr || !pipe->in_use) return 1;
  if (!pipe->irq_en && irq_en) {
    // Writing the status back to the clear register drops events from before the switch-on, so
    // they do not raise an interrupt at once.
    hwio_write32(pipe_reg(pipe, BAM_P_IRQ_CLR), hwio_read32(pipe_reg(pipe, BAM_P_IRQ_STTS)));
  }
  pipe->irq_en = irq_en;
  pipe->options = options;
  const bam_device* b = pipe->bam;
  const uint32_t mask_reg = irq_enable_reg(b->config.sec_ee);
  if (mask_reg != 0) {
    const uint32_t mask = hwio_read32(reg(b, mask_reg));
    const uint32_t bit = 1u << pipe->num;
    hwio_write32(reg(b, mask_reg), irq_en ? mask | bit : mask & ~bit);
  }
  // Only option bits 0-5 reach the register, and bits 6 and 7 are always set: DESC_DONE with EOT
  // (0x21) gives 0xe1.
  if (irq_en) hwio_write32(pipe_reg(pipe, BAM_P_IRQ_EN), (options & 0x3f) | 0xc0);
  return 0;
}

int bam_pipe_transfer(bam_pipe* pipe, uint64_t pa, uint32_t size, uint32_t flags, uint32_t user) {
  if (pipe == nullptr || !pipe->in_use || !pipe->enabled) return 1;
  const uint32_t next = (pipe->write_offset + 8) % pipe->fifo_size;
  // In a 64-byte ring with write offset 56 and acked offset 0, next is 0 and the call fails.
  // Filling that slot would make a full ring look empty. Consumed descriptors still count until
  // bam_pipe_poll walks them.
  if (next == pipe->acked_offset) return 1;  // ring full: one slot stays empty
  // The rules look at the descriptor before this one while it is still in
  // the ring.
  const bool pending = pipe->write_offset != pipe->acked_offset;
  const uint32_t prev = pending ? flags_at(pipe, pipe->last_offset) : 0;
  const uint32_t eot_or_int = BAM_FLAG_EOT | BAM_FLAG_INT;
  if (flags & BAM_FLAG_CMD) {
    // A command may follow a pending command or NWD descriptor, but not one with EOT or IMM_CMD,
    // and an NWD one must carry INT. So 0x80 and 0x900 are accepted as predecessors, while 0x480
    // and 0x500 are refused.
    if (pending && (!(prev & (BAM_FLAG_CMD | BAM_FLAG_NWD)) ||
                    ((prev & BAM_FLAG_NWD) && !(prev & eot_or_int)) || (prev & BAM_FLAG_EOT) ||
                    (prev & BAM_FLAG_IMM_CMD))) {
      return 1;
    }
  } else if ((flags & BAM_FLAG_NWD) && !(flags & eot_or_int)) {
    return 1;
  }
  if (size > 0xffff) return 1;
  if ((pa >> (pipe->bam->addr36 ? 36 : 32)) != 0) return 1;
  uint32_t* d = reinterpret_cast<uint32_t*>(pipe->fifo + pipe->write_offset);
  d[0] = static_cast<uint32_t>(pa);
  // Size takes bits 0-15, address bits 32-35 go to 16-19 and the flags to 24-31. Address
  // 0x240000000, size 0x200 and flags 0xc00 give 0xc0020200; NO_SUBMIT is shifted out.
  d[1] = size | (static_cast<uint32_t>((pa >> 32) & 0xf) << 16) | (((flags >> 4) & 0xff) << 24);
  // Only a system-mode pipe has user-data slots, one per descriptor.
  if (pipe->config.mode == 1) pipe->user[pipe->write_offset / 8] = user;
  pipe->last_offset = pipe->write_offset;
  pipe->write_offset = next;
  if (!(flags & BAM_FLAG_NO_SUBMIT)) {
    // The descriptor must be in memory before the hardware sees the new offset. One publish also
    // covers descriptors queued earlier with NO_SUBMIT.
    hwio_barrier();
    hwio_write32(pipe_reg(pipe, BAM_P_EVNT_REG), pipe->write_offset);
  }
  return 0;
}

int bam_pipe_poll(bam_pipe* pipe, bam_result* result) {
  if (pipe == nullptr || !pipe->in_use) return 1;
  if (result != nullptr) *result = {};
  if (!pipe->enabled) return 0;
  // Read once per call, so descriptors consumed during the walk wait for the next poll.
  const uint32_t hw = (hwio_read32(pipe_reg(pipe, BAM_P_HW_OFFSET)) & 0xffff) % pipe->fifo_size;
  if (pipe->options & BAM_O_OFFSET) {
    // Reported by offset: the walk only counts the bytes.
    if (hw == pipe->acked_offset) return 0;
    while (pipe->acked_offset != hw) {
      const uint32_t* d = reinterpret_cast<const uint32_t*>(pipe->fifo + pipe->acked_offset);
      pipe->accumulated += d[1] & 0xffff;
      pipe->acked_offset = (pipe->acked_offset + 8) % pipe->fifo_size;
    }
    bam_result r = {};
    r.pipe_user = pipe->callback.data;
    r.event = BAM_EVENT_OFFSET;
    r.word0 = hw;
    r.size = pipe->accumulated;
    pipe->accumulated = 0;
    if (result != nullptr) {
      *result = r;
    } else if (pipe->callback.func != nullptr) {
      pipe->callback.func(&r);
    }
    return 0;
  }
  if (result != nullptr) {
    // One report per call: the caller repeats until the event is 0 to drain the ring.
    next_report(pipe, hw, result);
    return 0;
  }
  bam_result r;
  while (next_report(pipe, hw, &r)) {
    // Without a callback function the reports are dropped, but the walk still frees their slots.
    if (pipe->callback.func != nullptr) pipe->callback.func(&r);
  }
  return 0;
}

uint32_t bam_pipe_free_count(const bam_pipe* pipe) {
  if (pipe == nullptr || !pipe->in_use) return 0;
  // With a 64-byte ring, write offset 8 and acked offset 48, used is 24 bytes, or 3 descriptors,
  // which leaves 8 - 1 - 3 = 4.
  const uint32_t used =
      (pipe->write_offset + pipe->fifo_size - pipe->acked_offset) % pipe->fifo_size;
  return pipe->fifo_size / 8 - 1 - used / 8;
}

void bam_hw_setup(uint64_t va, const bam_tgt_config* entry, uint32_t threshold) {
  const uint64_t ctrl = va + BAM_CTRL;
  // The value from before the reset pulse is the base for the later writes, so its other bits
  // survive. Starting from 0 with no entry, the writes are 1, 0 and 0x20002.
  uint32_t v = hwio_read32(ctrl);
  hwio_write32(ctrl, v | BAM_CTRL_RESET);
  hwio_write32(ctrl, v & ~BAM_CTRL_RESET);
  v &= ~(BAM_CTRL_RESET | (1u << 18));
  if (entry != nullptr && (entry->options & BAM_TGT_NO_CTRL_BIT17)) {
    v &= ~(1u << 17);
  } else {
    v |= 1u << 17;
  }
  hwio_write32(ctrl, v | BAM_CTRL_ENABLE);
  hwio_write32(va + BAM_DESC_THRESHOLD, threshold);
  if (entry != nullptr) hwio_write32(va + BAM_CNFG_BITS, entry->config);
}

// Clears only the driver's tables and leaves the hardware as it is. Handles given out before then
// read as not in use.
void bam_forget(void) {
  for (bam_device& b : g_devices) b = {};
  for (bam_pipe& p : g_pipes) p = {};
}

}  // extern "C"
