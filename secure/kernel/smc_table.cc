#include "secure/kernel/smc.h"

#include "secure/access/busmon.h"
#include "secure/access/lmh.h"
#include "secure/access/mem_protect_smc.h"
#include "secure/apps/app_listener.h"
#include "secure/apps/app_smc.h"
#include "secure/apps/kmod.h"
#include "secure/apps/pil.h"
#include "secure/crypto/ce_keys.h"
#include "secure/crypto/prng.h"
#include "secure/drivers/blsp.h"
#include "secure/kernel/dcvs.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/service_classes.h"
#include "secure/kernel/watchdog.h"
#include "secure/security/derived_key.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/ice_key_smc.h"
#include "secure/security/int_stats.h"
#include "secure/security/keystore.h"
#include "secure/security/ssd.h"

// The kernel's SMC table, in lookup order. Handlers that belong to services
// not yet in this image are declared with a null handler (the dispatcher
// answers -3 for them).
const tzbsp_smc_entry g_tzbsp_smc_table[] = {
    {0, 0x02000c18, 0x84, 0x100, TZBSP_SMC_HANDLER(tzbsp_sid_protect_notify)},  // platform services
    {0, 0x02000a02, 0x22, 0x100,
     TZBSP_SMC_HANDLER(tzbsp_prng_getdata_smc_ext)},  // random-number generator
    {0, 0x02000c16, 0x1117, 0x101, TZBSP_SMC_HANDLER(tzbsp_assign_mem_smc)},  // memory protection
    {0, 0x32000101, 0x3, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_start_smc)},
    {0, 0x32000102, 0x1, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_shutdown_smc)},
    {0, 0x32000103, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_lookup_smc)},
    {0, 0x32000104, 0x1, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_query_smc)},
    {0, 0x30000001, 0x885, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_send_data_smc)},
    {0, 0x32000105, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_region_smc)},
    {0, 0x32000201, 0x83, 0x13, TZBSP_SMC_HANDLER(tzbsp_listener_register_smc)},
    {0, 0x32000202, 0x1, 0x13, TZBSP_SMC_HANDLER(tzbsp_listener_deregister_smc)},
    {0, 0x32000203, 0x2, 0x13, TZBSP_SMC_HANDLER(tzbsp_listener_response_smc)},
    {0, 0x32000204, 0x1, 0x13, TZBSP_SMC_HANDLER(tzbsp_listener_resume_smc)},
    {0, 0x32000107, 0x3, 0x13, TZBSP_SMC_HANDLER(tzbsp_lib_image_load_smc)},
    {0, 0x32000108, 0x0, 0x13, TZBSP_SMC_HANDLER(tzbsp_lib_image_unload_smc)},
    {0, 0x32000106, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_set_log_buffer_smc)},
    {0, 0x32000401, 0x1, 0x13, TZBSP_SMC_HANDLER(tzbsp_rpmb_smc_401)},
    {0, 0x32000402, 0x0, 0x13, TZBSP_SMC_HANDLER(tzbsp_rpmb_smc_402)},
    {0, 0x32000403, 0x0, 0x13, TZBSP_SMC_HANDLER(tzbsp_rpmb_smc_403)},
    {0, 0x32000301, 0x3, 0x13, TZBSP_SMC_HANDLER(tzbsp_service_image_load_smc)},
    {0, 0x32000302, 0x0, 0x13, TZBSP_SMC_HANDLER(tzbsp_service_image_unload_smc)},
    {0, 0x32000501, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_keystore_smc_501)},
    {0, 0x32000502, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_keystore_smc_502)},
    {0, 0x32000503, 0x1, 0x13, TZBSP_SMC_HANDLER(tzbsp_keystore_smc_503)},
    {0, 0x32000504, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_ce_pipe_user_key_smc)},  // storage keys
    {0, 0x32001502, 0x2, 0x13, TZBSP_SMC_HANDLER(tzbsp_ice_slot_disable_smc)},   // storage keys
    {0, 0x32001501, 0x12, 0x13, TZBSP_SMC_HANDLER(tzbsp_ice_slot_config_smc)},   // storage keys
    {0, 0x32000505, 0x22, 0x13, TZBSP_SMC_HANDLER(tzbsp_keystore_smc_505)},
    {0, 0x30000002, 0x885, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_send_data_smc_2)},
    {0, 0x30000003, 0x885, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_send_data_smc_3)},
    {0, 0x30000004, 0x885, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_send_data_smc_4)},
    {0, 0x30000005, 0x885, 0x13, TZBSP_SMC_HANDLER(tzbsp_app_send_data_smc_5)},
    {0, 0x02000d07, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_dcvs_reset_smc)},         // DCVS
    {0, 0x02000d0a, 0x3, 0x1, TZBSP_SMC_HANDLER(tzbsp_dcvs_event_smc)},         // DCVS
    {0, 0x02000d08, 0x21, 0x9, TZBSP_SMC_HANDLER(tzbsp_dcvs_event_smc_1)},      // DCVS
    {0, 0x02000d0b, 0x22, 0x1, TZBSP_SMC_HANDLER(tzbsp_dcvs_config_smc)},       // DCVS
    {0, 0x02000d09, 0x21, 0x9, TZBSP_SMC_HANDLER(tzbsp_dcvs_config_smc_2)},     // DCVS
    {0, 0x02000201, 0x82, 0x10a, TZBSP_SMC_HANDLER(tzbsp_pil_init_image_smc)},  // peripheral images
    {0, 0x02000205, 0x1, 0x102, TZBSP_SMC_HANDLER(tzbsp_pil_auth_reset_smc)},   // peripheral images
    {0, 0x02000202, 0x3, 0x100, TZBSP_SMC_HANDLER(tzbsp_pil_mem_setup_smc)},    // peripheral images
    {0, 0x02000206, 0x1, 0x100, TZBSP_SMC_HANDLER(tzbsp_pil_shutdown_smc)},     // peripheral images
    {0, 0x02000207, 0x1, 0x1, TZBSP_SMC_HANDLER(tzbsp_pil_is_supported_smc)},   // peripheral images
    {0, 0x02000208, 0x1, 0x1, TZBSP_SMC_HANDLER(tzbsp_pil_is_mandated_smc)},    // peripheral images
    {0, 0x02000209, 0x1, 0x1, TZBSP_SMC_HANDLER(tzbsp_pil_get_region_smc)},     // peripheral images
    {0, 0x0200020c, 0x1, 0x101,
     TZBSP_SMC_HANDLER(tzbsp_pil_get_subsys_region_smc)},                      // peripheral images
    {0, 0x02000302, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_smc_not_supported_2)},  // dispatcher
    {0, 0x02000304, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_refused_2)},   // platform services
    {0, 0x02000306, 0x83, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_refused_3)},   // platform services
    {0, 0x02000307, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_refused_2)},   // platform services
    {0, 0x02000308, 0x83, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_refused_3)},   // platform services
    {0, 0x02000806, 0x884, 0x8,
     TZBSP_SMC_HANDLER(tzbsp_fuse_program_row_smc)},  // platform services
    {0, 0x02000a01, 0x22, 0x0,
     TZBSP_SMC_HANDLER(tzbsp_prng_getdata_smc)},  // random-number generator
    {0, 0x02000402, 0x2, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_refused_2)},    // platform services
    {0, 0x02000e01, 0x256, 0x8, TZBSP_SMC_HANDLER(tzbsp_platform_refused_6)},  // platform services
    {0, 0x02000e02, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_query_e02)},    // platform services
    {0, 0x02000e03, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_query_e03)},    // platform services
    {0, 0x02000105, 0x4, 0x0, TZBSP_SMC_HANDLER(tzbsp_smc_not_supported_4)},   // dispatcher
    {0, 0x02000106, 0x4, 0x1, TZBSP_SMC_HANDLER(tzbsp_smc_not_supported_4)},   // dispatcher
    {0, 0x02000604, 0x0, 0x101, TZBSP_SMC_HANDLER(tzbsp_secure_state_smc)},  // secure boot and keys
    {0, 0x02000606, 0x22, 0x0,
     TZBSP_SMC_HANDLER(tzbsp_secure_state_buf_smc)},                         // secure boot and keys
    {0, 0x02000c05, 0x2, 0x1, TZBSP_SMC_HANDLER(tzbsp_platform_refused_2)},  // platform services
    {0, 0x02000c03, 0x1, 0x1, TZBSP_SMC_HANDLER(tzbsp_mem_protect_query_smc)},  // platform services
    {0, 0x02000c04, 0x23, 0x1, TZBSP_SMC_HANDLER(tzbsp_mem_clear_range_smc)},   // platform services
    {0, 0x0200030e, 0x2, 0x1, TZBSP_SMC_HANDLER(tzbsp_smc_not_supported_2)},    // dispatcher
    {0, 0x02000c17, 0x225, 0x101,
     TZBSP_SMC_HANDLER(tzbsp_mem_protect_version_smc)},  // memory protection
    {0, 0x02000c0f, 0x1, 0x101,
     TZBSP_SMC_HANDLER(tzbsp_mem_protect_random_smc)},                          // memory protection
    {0, 0x02000c0e, 0x2, 0x1, TZBSP_SMC_HANDLER(tzbsp_mem_protect_mode_smc)},   // memory protection
    {0, 0x02000c23, 0x2, 0x0, TZBSP_SMC_HANDLER(tzbsp_xpu_config_smc)},         // memory protection
    {0, 0x0200030c, 0x204, 0x0, TZBSP_SMC_HANDLER(tzbsp_cache_maint_ns_smc)},   // platform services
    {0, 0x02001301, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_set_profile_smc)},    // limits management
    {0, 0x02001302, 0x23, 0x1, TZBSP_SMC_HANDLER(tzbsp_lmh_get_profiles_smc)},  // limits management
    {0, 0x02001303, 0x2, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_1303_smc)},           // limits management
    {0, 0x02001304, 0x0, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_1304_smc)},           // limits management
    {0, 0x02001305, 0x3, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_1305_smc)},           // limits management
    {0, 0x02001306, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_get_events_smc)},    // limits management
    {0, 0x02001307, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_get_nodes_smc)},     // limits management
    {0, 0x02001308, 0x15, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_debug_set_smc)},     // limits management
    {0, 0x02001309, 0x0, 0x1, TZBSP_SMC_HANDLER(tzbsp_lmh_debug_total_smc)},    // limits management
    {0, 0x0200130a, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_debug_read_smc)},    // limits management
    {0, 0x0200130b, 0x24, 0x1, TZBSP_SMC_HANDLER(tzbsp_lmh_debug_ids_smc)},     // limits management
    {0, 0x0200130c, 0x4, 0x0, TZBSP_SMC_HANDLER(tzbsp_lmh_130c_smc)},           // limits management
    {0, 0x0200130d, 0x2, 0x1, TZBSP_SMC_HANDLER(tzbsp_lmh_130d_smc)},           // limits management
    {0, 0x0200130e, 0x23, 0x1, TZBSP_SMC_HANDLER(tzbsp_lmh_130e_smc)},          // limits management
    {0, 0x0200130f, 0x5, 0x1, TZBSP_SMC_HANDLER(tzbsp_lmh_130f_smc)},           // limits management
    {0, 0x0200030f, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_smc_nop_1)},              // dispatcher
    {0, 0x02000904, 0x6, 0x1, TZBSP_SMC_HANDLER(tzbsp_busmon_smc)},             // bus monitor
    {0, 0x02000c19, 0x5, 0x100,
     TZBSP_SMC_HANDLER(tzbsp_mem_protect_range_smc)},  // memory protection
    {0, 0x02001401, 0x22, 0x0,
     TZBSP_SMC_HANDLER(tzbsp_debug_policy_read_smc)},                      // platform services
    {0, 0x02000107, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_wdog_config_smc)},   // watchdog
    {0, 0x02000108, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_wdog_debug_smc)},    // watchdog
    {0, 0x02000601, 0x1, 0x1, TZBSP_SMC_HANDLER(tzbsp_is_smc_available)},  // dispatcher
    // notifications
    {0, 0x3300fa01, 0x224, 0x1, TZBSP_SMC_HANDLER(tzbsp_sgi_notify_register)},
    {0x64, 0x3400fa04, 0x4, 0x1, TZBSP_SMC_HANDLER(tzbsp_yield_smc)},
    {0, 0x02000701, 0xa2, 0x8, TZBSP_SMC_HANDLER(tzbsp_ssd_smc_01)},        // secure boot and keys
    {0, 0x02000702, 0xa2, 0x8, TZBSP_SMC_HANDLER(tzbsp_ssd_keystore_smc)},  // secure boot and keys
    {0, 0x02000705, 0x22, 0x1, TZBSP_SMC_HANDLER(tzbsp_ssd_smc_05)},        // secure boot and keys
    {0, 0x02000706, 0x82, 0xb, TZBSP_SMC_HANDLER(tzbsp_ssd_parse_md_smc)},  // secure boot and keys
    {0, 0x02000707, 0x804, 0xb, TZBSP_SMC_HANDLER(tzbsp_ssd_decrypt_smc)},  // secure boot and keys
    {0, 0x02000708, 0x8006, 0xb,
     TZBSP_SMC_HANDLER(tzbsp_ssd_decrypt_frag_smc)},              // secure boot and keys
    {0, 0x02000801, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_smc_801)},  // secure boot and keys
    {0, 0x02000802, 0x1, 0x1,
     TZBSP_SMC_HANDLER(tzbsp_read_status_bit_smc)},                         // secure boot and keys
    {0, 0x02000602, 0x22, 0x0, TZBSP_SMC_HANDLER(tzbsp_int_stats_smc)},     // secure boot and keys
    {0, 0x02001002, 0x885, 0x0, TZBSP_SMC_HANDLER(tzbps_es_set_ice_key)},   // secure boot and keys
    {0, 0x02001003, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_ice_clear_key_smc)},  // secure boot and keys
    {0, 0x02000c02, 0x2, 0x100, TZBSP_SMC_HANDLER(tzbsp_mem_restore_smc)},  // platform services
    {0, 0x02000603, 0x1, 0x1, TZBSP_SMC_HANDLER(tzbsp_size_table_smc)},     // trusted-app manager
    {0, 0x02000310, 0x0, 0x1,
     TZBSP_SMC_HANDLER(tzbsp_get_security_flags_smc)},                       // platform services
    {0, 0x0200030d, 0x0, 0x1, TZBSP_SMC_HANDLER(tzbsp_get_boot_state_smc)},  // platform services
    {0, 0x0200010d, 0x1, 0x0, TZBSP_SMC_HANDLER(tzbsp_halt_smc)},            // platform services
    {0, 0x0200020b, 0x4, 0x0, TZBSP_SMC_HANDLER(tzbsp_platform_refused_4)},  // platform services
    {0, 0x02000403, 0x2, 0x0, TZBSP_SMC_HANDLER(tzbsp_smc_success_stub)},    // peripheral drivers
    {0, 0x02001201, 0x215, 0x0, TZBSP_SMC_HANDLER(tzbsp_derived_key_crypt_smc)},  // derived keys
};

const uint32_t g_tzbsp_smc_table_size = sizeof(g_tzbsp_smc_table) / sizeof(g_tzbsp_smc_table[0]);

// All three ranges designate the one array in this image.
tzbsp_smc_table_range g_tzbsp_smc_tables[3] = {
    {g_tzbsp_smc_table, g_tzbsp_smc_table + sizeof(g_tzbsp_smc_table) / sizeof(tzbsp_smc_entry)},
    {g_tzbsp_smc_table, g_tzbsp_smc_table + sizeof(g_tzbsp_smc_table) / sizeof(tzbsp_smc_entry)},
    {g_tzbsp_smc_table, g_tzbsp_smc_table + sizeof(g_tzbsp_smc_table) / sizeof(tzbsp_smc_entry)},
};
