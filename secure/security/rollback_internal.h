// Between the fuse-held versions and the replay-protected version table.
#ifndef SECURE_SECURITY_ROLLBACK_INTERNAL_H_
#define SECURE_SECURITY_ROLLBACK_INTERNAL_H_

#include <stdint.h>

// Ids -2 (the global version) and 12 (the current application's entry):
// reading from, and recording into, the table in sector 0 of the kernel's
// partition 0.
int tzbsp_rollback_table_get(int32_t id, uint32_t* version);
int tzbsp_rollback_table_record(int32_t id, uint32_t version);
// Forgets the table and the device and partition handles.
void tzbsp_rollback_table_reset(void);

#endif  // SECURE_SECURITY_ROLLBACK_INTERNAL_H_
