// The SPMI device behind the kernel's device layer ("DALDEVICEID_SPMI_DEVICE")
// and the PMIC services built on it: register access by (slave id,
// address), the probe, the power-on peripheral and PS_HOLD reset types, the
// arbiter configuration start-up from "/pmic/periph", the FUSEROM rail and
// the voltage-corner vote sent to the RPM, and a raw reader of the power-on
// reasons for the system-debug path.
#ifndef SECURE_DRIVERS_PMIC_H_
#define SECURE_DRIVERS_PMIC_H_

#include <stdint.h>

#include "secure/access/xpu.h"
#include "secure/drivers/spmi_bus.h"
#include "secure/kernel/devcfg.h"

extern "C" {

constexpr uint32_t SPMI_HANDLE_MAGIC = 0xDA1FDA1F;
constexpr uint32_t SPMI_INTERFACE_VERSION = 0x20000;

// SPMI device interface: 0 on success, -1 for a bad handle, a client that
// is not open or the refusals named; bus results pass through.
int Spmi_DeviceAttach(const char* name, uint32_t unused, tzbsp_dal_handle* out);
int Spmi_DeviceDetach(tzbsp_dal_handle h);
int Spmi_DeviceInit(tzbsp_dal_handle h);
int Spmi_DeviceDeInit(tzbsp_dal_handle h);
int Spmi_Open(tzbsp_dal_handle h);
int Spmi_Close(tzbsp_dal_handle h);
int Spmi_Info(tzbsp_dal_handle h, uint32_t* info);
int Spmi_PowerEvent(tzbsp_dal_handle h);
int Spmi_SysRequest(tzbsp_dal_handle h);
int Spmi_ReadLong(tzbsp_dal_handle h, uint8_t slave, uint8_t priority, uint16_t address,
                  uint8_t* buffer, uint32_t length, uint32_t* count);
int Spmi_WriteLong(tzbsp_dal_handle h, uint8_t slave, uint8_t priority, uint16_t address,
                   const uint8_t* buffer, uint32_t length);
int Spmi_Command(tzbsp_dal_handle h, uint8_t slave, uint8_t priority, uint32_t index);
int Spmi_ReadModifyWriteLongByte(tzbsp_dal_handle h, uint8_t slave, uint8_t priority,
                                 uint16_t address, uint8_t value, uint8_t mask, uint8_t* out);
int Spmi_RegisterIsr(tzbsp_dal_handle h, uint16_t ppid, uint32_t mask, SpmiIsrFn callback,
                     void* context);
int Spmi_UnregisterIsr(tzbsp_dal_handle h, uint16_t ppid, uint32_t mask);

// PMIC services.
struct tzbsp_pmic_info {
  uint32_t model;
  uint32_t revision;
  uint32_t metal_revision;
};
int tzbsp_pmic_comm_init(void);
int tzbsp_pmic_read_byte(uint32_t slave_id, uint16_t address, uint8_t* out, uint8_t priority);
int tzbsp_pmic_read_bytes(uint32_t slave_id, uint16_t address, uint32_t length, uint8_t* out,
                          uint8_t priority);
int tzbsp_pmic_write_byte(uint32_t slave_id, uint16_t address, uint8_t value, uint8_t priority);
int tzbsp_pmic_rmw_byte(uint32_t slave_id, uint16_t address, uint8_t mask, uint8_t value,
                        uint8_t priority);
int tzbsp_pmic_probe(void);
uint32_t tzbsp_pmic_get_model(uint32_t pmic);
uint32_t tzbsp_pmic_get_revision(uint32_t pmic);
int tzbsp_pmic_get_slave_id(uint32_t pmic, uint32_t which, uint32_t* out);
int tzbsp_pmic_get_info(uint32_t pmic, tzbsp_pmic_info* out);
int tzbsp_pmic_pon_init(void);
int tzbsp_pmic_pshold_set(uint32_t pmic, uint32_t reset_index);
int tzbsp_pmic_pshold_config(uint32_t reset_type);
int tzbsp_pmic_pshold_cfg_get(uint32_t pmic, uint32_t reset_type, uint32_t* out);
int tzbsp_pmic_config_init(void);
// The PMIC step of platform start-up: the configuration start-up above.
int tzbsp_pmic_dev_init(void);
// The resource-group records of owner 1 as access-control partition items
// {record index, flags 8, start, end}; -1 for a null buffer or too many.
int tzbsp_pmic_rg_to_xpu(const SpmiRgCfg* rg, uint32_t count, tzbsp_xpu_part_record* out,
                         uint32_t capacity, uint32_t* written);
int tzbsp_pmic_fuserom_rail_on(void);
int tzbsp_pmic_fuserom_rail_off(void);
int tzbsp_pmic_vote_corner(uint32_t level, uint32_t set);
// Words 1-3 of a 16-byte record: the power-on status read straight from the
// arbiter; word 0 is left to the caller. A byte whose read does not finish
// within the poll bound reads as 0.
void tzbsp_pmic_raw_pon_reasons(uint32_t* record);

// The corner last voted per request set (0 and 1), for tests.
extern uint32_t g_tzbsp_pmic_corner_voted[2];

// Host tests: forget the attached handle, the probe and the PON state.
void tzbsp_pmic_reset(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_PMIC_H_
