#include "secure/drivers/bam.h"

#include "secure/kernel/hwio.h"

struct bam_pipe {
  bam_device* bam;
  uint32_t num;
  uint32_t enabled;
  uint32_t dir;
  uint32_t options;
  uint32_t irq_en;
  uint8_t* ring;
  uint32_t ring_size;
  uint32_t write_offset;  // next free slot
  uint32_t acked_offset;  // completions already reported
  uint32_t user[32];      // user words beside the descriptors (rings up to 256 bytes)
};

struct bam_device {
  uint64_t pa;
  uint64_t va;
  uint32_t used;
  bam_pipe pipes[BAM_MAX_PIPES];
};

namespace {

constexpr uint32_t kMaxDevices = 2;
bam_device g_bams[kMaxDevices];

uint64_t pipe_reg(const bam_pipe* p, uint32_t reg) {
  return p->bam->va + BAM_PIPE_BASE + BAM_PIPE_STRIDE * p->num + reg;
}

}  // namespace

extern "C" {

bam_device* bam_init(const bam_config* config, const bam_callback* callback) {
  (void)callback;
  if (config == nullptr || config->pa == 0) return nullptr;
  bam_device* free_slot = nullptr;
  for (bam_device& b : g_bams) {
    if (b.used && b.pa == config->pa) return &b;
    if (!b.used && free_slot == nullptr) free_slot = &b;
  }
  if (free_slot == nullptr) return nullptr;
  *free_slot = {};
  free_slot->used = 1;
  free_slot->pa = config->pa;
  free_slot->va = config->va;
  hwio_write32(config->va + BAM_THRESHOLD, config->threshold);
  hwio_write32(config->va + BAM_CTRL, 1);
  return free_slot;
}

bam_pipe* bam_pipe_init(bam_device* bam, uint32_t pipe_num, const bam_pipe_config* config,
                        const bam_callback* callback) {
  (void)callback;
  if (bam == nullptr || config == nullptr || pipe_num >= BAM_MAX_PIPES) return nullptr;
  bam_pipe* p = &bam->pipes[pipe_num];
  if (p->enabled) return nullptr;
  if (config->desc_size == 0 || config->desc_size % 8 != 0 ||
      config->desc_size / 8 > sizeof(p->user) / sizeof(p->user[0]) || config->desc_va == 0 ||
      (config->desc_pa >> 36) != 0) {
    return nullptr;
  }
  *p = {};
  p->bam = bam;
  p->num = pipe_num;
  p->dir = config->dir;
  p->options = config->options;
  p->ring = reinterpret_cast<uint8_t*>(config->desc_va);
  p->ring_size = config->desc_size;
  for (uint32_t i = 0; i < p->ring_size; ++i) p->ring[i] = 0;
  hwio_write32(pipe_reg(p, BAM_P_RING_LO), static_cast<uint32_t>(config->desc_pa));
  hwio_write32(pipe_reg(p, BAM_P_RING_HI), static_cast<uint32_t>(config->desc_pa >> 32));
  hwio_write32(pipe_reg(p, BAM_P_RING_SIZE), config->desc_size);
  hwio_write32(pipe_reg(p, BAM_P_CTRL), 1u | (config->dir ? 2u : 0u));
  p->enabled = 1;
  return p;
}

void bam_cmd_element(void* list, uint32_t index, uint32_t reg, uint32_t cmd, uint32_t data,
                     uint32_t mask) {
  uint32_t* e = static_cast<uint32_t*>(list) + 4 * index;
  e[0] = (reg & 0x00ffffffu) | (cmd << 24);
  e[1] = data;
  e[2] = mask;
  e[3] = 0;
}

int bam_pipe_set_irq(bam_pipe* pipe, uint32_t irq_en, uint32_t options) {
  if (pipe == nullptr) return 1;
  pipe->irq_en = irq_en;
  pipe->options = options;
  return 0;
}

int bam_pipe_transfer(bam_pipe* pipe, uint64_t pa, uint32_t size, uint32_t flags, uint32_t user) {
  if (pipe == nullptr || !pipe->enabled) return 1;
  if (size > 0xffff || (pa >> 36) != 0) return 1;
  // A descriptor cannot both take and give back the pipe group, and command
  // descriptors only travel into a peripheral.
  if ((flags & BAM_FLAG_LOCK) && (flags & BAM_FLAG_UNLOCK)) return 1;
  if ((flags & BAM_FLAG_CMD) && pipe->dir != 0) return 1;
  if ((flags & 0xf) & ~BAM_FLAG_NO_SUBMIT) return 1;
  uint32_t next = (pipe->write_offset + 8) % pipe->ring_size;
  uint32_t read = hwio_read32(pipe_reg(pipe, BAM_P_READ_OFFSET));
  if (next == pipe->acked_offset || next == read) return 1;
  uint32_t* d = reinterpret_cast<uint32_t*>(pipe->ring + pipe->write_offset);
  d[0] = static_cast<uint32_t>(pa);
  d[1] = size | (static_cast<uint32_t>((pa >> 32) & 0xf) << 16) | ((flags >> 4) << 24);
  pipe->user[pipe->write_offset / 8] = user;
  pipe->write_offset = next;
  if (!(flags & BAM_FLAG_NO_SUBMIT)) {
    hwio_barrier();
    hwio_write32(pipe_reg(pipe, BAM_P_WRITE_OFFSET), pipe->write_offset);
  }
  return 0;
}

int bam_pipe_poll(bam_pipe* pipe, bam_result* result) {
  if (pipe == nullptr) return 1;
  uint32_t read = hwio_read32(pipe_reg(pipe, BAM_P_READ_OFFSET)) % pipe->ring_size;
  if (result == nullptr) {
    pipe->acked_offset = read;
    return 0;
  }
  *result = {};
  if (read == pipe->acked_offset) return 0;
  // Reports the last descriptor completed since the previous poll.
  uint32_t last = (read + pipe->ring_size - 8) % pipe->ring_size;
  const uint32_t* d = reinterpret_cast<const uint32_t*>(pipe->ring + last);
  result->completed = 1;
  result->user = pipe->user[last / 8];
  result->size = d[1] & 0xffff;
  result->address = d[0] | (static_cast<uint64_t>((d[1] >> 16) & 0xf) << 32);
  result->flags = (d[1] >> 24) << 4;
  result->event = hwio_read32(pipe_reg(pipe, BAM_P_ERROR)) ? 2 : 1;
  pipe->acked_offset = read;
  return 0;
}

void bam_forget(void) {
  for (bam_device& b : g_bams) b = {};
}

}  // extern "C"
