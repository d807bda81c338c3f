// SPMI bus driver: the kernel's way to the power-management chips. The PMIC
// arbiter owns the bus and offers 256 channels, each bound to one peripheral
// (slave id << 8 | peripheral = PPID) of one slave. Two layers:
//  - SpmiBus_*: start-up, the (slave id, peripheral) -> channel lookup cache,
//    the polled transfer engine, per-channel interrupt registration and the
//    diagnostic rings;
//  - SpmiCfg_*: programming the arbiter's channel, owner and PPID mapping
//    tables from a configuration list, the resource-group records the
//    access-control unit protects other environments' channels with, PVC
//    ports, arbitration priorities and the master set-up.
// The driver takes no lock: its callers serialise every call.
#ifndef SECURE_DRIVERS_SPMI_BUS_H_
#define SECURE_DRIVERS_SPMI_BUS_H_

#include <stdint.h>

extern "C" {

// Result codes (0 = success).
enum : uint32_t {
  SPMI_SUCCESS = 0,
  SPMI_BUS_BUSY = 1,
  SPMI_TRANSACTION_FAILED = 2,
  SPMI_UNSUPPORTED_COMMAND = 3,
  SPMI_WRONG_OWNER = 4,
  SPMI_STATUS_FAILURE = 5,
  SPMI_STATUS_DENIED = 6,
  SPMI_STATUS_DROPPED = 7,
  SPMI_TRANSACTION_TIMEOUT = 8,
  SPMI_SERIAL_CLOCK_OFF = 9,
  SPMI_AHB_CLOCK_OFF = 10,
  SPMI_NOT_AVAILABLE = 11,
  SPMI_BAD_ARGUMENT = 12,
  SPMI_DEVICE_UNAVAILABLE = 13,
  SPMI_NOT_INITIALISED = 14,
  SPMI_NULL_BUFFER = 15,
  SPMI_COUNT_TOO_LARGE = 16,
  SPMI_RG_BUFFER_FULL = 17,
  SPMI_BAD_BUS = 18,
  SPMI_BAD_MASTER_ID = 19,
  SPMI_BAD_SLAVE = 20,
  SPMI_BAD_PORT_OR_PRIORITY = 23,
  SPMI_BAD_OWNER = 24,
  SPMI_BAD_CHANNEL = 25,
  SPMI_DEBUG_CHANNEL = 26,
  SPMI_NO_CHANNEL = 27,
  SPMI_NO_REGISTRATION = 29,
};

// Arbiter register map, offsets from the arbiter base.
enum : uint32_t {
  SPMI_CMD_WINDOW = 0x400000,  // + channel * 0x8000 + owner * 0x1000
  SPMI_OBS_WINDOW = 0xC00000,
  SPMI_WINDOW_CHANNEL_STRIDE = 0x8000,
  SPMI_WINDOW_OWNER_STRIDE = 0x1000,
  SPMI_CHAN_INT = 0x1800000,  // + channel * 0x1000: +0 enable, +4 status, +8 clear
  SPMI_CHAN_INT_STRIDE = 0x1000,
  SPMI_OWNER_ACC_STATUS = 0x1900000,  // + owner * 0x1000 + 4 * word
  SPMI_MASTER_CTRL = 0xA000,
  SPMI_MASTER_SETUP_A010 = 0xA010,
  SPMI_MASTER_SETUP_A014 = 0xA014,
  SPMI_MASTER_SETUP_A018 = 0xA018,
  SPMI_FAIL_MODE = 0xA028,  // bit 0: a failed transfer reports 2, else 8
  SPMI_BUS_STATE = 0xA02C,  // bit 0: bus busy
  SPMI_MASTER_SETUP_A048 = 0xA048,
  SPMI_MASTER_CFG = 0xA100,
  SPMI_MASTER_PROGRAM = 0xA200,
  SPMI_OWNER_TABLE = 0xA700,
  SPMI_MAPPING_TABLE = 0xAB00,
  SPMI_MASTER_ID = 0xAF00,
  SPMI_CFG_STATE_AF04 = 0xAF04,
  SPMI_CFG_STATE_AF08 = 0xAF08,
  SPMI_CFG_STATE_AF14 = 0xAF14,
  SPMI_CFG_STATE_AF54 = 0xAF54,
  SPMI_ARB_STATUS = 0xB000,
  SPMI_PVC_ENABLE = 0xF008,
  SPMI_PRIORITIES = 0xF100,
  SPMI_PVC_PORT_CTRL = 0xF200,
  SPMI_PVC_PORT_ENTRIES = 0xF400,  // + 32 * port + 4 * i
  SPMI_CHANNEL_TABLE = 0xF800,
};

// Registers of a command or observer window.
enum : uint32_t {
  SPMI_WIN_CMD = 0x00,
  SPMI_WIN_STATUS = 0x08,
  SPMI_WIN_WDATA0 = 0x10,
  SPMI_WIN_WDATA1 = 0x14,
  SPMI_WIN_RDATA0 = 0x18,
  SPMI_WIN_RDATA1 = 0x1C,
};

enum : uint32_t { SPMI_OPCODE_WRITE = 0, SPMI_OPCODE_READ = 1 };

constexpr uint32_t SPMI_NUM_CHANNELS = 256;
constexpr uint32_t SPMI_MAPPING_ENTRIES = 255;
constexpr uint32_t SPMI_POLL_LIMIT = 400;

// One element of a channel configuration list (6 bytes).
struct SpmiChannelCfg {
  uint8_t slave_id;
  uint8_t peripheral;
  uint16_t channel;
  uint8_t irq_owner;
  uint8_t access_owner;  // 0..5, or 255 for none
};
static_assert(sizeof(SpmiChannelCfg) == 6, "channel configuration elements are 6 bytes");

// A resource-group record: a run of consecutive channels with one owner.
struct SpmiRgCfg {
  uint8_t owner;
  uint8_t reserved[3];
  uint32_t start;
  uint32_t size;
  uint8_t first_channel;
  uint8_t last_channel;
  uint8_t pad[2];
};
static_assert(sizeof(SpmiRgCfg) == 16, "resource-group records are 16 bytes");

struct SpmiPvcEntry {
  uint8_t slave_id;
  uint8_t reserved;
  uint16_t address;
};
struct SpmiPvcPortCfg {
  uint8_t port;
  uint32_t priority;  // bit 0
  const SpmiPvcEntry* entries;
  uint32_t count;
};
static_assert(sizeof(SpmiPvcPortCfg) == 24, "PVC port records are 24 bytes");

struct SpmiIsrHandle {
  uint8_t bus;
  uint8_t channel;
  uint32_t id;
};

typedef void (*SpmiIsrFn)(void* context, uint32_t status);

// Diagnostic rings, kept for post-mortem inspection.
struct SpmiTransferRecord {
  uint8_t slave;
  uint16_t address;
  uint8_t data;
  uint32_t result;
  uint32_t opcode;
  uint8_t length;
  uint64_t start;
  uint32_t duration;
  uint8_t attempts;
  uint32_t state;  // 1 started, 2 finished
};
struct SpmiFailureRecord {
  SpmiTransferRecord transfer;
  uint32_t arb_status;
  uint32_t bus_state;
  uint32_t fail_mode;
};
struct SpmiIsrRecord {
  uint8_t bus;
  uint8_t channel;
  uint8_t status;
  uint64_t start;
  uint32_t duration;
};
struct SpmiDiag {
  uint32_t history_index;
  SpmiTransferRecord history[10];
  uint32_t failure_index;
  SpmiFailureRecord failures[5];
  uint32_t isr_index;
  SpmiIsrRecord isr[10];
  uint16_t results[30];
  uint8_t overwritten;
};
extern SpmiDiag g_spmi_diag;

// Platform hooks. This system has no timestamp source, no allocator for the
// driver, no arbiter interrupt and no retry; the defaults answer so (0,
// unavailable, unavailable, no). A board that has them installs its own.
struct SpmiPlatformHooks {
  uint64_t (*timestamp)(void);
  void* (*alloc)(uint32_t size);  // null: refused
  void (*free)(void* ptr);
  int (*register_arb_isr)(void (*isr)(void* context), void* context);  // 0 = registered
  bool (*retry)(uint32_t result, uint32_t attempts);
};
extern SpmiPlatformHooks g_spmi_hooks;
void SpmiBus_DefaultHooks(void);
// Both layers back to their state before the first start-up, the default
// hooks and empty rings (host tests and fuzz targets).
void tzbsp_spmi_reset(void);

// Bus layer. The slave byte is bus << 4 | slave id; the bus must be 0.
int SpmiBus_Init(void);
uint32_t SpmiBus_DeInit(void);
uint32_t SpmiBus_ReadLong(uint8_t slave, uint8_t priority, uint16_t address, uint8_t* buffer,
                          uint32_t length, uint32_t* transferred);
uint32_t SpmiBus_WriteLong(uint8_t slave, uint8_t priority, uint16_t address, const uint8_t* buffer,
                           uint32_t length);
uint32_t SpmiBus_ReadModifyWriteLongByte(uint8_t slave, uint8_t priority, uint16_t address,
                                         uint8_t value, uint8_t mask, uint8_t* out);
uint32_t SpmiBus_Command(uint8_t slave, uint8_t priority, uint32_t index);
uint32_t SpmiBus_RegisterIsr(uint8_t slave, uint8_t peripheral, uint8_t mask, SpmiIsrFn callback,
                             void* context, SpmiIsrHandle* out);
uint32_t SpmiBus_UnregisterIsr(const SpmiIsrHandle* handle, uint8_t mask);
void SpmiBus_ArbIsr(void* context);
void SpmiBus_IsrDispatch(uint8_t bus, uint8_t channel, uint8_t status);
// The arbiter base address (device configuration); 0 or an error result.
uint32_t SpmiBus_GetBaseAddress(uint64_t* out);
// The channel the lookup cache holds for (slave id, peripheral).
uint32_t SpmiBus_LookupChannel(uint8_t bus, uint8_t slave_id, uint8_t peripheral,
                               uint16_t* channel);

// Configuration layer.
uint32_t SpmiCfg_Init(bool configure_master);
uint32_t SpmiCfg_DeInit(void);
uint32_t SpmiCfg_ConfigureChannels(uint8_t bus, SpmiChannelCfg* list, uint32_t count, SpmiRgCfg* rg,
                                   uint32_t* rg_count);
uint32_t SpmiCfg_VerifyChannels(uint8_t bus, SpmiChannelCfg* list, uint32_t count, SpmiRgCfg* rg,
                                uint32_t* rg_count);
uint32_t SpmiCfg_ConfigureStaticChannels(SpmiChannelCfg* list, uint32_t count);
uint32_t SpmiCfg_GetChannelInfo(uint8_t bus, uint32_t channel, uint8_t* slave_id,
                                uint8_t* peripheral, uint8_t* irq_owner);
uint32_t SpmiCfg_FindChannel(uint8_t bus, uint8_t slave_id, uint8_t peripheral, uint32_t* channel,
                             uint8_t* irq_owner);
uint8_t SpmiCfg_GetExternalConfig(uint8_t bus);
uint32_t SpmiCfg_SetExternalConfig(uint8_t bus, uint8_t flag);
uint32_t SpmiCfg_ConfigurePvcPort(uint8_t bus, const SpmiPvcPortCfg* port);
uint32_t SpmiCfg_SetPortPriorities(uint8_t bus, const uint8_t* priorities, uint32_t count);
uint32_t SpmiCfg_SetPvcEnable(uint8_t bus, uint8_t flag);
uint32_t SpmiCfg_ConfigureMaster(uint8_t bus, uint32_t master_id, uint32_t type);

}  // extern "C"

#endif  // SECURE_DRIVERS_SPMI_BUS_H_
