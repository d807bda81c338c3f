// The trusted-app manager's SMC handlers (app_mgr.h has the rest of the
// manager), as the kernel's SMC table binds them.
#ifndef SECURE_APPS_APP_SMC_H_
#define SECURE_APPS_APP_SMC_H_

#include <stdint.h>

extern "C" {

// Management SMCs (flags 0x13; the dispatcher has checked the buffers).
int tzbsp_app_start_smc(uint64_t meta_len, uint64_t image_len, uint64_t image, uint64_t* results);
int tzbsp_app_shutdown_smc(uint64_t app_id, uint64_t* results);
int tzbsp_app_lookup_smc(uint64_t text, uint64_t length, uint64_t* results);
int tzbsp_app_query_smc(uint64_t app_id, uint64_t* results);
int tzbsp_app_region_smc(uint64_t start, uint64_t size, uint64_t* results);
int tzbsp_app_set_log_buffer_smc(uint64_t buffer, uint64_t size, uint64_t* results);
int tzbsp_lib_image_load_smc(uint64_t meta_len, uint64_t image_len, uint64_t image,
                             uint64_t* results);
int tzbsp_lib_image_unload_smc(uint64_t* results);
int tzbsp_service_image_load_smc(uint64_t meta_len, uint64_t image_len, uint64_t image,
                                 uint64_t* results);
int tzbsp_service_image_unload_smc(uint64_t* results);
int tzbsp_rpmb_smc_401(uint64_t selector, uint64_t* results);
int tzbsp_rpmb_smc_402(uint64_t* results);
int tzbsp_rpmb_smc_403(uint64_t* results);
int tzbsp_keystore_smc_501(uint64_t request, uint64_t length, uint64_t* results);
int tzbsp_keystore_smc_502(uint64_t request, uint64_t length, uint64_t* results);
int tzbsp_keystore_smc_503(uint64_t value, uint64_t* results);
int tzbsp_keystore_smc_505(uint64_t request, uint64_t length, uint64_t* results);
// 0x32000504: an 80-byte pipe-key request (engine, slot, mask, flags, 64
// bytes) for the crypto engine's key path; its status is the answer and
// result word 0.
int tzbsp_ce_pipe_user_key_smc(uint64_t request, uint64_t length, uint64_t* results);

// Client commands (flags 0x13, parameters 0x885): app id, request,
// request length, response, response length.
int tzbsp_app_send_data_smc(uint64_t app_id, uint64_t request, uint64_t request_len,
                            uint64_t response, uint64_t response_len, uint64_t* results);
int tzbsp_app_send_data_smc_2(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results);
int tzbsp_app_send_data_smc_3(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results);
int tzbsp_app_send_data_smc_4(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results);
int tzbsp_app_send_data_smc_5(uint64_t app_id, uint64_t request, uint64_t request_len,
                              uint64_t response, uint64_t response_len, uint64_t* results);

}  // extern "C"

#endif  // SECURE_APPS_APP_SMC_H_
