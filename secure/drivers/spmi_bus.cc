#include "secure/drivers/spmi_bus.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"

SpmiDiag g_spmi_diag;
SpmiPlatformHooks g_spmi_hooks;

namespace {

constexpr uint16_t kNone = 0x8000;
constexpr uint8_t kUnused = 0xFF;
constexpr uint32_t kDebugChannel = 255;
constexpr const char* kDeviceName = "DALDEVICEID_SPMI_DEVICE";

uint64_t NoTimestamp() { return 0; }
void* NoAlloc(uint32_t) { return nullptr; }
void NoFree(void*) {}
int NoArbIsr(void (*)(void*), void*) { return SPMI_NOT_AVAILABLE; }
bool NoRetry(uint32_t, uint32_t) { return false; }

struct ChannelRecord {
  uint8_t slave_id;  // kUnused when the channel is in no list
  uint16_t prev;     // kNone, a channel, or kNone | peripheral at a list head
  uint16_t next;
};

struct DebugChannels {
  uint32_t count;
  uint16_t channels[1];
};
const DebugChannels kDebugChannels = {1, {kDebugChannel}};

struct Registration {
  SpmiIsrFn callback;
  void* context;
  uint8_t bus;
  uint8_t channel;
  uint8_t mask;
  uint32_t id;
  Registration* next;
};

struct BusContext {
  uint64_t base;
  uint8_t owner;
  bool irq_available;
  void (*dispatch)(uint8_t bus, uint8_t channel, uint8_t status);
  const DebugChannels* debug;
  uint16_t heads[256];
  ChannelRecord records[SPMI_NUM_CHANNELS];
};

struct State {
  bool bus_init;
  uint32_t channels_per_bus;
  uint32_t buses;
  Registration*** isr_table;  // [bus][channel] list heads
  uint32_t isr_ids;
  bool cfg_init;
  const DebugChannels* cfg_debug;
  uint16_t next_free[1];
  uint8_t external[1];
  bool have_handle;
  tzbsp_devcfg_handle handle;
  BusContext bus;
};
State g;

uint64_t Reg(uint32_t offset) { return g.bus.base + offset; }
uint32_t Rd(uint32_t offset) { return hwio_read32(Reg(offset)); }
void Wr(uint32_t offset, uint32_t value) { hwio_write32(Reg(offset), value); }
void Set(uint32_t offset, uint32_t bits) { Wr(offset, Rd(offset) | bits); }
void Clr(uint32_t offset, uint32_t bits) { Wr(offset, Rd(offset) & ~bits); }

uint32_t ReadProp(const char* name, uint32_t* value) {
  if (!g.have_handle) {
    if (tzbsp_devcfg_get_handle(kDeviceName, &g.handle) != 0) return SPMI_DEVICE_UNAVAILABLE;
    g.have_handle = true;
  }
  tzbsp_devcfg_prop p = {};
  if (tzbsp_devcfg_get_prop(&g.handle, name, 0, &p) != 0) return SPMI_NOT_AVAILABLE;
  *value = static_cast<uint32_t>(p.value);
  return SPMI_SUCCESS;
}

uint32_t LoadDebugChannels(const DebugChannels** out) {
  uint32_t use = 0;
  uint32_t r = ReadProp("useDebugChan", &use);
  if (r != 0) return r;
  *out = use != 0 ? &kDebugChannels : nullptr;
  return SPMI_SUCCESS;
}

bool IsDebugChannel(const DebugChannels* list, uint32_t channel) {
  for (uint32_t i = 0; list != nullptr && i < list->count; ++i) {
    if (list->channels[i] == channel) return true;
  }
  return false;
}

// Lookup cache: per peripheral a doubly linked list of the channels bound
// to it, one record per channel.
void CacheClear() {
  for (uint16_t& h : g.bus.heads) h = kNone;
  for (ChannelRecord& r : g.bus.records) r = {kUnused, kNone, kNone};
}

uint32_t CacheInsert(uint32_t channel, uint8_t slave_id, uint8_t peripheral) {
  if (channel >= SPMI_NUM_CHANNELS) return SPMI_BAD_CHANNEL;
  if (IsDebugChannel(g.bus.debug, channel)) return SPMI_DEBUG_CHANNEL;
  ChannelRecord* rec = g.bus.records;
  uint16_t& head = g.bus.heads[peripheral];
  if (head == kNone) {
    // A channel moving from another list leaves that one first.
    if (rec[channel].slave_id != kUnused) {
      ChannelRecord& c = rec[channel];
      if (c.next != kNone) rec[c.next].prev = c.prev;
      if (c.prev & kNone) {
        g.bus.heads[c.prev & 0xFF] = c.next;
      } else {
        rec[c.prev].next = c.next;
      }
    }
    head = static_cast<uint16_t>(channel);
    rec[channel] = {slave_id, static_cast<uint16_t>(kNone | peripheral), kNone};
    return SPMI_SUCCESS;
  }
  uint16_t last = head;
  for (uint16_t c = head; c != kNone; c = rec[c].next) {
    if (c == channel) {
      rec[c].slave_id = slave_id;
      return SPMI_SUCCESS;
    }
    last = c;
  }
  if (rec[channel].slave_id != kUnused) {
    ChannelRecord& c = rec[channel];
    if (c.next != kNone) rec[c.next].prev = c.prev;
    if (c.prev & kNone) {
      g.bus.heads[c.prev & 0xFF] = c.next;
    } else {
      rec[c.prev].next = c.next;
    }
  }
  // The unlink may have emptied this very list.
  if (head == kNone) {
    head = static_cast<uint16_t>(channel);
    rec[channel] = {slave_id, static_cast<uint16_t>(kNone | peripheral), kNone};
    return SPMI_SUCCESS;
  }
  rec[last].next = static_cast<uint16_t>(channel);
  rec[channel] = {slave_id, last, kNone};
  return SPMI_SUCCESS;
}

void CacheRebuild() {
  CacheClear();
  for (uint32_t ch = 0; ch < SPMI_NUM_CHANNELS; ++ch) {
    uint32_t e = Rd(SPMI_CHANNEL_TABLE + 4 * ch);
    CacheInsert(ch, static_cast<uint8_t>((e >> 16) & 0xF), static_cast<uint8_t>(e >> 8));
  }
}

uint32_t ClockState(uint32_t) {
  // No clock device of the driver's id is registered in this system: the
  // state is unknown, which never changes a result.
  return 2;
}

uint32_t TransferCore(uint32_t opcode, uint8_t priority, uint8_t bus, uint8_t slave_id,
                      uint16_t address, uint8_t* buffer, uint32_t length, uint32_t* counter) {
  uint32_t local = 0;
  uint32_t* done = counter != nullptr ? counter : &local;
  if (bus != 0 || slave_id > 15) return SPMI_BAD_SLAVE;
  if (buffer == nullptr || length == 0) return SPMI_NULL_BUFFER;
  *done = 0;
  uint16_t channel = 0;
  if (SpmiBus_LookupChannel(bus, slave_id, static_cast<uint8_t>(address >> 8), &channel) != 0) {
    return SPMI_NO_CHANNEL;
  }
  uint32_t window;
  if (opcode == SPMI_OPCODE_READ) {
    window = SPMI_OBS_WINDOW;
  } else if (opcode == SPMI_OPCODE_WRITE) {
    window = SPMI_CMD_WINDOW;
  } else {
    return SPMI_UNSUPPORTED_COMMAND;
  }
  window += channel * SPMI_WINDOW_CHANNEL_STRIDE + g.bus.owner * SPMI_WINDOW_OWNER_STRIDE;
  const uint32_t failed =
      (Rd(SPMI_FAIL_MODE) & 1) ? SPMI_TRANSACTION_FAILED : SPMI_TRANSACTION_TIMEOUT;
  uint32_t remaining = length;
  while (remaining > 0) {
    if ((Rd(window + SPMI_WIN_STATUS) & 1) == 0) return SPMI_BUS_BUSY;
    const uint32_t chunk = remaining < 8 ? remaining : 8;
    if (opcode == SPMI_OPCODE_WRITE) {
      uint32_t w[2] = {0, 0};
      for (uint32_t i = 0; i < chunk; ++i) w[i / 4] |= uint32_t{buffer[*done + i]} << (8 * (i % 4));
      Wr(window + SPMI_WIN_WDATA0, w[0]);
      if (chunk > 4) Wr(window + SPMI_WIN_WDATA1, w[1]);
    }
    // The offset wraps inside the peripheral, never into its number.
    const uint32_t offset = ((address & 0xFFu) + *done) & 0xFFu;
    uint32_t cmd = opcode << 27 | offset << 4 | (chunk - 1);
    if (opcode == SPMI_OPCODE_WRITE && (priority & 1)) cmd |= 1u << 26;
    Wr(window + SPMI_WIN_CMD, cmd);
    uint32_t status = 0;
    for (uint32_t poll = 0; poll < SPMI_POLL_LIMIT && status == 0; ++poll) {
      tzbsp_busywait_us(1);
      status = Rd(window + SPMI_WIN_STATUS);
    }
    if (status & 8) return SPMI_STATUS_DROPPED;
    if ((status & 1) == 0) return failed;
    if (status & 2) return SPMI_STATUS_FAILURE;
    if (status & 4) return SPMI_STATUS_DENIED;
    if (opcode == SPMI_OPCODE_READ) {
      uint32_t r[2] = {Rd(window + SPMI_WIN_RDATA0), chunk > 4 ? Rd(window + SPMI_WIN_RDATA1) : 0};
      for (uint32_t i = 0; i < chunk; ++i) {
        buffer[*done + i] = static_cast<uint8_t>(r[i / 4] >> (8 * (i % 4)));
      }
    }
    *done += chunk;
    remaining -= chunk;
  }
  return SPMI_SUCCESS;
}

uint32_t Transfer(uint32_t opcode, uint8_t slave, uint8_t priority, uint16_t address,
                  uint8_t* buffer, uint32_t length, uint32_t* counter) {
  if (!g.bus_init) return SPMI_NOT_INITIALISED;
  SpmiDiag& d = g_spmi_diag;
  d.history_index = (d.history_index + 1) % 10;
  SpmiTransferRecord* rec = &d.history[d.history_index];
  *rec = {};
  rec->state = 1;
  rec->opcode = opcode;
  rec->slave = slave;
  rec->address = address;
  rec->length = static_cast<uint8_t>(length);
  rec->start = g_spmi_hooks.timestamp();
  uint32_t attempts = 0;
  uint32_t result;
  do {
    ++attempts;
    result =
        TransferCore(opcode, priority, slave >> 4, slave & 0xF, address, buffer, length, counter);
    if (result != 0) {
      if (ClockState(1) == 0) {
        result = SPMI_AHB_CLOCK_OFF;
      } else if (ClockState(0) == 0) {
        result = SPMI_SERIAL_CLOCK_OFF;
      }
    }
  } while (result != 0 && g_spmi_hooks.retry(result, attempts));
  if (rec->opcode == opcode && rec->slave == slave && rec->address == address &&
      rec->length == static_cast<uint8_t>(length)) {
    rec->state = 2;
    rec->result = result;
    rec->attempts = static_cast<uint8_t>(attempts);
    rec->duration = static_cast<uint32_t>(g_spmi_hooks.timestamp() - rec->start);
    if (buffer != nullptr) rec->data = buffer[0];
    if (result <= 29) ++d.results[result];
  } else {
    d.overwritten = 1;
  }
  if (result != 0) {
    d.failure_index = (d.failure_index + 1) % 5;
    SpmiFailureRecord& f = d.failures[d.failure_index];
    f.transfer = *rec;
    f.arb_status = Rd(SPMI_ARB_STATUS);
    f.bus_state = Rd(SPMI_BUS_STATE);
    f.fail_mode = Rd(SPMI_FAIL_MODE);
  }
  if (result == SPMI_BUS_BUSY) tzbsp_log(TZBSP_LOG_FATAL, "SPMI bus busy");
  if (result == SPMI_TRANSACTION_TIMEOUT) {
    tzbsp_log(TZBSP_LOG_FATAL, "Timeout while executing SPMI transaction");
  }
  return result;
}

uint32_t SetChannelIrq(uint32_t channel, bool on) {
  if (!g.bus.irq_available) return SPMI_NOT_AVAILABLE;
  if ((Rd(SPMI_OWNER_TABLE + 4 * channel) & 7) != g.bus.owner) return SPMI_WRONG_OWNER;
  const uint32_t reg = SPMI_CHAN_INT + channel * SPMI_CHAN_INT_STRIDE;
  Wr(reg, (Rd(reg) & ~1u) | (on ? 1u : 0u));
  return SPMI_SUCCESS;
}

}  // namespace

extern "C" {

void SpmiBus_DefaultHooks(void) {
  g_spmi_hooks = {NoTimestamp, NoAlloc, NoFree, NoArbIsr, NoRetry};
}

void tzbsp_spmi_reset(void) {
  if (g_spmi_hooks.free != nullptr) SpmiBus_DeInit();
  g = {};
  g_spmi_diag = {};
  SpmiBus_DefaultHooks();
}

uint32_t SpmiBus_GetBaseAddress(uint64_t* out) {
  // The arbiter's register region comes from the device configuration: this
  // system registers no region-mapping device for it.
  uint32_t base = 0;
  uint32_t r = ReadProp("pmic_arb_base_addr", &base);
  if (r != 0) return r;
  *out = base;
  return SPMI_SUCCESS;
}

uint32_t SpmiBus_LookupChannel(uint8_t bus, uint8_t slave_id, uint8_t peripheral,
                               uint16_t* channel) {
  if (bus != 0) return SPMI_BAD_BUS;
  for (uint16_t c = g.bus.heads[peripheral]; c != kNone; c = g.bus.records[c].next) {
    if (g.bus.records[c].slave_id == slave_id) {
      *channel = c;
      return SPMI_SUCCESS;
    }
  }
  return SPMI_NO_CHANNEL;
}

int SpmiBus_Init(void) {
  if (g_spmi_hooks.timestamp == nullptr) SpmiBus_DefaultHooks();
  if (g.bus_init) {
    CacheRebuild();
    return SPMI_SUCCESS;
  }
  g.bus.dispatch = SpmiBus_IsrDispatch;
  uint32_t r = SpmiBus_GetBaseAddress(&g.bus.base);
  if (r != 0) return static_cast<int>(r);
  uint32_t owner = 0;
  r = ReadProp("owner", &owner);
  if (r != 0) return static_cast<int>(r);
  g.bus.owner = static_cast<uint8_t>(owner);
  g.bus.irq_available = false;
  r = LoadDebugChannels(&g.bus.debug);
  if (r != 0) return static_cast<int>(r);
  if (g_spmi_hooks.register_arb_isr(SpmiBus_ArbIsr, nullptr) == 0) g.bus.irq_available = true;
  CacheRebuild();
  g.channels_per_bus = SPMI_NUM_CHANNELS;
  g.buses = 1;
  if (g.bus.irq_available) {
    g.isr_table = static_cast<Registration***>(g_spmi_hooks.alloc(8 * g.buses));
    if (g.isr_table == nullptr) return SPMI_NOT_AVAILABLE;
    memset(static_cast<void*>(g.isr_table), 0, 8 * g.buses);
  }
  g.bus_init = true;
  return SPMI_SUCCESS;
}

uint32_t SpmiBus_DeInit(void) {
  if (g.isr_table != nullptr) {
    for (uint32_t b = 0; b < g.buses; ++b) {
      Registration** lists = g.isr_table[b];
      if (lists == nullptr) continue;
      for (uint32_t c = 0; c < g.channels_per_bus; ++c) {
        for (Registration* r = lists[c]; r != nullptr;) {
          Registration* next = r->next;
          g_spmi_hooks.free(r);
          r = next;
        }
      }
      g_spmi_hooks.free(static_cast<void*>(lists));
    }
    g_spmi_hooks.free(static_cast<void*>(g.isr_table));
  }
  g.isr_table = nullptr;
  g.bus_init = false;
  return SPMI_SUCCESS;
}

uint32_t SpmiBus_ReadLong(uint8_t slave, uint8_t priority, uint16_t address, uint8_t* buffer,
                          uint32_t length, uint32_t* transferred) {
  return Transfer(SPMI_OPCODE_READ, slave, priority, address, buffer, length, transferred);
}

uint32_t SpmiBus_WriteLong(uint8_t slave, uint8_t priority, uint16_t address, const uint8_t* buffer,
                           uint32_t length) {
  // The engine only reads the buffer of a write.
  return Transfer(SPMI_OPCODE_WRITE, slave, priority, address, const_cast<uint8_t*>(buffer), length,
                  nullptr);
}

uint32_t SpmiBus_ReadModifyWriteLongByte(uint8_t slave, uint8_t priority, uint16_t address,
                                         uint8_t value, uint8_t mask, uint8_t* out) {
  uint8_t byte = 0;
  uint32_t r = SpmiBus_ReadLong(slave, priority, address, &byte, 1, nullptr);
  if (r != 0) return r;
  byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
  r = SpmiBus_WriteLong(slave, priority, address, &byte, 1);
  if (r == 0 && out != nullptr) *out = byte;
  return r;
}

uint32_t SpmiBus_Command(uint8_t slave, uint8_t priority, uint32_t index) {
  if (index > 3) return SPMI_UNSUPPORTED_COMMAND;
  return Transfer(3 + index, slave, priority, 0, nullptr, 0, nullptr);
}

void SpmiBus_ArbIsr(void* context) {
  (void)context;
  for (uint32_t w = 0; w < 8; ++w) {
    uint32_t bits = Rd(SPMI_OWNER_ACC_STATUS + g.bus.owner * 0x1000u + 4 * w);
    for (uint32_t j = 0; j < 32; ++j) {
      if ((bits & (1u << j)) == 0) continue;
      const uint32_t channel = 32 * w + j;
      const uint32_t reg = SPMI_CHAN_INT + channel * SPMI_CHAN_INT_STRIDE;
      const uint32_t status = Rd(reg + 4);
      Wr(reg + 8, (Rd(reg + 8) & ~0xFFu) | (status & 0xFF));
      if (g.bus.dispatch != nullptr) {
        g.bus.dispatch(0, static_cast<uint8_t>(channel), static_cast<uint8_t>(status));
      }
    }
  }
}

void SpmiBus_IsrDispatch(uint8_t bus, uint8_t channel, uint8_t status) {
  SpmiDiag& d = g_spmi_diag;
  d.isr_index = (d.isr_index + 1) % 10;
  SpmiIsrRecord& rec = d.isr[d.isr_index];
  rec = {bus, channel, status, g_spmi_hooks.timestamp(), 0};
  if (channel < g.channels_per_bus && bus < g.buses && g.isr_table != nullptr &&
      g.isr_table[bus] != nullptr) {
    for (Registration* r = g.isr_table[bus][channel]; r != nullptr; r = r->next) {
      if (r->callback != nullptr && (r->mask & status) != 0)
        r->callback(r->context, r->mask & status);
    }
  }
  rec.duration = static_cast<uint32_t>(g_spmi_hooks.timestamp() - rec.start);
}

uint32_t SpmiBus_RegisterIsr(uint8_t slave, uint8_t peripheral, uint8_t mask, SpmiIsrFn callback,
                             void* context, SpmiIsrHandle* out) {
  if (!g.bus_init) return SPMI_NOT_INITIALISED;
  if (!g.bus.irq_available) return SPMI_NOT_AVAILABLE;
  if (mask == 0 || callback == nullptr || out == nullptr) return SPMI_BAD_ARGUMENT;
  const uint8_t bus = slave >> 4;
  uint16_t channel = 0;
  uint32_t r = SpmiBus_LookupChannel(bus, slave & 0xF, peripheral, &channel);
  if (r != 0) return r;
  if (channel >= g.channels_per_bus) return SPMI_NO_CHANNEL;
  Registration**& lists = g.isr_table[bus];
  if (lists == nullptr) {
    lists = static_cast<Registration**>(g_spmi_hooks.alloc(8 * g.channels_per_bus));
    if (lists == nullptr) return SPMI_NOT_AVAILABLE;
    memset(static_cast<void*>(lists), 0, 8 * g.channels_per_bus);
  }
  Registration* rec = nullptr;
  Registration** tail = &lists[channel];
  for (Registration* it = lists[channel]; it != nullptr; it = it->next) {
    if (it->callback == nullptr) {
      rec = it;
      break;
    }
    tail = &it->next;
  }
  if (rec == nullptr) {
    rec = static_cast<Registration*>(g_spmi_hooks.alloc(sizeof(Registration)));
    if (rec == nullptr) return SPMI_NOT_AVAILABLE;
    rec->next = nullptr;
    *tail = rec;
  }
  rec->callback = callback;
  rec->context = context;
  rec->bus = bus;
  rec->channel = static_cast<uint8_t>(channel);
  rec->mask = mask;
  rec->id = ++g.isr_ids;
  *out = {bus, static_cast<uint8_t>(channel), rec->id};
  return SetChannelIrq(channel, true);
}

uint32_t SpmiBus_UnregisterIsr(const SpmiIsrHandle* handle, uint8_t mask) {
  if (!g.bus_init) return SPMI_NOT_INITIALISED;
  if (!g.bus.irq_available) return SPMI_NOT_AVAILABLE;
  if (handle == nullptr) return SPMI_BAD_ARGUMENT;
  if (handle->channel >= g.channels_per_bus) return SPMI_NO_CHANNEL;
  if (handle->bus >= g.buses) return SPMI_BAD_BUS;
  uint32_t result = SPMI_NO_REGISTRATION;
  Registration* list =
      g.isr_table[handle->bus] != nullptr ? g.isr_table[handle->bus][handle->channel] : nullptr;
  for (Registration* r = list; r != nullptr; r = r->next) {
    if (r->id != handle->id || r->callback == nullptr) continue;
    r->mask = static_cast<uint8_t>(r->mask & ~mask);
    if (r->mask == 0) {
      r->id = 0;
      r->callback = nullptr;
      r->context = nullptr;
    }
    result = SPMI_SUCCESS;
  }
  for (Registration* r = list; r != nullptr; r = r->next) {
    if (r->callback != nullptr) return result;
  }
  uint32_t off = SetChannelIrq(handle->channel, false);
  return result != 0 ? result : off;
}

}  // extern "C"

// Configuration layer.

namespace {

// The master program the master set-up loads. Only its first six and last
// three words are known here; the words between are a placeholder (zero)
// until the board's program is supplied. No start-up path of this system
// configures the master, so the placeholder is never loaded on a boot.
struct MasterProgram {
  uint32_t words[101];
};
constexpr MasterProgram MakeMasterProgram() {
  MasterProgram p = {};
  const uint32_t head[6] = {0x0000FFFF, 0x00000001, 0x00048A0C, 0x0019C470, 0x0005921C, 0x0019C470};
  for (uint32_t i = 0; i < 6; ++i) p.words[i] = head[i];
  // Words 6..97: placeholder.
  p.words[98] = 0x000416A0;
  p.words[99] = 0x00147C28;
  p.words[100] = 0x00000000;
  return p;
}
constexpr MasterProgram kMasterProgram = MakeMasterProgram();

const uint32_t kMasterConfig[31] = {
    0x0202187F, 0x00027F7B, 0x000076BF, 0x0007F8FE, 0x000FFEFE, 0x208802AB, 0x00005512, 0x03880001,
    0x0000021F, 0x0007F8FE, 0x000FFEFE, 0x00041000, 0,          0,          0,          0x002DC896,
    0x00000009, 0x001FC3FD, 0x00080102, 0x00100000, 0x00000008, 0x00208800, 0x0068B800, 0x00000800,
    0x00483000, 0x00555555, 0x00397A41, 0,          0,          0,          0};

uint32_t Ppid(const SpmiChannelCfg& e) { return uint32_t{e.slave_id} << 8 | e.peripheral; }

// Insertion sort over the gaps 57, 23, 10, 4, 1; `before(a, b)` says a
// belongs in front of b.
template <typename Before>
void GapSort(SpmiChannelCfg* list, uint32_t count, Before before) {
  static const uint32_t kGaps[] = {57, 23, 10, 4, 1};
  for (uint32_t gap : kGaps) {
    if (gap >= count) continue;
    for (uint32_t i = gap; i < count; ++i) {
      SpmiChannelCfg v = list[i];
      uint32_t j = i;
      while (j >= gap && before(v, list[j - gap])) {
        list[j] = list[j - gap];
        j -= gap;
      }
      list[j] = v;
    }
  }
}

// One radix-tree node per split of the (descending) PPIDs; returns the
// next free entry.
uint32_t BuildMap(uint32_t* map, const SpmiChannelCfg* e, uint32_t n, uint32_t index, int bit) {
  for (;;) {
    if (bit < 0 || index >= SPMI_MAPPING_ENTRIES) return index + 1;  // duplicate PPIDs
    const int b = bit--;
    uint32_t k = 0;
    while (k < n && ((Ppid(e[k]) >> b) & 1)) ++k;
    if (k == 0 || k == n) continue;
    map[index] |= uint32_t(b) << 18;
    uint32_t next;
    if (k == 1) {
      map[index] |= e[0].channel & 0xFFu;
      next = index + 1;
    } else {
      map[index] |= 1u << 8 | ((index + 1) & 0xFF);
      next = BuildMap(map, e, k, index + 1, bit);
    }
    e += k;
    n -= k;
    if (n == 1) {
      map[index] |= (e[0].channel & 0xFFu) << 9;
      return next;
    }
    map[index] |= 1u << 17 | (next & 0xFF) << 9;
    index = next;
  }
}

void WriteMappingTable(const SpmiChannelCfg* list, uint32_t count) {
  uint32_t map[SPMI_MAPPING_ENTRIES] = {};
  if (count == 1) {
    if (Ppid(list[0]) & 1) {
      map[0] = list[0].channel & 0xFFu;
    } else {
      map[0] = (list[0].channel & 0xFFu) << 9;
    }
  } else {
    BuildMap(map, list, count, 0, 11);
  }
  for (uint32_t i = 0; i < SPMI_MAPPING_ENTRIES; ++i) Wr(SPMI_MAPPING_TABLE + 4 * i, map[i]);
}

struct RgRun {
  uint8_t owner;
  uint32_t first;
};

uint32_t CloseRun(const RgRun& run, uint32_t last, bool irq_region, SpmiRgCfg* rg,
                  uint32_t capacity, uint32_t* written) {
  if (*written >= capacity) return SPMI_RG_BUFFER_FULL;
  const uint32_t n = last - run.first + 1;
  const uint32_t stride = irq_region ? SPMI_CHAN_INT_STRIDE : SPMI_WINDOW_CHANNEL_STRIDE;
  const uint32_t region = irq_region ? SPMI_CHAN_INT : SPMI_CMD_WINDOW;
  SpmiRgCfg& r = rg[(*written)++];
  r = {};
  r.owner = run.owner;
  r.start = static_cast<uint32_t>(g.bus.base + region + run.first * stride);
  r.size = n * stride;
  r.first_channel = static_cast<uint8_t>(run.first);
  r.last_channel = static_cast<uint8_t>(last);
  return SPMI_SUCCESS;
}

uint32_t Configure(uint8_t bus, SpmiChannelCfg* list, uint32_t count, SpmiRgCfg* rg,
                   uint32_t* rg_count, bool assign, bool program, bool keep_order) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;
  if (list == nullptr || count == 0) return SPMI_BAD_ARGUMENT;
  if (rg != nullptr && rg_count == nullptr) return SPMI_BAD_ARGUMENT;
  if (count > SPMI_NUM_CHANNELS) return SPMI_COUNT_TOO_LARGE;
  if (bus != 0) return SPMI_BAD_BUS;
  if (assign) g.next_free[bus] = 0;
  if (program) {
    for (uint32_t ch = 0; ch < SPMI_NUM_CHANNELS; ++ch) Wr(SPMI_CHANNEL_TABLE + 4 * ch, 0);
    CacheClear();
  }
  const uint32_t capacity = rg != nullptr ? *rg_count : 0;
  uint32_t written = 0;
  RgRun cmd = {}, irq = {};
  if (rg != nullptr) {
    GapSort(list, count, [](const SpmiChannelCfg& a, const SpmiChannelCfg& b) {
      return a.access_owner != b.access_owner ? a.access_owner < b.access_owner
                                              : a.irq_owner < b.irq_owner;
    });
    cmd = {list[0].access_owner, 0};
    irq = {list[0].irq_owner, 0};
  }
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    SpmiChannelCfg& e = list[i];
    if (e.slave_id > 15) return SPMI_BAD_SLAVE;
    if (e.irq_owner > 5) return SPMI_BAD_OWNER;
    if (rg != nullptr && e.access_owner > 5 && e.access_owner != 255) return SPMI_BAD_OWNER;
    uint32_t ch;
    if (assign) {
      for (;;) {
        ch = g.next_free[bus]++;
        if (ch >= SPMI_NUM_CHANNELS) {
          if (!g.external[bus]) return SPMI_BAD_CHANNEL;
          g.next_free[bus] = 1;
          ch = 0;
        }
        if (!IsDebugChannel(g.cfg_debug, ch)) break;
      }
      e.channel = static_cast<uint16_t>(ch);
    } else {
      ch = e.channel;
      if (ch >= SPMI_NUM_CHANNELS) return SPMI_BAD_CHANNEL;
      if (IsDebugChannel(g.cfg_debug, ch)) return SPMI_DEBUG_CHANNEL;
    }
    if (program) {
      Wr(SPMI_CHANNEL_TABLE + 4 * ch,
         uint32_t(e.slave_id & 0xF) << 16 | uint32_t{e.peripheral} << 8);
      if (!g.external[bus]) {
        Wr(SPMI_OWNER_TABLE + 4 * ch, (Ppid(e) << 16 | e.irq_owner) & 0x0FFF0007u);
      }
      uint32_t r = CacheInsert(ch, e.slave_id, e.peripheral);
      if (r != 0) return r;
    } else {
      uint32_t t = Rd(SPMI_CHANNEL_TABLE + 4 * ch);
      if (((t >> 16) & 0xF) != e.slave_id || ((t >> 8) & 0xFF) != e.peripheral) {
        return SPMI_BAD_CHANNEL;
      }
    }
    if (rg != nullptr) {
      if (e.access_owner != cmd.owner) {
        uint32_t r = CloseRun(cmd, last, false, rg, capacity, &written);
        if (r != 0) return r;
        cmd = {e.access_owner, ch};
      }
      if (e.irq_owner != irq.owner) {
        uint32_t r = CloseRun(irq, last, true, rg, capacity, &written);
        if (r != 0) return r;
        irq = {e.irq_owner, ch};
      }
    }
    last = ch;
  }
  if (rg != nullptr) {
    uint32_t r = CloseRun(cmd, last, false, rg, capacity, &written);
    if (r == 0) r = CloseRun(irq, last, true, rg, capacity, &written);
    *rg_count = written;
    if (r != 0) return r;
  }
  if (program && !g.external[bus]) {
    if (!keep_order) {
      GapSort(list, count,
              [](const SpmiChannelCfg& a, const SpmiChannelCfg& b) { return Ppid(a) > Ppid(b); });
    }
    WriteMappingTable(list, count);
    Set(SPMI_CFG_STATE_AF54, 1);
    Clr(SPMI_CFG_STATE_AF08, 1);
    Set(SPMI_CFG_STATE_AF14, 1);
  }
  return SPMI_SUCCESS;
}

void MasterSetUp(uint32_t master_id) {
  Clr(SPMI_MASTER_CTRL, 1);
  for (uint32_t i = 0; i < 31; ++i) Wr(SPMI_MASTER_CFG + 4 * i, kMasterConfig[i]);
  for (uint32_t i = 0; i < 101; ++i) Wr(SPMI_MASTER_PROGRAM + 4 * i, kMasterProgram.words[i]);
  Set(SPMI_MASTER_SETUP_A010, 1);
  Set(SPMI_MASTER_CTRL, 1);
  Set(SPMI_CFG_STATE_AF08, 1);
  Set(SPMI_MASTER_SETUP_A014, 3);
  Wr(SPMI_MASTER_ID, (Rd(SPMI_MASTER_ID) & ~3u) | (master_id & 3));
  Wr(SPMI_CFG_STATE_AF04, (Rd(SPMI_CFG_STATE_AF04) | 9u) & ~2u);
}

}  // namespace

extern "C" {

uint32_t SpmiCfg_Init(bool configure_master) {
  if (g_spmi_hooks.timestamp == nullptr) SpmiBus_DefaultHooks();
  if (!g.cfg_init) {
    uint32_t r = SpmiBus_GetBaseAddress(&g.bus.base);
    if (r != 0) return r;
    g.cfg_init = true;
  }
  uint32_t r = LoadDebugChannels(&g.cfg_debug);
  if (r != 0) return r;
  // The lookup cache refuses what the configuration layer skips.
  g.bus.debug = g.cfg_debug;
  if (configure_master) return SpmiCfg_ConfigureMaster(0, 0, 1);
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_DeInit(void) {
  g.cfg_init = false;
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_ConfigureChannels(uint8_t bus, SpmiChannelCfg* list, uint32_t count, SpmiRgCfg* rg,
                                   uint32_t* rg_count) {
  return Configure(bus, list, count, rg, rg_count, true, true, false);
}

uint32_t SpmiCfg_VerifyChannels(uint8_t bus, SpmiChannelCfg* list, uint32_t count, SpmiRgCfg* rg,
                                uint32_t* rg_count) {
  return Configure(bus, list, count, rg, rg_count, true, false, false);
}

uint32_t SpmiCfg_ConfigureStaticChannels(SpmiChannelCfg* list, uint32_t count) {
  return Configure(0, list, count, nullptr, nullptr, false, true, true);
}

uint32_t SpmiCfg_GetChannelInfo(uint8_t bus, uint32_t channel, uint8_t* slave_id,
                                uint8_t* peripheral, uint8_t* irq_owner) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;
  if (bus != 0) return SPMI_BAD_BUS;
  if (channel >= SPMI_NUM_CHANNELS) return SPMI_BAD_CHANNEL;
  if (slave_id == nullptr || peripheral == nullptr || irq_owner == nullptr) {
    return SPMI_BAD_ARGUMENT;
  }
  uint32_t t = Rd(SPMI_CHANNEL_TABLE + 4 * channel);
  *slave_id = static_cast<uint8_t>((t >> 16) & 0xF);
  *peripheral = static_cast<uint8_t>(t >> 8);
  *irq_owner = static_cast<uint8_t>(Rd(SPMI_OWNER_TABLE + 4 * channel) & 7);
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_FindChannel(uint8_t bus, uint8_t slave_id, uint8_t peripheral, uint32_t* channel,
                             uint8_t* irq_owner) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;
  if (bus != 0) return SPMI_BAD_BUS;
  if (channel == nullptr || irq_owner == nullptr) return SPMI_BAD_ARGUMENT;
  const uint32_t ppid = uint32_t(slave_id & 0xF) << 8 | peripheral;
  for (uint32_t ch = 0; ch < SPMI_NUM_CHANNELS; ++ch) {
    uint32_t o = Rd(SPMI_OWNER_TABLE + 4 * ch);
    if (((o >> 16) & 0xFFF) == ppid) {
      *channel = ch;
      *irq_owner = static_cast<uint8_t>(o & 7);
      return SPMI_SUCCESS;
    }
  }
  return SPMI_NO_CHANNEL;
}

uint8_t SpmiCfg_GetExternalConfig(uint8_t bus) { return bus == 0 ? g.external[0] : 0; }

uint32_t SpmiCfg_SetExternalConfig(uint8_t bus, uint8_t flag) {
  if (bus != 0) return SPMI_SUCCESS;
  if (flag != 0) {
    Clr(SPMI_CFG_STATE_AF54, 1);
    Set(SPMI_CFG_STATE_AF08, 1);
    Clr(SPMI_CFG_STATE_AF14, 1);
  }
  g.external[0] = flag;
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_ConfigurePvcPort(uint8_t bus, const SpmiPvcPortCfg* port) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;
  if (bus != 0) return SPMI_BAD_BUS;
  if (port == nullptr) return SPMI_BAD_ARGUMENT;
  if (port->port > 4) return SPMI_BAD_PORT_OR_PRIORITY;
  const uint32_t ctrl = SPMI_PVC_PORT_CTRL + 4u * port->port;
  Wr(ctrl, (Rd(ctrl) & ~2u) | ((port->priority & 1) << 1));
  if (port->count > 4) return SPMI_COUNT_TOO_LARGE;
  if (port->count > 0 && port->entries == nullptr) return SPMI_BAD_ARGUMENT;
  for (uint32_t i = 0; i < port->count; ++i) {
    const SpmiPvcEntry& e = port->entries[i];
    if (e.slave_id > 15) return SPMI_BAD_SLAVE;
    const uint32_t reg = SPMI_PVC_PORT_ENTRIES + 32u * port->port + 4 * i;
    Wr(reg, (Rd(reg) & ~0xFFFFFu) | uint32_t{e.slave_id} << 16 | e.address);
  }
  Set(ctrl, 1);
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_SetPortPriorities(uint8_t bus, const uint8_t* priorities, uint32_t count) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;
  if (bus != 0) return SPMI_BAD_BUS;
  if (count > 6) return SPMI_COUNT_TOO_LARGE;
  if (count > 0 && priorities == nullptr) return SPMI_BAD_ARGUMENT;
  for (uint32_t i = 0; i < count; ++i) {
    if (priorities[i] > 7) return SPMI_BAD_PORT_OR_PRIORITY;
    Wr(SPMI_PRIORITIES + 4 * i, (Rd(SPMI_PRIORITIES + 4 * i) & ~7u) | priorities[i]);
  }
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_SetPvcEnable(uint8_t bus, uint8_t flag) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;
  if (bus != 0) return SPMI_BAD_BUS;
  Wr(SPMI_PVC_ENABLE, (Rd(SPMI_PVC_ENABLE) & ~1u) | (flag ? 1u : 0u));
  return SPMI_SUCCESS;
}

uint32_t SpmiCfg_ConfigureMaster(uint8_t bus, uint32_t master_id, uint32_t type) {
  if (!g.cfg_init) return SPMI_NOT_INITIALISED;  // the arbiter base is not known yet
  if (bus != 0) return SPMI_BAD_BUS;
  if (master_id > 3) return SPMI_BAD_MASTER_ID;
  for (uint32_t ch = 0; ch < SPMI_NUM_CHANNELS; ++ch) {
    Wr(SPMI_CHAN_INT + ch * SPMI_CHAN_INT_STRIDE + 8, 0xFF);
    Wr(SPMI_CHAN_INT + ch * SPMI_CHAN_INT_STRIDE, 0);
    Wr(SPMI_OWNER_TABLE + 4 * ch, 0);
  }
  for (uint32_t i = 0; i < SPMI_MAPPING_ENTRIES; ++i) Wr(SPMI_MAPPING_TABLE + 4 * i, 0);
  for (uint32_t owner = 0; owner < 6; ++owner) {
    for (uint32_t w = 0; w < 8; ++w) (void)Rd(SPMI_OWNER_ACC_STATUS + owner * 0x1000u + 4 * w);
  }
  if (type == 1) {
    if (Rd(SPMI_BUS_STATE) & 1) return SPMI_BUS_BUSY;
    MasterSetUp(master_id);
    Set(SPMI_CFG_STATE_AF04, 1u << 8);
    Clr(SPMI_MASTER_SETUP_A048, 1);
    Wr(SPMI_MASTER_SETUP_A018, (Rd(SPMI_MASTER_SETUP_A018) & ~(1u << 9)) | 0x17Fu);
    return SPMI_SUCCESS;
  }
  if (type == 2) {
    MasterSetUp(master_id);
    return SPMI_SUCCESS;
  }
  tzbsp_log(TZBSP_LOG_FATAL, "Invalid config type for SPMI Master: %d", uint64_t{type});
  return SPMI_DEVICE_UNAVAILABLE;
}

}  // extern "C"
