/*
 * Puts an SPMI device layer over the bus driver and builds the power-chip services on top of it.
 * Clients attach by name, get a handle that leads back to their own record, and must open it
 * before transfers or interrupt registration work; g_driver holds the shared device and its
 * reference counts. The services keep their state in g_pmic: communication comes up first, then
 * the probe, and only then do reset and slave-id calls find a chip. Start-up configuration copies
 * lists from the device configuration and programs channels, access partitions, ports and
 * priorities in that order. A separate raw path reads power-on reasons straight from the arbiter
 * registers.
 */
#include "secure/drivers/pmic.h"

#include <string.h>

#include "secure/access/xpu.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/rpm.h"

// Last level voted for sets 0 and 1, stored before the request is posted. Votes for a higher set
// are posted but not recorded here.
uint32_t g_tzbsp_pmic_corner_voted[2];

namespace {

// ---------------------------------------------------------------------------
// SPMI device.

constexpr uint32_t kIsrSlots = 8;
constexpr uint32_t kClientSlots = 16;
// Wider than any 16-bit ppid on purpose of comparison: a slot's ppid is 32 bits, so this value can
// never equal one that Spmi_RegisterIsr stores.
constexpr uint32_t kFreeSlot = 0xFFFFFFFF;
// Includes the terminator, so the longest name that attaches has 39 characters.
constexpr uint32_t kNameMax = 40;

struct SpmiDevice;
struct SpmiClient;

// What a client holds. The device layer reads words 1 and 2 (the interface
// table and, through one more pointer, the version word 1 that says the
// open and close steps exist); the client context follows.
struct SpmiHandle {
  uint64_t magic;
  const tzbsp_dal_vtbl* vtbl;
  const uint32_t* const* version;
  SpmiClient* self;
};

// One interrupt registration of a client. The same ppid may fill several slots as long as their
// masks share no bit; bus is what SpmiBus_UnregisterIsr needs to release it again.
struct IsrSlot {
  uint32_t ppid;
  uint8_t mask;
  SpmiIsrHandle bus;
};

struct SpmiClient {
  uint32_t refs;
  SpmiDevice* device;
  // Embedded in the client, so the handle given out stays valid exactly as long as the client's
  // heap block.
  SpmiHandle handle;
  bool open;
  IsrSlot slots[kIsrSlots];
};

struct SpmiDriver;

struct SpmiDevice {
  uint32_t refs;
  uint32_t id;
  uint32_t index;
  SpmiDriver* driver;
  char name[kNameMax];
  uint32_t transfer_sync[8];
  uint32_t isr_sync[8];
  bool sync_made;
  // Set only once both sync objects and the bus are up; detach enters isr_sync only when this is
  // true.
  bool initialised;
  SpmiHandle* clients[kClientSlots];
  uint32_t client_count;
};

// There is room for one device, so a second name is refused until the last client of the first one
// has detached and its name is cleared.
struct SpmiDriver {
  int (*init)(void);
  int (*deinit)(void);
  uint32_t device_count;
  bool initialised;
  uint32_t refs;
  SpmiDevice devices[1];
};

int DriverHook() { return 0; }

SpmiDriver g_driver = {DriverHook, DriverHook, 1, false, 0, {}};

int VtblDetach(tzbsp_dal_handle h) { return Spmi_DeviceDetach(h); }
int VtblOpen(tzbsp_dal_handle h, uint32_t) { return Spmi_Open(h); }
int VtblClose(tzbsp_dal_handle h) { return Spmi_Close(h); }
// At least 8 bytes are required because Spmi_Info writes the second 32-bit word, bytes 4 to 7. The
// first word is left as the caller had it.
int VtblInfo(tzbsp_dal_handle h, void* info, uint32_t size) {
  if (info == nullptr || size < 8) return -1;
  return Spmi_Info(h, static_cast<uint32_t*>(info));
}

const tzbsp_dal_vtbl kVtbl = {nullptr, VtblDetach, VtblOpen, VtblClose, nullptr, nullptr, VtblInfo};
const uint32_t kVersionWord = 1;
const uint32_t* const kVersion = &kVersionWord;

// Turns a handle back into its client: the magic must match and self must be set, otherwise null.
// Attach fills both fields, and detach zeroes the magic before freeing the block.
SpmiClient* ClientOf(tzbsp_dal_handle h) {
  if (h == 0) return nullptr;
  SpmiHandle* handle = reinterpret_cast<SpmiHandle*>(h);
  if (handle->magic != SPMI_HANDLE_MAGIC || handle->self == nullptr) return nullptr;
  return handle->self;
}
// Stricter lookup for transfers and interrupt calls: the client must also be open and still tied
// to a device, which lets the callers use c->device without a check.
SpmiClient* OpenClient(tzbsp_dal_handle h) {
  SpmiClient* c = ClientOf(h);
  return c != nullptr && c->open && c->device != nullptr ? c : nullptr;
}

}  // namespace

extern "C" {

// Allocates a new client on each call, then finds the device with the same name or claims an
// unnamed entry for it. Two attaches with one name therefore give two handles sharing one device,
// with refs at 2 on both device and driver.
int Spmi_DeviceAttach(const char* name, uint32_t unused, tzbsp_dal_handle* out) {
  (void)unused;
  if (name == nullptr || out == nullptr) return -1;
  const size_t len = strnlen(name, kNameMax);
  if (len >= kNameMax) return -1;
  void* mem = nullptr;
  int rc = tzbsp_heap_alloc(sizeof(SpmiClient), &mem);
  if (rc != 0) return rc;
  if (mem == nullptr) return -1;
  SpmiClient* c = static_cast<SpmiClient*>(mem);
  memset(static_cast<void*>(c), 0, sizeof(*c));
  // The zeroed block would otherwise read as eight slots taken by ppid 0, and no interrupt could
  // be registered.
  for (IsrSlot& s : c->slots) s.ppid = kFreeSlot;
  SpmiDriver& drv = g_driver;
  // Runs for the first client, and again for the first one after the driver count has dropped to
  // zero in detach.
  if (!drv.initialised) {
    drv.initialised = true;
    drv.refs = 0;
    for (SpmiDevice& d : drv.devices) d.id = 0;
    drv.init();
  }
  SpmiDevice* dev = nullptr;
  for (SpmiDevice& d : drv.devices) {
    if (strlen(d.name) == len && memcmp(d.name, name, len) == 0) dev = &d;
  }
  for (uint32_t i = 0; dev == nullptr && i < drv.device_count; ++i) {
    if (drv.devices[i].name[0] == '\0') {
      dev = &drv.devices[i];
      // Copies the terminator too; the length check above guarantees that len + 1 fits in the name
      // field.
      memcpy(dev->name, name, len + 1);
      dev->index = i;
      dev->driver = &drv;
    }
  }
  if (dev == nullptr) {
    tzbsp_heap_free(c);
    return -1;
  }
  c->device = dev;
  c->handle = {SPMI_HANDLE_MAGIC, &kVtbl, &kVersion, c};
  ++c->refs;
  ++dev->refs;
  ++drv.refs;
  *out = reinterpret_cast<tzbsp_dal_handle>(&c->handle);
  // A seventeenth client is attached but not recorded in the slots.
  for (SpmiHandle*& slot : dev->clients) {
    if (slot == nullptr) {
      slot = &c->handle;
      break;
    }
  }
  ++dev->client_count;
  return 0;
}

// Releases in dependency order: interrupts first, while the client's slots still hold the bus
// handles, then the driver and device counts, then the client itself. The driver pointer is read
// up front because clearing the device sets it to null.
int Spmi_DeviceDetach(tzbsp_dal_handle h) {
  SpmiClient* c = ClientOf(h);
  if (c == nullptr || c->device == nullptr) return -1;
  SpmiDevice* dev = c->device;
  SpmiDriver* drv = dev->driver;
  if (dev->initialised) {
    tzbsp_os_sync_enter(dev->isr_sync);
    for (IsrSlot& s : c->slots) {
      // Mask 0xFF releases all the bits a slot can hold, whatever part of them is still
      // registered.
      if (s.ppid != kFreeSlot) SpmiBus_UnregisterIsr(&s.bus, 0xFF);
    }
    tzbsp_os_sync_leave(dev->isr_sync);
  }
  if (drv != nullptr && drv->refs > 0 && --drv->refs == 0 && drv->initialised) {
    drv->initialised = false;
    drv->deinit();
  }
  bool device_cleared = false;
  // The last client gives the device entry back: the empty name is what marks it as free for the
  // next attach.
  if (dev->refs > 0 && --dev->refs == 0) {
    dev->id = 0;
    dev->driver = nullptr;
    dev->index = 0;
    dev->name[0] = '\0';
    device_cleared = true;
  }
  if (c->refs > 0) --c->refs;
  if (c->refs > 0) return static_cast<int>(c->refs);
  // The device's table must drop its pointer before the block it points into is freed below.
  for (SpmiHandle*& slot : dev->clients) {
    if (slot == &c->handle) slot = nullptr;
  }
  if (dev->client_count > 0) --dev->client_count;
  if (device_cleared) dev->driver = nullptr;
  c->device = nullptr;
  c->handle.magic = 0;
  tzbsp_heap_free(c);
  return 0;
}

// Separate from attach, which does not call it. Both sync objects are made before the bus starts;
// if either fails, both are zeroed and the bus is not touched.
int Spmi_DeviceInit(tzbsp_dal_handle h) {
  SpmiClient* c = ClientOf(h);
  if (c == nullptr || c->device == nullptr) return -1;
  SpmiDevice* dev = c->device;
  if (tzbsp_os_sync_create(dev->transfer_sync) != 0 || tzbsp_os_sync_create(dev->isr_sync) != 0) {
    memset(dev->transfer_sync, 0, sizeof(dev->transfer_sync));
    memset(dev->isr_sync, 0, sizeof(dev->isr_sync));
    dev->sync_made = false;
    tzbsp_log(TZBSP_LOG_FATAL,
              "DalSpmi: Spmi_DeviceInit: ***SPMI_FATAL_ERROR*** Unable to create resource "
              "synchronization object");
    return -1;
  }
  dev->sync_made = true;
  int r = SpmiBus_Init();
  if (r != 0) {
    tzbsp_log(TZBSP_LOG_FATAL,
              "DalSpmi: Spmi_DeviceInit: ***SPMI_FATAL_ERROR*** SpmiBus_Init failed with status %d",
              int64_t{r});
    return r;
  }
  dev->initialised = true;
  return 0;
}

// Works on the shared device, so it ends the sync objects and the bus for all its clients, not
// just the one calling.
int Spmi_DeviceDeInit(tzbsp_dal_handle h) {
  SpmiClient* c = ClientOf(h);
  if (c == nullptr || c->device == nullptr) return -1;
  SpmiDevice* dev = c->device;
  memset(dev->transfer_sync, 0, sizeof(dev->transfer_sync));
  memset(dev->isr_sync, 0, sizeof(dev->isr_sync));
  dev->sync_made = false;
  SpmiBus_DeInit();
  dev->initialised = false;
  return 0;
}

int Spmi_Open(tzbsp_dal_handle h) {
  SpmiClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  c->open = true;
  return 0;
}

int Spmi_Close(tzbsp_dal_handle h) {
  SpmiClient* c = ClientOf(h);
  if (c == nullptr) return -1;
  c->open = false;
  return 0;
}

int Spmi_Info(tzbsp_dal_handle h, uint32_t* info) {
  if (ClientOf(h) == nullptr || info == nullptr) return -1;
  info[1] = SPMI_INTERFACE_VERSION;
  return 0;
}

int Spmi_PowerEvent(tzbsp_dal_handle) { return 0; }
int Spmi_SysRequest(tzbsp_dal_handle) { return 0; }

// Pattern of the transfer calls: look up an open client, then hold the device's transfer_sync
// across the bus call, so clients sharing the device take turns. The bus status is passed on, and
// 0 means success to the services below.
int Spmi_ReadLong(tzbsp_dal_handle h, uint8_t slave, uint8_t priority, uint16_t address,
                  uint8_t* buffer, uint32_t length, uint32_t* count) {
  SpmiClient* c = OpenClient(h);
  if (c == nullptr) return -1;
  tzbsp_os_sync_enter(c->device->transfer_sync);
  uint32_t r = SpmiBus_ReadLong(slave, priority, address, buffer, length, count);
  tzbsp_os_sync_leave(c->device->transfer_sync);
  return static_cast<int>(r);
}

int Spmi_WriteLong(tzbsp_dal_handle h, uint8_t slave, uint8_t priority, uint16_t address,
                   const uint8_t* buffer, uint32_t length) {
  SpmiClient* c = OpenClient(h);
  if (c == nullptr) return -1;
  tzbsp_os_sync_enter(c->device->transfer_sync);
  uint32_t r = SpmiBus_WriteLong(slave, priority, address, buffer, length);
  tzbsp_os_sync_leave(c->device->transfer_sync);
  return static_cast<int>(r);
}

int Spmi_Command(tzbsp_dal_handle h, uint8_t slave, uint8_t priority, uint32_t index) {
  SpmiClient* c = OpenClient(h);
  if (c == nullptr) return -1;
  tzbsp_os_sync_enter(c->device->transfer_sync);
  uint32_t r = SpmiBus_Command(slave, priority, index);
  tzbsp_os_sync_leave(c->device->transfer_sync);
  return static_cast<int>(r);
}

// One hold of transfer_sync covers the whole read, change and write, so no other transfer through
// this device comes between them.
int Spmi_ReadModifyWriteLongByte(tzbsp_dal_handle h, uint8_t slave, uint8_t priority,
                                 uint16_t address, uint8_t value, uint8_t mask, uint8_t* out) {
  SpmiClient* c = OpenClient(h);
  if (c == nullptr) return -1;
  tzbsp_os_sync_enter(c->device->transfer_sync);
  uint32_t r = SpmiBus_ReadModifyWriteLongByte(slave, priority, address, value, mask, out);
  tzbsp_os_sync_leave(c->device->transfer_sync);
  return static_cast<int>(r);
}

// Needs a free slot and no overlap with what this client already holds. With ppid 0x109 registered
// for mask 0x03, a request for 0x02 is refused, while 0x04 takes a second slot. Other clients'
// slots are not looked at.
int Spmi_RegisterIsr(tzbsp_dal_handle h, uint16_t ppid, uint32_t mask, SpmiIsrFn callback,
                     void* context) {
  SpmiClient* c = OpenClient(h);
  if (c == nullptr || mask > 0xFF) return -1;
  tzbsp_os_sync_enter(c->device->isr_sync);
  int result = -1;
  IsrSlot* free_slot = nullptr;
  bool clash = false;
  for (IsrSlot& s : c->slots) {
    if (s.ppid == kFreeSlot) {
      if (free_slot == nullptr) free_slot = &s;
    } else if (s.ppid == ppid && (s.mask & mask) != 0) {
      clash = true;
    }
  }
  if (!clash && free_slot != nullptr) {
    // The ppid splits into a 4-bit and an 8-bit part: 0x109 gives 1 and 0x09.
    result = static_cast<int>(SpmiBus_RegisterIsr(
        static_cast<uint8_t>((ppid >> 8) & 0xF), static_cast<uint8_t>(ppid & 0xFF),
        static_cast<uint8_t>(mask), callback, context, &free_slot->bus));
    // The slot is marked taken only after the bus accepted the registration, so a failure leaves
    // it free.
    if (result == 0) {
      free_slot->ppid = ppid;
      free_slot->mask = static_cast<uint8_t>(mask);
    }
  }
  tzbsp_os_sync_leave(c->device->isr_sync);
  return result;
}

// Removes mask bits from each matching slot. With slots of 0x03 and 0x0C for one ppid, mask 0x06
// leaves 0x01 and 0x08. Returns -1 when nothing overlaps; a bus failure stops the loop, and slots
// handled before it stay released.
int Spmi_UnregisterIsr(tzbsp_dal_handle h, uint16_t ppid, uint32_t mask) {
  SpmiClient* c = OpenClient(h);
  if (c == nullptr || mask > 0xFF) return -1;
  int result = -1;
  tzbsp_os_sync_enter(c->device->isr_sync);
  for (IsrSlot& s : c->slots) {
    if (s.ppid != ppid) continue;
    const uint8_t overlap = static_cast<uint8_t>(s.mask & mask);
    if (overlap == 0) continue;
    uint32_t r = SpmiBus_UnregisterIsr(&s.bus, overlap);
    if (r != 0) {
      result = static_cast<int>(r);
      break;
    }
    s.mask = static_cast<uint8_t>(s.mask & ~overlap);
    // A slot with no bits left becomes free again; otherwise it keeps its bus handle for the rest.
    if (s.mask == 0) s = {kFreeSlot, 0, {}};
    result = 0;
  }
  tzbsp_os_sync_leave(c->device->isr_sync);
  return result;
}

// The kernel's device table reaches the SPMI device by name.
int tzbsp_spmi_dal_attach(const void* context, uint32_t id, uintptr_t* out) {
  return Spmi_DeviceAttach(static_cast<const char*>(context), id, out);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// PMIC services.

namespace {

constexpr uint32_t kPmics = 7;
constexpr uint32_t kAbsent = 0xFFFFFFFF;
// Answer for "not probed" or an index out of range; a chip the probe did not find reads as model 0
// instead.
constexpr uint32_t kUnknownModel = 0x7FFFFFFF;
constexpr uint32_t kType_ldoa = 0x616f646c;  // "ldoa" little-endian
constexpr uint32_t kType_ldob = 0x626f646c;
constexpr uint32_t kType_smpa = 0x61706d73;
constexpr uint32_t kKeyCorner = 0x6e726f63;  // "corn"
constexpr uint32_t kRailRecordWords = 27;

struct PmicState {
  bool attached;
  tzbsp_dal_handle spmi;
  bool probed;
  uint32_t model[kPmics];
  uint32_t revision[kPmics];
  uint32_t metal[kPmics];
  // Slave id of the chip's first half, or kAbsent; tzbsp_pmic_get_slave_id refuses an absent chip
  // on this value.
  uint32_t slave_base[kPmics];
  bool pon_init;
  bool old_pon;
  bool pshold_looked_up;
  // Points into the device configuration, not at a copy; null means that kPsHoldDefault applies.
  const uint32_t* oem_pshold;
  uint32_t rail_id;
  uint32_t rail_type;
  // Both rail pointers stay null unless LoadFuseRomRail accepted the whole configuration, and the
  // rail calls then return 114.
  const uint8_t* rail_off;
  const uint8_t* rail_on;
};
PmicState g_pmic;

// Rows are reset types, columns are PMICs. Zero means that tzbsp_pmic_pshold_config leaves that
// PMIC alone, so reset type 0 changes nothing by default.
const uint32_t kPsHoldDefault[6][kPmics] = {
    {0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}, {2, 3, 0, 3, 0, 0, 0},
    {3, 3, 0, 3, 0, 0, 0}, {4, 5, 0, 5, 0, 0, 0}, {5, 5, 0, 5, 0, 0, 0},
};

struct CornerRecord {
  uint32_t key;
  uint32_t length;
  uint32_t level;
};
// Static because the request carries a pointer to level; a vote updates the level here before it
// builds the request.
CornerRecord g_corner = {kKeyCorner, 4, 0};

constexpr int kPmicError = 9;

// A device maker's configuration (blob 1) wins over the kernel's own.
bool FindConfig(const char* name, tzbsp_devcfg_handle* h) {
  return tzbsp_devcfg_get_handle_from(name, h, 1) == 0 || tzbsp_devcfg_get_handle(name, h) == 0;
}

}  // namespace

extern "C" {

// Restores memory state only and writes no hardware register. With attached and probed false, the
// next tzbsp_pmic_pshold_config attaches and probes anew.
void tzbsp_pmic_reset(void) {
  g_pmic = {};
  g_corner.level = 0;
  g_tzbsp_pmic_corner_voted[0] = g_tzbsp_pmic_corner_voted[1] = 0;
  g_driver = {DriverHook, DriverHook, 1, false, 0, {}};
}

// Attaches once; later calls return 0 at once. The handle is opened before it is stored, since the
// transfer calls reject a client that is not open.
int tzbsp_pmic_comm_init(void) {
  if (g_pmic.attached) return 0;
  tzbsp_dal_handle h = 0;
  if (tzbsp_dal_attach_name("DALDEVICEID_SPMI_DEVICE", &h) != 0 || h == 0) return kPmicError;
  if (Spmi_Open(h) != 0) return kPmicError;
  g_pmic.spmi = h;
  g_pmic.attached = true;
  return 0;
}

// Folds every bus failure into the single code 9, so callers cannot tell a refused transfer from a
// missing attach.
int tzbsp_pmic_read_bytes(uint32_t slave_id, uint16_t address, uint32_t length, uint8_t* out,
                          uint8_t priority) {
  if (!g_pmic.attached) return kPmicError;
  uint32_t n = 0;
  return Spmi_ReadLong(g_pmic.spmi, static_cast<uint8_t>(slave_id), priority, address, out, length,
                       &n) == 0
             ? 0
             : kPmicError;
}

int tzbsp_pmic_read_byte(uint32_t slave_id, uint16_t address, uint8_t* out, uint8_t priority) {
  return tzbsp_pmic_read_bytes(slave_id, address, 1, out, priority);
}

int tzbsp_pmic_write_byte(uint32_t slave_id, uint16_t address, uint8_t value, uint8_t priority) {
  if (!g_pmic.attached) return kPmicError;
  return Spmi_WriteLong(g_pmic.spmi, static_cast<uint8_t>(slave_id), priority, address, &value,
                        1) == 0
             ? 0
             : kPmicError;
}

// Bits outside mask keep their old value: old 0xF0, mask 0x0F and value 0x35 give 0xF5. Nothing is
// written if the read fails.
int tzbsp_pmic_rmw_byte(uint32_t slave_id, uint16_t address, uint8_t mask, uint8_t value,
                        uint8_t priority) {
  uint8_t old = 0;
  if (tzbsp_pmic_read_byte(slave_id, address, &old, priority) != 0) return kPmicError;
  return tzbsp_pmic_write_byte(slave_id, address,
                               static_cast<uint8_t>((old & ~mask) | (value & mask)), priority);
}

// Fills the per-chip tables once. Call tzbsp_pmic_comm_init first: without it every read fails,
// all chips are marked absent, and that result sticks until tzbsp_pmic_reset.
int tzbsp_pmic_probe(void) {
  if (g_pmic.probed) return 0;
  for (uint32_t p = 0; p < kPmics; ++p) g_pmic.slave_base[p] = kAbsent;
  for (uint32_t p = 0; p < kPmics; ++p) {
    uint8_t rev[4] = {};  // 0x102 metal, 0x103 revision, 0x104 type, 0x105 model
    // Each chip spans two slave ids, so chip 3 answers at 6 and 7. A failed read or another type
    // byte skips the chip and is not an error.
    if (tzbsp_pmic_read_bytes(2 * p, 0x102, 4, rev, 0) != 0) continue;
    if (rev[2] != 0x51) continue;
    uint32_t model = rev[3], revision = rev[1];
    // Model 1 has its raw revisions 0 and 1 raised to 1 and 2, so raw 1 and raw 2 both report 2.
    // For other models just 0 changes, to 1.
    if (model == 1) {
      if (revision <= 1) ++revision;
    } else if (revision == 0) {
      revision = 1;
    }
    g_pmic.model[p] = model;
    g_pmic.revision[p] = revision;
    g_pmic.metal[p] = rev[0];
    g_pmic.slave_base[p] = 2 * p;
  }
  g_pmic.probed = true;
  return 0;
}

uint32_t tzbsp_pmic_get_model(uint32_t pmic) {
  if (!g_pmic.probed || pmic >= kPmics) return kUnknownModel;
  return g_pmic.model[pmic];
}

uint32_t tzbsp_pmic_get_revision(uint32_t pmic) {
  if (!g_pmic.probed || pmic >= kPmics) return 0;
  return g_pmic.revision[pmic];
}

// The value which picks the half of the chip: for PMIC 1, 0 gives slave 2 and 1 gives slave 3.
int tzbsp_pmic_get_slave_id(uint32_t pmic, uint32_t which, uint32_t* out) {
  if (!g_pmic.probed || pmic >= kPmics || which > 1 || out == nullptr ||
      g_pmic.slave_base[pmic] == kAbsent) {
    return 22;
  }
  *out = g_pmic.slave_base[pmic] + which;
  return 0;
}

int tzbsp_pmic_get_info(uint32_t pmic, tzbsp_pmic_info* out) {
  if (!g_pmic.probed || pmic >= kPmics || out == nullptr) return 22;
  *out = {g_pmic.model[pmic], g_pmic.revision[pmic], g_pmic.metal[pmic]};
  return 0;
}

// Checks and prepares the power-on block on slave 0. pon_init is set only at the end, so after a
// failure the next tzbsp_pmic_pshold_set tries again.
int tzbsp_pmic_pon_init(void) {
  uint8_t v = 0;
  if (tzbsp_pmic_read_byte(0, 0x804, &v, 0) != 0) return kPmicError;
  if (v != 1) return 22;
  if (tzbsp_pmic_read_byte(0, 0x801, &v, 0) != 0) return kPmicError;
  if (v == 0) g_pmic.old_pon = true;
  uint8_t pair[2] = {};
  if (tzbsp_pmic_read_bytes(0, 0x80A, 2, pair, 0) != 0) return kPmicError;
  if (pair[0] != 0 || pair[1] != 0) {
    if (tzbsp_pmic_rmw_byte(0, 0x88D, 1, 1, 0) != 0) return kPmicError;
  }
  g_pmic.pon_init = true;
  return 0;
}

int tzbsp_pmic_pshold_set(uint32_t pmic, uint32_t reset_index) {
  uint32_t slave = 0;
  if (tzbsp_pmic_get_slave_id(pmic, 0, &slave) != 0) return 14;
  if (reset_index > 14) return 22;
  if (!g_pmic.pon_init) {
    int r = tzbsp_pmic_pon_init();
    if (r != 0) return r;
  }
  // Indexed by reset_index; -1 marks the indexes 9 to 13, which are refused with 22 before any
  // register of the chip's control is written.
  static const int8_t kCodes[15] = {1, 4, 5, 6, 7, 8, 8, 9, 2, -1, -1, -1, -1, -1, 15};
  if (kCodes[reset_index] < 0) return 22;
  const uint16_t ctrl = g_pmic.old_pon ? 0x85A : 0x85B;
  int r = tzbsp_pmic_write_byte(slave, ctrl, 0, 0);
  if (r != 0) return r;
  tzbsp_busywait_us(300);
  r = tzbsp_pmic_write_byte(slave, 0x85A, static_cast<uint8_t>(kCodes[reset_index]), 0);
  return r | tzbsp_pmic_write_byte(slave, ctrl, 0x80, 0);
}

int tzbsp_pmic_pshold_cfg_get(uint32_t pmic, uint32_t reset_type, uint32_t* out) {
  if (reset_type > 5 || out == nullptr || pmic >= kPmics) return 15;
  if (!g_pmic.pshold_looked_up) {
    // Set before the lookup, so a missing or too short property is remembered as well and the
    // default table is used from then on.
    g_pmic.pshold_looked_up = true;
    tzbsp_devcfg_handle h;
    if (FindConfig("/tz/pmic", &h)) {
      tzbsp_devcfg_prop p = {};
      // The property must hold all 6 rows of 7 words, 168 bytes, because the index below can reach
      // any of them.
      if (tzbsp_devcfg_get_prop(&h, "oem_pshold_config", 0, &p) == 0 && p.value != 0 &&
          p.length >= 6 * kPmics * 4) {
        g_pmic.oem_pshold = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(p.value));
      }
    }
  }
  *out = g_pmic.oem_pshold != nullptr ? g_pmic.oem_pshold[reset_type * kPmics + pmic]
                                      : kPsHoldDefault[reset_type][pmic];
  return 0;
}

// Maps the reset type to a table value per chip, then through kIndex to a reset index. For type 2,
// PMIC 1 has default 3, which gives index 1 and code 4 in tzbsp_pmic_pshold_set.
int tzbsp_pmic_pshold_config(uint32_t reset_type) {
  if (reset_type > 5) return 14;
  int r = tzbsp_pmic_comm_init();
  if (r != 0) return r;
  r = tzbsp_pmic_probe();
  if (r != 0) return r;
  static const uint32_t kIndex[6] = {0, 0, 4, 1, 5, 2};
  int result = 0;
  for (uint32_t p = 0; p < kPmics; ++p) {
    const uint32_t model = tzbsp_pmic_get_model(p);
    if (model == 0 || model == kUnknownModel) continue;
    uint32_t v = 0;
    r = tzbsp_pmic_pshold_cfg_get(p, reset_type, &v);
    if (r != 0) return r;
    // A configured table can hold any word, and kIndex has six entries.
    if (v > 5) return 22;
    if (v == 0) continue;
    // One chip's failure does not stop the others. Codes are combined, so 9 and 22 together return
    // 31; test the result for nonzero rather than for a given code.
    result |= tzbsp_pmic_pshold_set(p, kIndex[v]);
  }
  return result;
}

int tzbsp_pmic_fuserom_rail_on(void) {
  if (g_pmic.rail_on == nullptr) return 114;
  const uint32_t* w = reinterpret_cast<const uint32_t*>(g_pmic.rail_on);
  // A rail record starts with key and length, and its data follows from the third word.
  const rpm_kvp kvp = {w[0], w[1], w + 2};
  rpm_post_request(g_pmic.rail_type, g_pmic.rail_id, 0, &kvp);
  return 0;
}

int tzbsp_pmic_fuserom_rail_off(void) {
  if (g_pmic.rail_off == nullptr) return 114;
  const uint32_t* w = reinterpret_cast<const uint32_t*>(g_pmic.rail_off);
  const rpm_kvp kvp = {w[0], w[1], w + 2};
  rpm_post_request(g_pmic.rail_type, g_pmic.rail_id, 0, &kvp);
  return 0;
}

int tzbsp_pmic_vote_corner(uint32_t level, uint32_t set) {
  if (level > 6) return 14;
  g_corner.level = level;
  if (set < 2) g_tzbsp_pmic_corner_voted[set] = level;
  const rpm_kvp kvp = {g_corner.key, g_corner.length, &g_corner.level};
  rpm_post_request(kType_smpa, 1, set, &kvp);
  return 0;
}

}  // extern "C"

namespace {

constexpr uint64_t kRawArbiter = 0x4000000;
constexpr uint32_t kRawPollLimit = 1000;

// One byte read on channel 0 with this environment acting as owner 0; false
// when the arbiter does not answer within the bound.
bool RawReadByte(uint32_t address, uint8_t* out) {
  hwio_write32(kRawArbiter + SPMI_CHANNEL_TABLE, address & 0xFF00);
  hwio_write32(kRawArbiter + SPMI_OWNER_TABLE, (address << 8) & 0xFF0000);
  const uint64_t window = kRawArbiter + SPMI_CMD_WINDOW;
  hwio_write32(window + SPMI_WIN_CMD, 1u << 27 | 1u << 26 | ((address << 4) & 0xFF0));
  for (uint32_t poll = 0; poll < kRawPollLimit; ++poll) {
    if ((hwio_read32(window + SPMI_WIN_STATUS) & 0xF) == 1) {
      *out = static_cast<uint8_t>(hwio_read32(window + SPMI_WIN_RDATA0));
      return true;
    }
    tzbsp_busywait_us(1);
  }
  *out = 0;
  return false;
}

}  // namespace

// Needs no attach, since it sets up the arbiter and channel 0 itself. record needs at least four
// words; word 0 is not written. Bytes are packed high first, so 0x12 and 0x34 from 0x80A and 0x80B
// give 0x1234 in word 2, and a read that times out leaves its byte 0.
extern "C" void tzbsp_pmic_raw_pon_reasons(uint32_t* record) {
  if (record == nullptr) return;
  hwio_write32(kRawArbiter + SPMI_MASTER_SETUP_A010, 1);
  hwio_write32(kRawArbiter + SPMI_MASTER_CTRL, 1);
  hwio_write32(kRawArbiter + SPMI_CFG_STATE_AF08, 1);
  hwio_write32(kRawArbiter + SPMI_MASTER_SETUP_A014, 3);
  hwio_write32(kRawArbiter + SPMI_MASTER_ID, 0);
  // Bit 3 is set in a first write and bit 0 in a second one, while bits above 16 are dropped.
  uint32_t v = (hwio_read32(kRawArbiter + SPMI_CFG_STATE_AF04) & 0x1FFF7) | 8;
  hwio_write32(kRawArbiter + SPMI_CFG_STATE_AF04, v);
  hwio_write32(kRawArbiter + SPMI_CFG_STATE_AF04, (v & 0x1FFFE) | 1);
  hwio_write32(kRawArbiter + SPMI_OWNER_TABLE, 0);
  uint8_t b[5] = {};
  const uint32_t regs[5] = {0x808, 0x80A, 0x80B, 0x80C, 0x80C};
  for (int i = 0; i < 5; ++i) RawReadByte(regs[i], &b[i]);
  record[1] = uint32_t{b[0]} << 8;
  record[2] = uint32_t{b[1]} << 8 | b[2];
  record[3] = uint32_t{b[3]} << 8 | b[4];
}

namespace {

constexpr int kConfigFailed = 101;
constexpr uint32_t kMaxRgRecords = 64;

// Copies of the configuration lists: the driver writes the channels it
// assigns and sorts the list, and the blob's own bytes stay untouched.
SpmiChannelCfg g_channel_list[SPMI_NUM_CHANNELS];
SpmiRgCfg g_rg_records[kMaxRgRecords];

bool Prop(const tzbsp_devcfg_handle* h, const char* name, tzbsp_devcfg_prop* out) {
  *out = {};
  return tzbsp_devcfg_get_prop(h, name, 0, out) == 0;
}
const void* PropPtr(const tzbsp_devcfg_prop& p) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(p.value));
}

// Returns quietly on a missing or unsuitable property, and the caller goes on. The g_pmic fields
// are filled only after all checks, so a partial configuration leaves the rail pointers null.
void LoadFuseRomRail() {
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop id, type, table;
  if (!FindConfig("/tz/pmic", &h)) return;
  if (!Prop(&h, "FUSEROM_rail_id", &id) || !Prop(&h, "FUSEROM_rail_type", &type)) return;
  const uint32_t t = static_cast<uint32_t>(type.value);
  if (t != kType_ldoa && t != kType_ldob) return;
  if (!Prop(&h, "pam_fuserom_rail", &table) || table.value == 0) return;
  // The table holds the rail-off record and, 27 words on, the rail-on one.
  if (table.length < 2 * kRailRecordWords * 4) return;
  g_pmic.rail_id = static_cast<uint32_t>(id.value);
  g_pmic.rail_type = t;
  g_pmic.rail_off = static_cast<const uint8_t*>(PropPtr(table));
  // The second record starts 108 bytes in; the length check above asked for 216 bytes to cover
  // both.
  g_pmic.rail_on = g_pmic.rail_off + kRailRecordWords * 4;
}

}  // namespace

extern "C" {

// Resource-group records of owner 1 become access-control partitions.
int tzbsp_pmic_rg_to_xpu(const SpmiRgCfg* rg, uint32_t count, tzbsp_xpu_part_record* out,
                         uint32_t capacity, uint32_t* written) {
  if (rg == nullptr || out == nullptr || written == nullptr) return -1;
  *written = 0;
  // The output is packed but index keeps the input position: owners 0, 1, 1 give two records with
  // indexes 1 and 2. If capacity runs out the call returns -1 with the records so far already
  // written.
  for (uint32_t i = 0; i < count; ++i) {
    if (rg[i].owner != 1) continue;
    if (*written >= capacity) return -1;
    tzbsp_xpu_part_record& r = out[(*written)++];
    r = {};
    r.index = static_cast<uint16_t>(i);
    r.flags = 8;
    r.start = rg[i].start;
    // Widened before adding, so start 0xFFFFF000 with size 0x2000 ends at 0x100001000 instead of
    // wrapping to a low address.
    r.end = uint64_t{rg[i].start} + rg[i].size;
  }
  return 0;
}

int tzbsp_pmic_dev_init(void) { return tzbsp_pmic_config_init(); }

// The steps build on each other: channel setup yields the resource-group records that become
// partitions, and ports and priorities follow. Any failure returns 101 at once and leaves the
// earlier steps applied.
int tzbsp_pmic_config_init(void) {
  LoadFuseRomRail();

  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (!FindConfig("/pmic/periph", &h)) return kConfigFailed;
  if (SpmiCfg_Init(false) != 0) return kConfigFailed;
  if (!Prop(&h, "spmi_channel_cfg_size", &p)) return kConfigFailed;
  const uint32_t count = static_cast<uint32_t>(p.value);
  // Bounds the copy below, as g_channel_list has SPMI_NUM_CHANNELS entries.
  if (count == 0 || count > SPMI_NUM_CHANNELS) return kConfigFailed;
  if (!Prop(&h, "spmi_channel_cfg", &p) || p.value == 0 ||
      p.length < count * sizeof(SpmiChannelCfg)) {
    return kConfigFailed;
  }
  memcpy(g_channel_list, PropPtr(p), count * sizeof(SpmiChannelCfg));
  if (!Prop(&h, "rg_cfg_size", &p)) return kConfigFailed;
  uint32_t rg_count = static_cast<uint32_t>(p.value);
  // The records go to the kernel's own buffer: the configuration's one may
  // sit in read-only memory.
  tzbsp_devcfg_prop rg_buffer;
  if (!Prop(&h, "spmi_rg_config", &rg_buffer)) return kConfigFailed;
  // The configured size may exceed the kernel's buffer: 200 becomes 64. The count is passed by
  // address below, and the value left there is used for the partitions.
  if (rg_count > kMaxRgRecords) rg_count = kMaxRgRecords;
  if (SpmiCfg_ConfigureChannels(0, g_channel_list, count, g_rg_records, &rg_count) != 0) {
    return kConfigFailed;
  }

  // Other environments' channels behind the access-control unit.
  tzbsp_devcfg_prop unit;
  if (!Prop(&h, "tz_mpu_rg_cfg", &p) || !Prop(&h, "pmic_arb_hal_id_xpu", &unit)) {
    return kConfigFailed;
  }
  tzbsp_xpu_part_record items[kMaxRgRecords];
  uint32_t items_count = 0;
  if (tzbsp_pmic_rg_to_xpu(g_rg_records, rg_count, items, kMaxRgRecords, &items_count) != 0) {
    return kConfigFailed;
  }
  for (uint32_t i = 0; i < items_count; ++i) {
    if (tzbsp_xpu_set_partition(static_cast<uint32_t>(unit.value), &items[i]) != 0) {
      return kConfigFailed;
    }
  }

  tzbsp_devcfg_prop n, list;
  if (!Prop(&h, "number_pvc_port", &n) || !Prop(&h, "pvc_port_cfg", &list)) return kConfigFailed;
  const SpmiPvcPortCfg* ports = static_cast<const SpmiPvcPortCfg*>(PropPtr(list));
  // No ports is a valid configuration, and then the list pointer may be null.
  if (n.value != 0 && (ports == nullptr || list.length < n.value * sizeof(SpmiPvcPortCfg))) {
    return kConfigFailed;
  }
  for (uint32_t i = 0; i < n.value; ++i) {
    if (SpmiCfg_ConfigurePvcPort(0, &ports[i]) != 0) return kConfigFailed;
  }
  if (!Prop(&h, "number_priorities", &n) || !Prop(&h, "arb_priority_cfg", &list)) {
    return kConfigFailed;
  }
  if (n.value != 0 && list.length < n.value) return kConfigFailed;
  if (SpmiCfg_SetPortPriorities(0, static_cast<const uint8_t*>(PropPtr(list)),
                                static_cast<uint32_t>(n.value)) != 0) {
    return kConfigFailed;
  }
  // Enabled last, once the ports and their priorities are in place.
  if (SpmiCfg_SetPvcEnable(0, 1) != 0) return kConfigFailed;
  return 0;
}

}  // extern "C"
